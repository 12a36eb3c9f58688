#include "gui/main_window/capture_controller.h"

#include <QPointer>
#include <QUrl>
#include <optional>

#include "core/search_address.h"
#include "gui/browser/web_browser.h"
#include "gui/main_window/batch_runner.h"
#include "gui/main_window/record_binding.h"
#include "gui/main_window/result_collector.h"
#include "gui/main_window/session_keeper.h"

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
    connect(session_, &CaptureSession::recordsFound, this, [this](const QStringList& records) {
        // Repeats are left out here while "采集时去重" is ticked.
        collector_->append(records);
    });
    connect(session_, &CaptureSession::progress, this, &CaptureController::progress);
    connect(session_, &CaptureSession::scanFinished, this,
            [this](qint64 /*records*/, const QString& error) {
                // The page's records are on disk before the next page begins.
                keeper_->pageDone();
                if (!error.isEmpty()) emit failed(error);
            });
    connect(session_, &CaptureSession::enabledChanged, this,
            &CaptureController::captureStateChanged);
    connect(keeper_, &SessionKeeper::journalFailed, this, &CaptureController::journalFailed);

    connect(collector_, &ResultCollector::recordsAppended, runner_, &BatchRunner::addRecords);
    connect(runner_, &BatchRunner::searchRequested, this, &CaptureController::searchForBatch);
    connect(runner_, &BatchRunner::navigateRequested, this, [this](const QString& address) {
        if (browser_ != nullptr) browser_->load(address);
    });
    connect(runner_, &BatchRunner::verificationRequested, this,
            &CaptureController::verificationNeeded);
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
    emit searching(keyword);
    emit pageTextChanged(QString());
    search(keyword);
}

void CaptureController::startBatch(const QStringList& keywords, const BatchPlan& plan) {
    batchLocksStart_ = keywords.size() > 1 || plan.pages > 1;
    runner_->start(keywords, plan.pages, plan.minSeconds, plan.maxSeconds);
}

void CaptureController::stopBatch() {
    runner_->stop();
}

void CaptureController::rescanStream() {
    session_->rescan(parameters_());
}

void CaptureController::setSkipRepeats(bool on) {
    collector_->setSkipRepeats(on);
}

void CaptureController::captureMarkup(const QString& markup) {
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
    browser_->load(QString::fromStdString(address));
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
    browser_->bodyMarkup([self, url, address, title](std::optional<QString> markup) {
        // The markup belongs to the document that completed, even when another
        // navigation has begun since. No document or no HTML body: nothing to capture.
        if (self.isNull()) return;
        if (markup.has_value()) {
            self->collector_->pageQueued(address);
            self->captureMarkup(*markup);
        }
        self->runner_->pageCompleted(url, title, markup.value_or(QString()));
    });
}
