/*
 * Feeds a page file, or standard input, through one ChunkedScan that is reused from file to file.
 * Scan opens the file and adds the name to any error. ScanFd checks the descriptor, then reads
 * pieces straight into the scan's buffer until end of file or a stop, and finishes the scan. The
 * scan's callbacks are built once and reach the current file's handlers through member pointers.
 * Each ScanFd call therefore repoints them and clears stop_ before reading.
 */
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
constexpr std::size_t kReadSize = 256 * 1024;

}  // namespace

PageFileScanner::PageFileScanner(const ScanParams& params, int threads)
    : params_(params), threads_(threads) {}

PageFileScanner::~PageFileScanner() = default;

PageFileScan PageFileScanner::ScanFd(int fd, const PageRecordHandler& on_record,
                                     const std::function<void(int)>& on_progress) {
    PageFileScan outcome;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        outcome.error = IoError::System(IoOperation::kReadFile, {}, errno);
        return outcome;
    }
    // A directory is refused up front as EISDIR, and `opened` stays false.
    if (S_ISDIR(st.st_mode)) {
        outcome.error = IoError::System(IoOperation::kReadFile, {}, EISDIR);
        return outcome;
    }
    outcome.opened = true;
    // Only a regular file's size is known in advance; a pipe or standard input is passed as 0.
    const std::int64_t size = S_ISREG(st.st_mode) ? static_cast<std::int64_t>(st.st_size) : 0;
    if (size > 0) ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);

    on_record_ = &on_record;
    on_progress_ = &on_progress;
    stop_ = false;
    // The first file builds the scan, and later files only Reset it with their own size. The
    // lambdas capture `this`, so they keep working across files.
    if (scan_ == nullptr) {
        ChunkedScanOptions options;
        options.threads = threads_;
        options.total_size = size;
        scan_ = std::make_unique<ChunkedScan>(
            params_, options,
            [this](std::int64_t offset, std::string_view record) {
                // Once the handler returns false, later records are dropped instead of being
                // passed to it.
                if (!stop_ && !(*on_record_)(offset, record)) stop_ = true;
            },
            [this](int percent) {
                if (*on_progress_) (*on_progress_)(percent);
            });
    } else {
        scan_->Reset(size);
    }
    for (;;) {
        // Space lends up to kReadSize bytes of the scan's buffer, and Commit hands over the n
        // bytes actually read.
        const ssize_t n = ::read(fd, scan_->Space(kReadSize), kReadSize);
        if (n < 0) {
            if (errno == EINTR) continue;
            outcome.error = IoError::System(IoOperation::kReadFile, {}, errno);
            break;
        }
        if (n == 0) break;
        scan_->Commit(static_cast<std::size_t>(n));
        // The stop is checked after each commit, so a stop ends the reading at the next piece.
        if (stop_) break;
    }
    // A scan left unfinished can't start the next file; a new one will.
    if (stop_ || !scan_->Finish()) scan_.reset();
    outcome.stopped = stop_;
    return outcome;
}

PageFileScan PageFileScanner::Scan(const std::string& name, const PageRecordHandler& on_record,
                                   const std::function<void(int)>& on_progress) {
    PageFileScan outcome;
    if (name == "-") {
        outcome = ScanFd(STDIN_FILENO, on_record, on_progress);
    } else if (const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC); fd < 0) {
        outcome.error = IoError::System(IoOperation::kReadFile, {}, errno);
    } else {
        outcome = ScanFd(fd, on_record, on_progress);
        ::close(fd);
    }
    // ScanFd's errors carry no path; the name, "-" included, is added here.
    if (outcome.error) outcome.error.path = name;
    return outcome;
}

PageFileScan ScanPageFile(const std::string& name, const ScanParams& params, int threads,
                          const PageRecordHandler& on_record,
                          const std::function<void(int)>& on_progress) {
    // A scanner of its own, so its threads and buffers last only for this one file.
    PageFileScanner scanner(params, threads);
    return scanner.Scan(name, on_record, on_progress);
}

}  // namespace quillmere
