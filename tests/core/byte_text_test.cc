#include "core/byte_text.h"

#include <gtest/gtest.h>

#include <random>

namespace quillmere {
namespace {

constexpr auto npos = std::string_view::npos;

TEST(ByteTextTest, CharBoundaries) {
    struct Case {
        std::string text;
        std::size_t pos;
        Encoding enc;
        bool boundary;
    };
    const Case cases[] = {
        {"a\xE4\xB8\xADz", 1, Encoding::Utf8, true},
        {"a\xE4\xB8\xADz", 2, Encoding::Utf8, false},  // inside a three-byte character
        {"a\xE4\xB8\xADz", 4, Encoding::Utf8, true},
        {"a\xD6\xD0z", 2, Encoding::Gbk, false},  // trail byte of a double-byte character
        {"a\xD6\xD0z", 3, Encoding::Gbk, true},
        {"\xD6\x41\x41", 1, Encoding::Gbk, false},  // an ASCII-looking trail byte
        {"\xD6\x41\x41", 2, Encoding::Gbk, true},
        {"ab\x81", 2, Encoding::Gbk, true},  // lead byte at the very end stands alone
        {"abc", 3, Encoding::Gbk, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsCharBoundary(c.text, c.pos, c.enc), c.boundary) << c.text << " @" << c.pos;
    }
}

TEST(ByteTextTest, AsciiUpperKeepsLengthAndOtherBytes) {
    EXPECT_EQ(AsciiUpper("taobao.COM <em>", Encoding::Utf8), "TAOBAO.COM <EM>");
    EXPECT_EQ(AsciiUpper("\xC3\xA4x", Encoding::Utf8), "\xC3\xA4X");  // only ASCII changes
    // In GBK a trail byte that looks like a small letter belongs to its character.
    EXPECT_EQ(AsciiUpper("\x81"
                         "a"
                         "a",
                         Encoding::Gbk),
              "\x81"
              "a"
              "A");
}

TEST(ByteTextTest, FindCaseInsensitiveCases) {
    struct Case {
        std::string text, pattern;
        Encoding enc;
        std::size_t from, expected;
    };
    const Case cases[] = {
        {"xx TaoBao.com", "taobao.com", Encoding::Utf8, 0, 3},
        {"taobao taobao", "TAOBAO", Encoding::Utf8, 1, 7},
        {"abc", "", Encoding::Utf8, 0, npos},  // an empty pattern is never found
        {"ab", "abc", Encoding::Utf8, 0, npos},
        {"\xE4\xB8\xAD", "\xB8\xAD", Encoding::Utf8, 0, npos},  // not on a boundary
        // GBK: "a" as the trail byte of \x81 is no match, the free one after it is.
        {"\x81"
         "a"
         "a",
         "A", Encoding::Gbk, 0, 2},
        {"\x81"
         "T"
         "aobao",
         "taobao", Encoding::Gbk, 0, npos},
        {"\x81"
         "T"
         "aobao",
         "taobao", Encoding::Utf8, 0, 1},  // a lone \x81 in UTF-8
        {"x\x81"
         "Taobao",
         "taobao", Encoding::Utf8, 0, 2},
        {"x\x81"
         "Taobao",
         "taobao", Encoding::Gbk, 0, npos},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FindCaseInsensitive(c.text, c.pattern, c.enc, c.from), c.expected)
            << c.text << " / " << c.pattern;
    }
}

// The find agrees with the plain definition: upper-case both, compare at every boundary.
TEST(ByteTextTest, FindAgreesWithPlainDefinitionOnRandomText) {
    std::mt19937 rng(7);
    const std::string alphabet = "aAbB\x81\xB8\xAD\xE4";
    auto random_text = [&](std::size_t max_len) {
        std::string s(rng() % (max_len + 1), ' ');
        for (char& c : s) c = alphabet[rng() % alphabet.size()];
        return s;
    };
    for (int round = 0; round < 3000; ++round) {
        const std::string text = random_text(12);
        const std::string pattern = random_text(3);
        for (Encoding enc : {Encoding::Utf8, Encoding::Gbk}) {
            std::size_t expected = npos;
            const std::string ut = AsciiUpper(text, enc), up = AsciiUpper(pattern, enc);
            for (std::size_t i = 0; !pattern.empty() && i + up.size() <= ut.size(); ++i) {
                if (IsCharBoundary(text, i, enc) && ut.compare(i, up.size(), up) == 0) {
                    expected = i;
                    break;
                }
            }
            ASSERT_EQ(FindCaseInsensitive(text, pattern, enc), expected);
        }
    }
}

TEST(ByteTextTest, EncodingNames) {
    Encoding enc = Encoding::Utf8;
    EXPECT_TRUE(ParseEncodingName("GBK", enc));
    EXPECT_EQ(enc, Encoding::Gbk);
    EXPECT_TRUE(ParseEncodingName("utf-8", enc));
    EXPECT_EQ(enc, Encoding::Utf8);
    EXPECT_FALSE(ParseEncodingName("latin1", enc));
    EXPECT_EQ(enc, Encoding::Utf8);
}

}  // namespace
}  // namespace quillmere
