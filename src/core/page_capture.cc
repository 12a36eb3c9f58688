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

std::string PageText(std::string_view markup) {
    std::string text;
    text.reserve(markup.size() + 2);
    text.append(markup).append("\r\n");
    return text;
}

std::int64_t AppendPageText(CaptureStream& stream, std::string_view markup) {
    const std::int64_t offset = stream.Append(markup);
    stream.Write("\r\n");
    return offset;
}

ScanResult CapturePage(CaptureStream& stream, std::string_view markup, const ScanParams& params,
                       const ScanCallbacks& callbacks) {
    const std::int64_t offset = AppendPageText(stream, markup);
    // Only the page text just appended: earlier pages gave their records when
    // they were captured, and no record spans two pages.
    return ScanRecords(stream.View(offset), params, callbacks);
}

ScanResult RescanStream(const CaptureStream& stream, const ScanParams& params,
                        const ScanCallbacks& callbacks) {
    return ScanRecords(stream.View(0), params, callbacks);
}

}  // namespace quillmere
