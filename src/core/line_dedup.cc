#include "core/line_dedup.h"

#include "core/length_filter.h"
#include "core/line_list.h"

namespace quillmere {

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
