#include "gui/main_window/capture_controller.h"

#include <QPointer>
#include <QUrl>
#include <memory>
#include <optional>

#include "core/batch_run.h"
#include "core/search_address.h"
#include "gui/browser/web_browser.h"
#include "gui/main_window/batch_runner.h"
#include "gui/main_window/result_collector.h"
#include "gui/main_window/session_keeper.h"
#include "gui/records/record_binding.h"

CaptureController::CaptureController(const QString& journalFolder, const QString& searchHost,
                                     LineListMemo* resultList, LineListMemo* filteredList,
                                     QObject* parent)
    : QObject(parent),
      searchHost_(searchHost),
      session_(new CaptureSession(this)),
      resultRows_(new RecordBinding(resultList, this)),
      collector_(new ResultCollector(resultRows_, this)),
      keeper_(new SessionKeeper(journalFolder, resultRows_, filteredList, this)),
      runner_(new BatchRunner(this)) {
    runner_->setSearchHost(searchHost_);

    connect(session_, &CaptureSession::pageCaptured, this, &CaptureController::pageTextChanged);
    // Records that follow a page's text came from that page; they are stored
    // together when its scan ends.
    connect(session_, &CaptureSession::pageCaptured, collector_, &ResultCollector::pageStarted);
    connect(session_, &CaptureSession::pageCaptured, keeper_, &SessionKeeper::pageStarted);
    connect(session_, &CaptureSession::recordsFound, this,
            [this](const QStringList& records, const RecordBytes& bytes) {
                // Repeats are left out here while "采集时去重" is ticked.
                collector_->append(records, bytes.get());
            });
    connect(session_, &CaptureSession::progress, this, &CaptureController::progress);
    connect(session_, &CaptureSession::scanFinished, this,
            [this](qint64 /*records*/, const QString& error) { scanFinished(error); });
    connect(session_, &CaptureSession::enabledChanged, this,
            &CaptureController::captureStateChanged);

    // Records count for the batch whose capture brought them, also when the
    // batch ended while its last page was scanned.
    connect(collector_, &ResultCollector::recordsAppended, this, [this](int count) {
        if (!scans_.empty() && scans_.front().run != 0 &&
            scans_.front().run == runner_->runNumber()) {
            runner_->addRecords(count);
        }
    });
    connect(runner_, &BatchRunner::searchRequested, this, &CaptureController::searchForBatch);
    connect(runner_, &BatchRunner::navigateRequested, this,
            [this](const QString& address, const QString& keyword) {
                if (browser_ == nullptr) return;
                // The page belongs to the batch's keyword, whatever was
                // searched since the batch's own search (a search by hand
                // between "停止" and "继续") or whether it searched at all
                // (a resume after a crash).
                collector_->setSearchKeyword(keyword);
                runner_->setRequestedUrl(QUrl(address));
                browser_->load(address);
            });
    connect(runner_, &BatchRunner::verificationRequested, this, [this] {
        emit verificationNeeded();
        emit attentionNeeded(tr("需要安全验证"), BatchRunner::verificationText());
    });
    connect(runner_, &BatchRunner::verificationReminder, this,
            [this] { emit attentionNeeded(tr("需要安全验证"), BatchRunner::verificationText()); });
    connect(runner_, &BatchRunner::finished, this, [this](const QString& endText, qint64) {
        if (!batchKept_) return;
        // The last page's records are counted once its scan is done.
        const int run = runner_->runNumber();
        auto call = [this, endText, run] {
            if (runner_->runNumber() != run || runner_->run() == nullptr) return;
            emit attentionNeeded(endText, tr("记录 %1").arg(runner_->run()->records()));
        };
        if (session_->isIdle()) {
            call();
        } else {
            auto once = std::make_shared<QMetaObject::Connection>();
            *once = connect(session_, &CaptureSession::idle, this, [once, call] {
                QObject::disconnect(*once);
                call();
            });
        }
    });
    connect(runner_, &BatchRunner::continuableChanged, this,
            [this](bool can) { emit continuableChanged(can && batchKept_); });
    connect(runner_, &BatchRunner::stopLoadingRequested, this, [this] {
        if (browser_ != nullptr) browser_->stop();
    });
    // A batch's settings and its first place go to the store as it begins; a
    // single search replaces the place of an earlier batch.
    connect(runner_, &BatchRunner::started, this,
            [this](const quillmere::BatchSettings& settings, const quillmere::BatchResume& from) {
                SessionKeeper::Values values;
                values[SessionKeeper::kBatchSettingsKey] = std::nullopt;
                values[SessionKeeper::kBatchResumeKey] = std::nullopt;
                if (batchKept_) {
                    values[SessionKeeper::kBatchSettingsKey] =
                        quillmere::EncodeBatchSettings(settings);
                    values[SessionKeeper::kBatchResumeKey] = quillmere::EncodeBatchResume(from);
                }
                keeper_->setValues(std::move(values));
            });
    connect(runner_, &BatchRunner::statusChanged, this, &CaptureController::batchStatusChanged);
    connect(runner_, &BatchRunner::runningChanged, this,
            [this](bool running) { emit batchRunningChanged(running, batchLocksStart_); });
}

CaptureController::~CaptureController() = default;

void CaptureController::attachBrowser(WebBrowser* browser) {
    browser_ = browser;
    runner_->watch(browser_->page());
    connect(browser_, &WebBrowser::documentCompleted, this, &CaptureController::pageCompleted);
}

