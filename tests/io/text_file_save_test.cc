#include "io/text_file_save.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace quillmere {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

class TextFileSaveTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("quillmere-save-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override {
        std::error_code ec;
        fs::permissions(dir_, fs::perms::owner_all, ec);
        fs::remove_all(dir_, ec);
    }

    // The save's error message; empty when it succeeded.
    static std::string Save(const fs::path& target, std::string_view bytes,
                            const WriteFunction& write_fn = {}) {
        std::string err;
        const bool saved = SaveTextFile(target.string(), bytes, &err, write_fn);
        EXPECT_EQ(saved, err.empty()) << err;
        return err;
    }
    static std::string ReadFile(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    std::size_t EntryCount() const {
        return static_cast<std::size_t>(
            std::distance(fs::directory_iterator(dir_), fs::directory_iterator()));
    }

    fs::path dir_;
};

TEST_F(TextFileSaveTest, WritesExactBytesAndReplaces) {
    const fs::path target = dir_ / "records.txt";
    ASSERT_EQ("", Save(target, "a\r\nb\r\n"));
    EXPECT_EQ(ReadFile(target), "a\r\nb\r\n");
    ASSERT_EQ("", Save(target, ""));
    EXPECT_EQ(ReadFile(target), "");
    EXPECT_EQ(EntryCount(), 1u);  // no temporary file left behind
}

TEST_F(TextFileSaveTest, NewFileGetsUsualPermissionsAndExistingKeepsItsOwn) {
    const mode_t old_mask = ::umask(022);
    const fs::path fresh = dir_ / "fresh.txt";
    ASSERT_EQ("", Save(fresh, "x"));
    EXPECT_EQ(fs::status(fresh).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                  fs::perms::others_read);
    const fs::path kept = dir_ / "kept.txt";
    std::ofstream(kept) << "old";
    fs::permissions(kept, fs::perms::owner_read | fs::perms::owner_write);
    ASSERT_EQ("", Save(kept, "new"));
    EXPECT_EQ(fs::status(kept).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    ::umask(old_mask);
}

TEST_F(TextFileSaveTest, WriteFailingPartWayLeavesEarlierFileIntact) {
    const fs::path target = dir_ / "list.txt";
    ASSERT_EQ("", Save(target, "earlier\r\n"));
    std::size_t budget = 4;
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
    EXPECT_EQ(ReadFile(target), "earlier\r\n");
    EXPECT_EQ(EntryCount(), 1u);
}

TEST_F(TextFileSaveTest, UnwritableTargetsReportFullPathAndReason) {
    std::ofstream(dir_ / "plain-file") << "x";
    fs::create_directories(dir_ / "a-folder");
    struct Case {
        fs::path target;
        const char* reason;
    };
    const Case cases[] = {
        {dir_ / "missing-folder" / "out.txt", "No such file or directory"},
        {dir_ / "plain-file" / "out.txt", "Not a directory"},
        {dir_ / "a-folder", "Is a directory"},
    };
    for (const auto& c : cases) {
        const std::string error = Save(c.target, "data");
        ASSERT_NE(error, "") << c.target;
        EXPECT_THAT(error, HasSubstr(c.target.string()));
        EXPECT_THAT(error, HasSubstr(c.reason));
    }
    EXPECT_TRUE(fs::is_directory(dir_ / "a-folder"));
}

TEST_F(TextFileSaveTest, ReadOnlyFolderIsRefusedWhenNotRoot) {
    if (::geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
    const fs::path folder = dir_ / "ro";
    fs::create_directories(folder);
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
    const std::string error = Save(folder / "out.txt", "data");
    ASSERT_NE(error, "");
    EXPECT_THAT(error, HasSubstr("Permission denied"));
}

TEST_F(TextFileSaveTest, SavingThroughALinkReplacesTheLinkedFile) {
    const fs::path real = dir_ / "real.txt";
    std::ofstream(real) << "old";
    fs::create_symlink(real, dir_ / "link.txt");
    ASSERT_EQ("", Save((dir_ / "link.txt"), "new"));
    EXPECT_TRUE(fs::is_symlink(dir_ / "link.txt"));
    EXPECT_EQ(ReadFile(real), "new");
}

TEST_F(TextFileSaveTest, RelativePathIsReportedInFull) {
    const std::string error = Save("no-such-folder-here/x.txt", "d");
    ASSERT_NE(error, "");
    EXPECT_THAT(error, HasSubstr(fs::current_path().string()));
}

}  // namespace
}  // namespace quillmere
