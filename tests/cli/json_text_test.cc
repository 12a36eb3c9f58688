#include "cli/json_text.h"

#include <gtest/gtest.h>

#include <string>

namespace quillmere {
namespace {

std::string Json(std::string_view bytes) {
    std::string out = "x";  // appended to, never replaced
    AppendJsonString(bytes, &out);
    return out;
}

TEST(JsonText, EscapesWhatJsonNeedsAndKeepsValidUtf8) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"", "x\"\""},
        {"plain / text", "x\"plain / text\""},
        {"\"\\", "x\"\\\"\\\\\""},
        {"\b\f\n\r\t", "x\"\\b\\f\\n\\r\\t\""},
        {std::string_view("\x00\x01\x1f\x7f", 4), "x\"\\u0000\\u0001\\u001f\x7f\""},
        {"é淘😀", "x\"é淘😀\""},                                                  // 2, 3 and 4 bytes
        {"\xEF\xBF\xBD\xF4\x8F\xBF\xBF", "x\"\xEF\xBF\xBD\xF4\x8F\xBF\xBF\""},  // U+FFFD, U+10FFFF
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(Json(in), out) << in;
}

TEST(JsonText, BytesThatAreNotUtf8BecomeLoneSurrogates) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"\xFF", "x\"\\udcff\""},
        {"\x80", "x\"\\udc80\""},                                   // a stray continuation byte
        {"\xC3", "x\"\\udcc3\""},                                   // cut at the end
        {"\xC3(", "x\"\\udcc3(\""},                                 // cut before ASCII
        {"\xE6\xB7", "x\"\\udce6\\udcb7\""},                        // a 3-byte character cut short
        {"\xC0\xAF", "x\"\\udcc0\\udcaf\""},                        // overlong "/"
        {"\xE0\x80\xAF", "x\"\\udce0\\udc80\\udcaf\""},             // overlong, 3 bytes
        {"\xED\xA0\x80", "x\"\\udced\\udca0\\udc80\""},             // an encoded surrogate
        {"\xF4\x90\x80\x80", "x\"\\udcf4\\udc90\\udc80\\udc80\""},  // above U+10FFFF
        {"\xF5\x80", "x\"\\udcf5\\udc80\""},
        {"a\xCC\xD4"
         "b",
         "x\"a\\udccc\\udcd4b\""},  // GBK "淘"
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(Json(in), out) << ::testing::PrintToString(in);
}

// A long record goes out in pieces, each cut before a byte that is no UTF-8
// continuation byte (or after three continuation bytes in a row): the pieces'
// text, quotes added, is the whole text's JSON string, wherever it is cut.
TEST(JsonText, PiecesCutBeforeANonContinuationByteGiveTheWhole) {
    const std::string_view texts[] = {
        "a\xC3\xA9\xE6\xB7\x98\xF0\x9F\x98\x80\"\t",       // valid 1-4 byte characters
        "\xE6\xB7\xFF\x80\x80\x80\x80\xC3(\xED\xA0\x80z",  // cut short, stray, surrogate
        "\xF0\x9F\x98\xE6\xB7\x98\xF4\x90\x80\x80",        // a 4-byte one cut short
    };
    for (const std::string_view text : texts) {
        for (std::size_t cut = 1; cut < text.size(); ++cut) {
            const bool allowed =
                (static_cast<unsigned char>(text[cut]) & 0xC0) != 0x80 ||
                (cut >= 3 && (static_cast<unsigned char>(text[cut - 1]) & 0xC0) == 0x80 &&
                 (static_cast<unsigned char>(text[cut - 2]) & 0xC0) == 0x80 &&
                 (static_cast<unsigned char>(text[cut - 3]) & 0xC0) == 0x80);
            if (!allowed) continue;
            std::string pieces = "x\"";
            AppendJsonText(text.substr(0, cut), &pieces);
            AppendJsonText(text.substr(cut), &pieces);
            pieces += '"';
            EXPECT_EQ(pieces, Json(text)) << ::testing::PrintToString(text) << " cut at " << cut;
        }
    }
}

}  // namespace
}  // namespace quillmere
