// Saving a list's text to a file atomically.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace quillmere {

struct SaveError {
    bool failed = false;
    std::string path;     // the target's full path
    std::string message;  // full path and the system's reason
    explicit operator bool() const { return failed; }
};

// The write call; tests replace it to make a write fail part-way.
using WriteFunction = std::function<ssize_t(int fd, const void* data, std::size_t size)>;

// Writes `bytes` to a temporary file in the target's folder and renames it
// over `path`, so that a failure at any point leaves an earlier file as it
// was. A new file gets the usual permissions (0666 less the umask); an
// existing one keeps its own.
SaveError SaveTextFileAtomic(const std::string& path, std::string_view bytes,
                             const WriteFunction& write_fn = {});

}  // namespace quillmere
