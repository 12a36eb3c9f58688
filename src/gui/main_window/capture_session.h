// The capture session of the main window: the batch-capture switch and the
// capture stream that holds every page captured since the window was created.
// Capturing a page appends its page text to the stream and scans that page
// text for records; each record and each progress step is reported by a signal
// while the scan runs.
#pragma once

#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <string>

#include "core/capture_stream.h"
#include "core/record_scan.h"

// What the record scan looks for, as the layout holds it at the time of a scan.
struct RecordParameters {
    std::string prefix;  // UTF-8
    std::string marker;  // UTF-8
    std::int32_t window = 50;
};

class CaptureSession : public QObject {
    Q_OBJECT

public:
    explicit CaptureSession(QObject* parent = nullptr);

    // The batch-capture switch: on only after a batch search, until the open
    // command or a side-panel link switches it off. Off at start.
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled) { enabled_ = enabled; }

    // Everything captured so far; empty at start, never emptied.
    const quillmere::CaptureStream& stream() const { return stream_; }

    // Captures one page's body markup: emits pageCaptured with the page's text
    // (its line breaks as CR LF), appends that text and a CR LF behind
    // everything captured before and scans just that page text. The result
    // tells whether a failure stopped the scan.
    quillmere::ScanResult captureMarkup(const QString& markup, const RecordParameters& params);

    // Scans everything the stream holds again, capturing nothing.
    quillmere::ScanResult rescan(const RecordParameters& params);

signals:
    // The text of a page about to be appended to the stream.
    void pageCaptured(const QString& pageText);
    // One record, in the order the scan finds them.
    void recordFound(const QString& record);
    // The scan's progress in percent: 0 at its start, each new whole percent
    // of the text passed, 0 again at its end.
    void progress(int percent);

private:
    using Scan = std::function<quillmere::ScanResult(const quillmere::ScanCallbacks&)>;
    // Runs `scan` with callbacks that report records and progress by signal.
    quillmere::ScanResult ExtractRecords(const Scan& scan);

    bool enabled_ = false;
    quillmere::CaptureStream stream_;
};
