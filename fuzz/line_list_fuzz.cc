// Fuzz target for the line-list rules (LineCount, LineAt, Lines, AppendLine)
// and the length filter (TrimControlAndBlank, FilterByLength).
//
// Input layout:
//   byte 0  flags: bit 0 token mode (bytes pick pieces such as CR LF, lone CR,
//           lone LF, blanks and control bytes, so that line breaks are common)
//   byte 1  where the text ends and the appended line begins (mod the rest)
//   byte 2, 3  the filter's bounds: 0..247 read as -4..243; 248..255 extremes
//   then the bytes of the text followed by those of the line.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/length_filter.h"
#include "core/line_list.h"
#include "fuzz_report.h"

namespace {

std::string_view g_text, g_line;

[[noreturn]] void Fail(const std::string& what) {
    std::fprintf(stderr, "line_list_fuzz: %s\n  text=%s\n  line=%s\n", what.c_str(),
                 Quoted(g_text).c_str(), Quoted(g_line).c_str());
    std::abort();
}

void Check(bool ok, const std::string& what) {
    if (!ok) Fail(what);
}

std::int64_t DecodeBound(std::uint8_t b) {
    switch (b) {
        case 248:
            return std::numeric_limits<std::int64_t>::max();
        case 249:
            return std::numeric_limits<std::int64_t>::min();
        case 250:
            return std::numeric_limits<std::int64_t>::max() - 1;
        case 251:
            return std::numeric_limits<std::int64_t>::min() + 1;
        case 252:
            return 1000;
        case 253:
            return -1000;
        default:
            return static_cast<std::int64_t>(b) - 4;
    }
}

std::string Decode(const std::uint8_t* data, std::size_t size, bool token_mode) {
    if (!token_mode) return std::string(reinterpret_cast<const char*>(data), size);
    static const std::string_view kPieces[] = {
        "\r\n", "\r",  "\n",     "a",      "b",
        " ",    "\t",  "\x01",   "\x7F",   "\x80",
        "\xFF", "xyz", "\r\r\n", "\r\n\n", std::string_view("\0", 1)};
    std::string text;
    for (std::size_t i = 0; i < size; ++i) text += kPieces[data[i] % std::size(kPieces)];
    return text;
}

bool EndsWithBreak(std::string_view s) {
    return s.size() >= 2 && s.substr(s.size() - 2) == "\r\n";
}

// The lines of `text` split plainly: CR LF separates lines; a last line that
// is empty does not count.
std::vector<std::string> PlainLines(std::string_view text) {
    std::vector<std::string> lines;
    std::string current;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            lines.push_back(current);
            current.clear();
            ++i;
        } else {
            current += text[i];
        }
    }
    if (!current.empty()) lines.push_back(current);
    return lines;
}

std::vector<std::string> Strings(const std::vector<std::string_view>& views) {
    return std::vector<std::string>(views.begin(), views.end());
}

// Byte values 32 and below removed from both ends, plainly.
std::string PlainTrim(std::string_view s) {
    std::size_t begin = 0;
    std::size_t end = s.size();
    while (begin < end && static_cast<unsigned char>(s[begin]) <= 32) ++begin;
    while (end > begin && static_cast<unsigned char>(s[end - 1]) <= 32) --end;
    return std::string(s.substr(begin, end - begin));
}

