// A memo seen as a line list: one text with CR LF between lines.
//
// The edit holds the lines in paragraphs of up to kLinesPerParagraph lines,
// a line separator (U+2028) between the lines of one paragraph: the document
// pays for every paragraph, so a list of half a million records costs a
// sixteenth of what one paragraph per line would. Both separators read back
// as CR LF. A CR LF in appended text is a line break like any other; a lone
// CR, a lone LF and a U+2028 are part of their line and are held as the
// symbols U+240D, U+240A and U+2424, which read back as what they stand for.
// The adapter agrees with the rules of core/line_list.h: count() is
// LineCount(bytes()), line(i) is LineAt(bytes(), i), append() is
// AppendLine(), appendLines() is AppendLine() for each line in turn.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <QTextCursor>
#include <string>
#include <vector>

#include "core/record_list.h"

class QPlainTextEdit;
class QTextBlock;
class QTextDocument;

class LineListMemo : public QObject {
    Q_OBJECT

public:
    // Held in the edit in place of a CR or LF that is not part of a CR LF,
    // and of a U+2028 that was part of a line.
    static constexpr char16_t kLoneCr = u'\u240D';
    static constexpr char16_t kLoneLf = u'\u240A';
    static constexpr char16_t kHeldLineSeparator = u'\u2424';
    // Lines that appends put into one paragraph at most.
    static constexpr int kLinesPerParagraph = 16;

    explicit LineListMemo(QPlainTextEdit* edit, QObject* parent = nullptr);

    QPlainTextEdit* edit() const { return edit_; }

    // Number of lines; a last line that is empty is not counted.
    qint64 count() const;
    // Line `index` (from 0) without its line break; empty when out of range.
    QString line(qint64 index) const;
    // Adds `line` + CR LF when the text is empty or ends with CR LF, otherwise
    // CR LF + `line`. One change. The view stays where the user scrolled it.
    void append(const QString& line);
    // Appends every line of `lines` in order, each by the rule of append(),
    // as one change of the text: one changed() for the whole batch.
    // Nothing happens for an empty batch.
    void appendLines(const QStringList& lines);
    // Appends `line` as append() does, a slice of about kSliceChars at a time
    // from the event loop, so that a text of many megabytes never keeps the
    // window from answering. One change per slice. clear(), append() and
    // appendLines() drop the slices still waiting.
    void appendInSlices(const QString& line);
    static constexpr qsizetype kSliceChars = 256 * 1024;
    // Slices of appendInSlices() are still waiting; the change of the last
    // slice reports false.
    bool appendingInSlices() const { return slicing_; }
    // Pastes the clipboard's text at the cursor (in place of the selection),
    // as Ctrl+V does. A text of more than kPasteInSlicesChars characters goes
    // in slices from the event loop (see kPasteSliceChars), each
    // slice a change by the user (linesReplaced(), changed()), with
    // progress() following; the box is read-only meanwhile, and its cursor
    // ends after the pasted text. Every line break of the text (CR LF, CR,
    // LF, U+2028, U+2029) ends a line, as in a paste of the box's own, and
    // the lines go into paragraphs of kLinesPerParagraph lines. One Ctrl+Z
    // takes the whole paste back. Appends meanwhile go to the end as always;
    // clear() and replaceAll() drop what is left of the paste.
    void paste();
    static constexpr qsizetype kPasteInSlicesChars = 256 * 1024;
    // A paste's slices: kPasteSliceChars characters each, as many as fit in
    // about kPasteRunMs before the event loop goes on.
    static constexpr qsizetype kPasteSliceChars = 64 * 1024;
    static constexpr qint64 kPasteRunMs = 50;
    // A paste in slices is under way.
    bool pasting() const { return pasting_; }
    // Empties the text. One change, also when the text was empty already.
    void clear();
    // Empties the text as clear() does, at once however long it is: the box
    // takes a new document and keeps the old one aside until restoreAside()
    // puts it back as it was, or any other change of the text lets it go.
    void clearKeepingAside();
    // Puts back the text clearKeepingAside() kept, as the program's own
    // change (one changed()); false when there is none (then nothing changes).
    bool restoreAside();
    // Makes `text` (CR LF between lines) the whole text, as the program's own
    // change: one changed(), no linesReplaced(), nothing for the user's undo.
    void replaceAll(const QString& text);
    // Takes out the raw lines of each run [first, first + count) (numbered as
    // before this call, in order, not touching, none past the last line), as
    // the program's own change: one changed(), no linesReplaced(), nothing
    // for the user's undo. Each run takes its lines' breaks with it; a run
    // that reaches the last line leaves the break before it. The view stays
    // where it was. Costs a step a paragraph and a removal a run.
    void removeLines(const std::vector<quillmere::RowRange>& runs);
    // The whole text, CR LF between lines.
    QString text() const;
    // The whole text as UTF-8, CR LF between lines.
    std::string bytes() const;

