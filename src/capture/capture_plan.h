// What a capture is told to do: what the record scan looks for, and how a
// batch pages. The window's boxes fill them in; a run without a window gives
// them itself.
#pragma once

#include <QList>
#include <cstdint>
#include <string>

#include "core/record_scan.h"

// What the record scan looks for, as the boxes hold it when a scan is
// queued; kept with the scan until it has run.
struct ScanParameters {
    std::string prefix;  // UTF-8
    std::string marker;  // UTF-8
    std::int32_t window = 50;

    // The core scan's view of them; valid while this object lives.
    quillmere::ScanParams view() const { return {prefix, marker, window}; }
};

// How a batch pages: pages per keyword and the pause bounds in seconds; the
// pauses before a failed page is requested again and the longest wait for a
// page to complete, in milliseconds; "采集时去重".
struct BatchPlan {
    int pages = 1;
    int minSeconds = 3;
    int maxSeconds = 6;
    QList<int> retryDelaysMs{5000, 20000};
    int loadLimitMs = 60000;
    bool skipRepeats = false;
    // Kept in the session store and retried even as one search of one page
    // (a run without a window: every batch can be resumed).
    bool alwaysKept = false;
};
