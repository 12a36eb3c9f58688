#include "gui/records/record_list_editor.h"

#include <QAction>
#include <QKeyEvent>
#include <QMenu>
#include <QPlainTextEdit>
#include <memory>
#include <string>
#include <vector>

#include "capture/result_rows.h"
#include "gui/records/line_list_memo.h"

namespace {

std::string Bytes(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    return std::string(utf8.constData(), static_cast<std::size_t>(utf8.size()));
}

}  // namespace

RecordListEditor::RecordListEditor(LineListMemo* memo, ResultRows* rows, QObject* parent)
    : QObject(parent), memo_(memo), rows_(rows) {
    connect(memo_, &LineListMemo::linesReplaced, this, &RecordListEditor::linesReplaced);
    connect(rows_, &ResultRows::changeToShow, this, &RecordListEditor::show);
    QPlainTextEdit* edit = memo_->edit();
    edit->installEventFilter(this);
    edit->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(edit, &QWidget::customContextMenuRequested, this, &RecordListEditor::showMenu);
}

void RecordListEditor::linesReplaced(qint64 first, qint64 oldCount, const QStringList& newLines) {
    std::vector<std::string> lines;
    lines.reserve(static_cast<std::size_t>(newLines.size()));
    for (const QString& line : newLines) lines.push_back(Bytes(line));
    rows_->replaceLines(first, oldCount, lines);
    // Should the document ever report a change that doesn't add up, the rows
    // are matched against the whole text once more: rows that come out
    // unchanged at either end keep their identity.
    if (rows_->records().RawLineCount() != memo_->rawLineCount()) {
        const QStringList all = memo_->text().split(QStringLiteral("\r\n"));
        std::vector<std::string> whole;
        whole.reserve(static_cast<std::size_t>(all.size()));
        for (const QString& line : all) whole.push_back(Bytes(line));
        rows_->replaceLines(0, rows_->records().RawLineCount(), whole);
    }
}

void RecordListEditor::show(const RowsChange& change) {
    switch (change.view) {
        case RowsChange::View::None:
            return;
        case RowsChange::View::Append:
            memo_->appendLines(change.appended);
            return;
        case RowsChange::View::Clear:
            // Kept aside for Ctrl+Z, which then shows it again at once.
            memo_->clearKeepingAside();
            return;
        case RowsChange::View::Rewrite:
            memo_->replaceAll(change.text);
            return;
        case RowsChange::View::RemoveLines:
            memo_->removeLines(change.removedLines);
            return;
        case RowsChange::View::Restore:
            if (!memo_->restoreAside()) {
                memo_->replaceAll(QString::fromStdString(rows_->records().text()));
            }
            return;
    }
}

bool RecordListEditor::eventFilter(QObject* watched, QEvent* event) {
    // Ctrl+Z right after "CLR" or "去重" brings their rows back; otherwise it
    // is the box's own undo of what the user typed.
    if (watched == memo_->edit() && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->matches(QKeySequence::Undo) && rows_->undo()) {
        return true;
    }
    return QObject::eventFilter(watched, event);
}

void RecordListEditor::showMenu(const QPoint& point) {
    QPlainTextEdit* edit = memo_->edit();
    std::unique_ptr<QMenu> menu(edit->createStandardContextMenu(point));
    QAction* undoRows = new QAction(tr("撤销"), menu.get());
    undoRows->setObjectName(QStringLiteral("undoRowsAction"));
    undoRows->setEnabled(rows_->canUndo());
    connect(undoRows, &QAction::triggered, this, [this] { rows_->undo(); });
    // A long paste goes in by slices (LineListMemo::paste).
    for (QAction* action : menu->actions()) {
        if (action->objectName() != QLatin1String("edit-paste")) continue;
        disconnect(action, &QAction::triggered, nullptr, nullptr);
        connect(action, &QAction::triggered, memo_, &LineListMemo::paste);
    }
    const QList<QAction*> actions = menu->actions();
    menu->insertAction(actions.isEmpty() ? nullptr : actions.front(), undoRows);
    if (!actions.isEmpty()) menu->insertSeparator(actions.front());
    menu->exec(edit->viewport()->mapToGlobal(point));
}
