#include "gui/records/record_binding.h"

#include <QAction>
#include <QKeyEvent>
#include <QMenu>
#include <QPlainTextEdit>

#include "gui/records/line_list_memo.h"

namespace {

std::string Bytes(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    return std::string(utf8.constData(), static_cast<std::size_t>(utf8.size()));
}

}  // namespace

RecordBinding::RecordBinding(LineListMemo* memo, QObject* parent) : QObject(parent), memo_(memo) {
    connect(memo_, &LineListMemo::linesReplaced, this, &RecordBinding::linesReplaced);
    QPlainTextEdit* edit = memo_->edit();
    edit->installEventFilter(this);
    edit->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(edit, &QWidget::customContextMenuRequested, this, &RecordBinding::showMenu);
}

void RecordBinding::append(const QStringList& texts,
                           std::shared_ptr<const quillmere::Provenance> origin) {
    if (texts.isEmpty()) return;
    std::vector<std::string> rows;
    rows.reserve(static_cast<std::size_t>(texts.size()));
    for (const QString& text : texts) rows.push_back(Bytes(text));
    append(texts, std::move(rows), std::move(origin));
}

void RecordBinding::append(const QStringList& texts, std::vector<std::string>&& bytes,
                           std::shared_ptr<const quillmere::Provenance> origin) {
    if (texts.isEmpty()) return;
    report(list_.Append(std::move(bytes), std::move(origin)));
    memo_->appendLines(texts);
}

void RecordBinding::appendRows(const std::vector<quillmere::RecordRow>& rows, bool openEnd) {
    // Rows of one origin go in together, in order.
    std::size_t i = 0;
    while (i < rows.size()) {
        std::size_t end = i + 1;
        while (end < rows.size() && rows[end].origin == rows[i].origin) ++end;
        QStringList texts;
        for (std::size_t k = i; k < end; ++k) texts << QString::fromStdString(rows[k].text);
        append(texts, rows[i].origin);
        i = end;
    }
    if (openEnd && !list_.LastRowOpen()) {
        report(list_.OpenEnd());
        if (list_.LastRowOpen()) showRows();
    }
}

void RecordBinding::clear() {
    report(list_.Clear());
    memo_->clear();
}

void RecordBinding::removeRepeats() {
    const quillmere::RecordChange change = list_.RemoveRepeats();
    report(change);
    if (change.RemovesOrWrites()) showRows();
}

bool RecordBinding::undo() {
    if (!list_.CanUndo()) return false;
    report(list_.Undo());
    showRows();
    return true;
}

void RecordBinding::linesReplaced(qint64 first, qint64 oldCount, const QStringList& newLines) {
    std::vector<std::string> lines;
    lines.reserve(static_cast<std::size_t>(newLines.size()));
    for (const QString& line : newLines) lines.push_back(Bytes(line));
    report(list_.ReplaceLines(first, oldCount, lines));
    // Should the document ever report a change that doesn't add up, the rows
    // are matched against the whole text once more: rows that come out
    // unchanged at either end keep their identity.
    if (list_.RawLineCount() != memo_->rawLineCount()) {
        const QStringList all = memo_->text().split(QStringLiteral("\r\n"));
        std::vector<std::string> whole;
        whole.reserve(static_cast<std::size_t>(all.size()));
        for (const QString& line : all) whole.push_back(Bytes(line));
        report(list_.ReplaceLines(0, list_.RawLineCount(), whole));
    }
}

void RecordBinding::showRows() {
    memo_->replaceAll(QString::fromStdString(list_.text()));
}

void RecordBinding::report(const quillmere::RecordChange& change) {
    // A change of the list's end alone (a break typed or taken away after
    // the last row) is reported too, so the store ends the list the same way.
    if (change.RemovesOrWrites() || change.last_row_open != reportedOpenEnd_) {
        reportedOpenEnd_ = change.last_row_open;
        emit rowsChanged(change);
    }
}

bool RecordBinding::eventFilter(QObject* watched, QEvent* event) {
    // Ctrl+Z right after "CLR" or "去重" brings their rows back; otherwise it
    // is the box's own undo of what the user typed.
    if (watched == memo_->edit() && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->matches(QKeySequence::Undo) && undo()) {
        return true;
    }
    return QObject::eventFilter(watched, event);
}

void RecordBinding::showMenu(const QPoint& point) {
    QPlainTextEdit* edit = memo_->edit();
    std::unique_ptr<QMenu> menu(edit->createStandardContextMenu(point));
    QAction* undoRows = new QAction(tr("撤销"), menu.get());
    undoRows->setObjectName(QStringLiteral("undoRowsAction"));
    undoRows->setEnabled(list_.CanUndo());
    connect(undoRows, &QAction::triggered, this, [this] { undo(); });
    const QList<QAction*> actions = menu->actions();
    menu->insertAction(actions.isEmpty() ? nullptr : actions.front(), undoRows);
    if (!actions.isEmpty()) menu->insertSeparator(actions.front());
    menu->exec(edit->viewport()->mapToGlobal(point));
}
