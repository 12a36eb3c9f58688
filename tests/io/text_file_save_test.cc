/*
 * Tests SaveTextFile, which writes exact bytes to a path. A regular file is replaced so that a
 * failed write leaves the earlier contents and no temporary file, and it keeps its mode, owner and
 * group. Symlinks stay links and their target is saved, while FIFOs, device nodes and names of
 * already-open files are written into in place. Unwritable targets are refused with an error
 * naming the absolute path and the reason. Each test gets its own directory, the Save helper turns
 * the result into error text, and Drain reads the far end of pipes on a thread while a save
 * blocks.
 */
#include "io/text_file_save.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

namespace quillmere {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

class TextFileSaveTest : public ::testing::Test {
protected:
    // The directory name carries the pid and the test name, so concurrent runs and tests do not
    // collide. Any leftover from an earlier run is removed first.
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("quillmere-save-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override {
        std::error_code ec;
        // Owner permissions on the directory are given back before removal, and the error_code
        // forms keep teardown from throwing.
        fs::permissions(dir_, fs::perms::owner_all, ec);
        fs::remove_all(dir_, ec);
    }

    // The save's error message; empty when it succeeded.
    static std::string Save(const fs::path& target, std::string_view bytes,
                            const WriteFunction& write_fn = {}) {
        // Also asserts that the returned flag and err.failed() agree, so either one can be
        // trusted.
        IoError err;
        const bool saved = SaveTextFile(target.string(), bytes, &err, write_fn);
        EXPECT_EQ(saved, !err.failed()) << err;
        return saved ? std::string() : err.Describe();
    }
    static std::string ReadFile(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    static struct stat Stat(const fs::path& p) {
        struct stat st {};
        // lstat describes a link itself, not what it points to.
        EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p << ": " << std::strerror(errno);
        return st;
    }
    // Counts the entries in the test directory; tests use it to show that no temporary file was
    // left beside the target.
    std::size_t EntryCount() const {
        return static_cast<std::size_t>(
            std::distance(fs::directory_iterator(dir_), fs::directory_iterator()));
    }

    fs::path dir_;
};

// Reads everything until the end from what `open` returns, in a thread of its own.
class Drain {
public:
    // The thread starts in the constructor, so the reader runs while the save writes. open runs
    // inside the thread because opening a FIFO for reading blocks until a writer opens it. text_
    // is declared before thread_, so it exists before the thread appends to it.
    explicit Drain(std::function<int()> open)
        : thread_([this, open = std::move(open)] {
              const int fd = open();
              char buffer[4096];
              for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) {
                  text_.append(buffer, static_cast<std::size_t>(n));
              }
              ::close(fd);
          }) {}
    // Join must be called before destruction, since destroying a joinable std::thread terminates
    // the program. Joining first also guarantees every read has finished before text_ is returned.
    std::string Join() {
        thread_.join();
        return text_;
    }

private:
    std::string text_;
    std::thread thread_;
};

TEST_F(TextFileSaveTest, WritesExactBytesAndReplaces) {
    const fs::path target = dir_ / "records.txt";
    ASSERT_EQ("", Save(target, "a\r\nb\r\n"));
    EXPECT_EQ(ReadFile(target), "a\r\nb\r\n");
    ASSERT_EQ("", Save(target, ""));
    EXPECT_EQ(ReadFile(target), "");
    // A single entry shows that no temporary file is left behind.
    EXPECT_EQ(EntryCount(), 1u);  // no temporary file left behind
}

TEST_F(TextFileSaveTest, NewFileGetsUsualPermissions) {
    // The file is created as 0666 filtered by the umask: 0666 with 027 cleared gives 0640. The
    // umask is restored before the asserts so a failure cannot leak it.
    const mode_t old_mask = ::umask(027);
    const fs::path fresh = dir_ / "fresh.txt";
    const std::string error = Save(fresh, "x");
    ::umask(old_mask);
    ASSERT_EQ(error, "");
    EXPECT_EQ(Stat(fresh).st_mode & 07777, 0640u);
}

TEST_F(TextFileSaveTest, ReplacedFileKeepsModeOwnerAndGroup) {
    struct Case {
        mode_t mode;
        uid_t uid;
        gid_t gid;
    };
    const Case cases[] = {
        {0600, ::geteuid(), ::getegid()},
        {0640, 4321, 8765},   // another user's file
        {02775, 4321, 8765},  // set-group bit survives the change of owner
    };
    for (const Case& c : cases) {
        const fs::path target = dir_ / ("kept-" + std::to_string(c.mode) + ".txt");
        std::ofstream(target) << "old";
        // A differing owner needs chown, which needs root. The file is still made before the skip.
        if (c.uid != ::geteuid() && ::geteuid() != 0) continue;  // chown needs root
        ASSERT_EQ(::chown(target.c_str(), c.uid, c.gid), 0) << std::strerror(errno);
        ASSERT_EQ(::chmod(target.c_str(), c.mode), 0);
        ASSERT_EQ("", Save(target, "new"));
        const struct stat st = Stat(target);
        EXPECT_EQ(ReadFile(target), "new");
        // All twelve mode bits are compared, so the set-group bit on 02775 must still be there
        // after the save.
        EXPECT_EQ(st.st_mode & 07777, c.mode) << std::oct << c.mode;
        EXPECT_EQ(st.st_uid, c.uid);
        EXPECT_EQ(st.st_gid, c.gid);
    }
}

TEST_F(TextFileSaveTest, WriteFailingPartWayLeavesEarlierFileIntact) {
    const fs::path target = dir_ / "list.txt";
    ASSERT_EQ("", Save(target, "earlier\r\n"));
    std::size_t budget = 4;
    // The writer lets 4 bytes through in total, then fails with ENOSPC. For the 24-byte list, the
    // first call writes min(24, 4) = 4 bytes, which leaves a budget of 0, so the next call fails.
    const WriteFunction fails_after_four = [&](int fd, const void* data,
                                               std::size_t size) -> ssize_t {
        if (budget == 0) {
            errno = ENOSPC;
            return -1;
        }
        const std::size_t n = std::min(size, budget);
        budget -= n;
        return ::write(fd, data, n);
    };
    const std::string error = Save(target, "a much longer new list\r\n", fails_after_four);
    ASSERT_NE(error, "");
    EXPECT_THAT(error, HasSubstr(fs::absolute(target).string()));
    EXPECT_THAT(error, HasSubstr("No space left on device"));
    // The earlier text is intact and there is still one entry, so the partly written temporary
    // file was removed.
    EXPECT_EQ(ReadFile(target), "earlier\r\n");
    EXPECT_EQ(EntryCount(), 1u);
}

TEST_F(TextFileSaveTest, UnwritableTargetsAreRefusedNamingFullPathAndReason) {
    std::ofstream(dir_ / "plain-file") << "x";
    fs::create_directories(dir_ / "a-folder");
    const fs::path socket_path = dir_ / "a-socket";
    // Binding a Unix socket makes a socket file at the path. strncpy leaves the last byte of
    // sun_path zero because the address was zero-initialized.
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(sock, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socket_path.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // Two links pointing at each other make path resolution fail with too many levels of links.
    fs::create_symlink("loop-b", dir_ / "loop-a");
    fs::create_symlink("loop-a", dir_ / "loop-b");
    struct Case {
        fs::path target;
        const char* reason;
    };
    const Case cases[] = {
        {dir_ / "missing-folder" / "out.txt", "No such file or directory"},
        {dir_ / "plain-file" / "out.txt", "Not a directory"},
        {dir_ / "a-folder", "Is a directory"},
        {socket_path, "socket"},
        {dir_ / "loop-a", "Too many levels of symbolic links"},
    };
    for (const auto& c : cases) {
        const std::string error = Save(c.target, "data");
        ASSERT_NE(error, "") << c.target;
        EXPECT_THAT(error, HasSubstr(c.target.string()));
        EXPECT_THAT(error, HasSubstr(c.reason));
    }
    ::close(sock);
    // The refused targets are left as they were: plain-file, a-folder, a-socket and both loop
    // links make five entries.
    EXPECT_TRUE(fs::is_directory(dir_ / "a-folder"));
    EXPECT_TRUE(fs::is_socket(socket_path));
    EXPECT_TRUE(fs::is_symlink(dir_ / "loop-a"));
    EXPECT_EQ(EntryCount(), 5u);
}

TEST_F(TextFileSaveTest, ReadOnlyFolderIsRefusedWhenNotRoot) {
    // Root bypasses directory write permission, so the refusal can only be seen by a normal user.
    if (::geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
    const fs::path folder = dir_ / "ro";
    fs::create_directories(folder);
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
    const std::string error = Save(folder / "out.txt", "data");
    ASSERT_NE(error, "");
    EXPECT_THAT(error, HasSubstr("Permission denied"));
}

TEST_F(TextFileSaveTest, LinksStayLinksAndTheirTargetIsSaved) {
    fs::create_directories(dir_ / "sub");
    std::ofstream(dir_ / "sub" / "real.txt") << "old";
    ::chmod((dir_ / "sub" / "real.txt").c_str(), 0600);
    struct Case {
        const char* link;
        fs::path to;  // as the link holds it
        fs::path reached;
    };
    // Each link holds its target text as given. A relative target resolves against the link's
    // folder, chain.txt goes through another link, and the dangling link's save creates the file
    // it names.
    const Case cases[] = {
        {"absolute.txt", dir_ / "sub" / "real.txt", dir_ / "sub" / "real.txt"},
        {"relative.txt", "sub/real.txt", dir_ / "sub" / "real.txt"},
        {"chain.txt", "relative.txt", dir_ / "sub" / "real.txt"},
        {"dangling.txt", "sub/not-yet.txt", dir_ / "sub" / "not-yet.txt"},
    };
    for (const Case& c : cases) fs::create_symlink(c.to, dir_ / c.link);
    for (const Case& c : cases) {
        const std::string text = std::string("saved through ") + c.link;
        ASSERT_EQ("", Save(dir_ / c.link, text)) << c.link;
        EXPECT_TRUE(fs::is_symlink(dir_ / c.link)) << c.link;
        // The link text is unchanged, so the link stayed a link and its target was what got saved.
        EXPECT_EQ(fs::read_symlink(dir_ / c.link), c.to) << c.link;
        EXPECT_EQ(ReadFile(c.reached), text) << c.link;
    }
    // real.txt keeps 0600 after saves through three links. sub holds only real.txt and
    // not-yet.txt, so no temporary files remain there.
    EXPECT_EQ(Stat(dir_ / "sub" / "real.txt").st_mode & 07777, 0600u);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "sub"), fs::directory_iterator()), 2);
}

