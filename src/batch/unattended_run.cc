#include "batch/unattended_run.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QProcess>
#include <QRandomGenerator>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QSysInfo>
#include <QTimer>
#include <cmath>
#include <cstdio>

#include "batch/queue_feed.h"
#include "capture/batch_runner.h"
#include "capture/capture_controller.h"
#include "capture/capture_stream.h"
#include "capture/library_recorder.h"
#include "capture/page_source.h"
#include "capture/result_rows.h"
#include "capture/session_recovery.h"
#include "capture/session_writer.h"
#include "io/pg_connection.h"
#include "io/termination_signals.h"

namespace {

// How long the end waits for the pages under way to reach the result rows.
constexpr int kIdleLimitMs = 30000;
// How long the end waits for a record library's server that can't be
// reached, so that the pages waiting for it go in.
constexpr qint64 kLibraryWaitMs = 5 * 60 * 1000;

}  // namespace

UnattendedRun::UnattendedRun(const BatchOptions& options, const UnattendedConfig& config,
                             QObject* parent)
    : QObject(parent),
      options_(options),
      config_(config),
      pages_(std::make_unique<PageSource>()),
      capture_(std::make_unique<CaptureController>(config.capture, pages_.get())),
      terminal_(!options.quiet && isatty(STDERR_FILENO) == 1) {
    const ScanParameters parameters{options.prefix, options.marker, options.window};
    capture_->setScanParameters([parameters] { return parameters; });
    capture_->setSkipRepeats(options.skipRepeats);
    capture_->setNewOnly(options.newOnly);
    if (!options.engines.isEmpty()) capture_->setEngines(options.engines);
    capture_->batchRunner()->setLoadLimit(config.loadLimitMs);

    connect(capture_.get(), &CaptureController::batchStatusChanged, this,
            &UnattendedRun::showProgress);
    // The check was passed: paging goes on, and its window goes.
    connect(capture_.get(), &CaptureController::batchStatusChanged, this, [this] {
        if (checkWindow_ && !capture_->batchRunner()->awaitingVerification()) closeCheckWindow();
    });
    connect(capture_.get(), &CaptureController::recordsSighted, this,
            [this](int /*found*/, int fresh) { fresh_ += fresh; });
    connect(capture_->batchRunner(), &BatchRunner::finished, this, [this] {
        const quillmere::BatchRun* run = capture_->batchRunner()->run();
        const bool pagesFailed =
            run != nullptr && run->end_reason() == quillmere::BatchEndReason::FailedPage;
        if (queue_) {
            keywordEnded(pagesFailed);
        } else if (pagesFailed) {
            end(batch_status::kPagesFailed);
        } else {
            // Whether records were found is known once the last page is in.
            end(batch_status::kRecords);
        }
    });
    connect(capture_.get(), &CaptureController::verificationNeeded, this, [this] {
        if (options_.onCheck == BatchOptions::OnCheck::Stop) {
            std::fputs(
                "quillmere batch: the search engine showed its security check; stopped "
                "(the records so far are kept: --resume goes on once it is passed)\n",
                stderr);
            end(batch_status::kSecurityCheck);
            return;
        }
        notify(tr("需要安全验证"), BatchRunner::verificationText());
        const bool window = config_.checkWindow != nullptr;
        std::fprintf(stderr,
                     "quillmere batch: the search engine showed its security check; waiting "
                     "up to %d minutes for it to be passed%s\n",
                     options_.waitMinutes, window ? " (in the window that shows it)" : "");
        if (window && !checkWindow_) checkWindow_ = config_.checkWindow(pages_->page());
        if (checkWait_ == nullptr) {
            checkWait_ = new QTimer(this);
            checkWait_->setSingleShot(true);
            connect(checkWait_, &QTimer::timeout, this, [this] {
                if (!capture_->batchRunner()->awaitingVerification()) return;
                std::fputs("quillmere batch: the security check was not passed in time; stopped\n",
                           stderr);
                end(batch_status::kSecurityCheck);
            });
        }
        checkWait_->start(options_.waitMinutes * config_.checkMinuteMs);
    });
    connect(capture_.get(), &CaptureController::failed, this, [](const quillmere::IoError& error) {
        std::fprintf(stderr, "quillmere batch: %s\n", error.Describe().c_str());
    });
    connect(capture_.get(), &CaptureController::libraryFailed, this,
            [this](const quillmere::IoError& error) {
                // A shared library's server that refuses (authentication,
                // permissions, a full disk) ends the run: the other machines
                // go on filling it, and this one would harvest in vain.
                if (quillmere::IsPostgresAddress(options_.library)) {
                    std::fprintf(stderr, "quillmere batch: %s\n", error.Describe().c_str());
                    end(batch_status::kUsage);
                    return;
                }
                std::fprintf(stderr,
                             "quillmere batch: the record library can't be used (%s); going on "
                             "without it\n",
                             error.Describe().c_str());
            });
    // A library's server that can't be reached: the run goes on, its pages
    // wait for the server (said once each way, unless -q).
    connect(capture_.get(), &CaptureController::libraryAway, this,
            [this](const quillmere::IoError& error) {
                if (options_.quiet) return;
                std::fprintf(stderr,
                             "quillmere batch: %s; going on, the records wait for the server\n",
                             error.Describe().c_str());
            });
    connect(capture_.get(), &CaptureController::libraryBack, this, [this] {
        if (options_.quiet) return;
        std::fputs(
            "quillmere batch: the record library's server is back; the records that "
            "waited are in\n",
            stderr);
    });
    watchSignals();
}

