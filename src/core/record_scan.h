// The record scan: every window of the text that begins with the prefix and
// contains the marker yields one record, cut so that it ends with the marker.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/byte_text.h"

namespace quillmere {

struct ScanParams {
    std::string_view prefix;   // exact, case-sensitive, at the window's start
    std::string_view marker;   // found case-insensitively; ends every record
    std::int64_t window = 50;  // window length W in bytes; W <= 0 yields nothing
    Encoding encoding = Encoding::Utf8;
};

struct ScanCallbacks {
    // Called once per record, in the order found. May throw: the scan then
    // stops, keeps what was reported and returns with `error` set.
    std::function<void(std::string_view record)> on_record;
    // The same, with the byte offset in the text where the record's window
    // begins; called after on_record when both are set.
    std::function<void(std::int64_t offset, std::string_view record)> on_record_at;
    // Called with 0 at the start, with each new whole percent of the text
    // passed, and with 0 at the end. Never twice in a row with the same value
    // except for the closing 0 after a 0.
    std::function<void(int percent)> on_progress;
};

// The error of a scan that a callback stopped by throwing something that is
// no std::exception (whose what() is the error otherwise).
inline constexpr std::string_view kUnknownScanError = "unknown error";

struct ScanResult {
    std::int64_t records = 0;
    bool stopped_by_error = false;
    std::string error;  // what stopped the scan, when it was stopped
    // Bytes the scan looked at (searches, compares, record building): stays
    // within a small multiple of the text plus the records, whatever the
    // window length. For tests of the scan's cost.
    std::int64_t bytes_examined = 0;
};

// Scans `text`. A window starts at every byte position; near the end of the
// text a window is shorter than W (it ends with the text). The window text
// ends at its first NUL byte.
ScanResult ScanRecords(std::string_view text, const ScanParams& params,
                       const ScanCallbacks& callbacks);

// Convenience for callers that want the records as a list.
std::vector<std::string> CollectRecords(std::string_view text, const ScanParams& params);

// Builds the record of one window text that passed the window test
// (tag removal, then the cut). Exposed for tests.
std::string BuildRecord(std::string_view window_text, std::string_view marker, Encoding enc);

}  // namespace quillmere
