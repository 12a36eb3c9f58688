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
// once their leaving is on disk. An edit inside a row rewrites that row in
// place and is not waited for.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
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
#include "io/session_store.h"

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
    // Appends the claimed sessions' rows to the result list in order, with
    // their origins (they then belong to this session's store), and deletes
    // them. Empty, or what could not be deleted and why.
    QString restoreOrphans();
    // Deletes the claimed sessions. Empty, or what could not be deleted and why.
    QString discardOrphans();
    // Lets go of the claimed sessions, leaving them for a later start.
    void releaseOrphans();

    // A list was saved with the text it holds now.
    void listSaved(const LineListMemo* list);
    // The result list or the filtered list holds lines not saved since they
    // last changed.
    bool hasUnsavedLines() const;

    // Returns once every change handed to the store so far is on disk.
    void waitForStore();
    // The database; empty until the first row was stored.
    QString storePath();
    QString storeFolder() const;

signals:
    // The store cannot be written; raised once, the capture goes on.
    void journalFailed(const QString& message);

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
        bool empty() const {
            return removed.empty() && rows.empty() && values.empty() && !clear_all;
        }
    };
    void collect(const quillmere::RecordChange& change, Pending& into);
    static quillmere::RowChange ToStored(Pending pending);
    // Hands `change` to the store's thread; with `wait`, returns once it is
    // committed.
    void apply(Pending change, bool wait);
    void flushPage(bool wait = false);
    void writeChanges();
    void reportFailure();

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
    std::uint64_t done_ = 0;
    bool stopping_ = false;
    std::string failure_;
    std::thread writer_;
    // The open page's rows, stored when its scan ends.
    Pending pending_;
    bool pageOpen_ = false;
    bool resultUnsaved_ = false;
    bool filteredUnsaved_ = false;
    bool reported_ = false;
    // The list's open end as last handed to the store.
    bool openEndKept_ = false;
    static constexpr const char* kOpenEndKey = "list.open_end";
    std::vector<std::unique_ptr<quillmere::OrphanSession>> orphans_;
    QStringList damaged_;
};
