#include "cli/json_text.h"

namespace quillmere {
namespace {

constexpr char kHex[] = "0123456789abcdef";

// The length of the valid UTF-8 character at the start of `s`, 0 when the
// first byte does not start one.
std::size_t ValidCharLength(std::string_view s) {
    const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const auto trail = [&](std::size_t i) { return i < s.size() && (b(i) & 0xC0) == 0x80; };
    const unsigned char lead = b(0);
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) return trail(1) ? 2 : 0;
    if (lead >= 0xE0 && lead <= 0xEF) {
        if (!trail(1) || !trail(2)) return 0;
        if (lead == 0xE0 && b(1) < 0xA0) return 0;   // overlong
        if (lead == 0xED && b(1) >= 0xA0) return 0;  // a surrogate
        return 3;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        if (!trail(1) || !trail(2) || !trail(3)) return 0;
        if (lead == 0xF0 && b(1) < 0x90) return 0;   // overlong
        if (lead == 0xF4 && b(1) >= 0x90) return 0;  // above U+10FFFF
        return 4;
    }
    return 0;
}

}  // namespace

void AppendJsonString(std::string_view bytes, std::string* out) {
    out->reserve(out->size() + bytes.size() + 2);
    *out += '"';
    AppendJsonText(bytes, out);
    *out += '"';
}

void AppendJsonText(std::string_view bytes, std::string* out) {
    out->reserve(out->size() + bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\') {
            *out += static_cast<char>(c);
            ++i;
            continue;
        }
        switch (c) {
            case '"':
                *out += "\\\"";
                ++i;
                continue;
            case '\\':
                *out += "\\\\";
                ++i;
                continue;
            case '\b':
                *out += "\\b";
                ++i;
                continue;
            case '\f':
                *out += "\\f";
                ++i;
                continue;
            case '\n':
                *out += "\\n";
                ++i;
                continue;
            case '\r':
                *out += "\\r";
                ++i;
                continue;
            case '\t':
                *out += "\\t";
                ++i;
                continue;
            default:
                break;
        }
        if (c < 0x20) {
            *out += "\\u00";
            *out += kHex[c >> 4];
            *out += kHex[c & 0xF];
            ++i;
            continue;
        }
        if (const std::size_t n = ValidCharLength(bytes.substr(i)); n > 0) {
            out->append(bytes.substr(i, n));
            i += n;
            continue;
        }
        *out += "\\udc";
        *out += kHex[c >> 4];
        *out += kHex[c & 0xF];
        ++i;
    }
}

}  // namespace quillmere
