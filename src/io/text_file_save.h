// Saving a list's text as a file, without ever destroying what the name
// stands for.
#pragma once

#include <string>
#include <string_view>

#include "io/write_all.h"

namespace quillmere {

// Saves `bytes` under `path`:
// - A regular file (or no file yet) is replaced atomically: the bytes go to a
//   temporary file in the same folder, which is flushed to disk and renamed
//   over the name, so that a failure at any point leaves an earlier file as
//   it was. A new file gets the usual permissions (0666 less the umask); an
//   existing one keeps its permission bits and, where the process may set
//   them, its owner and group.
// - A symbolic link stays a link: the file it leads to is saved as above.
// - Anything else (a device, a FIFO, a name that leads through the process's
//   open files such as /dev/stdout) is never replaced: the bytes are written
//   into it as a shell's ">" would. A FIFO that no process reads within a
//   short wait is refused. A directory or a socket is refused.
// On a failure sets `*err` (kCreateFile or kWriteFile with the full path, and
// the system's reason; kTemporaryFile naming "<folder>/.<name>.<8 letters>"
// when the temporary file could not be created in an existing folder, which
// reads "... in its folder: <reason>" with a note that the folder must be
// writable when it is not) and returns false. `write_fn` replaces the write
// call (see WriteAll).
bool SaveTextFile(const std::string& path, std::string_view bytes, IoError* err,
                  const WriteFunction& write_fn = {});

}  // namespace quillmere
