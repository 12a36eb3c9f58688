/*
 * These functions handle ASCII case-folding and character boundaries for byte text in UTF-8 or
 * GBK. They also provide a case-insensitive find that accepts a match only where it starts on a
 * character boundary. FindCaseInsensitive upper-cases the pattern and calls FindUpperCasedPattern,
 * which runs a one-shot ForwardFinder. ForwardFinder::Next picks candidate positions and MatchesAt
 * compares the bytes. In GBK, a boundary is known only by walking from the text's start. A
 * long-lived ForwardFinder therefore keeps its walk in boundary_, so rising `from` values continue
 * the walk instead of starting over.
 */
#include "core/byte_text.h"

#include <cstring>

namespace quillmere {
namespace {

bool EqualsIgnoringCase(std::string_view name, std::string_view expected) {
    if (name.size() != expected.size()) return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (AsciiUpperChar(name[i]) != AsciiUpperChar(expected[i])) return false;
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
    // The end of the text counts as a boundary. Positions beyond it do not.
    if (pos >= text.size()) return pos == text.size();
    if (enc == Encoding::Utf8) return (static_cast<unsigned char>(text[pos]) & 0xC0) != 0x80;
    std::size_t i = 0;
    while (i < pos) {
        // A lead byte on the last byte stands alone. For example, with bytes B0 61 41, the walk
        // goes 0 then 2, so position 1 is not a boundary.
        i += (IsGbkLeadByte(static_cast<unsigned char>(text[i])) && i + 1 < text.size()) ? 2 : 1;
    }
    return i == pos;
}

void AsciiUpperInPlace(char* data, std::size_t size, Encoding enc) {
    if (enc == Encoding::Utf8) {
        // Bytes of multi-byte UTF-8 characters are all 0x80 or above, so
        // upper-casing every ASCII byte touches ASCII characters only.
        for (std::size_t i = 0; i < size; ++i) data[i] = AsciiUpperChar(data[i]);
        return;
    }
    for (std::size_t i = 0; i < size; ++i) {
        // A GBK trail byte can fall in the a-z range, so it must be skipped and not upper-cased. A
        // lead byte on the last byte steps past the end and ends the loop.
        if (IsGbkLeadByte(static_cast<unsigned char>(data[i]))) {
            ++i;  // the trail byte belongs to the double-byte character
        } else {
            data[i] = AsciiUpperChar(data[i]);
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
    // The check comes before upper-casing, so an empty pattern is never searched.
    if (pattern.empty()) return std::string_view::npos;
    return FindUpperCasedPattern(text, AsciiUpper(pattern, enc), enc, from);
}

std::size_t FindUpperCasedPattern(std::string_view text, std::string_view upper_pattern,
                                  Encoding enc, std::size_t from) {
    return ForwardFinder(text, upper_pattern, enc).Next(from);
}

namespace {

// Compares the upper-cased text at `start`, a character boundary, with the
// upper-cased pattern. Trail bytes of GBK characters are compared as they are.
bool MatchesAt(std::string_view text, std::size_t start, std::string_view upper_pattern,
               Encoding enc) {
    // After a GBK lead byte in the text, the next byte is compared raw, the same way AsciiUpper
    // left the pattern's trail bytes. The caller guarantees that the whole pattern fits from
    // `start`.
    bool trail = false;
    for (std::size_t j = 0; j < upper_pattern.size(); ++j) {
        const char c = text[start + j];
        if ((trail ? c : AsciiUpperChar(c)) != upper_pattern[j]) return false;
        trail = enc == Encoding::Gbk && !trail && IsGbkLeadByte(static_cast<unsigned char>(c));
    }
    return true;
}

}  // namespace

std::size_t ForwardFinder::Next(std::size_t from) {
    constexpr auto npos = std::string_view::npos;
    const std::size_t m = pattern_.size();
    // `from` is checked against the size before the subtraction, so the subtraction cannot wrap.
    if (m == 0 || from > text_.size() || m > text_.size() - from) return npos;
    const char first = pattern_[0];
    // This is the last position where the whole pattern still fits.
    const std::size_t last_start = text_.size() - m;
    if (enc_ == Encoding::Utf8) {
        // memchr needs one exact byte, which a letter cannot be because either case matches it.
        if (!IsAsciiLetter(first)) {
            // One value to look for: memchr finds the candidates.
            for (std::size_t i = from; i <= last_start; ++i) {
                const void* hit = std::memchr(text_.data() + i, first, last_start + 1 - i);
                if (hit == nullptr) return npos;
                i = static_cast<std::size_t>(static_cast<const char*>(hit) - text_.data());
                // A pattern that begins with a continuation byte can never start on a boundary, so
                // every hit is rejected.
                if ((static_cast<unsigned char>(first) & 0xC0) != 0x80 &&
                    MatchesAt(text_, i, pattern_, enc_)) {
                    return i;
                }
            }
            return npos;
        }
        for (std::size_t i = from; i <= last_start; ++i) {
            if (AsciiUpperChar(text_[i]) == first &&
                (static_cast<unsigned char>(text_[i]) & 0xC0) != 0x80 &&
                MatchesAt(text_, i, pattern_, enc_)) {
                return i;
            }
        }
        return npos;
    }
    // GBK: walk character by character so that only boundaries are tried.
    const auto step = [&](std::size_t p) -> std::size_t {
        return IsGbkLeadByte(static_cast<unsigned char>(text_[p])) && p + 1 < text_.size() ? 2 : 1;
    };
    // The walk resumes from the cached boundary. Because of that, a `from` lower than an earlier
    // call could not find matches before that boundary.
    std::size_t i = boundary_;
    while (i < from) i += step(i);
    for (; i <= last_start; i += step(i)) {
        if (AsciiUpperChar(text_[i]) == first && MatchesAt(text_, i, pattern_, enc_)) {
            boundary_ = i;
            return i;
        }
    }
    // On a miss, the cache keeps the first boundary past last_start.
    boundary_ = i;
    return npos;
}

}  // namespace quillmere
