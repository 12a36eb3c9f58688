#include "core/page_capture.h"

namespace quillmere {

std::string WithCrLfLineBreaks(std::string_view markup) {
    std::string out;
    out.reserve(markup.size() + markup.size() / 32);
    std::size_t from = 0;
    for (std::size_t lf = markup.find('\n'); lf != std::string_view::npos;
         lf = markup.find('\n', from)) {
        out.append(markup, from, lf - from);
        if (lf == 0 || markup[lf - 1] != '\r') out += '\r';
        out += '\n';
        from = lf + 1;
    }
    out.append(markup, from);
    return out;
}

std::string PageText(std::string markup) {
    markup += "\r\n";
    return markup;
}

}  // namespace quillmere
