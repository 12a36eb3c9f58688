// The record scan over a page text that arrives in pieces (read from a file
// or a pipe), with a buffer of bounded size: the same records, in the same
// order, as one scan over the whole text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/progress_steps.h"
#include "core/record_scan.h"

namespace quillmere {

class ChunkedScan {
public:
    // Bytes of window starts scanned at once. Texts scanned in pieces of
    // about this size stay in the processor's cache.
    static constexpr std::size_t kDefaultChunk = 256 * 1024;
    // Above this window length the text is kept whole and scanned at the end.
    static constexpr std::int64_t kMaxChunkedWindow = 1 << 20;

    // `total_size` is the text's size when known in advance (0 otherwise),
    // for the progress. `on_progress` gets each new whole percent of it.
    ChunkedScan(const ScanParams& params, std::function<void(std::string_view)> on_record,
                std::function<void(int)> on_progress = {}, std::int64_t total_size = 0,
                std::size_t chunk = kDefaultChunk);

    // Room for at least `min_size` more bytes at the text's end; fill some of
    // it and pass the count to Commit.
    char* Space(std::size_t min_size);
    // Adds the next `size` bytes (written into Space) and scans what is complete.
    // Returns false once the scan stopped with an error (see error()).
    bool Commit(std::size_t size);
    // Adds the next bytes by copying them.
    bool Feed(std::string_view bytes);
    // The text is complete: scans the rest.
    bool Finish();

    std::int64_t records() const { return records_; }
    const std::string& error() const { return error_; }

private:
    bool ScanChunk(std::size_t starts);
    bool ScanAll(std::string_view text);

    ScanParams params_;
    std::function<void(std::string_view)> on_record_;
    std::function<void(int)> on_progress_;
    ProgressSteps progress_;
    std::int64_t total_size_;
    std::size_t chunk_;
    std::size_t overlap_;  // bytes after the last window start that its window may use
    bool whole_;           // the window is too long to scan in pieces

    std::vector<char> buffer_;   // text not yet scanned, from buffer_[0]
    std::size_t size_ = 0;       // bytes of buffer_ in use
    std::int64_t consumed_ = 0;  // window starts scanned so far
    std::int64_t records_ = 0;
    bool failed_ = false;
    std::string error_;
    std::deque<std::string> held_;  // records of windows that the next piece scans again
};

}  // namespace quillmere