UnattendedRun::~UnattendedRun() {
    queue_.reset();
    // The window shows the page of the page source.
    checkWindow_.reset();
    // The capture reads the pages of the page source: it goes first.
    capture_.reset();
    pages_.reset();
}

bool UnattendedRun::keepsPlace() const {
    // A run of a queue leaves its keyword to the queue, not to --resume.
    if (queue_) return false;
    return status_ == batch_status::kSecurityCheck || status_ > batch_status::kSignalBase;
}

void UnattendedRun::notify(const QString& title, const QString& text) {
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
        qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) {
        return;
    }
    const QString program = QStandardPaths::findExecutable(QStringLiteral("notify-send"));
    if (program.isEmpty()) return;
    QProcess::startDetached(program, {QStringLiteral("--app-name=Quillmere"), title, text});
}

void UnattendedRun::closeCheckWindow() {
    QTimer::singleShot(0, this, [this] { checkWindow_.reset(); });
}

void UnattendedRun::watchSignals() {
    quillmere::IoError err;
    const int fd = quillmere::WatchTerminationSignals(&err);
    if (fd < 0) {
        std::fprintf(stderr, "quillmere batch: %s\n", err.Describe().c_str());
        return;
    }
    auto* watcher = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(watcher, &QSocketNotifier::activated, this, [this, fd] {
        const int signal = quillmere::TakeTerminationSignal(fd);
        if (signal == 0) return;
        end(batch_status::kSignalBase + signal);
    });
}

int UnattendedRun::exec() {
    clock_.start();
    QTimer::singleShot(0, this, &UnattendedRun::start);
    const int status = QCoreApplication::exec();
    checkWindow_.reset();
    if (lineOpen_) std::fputc('\n', stderr);
    SessionWriter* writer = capture_->sessionWriter();
    if (keepsPlace()) {
        writer->keepStoreForNextStart();
    } else {
        writer->waitForStore();
    }
    return status;
}

void UnattendedRun::start() {
    if (!options_.queue.isEmpty()) {
        startQueue();
        return;
    }
    if (options_.resume) {
        SessionRecovery* recovery = capture_->sessionRecovery();
        const EarlierSessions earlier = recovery->claim();
        for (const auto& problem : earlier.problems) {
            std::fprintf(stderr, "quillmere batch: %s\n", problem.Describe().c_str());
        }
        if (!earlier.offers()) {
            resumedNothing_ = true;
            end(batch_status::kUsage);
            return;
        }
        const CaptureController::Restored restored = capture_->restoreEarlierSessions();
        if (restored.notStored) {
            std::fprintf(stderr, "quillmere batch: %s\n", restored.notStored.Describe().c_str());
        }
        if (!earlier.batch) {
            // Every page was in: the records are all there is.
            end(batch_status::kRecords);
            return;
        }
        capture_->resumeBatch(earlier.batch->settings, earlier.batch->resume);
        return;
    }
    capture_->startBatch(options_.keywords, plan());
}

BatchPlan UnattendedRun::plan() const {
    BatchPlan plan;
    plan.pages = options_.pages;
    plan.minSeconds = options_.minSeconds;
    plan.maxSeconds = options_.maxSeconds;
    plan.retryDelaysMs = config_.retryDelaysMs;
    plan.loadLimitMs = config_.loadLimitMs;
    plan.skipRepeats = options_.skipRepeats;
    // Even one search of one page is retried and kept for --resume.
    plan.alwaysKept = true;
    return plan;
}

