#include "gui/main_window/capture_scanner.h"

#include <QMetaObject>
#include <chrono>
#include <exception>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "core/page_capture.h"
#include "core/record_scan.h"
#include "io/capture_file.h"

namespace {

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
    ScanJobParams params;
};

CaptureScanner::CaptureScanner(quillmere::CaptureFile* stream, QObject* parent)
    : QObject(parent), stream_(stream) {
    worker_ = std::thread([this] { Run(); });
}

CaptureScanner::~CaptureScanner() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        jobs_.clear();
    }
    wake_.notify_all();
    worker_.join();
}

void CaptureScanner::capturePage(const QString& markup, const ScanJobParams& params) {
    Job job;
    job.markup = markup;
    job.params = params;
    Enqueue(std::move(job));
}

void CaptureScanner::rescan(const ScanJobParams& params) {
    Job job;
    job.rescan = true;
    job.params = params;
    Enqueue(std::move(job));
}

void CaptureScanner::Enqueue(Job job) {
    ++unfinished_;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        jobs_.push_back(std::move(job));
    }
    wake_.notify_all();
}

void CaptureScanner::Post(std::function<void()> call) {
    std::lock_guard<std::mutex> lock(mutex_);
    mailbox_.push_back(std::move(call));
    ScheduleDeliveryLocked();
}

void CaptureScanner::ScheduleDeliveryLocked() {
    if (deliveryScheduled_) return;
    deliveryScheduled_ = true;
    QMetaObject::invokeMethod(this, &CaptureScanner::Deliver, Qt::QueuedConnection);
}

void CaptureScanner::Deliver() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        deliveryScheduled_ = false;
    }
    const std::int64_t started = NowMs();
    for (;;) {
        std::function<void()> call;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (mailbox_.empty()) return;
            call = std::move(mailbox_.front());
            mailbox_.pop_front();
            // The next turn is on its way before this call runs: a call that
            // opens a dialog does not hold up the calls behind it.
            if (!mailbox_.empty()) ScheduleDeliveryLocked();
        }
        call();
        if (NowMs() - started >= kTurnMs) return;
    }
}

void CaptureScanner::Run() {
    for (;;) {
        Job job;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            if (stopping_) return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        RunJob(job);
    }
}

void CaptureScanner::RunJob(const Job& job) {
    const quillmere::ScanParams params{job.params.prefix, job.params.marker, job.params.window};
    std::int64_t records = 0;
    std::string error;
    const auto on_record = [this, &records](std::string_view record) {
        if (batch_.isEmpty()) batchStartedMs_ = NowMs();
        batch_ << QString::fromUtf8(record.data(), static_cast<qsizetype>(record.size()));
        batchBytes_.emplace_back(record);
        ++records;
        if ((batch_.size() >= kBatchRecords || NowMs() - batchStartedMs_ >= kBatchMs) &&
            !SendBatch()) {
            throw Stopped();
        }
    };
    const auto on_progress = [this](int percent) {
        // Records found a while ago go out even when no more follow soon.
        if (!batch_.isEmpty() && NowMs() - batchStartedMs_ >= kBatchMs && !SendBatch()) {
            throw Stopped();
        }
        Post([this, percent] { emit progress(percent); });
    };

    try {
        if (job.rescan) {
            stream_->Rescan(params, on_record, on_progress, &error);
        } else {
            std::string text;
            {
                const QByteArray utf8 = job.markup.toUtf8();
                text = quillmere::WithCrLfLineBreaks(
                    std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
            }
            Post([this, page = QString::fromStdString(text)] { emit pageCaptured(page); });
            // The page text as the stream holds it: the text and a CR LF.
            text = quillmere::PageText(std::move(text));
            std::int64_t offset = 0;
            std::string store_error;
            if (!stream_->Append(text, &offset, &store_error)) {
                error = "The capture stream cannot hold the page: " + store_error;
            }
            quillmere::ScanCallbacks callbacks;
            callbacks.on_record = on_record;
            callbacks.on_progress = on_progress;
            const quillmere::ScanResult result = quillmere::ScanRecords(text, params, callbacks);
            if (result.stopped_by_error && error.empty()) error = result.error;
        }
    } catch (const std::exception& e) {
        error = e.what();
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopping_) return;
    }
    if (!batch_.isEmpty() && !SendBatch()) return;
    Post([this, records, message = QString::fromStdString(error)] { FinishJob(records, message); });
}

bool CaptureScanner::SendBatch() {
    {
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait(lock, [this] { return stopping_ || batchesWaiting_ < kBatchesAhead; });
        if (stopping_) return false;
        ++batchesWaiting_;
    }
    QStringList batch;
    batch.swap(batch_);
    auto bytes = std::make_shared<std::vector<std::string>>(std::move(batchBytes_));
    batchBytes_ = {};
    Post(
        [this, batch = std::move(batch), bytes = std::move(bytes)] { DeliverBatch(batch, bytes); });
    return true;
}

void CaptureScanner::DeliverBatch(const QStringList& batch, const RecordBytes& bytes) {
    struct Delivered {
        CaptureScanner* self;
        ~Delivered() {
            {
                std::lock_guard<std::mutex> lock(self->mutex_);
                --self->batchesWaiting_;
            }
            self->wake_.notify_all();
        }
    } delivered{this};
    emit recordsFound(batch, bytes);
}

void CaptureScanner::FinishJob(qint64 records, const QString& error) {
    --unfinished_;
    emit jobFinished(records, error);
    if (unfinished_ == 0) emit idle();
}
