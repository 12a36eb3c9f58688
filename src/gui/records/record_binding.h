// A list of records shown in a line-list text box. The record list is the
// truth: captures append rows with their origin, and the box shows them; the
// user's edits in the box are mapped onto the rows (an edited line keeps its
// origin, a line typed between rows has none, see RecordList::ReplaceLines);
// "CLR" and "去重" change the rows and the box follows, and Ctrl+Z (or "撤销"
// in the box's menu) right after them brings the rows back. Every change is
// reported, so the session store can keep the rows.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>

#include "core/record_list.h"

class LineListMemo;
class QPoint;

class RecordBinding : public QObject {
    Q_OBJECT

public:
    RecordBinding(LineListMemo* memo, QObject* parent = nullptr);

    const quillmere::RecordList& records() const { return list_; }
    LineListMemo* memo() const { return memo_; }

    // Appends records that one capture found, each with `origin`.
    void append(const QStringList& texts, std::shared_ptr<const quillmere::Provenance> origin);
    // The same, with the texts' UTF-8 bytes already at hand.
    void append(const QStringList& texts, std::vector<std::string>&& bytes,
                std::shared_ptr<const quillmere::Provenance> origin);
    // Puts rows back (from an earlier session), each with its own origin; with
    // `openEnd` the list then ends without a line break after its last row,
    // where a row can be open.
    void appendRows(const std::vector<quillmere::RecordRow>& rows, bool openEnd = false);
    // "CLR" and "去重".
    void clear();
    void removeRepeats();
    // Brings back the rows the last "CLR" or "去重" removed; false when there
    // is nothing to bring back.
    bool undo();
    bool canUndo() const { return list_.CanUndo(); }

signals:
    // The rows changed as `change` says; raised before the box shows it when
    // rows are removed, so a keeper can store the change first.
    void rowsChanged(const quillmere::RecordChange& change);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void linesReplaced(qint64 first, qint64 oldCount, const QStringList& newLines);
    void showRows();
    void showMenu(const QPoint& point);
    void report(const quillmere::RecordChange& change);

    LineListMemo* memo_;
    quillmere::RecordList list_;
    bool reportedOpenEnd_ = false;
};