void UnattendedRun::end(int status) {
    if (ending_) {
        // A second signal while the end waits ends it at once.
        if (status > batch_status::kSignalBase) {
            status_ = status;
            QCoreApplication::exit(status_);
        }
        return;
    }
    ending_ = true;
    status_ = status;
    // The keyword held goes back to the queue, for another run.
    if (queue_) queue_->stop();
    if (checkWait_ != nullptr) checkWait_->stop();
    if (checkWindow_) closeCheckWindow();
    // A page that completes from now on is not the run's: it is not captured
    // (its records would come again on --resume).
    capture_->captureStream()->setEnabled(false);
    capture_->stopBatch();
    // The pages already read reach the result rows (and the store) first.
    QElapsedTimer waited;
    waited.start();
    idlePoll_ = new QTimer(this);
    idlePoll_->setInterval(20);
    connect(idlePoll_, &QTimer::timeout, this, [this, waited] {
        if (!capture_->isIdle() && waited.elapsed() < kIdleLimitMs) return;
        // Pages that wait for the library's server: a while longer (a
        // signal ends the wait).
        const LibraryRecorder* library = capture_->libraryRecorder();
        if (library != nullptr && library->usable() && library->isAway() &&
            waited.elapsed() < kIdleLimitMs + kLibraryWaitMs) {
            if (!libraryWaitSaid_ && !options_.quiet) {
                std::fputs(
                    "quillmere batch: waiting up to 5 minutes for the record library's "
                    "server\n",
                    stderr);
            }
            libraryWaitSaid_ = true;
            return;
        }
        idlePoll_->stop();
        // The last word: where the batch got to, with every record counted;
        // for a run of a queue, what it harvested.
        if (queue_) {
            QString line = QStringLiteral("queue %1: %2 keywords harvested by this run, %3 records")
                               .arg(options_.queue)
                               .arg(keywordsDone_)
                               .arg(capture_->resultRows()->records().size());
            if (capture_->libraryInUse()) line += QStringLiteral(" (%1 new)").arg(fresh_);
            say(line);
        } else if (const quillmere::BatchRun* run = capture_->batchRunner()->run()) {
            const std::optional<qint64> fresh =
                capture_->libraryInUse() ? std::optional<qint64>(fresh_) : std::nullopt;
            showProgress(BatchRunner::placeText(run->place(), fresh));
        }
        if (status_ == batch_status::kRecords && keywordFailed_)
            status_ = batch_status::kPagesFailed;
        if (status_ == batch_status::kRecords && capture_->resultRows()->records().size() == 0) {
            status_ = batch_status::kNoRecord;
        }
        QCoreApplication::exit(status_);
    });
    idlePoll_->start();
}

void UnattendedRun::showProgress(const QString& text) {
    if (options_.quiet || text.isEmpty()) return;
    QString line = text;
    // A run of a queue names the keyword it harvests.
    if (queue_) {
        if (const std::optional<QString> keyword = queue_->held()) {
            line = QStringLiteral("%1: %2").arg(*keyword, text);
        }
    }
    BatchRunner* runner = capture_->batchRunner();
    // A run of a queue can't tell how much is left: the others take keywords too.
    if (!queue_ && runner->isRunning() && runner->run() != nullptr) {
        const quillmere::BatchPlace place = runner->run()->place();
        const qint64 total = place.keywords * place.pages;
        const qint64 done = (place.keyword - 1) * place.pages + (place.page - 1);
        if (pagesAtStart_ < 0) pagesAtStart_ = done;
        const qint64 doneHere = done - pagesAtStart_;
        if (doneHere > 0 && total > done) {
            const double perPage = static_cast<double>(clock_.elapsed()) / doneHere;
            const auto minutes =
                static_cast<qint64>(std::ceil(perPage * static_cast<double>(total - done) / 60000));
            line += tr(" · 剩余约 %1 分").arg(minutes);
        }
    }
    if (line == lastLine_) return;
    // A log gets a line a page (and each end, retry or check): the counts
    // that change while a page is scanned wait for the next page's line.
    if (!terminal_ && runner->isRunning() && runner->run() != nullptr &&
        !runner->awaitingVerification()) {
        const quillmere::BatchPlace place = runner->run()->place();
        const qint64 key = place.keyword * 1000000 + place.page * 10 + place.retry;
        if (key == loggedPlace_) return;
        loggedPlace_ = key;
    } else {
        loggedPlace_ = -1;
    }
    lastLine_ = line;
    const QByteArray bytes = line.toUtf8();
    if (terminal_) {
        // One line, redrawn in place.
        std::fprintf(stderr, "\r%s\033[K", bytes.constData());
        lineOpen_ = true;
    } else {
        std::fprintf(stderr, "%s\n", bytes.constData());
    }
    std::fflush(stderr);
}

