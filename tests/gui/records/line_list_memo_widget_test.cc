// A memo as a line list agrees with the core's line-list rules and reports
// every change once.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "core/line_list.h"
#include "gui/records/line_list_memo.h"

namespace {

class LineListMemoTest : public ::testing::Test {
protected:
    LineListMemoTest() : memo_(&edit_), changed_(&memo_, &LineListMemo::changed) {
        edit_.resize(400, 300);
    }

    QPlainTextEdit edit_;
    LineListMemo memo_;
    QSignalSpy changed_;
};

struct Clear {};
using Step = std::variant<std::string, Clear>;

struct SequenceCase {
    const char* name;
    std::vector<Step> steps;
};

TEST_F(LineListMemoTest, AgreesWithTheCoreRulesAfterAppendsAndClears) {
    const SequenceCase cases[] = {
        {"plain records", {std::string("a"), std::string("bc"), std::string("d")}},
        {"empty records", {std::string(""), std::string(""), std::string("x")}},
        {"record with CR LF spans two lines", {std::string("a\r\nb"), std::string("c")}},
        {"record ending in CR LF", {std::string("a\r\n"), std::string("b")}},
        {"lone CR and LF stay inside the line",
         {std::string("a\rb"), std::string("c\nd"), std::string("e\r"), std::string("\nf")}},
        {"clear in the middle", {std::string("a"), Clear{}, std::string("b"), std::string("c")}},
        {"clear at the end", {std::string("a"), std::string("b"), Clear{}}},
        {"clear when empty", {Clear{}, Clear{}, std::string("z")}},
        {"non-ASCII", {std::string("淘宝 http://x"), std::string("é")}},
        {"line separator inside a record", {std::string("a\u2028b"), std::string("\u2028")}},
    };
    for (const SequenceCase& c : cases) {
        SCOPED_TRACE(c.name);
        memo_.clear();
        changed_.clear();
        std::string expected;
        for (const Step& step : c.steps) {
            if (const auto* line = std::get_if<std::string>(&step)) {
                quillmere::AppendLine(expected, *line);
                memo_.append(QString::fromStdString(*line));
            } else {
                expected.clear();
                memo_.clear();
            }
            ASSERT_EQ(memo_.bytes(), expected);
            ASSERT_EQ(memo_.count(), quillmere::LineCount(expected));
        }
        EXPECT_EQ(changed_.count(), static_cast<int>(c.steps.size()));
        for (qint64 i = -1; i <= memo_.count(); ++i) {
            EXPECT_EQ(memo_.line(i).toStdString(), quillmere::LineAt(expected, i)) << i;
        }
        EXPECT_EQ(memo_.text(), QString::fromStdString(expected));
    }
}

using Batch = std::vector<std::string>;

// `count` lines "<prefix>0", "<prefix>1", ...
Batch Numbered(const char* prefix, int count) {
    Batch lines;
    for (int i = 0; i < count; ++i) lines.push_back(prefix + std::to_string(i));
    return lines;
}

// A batch is the same as appending its lines one by one, whatever the text
// it lands on, and it is one change of the text.
TEST_F(LineListMemoTest, BatchAppendEqualsAppendingEachLineAsOneChange) {
    const struct {
        const char* name;
        const char* typed;  // the user's text before the batches, as the edit holds it
        std::vector<Batch> batches;
    } cases[] = {
        {"plain records", "", {{"a", "bc"}, {"d"}, {"e", "f", "g"}}},
        {"after text without a final break", "typed", {{"a", "b"}, {"c"}}},
        {"empty lines switch the rule", "typed", {{"", "a", ""}, {"", ""}}},
        {"lines with CR LF", "typed", {{"a\r\n", "b"}, {"c\r\nd", "e\r\n"}}},
        {"lone CR and LF", "", {{"a\r", "\nb", "\r"}, {"\n"}}},
        {"after a typed empty line", "x\n", {{"a", "b"}}},
        {"non-ASCII", "", {{"淘宝 http://x", "é"}}},
        {"more lines than a paragraph holds",
         "",
         {Numbered("r", 3 * LineListMemo::kLinesPerParagraph + 5), Numbered("s", 40), {"t"}}},
        {"many lines after typed text", "typed", {Numbered("r", 40), {"", "x\r\ny"}}},
        {"many lines with line breaks inside",
         "",
         {{"a\r\nb\r\nc", "\u2028", "d\r\n"}, Numbered("r", 30)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        edit_.setPlainText(QString::fromUtf8(c.typed));
        std::string expected = memo_.bytes();
        changed_.clear();
        for (const Batch& batch : c.batches) {
            QStringList lines;
            for (const std::string& line : batch) {
                lines << QString::fromStdString(line);
                quillmere::AppendLine(expected, line);
            }
            memo_.appendLines(lines);
            ASSERT_EQ(memo_.bytes(), expected);
            ASSERT_EQ(memo_.count(), quillmere::LineCount(expected));
        }
        EXPECT_EQ(changed_.count(), static_cast<int>(c.batches.size()));
        for (qint64 i = 0; i < memo_.count(); ++i) {
            EXPECT_EQ(memo_.line(i).toStdString(), quillmere::LineAt(expected, i)) << i;
        }
    }
    changed_.clear();
    memo_.appendLines({});
    EXPECT_EQ(changed_.count(), 0) << "an empty batch changes nothing";
}

// A long text appended in slices ends as one append() of it would, whatever
// the text before it; clearing drops the slices still waiting.
TEST_F(LineListMemoTest, AppendInSlicesEndsAsOneAppend) {
    QString big;
    for (int i = 0; i < 40000; ++i) big += QStringLiteral("<p>line %1 \r a\n b</p>\r\n").arg(i);
    big += QStringLiteral("tail");
    ASSERT_GT(big.size(), 3 * LineListMemo::kSliceChars);
    for (const char* before : {"", "typed", "typed\n"}) {
        SCOPED_TRACE(before);
        edit_.setPlainText(QString::fromUtf8(before));
        std::string expected = memo_.bytes();
        quillmere::AppendLine(expected, big.toStdString());
        changed_.clear();
        memo_.appendInSlices(big);
        EXPECT_NE(memo_.bytes(), expected) << "the first slice only, until the event loop runs";
        ASSERT_TRUE(QTest::qWaitFor([&] { return memo_.bytes() == expected; }, 20000));
        EXPECT_GE(changed_.count(), 4);
    }
    // The append rule's line break next to a lone LF or CR at the line's ends,
    // and an empty line.
    for (const char* before : {"", "typed", "typed\n"}) {
        for (const char* line : {"\nstarts with a line feed", "ends with a return\r", ""}) {
            SCOPED_TRACE(std::string(before) + "|" + line);
            edit_.setPlainText(QString::fromUtf8(before));
            std::string expected = memo_.bytes();
            quillmere::AppendLine(expected, line);
            memo_.appendInSlices(QString::fromUtf8(line));
            ASSERT_TRUE(QTest::qWaitFor([&] { return memo_.bytes() == expected; }, 5000))
                << memo_.bytes();
        }
    }
    memo_.appendInSlices(big);
    memo_.clear();
    // The slices still queued when the list was cleared are dropped.
    QTest::qWait(100);  // nothing may arrive within 100 ms
    EXPECT_EQ(memo_.count(), 0);
}

// A clear that keeps the text aside: the box is empty at once, and the text
// comes back as it was, lines, count and the user's edits reported as
// before; any other change first lets it go.
TEST_F(LineListMemoTest, TextKeptAsideComesBackAsItWas) {
    edit_.setLineWrapMode(QPlainTextEdit::NoWrap);
    QStringList lines;
    for (int i = 0; i < 1000; ++i) lines << QStringLiteral("http://s%1.taobao.com").arg(i);
    lines << QStringLiteral("lone\rcr");
    const QString text = lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
    struct Case {
        const char* name;
        std::function<void()> between;  // what happens between the clear and its undo
        bool back;
    };
    const Case cases[] = {
        {"nothing", [] {}, true},
        {"an append", [this] { memo_.append(QStringLiteral("new")); }, false},
        {"a key", [this] { QTest::keyClick(&edit_, Qt::Key_A); }, false},
        {"a clear", [this] { memo_.clear(); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        memo_.clear();
        memo_.appendLines(lines);
        ASSERT_EQ(memo_.text(), text);
        const int range = edit_.verticalScrollBar()->maximum();
        changed_.clear();
        memo_.clearKeepingAside();
        EXPECT_EQ(changed_.count(), 1);
        EXPECT_EQ(memo_.text(), QString());
        EXPECT_EQ(memo_.count(), 0);
        c.between();
        const QString between = memo_.text();
        EXPECT_EQ(memo_.restoreAside(), c.back);
        EXPECT_EQ(memo_.text(), c.back ? text : between);
        if (!c.back) continue;
        EXPECT_EQ(memo_.count(), lines.size());
        EXPECT_EQ(memo_.line(500), lines[500]);
        EXPECT_EQ(memo_.line(1000), lines[1000]);
        EXPECT_EQ(edit_.verticalScrollBar()->maximum(), range) << "the scroll bar counts lines";
        // The user's edits in the text that came back are reported.
        QSignalSpy replaced(&memo_, &LineListMemo::linesReplaced);
        const QString plain = edit_.document()->toPlainText();
        qsizetype at = 0;
        for (int i = 0; i < 500; ++i) at = plain.indexOf(QLatin1Char('\n'), at) + 1;
        QTextCursor cursor(edit_.document());
        cursor.setPosition(static_cast<int>(at));
        cursor.insertText(QStringLiteral("x"));
        ASSERT_EQ(replaced.count(), 1);
        EXPECT_EQ(replaced[0][0].toLongLong(), 500);
        EXPECT_EQ(memo_.line(500), QStringLiteral("x") + lines[500]);
        EXPECT_EQ(memo_.count(), lines.size());
    }
}

// Lines taken out run by run ("去重" of a long list) leave the text the lines
// that stay would make, counted right, with or without word wrap, whether the
// runs lie inside a paragraph of lines, across paragraphs or at the end; the
// user's next edit is reported at its line, and Ctrl+Z does not bring the
// lines back (the program took them out, not the user).
TEST_F(LineListMemoTest, LinesTakenOutRunByRun) {
    using quillmere::RowRange;
    constexpr int kLines = 100;  // several paragraphs of kLinesPerParagraph lines
    struct Case {
        const char* name;
        bool open;  // the last line has no line break after it
        std::vector<RowRange> runs;
    };
    const Case cases[] = {
        {"one line", false, {{5, 1}}},
        {"the first line", false, {{0, 1}}},
        {"across paragraphs", false, {{14, 5}}},
        {"whole paragraphs and more", false, {{3, 40}}},
        {"many runs", false, {{1, 1}, {15, 2}, {31, 1}, {60, 20}, {98, 1}}},
        {"the last line of a closed list", false, {{99, 1}}},
        {"the open last line", true, {{99, 1}}},
        {"runs up to the open last line", true, {{10, 2}, {90, 10}}},
        {"nothing", false, {}},
    };
    for (const QPlainTextEdit::LineWrapMode wrap :
         {QPlainTextEdit::NoWrap, QPlainTextEdit::WidgetWidth}) {
        edit_.setLineWrapMode(wrap);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (wrap == QPlainTextEdit::NoWrap ? "" : ", wrapped"));
            QStringList lines;
            for (int i = 0; i < kLines; ++i)
                lines << QStringLiteral("http://s%1.taobao.com").arg(i);
            memo_.clear();
            QString expected_text = lines.join(QStringLiteral("\r\n"));
            if (c.open) {
                memo_.replaceAll(expected_text);
            } else {
                memo_.appendLines(lines);
                expected_text += QStringLiteral("\r\n");
            }
            ASSERT_EQ(memo_.text(), expected_text);

            QStringList kept;
            bool last_taken = false;
            for (int i = 0; i < kLines; ++i) {
                const bool taken =
                    std::any_of(c.runs.begin(), c.runs.end(), [&](const RowRange& r) {
                        return static_cast<std::size_t>(i) >= r.first &&
                               static_cast<std::size_t>(i) < r.first + r.count;
                    });
                if (!taken) kept << lines[i];
                if (i == kLines - 1) last_taken = taken;
            }
            // An open last line that goes leaves the list ending with a break.
            QString expected = kept.join(QStringLiteral("\r\n"));
            if (!c.open || last_taken) expected += QStringLiteral("\r\n");

            changed_.clear();
            QSignalSpy replaced(&memo_, &LineListMemo::linesReplaced);
            memo_.removeLines(c.runs);
            EXPECT_EQ(changed_.count(), 1);
            EXPECT_EQ(replaced.count(), 0) << "the program's own change";
            EXPECT_EQ(memo_.text(), expected);
            EXPECT_EQ(memo_.count(), kept.size());
            EXPECT_EQ(memo_.line(kept.size() - 1), kept.back());
            EXPECT_EQ(memo_.line(kept.size() / 2), kept[kept.size() / 2]);

            QTest::keyClick(&edit_, Qt::Key_Z, Qt::ControlModifier);
            EXPECT_EQ(memo_.text(), expected) << "Ctrl+Z brought taken lines back";

            // A key at the start of kept line 20 is reported there.
            const QString plain = edit_.document()->toPlainText();
            int at = 0;
            for (int i = 0; i < 20; ++i) {
                at = static_cast<int>(plain.indexOf(QLatin1Char('\n'), at)) + 1;
            }
            QTextCursor cursor(edit_.document());
            cursor.setPosition(at);
            cursor.insertText(QStringLiteral("x"));
            ASSERT_EQ(replaced.count(), 1);
            EXPECT_EQ(replaced[0][0].toLongLong(), 20);
            EXPECT_EQ(memo_.line(20), QStringLiteral("x") + kept[20]);
            EXPECT_EQ(memo_.count(), kept.size());
        }
    }
}

// The user's edits in a list that appends filled: joining lines, splitting
// them, and replacing a stretch across many lines, then undoing it. The
// counter and the lines follow each edit.
TEST_F(LineListMemoTest, FollowsTheUsersEditsInAppendedLines) {
    edit_.setLineWrapMode(QPlainTextEdit::NoWrap);
    edit_.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&edit_));
    edit_.setFocus();
    std::vector<std::string> lines = Numbered("line", 50);
    QStringList batch;
    for (const std::string& line : lines) batch << QString::fromStdString(line);
    memo_.appendLines(batch);

    // Where column `column` of line `index` is in the edit: every line holds
    // its text and one separator.
    const auto position = [&](std::size_t index, int column) {
        int at = 0;
        for (std::size_t i = 0; i < index; ++i) at += static_cast<int>(lines[i].size()) + 1;
        return at + column;
    };
    const auto place = [&](int from, int to) {
        QTextCursor cursor(edit_.document());
        cursor.setPosition(from);
        cursor.setPosition(to, QTextCursor::KeepAnchor);
        edit_.setTextCursor(cursor);
    };
    const auto expect_lines = [&](const char* step) {
        SCOPED_TRACE(step);
        std::string expected;
        for (const std::string& line : lines) quillmere::AppendLine(expected, line);
        ASSERT_EQ(memo_.bytes(), expected);
        ASSERT_EQ(memo_.count(), static_cast<qint64>(lines.size()));
        for (std::size_t i = 0; i < lines.size(); ++i) {
            ASSERT_EQ(memo_.line(static_cast<qint64>(i)).toStdString(), lines[i]) << i;
        }
    };
    expect_lines("appended");

    const int paragraph_end = LineListMemo::kLinesPerParagraph - 1;
    for (const int joined : {3, paragraph_end}) {
        const int at = position(static_cast<std::size_t>(joined), 0) +
                       static_cast<int>(lines[static_cast<std::size_t>(joined)].size());
        place(at, at);
        QTest::keyClick(&edit_, Qt::Key_Delete);
        lines[static_cast<std::size_t>(joined)] += lines[static_cast<std::size_t>(joined) + 1];
        lines.erase(lines.begin() + joined + 1);
        expect_lines(joined == 3 ? "two lines of a paragraph joined" : "two paragraphs joined");
    }

    place(position(20, 2), position(20, 2));
    QTest::keyClick(&edit_, Qt::Key_Return);
    lines.insert(lines.begin() + 21, lines[20].substr(2));
    lines[20].resize(2);
    expect_lines("a line split");

    const std::vector<std::string> before = lines;
    place(position(10, 2), position(40, 1));
    QTest::keyClick(&edit_, Qt::Key_X);
    lines[10] = lines[10].substr(0, 2) + "x" + lines[40].substr(1);
    lines.erase(lines.begin() + 11, lines.begin() + 41);
    expect_lines("thirty lines replaced");

    edit_.undo();
    lines = before;
    expect_lines("the replacement undone");

    memo_.appendLines({QStringLiteral("after")});
    lines.push_back("after");
    expect_lines("appended after the edits");
}

// Without word wrap the scroll bar counts lines, as it would with one
// paragraph per line, also after the list's width changes.
TEST_F(LineListMemoTest, ScrollBarCountsLines) {
    QPlainTextEdit reference;
    QStringList lines;
    for (int i = 0; i < 1000; ++i) lines << QStringLiteral("http://shop%1.taobao.com").arg(i);
    reference.setPlainText(lines.join(u'\n') + u'\n');
    for (QPlainTextEdit* edit : {&edit_, &reference}) {
        edit->setLineWrapMode(QPlainTextEdit::NoWrap);
        edit->resize(400, 300);
        edit->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(edit));
    }
    const auto same_range = [&] {
        return QTest::qWaitFor(
            [&] {
                return edit_.verticalScrollBar()->maximum() ==
                       reference.verticalScrollBar()->maximum();
            },
            2000);
    };
    memo_.appendLines(lines.mid(0, 500));
    memo_.appendLines(lines.mid(500));
    EXPECT_TRUE(same_range()) << edit_.verticalScrollBar()->maximum() << " "
                              << reference.verticalScrollBar()->maximum();

