#include "gui/records/line_list_memo.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPlainTextDocumentLayout>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <algorithm>
#include <utility>
#include <vector>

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

bool IsSpecial(char16_t c) {
    return c == u'\r' || c == u'\n' || (c >= 0x2028 && (c <= 0x2029 || c == 0xFDD0 || c == 0xFDD1));
}

// Line counts set on paragraphs reach the view's scroll bar only with the
// next size report of the document's layout.
void ReportDocumentSize(QTextDocument* doc) {
    QAbstractTextDocumentLayout* layout = doc->documentLayout();
    emit layout->documentSizeChanged(layout->documentSize());
}

// One paragraph's line back as line-list text.
QString FromHeld(QString text) {
    text.replace(QChar(LineListMemo::kLoneCr), QLatin1Char('\r'));
    text.replace(QChar(LineListMemo::kLoneLf), QLatin1Char('\n'));
    text.replace(QChar(LineListMemo::kHeldLineSeparator), QChar(QChar::LineSeparator));
    return text;
}

}  // namespace

// The text an append adds at the document's end, as the document takes it:
// line breaks as line separators, or as paragraph breaks ("\n") once a
// paragraph holds kLinesPerParagraph lines; symbols for what the document
// would otherwise break a line at. Counts the line separators of every
// paragraph it reaches, from the document's last one on.
class LineListMemo::DocumentText {
public:
    // The document's last paragraph holds `separators` line separators.
    explicit DocumentText(int separators) : separators_{separators} {}

    void reserve(qsizetype size) { text_.reserve(size); }

    void addText(QStringView text) {
        qsizetype run = 0;
        for (qsizetype i = 0; i < text.size(); ++i) {
            const char16_t c = text[i].unicode();
            if (!IsSpecial(c)) continue;
            text_.append(text.sliced(run, i - run));
            if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') {
                addBreak();
                ++i;
            } else if (c == u'\r') {
                text_ += QChar(kLoneCr);
            } else if (c == u'\n') {
                text_ += QChar(kLoneLf);
            } else if (c == QChar::LineSeparator) {
                text_ += QChar(kHeldLineSeparator);
            } else {
                // A paragraph separator or a frame mark: the document breaks
                // the line there in any case.
                addBreak();
            }
            run = i + 1;
        }
        text_.append(text.sliced(run));
    }

    // `endParagraph`: a paragraph break whatever the paragraph holds. An
    // append that ends its text this way adds a paragraph, and the view then
    // lays out none of the text at once (it does for a change inside one).
    void addBreak(bool endParagraph = false) {
        if (!endParagraph && separators_.back() + 1 < kLinesPerParagraph) {
            text_ += QChar(QChar::LineSeparator);
            ++separators_.back();
        } else {
            text_ += u'\n';
            separators_.push_back(0);
        }
        ++breaks_;
    }

    const QString& text() const { return text_; }
    // Line separators per paragraph: the document's last one, then each new one.
    const std::vector<int>& separators() const { return separators_; }
    // Line breaks added: each adds one line.
    qint64 breaks() const { return breaks_; }

private:
    QString text_;
    std::vector<int> separators_;
    qint64 breaks_ = 0;
};

LineListMemo::LineListMemo(QPlainTextEdit* edit, QObject* parent) : QObject(parent), edit_(edit) {
    connect(edit_, &QPlainTextEdit::textChanged, this, &LineListMemo::textChanged);
    connect(edit_->document(), &QTextDocument::contentsChange, this, &LineListMemo::documentChanged,
            Qt::UniqueConnection);
    // Shift+Return would put a line separator inside the paragraph; in a line
    // list every typed line break is a CR LF.
    edit_->installEventFilter(this);
    // A new width makes the view count every paragraph as one line again.
    edit_->viewport()->installEventFilter(this);
}

void LineListMemo::documentChanged(int position, int /*removed*/, int added) {
    if (inserting_) return;
    dropAside();
    // The raw lines before the change; the count is always up to date here,
    // since the program's appends keep it and every earlier edit recounted.
    rawLineCount();
    const qint64 before = heldLines_;
    recountChanged(position, added);
    const qint64 after = rawLineCount();
    // Text before `position` is as it was, so its raw lines are too. The
    // change's new text holds `added_breaks` line breaks, and the line count
    // moved by what was added less what was removed.
    // The document may count its own closing paragraph mark in `added` (an
    // empty box reports its first key as "1 removed, 1 added"); no text lies
    // past the last position.
    const int end = std::min(position + added, edit_->document()->characterCount() - 1);
    const qint64 first = rawLineAt(position);
    const qint64 added_breaks = rawLineAt(end) - first;
    const qint64 removed_breaks = added_breaks - (after - before);
    emit linesReplaced(first, removed_breaks + 1, rawLines(position, end));
}

