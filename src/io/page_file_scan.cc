#include "io/page_file_scan.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "core/chunked_scan.h"

namespace quillmere {
namespace {

// Bytes asked for by each read call: few system calls, and still a small
// part of the scan's buffer.
constexpr std::size_t kReadSize = 1 << 20;

PageFileScan ScanFd(int fd, const ScanParams& params, int threads,
                    const PageRecordHandler& on_record,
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
    outcome.opened = true;
    const std::int64_t size = S_ISREG(st.st_mode) ? static_cast<std::int64_t>(st.st_size) : 0;
    if (size > 0) ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    bool stop = false;
    ChunkedScanOptions options;
    options.threads = threads;
    options.total_size = size;
    ChunkedScan scan(
        params, options,
        [&](std::int64_t offset, std::string_view record) {
            if (!stop && !on_record(offset, record)) stop = true;
        },
        on_progress);
    for (;;) {
        const ssize_t n = ::read(fd, scan.Space(kReadSize), kReadSize);
        if (n < 0) {
            if (errno == EINTR) continue;
            outcome.read_error = errno;
            break;
        }
        if (n == 0) break;
        scan.Commit(static_cast<std::size_t>(n));
        if (stop) break;
    }
    if (!stop) scan.Finish();
    outcome.stopped = stop;
    return outcome;
}

}  // namespace

PageFileScan ScanPageFile(const std::string& name, const ScanParams& params, int threads,
                          const PageRecordHandler& on_record,
                          const std::function<void(int)>& on_progress) {
    if (name == "-") return ScanFd(STDIN_FILENO, params, threads, on_record, on_progress);
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        PageFileScan outcome;
        outcome.read_error = errno;
        return outcome;
    }
    PageFileScan outcome = ScanFd(fd, params, threads, on_record, on_progress);
    ::close(fd);
    return outcome;
}

}  // namespace quillmere
