// Scanning one page file (or standard input) piece by piece.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/record_scan.h"
#include "io/io_error.h"

namespace quillmere {

// Outcome of scanning one page file.
struct PageFileScan {
    bool opened = false;   // the file was opened as a readable file
    IoError error;         // a failed open or read (kReadFile, the name); none when read whole
    bool stopped = false;  // the record handler asked to stop
};

// Gets each record in the order of the text with the byte offset of its first
// byte in the file; returns false to stop the scan.
using PageRecordHandler = std::function<bool(std::int64_t offset, std::string_view record)>;

class ChunkedScan;

// Scans page files one after the other, each by itself, with one chunked scan
// whose threads and buffers serve every file (a new scan per file would start
// its threads and fault in fresh buffers each time).
class PageFileScanner {
public:
    // `threads` threads (0: one per processor).
    PageFileScanner(const ScanParams& params, int threads);
    ~PageFileScanner();
    PageFileScanner(const PageFileScanner&) = delete;
    PageFileScanner& operator=(const PageFileScanner&) = delete;

    // Reads the page file `name` ("-" is standard input) in pieces into the
    // scan, so that the text is never in memory whole. Offsets count from the
    // file's start. Records found before a read that fails part-way have been
    // reported. `on_progress` gets the whole percent of the file's size, when
    // the size is known in advance.
    PageFileScan Scan(const std::string& name, const PageRecordHandler& on_record,
                      const std::function<void(int)>& on_progress);

private:
    PageFileScan ScanFd(int fd, const PageRecordHandler& on_record,
                        const std::function<void(int)>& on_progress);

    ScanParams params_;
    int threads_;
    std::unique_ptr<ChunkedScan> scan_;  // ready for the next file when set
    // The current file's callbacks, reached by the scan's own.
    const PageRecordHandler* on_record_ = nullptr;
    const std::function<void(int)>* on_progress_ = nullptr;
    bool stop_ = false;
};

// One file with a scanner of its own.
PageFileScan ScanPageFile(const std::string& name, const ScanParams& params, int threads,
                          const PageRecordHandler& on_record,
                          const std::function<void(int)>& on_progress);

}  // namespace quillmere
