// A list of records edited in a line-list text box: the box shows the rows
// (ResultRows), and the user's edits in the box become operations on the rows
// (an edited line keeps its origin, a line typed between rows has none, see
// RecordList::ReplaceLines). Changes of the rows that the box did not make
// ("CLR", "去重", captures, restored rows) are shown in the box. Ctrl+Z in the
// box (or "撤销" in its menu) right after "CLR" or "去重" brings their rows
// back.
#pragma once

#include <QObject>
#include <QStringList>

class LineListMemo;
class QEvent;
class QPoint;
class ResultRows;
struct RowsChange;

class RecordListEditor : public QObject {
    Q_OBJECT

public:
    // Edits `rows` in `memo`'s box; `memo` shows them from now on.
    RecordListEditor(LineListMemo* memo, ResultRows* rows, QObject* parent = nullptr);

    LineListMemo* memo() const { return memo_; }
    ResultRows* rows() const { return rows_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void linesReplaced(qint64 first, qint64 oldCount, const QStringList& newLines);
    void show(const RowsChange& change);
    void showMenu(const QPoint& point);

    LineListMemo* memo_;
    ResultRows* rows_;
};
