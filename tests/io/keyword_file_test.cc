#include "io/keyword_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace quillmere {
namespace {

TEST(KeywordFileTest, DecodesUtf8OrGbk) {
    struct Case {
        const char* name;
        std::string bytes;
        std::string expected;
    };
    const Case cases[] = {
        {"UTF-8 as it is", "手机壳\r\nabc\n", "手机壳\r\nabc\n"},
        {"byte-order mark dropped", "\xEF\xBB\xBF手机", "手机"},
        {"GBK converted", "\xCA\xD6\xBB\xFA+\xBF\xC7\r\n", "手机+壳\r\n"},
        {"ASCII", "taobao.com", "taobao.com"},
        {"empty", "", ""},
    };
    for (const Case& c : cases) {
        std::string out;
        IoError err;
        EXPECT_TRUE(DecodeKeywordBytes(c.bytes, &out, &err)) << c.name << ": " << err;
        EXPECT_EQ(out, c.expected) << c.name;
    }
    std::string out;
    IoError err;
    EXPECT_FALSE(DecodeKeywordBytes("\xFF\xFF\x80", &out, &err));
    EXPECT_TRUE(err.failed());
}

TEST(KeywordFileTest, ReadsFilesAndNamesThePathOnFailure) {
    const auto dir = std::filesystem::temp_directory_path() /
                     ("keyword_file_test_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "keywords.txt").string();
    {
        std::ofstream f(path, std::ios::binary);
        f << "\xCA\xD6\xBB\xFA\r\n";
    }
    std::string out;
    IoError err;
    ASSERT_TRUE(ReadKeywordFile(path, &out, &err)) << err;
    EXPECT_EQ(out, "手机\r\n");

    const std::string missing = (dir / "missing.txt").string();
    EXPECT_FALSE(ReadKeywordFile(missing, &out, &err));
    EXPECT_NE(err.Describe().find(missing), std::string::npos) << err;

    {
        std::ofstream f(path, std::ios::binary | std::ios::trunc);
        f << std::string(kMaxKeywordFileBytes + 1, 'a');
    }
    EXPECT_FALSE(ReadKeywordFile(path, &out, &err));
    EXPECT_NE(err.Describe().find("longer"), std::string::npos) << err;
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace quillmere