TEST_F(TextFileSaveTest, FifoIsWrittenIntoNotReplaced) {
    const fs::path fifo = dir_ / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // More than a pipe holds, so that the save waits for the reader.
    std::string list;
    // Builds at least 1 MiB of lines, more than the pipe holds, so the write must block until the
    // reader drains it.
    for (int i = 0; list.size() < (1 << 20); ++i) list += "http://r" + std::to_string(i) + "\r\n";
    Drain reader([&] { return ::open(fifo.c_str(), O_RDONLY); });
    ASSERT_EQ("", Save(fifo, list));
    EXPECT_EQ(reader.Join(), list);
    EXPECT_TRUE(S_ISFIFO(Stat(fifo).st_mode));
    EXPECT_EQ(EntryCount(), 1u);
}

TEST_F(TextFileSaveTest, FifoWithoutReaderIsRefusedAndOneWhoseReaderLeavesFails) {
    const fs::path fifo = dir_ / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // With no process holding the FIFO open for reading, the save is refused with a message naming
    // the path.
    std::string error = Save(fifo, "data");
    EXPECT_THAT(error, HasSubstr(fifo.string()));
    EXPECT_THAT(error, HasSubstr("no process reads from it"));

    // The reader takes one byte and goes: the save fails, the process lives on.
    std::thread reader([&] {
        const int fd = ::open(fifo.c_str(), O_RDONLY);
        char byte;
        EXPECT_EQ(::read(fd, &byte, 1), 1);
        ::close(fd);
    });
    error = Save(fifo, std::string(1 << 20, 'x'));
    reader.join();
    EXPECT_THAT(error, HasSubstr("Cannot write file \"" + fifo.string() + "\": Broken pipe"));
    EXPECT_TRUE(S_ISFIFO(Stat(fifo).st_mode));
}

