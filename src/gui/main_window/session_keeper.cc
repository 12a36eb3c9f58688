#include "gui/main_window/session_keeper.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <string>
#include <tuple>

#include "gui/records/line_list_memo.h"
#include "gui/records/record_binding.h"
#include "io/session/session_files.h"

namespace {

QString FromBytes(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

SessionKeeper::SessionKeeper(const QString& folder, RecordBinding* resultRows,
                             LineListMemo* filteredList, QObject* parent)
    : QObject(parent),
      resultRows_(resultRows),
      resultList_(resultRows->memo()),
      filteredList_(filteredList),
      store_(folder.isEmpty() ? quillmere::DefaultSessionFolder() : folder.toStdString()) {
    connect(resultRows_, &RecordBinding::rowsChanged, this, &SessionKeeper::rowsChanged);
    connect(resultList_, &LineListMemo::changed, this,
            [this] { resultUnsaved_ = resultList_->count() > 0; });
    connect(filteredList_, &LineListMemo::changed, this,
            [this] { filteredUnsaved_ = filteredList_->count() > 0; });
    writer_ = std::thread([this] { writeChanges(); });
}

SessionKeeper::~SessionKeeper() {
    flushPage();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        // What still waits gets one more attempt.
        retryNow_ = true;
    }
    wake_.notify_all();
    writer_.join();
    if (keepStore_) store_.KeepFiles();
    // A clean end lets the restored sessions go with this one's store; an
    // end that keeps this store keeps them too, unless it holds their rows.
    // (What can't be deleted now is offered, and said, at the next start.)
    if (!keepStore_ || committed_ >= restoredTicket_) removeRestoredNow();
}

void SessionKeeper::writeChanges() {
    // Storing is background work: the window's and the scan's threads go first.
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 10);
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        if (stalled_ && !retryNow_) {
            // A failed write is tried again after a while, or at once when a
            // change comes (or the window ends).
            wake_.wait_for(lock, retryInterval_, [this] { return retryNow_; });
            retryNow_ = true;
            continue;
        }
        wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        if (queue_.empty()) return;
        retryNow_ = false;
        Pending pending = std::move(queue_.front());
        queue_.pop_front();
        // Appends that wait behind it go in the same transaction: the store
        // then holds the state after the last of them.
        if (pending.removed.empty() && !pending.clear_all) {
            while (!queue_.empty() && queue_.front().removed.empty() && !queue_.front().clear_all) {
                pending.rows.append(std::move(queue_.front().rows));
                for (auto& [key, value] : queue_.front().values)
                    pending.values[key] = std::move(value);
                pending.ticket = queue_.front().ticket;
                queue_.pop_front();
            }
        }
        lock.unlock();
        const quillmere::RowChange change = ToStored(pending);
        std::string err;
        const bool ok = store_.Apply(change, &err);
        lock.lock();
        storePath_ = store_.path();
        if (ok) {
            committed_ = pending.ticket;
            stalled_ = false;
            if (!failure_.empty() && queue_.empty()) postState();
        } else {
            // It stays first in line, whole; nothing behind it goes before it.
            queue_.push_front(std::move(pending));
            ++failures_;
            stalled_ = true;
            failure_ = err.empty() ? store_.error() : err;
            postState();
        }
        written_.notify_all();
        if (!ok && stopping_) return;
    }
}

void SessionKeeper::postState() {
    if (statePosted_) return;
    statePosted_ = true;
    QMetaObject::invokeMethod(this, &SessionKeeper::reportState, Qt::QueuedConnection);
}

qint64 SessionKeeper::waitingRecords() const {
    // Rows before the last "CLR" are gone from the list anyway.
    qint64 rows = 0;
    for (auto it = queue_.rbegin(); it != queue_.rend(); ++it) {
        rows += static_cast<qint64>(it->rows.size());
        if (it->clear_all) break;
    }
    return rows;
}

void SessionKeeper::reportState() {
    std::string failure;
    qint64 waiting = 0;
    bool caughtUp = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        statePosted_ = false;
        waiting = waitingRecords();
        caughtUp = !stalled_ && queue_.empty() && committed_ == queued_;
        if (caughtUp) {
            failure_.clear();
        } else {
            failure = failure_;
        }
    }
    if (caughtUp) {
        removeRestored();
        if (failureSaid_) {
            failureSaid_ = false;
            behindSaid_ = -1;
            emit storeCaughtUp();
        }
        return;
    }
    if (failure.empty()) return;
    const QString message = FromBytes(failure);
    if (!failureSaid_) {
        failureSaid_ = true;
        emit journalFailed(message);
    }
    if (waiting != behindSaid_) {
        behindSaid_ = waiting;
        emit storeBehind(waiting, message);
    }
}

void SessionKeeper::waitForStore() {
    flushPage(true);
}

bool SessionKeeper::caughtUp() {
    std::lock_guard<std::mutex> lock(mutex_);
    return !stalled_ && queue_.empty() && committed_ == queued_;
}

void SessionKeeper::setRetryInterval(int ms) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        retryInterval_ = std::chrono::milliseconds(ms);
    }
    wake_.notify_all();
}

