#include "io/capture_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <utility>

namespace quillmere {
namespace {

// A read that failed (`n` < 0, errno set) or found the file shorter than it is.
void ReadFailure(ssize_t n, IoError* err) {
    *err = n < 0 ? IoError::System(IoOperation::kReadCaptureFile, {}, errno)
                 : IoError::Because(IoReason::kEndsEarly);
    err->operation = IoOperation::kReadCaptureFile;
}

// What stopped a scan (see ChunkedScan::error()).
IoError ScanFailure(const std::string& error) {
    return error == kUnknownScanError ? IoError::Because(IoReason::kUnknown)
                                      : IoError::Because(IoReason::kScanStopped, {error});
}

std::string TemporaryFolder() {
    const char* folder = std::getenv("TMPDIR");
    return folder && *folder ? folder : "/tmp";
}

}  // namespace

CaptureFile::CaptureFile(WriteFunction write_fn) : write_fn_(std::move(write_fn)) {}

CaptureFile::~CaptureFile() {
    if (fd_ >= 0) ::close(fd_);
}

bool CaptureFile::Open(IoError* err) {
    if (fd_ >= 0) return true;
    const std::string folder = TemporaryFolder();
    fd_ = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd_ < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
        // A file system without unnamed files: a named one, removed at once.
        std::string name = folder + "/quillmere-capture-XXXXXX";
        fd_ = ::mkostemp(name.data(), O_CLOEXEC);
        if (fd_ >= 0) ::unlink(name.c_str());
    }
    if (fd_ < 0) {
        *err = IoError::System(IoOperation::kCreateCaptureFile, folder, errno);
        return false;
    }
    size_.store(0, std::memory_order_release);
    return true;
}

bool CaptureFile::Append(std::string_view page_text, std::int64_t* offset, IoError* err) {
    if (fd_ < 0) {
        *err = IoError::Because(IoReason::kNotOpen);
        err->operation = IoOperation::kWriteCaptureFile;
        return false;
    }
    const std::int64_t at = Size();
    IoError written;
    if (!WriteAll(fd_, page_text, &written, write_fn_)) {
        // Drop the part that was written, so that the next page text follows
        // the last whole one.
        if (::ftruncate(fd_, at) != 0 || ::lseek(fd_, at, SEEK_SET) != at) {
            const int error = errno;
            written = written.As(IoReason::kCutBackFailed);
            written.system_error = error;
        }
        *err = written;
        err->operation = IoOperation::kWriteCaptureFile;
        return false;
    }
    *offset = at;
    size_.store(at + static_cast<std::int64_t>(page_text.size()), std::memory_order_release);
    return true;
}

bool CaptureFile::ReadAt(std::int64_t offset, std::size_t size, std::string* out,
                         IoError* err) const {
    out->resize(size);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pread(fd_, out->data() + done, size - done,
                                  static_cast<off_t>(offset + static_cast<std::int64_t>(done)));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ReadFailure(n, err);
            out->resize(done);
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool CaptureFile::Rescan(const ScanParams& params,
                         const std::function<void(std::string_view)>& on_record,
                         const std::function<void(int)>& on_progress, IoError* err,
                         std::size_t piece) const {
    return RescanAt(
        params, [&on_record](std::int64_t, std::string_view record) { on_record(record); },
        on_progress, err, piece);
}

bool CaptureFile::RescanAt(const ScanParams& params, const ChunkedScan::RecordAt& on_record_at,
                           const std::function<void(int)>& on_progress, IoError* err,
                           std::size_t piece) const {
    const std::int64_t total = Size();
    piece = std::max<std::size_t>(piece, 1);
    ChunkedScanOptions options;
    options.threads = 1;
    options.total_size = total;
    options.piece = piece;
    ChunkedScan scan(params, options, on_record_at, on_progress);
    for (std::int64_t at = 0; at < total;) {
        const auto want = static_cast<std::size_t>(
            std::min<std::int64_t>(static_cast<std::int64_t>(piece), total - at));
        char* space = scan.Space(want);
        const ssize_t n = ::pread(fd_, space, want, static_cast<off_t>(at));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ReadFailure(n, err);
            return false;
        }
        at += n;
        if (!scan.Commit(static_cast<std::size_t>(n))) {
            *err = ScanFailure(scan.error());
            return false;
        }
    }
    if (!scan.Finish()) {
        *err = ScanFailure(scan.error());
        return false;
    }
    return true;
}

}  // namespace quillmere
