#include "core/next_page_link.h"

#include <cstdint>

#include "core/length_filter.h"

namespace quillmere {
namespace {

char LowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// True when `text` has `lower_word` at `pos`, ASCII letters compared without case.
bool HasWordAt(std::string_view text, std::size_t pos, std::string_view lower_word) {
    if (pos > text.size() || text.size() - pos < lower_word.size()) return false;
    for (std::size_t i = 0; i < lower_word.size(); ++i) {
        if (LowerAscii(text[pos + i]) != lower_word[i]) return false;
    }
    return true;
}

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

bool IsNameEnd(std::string_view text, std::size_t pos) {
    return pos >= text.size() || IsSpace(text[pos]) || text[pos] == '>' || text[pos] == '/';
}

void AppendUtf8(std::string& out, std::uint32_t cp) {
    if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Decodes the reference that starts with '&' at `pos`; returns the length
// consumed, or 0 when it is not a reference this decoder knows.
std::size_t DecodeReferenceAt(std::string_view text, std::size_t pos, std::string& out) {
    const std::size_t semi = text.find(';', pos);
    if (semi == std::string_view::npos || semi - pos > 10) return 0;
    const std::string_view body = text.substr(pos + 1, semi - pos - 1);
    if (body.size() >= 2 && body[0] == '#') {
        const bool hex = body[1] == 'x' || body[1] == 'X';
        const std::string_view digits = body.substr(hex ? 2 : 1);
        if (digits.empty()) return 0;
        std::uint32_t cp = 0;
        for (char c : digits) {
            int v;
            if (c >= '0' && c <= '9') {
                v = c - '0';
            } else if (hex && LowerAscii(c) >= 'a' && LowerAscii(c) <= 'f') {
                v = LowerAscii(c) - 'a' + 10;
            } else {
                return 0;
            }
            cp = cp * (hex ? 16 : 10) + static_cast<std::uint32_t>(v);
            if (cp > 0x10FFFF) cp = 0x110000;  // stays out of range, reads as U+FFFD
        }
        AppendUtf8(out, cp);
        return semi - pos + 1;
    }
    struct Named {
        std::string_view name;
        std::string_view text;
    };
    static constexpr Named kNamed[] = {{"amp", "&"},   {"lt", "<"},   {"gt", ">"},
                                       {"quot", "\""}, {"apos", "'"}, {"nbsp", "\xC2\xA0"}};
    for (const Named& named : kNamed) {
        if (body == named.name) {
            out.append(named.text);
            return semi - pos + 1;
        }
    }
    return 0;
}

// Removes blanks, control bytes, no-break spaces and ideographic spaces from the start.
std::string_view TrimLeadingSpaces(std::string_view text) {
    for (;;) {
        text = TrimControlAndBlank(text);
        if (text.starts_with("\xC2\xA0")) {
            text.remove_prefix(2);
        } else if (text.starts_with("\xE3\x80\x80")) {
            text.remove_prefix(3);
        } else {
            return text;
        }
    }
}

// Reads the attributes of a start tag from `pos` (just after its name) to its
// '>'. Sets `href` to the decoded href value when there is one; returns the
// position after the '>' (or the end of the text).
std::size_t ReadAttributes(std::string_view markup, std::size_t pos, std::string* href) {
    while (pos < markup.size()) {
        while (pos < markup.size() && (IsSpace(markup[pos]) || markup[pos] == '/')) ++pos;
        if (pos >= markup.size()) break;
        if (markup[pos] == '>') return pos + 1;
        const std::size_t name_begin = pos;
        while (pos < markup.size() && !IsSpace(markup[pos]) && markup[pos] != '=' &&
               markup[pos] != '>' && markup[pos] != '/') {
            ++pos;
        }
        const std::string_view name = markup.substr(name_begin, pos - name_begin);
        while (pos < markup.size() && IsSpace(markup[pos])) ++pos;
        std::string_view value;
        bool has_value = false;
        if (pos < markup.size() && markup[pos] == '=') {
            ++pos;
            while (pos < markup.size() && IsSpace(markup[pos])) ++pos;
            has_value = true;
            if (pos < markup.size() && (markup[pos] == '"' || markup[pos] == '\'')) {
                const char quote = markup[pos++];
                const std::size_t end = markup.find(quote, pos);
                const std::size_t stop = end == std::string_view::npos ? markup.size() : end;
                value = markup.substr(pos, stop - pos);
                pos = stop == markup.size() ? stop : stop + 1;
            } else {
                const std::size_t begin = pos;
                while (pos < markup.size() && !IsSpace(markup[pos]) && markup[pos] != '>') ++pos;
                value = markup.substr(begin, pos - begin);
            }
        }
        if (has_value && name.size() == 4 && HasWordAt(name, 0, "href") && href->empty()) {
            *href = DecodeHtmlEntities(TrimControlAndBlank(value));
        }
    }
    return markup.size();
}

// Skips from `pos` (at '<') past the end of a comment, or the contents of a
// script or style element. Returns `pos` unchanged when neither starts there.
std::size_t SkipRawContent(std::string_view markup, std::size_t pos) {
    if (markup.substr(pos).starts_with("<!--")) {
        const std::size_t end = markup.find("-->", pos + 4);
        return end == std::string_view::npos ? markup.size() : end + 3;
    }
    for (std::string_view element : {std::string_view("script"), std::string_view("style")}) {
        if (HasWordAt(markup, pos + 1, element) && IsNameEnd(markup, pos + 1 + element.size())) {
            std::size_t at = pos + 1 + element.size();
            for (;;) {
                at = markup.find("</", at);
                if (at == std::string_view::npos) return markup.size();
                if (HasWordAt(markup, at + 2, element)) {
                    const std::size_t close = markup.find('>', at);
                    return close == std::string_view::npos ? markup.size() : close + 1;
                }
                at += 2;
            }
        }
    }
    return pos;
}

}  // namespace

std::string DecodeHtmlEntities(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
        if (text[pos] == '&') {
            const std::size_t used = DecodeReferenceAt(text, pos, out);
            if (used > 0) {
                pos += used;
                continue;
            }
        }
        out += text[pos++];
    }
    return out;
}

std::string FindNextPageHref(std::string_view markup) {
    return FindNextPageHref(markup, {"下一页"});
}

std::string FindNextPageHref(std::string_view markup, const std::vector<std::string>& link_texts) {
    std::vector<std::string> captions;
    for (const std::string& text : link_texts) {
        if (text.empty()) continue;
        std::string lower;
        for (char c : text) lower += LowerAscii(c);
        captions.push_back(std::move(lower));
    }
    if (captions.empty()) return {};
    std::size_t pos = 0;
    while ((pos = markup.find('<', pos)) != std::string_view::npos) {
        const std::size_t skipped = SkipRawContent(markup, pos);
        if (skipped != pos) {
            pos = skipped;
            continue;
        }
        if (!(HasWordAt(markup, pos + 1, "a") && IsNameEnd(markup, pos + 2) &&
              pos + 2 < markup.size())) {
            ++pos;
            continue;
        }
        std::string href;
        std::size_t at = ReadAttributes(markup, pos + 2, &href);
        // The link's text runs to its end tag (or to the next link, which
        // closes it); tags inside it are dropped.
        std::string text;
        while (at < markup.size()) {
            const std::size_t tag = markup.find('<', at);
            const std::size_t stop = tag == std::string_view::npos ? markup.size() : tag;
            text.append(markup.substr(at, stop - at));
            at = stop;
            if (tag == std::string_view::npos) break;
            if ((HasWordAt(markup, tag + 1, "/a") && IsNameEnd(markup, tag + 3)) ||
                (HasWordAt(markup, tag + 1, "a") && IsNameEnd(markup, tag + 2))) {
                break;
            }
            const std::size_t raw = SkipRawContent(markup, tag);
            if (raw != tag) {
                at = raw;
                continue;
            }
            const std::size_t close = markup.find('>', tag);
            at = close == std::string_view::npos ? markup.size() : close + 1;
        }
        const std::string decoded = DecodeHtmlEntities(text);
        const std::string_view caption = TrimLeadingSpaces(decoded);
        if (!href.empty()) {
            for (const std::string& lower : captions) {
                if (HasWordAt(caption, 0, lower)) return href;
            }
        }
        pos = at;
    }
    return {};
}

}  // namespace quillmere
