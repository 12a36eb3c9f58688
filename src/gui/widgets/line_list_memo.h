// A memo seen as a line list: one text with CR LF between lines.
//
// The edit holds one paragraph per line. A CR LF in appended text starts a new
// paragraph; a lone CR or a lone LF is part of its line and is held as the
// symbol U+240D or U+240A, which reads back as the CR or LF. The adapter
// agrees with the rules of results/line_list.h: count() is LineCount(bytes()),
// line(i) is LineAt(bytes(), i), append() is AppendLine(), appendLines() is
// AppendLine() for each line in turn.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <string>

class QPlainTextEdit;

class LineListMemo : public QObject {
    Q_OBJECT

public:
    // Held in the edit in place of a CR or LF that is not part of a CR LF.
    static constexpr char16_t kLoneCr = u'\u240D';
    static constexpr char16_t kLoneLf = u'\u240A';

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
    // Empties the text. One change, also when the text was empty already.
    void clear();
    // The whole text, CR LF between lines.
    QString text() const;
    // The whole text as UTF-8, CR LF between lines.
    std::string bytes() const;

signals:
    // Once for every change of the text, by the program or by the user.
    void changed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void appendNextSlice(quint64 generation);
    void dropPendingSlices();
    // Inserts text as the document holds it at the end, keeping the view.
    void insertDocumentText(const QString& inserted);

    QPlainTextEdit* edit_;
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