    for (QPlainTextEdit* edit : {&edit_, &reference}) edit->resize(250, 200);
    EXPECT_TRUE(same_range()) << edit_.verticalScrollBar()->maximum() << " "
                              << reference.verticalScrollBar()->maximum();

    // Line 700 is where the reference shows it.
    edit_.verticalScrollBar()->setValue(700);
    reference.verticalScrollBar()->setValue(700);
    QCoreApplication::processEvents();
    const QTextCursor top = edit_.cursorForPosition(QPoint(5, 5));
    const QTextCursor reference_top = reference.cursorForPosition(QPoint(5, 5));
    EXPECT_EQ(top.position(), reference_top.position());
}

// A triple click selects the line under the pointer, as it would with one
// paragraph per line.
TEST_F(LineListMemoTest, TripleClickSelectsOneLine) {
    edit_.setLineWrapMode(QPlainTextEdit::NoWrap);
    edit_.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&edit_));
    QStringList lines;
    for (int i = 0; i < 40; ++i) lines << QStringLiteral("record %1").arg(i);
    memo_.appendLines(lines);
    for (const int line :
         {0, 5, LineListMemo::kLinesPerParagraph - 1, LineListMemo::kLinesPerParagraph}) {
        SCOPED_TRACE(line);
        // Every line is its text and one separator in the edit.
        int position = 3;
        for (int i = 0; i < line; ++i) position += static_cast<int>(lines[i].size()) + 1;
        QTextCursor at(edit_.document());
        at.setPosition(position);
        const QPoint point = edit_.cursorRect(at).center();
        QTest::mouseDClick(edit_.viewport(), Qt::LeftButton, Qt::NoModifier, point);
        QTest::mouseClick(edit_.viewport(), Qt::LeftButton, Qt::NoModifier, point);
        EXPECT_EQ(edit_.textCursor().selectedText(), lines[line]);
    }
}

