#include "core/line_dedup.h"

#include "core/length_filter.h"
#include "core/line_list.h"

namespace quillmere {

DedupResult RemoveRepeatedLines(std::string_view list_text) {
    DedupResult result;
    result.text.reserve(list_text.size());
    std::unordered_set<std::string_view> seen;
    std::size_t pos = 0;
    while (pos < list_text.size()) {
        const std::size_t brk = list_text.find(kLineBreak, pos);
        const std::size_t end = brk == std::string_view::npos ? list_text.size() : brk;
        const std::size_t next = brk == std::string_view::npos ? end : brk + kLineBreak.size();
        if (seen.insert(TrimControlAndBlank(list_text.substr(pos, end - pos))).second) {
            result.text.append(list_text.substr(pos, next - pos));
        } else {
            ++result.removed;
        }
        pos = next;
    }
    return result;
}

void TrimmedLineSet::Rebuild(std::string_view list_text) {
    texts_.clear();
    for (std::string_view line : Lines(list_text)) texts_.emplace(TrimControlAndBlank(line));
}

void TrimmedLineSet::Add(std::string_view record) {
    const std::string_view trimmed = TrimControlAndBlank(record);
    if (texts_.find(trimmed) == texts_.end()) texts_.emplace(trimmed);
}

bool TrimmedLineSet::Contains(std::string_view record) const {
    return texts_.find(TrimControlAndBlank(record)) != texts_.end();
}

}  // namespace quillmere