void SessionKeeper::keepStoreForNextStart() {
    waitForStore();
    keepStore_ = true;
}

QString SessionKeeper::storePath() {
    // The store's thread names the file when it first writes.
    waitForStore();
    std::lock_guard<std::mutex> lock(mutex_);
    return FromBytes(storePath_);
}

QString SessionKeeper::storeFolder() const {
    return FromBytes(store_.folder());
}

void SessionKeeper::pageStarted() {
    pageOpen_ = true;
}

void SessionKeeper::pageDone(Values values) {
    pageOpen_ = false;
    for (auto& [key, value] : values) pending_.values[key] = std::move(value);
    flushPage();
}

void SessionKeeper::setValues(Values values) {
    if (values.empty()) return;
    Pending change;
    change.values = std::move(values);
    if (!pageOpen_) flushPage();
    apply(std::move(change), false);
}

bool SessionKeeper::orphanBatch(quillmere::BatchSettings* settings,
                                quillmere::BatchResume* resume) const {
    for (auto it = orphans_.rbegin(); it != orphans_.rend(); ++it) {
        const auto& values = (*it)->values();
        const auto stored = values.find(kBatchSettingsKey);
        const auto place = values.find(kBatchResumeKey);
        if (stored == values.end() || place == values.end()) continue;
        quillmere::BatchSettings readSettings;
        quillmere::BatchResume readResume;
        if (!quillmere::DecodeBatchSettings(stored->second, &readSettings) ||
            !quillmere::DecodeBatchResume(place->second, &readResume) || readResume.finished) {
            continue;
        }
        *settings = std::move(readSettings);
        *resume = std::move(readResume);
        return true;
    }
    return false;
}

void SessionKeeper::rowsChanged(const quillmere::RecordChange& change) {
    const bool appendsOnly = !change.cleared_all && change.removed_positions.empty();
    if (pageOpen_ && appendsOnly) {
        // A page's rows are stored together when its scan ends.
        collect(change, pending_);
        return;
    }
    // Rows that are about to leave the list are stored as gone first; what a
    // page appended before goes ahead of it.
    flushPage();
    Pending now;
    collect(change, now);
    // Rows leave the list only once their leaving is on disk.
    apply(std::move(now), !change.removed_positions.empty() || change.cleared_all);
}

void SessionKeeper::collect(const quillmere::RecordChange& change, Pending& into) {
    if (change.cleared_all) {
        auto values = std::move(into.values);
        into = Pending{};
        into.values = std::move(values);
        into.clear_all = true;
    }
    // Whether the list ends without a line break, so a restored list ends as
    // this one did.
    if (change.last_row_open != openEndKept_) {
        openEndKept_ = change.last_row_open;
        into.values[kOpenEndKey] =
            openEndKept_ ? std::optional<std::string>("1") : std::optional<std::string>();
    }
    into.removed.insert(into.removed.end(), change.removed_positions.begin(),
                        change.removed_positions.end());
    const quillmere::RecordList& list = resultRows_->records();
    for (const quillmere::RowRange& range : change.upserted) {
        for (std::size_t i = range.first; i < range.first + range.count && i < list.size(); ++i) {
            into.rows.add(list.row(i));
        }
    }
}

void SessionKeeper::PackedRows::add(const quillmere::RecordRow& row) {
    if (origins.empty() || origins.back().second != row.origin) {
        origins.emplace_back(positions.size(), row.origin);
    }
    texts.append(row.text);
    ends.push_back(texts.size());
    positions.push_back(row.position);
}

void SessionKeeper::PackedRows::append(PackedRows&& more) {
    if (more.empty()) return;
    if (empty()) {
        *this = std::move(more);
        return;
    }
    const std::size_t base = texts.size();
    const std::size_t first = positions.size();
    texts.append(more.texts);
    for (const std::size_t end : more.ends) ends.push_back(base + end);
    positions.insert(positions.end(), more.positions.begin(), more.positions.end());
    for (auto& [row, origin] : more.origins) {
        if (origins.empty() || origins.back().second != origin) {
            origins.emplace_back(first + row, std::move(origin));
        }
    }
}

quillmere::RowChange SessionKeeper::ToStored(const Pending& pending) {
    quillmere::RowChange change;
    change.clear_all = pending.clear_all;
    change.removed = pending.removed;
    change.values = pending.values;
    const PackedRows& rows = pending.rows;
    change.upserted.resize(rows.size());
    std::size_t run = 0;
    std::size_t start = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        while (run + 1 < rows.origins.size() && rows.origins[run + 1].first <= i) ++run;
        quillmere::StoredRow& stored = change.upserted[i];
        stored.position = rows.positions[i];
        stored.text.assign(rows.texts, start, rows.ends[i] - start);
        start = rows.ends[i];
        const auto& origin = rows.origins.empty() ? nullptr : rows.origins[run].second;
        if (origin) {
            stored.keyword = origin->keyword;
            stored.address = origin->address;
            stored.time = origin->time;
            stored.captured_text = origin->captured_text;
        }
    }
    return change;
}