// Copied lines reach the clipboard one per line, also across paragraphs.
TEST_F(LineListMemoTest, CopyGivesOneLinePerLine) {
    QStringList lines;
    for (int i = 0; i < 40; ++i) lines << QStringLiteral("http://shop%1.taobao.com").arg(i);
    memo_.appendLines(lines);
    edit_.selectAll();
    edit_.copy();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), lines.join(u'\n') + u'\n');
}

TEST_F(LineListMemoTest, CountsTextTypedOrSetByTheUser) {
    const struct {
        const char* text;  // as the edit holds it: "\n" between paragraphs
        qint64 count;
        const char* bytes;
    } cases[] = {
        {"", 0, ""},       {"a", 1, "a"},         {"a\n", 1, "a\r\n"},
        {"\n", 1, "\r\n"}, {"a\nb", 2, "a\r\nb"}, {"a\n\n", 2, "a\r\n\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        edit_.setPlainText(QString::fromLatin1(c.text));
        EXPECT_EQ(memo_.count(), c.count);
        EXPECT_EQ(memo_.bytes(), c.bytes);
        EXPECT_EQ(memo_.count(), quillmere::LineCount(memo_.bytes()));
    }
}

TEST_F(LineListMemoTest, AppendAfterUserTextWithoutFinalBreakStartsANewLine) {
    edit_.setPlainText(QStringLiteral("typed"));
    memo_.append(QStringLiteral("record"));
    EXPECT_EQ(memo_.bytes(), "typed\r\nrecord");
    memo_.append(QStringLiteral("next"));
    EXPECT_EQ(memo_.bytes(), "typed\r\nrecord\r\nnext");
    EXPECT_EQ(memo_.count(), 3);
}

TEST_F(LineListMemoTest, LongLinesAreReadWhole) {
    const QString longLine(10000, QLatin1Char('x'));
    memo_.append(longLine);
    EXPECT_EQ(memo_.line(0), longLine);
}

TEST_F(LineListMemoTest, TypingRaisesOneChangePerCharacter) {
    edit_.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&edit_));
    edit_.setFocus();
    memo_.append(QStringLiteral("a"));
    changed_.clear();
    edit_.moveCursor(QTextCursor::End);

    QTest::keyClick(&edit_, Qt::Key_B);
    EXPECT_EQ(changed_.count(), 1);
    EXPECT_EQ(memo_.count(), 2);
    EXPECT_EQ(memo_.bytes(), "a\r\nb");

    QTest::keyClick(&edit_, Qt::Key_Return);
    EXPECT_EQ(changed_.count(), 2);
    EXPECT_EQ(memo_.count(), 2);
    QTest::keyClick(&edit_, Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(changed_.count(), 3);
    EXPECT_EQ(memo_.bytes(), "a\r\nb\r\n\r\n");
    EXPECT_EQ(memo_.count(), 3);

    QTest::keyClick(&edit_, Qt::Key_Backspace);
    EXPECT_EQ(changed_.count(), 4);
    edit_.selectAll();
    edit_.cut();
    EXPECT_EQ(changed_.count(), 5);
    EXPECT_EQ(memo_.count(), 0);
    edit_.paste();
    EXPECT_EQ(changed_.count(), 6);
    EXPECT_EQ(memo_.bytes(), "a\r\nb\r\n");
}

