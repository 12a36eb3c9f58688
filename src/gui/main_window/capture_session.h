// The capture session of the main window: the batch-capture switch and the
// capture stream that holds every page captured since the window was created.
// The stream lives in an anonymous temporary file, so a long session does not
// grow the process. Capturing a page appends its page text to the stream and
// scans that page text for records on a worker thread: the window keeps
// answering meanwhile. Pages are scanned one after the other in the order they
// were captured; records come back in batches, in the order found.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <string>

#include "gui/main_window/record_bytes.h"
#include "io/capture_file.h"

class CaptureScanner;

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
    ~CaptureSession() override;

    // The batch-capture switch: on only after a batch search, until the open
    // command or a side-panel link switches it off. Off at start.
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled);

    // Bytes captured so far; 0 at start, never shrinks.
    std::int64_t streamSize() const { return stream_.Size(); }
    // Everything captured so far, read back from the stream's file.
    std::string streamBytes() const;

    // Queues the capture of one page's body markup: pageCaptured with the
    // page's text (its line breaks as CR LF), that text and a CR LF behind
    // everything captured before, and a scan of just that page text.
    void captureMarkup(const QString& markup, const RecordParameters& params);
    // Queues a scan of everything the stream holds, capturing nothing.
    void rescan(const RecordParameters& params);

    // No capture or rescan waiting or running: every record has been reported.
    bool isIdle() const;

signals:
    // The batch-capture switch changed.
    void enabledChanged(bool enabled);
    // The text of a page as its capture begins.
    void pageCaptured(const QString& pageText);
    // The next records found, in order.
    // `bytes` holds the same records as UTF-8 (taken by the first who moves them).
    void recordsFound(const QStringList& records, const RecordBytes& bytes);
    // The scan's progress in percent: 0 at its start, each new whole percent
    // of the text passed, 0 again at its end.
    void progress(int percent);
    // A capture or rescan ended after `records` records; `error` says what
    // stopped it or could not be stored (empty when nothing went wrong).
    void scanFinished(qint64 records, const QString& error);
    // The last queued capture or rescan ended.
    void idle();

private:
    bool enabled_ = false;
    quillmere::CaptureFile stream_;
    std::string openError_;
    std::unique_ptr<CaptureScanner> scanner_;
};
