#include "core/line_dedup.h"

#include <gtest/gtest.h>

namespace quillmere {
namespace {

TEST(LineDedupTest, KeepsTheFirstOfEachUnchanged) {
    struct Case {
        const char* name;
        std::string text;
        std::string expected;
        std::int64_t removed;
    };
    const Case cases[] = {
        {"empty", "", "", 0},
        {"no repeats", "a\r\nb\r\n", "a\r\nb\r\n", 0},
        {"later repeats dropped in place", "a\r\nb\r\na\r\nc\r\nb\r\n", "a\r\nb\r\nc\r\n", 2},
        {"compared trimmed, survivor unchanged", "  a\t\r\nb\r\na\r\n a \r\n", "  a\t\r\nb\r\n", 2},
        {"last line without a break kept as is", "a\r\nb", "a\r\nb", 0},
        {"repeat on the unterminated last line", "a\r\nb\r\na", "a\r\nb\r\n", 1},
        {"blank lines count as one text", "a\r\n\r\n  \r\nb\r\n", "a\r\n\r\nb\r\n", 1},
        {"letter case differs", "A\r\na\r\n", "A\r\na\r\n", 0},
        {"full-width blank is not trimmed",
         "\xE3\x80\x80"
         "a\r\na\r\n",
         "\xE3\x80\x80"
         "a\r\na\r\n",
         0},
    };
    for (const Case& c : cases) {
        const DedupResult result = RemoveRepeatedLines(c.text);
        EXPECT_EQ(result.text, c.expected) << c.name;
        EXPECT_EQ(result.removed, c.removed) << c.name;
    }
}

TEST(LineDedupTest, SetFollowsTheList) {
    TrimmedLineSet set;
    set.Rebuild("http://a.taobao.com\r\n  http://b.taobao.com \r\n");
    EXPECT_TRUE(set.Contains("http://a.taobao.com"));
    EXPECT_TRUE(set.Contains("http://b.taobao.com"));
    EXPECT_TRUE(set.Contains("\thttp://a.taobao.com\r\n"));
    EXPECT_FALSE(set.Contains("http://c.taobao.com"));

    set.Add(" http://c.taobao.com");
    EXPECT_TRUE(set.Contains("http://c.taobao.com"));

    set.Rebuild("http://c.taobao.com");  // the user removed the other lines
    EXPECT_FALSE(set.Contains("http://a.taobao.com"));
    EXPECT_TRUE(set.Contains("http://c.taobao.com"));

    set.Clear();
    EXPECT_FALSE(set.Contains("http://c.taobao.com"));
    EXPECT_EQ(set.size(), 0u);
}

}  // namespace
}  // namespace quillmere
