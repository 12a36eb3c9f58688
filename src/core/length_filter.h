// The length filter: trimmed lines whose byte length lies strictly between two bounds.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quillmere {

// Removes every byte whose value is 32 or less from both ends.
std::string_view TrimControlAndBlank(std::string_view text);

// The trimmed lines of `text` with lo < length < hi, in order, duplicates kept.
std::vector<std::string> FilterByLength(std::string_view text, std::int64_t lo, std::int64_t hi);

// The text of a list filled with `lines` by the append rule: each line + CR LF.
std::string JoinAsList(const std::vector<std::string>& lines);

}  // namespace quillmere
