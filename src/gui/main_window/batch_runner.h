// Runs a batch of searches in the window: for each keyword the search and the
// result pages its pager links to, with a random pause before each request,
// until the pages are done, a page has no next link, a load fails or the user
// stops it. The decisions are quillmere::BatchRun's; this object times the
// pauses, reads each completed page and tells the window what to do by signal.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <memory>

#include "core/batch_run.h"

class QTimer;
class QWebEnginePage;

class BatchRunner : public QObject {
    Q_OBJECT

public:
    explicit BatchRunner(QObject* parent = nullptr);
    ~BatchRunner() override;

    // Where the pauses come from (tests give fixed ones); by default uniform
    // random whole milliseconds between the bounds.
    void setDelaySource(quillmere::DelaySource delays) { delays_ = std::move(delays); }
    // The host of the search engine's result pages ("www.baidu.com", or
    // "127.0.0.1:PORT" in tests): after a security check, paging resumes with
    // the first completed page of this host.
    void setSearchHost(const QString& host) { searchHost_ = host; }
    // Watches the browser's loads, to tell a load that failed (no answer) from
    // an error page that did load (HTTP 404 or 500).
    void watch(QWebEnginePage* page);

    bool isRunning() const { return run_ && run_->running(); }
    bool awaitingVerification() const { return run_ && run_->awaiting_verification(); }
    // "关键字 i/n · 第 j/m 页 · 记录 k" while running, the end text afterwards,
    // empty before the first batch.
    QString statusText() const;
    // The batch pane's texts.
    static QString placeText(const quillmere::BatchPlace& place);
    static QString endText(quillmere::BatchEndReason reason);
    static QString verificationText();

    // Starts a batch over `keywords` (in order), `pages` pages each, pausing
    // between `minSeconds` and `maxSeconds`. A running batch is stopped first.
    void start(const QStringList& keywords, int pages, int minSeconds, int maxSeconds);
    // Ends the paging at once; a page already loading may still complete.
    void stop();

    // A top-level page completed and was read: its address, title and body markup.
    void pageCompleted(const QUrl& url, const QString& title, const QString& markup);
    // A top-level load ended without success.
    void pageFailed(const QUrl& url);
    // Records the capture appended to the result list while the batch runs.
    void addRecords(int count);

signals:
    // Run the batch search for `keyword`, as the batch search button does.
    void searchRequested(const QString& keyword);
    // Open `address` in the browser, capture staying on.
    void navigateRequested(const QString& address);
    // The page is the security check: show the browser and ask the user.
    void verificationRequested();
    void statusChanged(const QString& text);
    void runningChanged(bool running);

private:
    void perform(const quillmere::BatchStep& step);
    void waitElapsed();

    std::unique_ptr<quillmere::BatchRun> run_;
    quillmere::DelaySource delays_;
    QString searchHost_;
    QTimer* wait_;
    // The last failed load was an HTTP error status: the page did load.
    bool lastFailureWasHttpStatus_ = false;
};
