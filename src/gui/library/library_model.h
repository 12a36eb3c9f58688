// The rows of the record library as a table for a view: 记录, 关键字, 网址,
// 首次时间, 最近时间, 次数. Rows are read a page at a time as the view scrolls
// (canFetchMore/fetchMore), after the last row held, so a library of millions
// of rows opens as fast as an empty one. Every call of the library runs on
// the model's own worker thread; a new search or sort interrupts the call
// under way and drops what it would have given.
#pragma once

#include <QAbstractTableModel>
#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "capture/worker_thread.h"
#include "io/io_error.h"
#include "io/record_library.h"

class LibraryModel : public QAbstractTableModel {
    Q_OBJECT

public:
    // Rows read at a time.
    static constexpr int kPageRows = 256;

    // Reads `library` (opened here, on the model's thread).
    explicit LibraryModel(std::unique_ptr<quillmere::RecordLibrary> library,
                          QObject* parent = nullptr);
    ~LibraryModel() override;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;
    void sort(int column, Qt::SortOrder order) override;

    // Only the records that contain `text` (empty: all); the rows are read again.
    void setSearch(const QString& text);
    const quillmere::LibraryQuery& query() const { return query_; }
    // Reads the rows again from the first (after a change of the library).
    void reload();
    // The first page of the current rows has come (and every page asked so far).
    bool settled() const { return !fetching_ && loadedOnce_; }
    // The first rows (or the end) of the current search or sort are shown.
    bool loadedOnce() const { return loadedOnce_; }
    const quillmere::LibraryRow& row(int i) const { return rows_[static_cast<std::size_t>(i)]; }

    // Runs `job` with the library on the model's thread, after what was asked
    // before; `done` then runs on the owner's thread.
    void run(std::function<void(quillmere::RecordLibrary&)> job, std::function<void()> done);

    // A time of the library as the table shows it: local time, ISO 8601 with
    // its offset.
    static QString timeText(std::int64_t seconds);

signals:
    // The first rows of a search or sort are there (or that it has none).
    void loaded();
    // Reading failed (not when a newer search interrupted it).
    void failed(const quillmere::IoError& error);

private:
    void fetch(bool first);
    // Rows of the read of `generation` have come: the first row of a page
    // ahead of the rest, then the rest (`last`) with how the read ended and
    // how many rows it found in all.
    void receive(std::uint64_t generation, std::vector<quillmere::LibraryRow> rows, bool last,
                 bool ok, const quillmere::IoError& err, std::size_t found);

    std::unique_ptr<quillmere::RecordLibrary> library_;
    quillmere::LibraryQuery query_;
    std::vector<quillmere::LibraryRow> rows_;
    bool atEnd_ = false;
    bool fetching_ = false;
    bool loadedOnce_ = false;
    bool retried_ = false;
    // Counts the searches and sorts; a page of an older one is dropped.
    std::uint64_t generation_ = 0;
    // The newest generation asked, and the one whose call runs now (0: none),
    // read by the worker and the owner.
    std::atomic<std::uint64_t> wanted_{0};
    std::atomic<std::uint64_t> running_{0};
    // Last: it ends before what its jobs use goes.
    WorkerThread worker_;
};
