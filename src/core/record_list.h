// The result list as rows: each record with where it came from and a key for
// the store. The text box shows the list's text, the session store keeps its
// rows and the CSV exports them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillmere {

// One capture: the search it belongs to, the page and the time. The rows of
// one capture share it; a row edited by hand gets a copy of its own that also
// holds the row's text as it was captured.
struct Provenance {
    std::string keyword;  // as typed, "+" included; empty for a page opened by hand
    std::string address;  // as the address bar shows it
    std::string time;     // ISO 8601 local time with its offset
    // The record's text as captured, on the copy of a row edited since;
    // none while the row's text is still the captured one.
    std::optional<std::string> captured_text = std::nullopt;
    // The id of the search engine the page came from ("baidu"); empty for a
    // page opened by hand and for rows kept before engines were chosen.
    std::string engine = {};
};

// The header row of the CSV export.
inline constexpr std::string_view kCsvHeaderRecord = "记录";
inline constexpr std::string_view kCsvHeaderKeyword = "关键字";
inline constexpr std::string_view kCsvHeaderAddress = "网址";
inline constexpr std::string_view kCsvHeaderTime = "时间";
// The last column: the search engine of the record's page.
inline constexpr std::string_view kCsvHeaderEngine = "引擎";

// One record of the list.
struct RecordRow {
    std::string text;  // any bytes; may hold CR LF (a record over several lines)
    std::shared_ptr<const Provenance> origin;  // null for a line typed by hand
    std::int64_t position = 0;  // the row's key in the store; increases along the list

    friend bool operator==(const RecordRow&, const RecordRow&) = default;
};

// Rows [first, first + count) of the list after a change.
struct RowRange {
    std::size_t first = 0;
    std::size_t count = 0;

    friend bool operator==(const RowRange&, const RowRange&) = default;
};

// What an operation did to the rows, for the store to apply as one
// transaction: drop every row when `cleared_all`, then the rows at
// `removed_positions`, then write the rows of `upserted` by their positions (a
// new row may take a position that a removed row had).
struct RecordChange {
    std::vector<std::int64_t> removed_positions;
    std::vector<RowRange> upserted;  // in list order, not overlapping
    // RemoveRepeats only: the rows it took away, as runs of their indices
    // before the change, in list order (a view may take those lines out
    // rather than show the whole list again).
    std::vector<RowRange> removed_rows;
    bool cleared_all = false;
    // Whether the list's last row is open afterwards (no line break after it).
    bool last_row_open = false;

    bool RemovesOrWrites() const {
        return cleared_all || !removed_positions.empty() || !upserted.empty();
    }
    std::size_t UpsertedCount() const;
};

// The rows of the result list.
//
// The list's text is each row's text followed by CR LF, except that the last
// row may be open: typed by hand with no line break after it. An open row is
// never empty and never ends with CR LF, so the list is open exactly when its
// text neither is empty nor ends with CR LF. Raw lines are that text split at
// every CR LF, so there is always at least one. A row covers 1 + (its CR LF
// count) raw lines; when the list is not open the last raw line is empty and
// belongs to no row.
//
// A row costs sizeof(RecordRow) (56 bytes) beyond its text's own buffer (none
// for a text of up to 15 bytes), and the list keeps at most one block of 1,024
// rows spare. While a row holds CR LF, each row also keeps the index of its
// first raw line (8 bytes, up to half as much again in spare capacity). A
// captured row edited by hand also owns a copy of its origin with the text as
// captured; the rows of one capture otherwise share theirs. A list moves but
// is not copied.
class RecordList {
public:
    using Row = RecordRow;
    // The gap left between the positions of appended rows.
    static constexpr std::int64_t kPositionStep = 1024;

    // Appends a row for each text by the text box's append rule (AppendLine):
    // an open last row is closed by the CR LF that goes before the new text and
    // stays the same row, and the new row is open, except that after an open
    // row an empty text adds no row and a text ending with CR LF is a closed
    // row without that CR LF, as the text box then shows them. Empty `texts`
    // change nothing.
    RecordChange Append(const std::vector<std::string>& texts,
                        std::shared_ptr<const Provenance> origin);
    RecordChange Append(std::vector<std::string>&& texts, std::shared_ptr<const Provenance> origin);

    // The user replaced raw lines [first, first + count) by `new_lines` (a CR
    // LF inside a new line splits it). Rows that overlap the range and come
    // out unchanged at either end stay as they are. In between, the edit is
    // the text that differs between the old and the new lines (their common
    // start and end kept), and:
    // - an edit inside a row changes that row's text in place: it keeps its
    //   origin and position (the store gets an upsert, not a removal); on its
    //   first edit a captured row gets its own copy of its origin holding the
    //   text as captured;
    // - a line break removed between two rows (or the text between them)
    //   joins them into one row: the first of them with an origin (else the
    //   first) keeps its identity, the others are removed;
    // - line breaks typed inside a row split it into pieces: the first piece
    //   that equals the row's text as captured (else the first piece) keeps
    //   the row, the others become rows typed by hand, one per line;
    // - lines typed between rows are rows typed by hand, one per line;
    // - rows whose text is deleted whole are removed.
    // When the affected text reaches the last raw line, its last line is an
    // open row unless it is empty (then the list ends with a line break).
    // Out-of-range arguments (count < 1, past the last raw line, no new
    // lines) change nothing.
    RecordChange ReplaceLines(std::int64_t first, std::int64_t count,
                              const std::vector<std::string>& new_lines);

