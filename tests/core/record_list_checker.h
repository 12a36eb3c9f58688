// A plain model of RecordList to check it against, step by step: the rows as
// they should be, the text a text box would hold after the same raw-line edit,
// and a store that applies every RecordChange. The fuzz target and the random
// test both drive it, through RandomStep.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/csv_table.h"
#include "core/length_filter.h"
#include "core/line_list.h"
#include "core/record_list.h"

namespace quillmere::record_list_check {

inline bool EndsWithBreak(std::string_view s) {
    return s.size() >= 2 && s.substr(s.size() - 2) == "\r\n";
}

// `s` as a C string literal.
inline std::string Show(std::string_view s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '\\' || c == '"') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X\"\"", c);
            out += buf;
        }
    }
    return out + "\"";
}

inline std::string Show(const std::vector<std::string>& lines) {
    std::string out = "{";
    for (std::size_t i = 0; i < lines.size(); ++i) out += (i ? ", " : "") + Show(lines[i]);
    return out + "}";
}

// `text` split at every CR LF, byte by byte: always at least one piece.
inline std::vector<std::string> SplitRaw(std::string_view text) {
    std::vector<std::string> pieces(1);
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            pieces.emplace_back();
            ++i;
        } else {
            pieces.back() += text[i];
        }
    }
    return pieces;
}

inline std::string JoinRaw(const std::vector<std::string>& lines, std::size_t from,
                           std::size_t to) {
    std::string out;
    for (std::size_t i = from; i < to; ++i) {
        if (i > from) out += "\r\n";
        out += lines[i];
    }
    return out;
}

// The text of a list with these rows: each followed by CR LF but an open last one.
inline std::string PlainText(const std::vector<RecordRow>& rows, bool open) {
    std::string out;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        out += rows[i].text;
        if (i + 1 < rows.size() || !open) out += "\r\n";
    }
    return out;
}

// The text after the text box replaced raw lines [first, first + count) of `text`.
inline std::string ReplaceRaw(std::string_view text, std::int64_t first, std::int64_t count,
                              const std::vector<std::string>& new_lines) {
    const std::vector<std::string> raw = SplitRaw(text);
    std::vector<std::string> out(raw.begin(), raw.begin() + first);
    out.insert(out.end(), new_lines.begin(), new_lines.end());
    out.insert(out.end(), raw.begin() + first + count, raw.end());
    return JoinRaw(out, 0, out.size());
}

inline std::string PlainCsv(const std::vector<RecordRow>& rows) {
    std::string csv(kUtf8Bom);
    csv += "记录,关键字,网址,时间,引擎\r\n";
    for (const RecordRow& r : rows) {
        csv += CsvField(r.text);
        for (const std::string* field :
             {r.origin ? &r.origin->keyword : nullptr, r.origin ? &r.origin->address : nullptr,
              r.origin ? &r.origin->time : nullptr, r.origin ? &r.origin->engine : nullptr}) {
            csv += ',';
            if (field) csv += CsvField(*field);
        }
        csv += "\r\n";
    }
    return csv;
}

inline std::vector<RecordRow> RowsOf(const RecordList& list) {
    std::vector<RecordRow> rows;
    for (std::size_t i = 0; i < list.size(); ++i) rows.push_back(list.row(i));
    return rows;
}

// A store keyed by position that applies changes as the journal would.
class RecordStore {
public:
    // Applies `change`, reading the upserted rows from `list`; "" or what was wrong.
    std::string Apply(const RecordChange& change, const RecordList& list) {
        if (change.cleared_all) rows_.clear();
        for (std::int64_t position : change.removed_positions) {
            if (rows_.erase(position) != 1) {
                return "removes position " + std::to_string(position) + " the store lacks";
            }
        }
        std::size_t next = 0;
        for (const RowRange& range : change.upserted) {
            if (range.count == 0 || range.first < next || range.first + range.count > list.size()) {
                return "upserted range [" + std::to_string(range.first) + ", +" +
                       std::to_string(range.count) + ") is empty, out of order or out of range";
            }
            for (std::size_t i = range.first; i < range.first + range.count; ++i) {
                rows_[list.row(i).position] = list.row(i);
            }
            next = range.first + range.count;
        }
        open_ = change.last_row_open;
        return "";
    }
    std::vector<RecordRow> Rows() const {
        std::vector<RecordRow> rows;
        for (const auto& [position, row] : rows_) rows.push_back(row);
        return rows;
    }
    bool open() const { return open_; }
    void Reset(const std::vector<RecordRow>& rows, bool open) {
        rows_.clear();
        for (const RecordRow& r : rows) rows_[r.position] = r;
        open_ = open;
    }

private:
    std::map<std::int64_t, RecordRow> rows_;
    bool open_ = false;
};

