#include "gui/main_window/session_keeper.h"

#include <sys/resource.h>
#include <unistd.h>

#include <map>
#include <string>
#include <tuple>

#include "gui/main_window/record_binding.h"
#include "gui/widgets/line_list_memo.h"
#include "io/session_journal.h"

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
      store_(folder.isEmpty() ? quillmere::DefaultJournalFolder() : folder.toStdString()) {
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
    }
    wake_.notify_all();
    writer_.join();
}

void SessionKeeper::writeChanges() {
    // Storing is background work: the window's and the scan's threads go first.
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 10);
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        if (queue_.empty()) return;
        Pending pending = std::move(queue_.front());
        queue_.pop_front();
        std::uint64_t taken = 1;
        // Appends that wait behind it go in the same transaction.
        if (pending.removed.empty() && !pending.clear_all) {
            while (!queue_.empty() && queue_.front().removed.empty() && !queue_.front().clear_all) {
                pending.rows.append(std::move(queue_.front().rows));
                for (auto& [key, value] : queue_.front().values)
                    pending.values[key] = std::move(value);
                queue_.pop_front();
                ++taken;
            }
        }
        lock.unlock();
        const quillmere::RowChange change = ToStored(std::move(pending));
        std::string err;
        const bool ok = store_.failed() || store_.Apply(change, &err);
        lock.lock();
        if (!ok && failure_.empty()) {
            failure_ = err.empty() ? store_.error() : err;
            QMetaObject::invokeMethod(this, &SessionKeeper::reportFailure, Qt::QueuedConnection);
        }
        done_ += taken;
        written_.notify_all();
    }
}

void SessionKeeper::reportFailure() {
    if (reported_) return;
    reported_ = true;
    std::string failure;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        failure = failure_;
    }
    emit journalFailed(FromBytes(failure));
}

void SessionKeeper::waitForStore() {
    flushPage(true);
}

QString SessionKeeper::storePath() {
    // The store's thread names the file when it first writes.
    waitForStore();
    return FromBytes(store_.path());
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

quillmere::RowChange SessionKeeper::ToStored(Pending pending) {
    quillmere::RowChange change;
    change.clear_all = pending.clear_all;
    change.removed = std::move(pending.removed);
    change.values = std::move(pending.values);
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

void SessionKeeper::flushPage(bool wait) {
    if (pending_.empty()) {
        if (wait) apply(Pending{}, true);
        return;
    }
    Pending change = std::move(pending_);
    pending_ = Pending{};
    apply(std::move(change), wait);
}

void SessionKeeper::apply(Pending change, bool wait) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!change.empty()) {
        queue_.push_back(std::move(change));
        ++queued_;
        wake_.notify_all();
    }
    if (wait) {
        const std::uint64_t target = queued_;
        written_.wait(lock, [&] { return done_ >= target; });
    }
}

void SessionKeeper::claimOrphans() {
    orphans_ = quillmere::ClaimOrphanSessions(store_.folder());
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

QString SessionKeeper::restoreOrphans() {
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
    flushPage(true);
    // The old files go only once the rows are safe in this session's store.
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!failure_.empty()) {
            orphans_.clear();
            return FromBytes(failure_);
        }
    }
    return discardOrphans();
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
