// What one capture does with a page's body markup: the page text goes into the
// stream behind everything captured before, and only that page text is scanned.
#pragma once

#include <string>
#include <string_view>

#include "core/capture_stream.h"
#include "core/record_scan.h"

namespace quillmere {

// The markup with its line breaks as CR LF: the browser's document model
// serialises line breaks as a lone LF; a CR LF already there stays as it is.
std::string WithCrLfLineBreaks(std::string_view markup);

// The page text of a capture: the body markup followed by CR LF.
std::string PageText(std::string_view markup);

// Appends PageText(markup) behind everything the stream holds and returns the
// offset where it begins.
std::int64_t AppendPageText(CaptureStream& stream, std::string_view markup);

// Appends PageText(markup) to `stream` and scans just that page text.
ScanResult CapturePage(CaptureStream& stream, std::string_view markup, const ScanParams& params,
                       const ScanCallbacks& callbacks);

// Scans everything the stream holds (the rescan of the disabled save button,
// which always uses window length 50).
ScanResult RescanStream(const CaptureStream& stream, const ScanParams& params,
                        const ScanCallbacks& callbacks);

}  // namespace quillmere