// The rows a list should hold after an operation; `fresh` marks new rows, whose
// positions the model does not know, and `copied` rows whose origin is to be a
// new copy of the one they had (their first edit), equal in value.
struct Expected {
    std::vector<RecordRow> rows;
    std::vector<bool> fresh;
    bool open = false;
    std::vector<bool> copied;
};

// The middle of an edit, done byte by byte: old rows [from, to) became
// `lines`. Every byte of the old text is tagged with its row (a row's own
// CR LF too) or as the line break after row r (-1 - r); the new text keeps
// the tags of the bytes both texts share at their start and end, and the
// bytes between are new. Line breaks tagged as a row's end keep rows apart,
// new ones split a row into pieces, a row's own ones stay inside a piece.
inline void ModelMiddle(const std::vector<RecordRow>& rows, std::size_t from, std::size_t to,
                        const std::vector<std::string>& lines, Expected& out) {
    const auto typed = [&](const std::string& line) {
        out.rows.push_back(RecordRow{line, nullptr, 0});
        out.fresh.push_back(true);
        out.copied.push_back(false);
    };
    if (from == to) {
        for (const std::string& line : lines) typed(line);
        return;
    }
    if (lines.empty()) return;
    constexpr long kNew = std::numeric_limits<long>::min();
    std::string before;
    std::vector<long> tags;
    for (std::size_t i = from; i < to; ++i) {
        if (i > from) {
            before += "\r\n";
            tags.insert(tags.end(), 2, -1 - static_cast<long>(i - 1));
        }
        before += rows[i].text;
        tags.insert(tags.end(), rows[i].text.size(), static_cast<long>(i));
    }
    const std::string after = JoinRaw(lines, 0, lines.size());
    const std::size_t lo = before.size();
    const std::size_t ln = after.size();
    const auto cuts = [](const std::string& s, std::size_t at) {
        return at > 0 && at < s.size() && s[at - 1] == '\r' && s[at] == '\n';
    };
    std::size_t tail = 0;
    while (tail < lo && tail < ln && before[lo - 1 - tail] == after[ln - 1 - tail]) ++tail;
    if (cuts(before, lo - tail) || cuts(after, ln - tail)) --tail;
    std::size_t head = 0;
    while (head + tail < lo && head + tail < ln && before[head] == after[head]) ++head;
    if (cuts(before, head) || cuts(after, head)) --head;
    std::vector<long> new_tags(ln, kNew);
    for (std::size_t i = 0; i < head; ++i) new_tags[i] = tags[i];
    for (std::size_t i = 0; i < tail; ++i) new_tags[ln - 1 - i] = tags[lo - 1 - i];

    std::vector<std::string> pieces(1);
    std::size_t group_first = from;
    const auto close_group = [&](std::size_t group_end) {
        std::size_t keeper = group_first;
        for (std::size_t i = group_end; i-- > group_first;) {
            if (rows[i].origin) keeper = i;
        }
        std::size_t kept_piece = 0;
        if (const auto& origin = rows[keeper].origin) {
            const std::string& captured =
                origin->captured_text ? *origin->captured_text : rows[keeper].text;
            for (std::size_t k = pieces.size(); k-- > 0;) {
                if (pieces[k] == captured) kept_piece = k;
            }
        }
        for (std::size_t k = 0; k < pieces.size(); ++k) {
            if (k != kept_piece) {
                for (const std::string& line : SplitRaw(pieces[k])) typed(line);
                continue;
            }
            RecordRow row = rows[keeper];
            bool copied = false;
            if (row.text != pieces[k] && row.origin && !row.origin->captured_text) {
                Provenance edited = *row.origin;
                edited.captured_text = row.text;
                row.origin = std::make_shared<Provenance>(edited);
                copied = true;
            }
            row.text = pieces[k];
            out.rows.push_back(row);
            out.fresh.push_back(false);
            out.copied.push_back(copied);
        }
        pieces.assign(1, "");
        group_first = group_end;
    };
    for (std::size_t i = 0; i < ln; ++i) {
        if (!(after[i] == '\r' && i + 1 < ln && after[i + 1] == '\n')) {
            pieces.back() += after[i];
            continue;
        }
        const long tag = new_tags[i];
        if (tag == kNew) {
            pieces.emplace_back();
        } else if (tag < 0) {
            close_group(static_cast<std::size_t>(-1 - tag) + 1);
        } else {
            pieces.back() += "\r\n";
        }
        ++i;
    }
    close_group(to);
}

