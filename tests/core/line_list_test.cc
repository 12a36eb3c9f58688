#include "core/line_list.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>


namespace quillmere {
namespace {

using ::testing::ElementsAre;

TEST(LineListTest, CountAndLines) {
    struct Case {
        std::string text;
        std::int64_t count;
        std::vector<std::string_view> lines;
    };
    const Case cases[] = {
        {"", 0, {}},
        {"a", 1, {"a"}},
        {"a\r\n", 1, {"a"}},
        {"a\r\nb", 2, {"a", "b"}},
        {"\r\n", 1, {""}},
        {"a\r\n\r\nb\r\n", 3, {"a", "", "b"}},  // an empty line in the middle counts
        {"a\nb\rc", 1, {"a\nb\rc"}},            // only CR LF breaks lines
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LineCount(c.text), c.count) << ::testing::PrintToString(c.text);
        EXPECT_EQ(Lines(c.text), c.lines) << ::testing::PrintToString(c.text);
        for (std::size_t i = 0; i < c.lines.size(); ++i) EXPECT_EQ(LineAt(c.text, i), c.lines[i]);
        EXPECT_EQ(LineAt(c.text, c.count), "");
        EXPECT_EQ(LineAt(c.text, -1), "");
    }
}

TEST(LineListTest, LongLinesAreReadWhole) {
    const std::string line(10000, 'x');
    EXPECT_EQ(LineAt("a\r\n" + line + "\r\n", 1).size(), 10000u);
}

TEST(LineListTest, AppendFollowsTheEndOfTheText) {
    std::string text;
    AppendLine(text, "one");
    AppendLine(text, "two");
    EXPECT_EQ(text, "one\r\ntwo\r\n");
    std::string typed = "typed";  // the user left no final line break
    AppendLine(typed, "rec");
    AppendLine(typed, "next");
    EXPECT_EQ(typed, "typed\r\nrec\r\nnext");
    EXPECT_EQ(LineCount(typed), 3);
    std::string with_break;
    AppendLine(with_break, "a\r\nb");  // a record holding CR LF takes two lines
    EXPECT_EQ(LineCount(with_break), 2);
}

}  // namespace
}  // namespace quillmere
