#include "core/record_list.h"

#include <algorithm>
#include <functional>
#include <iterator>
#include <limits>
#include <string_view>
#include <type_traits>
#include <utility>

#include "core/csv_table.h"
#include "core/length_filter.h"
#include "core/line_list.h"

namespace quillmere {
namespace {

using Row = RecordRow;

constexpr std::int64_t kMinPosition = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kMaxPosition = std::numeric_limits<std::int64_t>::max();

// Number of CR LF in `text`.
std::int64_t CountBreaks(std::string_view text) {
    std::int64_t breaks = 0;
    for (std::size_t pos = text.find(kLineBreak); pos != std::string_view::npos;
         pos = text.find(kLineBreak, pos + kLineBreak.size())) {
        ++breaks;
    }
    return breaks;
}

bool EndsWithBreak(std::string_view text) {
    return text.size() >= kLineBreak.size() &&
           text.substr(text.size() - kLineBreak.size()) == kLineBreak;
}

// Appends the pieces of `text` between CR LF (1 + its CR LF count) to `out`.
void SplitLines(std::string_view text, std::vector<std::string_view>& out) {
    std::size_t start = 0;
    for (;;) {
        const std::size_t brk = text.find(kLineBreak, start);
        if (brk == std::string_view::npos) {
            out.push_back(text.substr(start));
            return;
        }
        out.push_back(text.substr(start, brk - start));
        start = brk + kLineBreak.size();
    }
}

// True when `text` split at CR LF is exactly lines[from, from + count).
bool TextIsLines(std::string_view text, const std::vector<std::string_view>& lines,
                 std::size_t from, std::size_t count) {
    std::size_t start = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t brk = text.find(kLineBreak, start);
        const std::size_t end = brk == std::string_view::npos ? text.size() : brk;
        if (text.substr(start, end - start) != lines[from + i]) return false;
        if (brk == std::string_view::npos) return i + 1 == count;
        start = brk + kLineBreak.size();
    }
    return false;
}

// Gives `count` rows from rows[first] on positions strictly between `lo` and `hi`
// (no bound where null), in order: kPositionStep apart next to a single
// bound, spread evenly between two. False, with nothing written, when there is
// no room. Positions are computed modulo 2^64 so that no step overflows.
template <typename Rows>
bool SpreadPositions(const std::int64_t* lo, const std::int64_t* hi, Rows& rows, std::size_t first,
                     std::size_t count) {
    if (count == 0) return true;
    const auto n = static_cast<std::uint64_t>(count);
    const auto wide_step = static_cast<std::uint64_t>(RecordList::kPositionStep);
    std::uint64_t base = 0;  // the first position is base + step
    std::uint64_t step = 0;
    if (lo && hi) {
        step = (static_cast<std::uint64_t>(*hi) - static_cast<std::uint64_t>(*lo)) / (n + 1);
        base = static_cast<std::uint64_t>(*lo);
    } else if (lo) {
        const std::uint64_t room =
            static_cast<std::uint64_t>(kMaxPosition) - static_cast<std::uint64_t>(*lo);
        step = std::min(wide_step, room / n);
        base = static_cast<std::uint64_t>(*lo);
    } else if (hi) {
        const std::uint64_t room =
            static_cast<std::uint64_t>(*hi) - static_cast<std::uint64_t>(kMinPosition);
        step = std::min(wide_step, room / n);
        base = static_cast<std::uint64_t>(*hi) - step * (n + 1);
    } else {
        step = std::min(wide_step, static_cast<std::uint64_t>(kMaxPosition) / n);
    }
    if (step == 0) return false;
    for (std::uint64_t i = 0; i < n; ++i) {
        rows[first + i].position = static_cast<std::int64_t>(base + step * (i + 1));
    }
    return true;
}

// Makes room for `extra` more items, growing by at least half the capacity,
// so that appending stays amortised O(1) with less spare room than doubling.
template <typename T>
void GrowFor(std::vector<T>& v, std::size_t extra) {
    const std::size_t need = v.size() + extra;
    if (need <= v.capacity()) return;
    v.reserve(std::max(need, v.capacity() + v.capacity() / 2));
}

// Replaces v[from, to) by `items` (moved from).
template <typename T>
void Splice(std::vector<T>& v, std::size_t from, std::size_t to, std::vector<T>& items) {
    const std::size_t old_count = to - from;
    const std::size_t common = std::min(old_count, items.size());
    const auto at = static_cast<std::ptrdiff_t>(from);
    const auto common_end = items.begin() + static_cast<std::ptrdiff_t>(common);
    std::move(items.begin(), common_end, v.begin() + at);
    if (items.size() > old_count) {
        GrowFor(v, items.size() - old_count);
        v.insert(v.begin() + at + static_cast<std::ptrdiff_t>(common),
                 std::make_move_iterator(common_end), std::make_move_iterator(items.end()));
    } else {
        v.erase(v.begin() + at + static_cast<std::ptrdiff_t>(common),
                v.begin() + static_cast<std::ptrdiff_t>(to));
    }
}

// For each row, whether it is the first of its text once trimmed
// (TrimControlAndBlank). Row indices sit in an open-addressed table by the
// hash of their trimmed text: three allocations in all, none per row.
template <typename Rows>
std::vector<bool> FirstOfEachText(const Rows& rows) {
    const std::size_t n = rows.size();
    std::vector<bool> first(n);
    std::size_t capacity = 16;
    while (capacity < n + n / 2) capacity *= 2;
    const std::size_t mask = capacity - 1;
    constexpr std::size_t kEmpty = std::numeric_limits<std::size_t>::max();
    std::vector<std::size_t> slots(capacity, kEmpty);
    std::vector<std::size_t> hashes(n);
    const std::hash<std::string_view> hash;
    for (std::size_t i = 0; i < n; ++i) {
        const std::string_view text = TrimControlAndBlank(rows[i].text);
        hashes[i] = hash(text);
        for (std::size_t at = hashes[i] & mask;; at = (at + 1) & mask) {
            const std::size_t other = slots[at];
            if (other == kEmpty) {
                slots[at] = i;
                first[i] = true;
                break;
            }
            if (hashes[other] == hashes[i] && TrimControlAndBlank(rows[other].text) == text) break;
        }
    }
    return first;
}

}  // namespace

