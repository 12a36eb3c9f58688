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
#include <string>

class QPlainTextEdit;
class QTextBlock;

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
    // Empties the text. One change, also when the text was empty already.
    void clear();
    // Makes `text` (CR LF between lines) the whole text, as the program's own
    // change: one changed(), no linesReplaced(), nothing for the user's undo.
    void replaceAll(const QString& text);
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

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class DocumentText;

    void appendNextSlice(quint64 generation);
    void dropPendingSlices();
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
};
