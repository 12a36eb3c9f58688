#include "io/text_file_save.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace quillmere {
namespace {

namespace fs = std::filesystem;

bool Fail(std::string* err, const std::string& path, const std::string& what, int error) {
    *err = what + " \"" + path + "\": " + std::strerror(error);
    return false;
}

std::string FullPath(const std::string& path) {
    std::error_code ec;
    fs::path full = fs::absolute(fs::path(path), ec);
    if (ec) return path;
    // Saving through a link writes the file it points to, as a plain open would.
    const fs::path resolved = fs::weakly_canonical(full, ec);
    return ec ? full.lexically_normal().string() : resolved.string();
}

mode_t CurrentUmask() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

}  // namespace

bool SaveTextFile(const std::string& path, std::string_view bytes, std::string* err,
                  const WriteFunction& write_fn) {
    if (path.empty()) return Fail(err, path, "Cannot create file", ENOENT);
    const std::string full = FullPath(path);
    const fs::path target(full);

    struct stat existing {};
    const bool exists = ::stat(full.c_str(), &existing) == 0;
    if (exists && S_ISDIR(existing.st_mode)) return Fail(err, full, "Cannot create file", EISDIR);
    const mode_t mode = exists ? (existing.st_mode & 07777) : (0666 & ~CurrentUmask());

    std::string temp =
        (target.parent_path() / ("." + target.filename().string() + ".XXXXXX")).string();
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) return Fail(err, full, "Cannot create file", errno);

    auto abandon = [&](const char* what) {
        const int error = errno;
        ::close(fd);
        ::unlink(temp.c_str());
        return Fail(err, full, what, error);
    };
    if (::fchmod(fd, mode) != 0) return abandon("Cannot create file");
    std::string reason;
    if (!WriteAll(fd, bytes, &reason, write_fn)) {
        ::close(fd);
        ::unlink(temp.c_str());
        *err = "Cannot write file \"" + full + "\": " + reason;
        return false;
    }
    if (::fsync(fd) != 0) return abandon("Cannot write file");
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(temp.c_str());
        return Fail(err, full, "Cannot write file", error);
    }
    if (::rename(temp.c_str(), full.c_str()) != 0) {
        const int error = errno;
        ::unlink(temp.c_str());
        return Fail(err, full, "Cannot create file", error);
    }
    return true;
}

}  // namespace quillmere