void UnattendedRun::say(const QString& text) {
    if (options_.quiet) return;
    if (lineOpen_) {
        std::fputc('\n', stderr);
        lineOpen_ = false;
    }
    const QByteArray bytes = text.toUtf8();
    std::fprintf(stderr, "quillmere batch: %s\n", bytes.constData());
    std::fflush(stderr);
    lastLine_.clear();
}

void UnattendedRun::startQueue() {
    QueueFeed::Settings settings;
    settings.address = QString::fromStdString(options_.library);
    settings.queue = options_.queue;
    settings.machine = config_.machine.isEmpty() ? QSysInfo::machineHostName() : config_.machine;
    settings.leaseSeconds = options_.leaseSeconds;
    settings.pollMs = config_.queuePollMs;
    queue_ = std::make_unique<QueueFeed>(settings);
    const QString name = options_.queue;
    connect(queue_.get(), &QueueFeed::loaded, this, [this, name](qint64 added) {
        if (!options_.keywords.isEmpty()) {
            say(QStringLiteral("queue %1: %2 of %3 keywords added")
                    .arg(name)
                    .arg(added)
                    .arg(options_.keywords.size()));
        }
    });
    connect(queue_.get(), &QueueFeed::taken, this,
            [this, name](const QString& keyword, const QString& from) {
                if (ending_) return;
                say(from.isEmpty() ? QStringLiteral("queue %1: taking \"%2\"").arg(name, keyword)
                                   : QStringLiteral("queue %1: taking over \"%2\" from %3, whose "
                                                    "lease ran out")
                                         .arg(name, keyword, from));
                // The pause between requests comes between keywords too.
                const int ms = keywordsHarvested_ == 0 ? 0
                                                       : QRandomGenerator::global()->bounded(
                                                             options_.minSeconds * 1000,
                                                             options_.maxSeconds * 1000 + 1);
                QTimer::singleShot(ms, this, [this, keyword] { harvest(keyword); });
            });
    connect(queue_.get(), &QueueFeed::finished, this, [this, name] {
        say(QStringLiteral("queue %1: every keyword is done or failed").arg(name));
        end(batch_status::kRecords);
    });
    connect(queue_.get(), &QueueFeed::refused, this, [this](const quillmere::IoError& error) {
        std::fprintf(stderr, "quillmere batch: queue %s: %s\n", options_.queue.toUtf8().constData(),
                     error.Describe().c_str());
        end(batch_status::kUsage);
    });
    connect(queue_.get(), &QueueFeed::connectionLost, this,
            [this](const quillmere::IoError& error, int retryMs) {
                say(QStringLiteral("the queue's server can't be reached (%1); trying again in %2 s")
                        .arg(QString::fromStdString(error.Describe()))
                        .arg((retryMs + 999) / 1000));
            });
    connect(queue_.get(), &QueueFeed::reconnected, this,
            [this] { say(QStringLiteral("the queue's server answers again")); });
    connect(queue_.get(), &QueueFeed::leaseLost, this, [this](const QString& keyword) {
        say(QStringLiteral("\"%1\" was taken over by another run (its lease ran out)")
                .arg(keyword));
    });
    queue_->start(options_.keywords);
}

void UnattendedRun::harvest(const QString& keyword) {
    if (ending_) return;
    ++keywordsHarvested_;
    rowsAtKeyword_ = static_cast<qsizetype>(capture_->resultRows()->records().size());
    capture_->startBatch(QStringList{keyword}, plan());
}

void UnattendedRun::keywordEnded(bool pagesFailed) {
    if (ending_) return;
    // The records of its last pages reach the result rows first.
    auto* wait = new QTimer(this);
    wait->setInterval(20);
    QElapsedTimer waited;
    waited.start();
    connect(wait, &QTimer::timeout, this, [this, wait, waited, pagesFailed] {
        if (!capture_->isIdle() && waited.elapsed() < kIdleLimitMs) return;
        wait->stop();
        wait->deleteLater();
        if (ending_) return;
        const qint64 records =
            static_cast<qint64>(capture_->resultRows()->records().size()) - rowsAtKeyword_;
        ++keywordsDone_;
        if (pagesFailed) {
            keywordFailed_ = true;
            queue_->failed(QStringLiteral("its pages kept failing after the retries"));
        } else {
            queue_->done(records);
        }
    });
    wait->start();
}
