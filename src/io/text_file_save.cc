#include "io/text_file_save.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <random>
#include <system_error>
#include <thread>

#include "io/folders.h"

namespace quillmere {
namespace {

namespace fs = std::filesystem;

// Links followed before a name counts as a loop (as the kernel's own limit).
constexpr int kMaxLinks = 40;
// How long a FIFO may wait for a process that reads it.
constexpr auto kFifoReaderWait = std::chrono::seconds(2);

bool Fail(IoError* err, IoOperation operation, const std::string& path, int error,
          IoReason reason = IoReason::kSystem) {
    *err = IoError::System(operation, path, error);
    err->reason = reason;
    return false;
}

std::string AbsolutePath(const std::string& path) {
    std::error_code ec;
    const fs::path full = fs::absolute(fs::path(path), ec);
    return ec ? path : full.lexically_normal().string();
}

// Where the save goes: the name itself, or the file its links lead to.
struct Target {
    std::string path;   // the name to replace, links followed
    bool through_proc;  // a link led through /proc (/dev/stdout, /dev/fd/N)
    int error = 0;      // following the links failed (ELOOP, EACCES ...)
};

Target FollowLinks(const std::string& full) {
    Target target{full, false};
    for (int hops = 0;; ++hops) {
        struct stat st {};
        if (::lstat(target.path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return target;
        if (hops == kMaxLinks) {
            target.error = ELOOP;
            return target;
        }
        std::error_code ec;
        const fs::path folder = fs::canonical(fs::path(target.path).parent_path(), ec);
        if (!ec && folder.string().starts_with("/proc/")) target.through_proc = true;
        const fs::path to = fs::read_symlink(target.path, ec);
        if (ec) {
            target.error = ec.value();
            return target;
        }
        target.path = (fs::path(target.path).parent_path() / to).lexically_normal().string();
    }
}

// Opens a new file next to `target` under a name no other file has, with
// the permissions a new file gets (0666 less the umask).
int CreateTemporary(const fs::path& target, std::string* temp) {
    std::random_device seed;
    std::mt19937_64 random(seed());
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string suffix(8, ' ');
        for (char& c : suffix) c = kLetters[random() % (sizeof(kLetters) - 1)];
        *temp = (target.parent_path() / ("." + target.filename().string() + "." + suffix)).string();
        const int fd =
            ::open(temp->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

// Gives the new file the owner, group and permission bits of the one it
// replaces. Owner and group are kept where the process may set them.
bool CopyOwnerAndMode(int fd, const struct stat& old) {
    if (::fchown(fd, old.st_uid, old.st_gid) != 0) {
        if (errno != EPERM) return false;
        // Not allowed to give the file away: keep at least the group where
        // the process belongs to it.
        if (::fchown(fd, static_cast<uid_t>(-1), old.st_gid) != 0 && errno != EPERM) return false;
    }
    // After the owner: changing it clears the set-user and set-group bits.
    return ::fchmod(fd, old.st_mode & 07777) == 0;
}

bool ReplaceAtomically(const std::string& shown, const std::string& target, const struct stat* old,
                       std::string_view bytes, IoError* err, const WriteFunction& write_fn) {
    std::string temp;
    const int fd = CreateTemporary(fs::path(target), &temp);
    if (fd < 0) {
        const int error = errno;
        // A missing folder (or a file where a folder should be) is the name's
        // own fault; anything else is about the temporary file.
        if (error == ENOENT || error == ENOTDIR)
            return Fail(err, IoOperation::kCreateFile, shown, error);
        Fail(err, IoOperation::kCreateFile, shown, error, IoReason::kTemporaryFile);
        err->texts = {temp};
        return false;
    }
    auto abandon = [&](IoOperation operation, int error) {
        ::close(fd);
        ::unlink(temp.c_str());
        return Fail(err, operation, shown, error);
    };
    if (old && !CopyOwnerAndMode(fd, *old)) return abandon(IoOperation::kCreateFile, errno);
    if (!WriteAll(fd, bytes, err, write_fn)) {
        ::close(fd);
        ::unlink(temp.c_str());
        err->operation = IoOperation::kWriteFile;
        err->path = shown;
        return false;
    }
    if (::fsync(fd) != 0) return abandon(IoOperation::kWriteFile, errno);
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(temp.c_str());
        return Fail(err, IoOperation::kWriteFile, shown, error);
    }
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        const int error = errno;
        ::unlink(temp.c_str());
        return Fail(err, IoOperation::kCreateFile, shown, error);
    }
    SyncFolder(fs::path(target).parent_path().string());
    return true;
}

// SIGPIPE stays blocked while writing into a FIFO whose reader may go away:
// the write then fails with EPIPE instead of ending the process.
class PipeSignalBlock {
public:
    PipeSignalBlock() {
        sigemptyset(&pipe_);
        sigaddset(&pipe_, SIGPIPE);
        sigset_t pending;
        sigpending(&pending);
        was_pending_ = sigismember(&pending, SIGPIPE) == 1;
        pthread_sigmask(SIG_BLOCK, &pipe_, &old_);
    }
    ~PipeSignalBlock() {
        if (!was_pending_) {
            // Drop the signal that a failed write raised, if any.
            const struct timespec none {};
            while (sigtimedwait(&pipe_, nullptr, &none) == SIGPIPE) {
            }
        }
        pthread_sigmask(SIG_SETMASK, &old_, nullptr);
    }
    PipeSignalBlock(const PipeSignalBlock&) = delete;
    PipeSignalBlock& operator=(const PipeSignalBlock&) = delete;

private:
    sigset_t pipe_;
    sigset_t old_;
    bool was_pending_ = false;
};

int OpenForWriting(const std::string& path, bool fifo) {
    const int flags = O_WRONLY | O_TRUNC | O_NOCTTY | O_CLOEXEC;
    if (!fifo) return ::open(path.c_str(), flags);
    // Without a reader, opening a FIFO for writing would wait for ever: ask
    // without waiting, for a short while, and let the writes wait as usual.
    const auto deadline = std::chrono::steady_clock::now() + kFifoReaderWait;
    for (;;) {
        const int fd = ::open(path.c_str(), flags | O_NONBLOCK);
        if (fd >= 0) {
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
            return fd;
        }
        if (errno != ENXIO || std::chrono::steady_clock::now() >= deadline) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// Writes into what the name stands for, as a shell's ">" would: nothing is
// created and nothing replaced.
bool WriteInPlace(const std::string& shown, const std::string& path, bool fifo,
                  std::string_view bytes, IoError* err, const WriteFunction& write_fn) {
    const PipeSignalBlock block;
    const int fd = OpenForWriting(path, fifo);
    if (fd < 0) {
        const int error = errno;
        return Fail(err, IoOperation::kCreateFile, shown, error,
                    fifo && error == ENXIO ? IoReason::kNoReader : IoReason::kSystem);
    }
    if (!WriteAll(fd, bytes, err, write_fn)) {
        ::close(fd);
        err->operation = IoOperation::kWriteFile;
        err->path = shown;
        return false;
    }
    if (::close(fd) != 0) return Fail(err, IoOperation::kWriteFile, shown, errno);
    return true;
}

}  // namespace

bool SaveTextFile(const std::string& path, std::string_view bytes, IoError* err,
                  const WriteFunction& write_fn) {
    if (path.empty()) return Fail(err, IoOperation::kCreateFile, path, ENOENT);
    const std::string full = AbsolutePath(path);

    struct stat st {};
    if (::stat(full.c_str(), &st) != 0) {
        if (errno != ENOENT) return Fail(err, IoOperation::kCreateFile, full, errno);
        // No file yet (or a link to none): create the file the links lead to.
        const Target target = FollowLinks(full);
        if (target.error) return Fail(err, IoOperation::kCreateFile, full, target.error);
        return ReplaceAtomically(full, target.path, nullptr, bytes, err, write_fn);
    }
    if (S_ISDIR(st.st_mode)) return Fail(err, IoOperation::kCreateFile, full, EISDIR);
    if (S_ISSOCK(st.st_mode)) {
        return Fail(err, IoOperation::kWriteFile, full, EOPNOTSUPP, IoReason::kSocket);
    }
    if (S_ISREG(st.st_mode)) {
        const Target target = FollowLinks(full);
        if (target.error) return Fail(err, IoOperation::kCreateFile, full, target.error);
        struct stat reached {};
        const bool same = ::stat(target.path.c_str(), &reached) == 0 &&
                          reached.st_dev == st.st_dev && reached.st_ino == st.st_ino;
        if (same && !target.through_proc) {
            return ReplaceAtomically(full, target.path, &st, bytes, err, write_fn);
        }
        // An open file of the process (/dev/stdout sent to a file) or one
        // whose name is gone: write into it.
    }
    return WriteInPlace(full, full, S_ISFIFO(st.st_mode), bytes, err, write_fn);
}

}  // namespace quillmere
