/*
 * Shows the record library as a six-column table, filled a page at a time from the model's worker
 * thread. Each fetch posts a job that reads up to kPageRows rows after the last row held; it hands
 * the first row back at once and the rest when the read ends. receive() appends handed-back rows
 * only if their generation is still the current one. A new search, sort or reload bumps the
 * generation, clears the rows and interrupts an older read; a failed read is retried once before
 * failed() is emitted. run() queues other library jobs on the same thread.
 */
#include "gui/library/library_model.h"

#include <QDateTime>
#include <QPointer>
#include <utility>

#include "capture/result_collector.h"

namespace {

QString FromBytes(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

LibraryModel::LibraryModel(std::unique_ptr<quillmere::RecordLibrary> library, QObject* parent)
    : QAbstractTableModel(parent), library_(std::move(library)) {
    // Handed-back callbacks run on the owner's thread and check this guard; the worker jobs
    // themselves use `this`, which the destructor keeps valid by stopping the worker first.
    QPointer<LibraryModel> self(this);
    worker_.post([this, self] {
        quillmere::LibraryOpening opening;
        quillmere::IoError err;
        // Open is posted before the first fetch, so the first read queues behind it; a failed Open
        // is reported through failed() and the read is posted all the same.
        if (!library_->Open(&opening, &err)) {
            worker_.handBack([self, err] {
                if (self) emit self->failed(err);
            });
        }
    });
    fetch(true);
}

LibraryModel::~LibraryModel() {
    // Interrupting first makes a long read return, so stop() does not wait for the read to run to
    // its end.
    library_->Interrupt();
    worker_.stop();
}

int LibraryModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int LibraryModel::columnCount(const QModelIndex& parent) const {
    // Column numbers 0 to 5 serve as LibraryColumn values in data() and sort() and as section
    // numbers in headerData().
    return parent.isValid() ? 0 : 6;
}

QString LibraryModel::timeText(std::int64_t seconds) {
    return QString::fromStdString(IsoLocalTime(QDateTime::fromSecsSinceEpoch(seconds)));
}

QVariant LibraryModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= static_cast<int>(rows_.size())) return {};
    // The tooltip carries the same text as the cell, so a cut-off cell can be read whole.
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole) return {};
    const quillmere::LibraryRow& r = rows_[static_cast<std::size_t>(index.row())];
    switch (static_cast<quillmere::LibraryColumn>(index.column())) {
        case quillmere::LibraryColumn::kText:
            return FromBytes(r.text);
        case quillmere::LibraryColumn::kKeyword:
            return FromBytes(r.keyword);
        case quillmere::LibraryColumn::kAddress:
            return FromBytes(r.address);
        case quillmere::LibraryColumn::kFirstSeen:
            return timeText(r.first_seen);
        case quillmere::LibraryColumn::kLastSeen:
            return timeText(r.last_seen);
        case quillmere::LibraryColumn::kSeen:
            return QVariant::fromValue<qlonglong>(r.seen);
    }
    return {};
}

QVariant LibraryModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) {
        return QAbstractTableModel::headerData(section, orientation, role);
    }
    switch (section) {
        case 0:
            return tr("记录");
        case 1:
            return tr("关键字");
        case 2:
            return tr("网址");
        case 3:
            return tr("首次时间");
        case 4:
            return tr("最近时间");
        case 5:
            return tr("次数");
        default:
            return {};
    }
}

bool LibraryModel::canFetchMore(const QModelIndex& parent) const {
    // Only one read at a time: while one is under way, further requests from the view are refused.
    return !parent.isValid() && !atEnd_ && !fetching_;
}

void LibraryModel::fetchMore(const QModelIndex& parent) {
    if (canFetchMore(parent)) fetch(false);
}

void LibraryModel::sort(int column, Qt::SortOrder order) {
    // Columns outside the six are ignored.
    if (column < 0 || column > 5) return;
    query_.sort = static_cast<quillmere::LibraryColumn>(column);
    query_.descending = order == Qt::DescendingOrder;
    reload();
}

void LibraryModel::setSearch(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    query_.contains.assign(utf8.constData(), static_cast<std::size_t>(utf8.size()));
    reload();
}

void LibraryModel::reload() {
    fetch(true);
}

