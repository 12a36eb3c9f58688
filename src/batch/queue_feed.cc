/*
 * Feeds a run keywords from a shared PostgreSQL keyword queue, one at a time. Every queue call
 * goes through post(), which runs it on a WorkerThread and retries it with the configured pauses
 * while the connection is lost. On success post() hands the follow-up back to this object's
 * thread; a server refusal ends the attempt with refused(). start() loads the keywords and then
 * takes one; take() leases a keyword, renews it every third of the lease, or emits finished when
 * nothing is open, or polls again. done() and failed() close the held keyword and take the next;
 * stop() drains the worker and releases a keyword taken but not closed.
 */
#include "batch/queue_feed.h"

#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "capture/worker_thread.h"

namespace {

std::string Utf8(const QString& text) {
    return text.toStdString();
}

}  // namespace

QueueFeed::QueueFeed(const Settings& settings, QObject* parent)
    : QObject(parent),
      settings_(settings),
      queue_(std::make_unique<quillmere::PgKeywordQueue>(Utf8(settings.address))),
      worker_(std::make_unique<WorkerThread>()),
      renew_(new QTimer(this)),
      poll_(new QTimer(this)) {
    // With no delays given, a lost connection is tried again every second.
    if (settings_.retryDelaysMs.isEmpty()) settings_.retryDelaysMs = {1000};
    // The poll interval defaults to a third of the lease, kept within 200 to 5000 ms; e.g. a 300 s
    // lease gives 5000 ms and a 1 s lease 333 ms.
    if (settings_.pollMs <= 0)
        settings_.pollMs = std::clamp(settings_.leaseSeconds * 1000 / 3, 200, 5000);
    // A third of the lease: two renewals may be lost before it runs out.
    renew_->setInterval(std::max(1, settings_.leaseSeconds * 1000 / 3));
    connect(renew_, &QTimer::timeout, this, [this] {
        // renewing_ keeps renewals from overlapping: a tick while one is still on the worker is
        // skipped.
        if (!held_ || renewing_) return;
        renewing_ = true;
        // The lease is copied so that the worker's call is unaffected when held_ changes on this
        // thread meanwhile.
        const quillmere::QueueLease lease = *held_;
        const int seconds = settings_.leaseSeconds;
        // The flag is shared between the worker's call, which sets it through Renew, and the
        // follow-up, which reads it on this thread.
        auto held = std::make_shared<bool>(true);
        post(
            [lease, seconds, held](quillmere::PgKeywordQueue& queue, quillmere::IoError* err) {
                return queue.Renew(lease, seconds, held.get(), err);
            },
            [this, lease, held] {
                renewing_ = false;
                // The loss is reported only while the same lease (id and attempt) is still held,
                // so a renewal that returns after the keyword was closed or replaced says nothing.
                if (!*held && held_ && held_->id == lease.id && held_->attempt == lease.attempt) {
                    emit leaseLost(QString::fromStdString(lease.keyword));
                }
            });
    });
    poll_->setSingleShot(true);
    poll_->setInterval(settings_.pollMs);
    // The timer is single-shot: each poll is one take(), and take() starts it again only while
    // others hold the open keywords.
    connect(poll_, &QTimer::timeout, this, &QueueFeed::take);
}

QueueFeed::~QueueFeed() {
    // The destructor runs stop(), which finishes the worker before the queue and worker members
    // go.
    stop();
}

std::optional<QString> QueueFeed::held() const {
    if (!held_) return std::nullopt;
    return QString::fromStdString(held_->keyword);
}

