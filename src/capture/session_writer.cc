#include "capture/session_writer.h"

#include <QTimer>
#include <utility>
#include <vector>

#include "capture/session_values.h"
#include "io/session/session_files.h"

namespace {

QString FromBytes(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

SessionWriter::SessionWriter(const QString& folder, ResultRows* rows, QObject* parent)
    : QObject(parent),
      store_(folder.isEmpty() ? quillmere::DefaultSessionFolder() : folder.toStdString()),
      retry_(new QTimer(this)) {
    retry_->setSingleShot(true);
    retry_->setInterval(5000);
    connect(retry_, &QTimer::timeout, this, [this] {
        // Nothing came since the last failure: try again.
        if (!caughtUp()) worker_.post([this] { drain(); });
    });
    connect(rows, &ResultRows::changed, this, &SessionWriter::rowsChanged);
}

void SessionWriter::keepFilteredRows(ResultRows* rows) {
    connect(rows, &ResultRows::changed, this, &SessionWriter::filteredChanged);
}

SessionWriter::~SessionWriter() {
    close();
}

void SessionWriter::close() {
    if (closed_) return;
    flushPage();
    closed_ = true;
    // What still waits gets one more attempt, then the thread ends.
    worker_.post([this] { drain(); });
    worker_.finish();
    retry_->stop();
    if (keepStore_) store_.KeepFiles();
}

void SessionWriter::drain() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!queue_.empty()) {
        Pending pending = std::move(queue_.front());
        queue_.pop_front();
        // Appends to the same list that wait behind it go in the same
        // transaction: the store then holds the state after the last of them.
        // They are taken out here and joined after the lock is let go: the
        // window's thread queues its changes under the lock, and this thread
        // runs at a lower priority.
        std::vector<Pending> behind;
        if (pending.removed.empty() && !pending.clear_all) {
            while (!queue_.empty() && queue_.front().removed.empty() && !queue_.front().clear_all &&
                   (queue_.front().list == pending.list || queue_.front().rows.empty())) {
                behind.push_back(std::move(queue_.front()));
                queue_.pop_front();
            }
        }
        lock.unlock();
        for (Pending& more : behind) {
            pending.rows.append(std::move(more.rows));
            for (auto& [key, value] : more.values) pending.values[key] = std::move(value);
            pending.ticket = more.ticket;
        }
        const quillmere::RowChange change = ToStored(pending);
        quillmere::IoError err;
        const bool ok = store_.Apply(change, &err);
        lock.lock();
        storePath_ = store_.path();
        if (ok) {
            committed_ = pending.ticket;
            stalled_ = false;
            if (failure_ && queue_.empty()) postState();
            written_.notify_all();
            continue;
        }
        // It stays first in line, whole; nothing behind it goes before it.
        // The next change, a wait or the timer tries again.
        queue_.push_front(std::move(pending));
        ++failures_;
        stalled_ = true;
        failure_ = err ? err : store_.error();
        postState();
        written_.notify_all();
        return;
    }
}

void SessionWriter::postState() {
    if (statePosted_) return;
    statePosted_ = true;
    worker_.handBack([this] { reportState(); });
}

qint64 SessionWriter::waitingRecords() const {
    // Rows before the last "CLR" of their list are gone from it anyway.
    qint64 rows = 0;
    bool cleared[2] = {false, false};
    for (auto it = queue_.rbegin(); it != queue_.rend(); ++it) {
        bool& gone = cleared[it->list == quillmere::SessionList::kFiltered ? 1 : 0];
        if (gone) continue;
        rows += static_cast<qint64>(it->rows.size());
        if (it->clear_all) gone = true;
    }
    return rows;
}

void SessionWriter::reportState() {
    quillmere::IoError failure;
    qint64 waiting = 0;
    bool caughtUp = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        statePosted_ = false;
        waiting = waitingRecords();
        caughtUp = !stalled_ && queue_.empty() && committed_ == queued_;
        if (caughtUp) {
            failure_ = {};
        } else {
            failure = failure_;
        }
    }
    if (caughtUp) {
        retry_->stop();
        emit written();
        if (failureSaid_) {
            failureSaid_ = false;
            behindSaid_ = -1;
            emit storeCaughtUp();
        }
        return;
    }
    if (!failure) return;
    // Tried again after a while unless a change comes first.
    retry_->start();
    if (!failureSaid_) {
        failureSaid_ = true;
        emit storeFailed(failure);
    }
    if (waiting != behindSaid_) {
        behindSaid_ = waiting;
        emit storeBehind(waiting, failure);
    }
}