bool LineListMemo::linesCountedByView() const {
    return edit_->lineWrapMode() == QPlainTextEdit::NoWrap;
}

void LineListMemo::recountChanged(int position, int added) {
    if (!linesCountedByView()) {
        invalidateCounts(position, added);
        return;
    }
    // Only the paragraphs the change reached are counted again; the document
    // sums the line counts of the others. A new width of the view makes it
    // count every paragraph as one line until they are set again.
    QTextDocument* doc = edit_->document();
    for (QTextBlock block = doc->findBlock(position);
         block.isValid() && block.position() <= position + added; block = block.next()) {
        block.setUserState(-1);
        block.setLineCount(separatorsIn(block) + 1);
    }
    if (presetPending_) presetLineCounts();
    heldLines_ = doc->lineCount();
    heldLinesStale_ = false;
}

void LineListMemo::invalidateCounts(int position, int added) {
    heldLinesStale_ = true;
    // The paragraphs the change reached are counted again when needed.
    const QTextDocument* doc = edit_->document();
    for (QTextBlock block = doc->findBlock(position);
         block.isValid() && block.position() <= position + added; block = block.next()) {
        block.setUserState(-1);
    }
}

qint64 LineListMemo::rawLineCount() const {
    count();
    return heldLines_;
}

qint64 LineListMemo::rawLineAt(int position) const {
    const QTextDocument* doc = edit_->document();
    const QTextBlock target = doc->findBlock(position);
    qint64 line = 0;
    if (linesCountedByView() && target.isValid()) {
        line = target.firstLineNumber();
    } else {
        for (QTextBlock block = doc->begin(); block.isValid() && block != target;
             block = block.next()) {
            line += separatorsIn(block) + 1;
        }
    }
    if (target.isValid()) {
        const int offset = std::max(0, position - target.position());
        line += QStringView(target.text()).left(offset).count(QChar(QChar::LineSeparator));
    }
    return line;
}

QStringList LineListMemo::rawLines(int from, int to) const {
    // From the start of the raw line that holds `from` to the end of the one
    // that holds `to`.
    const QTextDocument* doc = edit_->document();
    const QTextBlock first = doc->findBlock(from);
    const QTextBlock last = doc->findBlock(to);
    QStringList lines;
    if (!first.isValid() || !last.isValid()) return {QString()};
    const auto isBreak = [](QChar c) { return c == QChar::LineSeparator; };
    const QString first_text = first.text();
    qsizetype start = std::clamp<qsizetype>(from - first.position(), 0, first_text.size());
    while (start > 0 && !isBreak(first_text[start - 1])) --start;
    QString text;
    for (QTextBlock block = first; block.isValid(); block = block.next()) {
        const QString block_text = block.text();
        qsizetype begin = block == first ? start : 0;
        qsizetype end = block_text.size();
        if (block == last) {
            end = std::clamp<qsizetype>(to - block.position(), 0, block_text.size());
            while (end < block_text.size() && !isBreak(block_text[end])) ++end;
        }
        if (block != first) text += QChar(QChar::LineSeparator);
        text += QStringView(block_text).sliced(begin, end - begin);
        if (block == last) break;
    }
    for (const QStringView line : QStringView(text).split(QChar(QChar::LineSeparator))) {
        lines << FromHeld(line.toString());
    }
    return lines;
}

void LineListMemo::textChanged() {
    // The counts were brought up to date as the document changed.
    if (inserting_) return;
    emit changed();
}

int LineListMemo::separatorsIn(QTextBlock block) const {
    int separators = block.userState();
    if (separators < 0) {
        separators = static_cast<int>(block.text().count(QChar(QChar::LineSeparator)));
        block.setUserState(separators);
    }
    return separators;
}

bool LineListMemo::endsWithBreak() const {
    const QTextDocument* doc = edit_->document();
    // The count includes the separator after the last paragraph.
    const int size = doc->characterCount();
    if (size <= 1) return true;
    const QChar last = doc->characterAt(size - 2);
    return last == QChar::ParagraphSeparator || last == QChar::LineSeparator;
}

