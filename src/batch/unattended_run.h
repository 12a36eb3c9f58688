// One unattended run of `quillmere batch`: the capture without a window,
// driven through a batch (or through the batch of an interrupted run that it
// goes on with), with its progress on standard error, until the batch ends,
// stops at the security check or a termination signal comes. Then the
// records are where the capture keeps them (the result rows, the session
// store); the command writes the outputs from them.
#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

#include "batch/batch_options.h"
#include "capture/capture_config.h"
#include "capture/capture_plan.h"

class CaptureController;
class PageSource;
class QueueFeed;
class QSocketNotifier;
class QTimer;
class QWebEnginePage;

// Exit statuses of `quillmere batch`.
namespace batch_status {
inline constexpr int kRecords = 0;
inline constexpr int kNoRecord = 1;
inline constexpr int kUsage = 2;
inline constexpr int kSecurityCheck = 3;
inline constexpr int kPagesFailed = 4;
inline constexpr int kSignalBase = 128;
}  // namespace batch_status

// How a run without a window is built beyond its options: the program gives
// the defaults; tests point the searches at a local server and shorten the
// retries.
struct UnattendedConfig {
    CaptureConfig capture;
    QList<int> retryDelaysMs{5000, 20000};
    int loadLimitMs = 60000;
    int checkMinuteMs = 60000;
    // Shows the security check (the run's page) to a person while the run
    // waits for it to be passed; destroying what it returned closes it.
    // None: no window (no display), only the notification.
    std::function<std::unique_ptr<QObject>(QWebEnginePage* page)> checkWindow;
    // With --queue: this machine's name in the queue (default: the host's
    // name) and the wait before asking again when no keyword is free (0: a
    // third of the lease, at most 5 seconds).
    QString machine;
    int queuePollMs = 0;
};

class UnattendedRun : public QObject {
    Q_OBJECT

public:
    UnattendedRun(const BatchOptions& options, const UnattendedConfig& config,
                  QObject* parent = nullptr);
    ~UnattendedRun() override;

    // Starts the batch (or, with --resume, claims the interrupted run's
    // session, puts its records back and goes on with its batch), runs the
    // event loop until the run ends and returns its exit status (0, 1, 3, 4,
    // or 128 + the signal). False from started() when --resume found nothing.
    int exec();
    bool resumedNothing() const { return resumedNothing_; }

    CaptureController* capture() const { return capture_.get(); }
    // The run ended early (security check, signal): its session stays for --resume.
    bool keepsPlace() const;

private:
    void start();
    void end(int status);
    void showProgress(const QString& text);
    void watchSignals();
    // A desktop notification, where the desktop has a notification service.
    void notify(const QString& title, const QString& text);
    // The window of the security check goes once the check is passed or the
    // run ends (later: this may run inside one of its page's signals).
    void closeCheckWindow();
    // With --queue: the keywords come from the shared queue one at a time,
    // each a batch of its own, after the pause between requests.
    void startQueue();
    // The batch of this run's options (a keyword of the queue is one batch).
    BatchPlan plan() const;
    void harvest(const QString& keyword);
    // The batch of the held keyword ended: once its records are in, it is
    // done (or failed when its pages kept failing) and the next is taken.
    void keywordEnded(bool pagesFailed);
    void say(const QString& text);

    BatchOptions options_;
    bool libraryWaitSaid_ = false;
    UnattendedConfig config_;
    std::unique_ptr<PageSource> pages_;
    std::unique_ptr<CaptureController> capture_;
    std::unique_ptr<QueueFeed> queue_;
    // The result rows when the held keyword's batch began.
    qsizetype rowsAtKeyword_ = 0;
    int keywordsHarvested_ = 0;  // begun
    int keywordsDone_ = 0;       // ended, done or failed
    bool keywordFailed_ = false;
    QTimer* idlePoll_ = nullptr;
    QTimer* checkWait_ = nullptr;
    std::unique_ptr<QObject> checkWindow_;
    QElapsedTimer clock_;
    qint64 pagesAtStart_ = -1;
    // New records of this run's pages (the record library's word).
    qint64 fresh_ = 0;
    int status_ = -1;
    bool ending_ = false;
    bool resumedNothing_ = false;
    bool terminal_ = false;
    bool lineOpen_ = false;
    QString lastLine_;
    // The place (keyword, page, retry) of the last line of a log.
    qint64 loggedPlace_ = -1;
};