// ReplaceLines done plainly: every row's raw lines counted from the whole
// text, rows that come out unchanged at either end kept, the rest by ModelMiddle.
inline Expected ModelReplace(const std::vector<RecordRow>& rows, bool open, std::int64_t first,
                             std::int64_t count, const std::vector<std::string>& new_lines) {
    const std::vector<std::string> old_raw = SplitRaw(PlainText(rows, open));
    std::vector<std::string> inserted;
    for (const std::string& line : new_lines) {
        for (std::string& piece : SplitRaw(line)) inserted.push_back(std::move(piece));
    }
    std::vector<std::string> new_raw(old_raw.begin(), old_raw.begin() + first);
    new_raw.insert(new_raw.end(), inserted.begin(), inserted.end());
    new_raw.insert(new_raw.end(), old_raw.begin() + first + count, old_raw.end());

    const std::size_t n = rows.size();
    const std::size_t last = static_cast<std::size_t>(first + count - 1);
    std::size_t s = static_cast<std::size_t>(first);
    std::size_t e = last + 1;
    std::size_t ra = n;
    std::size_t re = n;
    std::vector<std::size_t> spans(n);
    for (std::size_t i = 0, at = 0; i < n; ++i) {
        spans[i] = SplitRaw(rows[i].text).size();
        if (at <= last && at + spans[i] > static_cast<std::size_t>(first)) {
            if (ra == n) ra = i;
            re = i + 1;
            s = std::min(s, at);
            e = std::max(e, at + spans[i]);
        }
        at += spans[i];
    }
    if (ra == n) re = n;
    const bool reaches_end = e == old_raw.size();
    const std::size_t new_e = e + inserted.size() - static_cast<std::size_t>(count);
    std::vector<std::string> lines(new_raw.begin() + static_cast<std::ptrdiff_t>(s),
                                   new_raw.begin() + static_cast<std::ptrdiff_t>(new_e));
    Expected out;
    out.open = open;
    if (reaches_end) {
        out.open = !lines.back().empty();
        if (!out.open) lines.pop_back();
    }
    std::size_t front = 0;
    std::size_t front_end = 0;
    while (ra + front < re && front_end + spans[ra + front] <= lines.size() &&
           JoinRaw(lines, front_end, front_end + spans[ra + front]) == rows[ra + front].text) {
        front_end += spans[ra + front];
        ++front;
    }
    std::size_t back = 0;
    std::size_t back_begin = lines.size();
    while (ra + front < re - back && back_begin >= front_end + spans[re - 1 - back] &&
           JoinRaw(lines, back_begin - spans[re - 1 - back], back_begin) ==
               rows[re - 1 - back].text) {
        back_begin -= spans[re - 1 - back];
        ++back;
    }
    auto keep = [&](std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to; ++i) {
            out.rows.push_back(rows[i]);
            out.fresh.push_back(false);
            out.copied.push_back(false);
        }
    };
    keep(0, ra + front);
    ModelMiddle(rows, ra + front, re - back,
                std::vector<std::string>(lines.begin() + static_cast<std::ptrdiff_t>(front_end),
                                         lines.begin() + static_cast<std::ptrdiff_t>(back_begin)),
                out);
    keep(re - back, n);
    return out;
}

