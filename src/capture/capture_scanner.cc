/*
 * Runs page captures and rescans as jobs on the worker thread, one at a time in the order queued.
 * A capture turns the markup into CR LF page text, appends it to the capture stream, hands the
 * page text back and then scans only that text; a rescan scans the stream itself, with each
 * record's offset. Records gather in worker-only buffers and go out in batches by count or age,
 * with at most kBatchesAhead waiting on the owner's thread; deliverBatch frees a place and wakes
 * the worker. finishJob counts jobs down on the owner's thread and signals idle at zero.
 */
#include "capture/capture_scanner.h"

#include <chrono>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "core/page_capture.h"
#include "core/record_scan.h"
#include "io/capture_file.h"

namespace {

// Steady clock, so a batch's age doesn't jump when the wall clock is changed.
std::int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Thrown from a record callback to end a scan when the scanner goes away.
class Stopped : public std::runtime_error {
public:
    Stopped() : std::runtime_error("stopped") {}
};

}  // namespace

struct CaptureScanner::Job {
    bool rescan = false;
    QString markup;  // a capture's body markup
    ScanParameters params;
};

CaptureScanner::CaptureScanner(quillmere::CaptureFile* stream, QObject* parent)
    : QObject(parent), stream_(stream) {}

CaptureScanner::~CaptureScanner() {
    worker_.stop();
}

void CaptureScanner::capturePage(const QString& markup, const ScanParameters& params) {
    Job job;
    job.markup = markup;
    job.params = params;
    enqueue(std::move(job));
}

void CaptureScanner::rescan(const ScanParameters& params) {
    Job job;
    job.rescan = true;
    job.params = params;
    enqueue(std::move(job));
}

void CaptureScanner::enqueue(Job job) {
    // Raised on the owner's thread before posting, so isIdle turns false as soon as a job is
    // queued and stays so until finishJob.
    ++unfinished_;
    worker_.post([this, job = std::move(job)] { runJob(job); });
}

void CaptureScanner::runJob(const Job& job) {
    const quillmere::ScanParams params = job.params.view();
    std::int64_t records = 0;
    quillmere::IoError error;
    const auto on_record = [this, &records](std::int64_t offset, std::string_view record) {
        // The first record of an empty batch starts its clock: a batch begun at 1000 ms goes out
        // with the first record or progress call at 1020 ms or later, or sooner at 4096 records.
        if (batch_.isEmpty()) batchStartedMs_ = NowMs();
        batch_ << QString::fromUtf8(record.data(), static_cast<qsizetype>(record.size()));
        batchBytes_.emplace_back(record);
        // Only a rescan passes real offsets; a capture's callback passes -1, so its batches carry
        // null offsets.
        if (offset >= 0) batchOffsets_.push_back(offset);
        ++records;
        if ((batch_.size() >= kBatchRecords || NowMs() - batchStartedMs_ >= kBatchMs) &&
            !sendBatch()) {
            // Leaves the scan from inside its callback; sendBatch is false only while stopping, so
            // runJob then returns without reporting.
            throw Stopped();
        }
    };
    const auto on_progress = [this](int percent) {
        // Records found a while ago go out even when no more follow soon.
        if (!batch_.isEmpty() && NowMs() - batchStartedMs_ >= kBatchMs && !sendBatch()) {
            throw Stopped();
        }
        // Progress travels through handBack, so it reaches the owner in order with the batches.
        worker_.handBack([this, percent] { emit progress(percent); });
    };

    try {
        if (job.rescan) {
            stream_->RescanAt(params, on_record, on_progress, &error);
        } else {
            std::string text;
            {
                const QByteArray utf8 = job.markup.toUtf8();
                text = quillmere::WithCrLfLineBreaks(
                    std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
            }
            QString page = QString::fromStdString(text);
            // The page text as the stream holds it: the text and a CR LF.
            text = quillmere::PageText(std::move(text));
            std::int64_t offset = 0;
            quillmere::IoError store_error;
            // A failed append doesn't stop the job: the page is still scanned, the error is kept
            // as kHoldPage, and pageCaptured gets offset -1.
            if (!stream_->Append(text, &offset, &store_error)) {
                error = store_error.Inside(quillmere::IoOperation::kHoldPage);
                offset = -1;
            }
            worker_.handBack(
                [this, page = std::move(page), offset] { emit pageCaptured(page, offset); });
            quillmere::ScanCallbacks callbacks;
            callbacks.on_record = [&on_record](std::string_view record) { on_record(-1, record); };
            callbacks.on_progress = on_progress;
            const quillmere::ScanResult result = quillmere::ScanRecords(text, params, callbacks);
            // An error from storing the page, found first, is the one reported.
            if (result.stopped_by_error && !error) {
                error = result.error == quillmere::kUnknownScanError
                            ? quillmere::IoError::Because(quillmere::IoReason::kUnknown)
                            : quillmere::IoError::Because(quillmere::IoReason::kScanStopped,
                                                          {result.error});
            }
        }
    } catch (const std::exception& e) {
        error = quillmere::IoError::Because(quillmere::IoReason::kScanStopped, {e.what()});
    }
    if (worker_.stopping()) return;
    // Leftover records go out before jobFinished, so every batch of a job reaches the owner before
    // its end.
    if (!batch_.isEmpty() && !sendBatch()) return;
    worker_.handBack([this, records, error = std::move(error)] { finishJob(records, error); });
}

bool CaptureScanner::sendBatch() {
    if (!worker_.waitUntil([this] { return batchesWaiting_.load() < kBatchesAhead; })) {
        return false;
    }
    // Counted before the hand-back, so the worker can't get more than kBatchesAhead batches ahead.
    ++batchesWaiting_;
    QStringList batch;
    batch.swap(batch_);
    auto bytes = std::make_shared<std::vector<std::string>>(std::move(batchBytes_));
    batchBytes_ = {};
    RecordOffsets offsets;
    if (!batchOffsets_.empty()) {
        offsets = std::make_shared<const std::vector<std::int64_t>>(std::move(batchOffsets_));
        batchOffsets_ = {};
    }
    worker_.handBack([this, batch = std::move(batch), bytes = std::move(bytes),
                      offsets = std::move(offsets)] { deliverBatch(batch, bytes, offsets); });
    return true;
}

void CaptureScanner::deliverBatch(const QStringList& batch, const RecordBytes& bytes,
                                  const RecordOffsets& offsets) {
    struct Delivered {
        CaptureScanner* self;
        // Runs once the signal's receivers have returned, whether or not normally, freeing the
        // place and waking a worker waiting in sendBatch.
        ~Delivered() {
            --self->batchesWaiting_;
            self->worker_.wake();
        }
    } delivered{this};
    emit recordsFound(batch, bytes, offsets);
}

void CaptureScanner::finishJob(qint64 records, const quillmere::IoError& error) {
    --unfinished_;
    emit jobFinished(records, error);
    // Signalled only when this was the last queued job.
    if (unfinished_ == 0) emit idle();
}
