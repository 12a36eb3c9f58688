#include "core/keyword_filter.h"

#include "core/byte_text.h"
#include "core/length_filter.h"
#include "core/line_list.h"

namespace quillmere {
namespace {

std::vector<std::string> UpperWords(std::string_view text) {
    std::vector<std::string> words = SplitPlusWords(text);
    for (std::string& word : words) AsciiUpperInPlace(word.data(), word.size(), Encoding::Utf8);
    return words;
}

}  // namespace

std::vector<std::string> SplitPlusWords(std::string_view text) {
    std::vector<std::string> words;
    std::size_t pos = 0;
    for (;;) {
        const std::size_t plus = text.find('+', pos);
        const std::size_t end = plus == std::string_view::npos ? text.size() : plus;
        const std::string_view word = TrimControlAndBlank(text.substr(pos, end - pos));
        if (!word.empty()) words.emplace_back(word);
        if (plus == std::string_view::npos) break;
        pos = plus + 1;
    }
    return words;
}

KeywordFilter::KeywordFilter(std::int64_t lo, std::int64_t hi, std::string_view required,
                             std::string_view excluded)
    : lo_(lo),
      hi_(hi),
      required_upper_(UpperWords(required)),
      excluded_upper_(UpperWords(excluded)) {}

bool KeywordFilter::Keeps(std::string_view trimmed_line) const {
    const auto length = static_cast<std::int64_t>(trimmed_line.size());
    if (!(lo_ < length && length < hi_)) return false;
    for (const std::string& word : required_upper_) {
        if (FindUpperCasedPattern(trimmed_line, word, Encoding::Utf8) == std::string_view::npos) {
            return false;
        }
    }
    for (const std::string& word : excluded_upper_) {
        if (FindUpperCasedPattern(trimmed_line, word, Encoding::Utf8) != std::string_view::npos) {
            return false;
        }
    }
    return true;
}

std::vector<std::string> KeywordFilter::Apply(std::string_view list_text) const {
    std::vector<std::string> kept;
    for (std::string_view line : Lines(list_text)) {
        const std::string_view trimmed = TrimControlAndBlank(line);
        if (Keeps(trimmed)) kept.emplace_back(trimmed);
    }
    return kept;
}

}  // namespace quillmere