void RecordList::Rows::push_back(Row&& row) {
    if (size_ == blocks_.size() * kBlockRows)
        blocks_.push_back(std::make_unique<Row[]>(kBlockRows));
    (*this)[size_++] = std::move(row);
}

void RecordList::Rows::Replace(std::size_t from, std::size_t to, std::vector<Row>& items) {
    const std::size_t old_count = to - from;
    const std::size_t common = std::min(old_count, items.size());
    for (std::size_t i = 0; i < common; ++i) (*this)[from + i] = std::move(items[i]);
    if (items.size() > old_count) {
        const std::size_t extra = items.size() - old_count;
        const std::size_t old_size = size_;
        for (std::size_t i = 0; i < extra; ++i) push_back(Row{});
        for (std::size_t i = old_size; i-- > to;) (*this)[i + extra] = std::move((*this)[i]);
        for (std::size_t i = common; i < items.size(); ++i) (*this)[from + i] = std::move(items[i]);
    } else if (old_count > items.size()) {
        const std::size_t gone = old_count - items.size();
        for (std::size_t i = to; i < size_; ++i) (*this)[i - gone] = std::move((*this)[i]);
        Truncate(size_ - gone);
    }
}

void RecordList::Rows::Truncate(std::size_t count) {
    for (std::size_t i = count; i < size_; ++i) (*this)[i] = Row{};
    size_ = count;
    blocks_.resize((count + kBlockRows - 1) >> kBlockShift);
}

std::size_t RecordChange::UpsertedCount() const {
    std::size_t count = 0;
    for (const RowRange& range : upserted) count += range.count;
    return count;
}

RecordChange RecordList::Append(const std::vector<std::string>& texts,
                                std::shared_ptr<const Provenance> origin) {
    return AppendTexts(texts, std::move(origin));
}

RecordChange RecordList::Append(std::vector<std::string>&& texts,
                                std::shared_ptr<const Provenance> origin) {
    return AppendTexts(texts, std::move(origin));
}

