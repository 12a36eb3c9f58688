#include "core/keyword_list.h"

#include <unordered_set>

#include "core/length_filter.h"

namespace quillmere {

std::vector<std::string> ParseKeywordList(std::string_view text) {
    std::vector<std::string> keywords;
    std::unordered_set<std::string_view> seen;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find_first_of("\r\n", pos);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = TrimControlAndBlank(text.substr(pos, end - pos));
        if (!line.empty() && seen.insert(line).second) keywords.emplace_back(line);
        pos = end + 1;
    }
    return keywords;
}

}  // namespace quillmere
