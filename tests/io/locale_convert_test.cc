#include "io/locale_convert.h"

#include <gtest/gtest.h>

namespace quillmere {
namespace {

TEST(LocaleConvert, Utf8ToGbk) {
    const ConvertResult r = ConvertText("淘宝网 a", "UTF-8", "GBK");
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.bytes, "\xCC\xD4\xB1\xA6\xCD\xF8 a");
}

TEST(LocaleConvert, SameCodesetPassesBytesThrough) {
    // Even bytes that are not valid UTF-8: a page may hold anything.
    const ConvertResult r = ConvertText("a\xFF\xFE", "utf8", "UTF-8");
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.bytes, "a\xFF\xFE");
}

TEST(LocaleConvert, TextWithoutAnEquivalentIsAnError) {
    EXPECT_FALSE(ConvertText("\xF0\x9F\x98\x80", "UTF-8", "GBK").ok);  // an emoji
    EXPECT_FALSE(ConvertText("a\xFF", "UTF-8", "GBK").ok);             // not UTF-8
    EXPECT_FALSE(ConvertText("\xE6\xB7", "UTF-8", "GBK").ok);          // cut short
    const ConvertResult r = ConvertText("\xCC\xD4", "GBK", "UTF-8");
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.bytes, "淘");
}

TEST(LocaleConvert, GbkToUtf8ReplacesWhatIsNotGbk) {
    GbkToUtf8 converter;
    ASSERT_TRUE(converter.ok()) << converter.error();
    const struct {
        std::string_view gbk;
        std::string_view utf8;
        std::size_t replaced;
    } cases[] = {
        {"", "", 0},
        {"plain ascii", "plain ascii", 0},
        {"\xCC\xD4\xB1\xA6 x", "淘宝 x", 0},
        {"\x80", "€", 0},  // code page 936's euro sign
        {"a\xFF"
         "b",
         "a\xEF\xBF\xBD"
         "b",
         1},
        {"\xA2\xE3!", "\xEF\xBF\xBD!", 1},  // a pair with no character: one
        {"\x81\x30",
         "\xEF\xBF\xBD"
         "0",
         1},                                      // a lead byte before a digit
        {"\xCC", "\xEF\xBF\xBD", 1},              // cut at the end
        {"\xCC \xCC\xD4", "\xEF\xBF\xBD 淘", 1},  // cut before a blank
        {std::string_view("\xCC\0", 2), std::string_view("\xEF\xBF\xBD\0", 4), 1},
    };
    for (const auto& c : cases) {
        std::string out = ">";
        EXPECT_EQ(converter.Append(c.gbk, &out), c.replaced) << ::testing::PrintToString(c.gbk);
        EXPECT_EQ(out, ">" + std::string(c.utf8)) << ::testing::PrintToString(c.gbk);
    }
}

}  // namespace
}  // namespace quillmere