template <typename Texts>
RecordChange RecordList::AppendTexts(Texts& texts, std::shared_ptr<const Provenance> origin) {
    RecordChange change;
    change.last_row_open = last_open_;
    if (texts.empty()) return change;
    DropUndo();
    const std::size_t old_size = rows_.size();
    const std::int64_t last_position = rows_.empty() ? 0 : rows_.back().position;
    const bool indexed = multi_line_rows_ > 0;
    if (indexed) GrowFor(first_line_, texts.size());
    for (auto& text : texts) {
        // After a closed end the text goes in with a CR LF after it. After an
        // open one the CR LF goes before it and it is the new open row, unless
        // the text box's text then ends with CR LF: an empty text leaves no
        // row, a text ending with CR LF is a closed row without that CR LF.
        std::string row_text;
        if constexpr (std::is_const_v<Texts>) {
            row_text = text;
        } else {
            row_text = std::move(text);
        }
        if (last_open_) {
            if (row_text.empty()) {
                last_open_ = false;
                continue;
            }
            if (EndsWithBreak(row_text)) {
                row_text.resize(row_text.size() - kLineBreak.size());
                last_open_ = false;
            }
        }
        const std::int64_t breaks = CountBreaks(row_text);
        if (indexed) first_line_.push_back(line_total_);
        line_total_ += breaks + 1;
        if (breaks > 0) ++multi_line_rows_;
        rows_.push_back(Row{std::move(row_text), origin, 0});
    }
    if (!indexed && multi_line_rows_ > 0) RecountLines();
    const std::size_t added = rows_.size() - old_size;
    if (!SpreadPositions(old_size > 0 ? &last_position : nullptr, nullptr, rows_, old_size,
                         added)) {
        return Renumber();
    }
    if (added > 0) change.upserted.push_back({old_size, added});
    change.last_row_open = last_open_;
    return change;
}

std::int64_t RecordList::FirstLineOf(std::size_t i) const {
    if (multi_line_rows_ == 0) return static_cast<std::int64_t>(i);
    return i < rows_.size() ? first_line_[i] : line_total_;
}

std::size_t RecordList::RowOfRawLine(std::int64_t line) const {
    if (line < 0 || line >= line_total_) return rows_.size();
    if (multi_line_rows_ == 0) return static_cast<std::size_t>(line);
    const auto after = std::upper_bound(first_line_.begin(), first_line_.end(), line);
    return static_cast<std::size_t>(after - first_line_.begin()) - 1;
}

void RecordList::RecountLines() {
    first_line_.clear();
    first_line_.reserve(rows_.size());
    line_total_ = 0;
    multi_line_rows_ = 0;
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        const Row& r = rows_[i];
        first_line_.push_back(line_total_);
        const std::int64_t breaks = CountBreaks(r.text);
        line_total_ += breaks + 1;
        if (breaks > 0) ++multi_line_rows_;
    }
    if (multi_line_rows_ == 0) first_line_ = {};
}

RecordChange RecordList::Renumber() {
    SpreadPositions(nullptr, nullptr, rows_, 0, rows_.size());
    RecordChange change;
    change.cleared_all = true;
    if (!rows_.empty()) change.upserted.push_back({0, rows_.size()});
    change.last_row_open = last_open_;
    return change;
}

