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

}  // namespace
}  // namespace quillmere
