#include "core/length_filter.h"

#include "core/line_list.h"

namespace quillmere {

std::string_view TrimControlAndBlank(std::string_view text) {
    auto is_trimmed = [](char c) { return static_cast<unsigned char>(c) <= 32; };
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && is_trimmed(text[begin])) ++begin;
    while (end > begin && is_trimmed(text[end - 1])) --end;
    return text.substr(begin, end - begin);
}

std::vector<std::string> FilterByLength(std::string_view text, std::int64_t lo, std::int64_t hi) {
    std::vector<std::string> kept;
    for (std::string_view line : Lines(text)) {
        const std::string_view trimmed = TrimControlAndBlank(line);
        const auto length = static_cast<std::int64_t>(trimmed.size());
        if (lo < length && length < hi) kept.emplace_back(trimmed);
    }
    return kept;
}

std::string JoinAsList(const std::vector<std::string>& lines) {
    std::size_t total = 0;
    for (const auto& line : lines) total += line.size() + kLineBreak.size();
    std::string text;
    text.reserve(total);
    for (const auto& line : lines) text.append(line).append(kLineBreak);
    return text;
}

}  // namespace quillmere