std::vector<RecordList::Reworked> RecordList::Rework(
    std::size_t from, std::size_t to, const std::vector<std::string_view>& lines) const {
    std::vector<Reworked> out;
    // Lines typed where there was no row: each a row typed by hand.
    if (from == to) {
        out.reserve(lines.size());
        for (const std::string_view line : lines) out.push_back({std::string(line), 1});
        return out;
    }
    // Every line of the rows deleted: nothing comes out.
    if (lines.empty()) return out;

    // The old and the new text, and what they have in common at either end:
    // the edit is the rest. A CR LF is never cut by the common ends.
    std::string before;
    for (std::size_t i = from; i < to; ++i) {
        if (i > from) before.append(kLineBreak);
        before.append(rows_[i].text);
    }
    std::string after;
    std::vector<std::size_t> new_breaks;  // offset of the CR LF after each line but the last
    for (std::size_t j = 0; j < lines.size(); ++j) {
        if (j > 0) {
            new_breaks.push_back(after.size());
            after.append(kLineBreak);
        }
        after.append(lines[j]);
    }
    const std::size_t old_size = before.size();
    const std::size_t new_size = after.size();
    const auto splits_break = [](const std::string& text, std::size_t at) {
        return at > 0 && at < text.size() && text[at - 1] == '\r' && text[at] == '\n';
    };
    // The common end is taken first, so that where the edit could lie in
    // several places (a line break typed beside one of the row's own), it
    // lies in the first: the piece before it then ends with the text typed.
    std::size_t tail = 0;
    while (tail < std::min(old_size, new_size) &&
           before[old_size - 1 - tail] == after[new_size - 1 - tail]) {
        ++tail;
    }
    if (splits_break(before, old_size - tail) || splits_break(after, new_size - tail)) --tail;
    std::size_t head = 0;
    while (head < std::min(old_size, new_size) - tail && before[head] == after[head]) ++head;
    if (splits_break(before, head) || splits_break(after, head)) --head;
    const auto kept = [&](std::size_t at, std::size_t size) {
        return at + kLineBreak.size() <= head || at >= size - tail;
    };

    // The old line breaks that the edit left, in order: the end of row
    // `row`, or one inside it.
    struct OldBreak {
        std::size_t row;
        bool ends_row;
    };
    std::vector<OldBreak> old_kept;
    std::size_t base = 0;
    for (std::size_t i = from; i < to; ++i) {
        const std::string& text = rows_[i].text;
        for (std::size_t at = text.find(kLineBreak); at != std::string::npos;
             at = text.find(kLineBreak, at + kLineBreak.size())) {
            if (kept(base + at, old_size)) old_kept.push_back({i, false});
        }
        base += text.size();
        if (i + 1 < to && kept(base, old_size)) old_kept.push_back({i, true});
        base += kLineBreak.size();
    }

    // The new text in groups, one for each run of old rows whose row ends the
    // edit removed (a join), each group in pieces at the breaks the edit
    // added (a split); a kept break inside a row stays inside its piece.
    std::vector<std::string> pieces;
    std::vector<std::int64_t> piece_lines;
    std::size_t group_first = from;
    std::size_t next_kept = 0;
    const auto close_group = [&](std::size_t group_end) {
        // The row that stays: the first with an origin, else the first.
        std::size_t keeper = group_first;
        while (keeper < group_end && !rows_[keeper].origin) ++keeper;
        if (keeper == group_end) keeper = group_first;
        // Its piece: the one that holds the text as captured, else the first.
        std::size_t kept_piece = 0;
        if (rows_[keeper].origin) {
            const Row& row = rows_[keeper];
            const std::string_view captured =
                row.origin->captured_text ? *row.origin->captured_text : row.text;
            const auto found = std::find(pieces.begin(), pieces.end(), captured);
            if (found != pieces.end())
                kept_piece = static_cast<std::size_t>(found - pieces.begin());
        }
        for (std::size_t k = 0; k < pieces.size(); ++k) {
            if (k == kept_piece) {
                out.push_back({std::move(pieces[k]), piece_lines[k], keeper});
                continue;
            }
            std::vector<std::string_view> typed;
            SplitLines(pieces[k], typed);
            for (const std::string_view line : typed) out.push_back({std::string(line), 1});
        }
        pieces.clear();
        piece_lines.clear();
        group_first = group_end;
    };
    pieces.emplace_back();
    piece_lines.push_back(0);
    for (std::size_t j = 0; j < lines.size(); ++j) {
        pieces.back().append(lines[j]);
        ++piece_lines.back();
        if (j + 1 == lines.size()) break;
        if (!kept(new_breaks[j], new_size)) {
            pieces.emplace_back();
            piece_lines.push_back(0);
            continue;
        }
        // The common ends hold the same line breaks in both texts, in order.
        const OldBreak brk =
            next_kept < old_kept.size() ? old_kept[next_kept++] : OldBreak{to - 1, false};
        if (brk.ends_row) {
            close_group(brk.row + 1);
            pieces.emplace_back();
            piece_lines.push_back(0);
        } else {
            pieces.back().append(kLineBreak);
        }
    }
    close_group(to);
    return out;
}

