/*
 * Every operation on the rows is one RecordList call whose RecordChange goes through report(),
 * which packs the changed rows once and signals the keepers (changed) before the views
 * (changeToShow). Appends turn texts into UTF-8 bytes that share one origin, and appendRows splits
 * restored rows into runs of equal origin first. PackedRows stores rows as one text buffer with
 * end offsets and origin runs. undoIsClear_ records whether the pending undo reverses a "CLR", so
 * a view can show again what it kept instead of the whole text.
 */
#include "capture/result_rows.h"

#include <QMetaMethod>

namespace {

// The size is passed explicitly, so a NUL character inside the text is kept.
std::string Bytes(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    return std::string(utf8.constData(), static_cast<std::size_t>(utf8.size()));
}

}  // namespace

void PackedRows::add(const quillmere::RecordRow& row) {
    // Origins are compared as pointers, so rows sharing one shared_ptr add no entry: three rows of
    // A and then one of B give {(0,A),(3,B)}.
    if (origins.empty() || origins.back().second != row.origin) {
        origins.emplace_back(positions.size(), row.origin);
    }
    texts.append(row.text);
    // Offsets are cumulative: texts "ab" and "cde" give ends {2,5}, and row i spans [ends[i-1],
    // ends[i]).
    ends.push_back(texts.size());
    positions.push_back(row.position);
}

void PackedRows::reserve(std::size_t rows, std::size_t bytes) {
    texts.reserve(texts.size() + bytes);
    ends.reserve(ends.size() + rows);
    positions.reserve(positions.size() + rows);
}

void PackedRows::append(const PackedRows& more) {
    if (more.empty()) return;
    // Offsets in `more` are shifted by these two bases: with 2 rows and 5 bytes here, its end 3
    // becomes 8 and its run at row 0 starts at row 2.
    const std::size_t base = texts.size();
    const std::size_t first = positions.size();
    texts.append(more.texts);
    for (const std::size_t end : more.ends) ends.push_back(base + end);
    positions.insert(positions.end(), more.positions.begin(), more.positions.end());
    for (const auto& [row, origin] : more.origins) {
        // A run continuing the origin of the last run here is merged, so there is still one entry
        // per change of origin.
        if (origins.empty() || origins.back().second != origin) {
            origins.emplace_back(first + row, origin);
        }
    }
}

void PackedRows::append(PackedRows&& more) {
    // Taking the buffers whole avoids copying them.
    if (empty()) {
        *this = std::move(more);
        return;
    }
    append(static_cast<const PackedRows&>(more));
}

ResultRows::ResultRows(QObject* parent) : QObject(parent) {}

void ResultRows::append(const QStringList& texts,
                        std::shared_ptr<const quillmere::Provenance> origin) {
    if (texts.isEmpty()) return;
    std::vector<std::string> rows;
    rows.reserve(static_cast<std::size_t>(texts.size()));
    for (const QString& text : texts) rows.push_back(Bytes(text));
    append(texts, std::move(rows), std::move(origin));
}

void ResultRows::append(const QStringList& texts, std::vector<std::string>&& bytes,
                        std::shared_ptr<const quillmere::Provenance> origin) {
    if (texts.isEmpty()) return;
    // The texts travel only for a view's Append; the list takes the bytes.
    report(list_.Append(std::move(bytes), std::move(origin)), RowsChange::View::Append, texts);
}

void ResultRows::appendRows(const std::vector<quillmere::RecordRow>& rows, bool openEnd) {
    // Rows of one origin go in together, in order.
    std::size_t i = 0;
    while (i < rows.size()) {
        std::size_t end = i + 1;
        while (end < rows.size() && rows[end].origin == rows[i].origin) ++end;
        QStringList texts;
        std::vector<std::string> bytes;
        texts.reserve(static_cast<qsizetype>(end - i));
        bytes.reserve(end - i);
        for (std::size_t k = i; k < end; ++k) {
            texts << QString::fromStdString(rows[k].text);
            bytes.push_back(rows[k].text);
        }
        append(texts, std::move(bytes), rows[i].origin);
        i = end;
    }
    // The view is Rewrite only if OpenEnd did leave the last row open; otherwise views are not
    // told.
    if (openEnd && !list_.LastRowOpen()) {
        quillmere::RecordChange change = list_.OpenEnd();
        report(std::move(change),
               list_.LastRowOpen() ? RowsChange::View::Rewrite : RowsChange::View::None);
    }
}

void ResultRows::replaceLines(std::int64_t first, std::int64_t count,
                              const std::vector<std::string>& lines) {
    report(list_.ReplaceLines(first, count, lines), RowsChange::View::None);
}

void ResultRows::clear() {
    quillmere::RecordChange change = list_.Clear();
    // Clearing an empty list changes nothing and keeps the earlier kind of undo.
    if (change.RemovesOrWrites()) undoIsClear_ = true;
    report(std::move(change), RowsChange::View::Clear);
}

void ResultRows::removeRepeats() {
    // While every row is one line, the rows taken away are the lines a view
    // takes out, which costs it far less than showing the whole list again
    // unless they lie in very many places.
    const bool oneLineRows = list_.LineCount() == static_cast<std::int64_t>(list_.size());
    quillmere::RecordChange change = list_.RemoveRepeats();
    if (!change.RemovesOrWrites()) {
        report(std::move(change), RowsChange::View::None);
        return;
    }
    undoIsClear_ = false;
    const bool byLines = oneLineRows && change.removed_rows.size() <= kMostRunsTakenOut;
    report(std::move(change), byLines ? RowsChange::View::RemoveLines : RowsChange::View::Rewrite);
}

bool ResultRows::undo() {
    if (!list_.CanUndo()) return false;
    report(list_.Undo(), undoIsClear_ ? RowsChange::View::Restore : RowsChange::View::Rewrite);
    return true;
}

void ResultRows::report(quillmere::RecordChange change, RowsChange::View view,
                        QStringList appended) {
    RowsChange out;
    // A change of the list's end alone is reported too.
    const bool keep = change.RemovesOrWrites() || change.last_row_open != reportedOpenEnd_;
    if (keep) {
        reportedOpenEnd_ = change.last_row_open;
        // The rows are packed only for someone who keeps them.
        if (isSignalConnected(QMetaMethod::fromSignal(&ResultRows::changed))) {
            // Room for them all at once: a buffer grown step by step copies
            // what it holds at each step (an undo of "CLR" packs every row).
            std::size_t rows = 0;
            std::size_t bytes = 0;
            for (const quillmere::RowRange& range : change.upserted) {
                // Indexes at or past the list's current size are skipped.
                for (std::size_t i = range.first; i < range.first + range.count && i < list_.size();
                     ++i) {
                    ++rows;
                    bytes += list_.row(i).text.size();
                }
            }
            out.rows.reserve(rows, bytes);
            for (const quillmere::RowRange& range : change.upserted) {
                for (std::size_t i = range.first; i < range.first + range.count && i < list_.size();
                     ++i) {
                    out.rows.add(list_.row(i));
                }
            }
        }
    }
    out.change = std::move(change);
    out.view = view;
    if (keep) emit changed(out);
    if (view == RowsChange::View::None) return;
    // With no view connected, the whole text is not built.
    if (!isSignalConnected(QMetaMethod::fromSignal(&ResultRows::changeToShow))) return;
    out.appended = std::move(appended);
    if (view == RowsChange::View::Rewrite) out.text = QString::fromStdString(list_.text());
    if (view == RowsChange::View::RemoveLines)
        out.removedLines = std::move(out.change.removed_rows);
    emit changeToShow(out);
}
