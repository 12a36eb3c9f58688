// Runs a batch of searches: for each keyword the search and the
// result pages its pager links to, with a random pause before each request,
// until the pages are done, a page has no next link, a load fails for good or
// the user stops it. A request that fails (no answer, HTTP 5xx or 429, or no
// completed load within the load limit) is made again after the retry pauses.
// The decisions are quillmere::BatchRun's; this object times the pauses and
// the load limit, reads each completed page and tells its owner what to do by
// signal. After a batch stopped or failed, or while it waits at the security
// check, it can go on from the page after the last one it counted.
#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <memory>
#include <optional>

#include "core/batch_run.h"
#include "engines/engine_catalog.h"

class PageSource;
class QTimer;

class BatchRunner : public QObject {
    Q_OBJECT

public:
    explicit BatchRunner(QObject* parent = nullptr);
    ~BatchRunner() override;

    // Where the pauses come from (tests give fixed ones); by default uniform
    // random whole milliseconds between the bounds.
    void setDelaySource(quillmere::DelaySource delays) { delays_ = std::move(delays); }
    // The engines a batch's searches go to (by default the built-in ones).
    // Each gives its request's addresses, its pager rule and its security
    // check; after a check, paging resumes with the first completed page of
    // the host of its result pages.
    void setEngines(std::shared_ptr<const EngineCatalog> engines);
    // The engine of `id` (a batch's step), the default engine for an empty
    // or unknown id; null only when the catalogue has no engine at all.
    const Engine* engine(const QString& id) const;
    // Watches the loads of `pages`, to tell a load that failed (no answer)
    // from an error page that did load (HTTP 404 or 500).
    void watch(PageSource* pages);

    // The pauses before a failed request is made again, the longest wait for
    // a requested page to complete, and the wait before a security check that
    // is still unanswered is reminded once more.
    void setRetryDelays(const QList<int>& delaysMs) { retryDelaysMs_ = delaysMs; }
    void setLoadLimit(int ms) { loadLimitMs_ = ms; }
    void setReminderDelay(int ms) { reminderMs_ = ms; }

    bool isRunning() const { return run_ && run_->running(); }
    bool awaitingVerification() const { return run_ && run_->awaiting_verification(); }
    // "关键字 i/n · 第 j/m 页 · 记录 k" while running ("· 新 n" after it while
    // new records are counted), the end text afterwards, empty before the
    // first batch.
    QString statusText() const;
    // The batch pane's texts; `fresh`, when given, the records that were new.
    // With several engines the place names the engine (`engineName`).
    static QString placeText(const quillmere::BatchPlace& place,
                             std::optional<qint64> fresh = std::nullopt,
                             const QString& engineName = QString());
    static QString endText(quillmere::BatchEndReason reason);
    static QString verificationText();

    // Starts a batch over `keywords` (in order), `pages` pages each, pausing
    // between `minSeconds` and `maxSeconds`, each keyword on each of
    // `engines` (ids) in turn (none: the default engine). A running batch is
    // stopped first. With `retries`, failed requests are retried; a single
    // search of one page is not.
    void start(const QStringList& keywords, int pages, int minSeconds, int maxSeconds,
               bool retries = true, bool skipRepeats = false,
               const QStringList& engines = QStringList());
    // Goes on with an earlier batch from `from` (its settings as they were).
    void resume(const quillmere::BatchSettings& settings, const quillmere::BatchResume& from);
    // Goes on with the last batch from the page after the last one it
    // counted; only when canContinue().
    void continueLast();
    bool canContinue() const;
    // Ends the paging at once; a page already loading may still complete.
    void stop();

    // The settings and resume point of the batch (none before the first).
    const quillmere::BatchRun* run() const { return run_.get(); }
    // Counts the runs started, so late news of an earlier run can be told apart.
    int runNumber() const { return runNumber_; }

    // A top-level page completed and was read: its address, title and body
    // markup; `mayHoldRecords` false when its text can hold no record (an
    // engine that builds its pages from its address then has no next page).
    // True when the batch counted it as one of its pages.
    bool pageCompleted(const QUrl& url, const QString& title, const QString& markup,
                       bool mayHoldRecords = true);
    // The batch's search has no address (its engine can't write the
    // keyword): the keyword ends on that engine as on a page without a next page.
    void searchImpossible();
    // A top-level load ended without success.
    void pageFailed(const QUrl& url);
    // The address of the page the batch's last request loads.
    void setRequestedUrl(const QUrl& url);
    // Records that a capture of the batch appended to the result list.
    void addRecords(int count);
    // Whether the pane counts the records that were new (the record library
    // is on), and the new records a capture of the batch found.
    void setCountsNew(bool on);
    void addNew(int count);

signals:
    // Run the batch search for `keyword` on the engine `engine` (an id,
    // empty for the default), as the batch search button does.
    void searchRequested(const QString& keyword, const QString& engine);
    // Open `address`, a page of the batch's `keyword` on `engine` (an id,
    // empty for the default), in the browser, capture staying on.
    void navigateRequested(const QString& address, const QString& keyword, const QString& engine);
    // The page is the security check: show the browser and ask the user.
    void verificationRequested();
    // The security check is still unanswered after the reminder delay.
    void verificationReminder();
    void statusChanged(const QString& text);
    void runningChanged(bool running);
    // A batch began (or went on) with these settings and resume point.
    void started(const quillmere::BatchSettings& settings, const quillmere::BatchResume& from);
    // The batch ended other than by a stop: the end text, and the records it added.
    void finished(const QString& endText, qint64 records);
    // A requested page took longer than the load limit: stop loading it.
    void stopLoadingRequested();
    // Whether "继续" can go on with the last batch.
    void continuableChanged(bool can);

private:
    void begin(std::unique_ptr<quillmere::BatchRun> run);
    void perform(const quillmere::BatchStep& step);
    void waitElapsed();
    void loadLimitReached();

    std::unique_ptr<quillmere::BatchRun> run_;
    int runNumber_ = 0;
    bool countsNew_ = false;
    // New records of the batch since it started (or went on after a restart).
    qint64 fresh_ = 0;
    QList<int> retryDelaysMs_{5000, 20000};
    int loadLimitMs_ = 60000;
    int reminderMs_ = 10 * 60 * 1000;
    // The HTTP status of the last failed load when it was an error page that
    // did load (404, 500), else 0.
    int lastHttpStatus_ = 0;
    // The last failed load: its address, and whether another load replaced it.
    QUrl lastFailedUrl_;
    bool lastFailureAborted_ = false;
    // The page the batch asked for last.
    QUrl requested_;
    quillmere::DelaySource delays_;
    std::shared_ptr<const EngineCatalog> engines_;
    QTimer* wait_;
    QTimer* loadLimit_;
    QTimer* reminder_;
};