    // Raw lines: the text split at every line break, an empty last line
    // counted ("" has one raw line, "a\r\n" two).
    qint64 rawLineCount() const;

signals:
    // Once for every change of the text, by the program or by the user.
    void changed();
    // The user (typing, pasting, cutting, undoing) replaced the raw lines
    // [first, first + oldCount) by `newLines`; before changed(). The program's
    // own changes (append, clear) don't raise it.
    void linesReplaced(qint64 first, qint64 oldCount, const QStringList& newLines);
    // How far a paste in slices has come, in percent; 100 once it is all in.
    void progress(int percent);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class DocumentText;

    void appendNextSlice(quint64 generation);
    void pasteNextSlice(quint64 generation);
    void pasteSlice(quint64 generation);
    // Ends a paste in slices: the box takes keys again.
    void endPaste();
    // Makes `doc` the box's document and follows its changes.
    void showDocument(QTextDocument* doc);
    // Lets the text kept aside go.
    void dropAside();
    void dropPendingSlices();
    // A change of the whole list: a paste under way ends where it is, and a
    // document kept aside for Ctrl+Z goes.
    void abandonPasteAndAside();
    // Starts the text of an append at the document's end.
    DocumentText startAppend() const;
    // Inserts the built text at the end, keeping the view, then reports one change.
    void insertDocumentText(const DocumentText& text);
    // Whether the text is empty or ends with a line break.
    bool endsWithBreak() const;
    // The line separators in `block`, remembered in its user state.
    int separatorsIn(QTextBlock block) const;
    void documentChanged(int position, int removed, int added);
    // Forgets the separator counts of the paragraphs [position, position + added) reached.
    void invalidateCounts(int position, int added);
    // Counts the paragraphs a change of [position, position + added) reached
    // again, and the lines: at once where the view counts them, else later.
    void recountChanged(int position, int added);
    // Whether each paragraph's line count in the document (the view's, kept
    // by the document's tree of paragraphs) is its raw lines: so when lines
    // are not wrapped, and the lines are found and counted from it without
    // going through every paragraph.
    bool linesCountedByView() const;
    // The raw line that holds document position `position`.
    qint64 rawLineAt(int position) const;
    // The raw lines [first, last] as line-list text.
    QStringList rawLines(int from, int to) const;
    void textChanged();
    // Tells the view how many lines each paragraph shows (when lines are not
    // wrapped), so that its scroll bar counts lines, not paragraphs.
    void presetLineCounts();
    // A triple click selects one line, not the paragraph the view knows.
    void selectLineAt(const QPoint& point);

    QPlainTextEdit* edit_;
    // The paragraphs plus the line separators in them: the lines, counting an
    // empty last line. Stale after the user's edits until recounted.
    mutable qint64 heldLines_ = 1;
    mutable bool heldLinesStale_ = false;
    // An append is under way: its changes are counted by the append itself.
    bool inserting_ = false;
    bool presetPending_ = false;
    // When the last double click was, and where: a press soon after at the
    // same place is a triple click.
    QElapsedTimer sinceDoubleClick_;
    QPoint doubleClickPoint_;
    // What appendInSlices has still to add: pending_ from pendingFrom_
    // (shared with the caller's text, not copied), with the line break of the
    // append rule before it (pendingLead_) or after it (pendingTail_).
    QString pending_;
    qsizetype pendingFrom_ = 0;
    bool slicing_ = false;
    bool pendingLead_ = false;
    bool pendingTail_ = false;
    quint64 pendingGeneration_ = 0;
    // A paste in slices: its text, how far it has gone in, where the next
    // slice goes, and whether the box was read-only before.
    QString paste_;
    qsizetype pasteFrom_ = 0;
    QTextCursor pasteCursor_;
    bool pasting_ = false;
    bool readOnlyBeforePaste_ = false;
    quint64 pasteGeneration_ = 0;
    // The document clearKeepingAside() kept, its lines and where the view was.
    QTextDocument* aside_ = nullptr;
    qint64 asideLines_ = 1;
    int asideScroll_ = 0;
};
