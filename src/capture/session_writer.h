// The session writer: keeps the result rows, and the filtered list's rows, in
// this run's session store (io/session/session_store.h) as they change, so
// that nothing the user collected is lost to a crash. It hears every change
// of the rows with the rows it changed (ResultRows::changed) and never reads
// rows back. Each list goes to a table of its own; a change of the filtered
// list never waits for a page's scan, and is never stored together with the
// result list's.
//
// Writing is behind: a thread of its own (WorkerThread, background priority)
// writes while the window goes on, so the window never waits for the disk. A
// captured page's rows go to the store in one transaction when its scan ends;
// every other change of the rows is handed over at once (one that removes
// nothing, made while a page's scan is under way, goes with that page's rows);
// a change that removes rows ("CLR", "去重", an edit that deletes or joins
// whole rows) is waited for, so the rows leave the view only once their
// leaving is on disk, or once one attempt to write it failed. An edit inside a
// row rewrites that row in place and is not waited for.
//
// A change that can't be written (a full disk) stays queued, in order, with
// everything handed over after it. The writer tries again when the next
// change comes and on a timer, until the queue goes in; then the store holds
// the list as it is, each transaction of the catching up one state the list
// had. Meanwhile its owner is told how many records wait, and when the store
// has caught up.
#pragma once

#include <QObject>
#include <QString>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "capture/result_rows.h"
#include "capture/worker_thread.h"
#include "io/session/session_store.h"

class QTimer;

class SessionWriter : public QObject {
    Q_OBJECT

public:
    // Named values kept with the rows (the store's, see SessionStore), each
    // set or, without a value, removed.
    using Values = std::map<std::string, std::optional<std::string>>;

    // The store goes to `folder` (empty: the user's state folder); the
    // changes of `rows` are kept as the result list.
    SessionWriter(const QString& folder, ResultRows* rows, QObject* parent = nullptr);
    // The changes of `rows` are kept as the filtered list from now on.
    void keepFilteredRows(ResultRows* rows);
    // close(); then the store ends: deleted at a clean end, kept after
    // keepStoreForNextStart().
    ~SessionWriter() override;

    // Writes what waits (one more attempt for what failed) and ends the
    // writer's thread; changes after it are not kept.
    void close();

    // A captured page's scan begins / ends: the rows it appends are stored
    // together when it ends, in one transaction with `values` (a batch's
    // place after that page).
    void pageStarted();
    void pageDone(Values values = {});
    // Stores `values` on their own, after what was handed over before but
    // without waiting for a page whose scan is under way.
    void setValues(Values values);

    // Hands over what waits (the open page's rows too); with `wait`, returns
    // once it is on disk, or the writer has tried to write it (again) after
    // this call. Returns the ticket of the last change handed over (see
    // holds()).
    std::uint64_t flush(bool wait);
    // Returns once every change handed to the store so far is on disk, or
    // the writer has tried to write it (again) after this call.
    void waitForStore() { flush(true); }
    // Every change up to `ticket` is on disk.
    bool holds(std::uint64_t ticket);
    // Every change handed to the store so far is on disk.
    bool caughtUp();
    // Why the last attempt failed, as the store said it; no failure when none
    // did since the store last caught up.
    quillmere::IoError failure();

    // The database; empty until the first row was stored.
    QString storePath();
    QString storeFolder() const;
    // How long the writer waits before it tries a failed write again when no
    // change comes first.
    void setRetryInterval(int ms);

    // The end leaves this run's store on disk, to be offered at the next
    // start (an end by a signal while a list holds unsaved lines): what is
    // queued is written first.
    void keepStoreForNextStart();
    bool keepsStore() const { return keepStore_; }

    // Other keepers of what the capture finds (the record library) write on
    // this writer's thread too, so the disk is written from one thread:
    // `job` runs there after everything handed over before it; `call` (from
    // a job) runs back on the owner's thread, in order. Ignored once closed.
    void postJob(std::function<void()> job) { worker_.post(std::move(job)); }
    void handBack(std::function<void()> call) { worker_.handBack(std::move(call)); }

signals:
    // The store can't be written; raised when it begins to fail (once until
    // it has caught up again), the capture goes on.
    void storeFailed(const quillmere::IoError& error);
    // While the store can't be written: how many records wait for it, and
    // why it can't be written (as the store says it).
    void storeBehind(qint64 records, const quillmere::IoError& error);
    // Everything that waited is written (after a failure), or every change
    // handed over is on disk again.
    void storeCaughtUp();
    // Every change handed over so far is on disk (raised when the writer
    // reports its state).
    void written();

private:
    // A change as the writer's thread takes it.
    struct Pending {
        std::vector<std::int64_t> removed;
        PackedRows rows;
        Values values;
        bool clear_all = false;
        // The list whose rows these are.
        quillmere::SessionList list = quillmere::SessionList::kResults;
        // The last change it holds, counted from 1 in the order handed over.
        std::uint64_t ticket = 0;
        bool empty() const {
            return removed.empty() && rows.empty() && values.empty() && !clear_all;
        }
    };

    void rowsChanged(const RowsChange& change);
    void filteredChanged(const RowsChange& change);
    void collect(const RowsChange& change, Pending& into);
    static quillmere::RowChange ToStored(const Pending& pending);
    // Hands `change` to the writer's thread; with `wait`, returns once it is
    // committed or was tried. Returns the ticket of the last change handed
    // over.
    std::uint64_t apply(Pending change, bool wait);
    std::uint64_t flushPage(bool wait = false);
    // Writer's thread: writes the queue until it is empty or an attempt fails.
    void drain();
    // Records waiting in the queue (mutex_ held).
    qint64 waitingRecords() const;
    // Tells the owner how the store is doing; on the owner's thread.
    void reportState();
    // Writer's thread: a reportState() is on its way (once until it runs).
    void postState();

    quillmere::SessionStore store_;
    // What the writer's thread has still to write, and how far it got.
    std::mutex mutex_;
    std::condition_variable written_;
    std::deque<Pending> queue_;
    std::uint64_t queued_ = 0;
    // The last change committed; the attempts that failed so far.
    std::uint64_t committed_ = 0;
    std::uint64_t failures_ = 0;
    // The last attempt failed: the front of the queue waits for a retry.
    bool stalled_ = false;
    quillmere::IoError failure_;
    // The store's file as the writer's thread last left it.
    std::string storePath_;
    bool statePosted_ = false;
    // The open page's rows, stored when its scan ends.
    Pending pending_;
    bool pageOpen_ = false;
    // A failure was said and the catching up is still to be said.
    bool failureSaid_ = false;
    qint64 behindSaid_ = -1;
    bool keepStore_ = false;
    bool closed_ = false;
    // Each list's open end as last handed to the store, by SessionList.
    bool openEndKept_[2] = {false, false};
    // Tries a failed write again when no change comes first.
    QTimer* retry_;
    // Last: it ends before what its jobs use goes.
    WorkerThread worker_{WorkerThread::Priority::Background};
};