RecordChange RecordList::ReplaceLines(std::int64_t first, std::int64_t count,
                                      const std::vector<std::string>& new_lines) {
    RecordChange change;
    change.last_row_open = last_open_;
    const std::int64_t raw_lines = RawLineCount();
    if (first < 0 || count < 1 || first >= raw_lines || count > raw_lines - first ||
        new_lines.empty()) {
        return change;
    }
    const std::int64_t last = first + count - 1;
    const std::size_t n = rows_.size();
    // Rows [ra, re) overlap the range; rb is size() when the range reaches the
    // empty last raw line that belongs to no row.
    const std::size_t ra = RowOfRawLine(first);
    const std::size_t rb = RowOfRawLine(last);
    const std::size_t re = std::min(rb + 1, n);
    const bool reaches_end = rb == n || (rb + 1 == n && last_open_);

    // The affected text as lines: the new lines, with the lines of the first
    // and last affected rows that lie outside the range around them.
    std::vector<std::string_view> lines;
    std::vector<std::string_view> row_lines;
    if (ra < n) {
        SplitLines(rows_[ra].text, row_lines);
        const auto before = static_cast<std::ptrdiff_t>(first - FirstLineOf(ra));
        lines.insert(lines.end(), row_lines.begin(), row_lines.begin() + before);
    }
    for (const std::string& line : new_lines) SplitLines(line, lines);
    if (rb < n) {
        row_lines.clear();
        SplitLines(rows_[rb].text, row_lines);
        const auto kept_from = static_cast<std::ptrdiff_t>(last - FirstLineOf(rb) + 1);
        lines.insert(lines.end(), row_lines.begin() + kept_from, row_lines.end());
    }
    // When the affected text runs to the end of the list its last line has no
    // line break after it: an open row, or nothing when it is empty.
    bool open_after = last_open_;
    if (reaches_end) {
        open_after = !lines.back().empty();
        if (!open_after) lines.pop_back();
    }

    // Raw lines of each affected row.
    std::vector<std::size_t> spans(re - ra);
    for (std::size_t i = ra; i < re; ++i) {
        spans[i - ra] = static_cast<std::size_t>(CountBreaks(rows_[i].text)) + 1;
    }
    // Rows whose whole text comes out unchanged, from the front, then from the
    // back among the rest: lines [0, front_end) and [back_begin, size) are theirs.
    std::size_t front_rows = 0;
    std::size_t front_end = 0;
    while (ra + front_rows < re) {
        const std::size_t span = spans[front_rows];
        if (front_end + span > lines.size() ||
            !TextIsLines(rows_[ra + front_rows].text, lines, front_end, span)) {
            break;
        }
        front_end += span;
        ++front_rows;
    }
    std::size_t back_rows = 0;
    std::size_t back_begin = lines.size();
    while (ra + front_rows < re - back_rows) {
        const std::size_t span = spans[re - ra - 1 - back_rows];
        if (back_begin < front_end + span ||
            !TextIsLines(rows_[re - 1 - back_rows].text, lines, back_begin - span, span)) {
            break;
        }
        back_begin -= span;
        ++back_rows;
    }

    // Rows [from, to) are reworked into the lines between.
    const std::size_t from = ra + front_rows;
    const std::size_t to = re - back_rows;
    if (from == to && back_begin == front_end && open_after == last_open_) return change;
    DropUndo();
    const std::vector<std::string_view> middle(
        lines.begin() + static_cast<std::ptrdiff_t>(front_end),
        lines.begin() + static_cast<std::ptrdiff_t>(back_begin));
    std::vector<Reworked> reworked = Rework(from, to, middle);

    // The rows that stay are taken out of the list (in order, as Rework
    // gives them); the others' positions go.
    std::vector<Row> made(reworked.size());
    std::vector<bool> stays(to - from, false);
    for (const Reworked& r : reworked) {
        if (r.was != Reworked::kTyped) stays[r.was - from] = true;
    }
    std::int64_t removed_lines = 0;
    std::size_t removed_multi_line = 0;
    for (std::size_t i = from; i < to; ++i) {
        const std::size_t span = spans[i - ra];
        removed_lines += static_cast<std::int64_t>(span);
        if (span > 1) ++removed_multi_line;
        if (!stays[i - from]) change.removed_positions.push_back(rows_[i].position);
    }
    std::int64_t added_lines = 0;
    std::size_t added_multi_line = 0;
    std::vector<bool> written(reworked.size(), true);
    for (std::size_t k = 0; k < reworked.size(); ++k) {
        Reworked& r = reworked[k];
        added_lines += r.lines;
        if (r.lines > 1) ++added_multi_line;
        Row& row = made[k];
        if (r.was == Reworked::kTyped) {
            row.text = std::move(r.text);
            continue;
        }
        row = std::move(rows_[r.was]);
        if (row.text == r.text) {
            written[k] = false;
            continue;
        }
        // The first edit of a captured row: it keeps its origin, in a copy of
        // its own that remembers the text as captured.
        if (row.origin && !row.origin->captured_text) {
            Provenance edited = *row.origin;
            edited.captured_text = std::move(row.text);
            row.origin = std::make_shared<const Provenance>(std::move(edited));
        }
        row.text = std::move(r.text);
    }
    // Typed rows get positions between the rows that keep theirs.
    bool placed = true;
    for (std::size_t k = 0; k < made.size();) {
        if (reworked[k].was != Reworked::kTyped) {
            ++k;
            continue;
        }
        std::size_t end = k;
        while (end < made.size() && reworked[end].was == Reworked::kTyped) ++end;
        const std::int64_t* lo = k > 0      ? &made[k - 1].position
                                 : from > 0 ? &rows_[from - 1].position
                                            : nullptr;
        const std::int64_t* hi = end < made.size() ? &made[end].position
                                 : to < n          ? &rows_[to].position
                                                   : nullptr;
        placed = SpreadPositions(lo, hi, made, k, end - k) && placed;
        k = end;
    }
    for (std::size_t k = 0; k < made.size(); ++k) {
        if (!written[k]) continue;
        if (!change.upserted.empty() &&
            change.upserted.back().first + change.upserted.back().count == from + k) {
            ++change.upserted.back().count;
        } else {
            change.upserted.push_back({from + k, 1});
        }
    }

    const bool indexed = multi_line_rows_ > 0;
    if (indexed) {
        // The reworked rows' first lines from where the old ones began; the
        // rows after them move by the difference.
        std::int64_t line = FirstLineOf(from);
        std::vector<std::int64_t> made_lines(made.size());
        for (std::size_t k = 0; k < made.size(); ++k) {
            made_lines[k] = line;
            line += reworked[k].lines;
        }
        Splice(first_line_, from, to, made_lines);
        const std::int64_t shift = added_lines - removed_lines;
        for (std::size_t i = from + made.size(); i < first_line_.size(); ++i) {
            first_line_[i] += shift;
        }
    }
    rows_.Replace(from, to, made);
    line_total_ += added_lines - removed_lines;
    multi_line_rows_ = multi_line_rows_ - removed_multi_line + added_multi_line;
    if (multi_line_rows_ == 0) {
        first_line_ = {};
    } else if (!indexed) {
        RecountLines();
    }
    last_open_ = open_after;

    if (!placed) return Renumber();
    change.last_row_open = last_open_;
    return change;
}

