#include "core/line_list.h"

namespace quillmere {
namespace {

bool EndsWithBreak(std::string_view text) {
    return text.size() >= kLineBreak.size() &&
           text.substr(text.size() - kLineBreak.size()) == kLineBreak;
}

// Calls `visit(line)` for every counted line; stops when it returns false.
template <typename Visit>
void ForEachLine(std::string_view text, Visit&& visit) {
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t brk = text.find(kLineBreak, start);
        if (brk == std::string_view::npos) {
            visit(text.substr(start));
            return;
        }
        if (!visit(text.substr(start, brk - start))) return;
        start = brk + kLineBreak.size();
    }
}

}  // namespace

std::int64_t LineCount(std::string_view text) {
    if (text.empty()) return 0;
    std::int64_t breaks = 0;
    for (std::size_t pos = text.find(kLineBreak); pos != std::string_view::npos;
         pos = text.find(kLineBreak, pos + kLineBreak.size())) {
        ++breaks;
    }
    return EndsWithBreak(text) ? breaks : breaks + 1;
}

std::string_view LineAt(std::string_view text, std::int64_t index) {
    std::string_view found;
    if (index < 0) return found;
    std::int64_t i = 0;
    ForEachLine(text, [&](std::string_view line) {
        if (i++ == index) {
            found = line;
            return false;
        }
        return true;
    });
    return found;
}

std::vector<std::string_view> Lines(std::string_view text) {
    std::vector<std::string_view> lines;
    ForEachLine(text, [&](std::string_view line) {
        lines.push_back(line);
        return true;
    });
    return lines;
}

std::string AppendSuffix(std::string_view text, std::string_view line) {
    std::string suffix;
    suffix.reserve(line.size() + kLineBreak.size());
    if (text.empty() || EndsWithBreak(text)) {
        suffix.append(line).append(kLineBreak);
    } else {
        suffix.append(kLineBreak).append(line);
    }
    return suffix;
}

void AppendLine(std::string& text, std::string_view line) {
    text += AppendSuffix(text, line);
}

}  // namespace quillmere
