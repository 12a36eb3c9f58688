// The keywords of a run of `quillmere batch --queue`: the shared keyword
// queue (io/pg_keyword_queue.h) spoken to off the run's thread, so that a
// slow or lost server never holds up the harvest. The run asks for the next
// keyword, says when it is done or failed, and hears back by signal; while it
// holds a keyword the feed renews its lease every third of the lease.
//
// A connection that is lost is tried again after growing pauses (1, 2, 5,
// 10, then every 30 seconds) while the harvest goes on; a refusal by the
// server (authentication, permissions, a newer format) ends the feed:
// refused(). When no keyword is free but other runs still hold some, the feed
// asks again every poll interval and takes over a keyword whose lease ran
// out; finished() once every keyword of the queue is done or failed.
#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

#include "io/io_error.h"
#include "io/pg_keyword_queue.h"

class QTimer;
class WorkerThread;

class QueueFeed : public QObject {
    Q_OBJECT

public:
    struct Settings {
        QString address;  // postgresql://…
        QString queue;
        QString machine;  // this machine's name, as the status shows it
        int leaseSeconds = 300;
        // The pauses before a lost connection is tried again; the last repeats.
        QList<int> retryDelaysMs{1000, 2000, 5000, 10000, 30000};
        // The wait before asking again when no keyword is free; 0: a third
        // of the lease, at most 5 seconds.
        int pollMs = 0;
    };

    explicit QueueFeed(const Settings& settings, QObject* parent = nullptr);
    // stop().
    ~QueueFeed() override;

    // Loads `keywords` into the queue (those it holds already stay as they
    // are), then takes the first free keyword.
    void start(const QStringList& keywords);
    // The keyword held was harvested with `records` records found, or was
    // given up for `reason`; the next free keyword is taken.
    void done(qint64 records);
    void failed(const QString& reason);
    // Ends the feed: a keyword still held goes back to the queue (one try:
    // when the server is away its lease runs out instead).
    void stop();

    // The keyword this run holds, if any.
    std::optional<QString> held() const;

signals:
    // `added` keywords of the run's were new to the queue.
    void loaded(qint64 added);
    // The run is to harvest `keyword`; `takenOverFrom` names the machine
    // whose lease on it ran out (empty for a keyword that was waiting).
    void taken(const QString& keyword, const QString& takenOverFrom);
    // Every keyword of the queue is done or failed.
    void finished();
    // The server refused: nothing more can be taken.
    void refused(const quillmere::IoError& error);
    // The connection was lost; tried again in `retryMs`. reconnected() once
    // a call went through again.
    void connectionLost(const quillmere::IoError& error, int retryMs);
    void reconnected();
    // The held keyword's lease was found taken over by another run (its
    // renewal came too late); the harvest goes on, and its Done counts only
    // when the other run's did not come first.
    void leaseLost(const QString& keyword);

private:
    using Call = std::function<bool(quillmere::PgKeywordQueue& queue, quillmere::IoError* err)>;
    // Posts `call` to the worker, tried again while the connection is lost;
    // `then` runs on this object's thread once it went through. A call that
    // `takes` a keyword is left out once the feed ends.
    void post(Call call, std::function<void()> then, bool takes = false);
    void take();
    void finishKeyword(Call call);

    Settings settings_;
    // Used on the worker's thread only, and on this one once it has ended.
    std::unique_ptr<quillmere::PgKeywordQueue> queue_;
    std::unique_ptr<WorkerThread> worker_;
    // The keyword held, as this thread knows it.
    std::optional<quillmere::QueueLease> held_;
    // The keyword taken and not yet done, failed or released, as the
    // worker's calls left it (the worker's until it has ended).
    std::optional<quillmere::QueueLease> takenHere_;
    std::atomic<bool> ending_{false};
    QTimer* renew_ = nullptr;
    QTimer* poll_ = nullptr;
    bool renewing_ = false;
    bool stopped_ = false;
};
