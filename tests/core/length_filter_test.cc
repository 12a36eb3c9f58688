#include "core/length_filter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>

namespace quillmere {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

std::string Repeat(std::string_view s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

TEST(LengthFilterTest, DefaultBoundsAreStrict) {
    const std::string l28(28, 'a'), l29(29, 'b'), l44(44, 'c'), l45(45, 'd');
    const std::string text = l28 + "\r\n" + l29 + "\r\n" + l44 + "\r\n" + l45 + "\r\n";
    EXPECT_THAT(FilterByLength(text, 28, 45), ElementsAre(l29, l44));
}

TEST(LengthFilterTest, CasesTable) {
    struct Case {
        const char* name;
        std::string text;
        std::int64_t lo, hi;
        std::vector<std::string> expected;
    };
    const std::string cjk15 = Repeat("\xCC\xD4", 15);  // 15 double-byte characters: 30 bytes
    const std::string cjk14 = Repeat("\xCC\xD4", 14);
    const Case cases[] = {
        {"empty list", "", 28, 45, {}},
        {"double-byte lengths count bytes", cjk15 + "\r\n" + cjk14 + "\r\n", 28, 45, {cjk15}},
        {"blanks and tabs around are trimmed",
         " \t" + std::string(30, 'x') + "\t \r\n",
         28,
         45,
         {std::string(30, 'x')}},
        {"control bytes are trimmed",
         "\x01" + std::string(30, 'y') + "\x1F",
         28,
         45,
         {std::string(30, 'y')}},
        {"bytes above 127 are not trimmed",
         "\xA1\xA1" + std::string(28, 'z'),
         28,
         45,
         {"\xA1\xA1" + std::string(28, 'z')}},
        {"blank line passes only around zero", "  \r\nabc\r\n", -1, 1, {""}},
        {"blank line dropped by default bounds", "  \r\nabc\r\n", 28, 45, {}},
        {"no room between bounds",
         std::string(40, 'q') + "\r\n" + std::string(41, 'q'),
         40,
         41,
         {}},
        {"lower not below upper", "abc", 5, 2, {}},
        {"duplicates stay in order", "aaa\r\nbb\r\naaa\r\n", 1, 4, {"aaa", "bb", "aaa"}},
        {"long lines are measured whole",
         std::string(5000, 'w'),
         4096,
         5001,
         {std::string(5000, 'w')}},
        {"extreme bounds",
         "x",
         std::numeric_limits<std::int64_t>::min(),
         std::numeric_limits<std::int64_t>::max(),
         {"x"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FilterByLength(c.text, c.lo, c.hi), c.expected) << c.name;
    }
}

TEST(LengthFilterTest, JoinAsListEndsEveryLineWithCrLf) {
    EXPECT_EQ(JoinAsList({}), "");
    EXPECT_EQ(JoinAsList({"a", "", "b"}), "a\r\n\r\nb\r\n");
    EXPECT_THAT(FilterByLength(JoinAsList({}), 0, 10), IsEmpty());
}

}  // namespace
}  // namespace quillmere
