// Scanning one page file (or standard input) piece by piece.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "core/record_scan.h"

namespace quillmere {

// Outcome of scanning one page file.
struct PageFileScan {
    int read_error = 0;  // errno of a failed open or read; 0 when it was read whole
    bool scan_failed = false;
    std::string scan_error;  // what stopped the scan (e.g. the output failed)
};

// Reads the page file `name` ("-" is standard input) in pieces into a chunked
// scan, so that the text is never in memory whole and each piece is scanned
// while it is in the processor's cache. Records found before a read that
// fails part-way have been reported. `on_progress` gets the whole percent of
// the file's size, when the size is known in advance.
PageFileScan ScanPageFile(const std::string& name, const ScanParams& params,
                          const std::function<void(std::string_view)>& on_record,
                          const std::function<void(int)>& on_progress);

}  // namespace quillmere
