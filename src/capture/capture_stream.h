// The capture stream: the batch-capture switch and every page captured since
// the stream was made, one behind the other, in an anonymous temporary file,
// so a long run does not grow the process. Capturing a page appends its page
// text to the stream and scans that page text for records on a worker thread
// (CaptureScanner): the window keeps answering meanwhile. Pages are scanned
// one after the other in the order they were captured; records come back in
// batches, in the order found, each with the origin of its page.
//
// The stream remembers where each page begins and the origin it was captured
// with, so that the rescan of the whole stream ("保存数据") gives each record
// the origin of the page its first byte lies in.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "capture/capture_plan.h"
#include "capture/record_bytes.h"
#include "core/record_list.h"
#include "io/capture_file.h"

class CaptureScanner;

class CaptureStream : public QObject {
    Q_OBJECT

public:
    using Origin = std::shared_ptr<const quillmere::Provenance>;

    explicit CaptureStream(QObject* parent = nullptr);
    ~CaptureStream() override;

    // The batch-capture switch: on only after a batch search, until the open
    // command or a side-panel link switches it off. Off at start.
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled);

    // Bytes captured so far; 0 at start, never shrinks.
    std::int64_t size() const { return stream_.Size(); }
    // Everything captured so far, read back from the stream's file.
    std::string bytes() const;

    // Queues the capture of one page's body markup, loaded from `origin`:
    // pageCaptured with the page's text (its line breaks as CR LF), that text
    // and a CR LF behind everything captured before, and a scan of just that
    // page text, whose records come with `origin`.
    void captureMarkup(const QString& markup, const ScanParameters& params, Origin origin);
    // Queues a scan of everything the stream holds, capturing nothing.
    void rescan(const ScanParameters& params);

    // No capture or rescan waiting or running: every record has been reported.
    bool isIdle() const;

signals:
    // The batch-capture switch changed.
    void enabledChanged(bool enabled);
    // The text of a page as its capture begins.
    void pageCaptured(const QString& pageText);
    // The next records found, in order, all from one page, captured with
    // `origin` (null for a page whose origin is not known). `bytes` holds the
    // same records as UTF-8 (taken by the first who moves them).
    void recordsFound(const QStringList& records, const RecordBytes& bytes, const Origin& origin);
    // The scan's progress in percent: 0 at its start, each new whole percent
    // of the text passed, 0 again at its end.
    void progress(int percent);
    // A capture or rescan ended after `records` records; `error` says what
    // stopped it or could not be stored (no failure when nothing went wrong).
    void scanFinished(qint64 records, const quillmere::IoError& error);
    // The last queued capture or rescan ended.
    void idle();

private:
    void pageStarted(const QString& pageText, qint64 offset);
    void found(const QStringList& records, const RecordBytes& bytes, const RecordOffsets& offsets);
    void jobFinished(qint64 records, const quillmere::IoError& error);
    // The origin of the page that `offset` lies in.
    Origin originAt(std::int64_t offset) const;

    bool enabled_ = false;
    quillmere::CaptureFile stream_;
    quillmere::IoError openError_;
    // For each job queued, in order: whether it is a rescan, and a capture's
    // origin.
    std::deque<std::pair<bool, Origin>> queued_;
    // The origin of the page whose scan runs.
    Origin page_;
    // Where each page begins in the stream, in order, with its origin.
    std::vector<std::pair<std::int64_t, Origin>> pages_;
    std::unique_ptr<CaptureScanner> scanner_;
};