RecordChange RecordList::Clear() {
    RecordChange change;
    if (rows_.empty()) return change;
    UndoRecord undo;
    undo.active = true;
    undo.last_open = last_open_;
    undo.line_total = line_total_;
    undo.multi_line_rows = multi_line_rows_;
    undo.all = std::exchange(rows_, Rows{});
    first_line_ = {};
    line_total_ = 0;
    multi_line_rows_ = 0;
    last_open_ = false;
    undo_ = std::move(undo);
    change.cleared_all = true;
    return change;
}

RecordChange RecordList::RemoveRepeats() {
    RecordChange change;
    change.last_row_open = last_open_;
    const std::size_t n = rows_.size();
    const std::vector<bool> keep = FirstOfEachText(rows_);
    const auto removed = static_cast<std::size_t>(std::count(keep.begin(), keep.end(), false));
    if (removed == 0) return change;

    UndoRecord undo;
    undo.active = true;
    undo.last_open = last_open_;
    undo.line_total = line_total_;
    undo.multi_line_rows = multi_line_rows_;
    undo.removed.reserve(removed);
    undo.places.reserve(removed);
    change.removed_positions.reserve(removed);
    std::size_t kept = 0;
    for (std::size_t i = 0; i < n; ++i) {
        Row& r = rows_[i];
        if (keep[i]) {
            if (kept != i) rows_[kept] = std::move(r);
            ++kept;
            continue;
        }
        const std::int64_t breaks = CountBreaks(r.text);
        line_total_ -= breaks + 1;
        if (breaks > 0) --multi_line_rows_;
        change.removed_positions.push_back(r.position);
        if (!change.removed_rows.empty() &&
            change.removed_rows.back().first + change.removed_rows.back().count == i) {
            ++change.removed_rows.back().count;
        } else {
            change.removed_rows.push_back({i, 1});
        }
        undo.places.push_back(i);
        undo.removed.push_back(std::move(r));
    }
    rows_.Truncate(kept);
    // An open last row that repeats an earlier one goes, and the list then
    // ends with the line break of the row before it.
    last_open_ = last_open_ && keep[n - 1];
    if (multi_line_rows_ > 0) {
        RecountLines();
    } else {
        first_line_ = {};
    }
    undo_ = std::move(undo);
    change.last_row_open = last_open_;
    return change;
}