bool SessionWriter::holds(std::uint64_t ticket) {
    std::lock_guard<std::mutex> lock(mutex_);
    return committed_ >= ticket;
}

bool SessionWriter::caughtUp() {
    std::lock_guard<std::mutex> lock(mutex_);
    return !stalled_ && queue_.empty() && committed_ == queued_;
}

quillmere::IoError SessionWriter::failure() {
    std::lock_guard<std::mutex> lock(mutex_);
    return failure_;
}

void SessionWriter::setRetryInterval(int ms) {
    retry_->setInterval(ms);
    if (retry_->isActive()) retry_->start();
}

void SessionWriter::keepStoreForNextStart() {
    waitForStore();
    keepStore_ = true;
}

QString SessionWriter::storePath() {
    // The writer's thread names the file when it first writes.
    waitForStore();
    std::lock_guard<std::mutex> lock(mutex_);
    return FromBytes(storePath_);
}

QString SessionWriter::storeFolder() const {
    return FromBytes(store_.folder());
}

void SessionWriter::pageStarted() {
    pageOpen_ = true;
}

void SessionWriter::pageDone(Values values) {
    pageOpen_ = false;
    for (auto& [key, value] : values) pending_.values[key] = std::move(value);
    flushPage();
}

void SessionWriter::setValues(Values values) {
    if (values.empty()) return;
    Pending change;
    change.values = std::move(values);
    if (!pageOpen_) flushPage();
    apply(std::move(change), false);
}

std::uint64_t SessionWriter::flush(bool wait) {
    return flushPage(wait);
}

void SessionWriter::rowsChanged(const RowsChange& change) {
    const quillmere::RecordChange& what = change.change;
    const bool appendsOnly = !what.cleared_all && what.removed_positions.empty();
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
    // Rows leave the view only once their leaving is on disk.
    apply(std::move(now), !what.removed_positions.empty() || what.cleared_all);
}

void SessionWriter::filteredChanged(const RowsChange& change) {
    // Handed over at once, apart from the page whose scan may be under way:
    // the filtered list has its own table, and the page's rows its own
    // transaction.
    const quillmere::RecordChange& what = change.change;
    Pending now;
    now.list = quillmere::SessionList::kFiltered;
    collect(change, now);
    // Rows leave the view only once their leaving is on disk.
    apply(std::move(now), !what.removed_positions.empty() || what.cleared_all);
}

void SessionWriter::collect(const RowsChange& change, Pending& into) {
    const quillmere::RecordChange& what = change.change;
    if (what.cleared_all) {
        auto values = std::move(into.values);
        const quillmere::SessionList list = into.list;
        into = Pending{};
        into.values = std::move(values);
        into.list = list;
        into.clear_all = true;
    }
    // Whether the list ends without a line break, so a restored list ends as
    // this one did.
    const bool filtered = into.list == quillmere::SessionList::kFiltered;
    bool& openEndKept = openEndKept_[filtered ? 1 : 0];
    if (what.last_row_open != openEndKept) {
        openEndKept = what.last_row_open;
        into.values[filtered ? kFilteredOpenEndKey : kOpenEndKey] =
            openEndKept ? std::optional<std::string>("1") : std::optional<std::string>();
    }
    into.removed.insert(into.removed.end(), what.removed_positions.begin(),
                        what.removed_positions.end());
    into.rows.append(change.rows);
}

quillmere::RowChange SessionWriter::ToStored(const Pending& pending) {
    quillmere::RowChange change;
    change.list = pending.list;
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
            stored.engine = origin->engine;
        }
    }
    return change;
}

std::uint64_t SessionWriter::flushPage(bool wait) {
    if (pending_.empty()) return apply(Pending{}, wait);
    Pending change = std::move(pending_);
    pending_ = Pending{};
    return apply(std::move(change), wait);
}

std::uint64_t SessionWriter::apply(Pending change, bool wait) {
    std::unique_lock<std::mutex> lock(mutex_);
    // Closed: nothing is written any more, and nobody waits for it.
    if (closed_) return queued_;
    const bool added = !change.empty();
    if (added) {
        change.ticket = ++queued_;
        queue_.push_back(std::move(change));
    }
    const std::uint64_t target = queued_;
    // A change is written at once; a store that failed tries again when a
    // change comes, and before a wait.
    if (added || (wait && (stalled_ || committed_ < target))) {
        worker_.post([this] { drain(); });
    }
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
