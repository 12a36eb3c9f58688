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

SaveError Fail(const std::string& path, const std::string& what, int err) {
    SaveError error;
    error.failed = true;
    error.path = path;
    error.message = what + " \"" + path + "\": " + std::strerror(err);
    return error;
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

ssize_t WriteAll(int fd, std::string_view bytes, const WriteFunction& write_fn) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write_fn ? write_fn(fd, bytes.data() + done, bytes.size() - done)
                                   : ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (n == 0) {
            errno = ENOSPC;
            return -1;
        }
        done += static_cast<std::size_t>(n);
    }
    return static_cast<ssize_t>(done);
}

}  // namespace

SaveError SaveTextFileAtomic(const std::string& path, std::string_view bytes,
                             const WriteFunction& write_fn) {
    if (path.empty()) return Fail(path, "Cannot create file", ENOENT);
    const std::string full = FullPath(path);
    const fs::path target(full);

    struct stat existing {};
    const bool exists = ::stat(full.c_str(), &existing) == 0;
    if (exists && S_ISDIR(existing.st_mode)) return Fail(full, "Cannot create file", EISDIR);
    const mode_t mode = exists ? (existing.st_mode & 07777) : (0666 & ~CurrentUmask());

    std::string temp =
        (target.parent_path() / ("." + target.filename().string() + ".XXXXXX")).string();
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) return Fail(full, "Cannot create file", errno);

    auto abandon = [&](const char* what) {
        const int err = errno;
        ::close(fd);
        ::unlink(temp.c_str());
        return Fail(full, what, err);
    };
    if (::fchmod(fd, mode) != 0) return abandon("Cannot create file");
    if (WriteAll(fd, bytes, write_fn) < 0) return abandon("Cannot write file");
    if (::fsync(fd) != 0) return abandon("Cannot write file");
    if (::close(fd) != 0) {
        const int err = errno;
        ::unlink(temp.c_str());
        return Fail(full, "Cannot write file", err);
    }
    if (::rename(temp.c_str(), full.c_str()) != 0) {
        const int err = errno;
        ::unlink(temp.c_str());
        return Fail(full, "Cannot create file", err);
    }
    return {};
}

}  // namespace quillmere
