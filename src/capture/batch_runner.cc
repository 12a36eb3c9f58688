/*
 * Drives a quillmere::BatchRun from Qt. Each report (a start, a completed or failed page, an
 * elapsed pause or load limit) goes to the run, and perform() turns the step the run returns into
 * timers and signals for the owner. Three single-shot timers share the timing: wait_ ends a pause,
 * loadLimit_ turns a page that never completes into a failure, and reminder_ repeats the
 * security-check prompt. watch() has to be connected before failures can be told apart, because
 * pageFailed() reads the status and address that the loadFailed handler stores. begin() replaces
 * the run and counts it in runNumber_.
 */
#include "capture/batch_runner.h"

#include <QRandomGenerator>
#include <QTimer>

#include "capture/page_source.h"

namespace {

QString HostWithPort(const QUrl& url) {
    return url.port() < 0 ? url.host() : QStringLiteral("%1:%2").arg(url.host()).arg(url.port());
}

}  // namespace

BatchRunner::BatchRunner(QObject* parent)
    : QObject(parent),
      delays_(quillmere::UniformDelaySource(QRandomGenerator::global()->generate64())),
      wait_(new QTimer(this)),
      loadLimit_(new QTimer(this)),
      reminder_(new QTimer(this)) {
    wait_->setSingleShot(true);
    connect(wait_, &QTimer::timeout, this, &BatchRunner::waitElapsed);
    loadLimit_->setSingleShot(true);
    connect(loadLimit_, &QTimer::timeout, this, &BatchRunner::loadLimitReached);
    reminder_->setSingleShot(true);
    // The reminder fires once for each start; it stays silent when the check was answered before
    // it ran out.
    connect(reminder_, &QTimer::timeout, this, [this] {
        if (awaitingVerification()) emit verificationReminder();
    });
}

BatchRunner::~BatchRunner() = default;

void BatchRunner::setEngines(std::shared_ptr<const EngineCatalog> engines) {
    engines_ = std::move(engines);
}

const Engine* BatchRunner::engine(const QString& id) const {
    if (!engines_) return nullptr;
    // Falls back in turn to the requested engine (the default for an empty id), then the default,
    // then the first engine. With id "x" unknown and no default in a catalogue [e1, e2], the
    // result is e1.
    if (const Engine* found = engines_->find(id.isEmpty() ? EngineCatalog::defaultId() : id)) {
        return found;
    }
    if (const Engine* fallback = engines_->find(EngineCatalog::defaultId())) return fallback;
    return engines_->engines().empty() ? nullptr : &engines_->engines().front();
}

void BatchRunner::watch(PageSource* pages) {
    // Clearing the status when a load starts keeps an earlier load's status from being applied to
    // this load's failure.
    connect(pages, &PageSource::loadStarted, this, [this] { lastHttpStatus_ = 0; });
    connect(pages, &PageSource::loadFailed, this,
            [this](const QUrl& url, int httpStatus, bool aborted) {
                lastHttpStatus_ = httpStatus;
                lastFailureAborted_ = aborted;
                lastFailedUrl_ = url;
            });
}

QString BatchRunner::statusText() const {
    if (!run_) return {};
    if (run_->awaiting_verification()) return verificationText();
    if (run_->ended()) return endText(run_->end_reason());
    const quillmere::BatchPlace place = run_->place();
    QString name;
    // The engine is named only when the batch spans more than one engine.
    if (place.engines > 1) {
        const Engine* current = engine(QString::fromStdString(run_->engine()));
        //: The language of the engines' captions in the batch pane: "中文" or "English".
        const bool english = tr("中文") == QLatin1String("English");
        if (current != nullptr) {
            name = current->name(english ? Engine::Language::English : Engine::Language::Chinese);
        }
    }
    return placeText(place, countsNew_ ? std::optional<qint64>(fresh_) : std::nullopt, name);
}

QString BatchRunner::placeText(const quillmere::BatchPlace& place, std::optional<qint64> fresh,
                               const QString& engineName) {
    QString text = engineName.isEmpty() ? tr("关键字 %1/%2 · 第 %3/%4 页 · 记录 %5")
                                              .arg(place.keyword)
                                              .arg(place.keywords)
                                              .arg(place.page)
                                              .arg(place.pages)
                                              .arg(place.records)
                                        : tr("关键字 %1/%2 · %3 · 第 %4/%5 页 · 记录 %6")
                                              .arg(place.keyword)
                                              .arg(place.keywords)
                                              .arg(engineName)
                                              .arg(place.page)
                                              .arg(place.pages)
                                              .arg(place.records);
    // Example: keyword 1/2, page 3/5, 40 records, 7 fresh and retry 1 of 2, with no engine name,
    // gives "关键字 1/2 · 第 3/5 页 · 记录 40 · 新 7 · 重试 1/2"; the retry part is left off while retry is
    // 0.
    if (fresh) text += QStringLiteral(" · ") + tr("新 %1").arg(*fresh);
    if (place.retry == 0) return text;
    return text + QStringLiteral(" · ") + tr("重试 %1/%2").arg(place.retry).arg(place.retries);
}

