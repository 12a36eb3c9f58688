#include "gui/widgets/line_list_memo.h"

#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <algorithm>

namespace {

// Programmatic changes keep no undo history: the page text alone would
// otherwise keep every captured page in memory. Turning undo off for a
// moment also drops what came before, so the user can undo typing only back
// to the last programmatic change.
class NoUndoScope {
public:
    explicit NoUndoScope(QTextDocument* doc) : doc_(doc), enabled_(doc->isUndoRedoEnabled()) {
        doc_->setUndoRedoEnabled(false);
    }
    ~NoUndoScope() { doc_->setUndoRedoEnabled(enabled_); }
    NoUndoScope(const NoUndoScope&) = delete;
    NoUndoScope& operator=(const NoUndoScope&) = delete;

private:
    QTextDocument* doc_;
    bool enabled_;
};

// Appends `text` to `out` as the document takes it: "\n" where a CR LF is,
// symbols for lone CRs and LFs (the document would start a paragraph for them).
void AppendToDocument(QString& out, const QString& text) {
    if (!text.contains(u'\r') && !text.contains(u'\n')) {
        out += text;
        return;
    }
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n') {
            out += u'\n';
            ++i;
        } else if (c == u'\r') {
            out += QChar(LineListMemo::kLoneCr);
        } else if (c == u'\n') {
            out += QChar(LineListMemo::kLoneLf);
        } else {
            out += c;
        }
    }
}

// One paragraph's text back as line-list text.
QString FromParagraph(QString text) {
    text.replace(QChar(LineListMemo::kLoneCr), QLatin1Char('\r'));
    text.replace(QChar(LineListMemo::kLoneLf), QLatin1Char('\n'));
    return text;
}

}  // namespace

LineListMemo::LineListMemo(QPlainTextEdit* edit, QObject* parent) : QObject(parent), edit_(edit) {
    connect(edit_, &QPlainTextEdit::textChanged, this, &LineListMemo::changed);
    // Shift+Return would put a line separator inside the paragraph; in a line
    // list every typed line break is a CR LF.
    edit_->installEventFilter(this);
}

qint64 LineListMemo::count() const {
    const QTextDocument* doc = edit_->document();
    // length() counts the paragraph's separator: 1 means an empty paragraph.
    const bool last_empty = doc->lastBlock().length() <= 1;
    return doc->blockCount() - (last_empty ? 1 : 0);
}

QString LineListMemo::line(qint64 index) const {
    if (index < 0 || index >= count()) return QString();
    return FromParagraph(edit_->document()->findBlockByNumber(static_cast<int>(index)).text());
}

void LineListMemo::append(const QString& line) {
    appendLines(QStringList{line});
}

void LineListMemo::appendInSlices(const QString& line) {
    QTextDocument* doc = edit_->document();
    const bool ends_with_break = doc->lastBlock().length() <= 1;
    // The line break goes beside the line instead of into a copy of it: a
    // page of many megabytes is not copied on the window's thread.
    pending_ = line;
    pendingLead_ = !ends_with_break;
    pendingTail_ = ends_with_break;
    pendingFrom_ = 0;
    slicing_ = true;
    ++pendingGeneration_;
    appendNextSlice(pendingGeneration_);
}

void LineListMemo::appendNextSlice(quint64 generation) {
    if (generation != pendingGeneration_ || !slicing_) return;
    // A slice ends behind a line break where it can, never between the CR
    // and the LF of one.
    qsizetype end = std::min(pending_.size(), pendingFrom_ + kSliceChars);
    if (end < pending_.size()) {
        const qsizetype lf = pending_.indexOf(u'\n', end - 1);
        end = lf < 0 ? pending_.size() : lf + 1;
    }
    static const QString kBreak = QStringLiteral("\r\n");
    QString inserted;
    if (pendingFrom_ == 0 && pendingLead_) AppendToDocument(inserted, kBreak);
    AppendToDocument(inserted, pending_.mid(pendingFrom_, end - pendingFrom_));
    pendingFrom_ = end;
    if (pendingFrom_ >= pending_.size()) {
        if (pendingTail_) AppendToDocument(inserted, kBreak);
        pending_.clear();
        slicing_ = false;
    } else {
        QTimer::singleShot(0, this, [this, generation] { appendNextSlice(generation); });
    }
    insertDocumentText(inserted);
}

void LineListMemo::appendLines(const QStringList& lines) {
    if (lines.isEmpty()) return;
    dropPendingSlices();
    QTextDocument* doc = edit_->document();
    // Whether the text ends with a line break (an empty last paragraph) before
    // each line, as the append rule needs it.
    bool ends_with_break = doc->lastBlock().length() <= 1;
    QString inserted;
    qsizetype size = 0;
    for (const QString& line : lines) size += line.size() + 1;
    inserted.reserve(size);
    for (const QString& line : lines) {
        if (ends_with_break) {
            AppendToDocument(inserted, line);
            inserted += u'\n';
        } else {
            inserted += u'\n';
            AppendToDocument(inserted, line);
            // "\r\n" + line ends with a break when the line is empty or ends
            // with one itself.
            ends_with_break = line.isEmpty() || line.endsWith(QLatin1String("\r\n"));
        }
    }
    insertDocumentText(inserted);
}

void LineListMemo::dropPendingSlices() {
    if (!slicing_) return;
    ++pendingGeneration_;
    pending_.clear();
    slicing_ = false;
}

void LineListMemo::insertDocumentText(const QString& inserted) {
    QTextDocument* doc = edit_->document();

    // Keep the view where it is unless it showed the end, in which case it
    // follows the new end.
    QScrollBar* bar = edit_->verticalScrollBar();
    const int scrolled = bar->value();
    const bool at_end = scrolled >= bar->maximum();

    NoUndoScope no_undo(doc);
    QTextCursor cursor(doc);
    cursor.movePosition(QTextCursor::End);
    cursor.beginEditBlock();
    cursor.insertText(inserted);
    cursor.endEditBlock();

    bar->setValue(at_end ? bar->maximum() : scrolled);
}

void LineListMemo::clear() {
    dropPendingSlices();
    QTextDocument* doc = edit_->document();
    if (doc->isEmpty()) {
        emit changed();
        return;
    }
    // Clearing the whole document also frees its text buffer, which only
    // grows while text is removed piece by piece.
    doc->clear();
}

QString LineListMemo::text() const {
    QString raw = edit_->document()->toRawText();
    QString out;
    out.reserve(raw.size() + edit_->document()->blockCount());
    for (const QChar c : raw) {
        if (c == QChar::ParagraphSeparator) {
            out += QLatin1String("\r\n");
        } else if (c == QChar(kLoneCr)) {
            out += u'\r';
        } else if (c == QChar(kLoneLf)) {
            out += u'\n';
        } else {
            out += c;
        }
    }
    return out;
}

std::string LineListMemo::bytes() const {
    return text().toStdString();
}

bool LineListMemo::eventFilter(QObject* watched, QEvent* event) {
    if (watched == edit_ && event->type() == QEvent::KeyPress && !edit_->isReadOnly()) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
            (key->modifiers() & Qt::ShiftModifier)) {
            edit_->insertPlainText(QStringLiteral("\n"));
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}
