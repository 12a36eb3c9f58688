// The user's edits of a line list reported as raw lines replaced: a model that
// applies only those reports stays equal to the text, whatever the edit and
// however the lines are packed into paragraphs, and whether the box wraps its
// lines or not (it then finds lines through the view's line counts).
#include <gtest/gtest.h>

#include <QPlainTextEdit>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTest>
#include <QTextCursor>
#include <QTextDocument>

#include "gui/records/line_list_memo.h"

namespace {

class LineListEditsTest : public ::testing::TestWithParam<QPlainTextEdit::LineWrapMode> {
protected:
    LineListEditsTest() : memo_(&edit_) {
        edit_.setLineWrapMode(GetParam());
        connect();
        model_ = {QString()};
    }

    void connect() {
        QObject::connect(&memo_, &LineListMemo::linesReplaced,
                         [this](qint64 first, qint64 old_count, const QStringList& lines) {
                             ASSERT_GE(first, 0);
                             ASSERT_GE(old_count, 1);
                             ASSERT_LE(first + old_count, model_.size());
                             model_.remove(first, old_count);
                             for (qsizetype i = 0; i < lines.size(); ++i) {
                                 model_.insert(first + i, lines[i]);
                             }
                             ++reports_;
                         });
    }

    // The raw lines as the text says.
    QStringList Actual() const { return memo_.text().split(QStringLiteral("\r\n")); }

    // What the program appends is not a user's edit: the model follows it by hand.
    void AppendLines(const QStringList& lines) {
        const int before = reports_;
        memo_.appendLines(lines);
        EXPECT_EQ(reports_, before);
        model_ = Actual();
    }

    // A user's edit: the text [from, from + length) of the document replaced by `text`
    // ("\n" a new paragraph, as the Return key makes).
    void Edit(int from, int length, const QString& text) {
        QTextCursor cursor(edit_.document());
        cursor.setPosition(from);
        cursor.setPosition(from + length, QTextCursor::KeepAnchor);
        cursor.insertText(text);
    }

    QPlainTextEdit edit_;
    LineListMemo memo_;
    QStringList model_;
    int reports_ = 0;
};

TEST_P(LineListEditsTest, EachKindOfEditReportsTheLinesItReplaced) {
    struct Case {
        const char* name;
        int lines;  // appended first: a, b, c, ... (packed sixteen to a paragraph)
        int from;   // position in the document
        int length;
        const char* text;
    };
    const Case cases[] = {
        {"type into a line", 3, 1, 0, "x"},
        {"return at a line's end", 3, 1, 0, "\n"},
        {"return at a line's start", 3, 2, 0, "\n"},
        {"delete a line with its break", 3, 2, 2, ""},
        {"join two lines", 3, 1, 1, ""},
        {"paste several lines", 3, 2, 0, "p\nq\nr"},
        {"replace across paragraphs", 40, 20, 40, "z"},
        {"replace across paragraphs with lines", 40, 30, 20, "u\nv\nw"},
        {"type at the very end", 3, 6, 0, "tail"},
        {"empty everything", 5, 0, 10, ""},
        {"into an empty list", 0, 0, 0, "first\nsecond"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        memo_.clear();
        model_ = Actual();
        QStringList lines;
        for (int i = 0; i < c.lines; ++i) lines << QString(QChar(u'a' + i % 26)).repeated(1);
        if (!lines.isEmpty()) AppendLines(lines);
        const int before = reports_;
        Edit(c.from, c.length, QString::fromUtf8(c.text));
        EXPECT_GT(reports_, before);
        EXPECT_EQ(model_, Actual());
        EXPECT_EQ(memo_.rawLineCount(), Actual().size());
    }
}

TEST_P(LineListEditsTest, RandomEditsBetweenAppendsKeepTheModelExact) {
    QRandomGenerator random(20261213);
    const QString pieces[] = {QStringLiteral("x"), QStringLiteral("\n"),   QStringLiteral("ab\ncd"),
                              QStringLiteral(""),  QStringLiteral("\n\n"), QStringLiteral("长\n")};
    for (int step = 0; step < 400; ++step) {
        SCOPED_TRACE(step);
        if (step % 25 == 0) {
            QStringList lines;
            const int n = random.bounded(1, 40);
            for (int i = 0; i < n; ++i) lines << QStringLiteral("rec%1").arg(step * 100 + i);
            AppendLines(lines);
            continue;
        }
        const int size = edit_.document()->characterCount() - 1;
        const int from = random.bounded(size + 1);
        const int length = random.bounded(std::min(size - from, 30) + 1);
        Edit(from, length, pieces[random.bounded(6)]);
        ASSERT_EQ(model_, Actual());
    }
}

// A new width makes the view lay every paragraph out anew (counting each as
// one line until it is laid out); an edit right after it is reported exactly.
TEST_P(LineListEditsTest, EditsRightAfterANewWidthKeepTheModelExact) {
    QStringList lines;
    for (int i = 0; i < 100; ++i) lines << QStringLiteral("line%1").arg(i);
    AppendLines(lines);
    edit_.show();
    for (const int width : {300, 520, 180}) {
        SCOPED_TRACE(width);
        edit_.resize(width, 200);
        Edit(40 * 7 + 3, 2, QStringLiteral("x\ny"));
        ASSERT_EQ(model_, Actual());
    }
}

TEST_P(LineListEditsTest, UndoIsAnEditToo) {
    AppendLines({QStringLiteral("one"), QStringLiteral("two")});
    edit_.setFocus();
    QTextCursor cursor(edit_.document());
    cursor.setPosition(1);
    edit_.setTextCursor(cursor);
    QTest::keyClicks(&edit_, QStringLiteral("zz"));
    EXPECT_EQ(model_, Actual());
    edit_.undo();
    EXPECT_EQ(model_, Actual());
    EXPECT_EQ(memo_.line(0), QStringLiteral("one"));
}

// The first key pressed in an empty box is reported by the document as its
// closing paragraph mark removed and added again; the report must still name
// the one line there is.
TEST_P(LineListEditsTest, KeysInAnEmptyBoxReplaceItsOneLine) {
    edit_.setFocus();
    for (const auto& [key, text] :
         std::vector<std::pair<Qt::Key, QString>>{{Qt::Key_Return, QString()},
                                                  {Qt::Key_Backspace, QString()},
                                                  {Qt::Key_A, QStringLiteral("a")}}) {
        edit_.clear();
        model_ = {QString()};
        QTest::keyClick(&edit_, key);
        EXPECT_EQ(model_, Actual()) << "key " << key;
    }
}

INSTANTIATE_TEST_SUITE_P(WrappedOrNot, LineListEditsTest,
                         ::testing::Values(QPlainTextEdit::WidgetWidth, QPlainTextEdit::NoWrap),
                         [](const auto& info) {
                             return info.param == QPlainTextEdit::NoWrap ? "NoWrap" : "Wrapped";
                         });

}  // namespace
