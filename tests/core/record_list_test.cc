/*
 * Tests RecordList, which keeps a list of text rows in step with a text box made of CR LF
 * separated lines. Each row has a shared Provenance (or none, for a row typed by hand) and an
 * int64 position that orders it in a store. Cases build a list through Restore, call Append,
 * ReplaceLines, RemoveRepeats, Clear or Undo, and check the text, the rows and the RecordChange
 * each call returns. Each change is then replayed on the checker's RecordStore, so a store fed
 * only by changes must end up with the same rows as the list. Raw-line lookup, CSV export and a
 * seeded random run against the plain model are covered as well.
 */
#include "core/record_list.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>
#include <random>

#include "core/line_list.h"
#include "record_list_checker.h"

namespace quillmere {
namespace {

using record_list_check::PlainText;
using record_list_check::RecordListChecker;
using record_list_check::RecordStore;
using record_list_check::RowsOf;
using ::testing::ElementsAre;

// A shared capture whose address holds a comma, which forces CSV quoting. Rows that point at it
// are compared by pointer identity, and its use_count is checked later.
const std::shared_ptr<const Provenance> kA = std::make_shared<Provenance>(
    Provenance{"手机+壳", "http://h/s?wd=a,b", "2026-12-13T16:40:05+08:00"});
// A capture with an empty keyword, so its CSV rows show an empty keyword cell.
const std::shared_ptr<const Provenance> kB =
    std::make_shared<Provenance>(Provenance{"", "http://h/p", "2026-12-13T16:41:00+08:00"});

// A row as written in a case: its text and its capture ('A', 'B', or 0 for typed).
struct Given {
    std::string text;
    // 'A' by default, so a case row written {"a"} is captured with kA, and {"t", 0} is typed.
    char origin = 'A';
};

// 'A' maps to kA and 'B' maps to kB. Any other char, including 0, maps to nullptr, which marks a
// typed row.
std::shared_ptr<const Provenance> OriginOf(char name) {
    return name == 'A' ? kA : name == 'B' ? kB : nullptr;
}

// A list of `rows` at positions 1024, 2048, ...
RecordList ListOf(const std::vector<Given>& rows, bool open) {
    // Rows are restored at positions (i + 1) * 1024, so three rows sit at 1024, 2048 and 3072,
    // leaving room for rows inserted between them.
    std::vector<RecordRow> restored;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        restored.push_back(RecordRow{rows[i].text, OriginOf(rows[i].origin),
                                     static_cast<std::int64_t>(i + 1) * 1024});
    }
    RecordList list;
    // Restore loads rows that already come from the store, so it should report nothing to remove
    // or write. `open` makes the last row end without a line break.
    EXPECT_FALSE(list.Restore(std::move(restored), open).RemovesOrWrites());
    return list;
}

// Checks that `change`, applied to a store holding `before`, gives the rows of `list`.
void ExpectStoreFollows(const std::vector<RecordRow>& before, bool open_before,
                        const RecordChange& change, const RecordList& list) {
    RecordStore store;
    // The store starts from the rows and the open flag the list had before the change. Apply
    // returns an error text, which is empty on success.
    store.Reset(before, open_before);
    EXPECT_EQ(store.Apply(change, list), "");
    EXPECT_EQ(store.Rows(), RowsOf(list));
    // The open flag of the last row must follow as well, because some changes alter only that
    // flag.
    EXPECT_EQ(store.open(), list.LastRowOpen());
}

// Positions must rise strictly: two rows with equal positions fail, since the store orders rows by
// position.
void ExpectPositionsIncrease(const RecordList& list) {
    for (std::size_t i = 1; i < list.size(); ++i) {
        EXPECT_LT(list.row(i - 1).position, list.row(i).position) << "row " << i;
    }
}

// Each case gives the start rows, the texts to append, the whole text expected after, the texts of
// the rows expected to be added, and the open flag after. The texts and the new rows can differ:
// an empty text after an open row only closes that row.
TEST(RecordListTest, AppendFollowsTheTextBox) {
    struct Case {
        const char* name;
        std::vector<Given> start;
        bool open;
        std::vector<std::string> texts;
        std::string text;
        std::vector<std::string> new_rows;
        bool open_after;
    };
    // After a closed list, each text gets its own CR LF. After an open row, texts are joined with
    // CR LF and the end stays open. For example, "t" with "a" and "b" appended gives
    // "t\r\na\r\nb".
    const Case cases[] = {
        {"to an empty list", {}, false, {"a", "b"}, "a\r\nb\r\n", {"a", "b"}, false},
        {"after a closed row", {{"a"}}, false, {"b"}, "a\r\nb\r\n", {"b"}, false},
        {"after an open typed row", {{"t", 0}}, true, {"a", "b"}, "t\r\na\r\nb", {"a", "b"}, true},
        {"a record over two lines",
         {{"a"}},
         false,
         {"p\r\nq"},
         "a\r\np\r\nq\r\n",
         {"p\r\nq"},
         false},
        {"an empty record", {}, false, {""}, "\r\n", {""}, false},
        {"a record ending with CR LF", {}, false, {"a\r\n"}, "a\r\n\r\n", {"a\r\n"}, false},
        // The text box's text ends with CR LF after these, so what follows
        // goes in after a line break.
        {"an empty record after an open row",
         {{"t", 0}},
         true,
         {"", "a"},
         "t\r\na\r\n",
         {"a"},
         false},
        {"a record ending with CR LF after an open row",
         {{"t", 0}},
         true,
         {"a\r\n", "b"},
         "t\r\na\r\nb\r\n",
         {"a", "b"},
         false},
        {"a line break after an open row", {{"t", 0}}, true, {"\r\n"}, "t\r\n\r\n", {""}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordList list = ListOf(c.start, c.open);
        const std::vector<RecordRow> before = RowsOf(list);
        std::string expected_text = list.text();
        // AppendLine from line_list builds the expected text independently. The ASSERT stops a
        // case whose table entry disagrees with it.
        for (const std::string& t : c.texts) AppendLine(expected_text, t);
        ASSERT_EQ(expected_text, c.text);

        const RecordChange change = list.Append(c.texts, kB);
        EXPECT_EQ(list.text(), c.text);
        EXPECT_EQ(list.LastRowOpen(), c.open_after);
        // Old rows must be unchanged, and every new row must carry kB, the capture passed to
        // Append.
        ASSERT_EQ(list.size(), before.size() + c.new_rows.size());
        for (std::size_t i = 0; i < before.size(); ++i) EXPECT_EQ(list.row(i), before[i]);
        for (std::size_t i = 0; i < c.new_rows.size(); ++i) {
            EXPECT_EQ(list.row(before.size() + i).text, c.new_rows[i]);
            EXPECT_EQ(list.row(before.size() + i).origin, kB);
        }
        ExpectPositionsIncrease(list);
        // The change is a single upserted run starting at the old size, as long as the number of
        // new rows. Append never removes a row.
        EXPECT_THAT(change.upserted, ElementsAre(RowRange{before.size(), c.new_rows.size()}));
        EXPECT_TRUE(change.removed_positions.empty());
        ExpectStoreFollows(before, c.open, change, list);
    }

    // An empty text after an open row only closes it.
    RecordList list = ListOf({{"t", 0}}, true);
    // A single empty text after an open row adds no row. Nothing is removed or written, yet
    // last_row_open turns false, so the store still learns the end is closed.
    const RecordChange change = list.Append(std::vector<std::string>{""}, kA);
    EXPECT_EQ(list.text(), "t\r\n");
    EXPECT_FALSE(change.RemovesOrWrites());
    EXPECT_FALSE(change.last_row_open);
}

TEST(RecordListTest, AppendedRowsShareTheirCaptureAndLeaveGaps) {
    RecordList list;
    list.Append(std::vector<std::string>{"a", "b", "c"}, kA);
    // Four owners: the global kA and the three rows. Every appended row holds the same pointer,
    // with no copy of the capture per row.
    EXPECT_EQ(kA.use_count(), 4);
    // Rows appended together are spaced by kPositionStep, which leaves gaps for later inserts.
    EXPECT_EQ(list.row(1).position - list.row(0).position, RecordList::kPositionStep);
    // Appending no texts changes nothing and reports no change.
    EXPECT_FALSE(list.Append(std::vector<std::string>{}, kA).RemovesOrWrites());
    EXPECT_EQ(list.size(), 3u);
}

// A raw line is a piece of the text split on CR LF, including the empty piece after a final break.
// LineCount leaves that empty piece out. For example, "a\r\nb\r\n" has 3 raw lines but 2 lines.
// row_of_line maps each raw line to its row, and the trailing empty piece maps to size().
TEST(RecordListTest, ReadingRawLines) {
    struct Case {
        const char* name;
        std::vector<Given> rows;
        bool open;
        std::int64_t raw_lines;
        std::int64_t line_count;
        std::vector<std::size_t> row_of_line;  // for each raw line
    };
    const Case cases[] = {
        {"empty", {}, false, 1, 0, {0}},
        {"closed rows", {{"a"}, {"b"}}, false, 3, 2, {0, 1, 2}},
        {"open last row", {{"a"}, {"b", 0}}, true, 2, 2, {0, 1}},
        {"records over several lines",
         {{"a"}, {"p\r\nq\r\nr"}, {"b"}},
         false,
         6,
         5,
         {0, 1, 1, 1, 2, 3}},
        {"open record over two lines", {{"a"}, {"p\r\nq"}}, true, 3, 3, {0, 1, 1}},
        {"empty rows", {{""}, {""}}, false, 3, 2, {0, 1, 2}},
        // An open end is kept only where the text can show it.
        {"restored open row ending with CR LF", {{"a"}, {"b\r\n"}}, true, 4, 3, {0, 1, 1, 2}},
        {"restored empty open row", {{"a"}, {""}}, true, 3, 2, {0, 1, 2}},
        {"lone CR and LF do not break", {{"a\r"}, {"\nb"}}, false, 3, 2, {0, 1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RecordList list = ListOf(c.rows, c.open);
        EXPECT_EQ(list.RawLineCount(), c.raw_lines);
        EXPECT_EQ(list.LineCount(), c.line_count);
        // LineCount from line_list, run on the text, must agree with the list's own count.
        EXPECT_EQ(list.LineCount(), LineCount(list.text()));
        // The checker's SplitRaw splits the text independently, to confirm RawLineCount.
        EXPECT_EQ(static_cast<std::int64_t>(record_list_check::SplitRaw(list.text()).size()),
                  c.raw_lines);
        for (std::size_t line = 0; line < c.row_of_line.size(); ++line) {
            EXPECT_EQ(list.RowOfRawLine(static_cast<std::int64_t>(line)), c.row_of_line[line])
                << "line " << line;
        }
        // Out-of-range raw lines (past the end or negative) map to size(), as the trailing empty
        // line does.
        EXPECT_EQ(list.RowOfRawLine(c.raw_lines), list.size());
        EXPECT_EQ(list.RowOfRawLine(-1), list.size());
    }
}

// A row expected after an edit: its text and the row of the list before the
// edit it still is (with its origin and position, its text changed in place
// when it differs), or kTyped for a new row typed by hand.
constexpr int kTyped = -1;
struct After {
    // The expected text of the row after the edit.
    std::string text;
    // The index in the rows before the edit, or kTyped for a row that must have no origin.
    int was = kTyped;
};

// Checks that `row`, expected as `want`, is what it should be after an edit
// of the rows `before`: a new typed row, or the row it was, whose origin is
// the very one it had while its text is unchanged, and otherwise a copy of
// its own that holds the text as captured (made once, at the first edit).
void ExpectRowAfterEdit(const RecordRow& row, const After& want,
                        const std::vector<RecordRow>& before) {
    // A typed row must have no origin. A kept row must keep its position. It keeps the same origin
    // pointer when its text is unchanged, when it had no origin, or when its origin already holds
    // captured_text. Otherwise it gets a new Provenance with the same fields and captured_text set
    // to the old text. Since the copy has captured_text set, later edits keep using that copy.
    EXPECT_EQ(row.text, want.text);
    if (want.was == kTyped) {
        EXPECT_EQ(row.origin, nullptr);
        return;
    }
    const RecordRow& old = before[static_cast<std::size_t>(want.was)];
    EXPECT_EQ(row.position, old.position);
    if (row.text == old.text || !old.origin || old.origin->captured_text) {
        EXPECT_EQ(row.origin, old.origin);
        return;
    }
    ASSERT_NE(row.origin, nullptr);
    EXPECT_NE(row.origin, old.origin);
    EXPECT_EQ(row.origin->keyword, old.origin->keyword);
    EXPECT_EQ(row.origin->address, old.origin->address);
    EXPECT_EQ(row.origin->time, old.origin->time);
    EXPECT_EQ(row.origin->captured_text, old.text);
}

TEST(RecordListTest, EditsMapOntoRows) {
    struct Start {
        std::vector<Given> rows;
        bool open = false;
    };
    // Raw lines [first, first + count) replaced by `lines`.
    struct Edit {
        std::int64_t first;
        std::int64_t count;
        std::vector<std::string> lines;
    };
    struct Case {
        const char* name;
        const Start& start;
        Edit edit;
        std::vector<After> rows;
    };
    const Start abc = {{{"a"}, {"bb", 'B'}, {"c"}}};
    const Start record = {{{"a"}, {"p\r\nq", 'B'}, {"c"}}};
    const Start one = {{{"a"}}};
    const Start open_ab = {{{"a"}, {"b", 0}}, true};
    const Start open_record = {{{"a"}, {"p\r\nq", 0}}, true};
    const Start nothing = {};
    const Start repeats = {{{"a"}, {"a", 'B'}, {"a"}}};
    const Start typed_first = {{{"t", 0}, {"c"}}};
    const Start blank_typed = {{{"a"}, {"", 0}, {"bb", 'B'}}};
    // A piece equal to a row's text keeps that row, and otherwise the first piece does. So {"",
    // "bb"} makes a new empty row before row 1, and a piece holding CR LF is split into lines
    // first. Enter inside a record splits it into separate rows. In a join, the first captured row
    // survives, so a typed row gives way to a captured one.
    const Case cases[] = {
        // One line among closed rows: an edit inside a row keeps the row.
        {"typing in a line", abc, {1, 1, {"bbX"}}, {{"a", 0}, {"bbX", 1}, {"c", 2}}},
        {"typing at the start of a line", abc, {1, 1, {"Xbb"}}, {{"a", 0}, {"Xbb", 1}, {"c", 2}}},
        {"a line's text replaced", abc, {0, 3, {"a", "Q", "c"}}, {{"a", 0}, {"Q", 1}, {"c", 2}}},
        {"Enter at the end of a line",
         abc,
         {1, 1, {"bb", ""}},
         {{"a", 0}, {"bb", 1}, {""}, {"c", 2}}},
        {"Enter at the start of a line",
         abc,
         {1, 1, {"", "bb"}},
         {{"a", 0}, {""}, {"bb", 1}, {"c", 2}}},
        // No piece is the row as captured: the first piece keeps the row.
        {"Enter inside a line", abc, {1, 1, {"b", "b"}}, {{"a", 0}, {"b", 1}, {"b"}, {"c", 2}}},
        {"lines pasted at the start of a line",
         abc,
         {1, 1, {"x", "y", "bb"}},
         {{"a", 0}, {"x"}, {"y"}, {"bb", 1}, {"c", 2}}},
        {"lines pasted at the end of a line",
         abc,
         {1, 1, {"bb", "x", "y"}},
         {{"a", 0}, {"bb", 1}, {"x"}, {"y"}, {"c", 2}}},
        {"a line break inside a new line splits it",
         abc,
         {1, 1, {"x\r\nbb"}},
         {{"a", 0}, {"x"}, {"bb", 1}, {"c", 2}}},
        // Whole rows deleted, and rows joined: the first keeps its identity.
        {"a line deleted, seen from its start", abc, {1, 2, {"c"}}, {{"a", 0}, {"c", 2}}},
        {"a line deleted, seen from the line before", abc, {0, 2, {"a"}}, {{"a", 0}, {"c", 2}}},
        {"repeated rows: the first one stays", repeats, {0, 2, {"a"}}, {{"a", 0}, {"a", 2}}},
        {"two lines joined", abc, {1, 2, {"bbc"}}, {{"a", 0}, {"bbc", 1}}},
        // A row typed by hand has no origin to keep: the captured one stays.
        {"a typed line joined to a captured one", typed_first, {0, 2, {"tc"}}, {{"tc", 1}}},
        {"an empty typed line joined away", blank_typed, {1, 2, {"bb"}}, {{"a", 0}, {"bb", 2}}},
        {"a line break between two rows replaced",
         abc,
         {0, 2, {"aZ", "Zbb"}},
         {{"aZ", 0}, {"Zbb"}, {"c", 2}}},
        {"the same text put back", abc, {0, 3, {"a", "bb", "c"}}, {{"a", 0}, {"bb", 1}, {"c", 2}}},
        // A record over two lines.
        {"a change inside a record", record, {2, 1, {"Q"}}, {{"a", 0}, {"p\r\nQ", 1}, {"c", 2}}},
        {"a record's line put back unchanged",
         record,
         {1, 1, {"p"}},
         {{"a", 0}, {"p\r\nq", 1}, {"c", 2}}},
        {"Enter after a record",
         record,
         {2, 1, {"q", ""}},
         {{"a", 0}, {"p\r\nq", 1}, {""}, {"c", 2}}},
        {"Enter before a record",
         record,
         {1, 1, {"", "p"}},
         {{"a", 0}, {""}, {"p\r\nq", 1}, {"c", 2}}},
        {"Enter inside a record",
         record,
         {1, 1, {"p", ""}},
         {{"a", 0}, {"p", 1}, {""}, {"q"}, {"c", 2}}},
        {"a record's line break deleted", record, {1, 2, {"pq"}}, {{"a", 0}, {"pq", 1}, {"c", 2}}},
        {"a record's last line deleted", record, {2, 2, {"c"}}, {{"a", 0}, {"p", 1}, {"c", 2}}},
        {"a change from the line before into a record",
         record,
         {0, 2, {"a", "P"}},
         {{"a", 0}, {"P\r\nq", 1}, {"c", 2}}},
        {"a line joined to a record", record, {0, 2, {"ap"}}, {{"ap\r\nq", 0}, {"c", 2}}},
        // The last raw line.
        {"typing on the empty last line", one, {1, 1, {"x"}}, {{"a", 0}, {"x"}}},
        {"typing at the end of an open row", open_ab, {1, 1, {"bc"}}, {{"a", 0}, {"bc", 1}}},
        {"Enter at the very end", open_ab, {1, 1, {"b", ""}}, {{"a", 0}, {"b", 1}}},
        {"Enter at the end of the last closed row", one, {0, 1, {"a", ""}}, {{"a", 0}, {""}}},
        {"the last line break deleted", abc, {2, 2, {"c"}}, {{"a", 0}, {"bb", 1}, {"c", 2}}},
        {"lines pasted at the end with a final break",
         one,
         {1, 1, {"x", "y", ""}},
         {{"a", 0}, {"x"}, {"y"}}},
        {"lines pasted at the end without one", one, {1, 1, {"x", "y"}}, {{"a", 0}, {"x"}, {"y"}}},
        {"everything deleted", abc, {0, 4, {""}}, {}},
        {"everything deleted from an open list", open_ab, {0, 2, {""}}, {}},
        {"Enter in an empty list", nothing, {0, 1, {"", ""}}, {{""}}},
        {"a change inside an open record", open_record, {1, 1, {"P"}}, {{"a", 0}, {"P\r\nq", 1}}},
        {"Enter at the end of an open record",
         open_record,
         {2, 1, {"q", ""}},
         {{"a", 0}, {"p\r\nq", 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordList list = ListOf(c.start.rows, c.start.open);
        const std::vector<RecordRow> before = RowsOf(list);
        // The checker's ReplaceRaw computes the expected text on raw lines, independently of the
        // list.
        const std::string expected_text =
            record_list_check::ReplaceRaw(list.text(), c.edit.first, c.edit.count, c.edit.lines);

        const RecordChange change = list.ReplaceLines(c.edit.first, c.edit.count, c.edit.lines);
        EXPECT_EQ(list.text(), expected_text);
        // The last row is open exactly when the text is not empty and does not end with CR LF. For
        // example, deleting abc's last break leaves "a\r\nbb\r\nc", which is open.
        EXPECT_EQ(list.LastRowOpen(),
                  !expected_text.empty() && !record_list_check::EndsWithBreak(expected_text));
        ASSERT_EQ(list.size(), c.rows.size());
        // kept collects the positions of rows that survive. written counts the typed rows plus the
        // kept rows whose text changed, so an unchanged kept row costs no write.
        std::vector<std::int64_t> kept;
        std::size_t written = 0;
        for (std::size_t i = 0; i < c.rows.size(); ++i) {
            SCOPED_TRACE("row " + std::to_string(i));
            ExpectRowAfterEdit(list.row(i), c.rows[i], before);
            if (c.rows[i].was == kTyped) {
                ++written;
                continue;
            }
            kept.push_back(list.row(i).position);
            if (list.row(i).text != before[static_cast<std::size_t>(c.rows[i].was)].text) {
                ++written;
            }
        }
        ExpectPositionsIncrease(list);
        // The store removes only the rows that are gone; the rows that stay
        // are written in place where their text changed, with the new ones.
        EXPECT_FALSE(change.cleared_all);
        // removed lists, in their former order, the positions of rows that did not survive.
        // removed_positions must match it exactly, order included.
        std::vector<std::int64_t> removed;
        for (const RecordRow& r : before) {
            if (std::find(kept.begin(), kept.end(), r.position) == kept.end()) {
                removed.push_back(r.position);
            }
        }
        EXPECT_EQ(change.removed_positions, removed);
        EXPECT_EQ(change.UpsertedCount(), written);
        ExpectStoreFollows(before, c.start.open, change, list);
    }
}

// The line typed at the start of a captured row, one key at a time, then
// Enter: the row keeps its origin while it is edited, then stays the row
// below, as captured; no step removes a row from the store.
TEST(RecordListTest, ALineTypedAtARowsStartLeavesTheRowItsOrigin) {
    // The captured row is row 1. Each step types one more character in front of its text, the way
    // a key press does.
    RecordList list = ListOf({{"a"}, {"http://x.taobao.com", 'B'}, {"c"}}, false);
    const std::vector<RecordRow> before = RowsOf(list);
    RecordStore store;
    store.Reset(before, false);
    const std::string typed = "new http://n.taobao.com";
    std::string line = "http://x.taobao.com";
    std::shared_ptr<const Provenance> edited;
    for (std::size_t k = 1; k <= typed.size(); ++k) {
        SCOPED_TRACE(k);
        line = typed.substr(0, k) + "http://x.taobao.com";
        const RecordChange change = list.ReplaceLines(1, 1, {line});
        // While the row is edited in place, each key writes only that row and removes nothing.
        EXPECT_TRUE(change.removed_positions.empty());
        EXPECT_THAT(change.upserted, ElementsAre(RowRange{1, 1}));
        ASSERT_EQ(store.Apply(change, list), "");
        ExpectRowAfterEdit(list.row(1), {line, 1}, before);
        // One copy of the origin, made at the first key.
        if (k == 1) edited = list.row(1).origin;
        EXPECT_EQ(list.row(1).origin, edited);
    }
    // Enter splits off the typed prefix. The second piece equals the captured text, so that piece
    // keeps the row, with its position and its copied origin, while the typed prefix becomes a new
    // row with no origin.
    const RecordChange enter = list.ReplaceLines(1, 1, {typed, "http://x.taobao.com"});
    EXPECT_TRUE(enter.removed_positions.empty());
    ASSERT_EQ(store.Apply(enter, list), "");
    EXPECT_EQ(list.text(), "a\r\n" + typed + "\r\nhttp://x.taobao.com\r\nc\r\n");
    ExpectRowAfterEdit(list.row(1), {typed}, before);
    EXPECT_EQ(list.row(2).text, "http://x.taobao.com");
    EXPECT_EQ(list.row(2).position, before[1].position);
    EXPECT_EQ(list.row(2).origin, edited);
    // The copy keeps keyword, address and time, so the export matches a list where the row still
    // had kB and the typed line had no origin.
    EXPECT_EQ(list.Csv(),
              ListOf({{"a"}, {typed, 0}, {"http://x.taobao.com", 'B'}, {"c"}}, false).Csv());
    EXPECT_EQ(store.Rows(), RowsOf(list));

    // Backspace at the start of the row joins it to the typed line before
    // it: the captured row stays, with the typed text in front.
    const RecordChange join = list.ReplaceLines(1, 2, {typed + "http://x.taobao.com"});
    ASSERT_EQ(store.Apply(join, list), "");
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list.row(1).position, before[1].position);
    EXPECT_EQ(list.row(1).origin, edited);
    EXPECT_EQ(store.Rows(), RowsOf(list));
}

// Each case is rejected: count 0; first below 0 or at the raw line count; first + count past the
// end; a count near INT64_MAX, which must not wrap around; or no new lines. The rows stay as they
// were and nothing is reported.
TEST(RecordListTest, EditsOutOfRangeChangeNothing) {
    struct Case {
        const char* name;
        std::int64_t first;
        std::int64_t count;
        std::vector<std::string> new_lines;
    };
    const Case cases[] = {
        {"no line replaced", 0, 0, {"x"}},
        {"negative first", -1, 1, {"x"}},
        {"first past the end", 3, 1, {"x"}},
        {"count past the end", 1, 3, {"x"}},
        {"huge count", 1, std::numeric_limits<std::int64_t>::max(), {"x"}},
        {"no new lines", 0, 1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordList list = ListOf({{"a"}, {"b"}, {"a"}}, false);
        // RemoveRepeats runs first, so the case can show that a rejected edit leaves Undo
        // available.
        ASSERT_TRUE(list.RemoveRepeats().RemovesOrWrites());
        const std::vector<RecordRow> before = RowsOf(list);
        EXPECT_FALSE(list.ReplaceLines(c.first, c.count, c.new_lines).RemovesOrWrites());
        EXPECT_EQ(RowsOf(list), before);
        EXPECT_TRUE(list.CanUndo());
    }
}

// New rows get positions strictly between their neighbours. When too few integers are free, every
// row is renumbered, cleared_all is set, and the change upserts all rows. For example, {1, 3} has
// room for one row at 2, but not for two.
TEST(RecordListTest, NewRowsGetPositionsBetweenTheirNeighbours) {
    struct Case {
        const char* name;
        std::vector<std::int64_t> positions;  // of rows "a", "b"
        std::int64_t first;
        std::vector<std::string> new_lines;
        bool renumbered;
    };
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    // With first 0, replacing "a" by "a", "x" inserts after a, while "x", "a" inserts before it.
    // With first 2, the trailing empty raw line is replaced, so "x" goes after b. No int64 lies
    // below kMin or above kMax, which forces renumbering at those ends.
    const Case cases[] = {
        {"room between", {1024, 2048}, 0, {"a", "x", "y"}, false},
        {"one free position", {1, 3}, 0, {"a", "x"}, false},
        {"no room between", {1, 2}, 0, {"a", "x"}, true},
        {"too little room", {1, 3}, 0, {"a", "x", "y"}, true},
        {"before the first at the lowest position", {kMin, 0}, 0, {"x", "a"}, true},
        {"before the first near the lowest", {kMin + 1, 0}, 0, {"x", "a"}, false},
        {"after the last at the highest position", {0, kMax}, 2, {"x"}, true},
        {"after the last near the highest", {0, kMax - 1}, 2, {"x"}, false},
        {"between the extremes", {kMin, kMax}, 0, {"a", "x", "y", "z"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordList list;
        list.Restore({{"a", kA, c.positions[0]}, {"b", kA, c.positions[1]}});
        const std::vector<RecordRow> before = RowsOf(list);
        const RecordChange change = list.ReplaceLines(c.first, 1, c.new_lines);
        ExpectPositionsIncrease(list);
        EXPECT_EQ(change.cleared_all, c.renumbered);
        if (c.renumbered) {
            EXPECT_THAT(change.upserted, ElementsAre(RowRange{0, list.size()}));
        } else {
            // Without renumbering, every old row is still present with its position unchanged.
            for (const RecordRow& r : before) EXPECT_THAT(RowsOf(list), ::testing::Contains(r));
        }
        ExpectStoreFollows(before, false, change, list);
    }

    // A row at kMax leaves no position for an appended row, so Append renumbers too.
    RecordList full;
    full.Restore({{"a", kA, kMax}});
    const RecordChange change = full.Append(std::vector<std::string>{"b"}, kA);
    EXPECT_TRUE(change.cleared_all);
    EXPECT_EQ(full.text(), "a\r\nb\r\n");
    ExpectPositionsIncrease(full);
}

TEST(RecordListTest, RestoreTakesTheStoresRows) {
    const std::vector<RecordRow> rows = {{"a", kA, 5}, {"p\r\nq", nullptr, 9}, {"b", kB, 12}};
    RecordList list;
    list.Append(std::vector<std::string>{"old"}, kA);
    list.Clear();
    // Restore replaces what Append and Clear left and reports no change. The Undo that Clear made
    // available is gone.
    EXPECT_FALSE(list.Restore(rows, true).RemovesOrWrites());
    EXPECT_EQ(RowsOf(list), rows);
    EXPECT_EQ(list.text(), "a\r\np\r\nq\r\nb");
    EXPECT_FALSE(list.CanUndo());

    // Positions 5, 5 and 4 do not rise strictly, so Restore renumbers and reports cleared_all, and
    // the store rewrites every row. Called without the open flag, the result here is closed.
    const RecordChange change = list.Restore({{"a", kA, 5}, {"b", kB, 5}, {"c", kB, 4}});
    EXPECT_TRUE(change.cleared_all);
    EXPECT_EQ(list.text(), "a\r\nb\r\nc\r\n");
    ExpectPositionsIncrease(list);
    // An empty restore cannot be open, whatever flag is passed.
    EXPECT_FALSE(list.Restore({}, true).RemovesOrWrites());
    EXPECT_FALSE(list.LastRowOpen());
    EXPECT_EQ(list.text(), "");
}

TEST(RecordListTest, RemoveRepeatsKeepsTheFirstOfEach) {
    struct Case {
        const char* name;
        std::vector<Given> rows;
        bool open;
        std::vector<std::size_t> kept;
        bool open_after;
    };
    // Rows compare with spaces and tabs trimmed, but letter case kept. The first of each text
    // survives with its text untouched. "" and "  " count as one text, and records are compared
    // whole. The list is open after only if its open last row survives.
    const Case cases[] = {
        {"no repeats", {{"a"}, {"b"}}, false, {0, 1}, false},
        {"later repeats dropped in place",
         {{"a"}, {"b", 'B'}, {"a", 'B'}, {"c"}, {"b", 0}},
         false,
         {0, 1, 3},
         false},
        {"compared trimmed, survivor unchanged",
         {{"  a\t"}, {"b"}, {"a"}, {" a ", 0}},
         false,
         {0, 1},
         false},
        {"repeat on the open last row", {{"a"}, {"b"}, {"a", 0}}, true, {0, 1}, false},
        {"open last row kept", {{"a"}, {"a"}, {"b", 0}}, true, {0, 2}, true},
        {"repeats next to each other",
         {{"a"}, {"b"}, {"a"}, {"b"}, {"c"}, {"a"}},
         false,
         {0, 1, 4},
         false},
        {"blank rows count as one text", {{"a"}, {""}, {"  "}, {"b"}}, false, {0, 1, 3}, false},
        {"records compared whole",
         {{"p\r\nq"}, {"p"}, {"p\r\nq", 'B'}, {"q"}},
         false,
         {0, 1, 3},
         false},
        {"letter case differs", {{"A"}, {"a"}}, false, {0, 1}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordList list = ListOf(c.rows, c.open);
        const std::vector<RecordRow> before = RowsOf(list);
        const std::string text_before = list.text();

        const RecordChange change = list.RemoveRepeats();
        std::vector<RecordRow> expected;
        for (std::size_t i : c.kept) expected.push_back(before[i]);
        EXPECT_EQ(RowsOf(list), expected);
        EXPECT_EQ(list.LastRowOpen(), c.open_after);
        // The checker's PlainText builds the expected text from the kept rows and the open flag.
        EXPECT_EQ(list.text(), PlainText(expected, c.open_after));
        EXPECT_EQ(change.removed_positions.size(), before.size() - c.kept.size());
        // The removed rows as runs of their former indices: every row not
        // kept, each once, in order, runs never touching.
        std::vector<std::size_t> removed_rows;
        for (std::size_t r = 0; r < change.removed_rows.size(); ++r) {
            const RowRange& run = change.removed_rows[r];
            EXPECT_GT(run.count, 0u);
            if (r > 0) {
                const RowRange& prev = change.removed_rows[r - 1];
                // A strict less-than means adjacent removed rows must be merged into one run. For
                // example, a, b, a, b, c, a keeps 0, 1 and 4, which gives the runs {2, 2} and {5,
                // 1}.
                EXPECT_LT(prev.first + prev.count, run.first);
            }
            for (std::size_t i = run.first; i < run.first + run.count; ++i)
                removed_rows.push_back(i);
        }
        std::vector<std::size_t> not_kept;
        for (std::size_t i = 0; i < before.size(); ++i) {
            if (std::find(c.kept.begin(), c.kept.end(), i) == c.kept.end()) not_kept.push_back(i);
        }
        EXPECT_EQ(removed_rows, not_kept);
        // Undo is offered only when something was removed.
        EXPECT_EQ(list.CanUndo(), expected.size() < before.size());
        ExpectStoreFollows(before, c.open, change, list);

        if (!list.CanUndo()) continue;
        const std::vector<RecordRow> deduplicated = RowsOf(list);
        // Undo restores rows, text, open end and raw lines. It works once: CanUndo is false
        // afterwards, and its change must carry the store from the deduplicated rows back.
        const RecordChange undo = list.Undo();
        EXPECT_EQ(RowsOf(list), before);
        EXPECT_EQ(list.text(), text_before);
        EXPECT_EQ(list.LastRowOpen(), c.open);
        EXPECT_EQ(list.RawLineCount(), ListOf(c.rows, c.open).RawLineCount());
        EXPECT_FALSE(list.CanUndo());
        ExpectStoreFollows(deduplicated, c.open_after, undo, list);
    }
}

TEST(RecordListTest, ClearAndUndo) {
    RecordList list = ListOf({{"a"}, {"p\r\nq", 'B'}, {"t", 0}}, true);
    const std::vector<RecordRow> before = RowsOf(list);
    EXPECT_FALSE(list.CanUndo());

    // Clearing a non-empty list reports cleared_all, so the store drops everything, and the empty
    // text still has one raw line.
    const RecordChange cleared = list.Clear();
    EXPECT_TRUE(cleared.cleared_all);
    EXPECT_EQ(list.size(), 0u);
    EXPECT_EQ(list.text(), "");
    EXPECT_EQ(list.RawLineCount(), 1);
    EXPECT_TRUE(list.CanUndo());
    // Clearing an empty list changes nothing and leaves Undo as it was.
    EXPECT_FALSE(list.Clear().RemovesOrWrites());
    EXPECT_FALSE(list.RemoveRepeats().RemovesOrWrites());
    EXPECT_TRUE(list.CanUndo());

    const RecordChange undo = list.Undo();
    EXPECT_EQ(RowsOf(list), before);
    EXPECT_EQ(list.text(), "a\r\np\r\nq\r\nt");
    EXPECT_EQ(list.RowOfRawLine(2), 1u);
    EXPECT_FALSE(list.CanUndo());
    // The undo change must rebuild the rows on a store that is empty and closed.
    ExpectStoreFollows({}, false, undo, list);
    // A second Undo has nothing left to restore.
    EXPECT_FALSE(list.Undo().RemovesOrWrites());
    EXPECT_EQ(RowsOf(list), before);
}

TEST(RecordListTest, UndoIsGoneAfterAnyOtherChange) {
    struct Case {
        const char* name;
        // A function pointer: each case's captureless lambda converts to it.
        void (*change)(RecordList&);
    };
    const Case cases[] = {
        {"append", [](RecordList& l) { l.Append(std::vector<std::string>{"x"}, kA); }},
        {"edit", [](RecordList& l) { l.ReplaceLines(0, 1, {"x"}); }},
        {"the last line break deleted: same rows, open end",
         [](RecordList& l) { l.ReplaceLines(1, 2, {"b"}); }},
        {"restore", [](RecordList& l) { l.Restore({}); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordList list = ListOf({{"a"}, {"b"}, {"a"}}, false);
        list.RemoveRepeats();
        ASSERT_TRUE(list.CanUndo());
        // Operations that change nothing leave Undo.
        list.Append(std::vector<std::string>{}, kA);
        // Putting back the same text is not a change, so Undo stays.
        list.ReplaceLines(0, 1, {"a"});
        ASSERT_TRUE(list.CanUndo());

        c.change(list);
        EXPECT_FALSE(list.CanUndo());
        const std::vector<RecordRow> rows = RowsOf(list);
        // Once Undo is gone, calling it reports no change and leaves the rows as they are.
        EXPECT_FALSE(list.Undo().RemovesOrWrites());
        EXPECT_EQ(RowsOf(list), rows);
    }
}

TEST(RecordListTest, CsvHasOneRowPerRecord) {
    const RecordList list =
        ListOf({{"http://a.taobao.com"}, {"p\r\nq", 'B'}, {"typed, by hand", 0}, {"\"x\""}}, true);
    // One CSV line per row, ending with CR LF. Cells holding a comma, a quote or CR LF are quoted,
    // with quotes doubled. A typed row has empty provenance cells. The engine cell is empty when
    // the capture has no engine.
    EXPECT_EQ(list.Csv(),
              "\xEF\xBB\xBF"
              "记录,关键字,网址,时间,引擎\r\n"
              "http://a.taobao.com,手机+壳,\"http://h/s?wd=a,b\",2026-12-13T16:40:05+08:00,\r\n"
              "\"p\r\nq\",,http://h/p,2026-12-13T16:41:00+08:00,\r\n"
              "\"typed, by hand\",,,,\r\n"
              "\"\"\"x\"\"\",手机+壳,\"http://h/s?wd=a,b\",2026-12-13T16:40:05+08:00,\r\n");
    // An empty list exports only the leading bytes and the header line.
    EXPECT_EQ(RecordList().Csv(), "\xEF\xBB\xBF记录,关键字,网址,时间,引擎\r\n");
}

// The engine's column is last: its caption as the caller names it, else its id.
TEST(RecordListTest, CsvNamesEachRecordsEngineLast) {
    RecordList list;
    // The fifth Provenance field holds an engine id, shared by both rows appended here, while the
    // fourth is left empty.
    list.Append(
        {"http://a.taobao.com", "http://b.taobao.com"},
        std::make_shared<Provenance>(Provenance{"k", "http://u/", "t", std::nullopt, "bing"}));
    list.Append({"http://c.taobao.com"},
                std::make_shared<Provenance>(Provenance{"k", "http://u/", "t"}));
    // The caption function maps the one id used here to its caption. Without it, Csv writes the id
    // itself. A capture with no engine gets an empty cell either way.
    const auto caption = [](const std::string& id) { return id == "bing" ? "必应" : "?"; };
    EXPECT_EQ(list.Csv(caption),
              "\xEF\xBB\xBF"
              "记录,关键字,网址,时间,引擎\r\n"
              "http://a.taobao.com,k,http://u/,t,必应\r\n"
              "http://b.taobao.com,k,http://u/,t,必应\r\n"
              "http://c.taobao.com,k,http://u/,t,\r\n");
    EXPECT_EQ(list.Csv(),
              "\xEF\xBB\xBF"
              "记录,关键字,网址,时间,引擎\r\n"
              "http://a.taobao.com,k,http://u/,t,bing\r\n"
              "http://b.taobao.com,k,http://u/,t,bing\r\n"
              "http://c.taobao.com,k,http://u/,t,\r\n");
}

// Records, keywords and typed lines come from outside: a cell that would start
// a formula is written as text, and the list's own text stays as it was.
TEST(RecordListTest, CsvWritesFormulaCellsAsText) {
    // Cells starting with '=', '-' or '@' get a leading apostrophe, and are still quoted when they
    // hold a quote. The address begins with neither, so it is written unchanged.
    RecordList list = ListOf({{"=HYPERLINK(\"http://evil.taobao.com"}, {"-1", 0}}, false);
    list.Append(std::vector<std::string>{"@x"},
                std::make_shared<Provenance>(
                    Provenance{"=1-1", "http://h/s?wd=%3D1-1", "2026-12-13T16:40:05+08:00"}));
    EXPECT_EQ(list.Csv(),
              "\xEF\xBB\xBF"
              "记录,关键字,网址,时间,引擎\r\n"
              "\"'=HYPERLINK(\"\"http://evil.taobao.com\",手机+壳,\"http://h/s?wd=a,b\","
              "2026-12-13T16:40:05+08:00,\r\n"
              "'-1,,,,\r\n"
              "'@x,'=1-1,http://h/s?wd=%3D1-1,2026-12-13T16:40:05+08:00,\r\n");
    // The apostrophes exist only in the export: the list's text keeps the rows as they were.
    EXPECT_EQ(list.text(), "=HYPERLINK(\"http://evil.taobao.com\r\n-1\r\n@x\r\n");
}

// The model check of the fuzz target, on fixed seeds: random appends, edits,
// removals, undos and restores, each checked against the plain model. The long
// list starts with more rows than a storage block holds, so that edits move
// rows across blocks.
TEST(RecordListTest, RandomOperationsAgreeWithThePlainModel) {
    struct Case {
        std::uint32_t seed;
        std::size_t start_rows;
        std::size_t max_rows;
        int steps;
    };
    const Case cases[] = {
        {1, 0, 300, 1500}, {2, 0, 300, 1500}, {3, 0, 40, 1500}, {4, 2100, 2300, 300}};
    for (const Case& c : cases) {
        std::mt19937_64 random(c.seed);
        // pick(n) returns a uniform integer in [0, n). With a fixed mt19937_64 seed, every run
        // repeats the same steps, so a failure can be reproduced.
        auto pick = [&](std::uint64_t bound) {
            return std::uniform_int_distribution<std::uint64_t>(0, bound - 1)(random);
        };
        RecordListChecker checker;
        std::vector<std::string> texts(c.start_rows);
        // The start texts are "0", "1" and so on, all distinct, so only repeats made by later
        // steps can be removed.
        for (std::size_t i = 0; i < texts.size(); ++i) texts[i] = std::to_string(i);
        ASSERT_EQ(checker.Append(texts, kA), "");
        for (int step = 0; step < c.steps; ++step) {
            // RandomStep applies one random operation to the list and the plain model and returns
            // an error text. On failure, the seed, step and recent history pin down the case.
            const std::string error = record_list_check::RandomStep(checker, pick, c.max_rows);
            ASSERT_EQ(error, "") << "seed " << c.seed << ", step " << step
                                 << "; the last operations:\n"
                                 << checker.history();
        }
    }
}

}  // namespace
}  // namespace quillmere
