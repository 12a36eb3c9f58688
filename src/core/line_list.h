// Rules of a line list: one byte text with CR LF between lines.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quillmere {

inline constexpr std::string_view kLineBreak = "\r\n";

// Number of lines; a last line that is empty is not counted ("" has 0 lines,
// "a\r\n" has 1, "a\r\nb" has 2, "\r\n" has 1).
std::int64_t LineCount(std::string_view text);

// Line `index` (from 0) without its line break, whole; empty when out of range.
std::string_view LineAt(std::string_view text, std::int64_t index);

// All counted lines, in order.
std::vector<std::string_view> Lines(std::string_view text);

// What appending `line` adds to `text`: line + CR LF when `text` is empty or
// ends with CR LF, otherwise CR LF + line.
std::string AppendSuffix(std::string_view text, std::string_view line);

// Appends `line` to `text` by the rule above.
void AppendLine(std::string& text, std::string_view line);

}  // namespace quillmere