qint64 LineListMemo::count() const {
    if (heldLinesStale_) {
        const bool counted_by_view = linesCountedByView();
        heldLines_ = 0;
        for (QTextBlock block = edit_->document()->begin(); block.isValid(); block = block.next()) {
            const int lines = separatorsIn(block) + 1;
            if (counted_by_view) block.setLineCount(lines);
            heldLines_ += lines;
        }
        heldLinesStale_ = false;
    }
    return heldLines_ - (endsWithBreak() ? 1 : 0);
}

QString LineListMemo::line(qint64 index) const {
    if (index < 0 || index >= count()) return QString();
    qint64 rest = index;
    QTextBlock block = edit_->document()->begin();
    if (linesCountedByView()) {
        block = edit_->document()->findBlockByLineNumber(static_cast<int>(index));
        rest = index - block.firstLineNumber();
    }
    for (; block.isValid(); block = block.next()) {
        const int lines = separatorsIn(block) + 1;
        if (rest >= lines) {
            rest -= lines;
            continue;
        }
        const QString text = block.text();
        qsizetype from = 0;
        for (qint64 i = 0; i < rest; ++i) from = text.indexOf(QChar::LineSeparator, from) + 1;
        qsizetype to = text.indexOf(QChar::LineSeparator, from);
        if (to < 0) to = text.size();
        return FromHeld(text.mid(from, to - from));
    }
    return QString();
}

void LineListMemo::append(const QString& line) {
    appendLines(QStringList{line});
}

void LineListMemo::appendInSlices(const QString& line) {
    const bool ends_with_break = endsWithBreak();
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
    DocumentText inserted = startAppend();
    if (pendingFrom_ == 0 && pendingLead_) inserted.addBreak();
    inserted.addText(QStringView(pending_).sliced(pendingFrom_, end - pendingFrom_));
    pendingFrom_ = end;
    if (pendingFrom_ >= pending_.size()) {
        if (pendingTail_) inserted.addBreak(true);
        pending_.clear();
        slicing_ = false;
    } else {
        QTimer::singleShot(0, this, [this, generation] { appendNextSlice(generation); });
    }
    insertDocumentText(inserted);
}

void LineListMemo::paste() {
    if (pasting_ || edit_->isReadOnly()) return;
    const QString text = QApplication::clipboard()->text();
    if (text.size() <= kPasteInSlicesChars) {
        edit_->paste();
        return;
    }
    paste_ = text;
    pasteFrom_ = 0;
    pasteCursor_ = edit_->textCursor();
    pasting_ = true;
    readOnlyBeforePaste_ = edit_->isReadOnly();
    edit_->setReadOnly(true);
    ++pasteGeneration_;
    // The first slice goes in at once, the others from the event loop.
    const quint64 generation = pasteGeneration_;
    pasteSlice(generation);
    QTimer::singleShot(0, this, [this, generation] { pasteNextSlice(generation); });
}

void LineListMemo::pasteNextSlice(quint64 generation) {
    if (!pasting_ || generation != pasteGeneration_) return;
    QElapsedTimer run;
    run.start();
    // Slices go in until about kPasteRunMs have passed; the event loop then
    // goes on.
    do {
        pasteSlice(generation);
    } while (pasting_ && generation == pasteGeneration_ && run.elapsed() < kPasteRunMs);
    if (!pasting_ || generation != pasteGeneration_) return;
    emit progress(static_cast<int>(pasteFrom_ * 100 / (paste_.size() + 1)));
    QTimer::singleShot(0, this, [this, generation] { pasteNextSlice(generation); });
}