void QueueFeed::post(Call call, std::function<void()> then, bool takes) {
    WorkerThread* worker = worker_.get();
    quillmere::PgKeywordQueue* queue = queue_.get();
    // The delays, queue and worker are captured by value or pointer, so the worker thread never
    // reads settings_ or the unique_ptrs.
    const QList<int> delays = settings_.retryDelaysMs;
    std::atomic<bool>* ending = &ending_;
    worker->post([this, worker, queue, delays, ending, takes, call = std::move(call),
                  then = std::move(then)] {
        // A run that ends takes nothing more.
        if (takes && ending->load()) return;
        int attempt = 0;
        for (;;) {
            quillmere::IoError err;
            if (call(*queue, &err)) {
                // reconnected() is emitted only when an earlier attempt of this same call failed.
                if (attempt > 0) worker->handBack([this] { emit reconnected(); });
                worker->handBack(then);
                return;
            }
            // A failure with the connection still up is the server refusing: it is reported once
            // and never retried.
            if (!queue->lost()) {
                worker->handBack([this, err] { emit refused(err); });
                return;
            }
            // A run that ends tries once.
            if (ending->load()) return;
            // The last delay repeats; e.g. with {1000, 5000} the pauses are 1000, then 5000 on
            // every later attempt.
            const int delay = delays[std::min<qsizetype>(attempt, delays.size() - 1)];
            ++attempt;
            worker->handBack([this, err, delay] { emit connectionLost(err, delay); });
            // The pause, cut short when the feed stops.
            const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(delay);
            // The pause is slept in 50 ms steps so that stop() cuts it short within about 50 ms.
            while (std::chrono::steady_clock::now() < until) {
                if (ending->load()) return;
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        }
    });
}

void QueueFeed::start(const QStringList& keywords) {
    std::vector<std::string> list;
    list.reserve(static_cast<std::size_t>(keywords.size()));
    for (const QString& keyword : keywords) list.push_back(Utf8(keyword));
    const std::string queueName = Utf8(settings_.queue);
    // The count of keywords added is written on the worker and read by the follow-up on this
    // thread.
    auto added = std::make_shared<std::int64_t>(0);
    post([list = std::move(list), queueName, added](
             quillmere::PgKeywordQueue& queue,
             quillmere::IoError* err) { return queue.Load(queueName, list, added.get(), err); },
         [this, added] {
             emit loaded(*added);
             // Taking only after the load has succeeded means a run never takes before its own
             // keywords are in the queue.
             take();
         });
}

void QueueFeed::take() {
    // Nothing is taken after stop() or while a keyword is held, so one run holds at most one
    // keyword.
    if (stopped_ || held_) return;
    const std::string queueName = Utf8(settings_.queue);
    const std::string machine = Utf8(settings_.machine);
    const int seconds = settings_.leaseSeconds;
    auto take = std::make_shared<quillmere::QueueTake>();
    std::optional<quillmere::QueueLease>* takenHere = &takenHere_;
    post(
        [queueName, machine, seconds, take, takenHere](quillmere::PgKeywordQueue& queue,
                                                       quillmere::IoError* err) {
            if (!queue.Take(queueName, machine, seconds, take.get(), err)) return false;
            // takenHere_ is set on the worker as soon as the take succeeds, so stop() can release
            // the keyword even if the follow-up never runs.
            if (take->lease) *takenHere = take->lease;
            return true;
        },
        [this, take] {
            // If the feed stopped meanwhile, the lease is not adopted; stop() releases what
            // takenHere_ holds.
            if (stopped_) return;
            if (take->lease) {
                held_ = take->lease;
                renew_->start();
                emit taken(QString::fromStdString(take->lease->keyword),
                           QString::fromStdString(take->lease->taken_over_from));
            } else if (take->open == 0) {
                emit finished();
            } else {
                // Others hold the rest: ask again, to take over a lease that runs out.
                poll_->start();
            }
        },
        true);
}

void QueueFeed::finishKeyword(Call call) {
    if (!held_) return;
    // held_ is cleared first so that the renewal timer has nothing to renew and take() below is
    // not blocked.
    held_.reset();
    renew_->stop();
    std::optional<quillmere::QueueLease>* takenHere = &takenHere_;
    post(
        [call = std::move(call), takenHere](quillmere::PgKeywordQueue& queue,
                                            quillmere::IoError* err) {
            if (!call(queue, err)) return false;
            // takenHere_ is cleared only when the closing call succeeds, so stop() releases a
            // keyword whose done or failed never reached the server.
            takenHere->reset();
            return true;
        },
        [] {});
    // The next take is posted right after the closing call.
    take();
}

void QueueFeed::done(qint64 records) {
    if (!held_) return;
    // The lease is copied before finishKeyword clears held_.
    const quillmere::QueueLease lease = *held_;
    finishKeyword([lease, records](quillmere::PgKeywordQueue& queue, quillmere::IoError* err) {
        bool counted = false;
        return queue.Done(lease, records, &counted, err);
    });
}

void QueueFeed::failed(const QString& reason) {
    if (!held_) return;
    const quillmere::QueueLease lease = *held_;
    const std::string why = Utf8(reason);
    finishKeyword([lease, why](quillmere::PgKeywordQueue& queue, quillmere::IoError* err) {
        return queue.Failed(lease, why, err);
    });
}

void QueueFeed::stop() {
    if (stopped_) return;
    // stop() runs only once, so the destructor after an explicit stop() does nothing more.
    stopped_ = true;
    renew_->stop();
    poll_->stop();
    // What was asked runs, once (a done keyword is marked done), takes
    // nothing more, and a call being tried again gives up.
    ending_ = true;
    worker_->finish();
    held_.reset();
    // The thread is gone: the queue is this thread's now. A keyword taken
    // and not done goes back to the queue.
    if (takenHere_) {
        quillmere::IoError err;
        // The release's error is not reported; the lease is forgotten either way.
        queue_->Release(*takenHere_, &err);
        takenHere_.reset();
    }
}
