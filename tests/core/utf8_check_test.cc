#include "core/utf8_check.h"

#include <gtest/gtest.h>

namespace quillmere {
namespace {

TEST(Utf8CheckTest, WellFormedOnly) {
    struct Case {
        const char* name;
        std::string bytes;
        bool expected;
    };
    const Case cases[] = {
        {"empty", "", true},
        {"ASCII", "abc+def\r\n", true},
        {"Chinese", "手机壳", true},
        {"four-byte character", "\xF0\x9F\x98\x80", true},
        {"byte-order mark",
         "\xEF\xBB\xBF"
         "a",
         true},
        {"GBK text", "\xCA\xD6\xBB\xFA", false},  // 手机 in GBK
        {"cut short at the end", "\xE6\x89", false},
        {"lone continuation byte", "\x80", false},
        {"overlong slash", "\xC0\xAF", false},
        {"overlong three-byte", "\xE0\x80\xAF", false},
        {"surrogate", "\xED\xA0\x80", false},
        {"above U+10FFFF", "\xF4\x90\x80\x80", false},
        {"F5 lead", "\xF5\x80\x80\x80", false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsValidUtf8(c.bytes), c.expected) << c.name;
}

}  // namespace
}  // namespace quillmere