void LineListMemo::pasteSlice(quint64 generation) {
    // A slice never ends between the CR and the LF of one line break, nor
    // inside a character of two UTF-16 units.
    qsizetype end = std::min(paste_.size(), pasteFrom_ + kPasteSliceChars);
    if (end < paste_.size() && (paste_[end - 1] == u'\r' || paste_[end - 1].isHighSurrogate())) {
        ++end;
    }
    const bool first = pasteFrom_ == 0;
    // Each line break of the paste ends a line; a paragraph holds up to
    // kLinesPerParagraph of them.
    QString held;
    held.reserve(end - pasteFrom_);
    int lines = 0;
    const QStringView slice = QStringView(paste_).sliced(pasteFrom_, end - pasteFrom_);
    qsizetype run = 0;
    for (qsizetype i = 0; i < slice.size(); ++i) {
        const char16_t c = slice[i].unicode();
        if (!IsSpecial(c)) continue;
        held.append(slice.sliced(run, i - run));
        if (c == u'\r' && i + 1 < slice.size() && slice[i + 1] == u'\n') ++i;
        if (++lines < kLinesPerParagraph) {
            held += QChar(QChar::LineSeparator);
        } else {
            held += u'\n';
            lines = 0;
        }
        run = i + 1;
    }
    held.append(slice.sliced(run));
    pasteFrom_ = end;
    const bool last = pasteFrom_ >= paste_.size();
    if (last) paste_.clear();
    // The slices make one step of the box's undo.
    if (first) {
        pasteCursor_.beginEditBlock();
    } else {
        pasteCursor_.joinPreviousEditBlock();
    }
    pasteCursor_.insertText(held);
    pasteCursor_.endEditBlock();
    if (!pasting_ || generation != pasteGeneration_) return;
    if (last) {
        edit_->setTextCursor(pasteCursor_);
        endPaste();
        emit progress(100);
    }
}

void LineListMemo::endPaste() {
    if (!pasting_) return;
    pasting_ = false;
    ++pasteGeneration_;
    paste_.clear();
    pasteCursor_ = QTextCursor();
    edit_->setReadOnly(readOnlyBeforePaste_);
}