void CheckLines(std::string_view text) {
    const std::vector<std::string> lines = Strings(quillmere::Lines(text));
    Check(lines == PlainLines(text), "Lines differ from the plain split");
    Check(quillmere::LineCount(text) == static_cast<std::int64_t>(lines.size()),
          "LineCount " + std::to_string(quillmere::LineCount(text)) + " != Lines().size() " +
              std::to_string(lines.size()));
    // LineAt walks from the start: check every line of a short list, a spread of a long one.
    const std::size_t step = lines.size() <= 64 ? 1 : lines.size() / 64;
    for (std::size_t i = 0; i < lines.size();
         i += (i + 1 == lines.size() || i + step < lines.size()) ? step : lines.size() - 1 - i) {
        Check(quillmere::LineAt(text, static_cast<std::int64_t>(i)) == lines[i],
              "LineAt(" + std::to_string(i) + ") differs from Lines()");
    }
    for (std::int64_t out :
         {static_cast<std::int64_t>(-1), static_cast<std::int64_t>(lines.size()),
          std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::min()}) {
        Check(quillmere::LineAt(text, out).empty(), "LineAt out of range is not empty");
    }
    // Joining the lines with CR LF (and a final CR LF when the text had one)
    // gives the text back.
    std::string joined;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) joined += "\r\n";
        joined += lines[i];
    }
    if (EndsWithBreak(text)) joined += "\r\n";
    Check(joined == text, "joining Lines() does not give the text back: " + Quoted(joined));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return 0;
    const bool token_mode = (data[0] & 1) != 0;
    const std::int64_t lo = DecodeBound(data[2]);
    const std::int64_t hi = DecodeBound(data[3]);
    const std::size_t rest = size - 4;
    const std::size_t split = rest == 0 ? 0 : data[1] % (rest + 1);
    const std::string text_value = Decode(data + 4, split, token_mode);
    const std::string line_value = Decode(data + 4 + split, rest - split, token_mode);

    // Exactly sized heap copies, so that a read past the end is caught.
    auto text_buf = std::make_unique<char[]>(text_value.size());
    if (!text_value.empty()) std::memcpy(text_buf.get(), text_value.data(), text_value.size());
    auto line_buf = std::make_unique<char[]>(line_value.size());
    if (!line_value.empty()) std::memcpy(line_buf.get(), line_value.data(), line_value.size());
    const std::string_view text(text_buf.get(), text_value.size());
    const std::string_view line(line_buf.get(), line_value.size());
    g_text = text;
    g_line = line;

    CheckLines(text);
    CheckLines(line);

    // Appending: the old lines stay as they were and the line's own lines
    // follow. After a text that is empty or ends with CR LF the line is closed
    // with CR LF (so an empty line still counts); otherwise a CR LF closes the
    // text's last line and the line follows unclosed (an empty one adds none).
    std::string appended(text);
    quillmere::AppendLine(appended, line);
    const bool closed = text.empty() || EndsWithBreak(text);
    Check(appended == std::string(text) + quillmere::AppendSuffix(text, line),
          "AppendLine differs from text + AppendSuffix");
    Check(appended == (closed ? std::string(text) + std::string(line) + "\r\n"
                              : std::string(text) + "\r\n" + std::string(line)),
          "AppendLine does not follow the append rule");
    std::vector<std::string> expected_lines = PlainLines(text);
    const std::vector<std::string> own =
        PlainLines(closed ? std::string(line) + "\r\n" : std::string(line));
    expected_lines.insert(expected_lines.end(), own.begin(), own.end());
    const std::vector<std::string> lines_after = Strings(quillmere::Lines(appended));
    Check(lines_after == expected_lines, "appending changed earlier lines or lost the line's own");
    Check(quillmere::LineCount(appended) ==
              quillmere::LineCount(text) + static_cast<std::int64_t>(own.size()),
          "LineCount after AppendLine grew by " +
              std::to_string(quillmere::LineCount(appended) - quillmere::LineCount(text)) +
              ", the line's own count is " + std::to_string(own.size()));
    if (!line.empty() && line.find("\r\n") == std::string_view::npos) {
        Check(quillmere::LineAt(appended, quillmere::LineCount(appended) - 1) == line,
              "the appended line is not the last line");
    }

    // Trimming.
    for (std::string_view s : {text, line}) {
        const std::string_view trimmed = quillmere::TrimControlAndBlank(s);
        Check(trimmed == PlainTrim(s), "TrimControlAndBlank differs from the plain trim");
        Check(trimmed.empty() || (trimmed.data() >= s.data() &&
                                  trimmed.data() + trimmed.size() <= s.data() + s.size()),
              "TrimControlAndBlank does not return a part of its text");
    }

    // The length filter: trimmed lines strictly between the bounds, in order.
    const std::vector<std::string> kept = quillmere::FilterByLength(text, lo, hi);
    std::vector<std::string> expected_kept;
    for (const std::string& l : PlainLines(text)) {
        const std::string t = PlainTrim(l);
        const auto length = static_cast<std::int64_t>(t.size());
        if (lo < length && length < hi) expected_kept.push_back(t);
    }
    Check(kept == expected_kept, "FilterByLength differs from the plain filter (lo=" +
                                     std::to_string(lo) + " hi=" + std::to_string(hi) + ")");
    for (const std::string& k : kept) {
        const auto length = static_cast<std::int64_t>(k.size());
        Check(lo < length && length < hi, "a kept line breaks the bounds");
        Check(quillmere::TrimControlAndBlank(k) == k, "a kept line is not trimmed");
    }
    // Filling a list with the kept lines gives them back line by line.
    const std::string list = quillmere::JoinAsList(kept);
    Check(Strings(quillmere::Lines(list)) == kept, "JoinAsList does not give the lines back");
    return 0;
}