TEST_F(TextFileSaveTest, DeviceNodeIsWrittenIntoNotReplaced) {
    const fs::path node = dir_ / "null";
    // mknod is often not permitted without privileges, so the test skips rather than fails in that
    // case.
    if (::mknod(node.c_str(), S_IFCHR | 0666, ::makedev(1, 3)) != 0) {
        if (errno == EPERM) GTEST_SKIP() << "mknod not permitted here";
        FAIL() << "mknod: " << std::strerror(errno);
    }
    ASSERT_EQ("", Save(node, "a\r\nb\r\n"));
    const struct stat st = Stat(node);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    // The node is still a character device with the same device numbers, so it was written into,
    // not replaced by a regular file.
    EXPECT_EQ(st.st_rdev, ::makedev(1, 3));
    EXPECT_EQ(EntryCount(), 1u);
}

TEST_F(TextFileSaveTest, NamesOfOpenFilesAreWrittenInto) {
    // As /dev/stdout: a link through /proc/self/fd to the process's own
    // standard output, sent to a pipe or to a file.
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    Drain reader([&] { return pipe_fds[0]; });
    const fs::path to_pipe = dir_ / "stdout-pipe";
    // The link names the pipe's write end through /proc/self/fd. Closing the test's own write end
    // afterwards lets Drain see end of file.
    fs::create_symlink("/proc/self/fd/" + std::to_string(pipe_fds[1]), to_pipe);
    EXPECT_EQ("", Save(to_pipe, "piped\r\n"));
    ::close(pipe_fds[1]);
    EXPECT_EQ(reader.Join(), "piped\r\n");

    const fs::path file = dir_ / "out.txt";
    // The earlier text is longer than the list, so ReadFile matching the list exactly shows that
    // the save truncated it rather than overwrote its start.
    std::ofstream(file) << "earlier text, longer than the list";
    const int fd = ::open(file.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    const fs::path to_file = dir_ / "stdout-file";
    fs::create_symlink("/proc/self/fd/" + std::to_string(fd), to_file);
    // Saves both through the test's own link and through the system's /dev/fd name for the same
    // descriptor.
    for (const fs::path& name : {to_file, fs::path("/dev/fd/" + std::to_string(fd))}) {
        const std::string text = "list saved through " + name.string() + "\r\n";
        EXPECT_EQ("", Save(name, text));
        EXPECT_EQ(ReadFile(file), text);
        struct stat open_st {};
        ASSERT_EQ(::fstat(fd, &open_st), 0);
        // The descriptor still refers to the file's current inode, so the file was written in
        // place rather than swapped for a new one.
        EXPECT_EQ(open_st.st_ino, Stat(file).st_ino)
            << name;  // the open file is the named one still
    }
    ::close(fd);
}

TEST_F(TextFileSaveTest, RelativePathIsReportedInFull) {
    // A relative target must be reported with the current directory in front, that is, as an
    // absolute path.
    const std::string error = Save("no-such-folder-here/x.txt", "d");
    ASSERT_NE(error, "");
    EXPECT_THAT(error, HasSubstr(fs::current_path().string()));
}

}  // namespace
}  // namespace quillmere