QString BatchRunner::endText(quillmere::BatchEndReason reason) {
    using Reason = quillmere::BatchEndReason;
    switch (reason) {
        case Reason::Done:
            return tr("批量结束：已完成");
        case Reason::NoNextPage:
            return tr("批量结束：没有下一页");
        case Reason::Stopped:
            return tr("批量结束：已停止");
        case Reason::FailedPage:
            return tr("批量结束：页面加载失败");
    }
    // Reached only with a value outside the listed reasons.
    return {};
}

QString BatchRunner::verificationText() {
    // The batch waits for the user to pass the security check.
    return tr("请在浏览网页中完成安全验证");
}

void BatchRunner::start(const QStringList& keywords, int pages, int minSeconds, int maxSeconds,
                        bool retries, bool skipRepeats, const QStringList& engines) {
    quillmere::BatchSettings settings;
    for (const QString& keyword : keywords) settings.keywords.push_back(keyword.toStdString());
    settings.pages_per_keyword = pages;
    settings.min_delay_seconds = minSeconds;
    settings.max_delay_seconds = maxSeconds;
    // With retries off, the settings carry no retry delays at all.
    if (retries) {
        for (const int delay : retryDelaysMs_) settings.retry_delays_ms.push_back(delay);
    }
    settings.skip_repeats = skipRepeats;
    for (const QString& id : engines) settings.engines.push_back(id.toStdString());
    // Only a fresh start resets the new-record count; resume() keeps it.
    fresh_ = 0;
    begin(std::make_unique<quillmere::BatchRun>(std::move(settings), delays_));
}

void BatchRunner::resume(const quillmere::BatchSettings& settings,
                         const quillmere::BatchResume& from) {
    begin(std::make_unique<quillmere::BatchRun>(settings, delays_, from));
}

void BatchRunner::continueLast() {
    if (!canContinue()) return;
    // Settings and resume point are copied before resume(), because begin() replaces run_ and
    // destroys the old run.
    const quillmere::BatchSettings settings = run_->settings();
    const quillmere::BatchResume from = run_->resume_point();
    resume(settings, from);
}

bool BatchRunner::canContinue() const {
    // A run that is still going cannot be continued unless it is waiting at the security check. A
    // finished resume point or a Done end also rules it out.
    if (!run_ || (run_->running() && !run_->awaiting_verification())) return false;
    return !run_->resume_point().finished &&
           !(run_->ended() && run_->end_reason() == quillmere::BatchEndReason::Done);
}

void BatchRunner::begin(std::unique_ptr<quillmere::BatchRun> run) {
    // Stopping first lets the old run perform its own stop step before it is replaced.
    if (isRunning()) stop();
    run_ = std::move(run);
    // The number is raised before started is emitted, so handlers of that signal already see the
    // new run's number.
    ++runNumber_;
    emit started(run_->settings(), run_->resume_point());
    emit runningChanged(true);
    perform(run_->Start());
    emit continuableChanged(canContinue());
}

void BatchRunner::stop() {
    if (!isRunning()) return;
    perform(run_->Stop());
}

bool BatchRunner::pageCompleted(const QUrl& url, const QString& title, const QString& markup,
                                bool mayHoldRecords) {
    if (!isRunning()) return false;
    // The result tells whether this call made the run count one more page.
    const std::int64_t countedBefore = run_->counted_pages();
    quillmere::CompletedPage page;
    page.address = url.toString().toStdString();
    const Engine* current = engine(QString::fromStdString(run_->engine()));
    if (current != nullptr) {
        page.verification = current->isCheckPage(url.toString(), title);
        // Only the host and port of the engine's first-page address matter here, so any keyword
        // will do.
        const QUrl results(current->firstPageAddress(QStringLiteral("a")).address);
        page.on_search_host =
            HostWithPort(url).compare(HostWithPort(results), Qt::CaseInsensitive) == 0;
        // Link engines take the next page from the markup's pager link, resolved against the
        // page's own address. Other engines build it from the keyword and page number: on page 2
        // of 5 they ask pageAddress(keyword, 3), and on the last page they ask nothing.
        if (current->next() == Engine::Next::Link) {
            const QString href = current->nextPageHref(markup);
            if (!href.isEmpty())
                page.next_address = url.resolved(QUrl(href)).toString().toStdString();
        } else if (mayHoldRecords && !markup.isEmpty() &&
                   run_->page() < run_->settings().pages_per_keyword) {
            // The next page is built from the engine's address; a page that
            // can hold no record (no results) ends the keyword.
            const Engine::Address next = current->pageAddress(
                QString::fromStdString(run_->keyword()), static_cast<int>(run_->page()) + 1);
            if (next.ok()) page.next_address = next.address.toStdString();
        }
    }
    perform(run_->PageCompleted(page));
    return run_->counted_pages() != countedBefore;
}

