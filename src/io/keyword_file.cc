/*
 * Reads a keyword file whole and turns its bytes into UTF-8. Valid UTF-8 passes through without a
 * leading byte-order mark, and anything else is converted as GBK. Failures come back in an
 * IoError. DecodeKeywordBytes leaves the operation and path empty, and ReadKeywordFile stamps
 * kReadFile and the path onto every failure it returns.
 */
#include "io/keyword_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "core/csv_table.h"
#include "core/utf8_check.h"
#include "io/locale_convert.h"

namespace quillmere {

bool DecodeKeywordBytes(std::string_view bytes, std::string* utf8, IoError* err) {
    if (IsValidUtf8(bytes)) {
        // The mark is stripped only after the validity check, since the mark itself is valid
        // UTF-8.
        if (bytes.starts_with(kUtf8Bom)) bytes.remove_prefix(kUtf8Bom.size());
        utf8->assign(bytes);
        return true;
    }
    ConvertResult converted = ConvertText(bytes, "GBK", "UTF-8");
    if (!converted.ok) {
        *err = converted.error.As(IoReason::kNotText);
        return false;
    }
    *utf8 = std::move(converted.bytes);
    return true;
}

bool ReadKeywordFile(const std::string& path, std::string* utf8, IoError* err) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *err = IoError::System(IoOperation::kReadFile, path, errno);
        return false;
    }
    std::string bytes;
    char chunk[65536];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        // A read interrupted by a signal is retried rather than reported.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            *err = IoError::System(IoOperation::kReadFile, path, errno);
            ::close(fd);
            return false;
        }
        if (n == 0) break;
        // The limit is checked before appending. With the limit at 16 MiB, a read that would bring
        // the total to 16777217 bytes is refused, and numbers[0] is 16 for the "MB" sentence.
        if (bytes.size() + static_cast<std::size_t>(n) > kMaxKeywordFileBytes) {
            *err =
                IoError::Because(IoReason::kTooLong, {},
                                 {static_cast<std::int64_t>(kMaxKeywordFileBytes / (1024 * 1024))});
            err->operation = IoOperation::kReadFile;
            err->path = path;
            ::close(fd);
            return false;
        }
        bytes.append(chunk, static_cast<std::size_t>(n));
    }
    ::close(fd);
    // The decode failure carries no operation or path, so both are set here.
    if (!DecodeKeywordBytes(bytes, utf8, err)) {
        err->operation = IoOperation::kReadFile;
        err->path = path;
        return false;
    }
    return true;
}

}  // namespace quillmere
