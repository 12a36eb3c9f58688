// What the main window keeps so that nothing the user collected is lost: the
// session store, which holds the result list's rows with their origins, and
// whether the two lists hold lines that were not saved since they last changed.
//
// A captured page's rows go to the store in one transaction when its scan
// ends, written by a thread of the store's own so the window never waits for
// the disk. Every other change of the rows is handed to that thread at once
// (one that removes nothing, made while a page's scan is under way, goes with
// that page's rows); a change that removes rows ("CLR", "去重", an edit that
// deletes or joins whole rows) is waited for, so the rows leave the list only
// once their leaving is on disk, or once one attempt to write it failed. An
// edit inside a row rewrites that row in place and is not waited for.
//
// A change that can't be written (a full disk) stays queued, in order, with
// everything handed over after it. The store's thread tries again when the
// next change comes and on a timer, until the queue goes in; then the store
// holds the list as it is, each transaction of the catching up one state the
// list had. Meanwhile the window is told how many records wait, and when the
// store has caught up.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/batch_run.h"
#include "core/record_list.h"
#include "io/session/earlier_sessions.h"
#include "io/session/session_store.h"

class LineListMemo;
class RecordBinding;

class SessionKeeper : public QObject {
    Q_OBJECT

public:
    // The store goes to `folder` (empty: the user's state folder); the result
    // rows are kept, and both lists are watched for what is unsaved.
    SessionKeeper(const QString& folder, RecordBinding* resultRows, LineListMemo* filteredList,
                  QObject* parent = nullptr);
    ~SessionKeeper() override;

    // Named values kept with the rows (the store's, see SessionStore), each
    // set or, without a value, removed.
    using Values = std::map<std::string, std::optional<std::string>>;
    // The keys of a batch's settings and resume point.
    static constexpr const char* kBatchSettingsKey = "batch.settings";
    static constexpr const char* kBatchResumeKey = "batch.resume";

    // A captured page's scan begins / ends: the rows it appends are stored
    // together when it ends, in one transaction with `values` (a batch's
    // place after that page).
    void pageStarted();
    void pageDone(Values values = {});
    // Stores `values` on their own, after what was handed over before but
    // without waiting for a page whose scan is under way.
    void setValues(Values values);

    // The sessions of earlier runs that ended without a clean exit, claimed
    // (locked) by this window until restored, discarded or released. Damaged
    // ones are renamed aside at once and named in damagedOrphans().
    void claimOrphans();
    qint64 orphanRecordCount() const;
    // The batch the newest claimed session was running and had not finished:
    // its settings and where it goes on. False when there is none.
    bool orphanBatch(quillmere::BatchSettings* settings, quillmere::BatchResume* resume) const;
    // "<file>: <what is wrong>" for each damaged session kept aside.
    const QStringList& damagedOrphans() const { return damaged_; }
    // How many sessions were claimed.
    int orphanSessionCount() const { return static_cast<int>(orphans_.size()); }
    // What became of a restore.
    struct Restored {
        // Empty, or why this session's store can't hold the restored rows
        // yet: the earlier sessions stay on disk (claimed) until it does.
        QString notStored;
        // Empty, or what could not be deleted and why.
        QString notRemoved;
    };
    // Appends the claimed sessions' rows to the result list in the order the
    // sessions ran, with their origins (they then belong to this session's
    // store), and deletes them once this session's store holds the rows.
    Restored restoreOrphans();
    // Deletes the claimed sessions. Empty, or what could not be deleted and why.
    QString discardOrphans();
    // Lets go of the claimed sessions, leaving them for a later start.
    void releaseOrphans();

    // A list was saved with the text it holds now.
    void listSaved(const LineListMemo* list);
    // The result list or the filtered list holds lines not saved since they
    // last changed.
    bool hasUnsavedLines() const;

    // Returns once every change handed to the store so far is on disk, or
    // the store's thread has tried to write it (again) after this call.
    void waitForStore();
    // The database; empty until the first row was stored.
    QString storePath();
    QString storeFolder() const;
    // How long the store's thread waits before it tries a failed write
    // again when no change comes first.
    void setRetryInterval(int ms);
    // Every change handed to the store so far is on disk.
    bool caughtUp();