// Drives a RecordList and the model side by side. Every operation returns ""
// when the list, the change it returned and the store agree with the model,
// otherwise what differs.
class RecordListChecker {
public:
    std::string Append(const std::vector<std::string>& texts,
                       const std::shared_ptr<const Provenance>& origin) {
        Describe("Append(" + Show(texts) + ", " + (origin ? origin->keyword : "typed") + ")");
        // Each text appended to the text box's text; the rows are then what
        // that text shows: a text after a line break is a row that ends with
        // one; a text after an open row follows a new line break and is the
        // open row, cut back to the rows the text box shows when it ends with
        // a line break.
        Expected next = Current();
        std::string expected_text = list_.text();
        for (const std::string& t : texts) {
            const bool after_break = expected_text.empty() || EndsWithBreak(expected_text);
            AppendLine(expected_text, t);
            next.open = !EndsWithBreak(expected_text);
            if (!after_break && t.empty()) continue;
            next.rows.push_back(
                RecordRow{after_break || next.open ? t : t.substr(0, t.size() - 2), origin, 0});
            next.fresh.push_back(true);
        }
        return Check(list_.Append(texts, origin), next, !texts.empty(), expected_text);
    }

    std::string ReplaceLines(std::int64_t first, std::int64_t count,
                             const std::vector<std::string>& new_lines) {
        Describe("ReplaceLines(" + std::to_string(first) + ", " + std::to_string(count) + ", " +
                 Show(new_lines) + ")");
        const std::int64_t raw = static_cast<std::int64_t>(SplitRaw(list_.text()).size());
        const bool valid = first >= 0 && count >= 1 && first + count <= raw && !new_lines.empty();
        if (!valid) return Check(list_.ReplaceLines(first, count, new_lines), Current(), false);
        Expected next = ModelReplace(rows_, open_, first, count, new_lines);
        bool changed = next.open != open_ || next.rows.size() != rows_.size();
        for (std::size_t i = 0; i < next.rows.size() && !changed; ++i) {
            changed = next.fresh[i] || next.rows[i].text != rows_[i].text;
        }
        const std::string expected_text = ReplaceRaw(list_.text(), first, count, new_lines);
        return Check(list_.ReplaceLines(first, count, new_lines), next, changed, expected_text);
    }

    std::string Clear() {
        Describe("Clear()");
        if (rows_.empty()) return Check(list_.Clear(), Current(), false);
        pending_undo_ = std::make_pair(rows_, open_);
        return Check(list_.Clear(), Expected{}, true, "");
    }

    std::string RemoveRepeats() {
        Describe("RemoveRepeats()");
        Expected next;
        std::unordered_set<std::string> seen;
        bool last_kept = false;
        for (const RecordRow& r : rows_) {
            last_kept = seen.insert(std::string(TrimControlAndBlank(r.text))).second;
            if (last_kept) {
                next.rows.push_back(r);
                next.fresh.push_back(false);
            }
        }
        // An open last row that repeats an earlier one goes, and the open end with it.
        next.open = open_ && last_kept;
        const bool changed = next.rows.size() != rows_.size();
        if (changed) pending_undo_ = std::make_pair(rows_, open_);
        return Check(list_.RemoveRepeats(), next, changed);
    }

    std::string Undo() {
        Describe("Undo()");
        if (!undo_) return Check(list_.Undo(), Current(), false);
        Expected next;
        next.rows = undo_->first;
        next.fresh.assign(next.rows.size(), false);
        next.open = undo_->second;
        return Check(list_.Undo(), next, true);
    }