std::uint64_t SessionKeeper::flushPage(bool wait) {
    if (pending_.empty()) return apply(Pending{}, wait);
    Pending change = std::move(pending_);
    pending_ = Pending{};
    return apply(std::move(change), wait);
}

std::uint64_t SessionKeeper::apply(Pending change, bool wait) {
    std::unique_lock<std::mutex> lock(mutex_);
    const bool added = !change.empty();
    if (added) {
        change.ticket = ++queued_;
        queue_.push_back(std::move(change));
    }
    // A store that failed tries again when a change comes, and before a wait.
    if (stalled_ && (added || wait)) retryNow_ = true;
    wake_.notify_all();
    const std::uint64_t target = queued_;
    if (wait) {
        // A failed attempt tried everything queued: nothing more can go in now.
        const std::uint64_t before = failures_;
        written_.wait(lock, [&] { return committed_ >= target || failures_ > before; });
    }
    if (added && stalled_) {
        // The count of records waiting changed.
        postState();
    }
    return target;
}

void SessionKeeper::claimOrphans() {
    orphans_ = quillmere::ClaimEarlierSessions(store_.folder());
    damaged_.clear();
    for (auto it = orphans_.begin(); it != orphans_.end();) {
        if ((*it)->readable()) {
            ++it;
            continue;
        }
        // A damaged file is never deleted: it goes aside, and the user is told.
        const QString why = FromBytes((*it)->why());
        std::string err;
        (*it)->KeepAside(&err);
        damaged_ << QStringLiteral("%1: %2").arg(FromBytes((*it)->path()), why);
        it = orphans_.erase(it);
    }
}

qint64 SessionKeeper::orphanRecordCount() const {
    qint64 count = 0;
    for (const auto& orphan : orphans_) count += static_cast<qint64>(orphan->rows().size());
    return count;
}

SessionKeeper::Restored SessionKeeper::restoreOrphans() {
    // Rows of one capture share their origin again; a row edited since its
    // capture has its own, with the text as captured.
    std::map<std::tuple<std::string, std::string, std::string>,
             std::shared_ptr<const quillmere::Provenance>>
        origins;
    std::vector<quillmere::RecordRow> rows;
    for (const auto& orphan : orphans_) {
        for (const quillmere::StoredRow& stored : orphan->rows()) {
            quillmere::RecordRow row;
            row.text = stored.text;
            const bool captured =
                !stored.keyword.empty() || !stored.address.empty() || !stored.time.empty();
            if (captured && stored.captured_text) {
                row.origin = std::make_shared<const quillmere::Provenance>(quillmere::Provenance{
                    stored.keyword, stored.address, stored.time, stored.captured_text});
            } else if (captured) {
                auto& origin = origins[{stored.keyword, stored.address, stored.time}];
                if (!origin) {
                    origin = std::make_shared<const quillmere::Provenance>(
                        quillmere::Provenance{stored.keyword, stored.address, stored.time});
                }
                row.origin = origin;
            }
            rows.push_back(std::move(row));
        }
    }
    const bool openEnd = !orphans_.empty() && orphans_.back()->values().count(kOpenEndKey) > 0;
    resultRows_->appendRows(rows, openEnd);
    const std::uint64_t ticket = flushPage(true);
    // The old files go only once the rows are safe in this session's store;
    // until then they stay, claimed, and the next start offers them again
    // should this one end first.
    for (auto& orphan : orphans_) restored_.push_back(std::move(orphan));
    orphans_.clear();
    restoredTicket_ = ticket;
    Restored outcome;
    bool stored = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stored = committed_ >= ticket;
        if (!stored) outcome.notStored = FromBytes(failure_);
    }
    if (stored) outcome.notRemoved = removeRestoredNow();
    return outcome;
}

QString SessionKeeper::removeRestoredNow() {
    QString problem;
    for (const auto& orphan : restored_) {
        std::string err;
        if (!orphan->Remove(&err) && problem.isEmpty()) problem = FromBytes(err);
    }
    restored_.clear();
    return problem;
}

void SessionKeeper::removeRestored() {
    if (restored_.empty()) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (committed_ < restoredTicket_) return;
    }
    const QString problem = removeRestoredNow();
    if (!problem.isEmpty()) emit restoredSessionsLeft(problem);
}

QString SessionKeeper::discardOrphans() {
    QString problem;
    for (const auto& orphan : orphans_) {
        std::string err;
        if (!orphan->Remove(&err) && problem.isEmpty()) problem = FromBytes(err);
    }
    orphans_.clear();
    return problem;
}

void SessionKeeper::releaseOrphans() {
    orphans_.clear();
}

void SessionKeeper::listSaved(const LineListMemo* list) {
    if (list == resultList_) resultUnsaved_ = false;
    if (list == filteredList_) filteredUnsaved_ = false;
}

bool SessionKeeper::hasUnsavedLines() const {
    return (resultUnsaved_ && resultList_->count() > 0) ||
           (filteredUnsaved_ && filteredList_->count() > 0);
}