    // Removes every row; Undo brings them back.
    RecordChange Clear();
    // Keeps the first row of each group whose texts are equal once trimmed
    // (TrimControlAndBlank), each unchanged in its place; Undo brings the others
    // back. The change's removed_positions tell how many were removed.
    RecordChange RemoveRepeats();
    // True after a Clear or RemoveRepeats that removed rows, until the next
    // change of any kind.
    bool CanUndo() const { return undo_.active; }
    // Puts back the rows the last Clear or RemoveRepeats removed, in their
    // places, with their origins and positions. Nothing when !CanUndo().
    RecordChange Undo();

    // Replaces the list with rows read back from the store, in position
    // order. Positions that do not strictly increase are renumbered and the
    // change is a full rewrite; otherwise the change is empty. The end is left
    // closed where an open one cannot be (an empty last row, or one ending with
    // CR LF).
    RecordChange Restore(std::vector<Row> rows, bool last_row_open = false);

    // Takes the line break after the last row away, where the row can be open
    // (not empty, not ending with CR LF): the list then ends as one whose last
    // line was typed without a break. Rows and positions stay.
    RecordChange OpenEnd();

    std::size_t size() const { return rows_.size(); }
    bool empty() const { return rows_.empty(); }
    const Row& row(std::size_t i) const { return rows_[i]; }
    bool LastRowOpen() const { return last_open_; }

    // The text box's text, byte for byte.
    std::string text() const;
    std::int64_t RawLineCount() const { return line_total_ + (last_open_ ? 0 : 1); }
    // As LineCount(text()): a last raw line that is empty is not counted.
    std::int64_t LineCount() const { return line_total_; }
    // The row that covers raw line `line`, or size() for the empty last raw
    // line that belongs to no row. O(1) while no row holds CR LF, else O(log n).
    std::size_t RowOfRawLine(std::int64_t line) const;

    // The list as CSV: a byte-order mark, the header "记录,关键字,网址,时间,引擎",
    // then one CSV row per row (its text, then its origin's fields, empty for a
    // row typed by hand), CR LF after every CSV row. A cell that would start a
    // spreadsheet formula is written as text (CsvField). The engine's cell is
    // `engine_caption` of the origin's engine id (none given: the id itself).
    std::string Csv(
        const std::function<std::string(const std::string&)>& engine_caption = {}) const;

private:
    // Rows in blocks of kBlockRows: appending never moves a row, the spare
    // room is at most one block, and row i is found by a shift and a mask.
    class Rows {
    public:
        static constexpr std::size_t kBlockShift = 10;
        static constexpr std::size_t kBlockRows = std::size_t{1} << kBlockShift;

        Rows() = default;
        Rows(Rows&& other) noexcept
            : blocks_(std::move(other.blocks_)), size_(std::exchange(other.size_, 0)) {}
        Rows& operator=(Rows&& other) noexcept {
            blocks_ = std::move(other.blocks_);
            size_ = std::exchange(other.size_, 0);
            return *this;
        }

        std::size_t size() const { return size_; }
        bool empty() const { return size_ == 0; }
        Row& operator[](std::size_t i) { return blocks_[i >> kBlockShift][i & (kBlockRows - 1)]; }
        const Row& operator[](std::size_t i) const {
            return blocks_[i >> kBlockShift][i & (kBlockRows - 1)];
        }
        const Row& back() const { return (*this)[size_ - 1]; }
        void push_back(Row&& row);
        // Replaces rows [from, to) by `items` (moved from); the rows after
        // them move by the difference.
        void Replace(std::size_t from, std::size_t to, std::vector<Row>& items);
        // Keeps the first `count` rows.
        void Truncate(std::size_t count);

    private:
        std::vector<std::unique_ptr<Row[]>> blocks_;
        std::size_t size_ = 0;
    };

    struct UndoRecord {
        bool active = false;
        bool last_open = false;
        std::int64_t line_total = 0;
        std::size_t multi_line_rows = 0;
        Rows all;  // the whole list, after Clear
        // After RemoveRepeats: the rows removed, in list order, and the index
        // each had in the list before.
        std::vector<Row> removed;
        std::vector<std::size_t> places;
    };

    // A row of the rows [from, to) an edit reworks, as it comes out: its text,
    // its raw lines and the row of the list it still is (kTyped for a row
    // typed by hand).
    struct Reworked {
        static constexpr std::size_t kTyped = static_cast<std::size_t>(-1);
        std::string text;
        std::int64_t lines = 1;
        std::size_t was = kTyped;
    };
    // Maps the edit of rows [from, to) into `lines` (their new raw lines) onto rows.
    std::vector<Reworked> Rework(std::size_t from, std::size_t to,
                                 const std::vector<std::string_view>& lines) const;
    // Moves the texts in when `texts` is not const.
    template <typename Texts>
    RecordChange AppendTexts(Texts& texts, std::shared_ptr<const Provenance> origin);
    // Index of the first raw line of row `i` (i <= size()).
    std::int64_t FirstLineOf(std::size_t i) const;
    // line_total_, multi_line_rows_ and first_line_ from the rows.
    void RecountLines();
    // Positions kPositionStep apart for every row; a full rewrite for the store.
    RecordChange Renumber();
    void DropUndo() { undo_ = UndoRecord{}; }

    Rows rows_;
    bool last_open_ = false;
    std::int64_t line_total_ = 0;      // raw lines covered by rows
    std::size_t multi_line_rows_ = 0;  // rows holding CR LF
    // First raw line of each row; kept only while multi_line_rows_ > 0.
    std::vector<std::int64_t> first_line_;
    UndoRecord undo_;
};

}  // namespace quillmere
