// Byte text in a narrow encoding: character boundaries, ASCII upper-casing and
// the case-insensitive find used by the record scan.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quillmere {

// The narrow encodings the core understands. UTF-8 is the system's own on
// Linux; GBK (code page 936) is the double-byte encoding of Chinese Windows
// systems, kept so that double-byte boundary rules stay testable.
enum class Encoding { Utf8, Gbk };

// Parses "utf-8"/"utf8"/"gbk"/"cp936" (any letter case). Returns false for an
// unknown name and leaves `out` untouched.
bool ParseEncodingName(std::string_view name, Encoding& out);

// True when `byte` is a GBK lead byte (0x81-0xFE): it takes the next byte with it.
inline bool IsGbkLeadByte(unsigned char byte) {
    return byte >= 0x81 && byte <= 0xFE;
}

// The one ASCII upper-casing of the system: a-z become A-Z, every other
// byte keeps its value.
inline char AsciiUpperChar(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - ('a' - 'A')) : c;
}
inline bool IsAsciiLetter(char c) {
    const char upper = AsciiUpperChar(c);
    return upper >= 'A' && upper <= 'Z';
}

// True when a character may start at `pos` of `text`, counting from the start
// of `text`. For UTF-8 that is any byte that is not a continuation byte; for
// GBK it depends on everything before `pos`.
bool IsCharBoundary(std::string_view text, std::size_t pos, Encoding enc);

// Upper-cases ASCII letters a-z only; every other byte (and, in GBK, every
// trail byte of a double-byte character) keeps its value. The length never changes.
std::string AsciiUpper(std::string_view text, Encoding enc);
void AsciiUpperInPlace(char* data, std::size_t size, Encoding enc);

// Position of the first occurrence of `pattern` in `text` at or after `from`,
// comparing both upper-cased, that begins on a character boundary of `text`.
// An empty pattern is never found. Returns std::string_view::npos when absent.
std::size_t FindCaseInsensitive(std::string_view text, std::string_view pattern, Encoding enc,
                                std::size_t from = 0);

// The same find with a pattern that AsciiUpper has already upper-cased, for
// callers that look for one pattern many times.
std::size_t FindUpperCasedPattern(std::string_view text, std::string_view upper_pattern,
                                  Encoding enc, std::size_t from = 0);

// Successive case-insensitive finds of one pattern in one text at rising
// positions, with the same rules as FindUpperCasedPattern. The GBK character
// boundaries are walked once for all finds instead of from the text's start
// at every find.
class ForwardFinder {
public:
    // `upper_pattern` must be upper-cased already (AsciiUpper) and outlive the finder.
    ForwardFinder(std::string_view text, std::string_view upper_pattern, Encoding enc)
        : text_(text), pattern_(upper_pattern), enc_(enc) {}

    // The first occurrence at or after `from`; `from` never decreases from
    // call to call. std::string_view::npos when there is none.
    std::size_t Next(std::size_t from);

private:
    std::string_view text_;
    std::string_view pattern_;
    Encoding enc_;
    std::size_t boundary_ = 0;  // GBK: a character boundary at or before the next `from`
};

}  // namespace quillmere
