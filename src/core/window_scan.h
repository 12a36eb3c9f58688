// The window test and the record of each window, over one piece of a text,
// with cursors that only move forward: the cost is in proportion to the
// bytes scanned plus the bytes of the records, whatever the window length.
// The record scan runs it over a whole text; the chunked scan over pieces.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/record_scan.h"

namespace quillmere {

class WindowScanner {
public:
    class Sink {
    public:
        virtual ~Sink() = default;
        // A window that starts at `start` of the scanned text yields a record:
        // the `head` bytes of the text from `start` on, followed by the marker.
        // The record's bytes before the marker are always the text's own, so
        // a scan hands them out without copying them.
        virtual void Record(std::size_t start, std::size_t head) = 0;
    };

    // `text` holds the window starts to examine and the bytes after them that
    // are at hand; `ends_input` says that the input ends where `text` ends
    // (windows are then cut there). `text` and `params` must outlive the scanner.
    WindowScanner(std::string_view text, bool ends_input, const ScanParams& params);
    ~WindowScanner();
    WindowScanner(const WindowScanner&) = delete;
    WindowScanner& operator=(const WindowScanner&) = delete;

    // Examines the windows that start in [from, to) of the text, in order,
    // reporting each record. `from` is not below the `to` of an earlier call.
    // Returns `to`; or, when the input goes on past the text, the start of
    // the first window that the bytes at hand cannot decide (the windows from
    // there on are left for a scan with more bytes).
    std::size_t Scan(std::size_t from, std::size_t to, Sink& sink);

    // Bytes looked at so far (searches, compares, record building), so that
    // tests can check the cost without timing it.
    std::int64_t bytes_examined() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The record of a window that passed the window test, derived only from the
// start of its window text: the text up to the cut, which falls at the first
// marker (after removal of the tag "<EM>" marker "</EM>"). `known` is the
// window text, or only its first bytes when `complete` is false;
// `first_marker` is where the marker first occurs in the window text (in any
// letter case, on a character boundary). Returns false when the known bytes
// do not decide the record.
bool BuildRecordFromStart(std::string_view known, bool complete, std::size_t first_marker,
                          std::string_view marker, Encoding enc, std::string* record,
                          std::int64_t* examined);

}  // namespace quillmere