RecordChange RecordList::Undo() {
    RecordChange change;
    change.last_row_open = last_open_;
    if (!undo_.active) return change;
    UndoRecord undo = std::move(undo_);
    DropUndo();
    if (undo.places.empty()) {
        rows_ = std::move(undo.all);
        change.upserted.push_back({0, rows_.size()});
    } else {
        Rows merged;
        std::size_t next_back = 0;
        std::size_t next_kept = 0;
        for (std::size_t i = 0; i < rows_.size() + undo.removed.size(); ++i) {
            if (next_back < undo.places.size() && undo.places[next_back] == i) {
                merged.push_back(std::move(undo.removed[next_back++]));
                if (!change.upserted.empty() &&
                    change.upserted.back().first + change.upserted.back().count == i) {
                    ++change.upserted.back().count;
                } else {
                    change.upserted.push_back({i, 1});
                }
            } else {
                merged.push_back(std::move(rows_[next_kept++]));
            }
        }
        rows_ = std::move(merged);
    }
    last_open_ = undo.last_open;
    if (undo.multi_line_rows > 0) {
        RecountLines();
    } else {
        line_total_ = undo.line_total;
        multi_line_rows_ = 0;
        first_line_ = {};
    }
    change.last_row_open = last_open_;
    return change;
}

RecordChange RecordList::Restore(std::vector<Row> rows, bool last_row_open) {
    DropUndo();
    rows_ = Rows{};
    for (Row& r : rows) rows_.push_back(std::move(r));
    rows = {};
    last_open_ = last_row_open && !rows_.empty() && !rows_.back().text.empty() &&
                 !EndsWithBreak(rows_.back().text);
    RecountLines();
    for (std::size_t i = 1; i < rows_.size(); ++i) {
        if (rows_[i - 1].position >= rows_[i].position) return Renumber();
    }
    RecordChange change;
    change.last_row_open = last_open_;
    return change;
}

RecordChange RecordList::OpenEnd() {
    if (!rows_.empty() && !rows_.back().text.empty() && !EndsWithBreak(rows_.back().text)) {
        last_open_ = true;
    }
    RecordChange change;
    change.last_row_open = last_open_;
    return change;
}

std::string RecordList::text() const {
    std::size_t bytes = 0;
    for (std::size_t i = 0; i < rows_.size(); ++i)
        bytes += rows_[i].text.size() + kLineBreak.size();
    std::string out;
    out.reserve(bytes);
    for (std::size_t i = 0; i < rows_.size(); ++i) out.append(rows_[i].text).append(kLineBreak);
    if (last_open_) out.resize(out.size() - kLineBreak.size());
    return out;
}

std::string RecordList::Csv(
    const std::function<std::string(const std::string&)>& engine_caption) const {
    std::string csv(kUtf8Bom);
    AppendCsvRow(csv, {kCsvHeaderRecord, kCsvHeaderKeyword, kCsvHeaderAddress, kCsvHeaderTime,
                       kCsvHeaderEngine});
    std::string engine;
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        const Row& r = rows_[i];
        if (r.origin) {
            engine = r.origin->engine.empty() || !engine_caption ? r.origin->engine
                                                                 : engine_caption(r.origin->engine);
            AppendCsvRow(csv,
                         {r.text, r.origin->keyword, r.origin->address, r.origin->time, engine});
        } else {
            AppendCsvRow(csv, {r.text, "", "", "", ""});
        }
    }
    return csv;
}

}  // namespace quillmere
