#include "core/byte_text.h"

#include <cstring>

namespace quillmere {
namespace {

char ToUpperAscii(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

bool EqualsIgnoringCase(std::string_view name, std::string_view expected) {
    if (name.size() != expected.size()) return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (ToUpperAscii(name[i]) != ToUpperAscii(expected[i])) return false;
    }
    return true;
}

}  // namespace

bool ParseEncodingName(std::string_view name, Encoding& out) {
    if (EqualsIgnoringCase(name, "utf-8") || EqualsIgnoringCase(name, "utf8")) {
        out = Encoding::Utf8;
        return true;
    }
    if (EqualsIgnoringCase(name, "gbk") || EqualsIgnoringCase(name, "cp936")) {
        out = Encoding::Gbk;
        return true;
    }
    return false;
}

bool IsCharBoundary(std::string_view text, std::size_t pos, Encoding enc) {
    if (pos >= text.size()) return pos == text.size();
    if (enc == Encoding::Utf8) return (static_cast<unsigned char>(text[pos]) & 0xC0) != 0x80;
    std::size_t i = 0;
    while (i < pos) {
        i += (IsGbkLeadByte(static_cast<unsigned char>(text[i])) && i + 1 < text.size()) ? 2 : 1;
    }
    return i == pos;
}

void AsciiUpperInPlace(char* data, std::size_t size, Encoding enc) {
    if (enc == Encoding::Utf8) {
        // Bytes of multi-byte UTF-8 characters are all 0x80 or above, so
        // upper-casing every ASCII byte touches ASCII characters only.
        for (std::size_t i = 0; i < size; ++i) data[i] = ToUpperAscii(data[i]);
        return;
    }
    for (std::size_t i = 0; i < size; ++i) {
        if (IsGbkLeadByte(static_cast<unsigned char>(data[i]))) {
            ++i;  // the trail byte belongs to the double-byte character
        } else {
            data[i] = ToUpperAscii(data[i]);
        }
    }
}

std::string AsciiUpper(std::string_view text, Encoding enc) {
    std::string upper(text);
    AsciiUpperInPlace(upper.data(), upper.size(), enc);
    return upper;
}

std::size_t FindCaseInsensitive(std::string_view text, std::string_view pattern, Encoding enc,
                                std::size_t from) {
    if (pattern.empty()) return std::string_view::npos;
    return FindUpperCasedPattern(text, AsciiUpper(pattern, enc), enc, from);
}

std::size_t FindUpperCasedPattern(std::string_view text, std::string_view upper_pattern,
                                  Encoding enc, std::size_t from) {
    constexpr auto npos = std::string_view::npos;
    const std::size_t m = upper_pattern.size();
    if (m == 0 || from > text.size() || m > text.size() - from) return npos;
    const char first = upper_pattern[0];
    const std::size_t last_start = text.size() - m;
    const auto lead = [&](std::size_t p) {
        return enc == Encoding::Gbk && IsGbkLeadByte(static_cast<unsigned char>(text[p])) &&
               p + 1 < text.size();
    };
    // Compares the upper-cased text at `start`, a character boundary, with the
    // upper-cased pattern. Trail bytes of GBK characters are compared as they are.
    const auto matches_at = [&](std::size_t start) {
        bool trail = false;
        for (std::size_t j = 0; j < m; ++j) {
            const char c = text[start + j];
            if ((trail ? c : ToUpperAscii(c)) != upper_pattern[j]) return false;
            trail = !trail && lead(start + j);
        }
        return true;
    };
    if (enc == Encoding::Utf8) {
        for (std::size_t i = from; i <= last_start; ++i) {
            if (ToUpperAscii(text[i]) == first && IsCharBoundary(text, i, enc) && matches_at(i)) {
                return i;
            }
        }
        return npos;
    }
    // GBK: walk character by character so that only boundaries are tried.
    for (std::size_t i = 0; i <= last_start; i += lead(i) ? 2 : 1) {
        if (i >= from && ToUpperAscii(text[i]) == first && matches_at(i)) return i;
    }
    return npos;
}

}  // namespace quillmere