void CaptureController::openAddress(const QString& address) {
    runner_->stop();
    collector_->setSearchKeyword(QString());
    session_->setEnabled(false);
    browser_->load(address);
}

void CaptureController::viewSearch(const QString& keyword) {
    // A search by hand ends a running batch first, as opening an address does.
    runner_->stop();
    emit searching(keyword);
    emit pageTextChanged(QString());
    search(keyword);
}

void CaptureController::startBatch(const QStringList& keywords, const BatchPlan& plan) {
    batchLocksStart_ = keywords.size() > 1 || plan.pages > 1;
    batchKept_ = batchLocksStart_;
    runner_->setRetryDelays(plan.retryDelaysMs);
    runner_->setLoadLimit(batchKept_ ? plan.loadLimitMs : 0);
    runner_->start(keywords, plan.pages, plan.minSeconds, plan.maxSeconds, batchKept_,
                   plan.skipRepeats);
}

void CaptureController::stopBatch() {
    runner_->stop();
}

void CaptureController::continueBatch() {
    if (!batchKept_ || !runner_->canContinue()) return;
    // A batch captures what it loads, as when it began.
    session_->setEnabled(true);
    runner_->continueLast();
}

void CaptureController::resumeBatch(const quillmere::BatchSettings& settings,
                                    const quillmere::BatchResume& from) {
    batchLocksStart_ = true;
    batchKept_ = true;
    collector_->setSkipRepeats(settings.skip_repeats);
    emit skipRepeatsRestored(settings.skip_repeats);
    session_->setEnabled(true);
    runner_->resume(settings, from);
}

void CaptureController::rescanStream() {
    scans_.push_back({});
    session_->rescan(parameters_());
}

std::map<std::string, std::optional<std::string>> CaptureController::placeValues(
    const quillmere::BatchResume& resume) {
    SessionKeeper::Values values;
    if (resume.finished) {
        // Nothing is left to go on with.
        values[SessionKeeper::kBatchSettingsKey] = std::nullopt;
        values[SessionKeeper::kBatchResumeKey] = std::nullopt;
    } else {
        values[SessionKeeper::kBatchResumeKey] = quillmere::EncodeBatchResume(resume);
    }
    return values;
}

void CaptureController::scanFinished(const QString& error) {
    QueuedScan scan;
    if (!scans_.empty()) {
        scan = scans_.front();
        scans_.pop_front();
    }
    // The page's records are on disk before the next page begins, together
    // with the batch's place after it, so the two always agree.
    SessionKeeper::Values values;
    if (scan.counted && scan.run == runner_->runNumber() && batchKept_) {
        // Scans end in order: every record the run added so far came from
        // this page or one before it.
        scan.resume.records = runner_->run()->records();
        values = placeValues(scan.resume);
    }
    keeper_->pageDone(std::move(values));
    if (!error.isEmpty()) emit failed(error);
}

void CaptureController::setSkipRepeats(bool on) {
    collector_->setSkipRepeats(on);
}

void CaptureController::captureMarkup(const QString& markup) {
    // A page captured while a batch runs is the batch's.
    scans_.push_back({runner_->isRunning() ? runner_->runNumber() : 0, false, {}});
    session_->captureMarkup(markup, parameters_());
}

void CaptureController::searchForBatch(const QString& keyword) {
    emit searching(keyword);
    emit pageTextChanged(QString());
    session_->setEnabled(true);
    search(keyword);
}

void CaptureController::search(const QString& keyword) {
    collector_->setSearchKeyword(keyword);
    const QByteArray host = searchHost_.toUtf8();
    const QByteArray utf8 = keyword.toUtf8();
    const std::string address = quillmere::BuildSearchAddress(
        std::string_view(host.constData(), static_cast<std::size_t>(host.size())),
        std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
    const QString text = QString::fromStdString(address);
    runner_->setRequestedUrl(QUrl(text));
    browser_->load(text);
}

void CaptureController::pageCompleted(bool ok) {
    const QString address = browser_->address();
    emit addressChanged(address);
    const QUrl url = browser_->url();
    if (!ok) runner_->pageFailed(url);
    if (!session_->isEnabled()) return;
    emit pageTextChanged(QString());
    // A page that failed to load is not captured.
    if (!ok) return;
    QPointer<CaptureController> self(this);
    const QString title = browser_->title();
    // The page belongs to the request that loaded it, even when another one
    // is made before its markup arrives.
    const QString keyword = collector_->searchKeyword();
    browser_->bodyMarkup([self, url, address, title, keyword](std::optional<QString> markup) {
        // The markup belongs to the document that completed, even when another
        // navigation has begun since. No document or no HTML body: nothing to capture.
        if (self.isNull()) return;
        if (markup.has_value()) {
            self->collector_->pageQueued(address, keyword);
            self->captureMarkup(*markup);
        }
        const bool counted = self->runner_->pageCompleted(url, title, markup.value_or(QString()));
        if (!counted || !self->batchKept_) return;
        if (markup.has_value()) {
            // Stored with the page's rows when its scan ends.
            self->scans_.back() = {self->runner_->runNumber(), true,
                                   self->runner_->run()->resume_point()};
        } else {
            self->keeper_->setValues(placeValues(self->runner_->run()->resume_point()));
        }
    });
}
