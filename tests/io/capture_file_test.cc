#include "io/capture_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/page_capture.h"
#include "core/record_scan.h"

namespace quillmere {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// Points $TMPDIR at a folder of the test's own while it lives.
class TemporaryFolderScope {
public:
    explicit TemporaryFolderScope(const fs::path& folder) {
        if (const char* old = std::getenv("TMPDIR")) old_ = old;
        ::setenv("TMPDIR", folder.c_str(), 1);
    }
    ~TemporaryFolderScope() {
        if (old_.empty()) {
            ::unsetenv("TMPDIR");
        } else {
            ::setenv("TMPDIR", old_.c_str(), 1);
        }
    }

private:
    std::string old_;
};

class CaptureFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("quillmere-capture-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    static std::vector<std::string> Rescanned(const CaptureFile& file, const ScanParams& params,
                                              std::size_t piece) {
        std::vector<std::string> records;
        IoError err;
        EXPECT_TRUE(file.Rescan(
            params, [&](std::string_view r) { records.emplace_back(r); }, {}, &err, piece))
            << err;
        return records;
    }

    fs::path dir_;
};

TEST_F(CaptureFileTest, AppendsPageTextsBehindEachOtherWithoutAName) {
    const TemporaryFolderScope scope(dir_);
    CaptureFile file;
    IoError err;
    ASSERT_TRUE(file.Open(&err)) << err;
    const std::string pages[] = {PageText("<p>one</p>"), PageText(""), PageText("three")};
    std::string all;
    for (const std::string& page : pages) {
        std::int64_t offset = -1;
        ASSERT_TRUE(file.Append(page, &offset, &err)) << err;
        EXPECT_EQ(offset, static_cast<std::int64_t>(all.size()));
        all += page;
        EXPECT_EQ(file.Size(), static_cast<std::int64_t>(all.size()));
    }
    std::string read;
    ASSERT_TRUE(file.ReadAt(0, all.size(), &read, &err)) << err;
    EXPECT_EQ(read, all);
    ASSERT_TRUE(file.ReadAt(12, 2, &read, &err)) << err;
    EXPECT_EQ(read, all.substr(12, 2));
    EXPECT_TRUE(fs::is_empty(dir_));  // nothing to clean up after a crash
}

TEST_F(CaptureFileTest, RescanGivesTheRecordsOfOneScanOverTheWholeStream) {
    // Pages whose records sit at page ends, and one record whose window
    // begins in one page text and whose marker lies in the next.
    const std::string markups[] = {
        "<a href=\"http://shop.taobao.com/1\">http://a.taobao.com</a>\nhttp://b.TAOBAO.com",
        "x http://<em>c</em>.taobao.com y http://spans.the.page",
        ".taobao.com/2 and http://d.taobao.com",
        "",
        "no records here",
    };
    CaptureFile file;
    IoError err;
    ASSERT_TRUE(file.Open(&err)) << err;
    std::string stream;
    for (const std::string& markup : markups) {
        const std::string text = PageText(WithCrLfLineBreaks(markup));
        std::int64_t offset = 0;
        ASSERT_TRUE(file.Append(text, &offset, &err)) << err;
        stream += text;
    }
    const ScanParams cases[] = {
        {"http://", "taobao.com", 50, Encoding::Utf8},
        {"http://", "taobao.com", 12, Encoding::Utf8},
        {"http://", "taobao.com", 2'000'000'000, Encoding::Utf8},
        {"http://", "taobao.com", 50, Encoding::Gbk},
        {"", "com", 7, Encoding::Utf8},
    };
    bool spanning_record_seen = false;
    for (const ScanParams& params : cases) {
        const std::vector<std::string> expected = CollectRecords(stream, params);
        for (const std::size_t piece :
             {std::size_t{1}, std::size_t{5}, std::size_t{64}, ChunkedScan::kDefaultChunk}) {
            EXPECT_EQ(Rescanned(file, params, piece), expected)
                << "window " << params.window << ", pieces of " << piece;
        }
        for (const std::string& record : expected) {
            spanning_record_seen |=
                record.find("spans.the.page\r\n.taobao.com") != std::string::npos;
        }
    }
    EXPECT_TRUE(spanning_record_seen);
}

TEST_F(CaptureFileTest, FailedAppendLeavesTheStreamAsItWas) {
    // Budget of bytes that reach the disk before it is full; negative: no limit.
    std::int64_t budget = -1;
    CaptureFile file([&](int fd, const void* data, std::size_t size) -> ssize_t {
        if (budget == 0) {
            errno = ENOSPC;
            return -1;
        }
        if (budget > 0) {
            size = std::min<std::size_t>(size, static_cast<std::size_t>(budget));
            budget -= static_cast<std::int64_t>(size);
        }
        return ::write(fd, data, size);
    });
    IoError err;
    ASSERT_TRUE(file.Open(&err)) << err;
    const std::string first = PageText("http://a.taobao.com");
    const std::string third = PageText("http://c.taobao.com");
    std::int64_t offset = -1;
    ASSERT_TRUE(file.Append(first, &offset, &err)) << err;

    budget = 5;
    EXPECT_FALSE(file.Append(PageText("http://lost.taobao.com"), &offset, &err));
    EXPECT_THAT(err.Describe(), HasSubstr("No space left on device"));
    EXPECT_EQ(file.Size(), static_cast<std::int64_t>(first.size()));

    budget = -1;
    ASSERT_TRUE(file.Append(third, &offset, &err)) << err;
    EXPECT_EQ(offset, static_cast<std::int64_t>(first.size()));
    std::string read;
    ASSERT_TRUE(file.ReadAt(0, static_cast<std::size_t>(file.Size()), &read, &err)) << err;
    EXPECT_EQ(read, first + third);
    EXPECT_EQ(Rescanned(file, {"http://", "taobao.com", 50, Encoding::Utf8}, 7),
              (std::vector<std::string>{"http://a.taobao.com", "http://c.taobao.com"}));
}

TEST_F(CaptureFileTest, ErrorsAreReported) {
    CaptureFile file;
    IoError err;
    {
        const TemporaryFolderScope scope(dir_ / "missing");
        EXPECT_FALSE(file.Open(&err));
        EXPECT_THAT(err.Describe(), HasSubstr((dir_ / "missing").string()));
        EXPECT_THAT(err.Describe(), HasSubstr("No such file or directory"));
    }
    std::int64_t offset = 0;
    EXPECT_FALSE(file.Append("text", &offset, &err));

    ASSERT_TRUE(file.Open(&err)) << err;
    ASSERT_TRUE(file.Append(PageText("http://a.taobao.com http://b.taobao.com"), &offset, &err));
    // A record handler that throws stops the rescan with its message.
    std::vector<std::string> records;
    EXPECT_FALSE(file.Rescan(
        {"http://", "taobao.com", 50, Encoding::Utf8},
        [&](std::string_view r) {
            records.emplace_back(r);
            throw std::runtime_error("list is full");
        },
        {}, &err, 4));
    EXPECT_THAT(err.Describe(), HasSubstr("list is full"));
    EXPECT_EQ(records, std::vector<std::string>{"http://a.taobao.com"});
}

}  // namespace
}  // namespace quillmere