    // The end of the window leaves this session's store on disk, to be
    // offered at the next start (an end by a signal while a list holds
    // unsaved lines): what is queued is written first.
    void keepStoreForNextStart();

signals:
    // The store can't be written; raised when it begins to fail (once until
    // it has caught up again), the capture goes on.
    void journalFailed(const QString& message);
    // While the store can't be written: how many records wait for it, and
    // why it can't be written (as the store says it).
    void storeBehind(qint64 records, const QString& message);
    // Everything that waited is written.
    void storeCaughtUp();
    // Earlier sessions that were restored could not be deleted once this
    // session's store held their rows.
    void restoredSessionsLeft(const QString& problem);

private:
    void rowsChanged(const quillmere::RecordChange& change);
    // Adds `change` to `into` as rows of the list as it is now.
    // A change as the store's thread takes it: the rows as they are now (their
    // text and a share of their origin), made into stored rows over there.
    // Rows on their way to the store, packed: their texts one after the other
    // in one buffer (a page of many rows costs a few large blocks, not a
    // block a row), their positions, and their origins as runs.
    struct PackedRows {
        std::string texts;
        std::vector<std::size_t> ends;  // where each row's text ends in `texts`
        std::vector<std::int64_t> positions;
        // (first row, origin) wherever the origin changes.
        std::vector<std::pair<std::size_t, std::shared_ptr<const quillmere::Provenance>>> origins;
        std::size_t size() const { return positions.size(); }
        bool empty() const { return positions.empty(); }
        void add(const quillmere::RecordRow& row);
        void append(PackedRows&& more);
    };
    struct Pending {
        std::vector<std::int64_t> removed;
        PackedRows rows;
        std::map<std::string, std::optional<std::string>> values;
        bool clear_all = false;
        // The last change it holds, counted from 1 in the order handed over.
        std::uint64_t ticket = 0;
        bool empty() const {
            return removed.empty() && rows.empty() && values.empty() && !clear_all;
        }
    };
    void collect(const quillmere::RecordChange& change, Pending& into);
    static quillmere::RowChange ToStored(const Pending& pending);
    // Hands `change` to the store's thread; with `wait`, returns once it is
    // committed or was tried. Returns the ticket of the last change handed
    // over.
    std::uint64_t apply(Pending change, bool wait);
    std::uint64_t flushPage(bool wait = false);
    void writeChanges();
    // Records waiting in the queue (mutex_ held).
    qint64 waitingRecords() const;
    // Tells the window how the store is doing; on the window's thread.
    void reportState();
    void postState();
    // Deletes the restored sessions once the store holds their rows; a
    // problem is signalled.
    void removeRestored();
    // Deletes them; empty, or what could not be deleted and why.
    QString removeRestoredNow();

    RecordBinding* resultRows_;
    LineListMemo* resultList_;
    LineListMemo* filteredList_;
    quillmere::SessionStore store_;
    // The store's thread and what it has still to write.
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable written_;
    std::deque<Pending> queue_;
    std::uint64_t queued_ = 0;
    // The last change committed; the attempts that failed so far.
    std::uint64_t committed_ = 0;
    std::uint64_t failures_ = 0;
    bool stopping_ = false;
    // The last attempt failed: the front of the queue waits for a retry.
    bool stalled_ = false;
    bool retryNow_ = false;
    std::chrono::milliseconds retryInterval_{5000};
    std::string failure_;
    // The store's file as its thread last left it.
    std::string storePath_;
    bool statePosted_ = false;
    std::thread writer_;
    // The open page's rows, stored when its scan ends.
    Pending pending_;
    bool pageOpen_ = false;
    bool resultUnsaved_ = false;
    bool filteredUnsaved_ = false;
    // A failure was said and the catching up is still to be said.
    bool failureSaid_ = false;
    qint64 behindSaid_ = -1;
    bool keepStore_ = false;
    // The list's open end as last handed to the store.
    bool openEndKept_ = false;
    static constexpr const char* kOpenEndKey = "list.open_end";
    std::vector<std::unique_ptr<quillmere::EarlierSession>> orphans_;
    // Sessions restored into the list, kept (and locked) until the store holds
    // their rows: the change that handed them over.
    std::vector<std::unique_ptr<quillmere::EarlierSession>> restored_;
    std::uint64_t restoredTicket_ = 0;
    QStringList damaged_;
};