    // Reads the list back from the store: nothing may change.
    std::string RestoreFromStore() {
        Describe("Restore(rows of the store)");
        const RecordChange change = list_.Restore(store_.Rows(), store_.open());
        undo_.reset();
        if (change.RemovesOrWrites()) return Fail("restoring the store's rows changed them");
        return Check(change, Current(), false);
    }

    // Restores the rows with positions first, first + step, ...; a step of 0
    // makes them equal, which the list must renumber.
    std::string RestoreWithPositions(std::int64_t first, std::int64_t step) {
        Describe("Restore(positions " + std::to_string(first) + " step " + std::to_string(step) +
                 ")");
        std::vector<RecordRow> rows = rows_;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            rows[i].position = first + step * static_cast<std::int64_t>(i);
        }
        rows_ = rows;
        store_.Reset(rows, open_);
        undo_.reset();
        const RecordChange change = list_.Restore(rows, open_);
        const bool renumber = step == 0 && rows.size() > 1;
        if (change.cleared_all != renumber || (!renumber && change.RemovesOrWrites())) {
            return Fail(renumber ? "equal positions were not renumbered"
                                 : "increasing positions were renumbered");
        }
        return Check(change, Current(), true);
    }

    const RecordList& list() const { return list_; }
    // The last operations, one a line.
    std::string history() const {
        std::string out;
        for (const std::string& op : history_) out += op + "\n";
        return out;
    }