TEST_F(LineListMemoTest, AppendKeepsAScrolledViewInPlace) {
    edit_.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&edit_));
    for (int i = 0; i < 200; ++i) memo_.append(QString::number(i));
    QScrollBar* bar = edit_.verticalScrollBar();
    bar->setValue(10);
    memo_.append(QStringLiteral("more"));
    EXPECT_EQ(bar->value(), 10);
    // A view at the end follows the end.
    bar->setValue(bar->maximum());
    memo_.append(QStringLiteral("last"));
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_TRUE(edit_.viewport()->rect().intersects(
        edit_.cursorRect(QTextCursor(edit_.document()->lastBlock()))));
}

// Not a pass/fail check: prints how long the window's worst case takes, for
// a memo without word wrap (the result lists) and one with it (the page text).
TEST_F(LineListMemoTest, PrintsTheTimeOf50000AppendsWithACounter) {
    edit_.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&edit_));
    qint64 shown = 0;
    QObject::connect(&memo_, &LineListMemo::changed, [&] { shown = memo_.count(); });
    for (const auto wrap : {QPlainTextEdit::NoWrap, QPlainTextEdit::WidgetWidth}) {
        memo_.clear();
        edit_.setLineWrapMode(wrap);
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < 50000; ++i) {
            memo_.append(QStringLiteral("http://item.example.com/record-%1.example.com").arg(i));
        }
        const qint64 append_ms = timer.elapsed();
        QCoreApplication::processEvents();
        std::printf("50000 appends with counter, %s: %lld ms (%lld ms with repaint)\n",
                    wrap == QPlainTextEdit::NoWrap ? "no wrap" : "word wrap",
                    static_cast<long long>(append_ms), static_cast<long long>(timer.elapsed()));
        EXPECT_EQ(shown, 50000);
    }
    // The same kind of records in batches of 10,000, as the window receives
    // them (CPU time too: the wall time suffers when the machine is busy).
    memo_.clear();
    edit_.setLineWrapMode(QPlainTextEdit::NoWrap);
    std::vector<QStringList> batches(50);
    for (int b = 0; b < 50; ++b) {
        for (int i = 0; i < 10000; ++i) {
            batches[b] << QStringLiteral("http://item.example.com/record-%1.example.com")
                              .arg(b * 10000 + i);
        }
    }
    QElapsedTimer batch_timer;
    batch_timer.start();
    const std::clock_t cpu_start = std::clock();
    for (const QStringList& batch : batches) memo_.appendLines(batch);
    const double cpu_ms = 1000.0 * static_cast<double>(std::clock() - cpu_start) / CLOCKS_PER_SEC;
    const qint64 batch_ms = batch_timer.elapsed();
    QCoreApplication::processEvents();
    std::printf(
        "500000 records in batches of 10000 with counter: %lld ms, %.0f ms CPU "
        "(%lld ms with repaint): %.0f records/s\n",
        static_cast<long long>(batch_ms), cpu_ms, static_cast<long long>(batch_timer.elapsed()),
        500000.0 * 1000.0 / static_cast<double>(std::max<qint64>(batch_ms, 1)));
    EXPECT_EQ(shown, 500000);
    QElapsedTimer timer;
    timer.start();
    const std::string all = memo_.bytes();
    std::printf("bytes() of %zu bytes: %lld ms\n", all.size(),
                static_cast<long long>(timer.elapsed()));
    timer.restart();
    memo_.clear();
    std::printf("clear(): %lld ms\n", static_cast<long long>(timer.elapsed()));
}

}  // namespace
