#include "io/page_file_scan.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "core/chunked_scan.h"

namespace quillmere {
namespace {

constexpr std::size_t kReadSize = 128 * 1024;

PageFileScan ScanFd(int fd, const ScanParams& params,
                    const std::function<void(std::string_view)>& on_record,
                    const std::function<void(int)>& on_progress) {
    PageFileScan outcome;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        outcome.read_error = errno;
        return outcome;
    }
    if (S_ISDIR(st.st_mode)) {
        outcome.read_error = EISDIR;
        return outcome;
    }
    const std::int64_t size = S_ISREG(st.st_mode) ? static_cast<std::int64_t>(st.st_size) : 0;
    if (size > 0) ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    ChunkedScan scan(params, on_record, on_progress, size);
    for (;;) {
        const ssize_t n = ::read(fd, scan.Space(kReadSize), kReadSize);
        if (n < 0) {
            if (errno == EINTR) continue;
            outcome.read_error = errno;
            return outcome;
        }
        if (n == 0) break;
        if (!scan.Commit(static_cast<std::size_t>(n))) break;
    }
    if (!scan.Finish()) {
        outcome.scan_failed = true;
        outcome.scan_error = scan.error();
    }
    return outcome;
}

}  // namespace

PageFileScan ScanPageFile(const std::string& name, const ScanParams& params,
                          const std::function<void(std::string_view)>& on_record,
                          const std::function<void(int)>& on_progress) {
    if (name == "-") return ScanFd(STDIN_FILENO, params, on_record, on_progress);
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        PageFileScan outcome;
        outcome.read_error = errno;
        return outcome;
    }
    PageFileScan outcome = ScanFd(fd, params, on_record, on_progress);
    ::close(fd);
    return outcome;
}

}  // namespace quillmere
