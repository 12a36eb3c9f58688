// Saving a list's text as a file.
#pragma once

#include <string>
#include <string_view>

#include "io/write_all.h"

namespace quillmere {

// Writes `bytes` to a temporary file in the target's folder and renames it
// over `path`, so that a failure at any point leaves an earlier file as it
// was. A new file gets the usual permissions (0666 less the umask); an
// existing one keeps its own. On a failure sets `*err` to a message naming
// the target's full path and the system's reason, and returns false.
// `write_fn` replaces the write call (see WriteAll).
bool SaveTextFile(const std::string& path, std::string_view bytes, std::string* err,
                  const WriteFunction& write_fn = {});

}  // namespace quillmere