void LineListMemo::appendLines(const QStringList& lines) {
    if (lines.isEmpty()) return;
    dropPendingSlices();
    // Whether the text ends with a line break before each line, as the
    // append rule needs it.
    bool ends_with_break = endsWithBreak();
    DocumentText inserted = startAppend();
    qsizetype size = 0;
    for (const QString& line : lines) size += line.size() + 1;
    inserted.reserve(size);
    for (const QString& line : lines) {
        if (ends_with_break) {
            inserted.addText(line);
            inserted.addBreak(&line == &lines.back());
        } else {
            inserted.addBreak();
            inserted.addText(line);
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

LineListMemo::DocumentText LineListMemo::startAppend() const {
    return DocumentText(separatorsIn(edit_->document()->lastBlock()));
}

void LineListMemo::insertDocumentText(const DocumentText& inserted) {
    dropAside();
    QTextDocument* doc = edit_->document();

    // Keep the view where it is unless it showed the end, in which case it
    // follows the new end.
    QScrollBar* bar = edit_->verticalScrollBar();
    const int scrolled = bar->value();
    const bool at_end = scrolled >= bar->maximum();

    const int first = doc->blockCount() - 1;
    {
        NoUndoScope no_undo(doc);
        inserting_ = true;
        QTextCursor cursor(doc);
        cursor.movePosition(QTextCursor::End);
        cursor.beginEditBlock();
        cursor.insertText(inserted.text());
        cursor.endEditBlock();
        inserting_ = false;
    }

    const std::vector<int>& separators = inserted.separators();
    if (doc->blockCount() - first != static_cast<int>(separators.size())) {
        // The document broke the text otherwise than counted: count it again.
        invalidateCounts(0, doc->characterCount());
        count();
    } else {
        heldLines_ += inserted.breaks();
        const bool preset = edit_->lineWrapMode() == QPlainTextEdit::NoWrap;
        QTextBlock block = doc->findBlockByNumber(first);
        for (const int n : separators) {
            block.setUserState(n);
            if (preset) block.setLineCount(n + 1);
            block = block.next();
        }
        if (preset) ReportDocumentSize(doc);
    }

    bar->setValue(at_end ? bar->maximum() : scrolled);
    emit changed();
}

void LineListMemo::presetLineCounts() {
    presetPending_ = false;
    if (edit_->lineWrapMode() != QPlainTextEdit::NoWrap) return;
    QTextDocument* doc = edit_->document();
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
        block.setLineCount(separatorsIn(block) + 1);
    }
    ReportDocumentSize(doc);
}

void LineListMemo::abandonPasteAndAside() {
    dropPendingSlices();
    dropAside();
    if (pasting_) {
        endPaste();
        emit progress(100);
    }
}

void LineListMemo::clear() {
    abandonPasteAndAside();
    QTextDocument* doc = edit_->document();
    if (doc->isEmpty()) {
        emit changed();
        return;
    }
    // Clearing the whole document also frees its text buffer, which only
    // grows while text is removed piece by piece.
    inserting_ = true;
    doc->clear();
    inserting_ = false;
    heldLines_ = 1;
    heldLinesStale_ = false;
    emit changed();
}

void LineListMemo::replaceAll(const QString& text) {
    abandonPasteAndAside();
    inserting_ = true;
    edit_->document()->clear();
    inserting_ = false;
    heldLines_ = 1;
    heldLinesStale_ = false;
    if (text.isEmpty()) {
        emit changed();
        return;
    }
    DocumentText inserted = startAppend();
    inserted.reserve(text.size());
    inserted.addText(text);
    insertDocumentText(inserted);
}

void LineListMemo::removeLines(const std::vector<quillmere::RowRange>& runs) {
    abandonPasteAndAside();
    QTextDocument* doc = edit_->document();
    const qint64 lines = rawLineCount();
    const int end = doc->characterCount() - 1;
    // Where each run starts and where the line after it starts, found in one
    // walk over the paragraphs; then the runs go from the last one back, so
    // that the places found before stay right.
    std::vector<std::pair<int, int>> spans;
    spans.reserve(runs.size());
    QTextBlock block = doc->begin();
    qint64 blockLine = 0;  // the raw line that `block` starts with
    const auto positionOf = [&](qint64 line) {
        if (line >= lines) return end;
        while (block.isValid()) {
            const int held = separatorsIn(block) + 1;
            if (line < blockLine + held) break;
            blockLine += held;
            block = block.next();
        }
        if (!block.isValid()) return end;
        const QString text = block.text();
        qsizetype from = 0;
        for (qint64 i = blockLine; i < line; ++i) {
            from = text.indexOf(QChar::LineSeparator, from) + 1;
        }
        return block.position() + static_cast<int>(from);
    };
    for (const quillmere::RowRange& run : runs) {
        const auto first = static_cast<qint64>(run.first);
        const auto count = static_cast<qint64>(run.count);
        if (count <= 0 || first >= lines) continue;
        const int from = positionOf(first);
        const int to = positionOf(first + count);
        if (to > from) spans.emplace_back(from, to);
    }
    if (spans.empty()) {
        emit changed();
        return;
    }

    QScrollBar* bar = edit_->verticalScrollBar();
    const int scrolled = bar->value();
    const bool counted_by_view = linesCountedByView();
    {
        NoUndoScope no_undo(doc);
        inserting_ = true;
        QTextCursor cursor(doc);
        // One edit: the layout and the view follow once, not once a run.
        cursor.beginEditBlock();
        for (auto span = spans.rbegin(); span != spans.rend(); ++span) {
            cursor.setPosition(span->first);
            cursor.setPosition(span->second, QTextCursor::KeepAnchor);
            cursor.removeSelectedText();
        }
        cursor.endEditBlock();
        inserting_ = false;
        // The paragraph where a run was now holds what was around it; it
        // begins where the run began, less what the runs before it took.
        int taken = 0;
        for (const auto& [from, to] : spans) {
            doc->findBlock(from - taken).setUserState(-1);
            taken += to - from;
        }
    }
    if (counted_by_view) {
        presetLineCounts();
        heldLines_ = doc->lineCount();
        heldLinesStale_ = false;
    } else {
        heldLinesStale_ = true;
    }
    bar->setValue(std::min(scrolled, bar->maximum()));
    emit changed();
}

void LineListMemo::clearKeepingAside() {
    abandonPasteAndAside();
    QTextDocument* doc = edit_->document();
    if (doc->isEmpty()) {
        emit changed();
        return;
    }
    count();
    auto* fresh = new QTextDocument(edit_);
    fresh->setDocumentLayout(new QPlainTextDocumentLayout(fresh));
    fresh->setDefaultFont(doc->defaultFont());
    fresh->setDefaultTextOption(doc->defaultTextOption());
    fresh->setDocumentMargin(doc->documentMargin());
    fresh->setUndoRedoEnabled(doc->isUndoRedoEnabled());
    asideLines_ = heldLines_;
    asideScroll_ = edit_->verticalScrollBar()->value();
    // The box would delete a document of its own along with itself only.
    disconnect(doc, nullptr, this, nullptr);
    doc->setParent(this);
    aside_ = doc;
    showDocument(fresh);
    heldLines_ = 1;
    heldLinesStale_ = false;
    emit changed();
}

bool LineListMemo::restoreAside() {
    if (aside_ == nullptr) return false;
    QTextDocument* empty = edit_->document();
    QTextDocument* doc = std::exchange(aside_, nullptr);
    doc->setParent(edit_);
    showDocument(doc);
    disconnect(empty, nullptr, this, nullptr);
    empty->deleteLater();
    heldLines_ = asideLines_;
    heldLinesStale_ = false;
    // The view counted every paragraph as one line when it took the document.
    presetLineCounts();
    edit_->verticalScrollBar()->setValue(asideScroll_);
    emit changed();
    return true;
}

void LineListMemo::showDocument(QTextDocument* doc) {
    inserting_ = true;
    edit_->setDocument(doc);
    inserting_ = false;
    connect(doc, &QTextDocument::contentsChange, this, &LineListMemo::documentChanged,
            Qt::UniqueConnection);
}

void LineListMemo::dropAside() {
    if (aside_ == nullptr) return;
    aside_->deleteLater();
    aside_ = nullptr;
}

QString LineListMemo::text() const {
    QString raw = edit_->document()->toRawText();
    QString out;
    out.reserve(raw.size() + edit_->document()->blockCount());
    for (const QChar c : raw) {
        if (c == QChar::ParagraphSeparator || c == QChar::LineSeparator) {
            out += QLatin1String("\r\n");
        } else if (c == QChar(kLoneCr)) {
            out += u'\r';
        } else if (c == QChar(kLoneLf)) {
            out += u'\n';
        } else if (c == QChar(kHeldLineSeparator)) {
            out += QChar(QChar::LineSeparator);
        } else {
            out += c;
        }
    }
    return out;
}

std::string LineListMemo::bytes() const {
    return text().toStdString();
}

void LineListMemo::selectLineAt(const QPoint& point) {
    QTextCursor cursor = edit_->cursorForPosition(point);
    const QTextBlock block = cursor.block();
    const QString text = block.text();
    const int at = cursor.positionInBlock();
    const qsizetype from = at == 0 ? 0 : text.lastIndexOf(QChar::LineSeparator, at - 1) + 1;
    qsizetype to = text.indexOf(QChar::LineSeparator, at);
    if (to < 0) to = text.size();
    cursor.setPosition(block.position() + static_cast<int>(from));
    cursor.setPosition(block.position() + static_cast<int>(to), QTextCursor::KeepAnchor);
    edit_->setTextCursor(cursor);
}

bool LineListMemo::eventFilter(QObject* watched, QEvent* event) {
    if (watched == edit_ && !presetPending_ &&
        (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)) {
        // The view may lay its paragraphs out anew.
        presetPending_ = true;
        QTimer::singleShot(0, this, &LineListMemo::presetLineCounts);
    }
    if (watched == edit_->viewport() && event->type() == QEvent::Resize && !presetPending_) {
        // The view lays its paragraphs out anew after the resize.
        presetPending_ = true;
        QTimer::singleShot(0, this, &LineListMemo::presetLineCounts);
    }
    if (watched == edit_->viewport() && event->type() == QEvent::MouseButtonDblClick) {
        sinceDoubleClick_.start();
        doubleClickPoint_ = static_cast<QMouseEvent*>(event)->position().toPoint();
    } else if (watched == edit_->viewport() && event->type() == QEvent::MouseButtonPress &&
               sinceDoubleClick_.isValid()) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        const bool triple = mouse->button() == Qt::LeftButton &&
                            mouse->modifiers() == Qt::NoModifier &&
                            sinceDoubleClick_.elapsed() < QApplication::doubleClickInterval() &&
                            (mouse->position().toPoint() - doubleClickPoint_).manhattanLength() <
                                QApplication::startDragDistance();
        sinceDoubleClick_.invalidate();
        if (triple) {
            selectLineAt(mouse->position().toPoint());
            return true;
        }
    }
    if (watched == edit_ && event->type() == QEvent::KeyPress && !edit_->isReadOnly()) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->matches(QKeySequence::Paste)) {
            paste();
            return true;
        }
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
            (key->modifiers() & Qt::ShiftModifier)) {
            edit_->insertPlainText(QStringLiteral("\n"));
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}
