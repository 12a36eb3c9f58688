// The result-list filter: length bounds, required words and excluded words.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quillmere {

// The words of a "+"-joined keyword text, each trimmed; empty words are dropped.
std::vector<std::string> SplitPlusWords(std::string_view text);

class KeywordFilter {
public:
    // `required` and `excluded` are "+"-joined word lists; empty ones add no condition.
    KeywordFilter(std::int64_t lo, std::int64_t hi, std::string_view required,
                  std::string_view excluded);

    // True when the trimmed length of `trimmed_line` lies strictly between the
    // bounds, it contains every required word and none of the excluded ones
    // (ASCII letters compared without case, other bytes exactly).
    bool Keeps(std::string_view trimmed_line) const;

    // The trimmed lines of `list_text` that the filter keeps, in order, duplicates kept.
    std::vector<std::string> Apply(std::string_view list_text) const;

private:
    std::int64_t lo_;
    std::int64_t hi_;
    std::vector<std::string> required_upper_;
    std::vector<std::string> excluded_upper_;
};

}  // namespace quillmere