private:
    void Describe(const std::string& op) {
        history_.push_back(op);
        if (history_.size() > 64) history_.pop_front();
        op_ = op;
        text_before_ = list_.text();
    }
    std::string Fail(const std::string& what) const {
        return op_ + ": " + what + "\n  text before: " + Show(text_before_) +
               "\n  text after:  " + Show(list_.text());
    }
    Expected Current() const {
        return Expected{rows_, std::vector<bool>(rows_.size(), false), open_, {}};
    }
    std::string CheckUndoFlag() const {
        return list_.CanUndo() == undo_.has_value() ? "" : Fail("CanUndo() disagrees");
    }

    std::string Check(const RecordChange& change, Expected next, bool changed,
                      std::optional<std::string> expected_text = std::nullopt) {
        if (changed) undo_ = std::exchange(pending_undo_, std::nullopt);
        if (expected_text && list_.text() != *expected_text) {
            return Fail("text is not the text box's: expected " + Show(*expected_text));
        }
        if (list_.size() != next.rows.size()) {
            return Fail("has " + std::to_string(list_.size()) + " rows, the model " +
                        std::to_string(next.rows.size()));
        }
        if (list_.LastRowOpen() != next.open) return Fail("open end disagrees with the model");
        for (std::size_t i = 0; i < next.rows.size(); ++i) {
            const RecordRow& got = list_.row(i);
            RecordRow& want = next.rows[i];
            // A row's first edit gives it a copy of its origin of its own;
            // every other row shares the very origin it had.
            const bool copied = i < next.copied.size() && next.copied[i];
            const bool same_origin =
                copied ? got.origin && got.origin->keyword == want.origin->keyword &&
                             got.origin->address == want.origin->address &&
                             got.origin->time == want.origin->time &&
                             got.origin->captured_text == want.origin->captured_text
                       : got.origin == want.origin;
            if (got.text != want.text || !same_origin) {
                return Fail("row " + std::to_string(i) + " is " + Show(got.text) +
                            (got.origin ? " captured" : " typed") + ", the model has " +
                            Show(want.text) + (want.origin ? " captured" : " typed") +
                            (copied ? " (its origin copied, with the text as captured)" : ""));
            }
            want.origin = got.origin;
            if (!next.fresh[i] && !change.cleared_all && got.position != want.position) {
                return Fail("row " + std::to_string(i) + " was not to be touched, its position " +
                            std::to_string(want.position) + " became " +
                            std::to_string(got.position));
            }
            want.position = got.position;
            if (i > 0 && list_.row(i - 1).position >= got.position) {
                return Fail("positions do not increase at row " + std::to_string(i));
            }
        }
        if (!changed && (change.RemovesOrWrites() || list_.CanUndo() != undo_.has_value())) {
            return Fail("an operation that changed nothing reported a change or lost Undo");
        }
        if (change.last_row_open != list_.LastRowOpen()) return Fail("change's open end is wrong");
        // The store removes exactly the rows that are gone: a row that stays,
        // edited or not, is rewritten in place, never removed and put back.
        if (!change.cleared_all) {
            std::unordered_set<std::int64_t> staying;
            for (std::size_t i = 0; i < next.rows.size(); ++i) {
                if (!next.fresh[i]) staying.insert(next.rows[i].position);
            }
            std::vector<std::int64_t> gone;
            for (const RecordRow& r : rows_) {
                if (staying.count(r.position) == 0) gone.push_back(r.position);
            }
            if (change.removed_positions != gone) {
                return Fail("removes " + std::to_string(change.removed_positions.size()) +
                            " positions, not exactly the " + std::to_string(gone.size()) +
                            " rows that are gone");
            }
        }
        rows_ = std::move(next.rows);
        open_ = next.open;
        if (std::string error = store_.Apply(change, list_); !error.empty()) return Fail(error);
        if (store_.Rows() != rows_ || store_.open() != open_) {
            return Fail("the store, after applying the change, differs from the list");
        }
        return CheckReading() + CheckUndoFlag();
    }

    std::string CheckReading() const {
        const std::string text = list_.text();
        if (text != PlainText(rows_, open_)) return Fail("text() differs from the rows' text");
        const std::vector<std::string> raw = SplitRaw(text);
        if (list_.RawLineCount() != static_cast<std::int64_t>(raw.size())) {
            return Fail("RawLineCount() is " + std::to_string(list_.RawLineCount()) + ", not " +
                        std::to_string(raw.size()));
        }
        if (list_.LineCount() != quillmere::LineCount(text)) return Fail("LineCount() is wrong");
        std::size_t line = 0;
        for (std::size_t i = 0; i < rows_.size(); ++i) {
            for (std::size_t k = SplitRaw(rows_[i].text).size(); k > 0; --k, ++line) {
                if (list_.RowOfRawLine(static_cast<std::int64_t>(line)) != i) {
                    return Fail("RowOfRawLine(" + std::to_string(line) + ") is not row " +
                                std::to_string(i));
                }
            }
        }
        if (line < raw.size() &&
            list_.RowOfRawLine(static_cast<std::int64_t>(line)) != rows_.size()) {
            return Fail("the empty last raw line belongs to a row");
        }
        if (list_.Csv() != PlainCsv(rows_)) return Fail("Csv() differs from one row per record");
        return "";
    }

    RecordList list_;
    RecordStore store_;
    std::vector<RecordRow> rows_;
    bool open_ = false;
    // The rows and open end that Undo brings back, and those the running
    // operation will leave to Undo.
    std::optional<std::pair<std::vector<RecordRow>, bool>> undo_;
    std::optional<std::pair<std::vector<RecordRow>, bool>> pending_undo_;
    std::string op_;
    std::deque<std::string> history_;
    std::string text_before_;
};

