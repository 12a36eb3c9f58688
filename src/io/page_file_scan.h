// Scanning one page file (or standard input) piece by piece.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "core/record_scan.h"

namespace quillmere {

// Outcome of scanning one page file.
struct PageFileScan {
    bool opened = false;   // the file was opened as a readable file
    int read_error = 0;    // errno of a failed open or read; 0 when it was read whole
    bool stopped = false;  // the record handler asked to stop
};

// Gets each record in the order of the text with the byte offset of its first
// byte in the file; returns false to stop the scan.
using PageRecordHandler = std::function<bool(std::int64_t offset, std::string_view record)>;

// Reads the page file `name` ("-" is standard input) in large pieces into a
// chunked scan with `threads` threads (0: one per processor), so that the
// text is never in memory whole. Records found before a read that fails
// part-way have been reported. `on_progress` gets the whole percent of the
// file's size, when the size is known in advance.
PageFileScan ScanPageFile(const std::string& name, const ScanParams& params, int threads,
                          const PageRecordHandler& on_record,
                          const std::function<void(int)>& on_progress);

}  // namespace quillmere
