#include "io/keyword_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/csv_table.h"
#include "core/utf8_check.h"
#include "io/locale_convert.h"

namespace quillmere {

bool DecodeKeywordBytes(std::string_view bytes, std::string* utf8, std::string* err) {
    if (IsValidUtf8(bytes)) {
        if (bytes.starts_with(kUtf8Bom)) bytes.remove_prefix(kUtf8Bom.size());
        utf8->assign(bytes);
        return true;
    }
    ConvertResult converted = ConvertText(bytes, "GBK", "UTF-8");
    if (!converted.ok) {
        *err = "neither UTF-8 nor GBK text: " + converted.error;
        return false;
    }
    *utf8 = std::move(converted.bytes);
    return true;
}

bool ReadKeywordFile(const std::string& path, std::string* utf8, std::string* err) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *err = path + ": " + std::strerror(errno);
        return false;
    }
    std::string bytes;
    char chunk[65536];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            *err = path + ": " + std::strerror(errno);
            ::close(fd);
            return false;
        }
        if (n == 0) break;
        if (bytes.size() + static_cast<std::size_t>(n) > kMaxKeywordFileBytes) {
            *err = path + ": the file is longer than " +
                   std::to_string(kMaxKeywordFileBytes / (1024 * 1024)) + " MB";
            ::close(fd);
            return false;
        }
        bytes.append(chunk, static_cast<std::size_t>(n));
    }
    ::close(fd);
    std::string why;
    if (!DecodeKeywordBytes(bytes, utf8, &why)) {
        *err = path + ": " + why;
        return false;
    }
    return true;
}

}  // namespace quillmere
