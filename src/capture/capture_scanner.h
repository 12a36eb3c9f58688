// Scans captured pages on a worker thread of its own (WorkerThread), so that
// the window keeps answering while a large page is scanned. Jobs run one after
// the other in the order they were queued: a page that completes while
// another page is scanned waits its turn. What the worker reports (page
// texts, records in batches, progress, ends of jobs) reaches the owner's
// thread in the order it happened, in turns (see WorkerThread); at most
// kBatchesAhead batches of records wait there at a time.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "capture/capture_plan.h"
#include "capture/record_bytes.h"
#include "capture/worker_thread.h"
#include "io/io_error.h"

namespace quillmere {
class CaptureFile;
}

class CaptureScanner : public QObject {
    Q_OBJECT

public:
    // Records per batch at most; a batch also goes out once it waited this long.
    static constexpr int kBatchRecords = 4096;
    static constexpr int kBatchMs = 20;
    static constexpr int kBatchesAhead = 4;

    // `stream` receives each captured page text; the worker is the only one
    // to touch it. It must outlive this object.
    explicit CaptureScanner(quillmere::CaptureFile* stream, QObject* parent = nullptr);
    // Stops the running scan and drops the queued jobs.
    ~CaptureScanner() override;

    // Queues the capture of one page's body markup: its page text (line
    // breaks as CR LF) goes behind everything in the stream, and just that
    // page text is scanned.
    void capturePage(const QString& markup, const ScanParameters& params);
    // Queues a scan of everything the stream holds by then.
    void rescan(const ScanParameters& params);

    // No job queued or running, and everything reported has been delivered.
    bool isIdle() const { return unfinished_ == 0; }

signals:
    // A queued capture's page text (line breaks as CR LF), as its job starts,
    // and where it begins in the stream (-1 when the stream could not take it).
    void pageCaptured(const QString& pageText, qint64 offset);
    // The next records of the running job, in the order found. `bytes` holds
    // the same records as UTF-8, as the scan found them. For a rescan,
    // `offsets` holds where each record begins in the stream; for a page's
    // capture it is null.
    void recordsFound(const QStringList& records, const RecordBytes& bytes,
                      const RecordOffsets& offsets);
    // The running job's progress: 0 at its start, each new whole percent of
    // its text, 0 again at its end.
    void progress(int percent);
    // A job ended; `error` says what stopped its scan or what could not be
    // stored (no failure when nothing went wrong).
    void jobFinished(qint64 records, const quillmere::IoError& error);
    // The last queued job ended.
    void idle();

private:
    struct Job;
    void runJob(const Job& job);
    // Worker: hands the records gathered so far to the owner's thread,
    // waiting while kBatchesAhead batches are still there. False once stopping.
    bool sendBatch();
    void deliverBatch(const QStringList& batch, const RecordBytes& bytes,
                      const RecordOffsets& offsets);
    void finishJob(qint64 records, const quillmere::IoError& error);
    void enqueue(Job job);

    quillmere::CaptureFile* stream_;
    int unfinished_ = 0;  // owner's thread only
    std::atomic<int> batchesWaiting_{0};

    // Worker only.
    QStringList batch_;
    std::vector<std::string> batchBytes_;
    std::vector<std::int64_t> batchOffsets_;
    std::int64_t batchStartedMs_ = 0;

    // Last: it stops before what its jobs use goes.
    WorkerThread worker_;
};
