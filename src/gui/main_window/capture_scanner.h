// Scans captured pages on a worker thread, so that the window keeps answering
// while a large page is scanned. Jobs run one after the other in the order
// they were queued: a page that completes while another page is scanned waits
// its turn. What the worker reports (page texts, records in batches, progress,
// ends of jobs) reaches the window's thread in the order it happened, through
// a mailbox that the window empties in turns of at most about kTurnMs, so
// that it paints and answers between them; at most kBatchesAhead batches of
// records wait there at a time.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "gui/main_window/record_bytes.h"

namespace quillmere {
class CaptureFile;
}

// What the record scan looks for, copied when a job is queued.
struct ScanJobParams {
    std::string prefix;  // UTF-8
    std::string marker;  // UTF-8
    std::int32_t window = 50;
};

class CaptureScanner : public QObject {
    Q_OBJECT

public:
    // Records per batch at most; a batch also goes out once it waited this long.
    static constexpr int kBatchRecords = 4096;
    static constexpr int kBatchMs = 20;
    static constexpr int kBatchesAhead = 4;
    static constexpr int kTurnMs = 25;

    // `stream` receives each captured page text; the worker is the only one
    // to touch it. It must outlive this object.
    explicit CaptureScanner(quillmere::CaptureFile* stream, QObject* parent = nullptr);
    // Stops the running scan and drops the queued jobs.
    ~CaptureScanner() override;

    // Queues the capture of one page's body markup: its page text (line
    // breaks as CR LF) goes behind everything in the stream, and just that
    // page text is scanned.
    void capturePage(const QString& markup, const ScanJobParams& params);
    // Queues a scan of everything the stream holds by then.
    void rescan(const ScanJobParams& params);

    // No job queued or running, and everything reported has been delivered.
    bool isIdle() const { return unfinished_ == 0; }

signals:
    // A queued capture's page text (line breaks as CR LF), as its job starts.
    void pageCaptured(const QString& pageText);
    // The next records of the running job, in the order found.
    // `bytes` holds the same records as UTF-8, as the scan found them.
    void recordsFound(const QStringList& records, const RecordBytes& bytes);
    // The running job's progress: 0 at its start, each new whole percent of
    // its text, 0 again at its end.
    void progress(int percent);
    // A job ended; `error` says what stopped its scan or what could not be
    // stored, empty when nothing went wrong.
    void jobFinished(qint64 records, const QString& error);
    // The last queued job ended.
    void idle();

private:
    struct Job;
    void Run();
    void RunJob(const Job& job);
    // Worker: hands the records gathered so far to the window's thread,
    // waiting while kBatchesAhead batches are still there. False once stopping.
    bool SendBatch();
    // Worker: puts `call` into the mailbox for the window's thread.
    void Post(std::function<void()> call);
    // Window's thread: runs the calls in the mailbox for one turn.
    void Deliver();
    // With the mutex held: makes sure a turn of Deliver() is on its way.
    void ScheduleDeliveryLocked();
    void DeliverBatch(const QStringList& batch, const RecordBytes& bytes);
    void FinishJob(qint64 records, const QString& error);
    void Enqueue(Job job);

    quillmere::CaptureFile* stream_;
    int unfinished_ = 0;  // window's thread only

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job> jobs_;
    std::deque<std::function<void()>> mailbox_;
    bool deliveryScheduled_ = false;
    int batchesWaiting_ = 0;
    bool stopping_ = false;

    // Worker only.
    QStringList batch_;
    std::vector<std::string> batchBytes_;
    std::int64_t batchStartedMs_ = 0;

    std::thread worker_;
};