void LibraryModel::run(std::function<void(quillmere::RecordLibrary&)> job,
                       std::function<void()> done) {
    QPointer<LibraryModel> self(this);
    worker_.post([this, self, job = std::move(job), done = std::move(done)] {
        job(*library_);
        worker_.handBack([self, done] {
            if (self && done) done();
        });
    });
}

void LibraryModel::fetch(bool first) {
    if (first) {
        // A new search or sort: what runs for an older one stops soon.
        ++generation_;
        wanted_ = generation_;
        const std::uint64_t running = running_;
        // `running_` of 0 means no read is under way; only a read of another generation is
        // interrupted. The interrupt may land on the next read instead, which receive covers with
        // its retry.
        if (running != 0 && running != generation_) library_->Interrupt();
        beginResetModel();
        rows_.clear();
        atEnd_ = false;
        // Both are reset with each new generation, so each search or sort gets one loaded() signal
        // and one retry.
        loadedOnce_ = false;
        retried_ = false;
        endResetModel();
    }
    fetching_ = true;
    const std::uint64_t generation = generation_;
    // The query and the last row are copied into the job, so changes the owner makes to `query_`
    // or `rows_` meanwhile do not reach a read already posted.
    const quillmere::LibraryQuery query = query_;
    std::optional<quillmere::LibraryRow> after;
    // Each page starts after the last row held; the first fetch of a generation holds none, so it
    // starts from the beginning.
    if (!rows_.empty()) after = rows_.back();
    QPointer<LibraryModel> self(this);
    worker_.post([this, self, generation, query, after = std::move(after)] {
        // A search typed on makes the older ones pointless.
        if (wanted_ != generation) return;
        running_ = generation;
        std::vector<quillmere::LibraryRow> page;
        std::size_t found = 0;
        quillmere::IoError err;
        quillmere::PageStart start;
        // Points into the job's own copy of the row, which lives as long as the Rows call.
        if (after) start.after = &*after;
        const bool ok = library_->Rows(
            query, start, kPageRows,
            [&](quillmere::LibraryRow&& row) {
                page.push_back(std::move(row));
                // The first row goes to the view at once: the rest of a rare
                // text's page may take a while to find.
                if (++found == 1) {
                    // The first row goes out with last=false. The page is then cleared, since a
                    // moved-from vector's contents are unspecified. For a page of 256 rows, that
                    // makes one hand-back with 1 row, then one with 255 rows and found=256.
                    worker_.handBack([self, generation, first = std::move(page)]() mutable {
                        if (self) self->receive(generation, std::move(first), false, true, {}, 0);
                    });
                    page.clear();
                }
                return true;
            },
            &err);
        // Cleared before the hand-back, so the owner can read that no read is under way while the
        // final rows are still queued.
        running_ = 0;
        worker_.handBack([self, generation, ok, err, found, page = std::move(page)]() mutable {
            if (self) self->receive(generation, std::move(page), true, ok, err, found);
        });
    });
}

void LibraryModel::receive(std::uint64_t generation, std::vector<quillmere::LibraryRow> rows,
                           bool last, bool ok, const quillmere::IoError& err, std::size_t found) {
    if (generation != generation_) return;
    // Only the final hand-back ends the read; the early first row leaves `fetching_` set, so the
    // view cannot ask for another page meanwhile.
    if (last) fetching_ = false;
    if (!ok) {
        // An interrupt meant for an older search may have hit this one: once
        // more, after the rows already given.
        if (!retried_) {
            retried_ = true;
            fetch(false);
            return;
        }
        // A second failure of the same generation is reported, since retried_ resets only on a new
        // search or sort.
        emit failed(err);
        return;
    }
    // A short page means the end. With 100 rows found the read is done; with exactly 256 another
    // fetch follows, and it may find none.
    if (last) atEnd_ = found < static_cast<std::size_t>(kPageRows);
    if (!rows.empty()) {
        const int first = static_cast<int>(rows_.size());
        beginInsertRows({}, first, first + static_cast<int>(rows.size()) - 1);
        for (auto& row : rows) rows_.push_back(std::move(row));
        endInsertRows();
    }
    // loaded() fires once per generation: on its first rows, or, when there are none, at the end
    // of the read.
    if (!loadedOnce_ && (!rows.empty() || last)) {
        loadedOnce_ = true;
        emit loaded();
    }
}