void BatchRunner::searchImpossible() {
    if (!isRunning()) return;
    loadLimit_->stop();
    // An empty completed page carries no next address, so the run treats the keyword as having no
    // next page.
    perform(run_->PageCompleted(quillmere::CompletedPage{}));
}

void BatchRunner::pageFailed(const QUrl& url) {
    if (!isRunning()) return;
    // The engine tells why a load failed only after it reported the failure.
    QTimer::singleShot(0, this, [this, url] {
        if (!isRunning()) return;
        // A load that a later one replaced, or another page's, is not the
        // batch's failure: the page the batch asked for is still on its way.
        if (lastFailureAborted_) return;
        // The addresses are compared only when both are valid, ignoring a trailing slash.
        if (requested_.isValid() && lastFailedUrl_.isValid() &&
            lastFailedUrl_.adjusted(QUrl::StripTrailingSlash) !=
                requested_.adjusted(QUrl::StripTrailingSlash)) {
            return;
        }
        // Example: a 404 counts as a completed page with empty markup and title. A 429, a 503 or
        // no status at all (0) goes to the run as a failed request instead.
        const bool busy = lastHttpStatus_ == 429 || lastHttpStatus_ >= 500;
        if (lastHttpStatus_ > 0 && !busy) {
            // An error page that loaded (HTTP 404): a page without a next link.
            pageCompleted(url, QString(), QString());
        } else {
            // No answer, or a server that is failing or busy: tried again.
            loadLimit_->stop();
            perform(run_->PageFailed());
        }
    });
}

void BatchRunner::setRequestedUrl(const QUrl& url) {
    requested_ = url;
}

void BatchRunner::setCountsNew(bool on) {
    if (countsNew_ == on) return;
    countsNew_ = on;
    // No status is sent before the first batch, since there is nothing to show.
    if (run_) emit statusChanged(statusText());
}

void BatchRunner::addNew(int count) {
    // Counts of zero or less, and counts that arrive before any batch, are ignored.
    if (!run_ || count <= 0) return;
    fresh_ += count;
    emit statusChanged(statusText());
}

void BatchRunner::addRecords(int count) {
    if (!run_ || count <= 0) return;
    run_->AddRecords(count);
    emit statusChanged(statusText());
}

void BatchRunner::waitElapsed() {
    if (!run_) return;
    perform(run_->WaitElapsed());
}

void BatchRunner::loadLimitReached() {
    // A limit that runs out after the run stopped does nothing.
    if (!isRunning()) return;
    // A page that never finishes loading counts as one that failed.
    emit stopLoadingRequested();
    perform(run_->PageFailed());
}

void BatchRunner::perform(const quillmere::BatchStep& step) {
    using Kind = quillmere::BatchStep::Kind;
    // Every real step cancels the load limit and the reminder, so each one only ever covers the
    // request or check that started it.
    if (step.kind != Kind::None) {
        loadLimit_->stop();
        reminder_->stop();
    }
    switch (step.kind) {
        case Kind::None:
            break;
        case Kind::Search:
            emit statusChanged(statusText());
            // A load limit of 0 or less leaves requests without a time limit.
            if (loadLimitMs_ > 0) loadLimit_->start(loadLimitMs_);
            emit searchRequested(QString::fromStdString(step.text),
                                 QString::fromStdString(step.engine));
            break;
        case Kind::Navigate:
            emit statusChanged(statusText());
            if (loadLimitMs_ > 0) loadLimit_->start(loadLimitMs_);
            emit navigateRequested(QString::fromStdString(step.text),
                                   QString::fromStdString(step.keyword),
                                   QString::fromStdString(step.engine));
            break;
        case Kind::Wait:
            emit statusChanged(statusText());
            // The step's delay is narrowed to int, the range QTimer accepts.
            wait_->start(static_cast<int>(step.delay_ms));
            break;
        case Kind::AskVerification:
            emit statusChanged(statusText());
            reminder_->start(reminderMs_);
            emit verificationRequested();
            emit continuableChanged(canContinue());
            break;
        case Kind::End:
            // Stopping the pause timer keeps a pending pause from reaching the ended run.
            wait_->stop();
            emit statusChanged(statusText());
            emit runningChanged(false);
            emit continuableChanged(canContinue());
            // A stop is the user's own doing: nobody needs to be called.
            if (run_->end_reason() != quillmere::BatchEndReason::Stopped) {
                emit finished(statusText(), run_->records());
            }
            break;
    }
}
