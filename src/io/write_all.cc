/*
 * Writes the whole text to one descriptor in a loop, resuming after short writes and EINTR,
 * through the given write function when there is one.
 */
#include "io/write_all.h"

#include <unistd.h>

#include <cerrno>

namespace quillmere {

bool WriteAll(int fd, std::string_view bytes, IoError* err, const WriteFunction& write_fn) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const char* data = bytes.data() + done;
        const std::size_t left = bytes.size() - done;
        const ssize_t n = write_fn ? write_fn(fd, data, left) : ::write(fd, data, left);
        if (n < 0 && errno == EINTR) continue;
        // A write of zero bytes makes no progress, so it is reported as ENOSPC rather than looping
        // for ever.
        if (n <= 0) {
            *err = IoError::System(IoOperation::kNone, {}, n < 0 ? errno : ENOSPC);
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace quillmere
