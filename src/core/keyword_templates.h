// Keyword templates: searches made from each keyword with words around it
// ("site:taobao.com {kw}"), for every keyword of a batch.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quillmere {

inline constexpr std::string_view kKeywordPlaceholder = "{kw}";

struct KeywordExpansion {
    // The searches in order; empty when a template is not valid.
    std::vector<std::string> searches;
    // The first template without {kw}: its position in the list given (from
    // 0, blank entries counted, so a dialog can name its line) and its text.
    bool ok = true;
    std::size_t bad_template = 0;
    std::string bad_template_text;
};

// Every template x keyword pair, keyword by keyword: all the templates of the
// first keyword in their order, then those of the second, and so on, so that
// the searches of one keyword (and their records) stay together and a batch
// that stops has finished whole keywords. Each {kw} of a template becomes the
// keyword. Templates are trimmed of blanks and control bytes; blank ones are
// skipped, and a list with none left gives the keywords as they are. A search
// that repeats an earlier one is skipped. A template without {kw} is an
// error: it would search the same words for every keyword.
KeywordExpansion ExpandKeywordTemplates(const std::vector<std::string>& templates,
                                        const std::vector<std::string>& keywords);

}  // namespace quillmere
