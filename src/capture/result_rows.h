// A list of records as rows: the one truth about the list, which views show
// and keepers store. It owns the core's RecordList; every operation on the
// rows goes through it (captures append rows with their origin; "CLR", "去重"
// and Ctrl+Z after them; the user's edits in a view, mapped onto the rows by
// RecordList::ReplaceLines; rows put back from an earlier session), and each
// change goes out with the rows it changed, so that no listener ever reads
// rows back.
//
// Changes flow one way: RecordList -> ResultRows -> listeners. Those who keep
// the rows (the session writer) hear a change first, through changed(); those
// who show them (the list editor) hear it next, through changeToShow(), so a
// change that removes rows can be on disk before the rows leave the view.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/record_list.h"

// Rows packed: their texts one after the other in one buffer (many rows cost
// a few large blocks, not a block a row), their positions, and their origins
// as runs.
struct PackedRows {
    std::string texts;
    std::vector<std::size_t> ends;  // where each row's text ends in `texts`
    std::vector<std::int64_t> positions;
    // (first row, origin) wherever the origin changes.
    std::vector<std::pair<std::size_t, std::shared_ptr<const quillmere::Provenance>>> origins;

    std::size_t size() const { return positions.size(); }
    bool empty() const { return positions.empty(); }
    void add(const quillmere::RecordRow& row);
    // Makes room for `rows` more rows of `bytes` bytes of text in all, exactly
    // (for rows packed at once, not for many appends in turn).
    void reserve(std::size_t rows, std::size_t bytes);
    // Adds the rows of `more` behind these.
    void append(const PackedRows& more);
    void append(PackedRows&& more);
};

// One change of the rows, as listeners get it.
struct RowsChange {
    // What happened, as the store applies it.
    quillmere::RecordChange change;
    // The rows of change.upserted as they are after the change.
    PackedRows rows;

    // What a view of the list does to follow the change.
    enum class View {
        None,     // it shows the change already (the edit was made there)
        Append,   // append `appended` as lines
        Clear,    // empty itself
        Rewrite,  // show `text`, the list's whole text, instead of what it shows
        // show again what it showed before the last Clear (this is the undo
        // of that Clear, and nothing changed since); a view that kept nothing
        // shows records().text()
        Restore,
        // take out the lines of `removedLines` (runs of lines, numbered as
        // before the change, in order); their rows were one line each
        RemoveLines,
    };
    View view = View::None;
    QStringList appended;
    QString text;
    std::vector<quillmere::RowRange> removedLines;
};

class ResultRows : public QObject {
    Q_OBJECT

public:
    explicit ResultRows(QObject* parent = nullptr);

    // "去重" that takes rows out of more places than this shows the list
    // again instead (RowsChange::View::Rewrite): a view takes a run out in
    // about 25 us and shows a million lines again in about 2 s.
    static constexpr std::size_t kMostRunsTakenOut = 65536;

    const quillmere::RecordList& records() const { return list_; }

    // Appends records that one capture found, each with `origin`.
    void append(const QStringList& texts, std::shared_ptr<const quillmere::Provenance> origin);
    // The same, with the texts' UTF-8 bytes already at hand (moved from).
    void append(const QStringList& texts, std::vector<std::string>&& bytes,
                std::shared_ptr<const quillmere::Provenance> origin);
    // Puts rows back (from an earlier session), each with its own origin; with
    // `openEnd` the list then ends without a line break after its last row,
    // where a row can be open.
    void appendRows(const std::vector<quillmere::RecordRow>& rows, bool openEnd = false);
    // A view's raw lines [first, first + count) were replaced by `lines`
    // (RecordList::ReplaceLines): the user's edit in the view.
    void replaceLines(std::int64_t first, std::int64_t count,
                      const std::vector<std::string>& lines);
    // "CLR" and "去重".
    void clear();
    void removeRepeats();
    // Brings back the rows the last "CLR" or "去重" removed; false when there
    // is nothing to bring back.
    bool undo();
    bool canUndo() const { return list_.CanUndo(); }

signals:
    // The rows changed as `change` says (for those who keep the rows). Also
    // raised for a change of the list's end alone (a line break typed or taken
    // away after the last row), so a keeper ends the list the same way.
    void changed(const RowsChange& change);
    // The same change, for those who show the rows; after changed().
    void changeToShow(const RowsChange& change);

private:
    // Tells the keepers and then the views of `change`.
    void report(quillmere::RecordChange change, RowsChange::View view, QStringList appended = {});

    quillmere::RecordList list_;
    bool reportedOpenEnd_ = false;
    // The rows' undo, while there is one, is that of a "CLR".
    bool undoIsClear_ = false;
};