// One operation chosen by `pick(bound)`, which returns a value in [0, bound);
// appends stop while the list has `max_rows` rows. Edits mostly rework the
// lines they replace (changing, splitting, joining, dropping or keeping them),
// so that rows are edited in place, split and joined as often as replaced.
template <typename Pick>
std::string RandomStep(RecordListChecker& checker, Pick&& pick, std::size_t max_rows) {
    static const std::shared_ptr<const Provenance> kCaptures[] = {
        nullptr,
        std::make_shared<Provenance>(
            Provenance{"k1", "http://h/s?wd=1", "2026-01-01T00:00:00+08:00"}),
        std::make_shared<Provenance>(Provenance{"k,2", "http://h/\"2\"", ""}),
    };
    static const std::string_view kPieces[] = {
        "a", "b", "ab", " a", "a\t", "", "\r\n", "\r", "\n", "x\r\ny", "\xE4\xB8\xAD", ",\"",
    };
    auto text = [&](bool breaks) {
        std::string t;
        for (std::uint64_t k = pick(4); k > 0; --k) {
            const std::string_view piece = kPieces[pick(std::size(kPieces))];
            if (breaks || piece.find("\r\n") == std::string_view::npos) t += piece;
        }
        return t;
    };
    const RecordList& list = checker.list();
    const std::vector<std::string> raw = SplitRaw(list.text());
    const auto raw_count = static_cast<std::int64_t>(raw.size());
    switch (pick(12)) {
        case 0:
        case 1: {
            std::vector<std::string> texts(list.size() >= max_rows ? 0 : pick(4));
            for (std::string& t : texts) t = text(true);
            return checker.Append(texts, kCaptures[pick(3)]);
        }
        case 8:
            return checker.RemoveRepeats();
        case 9:
            return pick(4) == 0 ? checker.Clear() : checker.Undo();
        case 10:
            switch (pick(4)) {
                case 0:
                    return checker.RestoreFromStore();
                case 1:
                    return checker.RestoreWithPositions(static_cast<std::int64_t>(pick(5)) - 2, 1);
                case 2:
                    return checker.RestoreWithPositions(
                        std::numeric_limits<std::int64_t>::max() -
                            static_cast<std::int64_t>(list.size() + pick(3)),
                        1);
                default:
                    return checker.RestoreWithPositions(7, 0);
            }
        default:
            break;
    }
    // An edit of the text box.
    std::int64_t first = static_cast<std::int64_t>(pick(static_cast<std::uint64_t>(raw_count)));
    std::int64_t count =
        1 + static_cast<std::int64_t>(
                pick(static_cast<std::uint64_t>(std::min<std::int64_t>(raw_count - first, 4))));
    std::vector<std::string> lines(raw.begin() + first, raw.begin() + first + count);
    const std::size_t at = pick(lines.size());
    switch (pick(10)) {
        case 0:  // typing anywhere in a line, its start and end too
            lines[at].insert(pick(lines[at].size() + 1), text(false));
            break;
        case 1: {  // Enter somewhere in a line
            const std::size_t cut = pick(lines[at].size() + 1);
            lines.insert(lines.begin() + at + 1, lines[at].substr(cut));
            lines[at].resize(cut);
            break;
        }
        case 2:  // a line and its break deleted
            if (lines.size() > 1) {
                lines.erase(lines.begin() + at);
            } else {
                lines[0].clear();
            }
            break;
        case 3:  // lines joined
            lines = {JoinRaw(lines, 0, lines.size())};
            lines[0].erase(std::remove(lines[0].begin(), lines[0].end(), '\r'), lines[0].end());
            break;
        case 4: {  // pasted lines, sometimes copies of others in the list
            std::vector<std::string> paste(1 + pick(3));
            for (std::string& p : paste) p = pick(2) ? raw[pick(raw.size())] : text(false);
            lines.insert(lines.begin() + pick(lines.size() + 1), paste.begin(), paste.end());
            break;
        }
        case 5:  // all of it replaced
            lines = {text(false)};
            break;
        case 6:  // kept as it was
            break;
        case 7:  // a new line that holds a line break
            lines[at] += "\r\n" + text(false);
            break;
        case 8: {  // text typed at a line's start, then Enter after it
            const std::int64_t line = first + static_cast<std::int64_t>(at);
            const std::string start = text(false);
            const std::string& own = raw[static_cast<std::size_t>(line)];
            if (std::string error = checker.ReplaceLines(line, 1, {start + own}); !error.empty()) {
                return error;
            }
            return checker.ReplaceLines(line, 1, {start, own});
        }
        default:  // out of range or nothing to put in
            switch (pick(4)) {
                case 0:
                    first = raw_count;
                    break;
                case 1:
                    count = 0;
                    break;
                case 2:
                    count = raw_count + 1;
                    break;
                default:
                    lines.clear();
                    break;
            }
    }
    return checker.ReplaceLines(first, count, lines);
}

}  // namespace quillmere::record_list_check
