#include "core/keyword_templates.h"

#include <unordered_set>

#include "core/length_filter.h"

namespace quillmere {

KeywordExpansion ExpandKeywordTemplates(const std::vector<std::string>& templates,
                                        const std::vector<std::string>& keywords) {
    KeywordExpansion expansion;
    std::vector<std::string_view> used;
    for (std::size_t i = 0; i < templates.size(); ++i) {
        const std::string_view text = TrimControlAndBlank(templates[i]);
        if (text.empty()) continue;
        if (text.find(kKeywordPlaceholder) == std::string_view::npos) {
            expansion.ok = false;
            expansion.bad_template = i;
            expansion.bad_template_text = std::string(text);
            return expansion;
        }
        used.push_back(text);
    }
    std::unordered_set<std::string> seen;
    auto add = [&](std::string search) {
        if (seen.insert(search).second) expansion.searches.push_back(std::move(search));
    };
    for (const std::string& keyword : keywords) {
        if (used.empty()) {
            add(keyword);
            continue;
        }
        for (std::string_view text : used) {
            std::string search;
            std::size_t pos = 0;
            for (;;) {
                const std::size_t at = text.find(kKeywordPlaceholder, pos);
                if (at == std::string_view::npos) break;
                search.append(text.substr(pos, at - pos)).append(keyword);
                pos = at + kKeywordPlaceholder.size();
            }
            search.append(text.substr(pos));
            add(std::move(search));
        }
    }
    return expansion;
}

}  // namespace quillmere
