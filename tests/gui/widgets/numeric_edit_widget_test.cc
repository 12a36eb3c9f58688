// Numeric edits: what typing accepts, the display format, reading the value.
#include <gtest/gtest.h>

#include <QTest>

#include "gui/widgets/numeric_edit.h"

namespace {

class NumericEditTest : public ::testing::Test {
protected:
    NumericEditTest() {
        edit_.setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
        edit_.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&edit_));
        edit_.setFocus();
    }
    NumericEdit edit_;
};

TEST_F(NumericEditTest, RightAlignedAndShowsTextFromTheLayoutAsGiven) {
    EXPECT_TRUE(edit_.alignment() & Qt::AlignRight);
    edit_.setText(QStringLiteral("50"));
    EXPECT_EQ(edit_.text(), QStringLiteral("50"));
    EXPECT_EQ(edit_.wholeValue(), 50);
}

struct TypingCase {
    const char* typed;
    const char* shown;
};

TEST_F(NumericEditTest, TypingKeepsOnlyDigitsParenthesesAndALeadingSign) {
    const TypingCase cases[] = {
        {"1234", "1234"}, {"12a3b", "123"},   {"-45", "-45"}, {"+7", "+7"}, {"4-5", "45"},
        {"(12)", "(12)"}, {"1,234", "1,234"}, {"1.5", "15"},  {"x y", ""},  {"--3", "-3"},
    };
    for (const TypingCase& c : cases) {
        SCOPED_TRACE(c.typed);
        edit_.clear();
        QTest::keyClicks(&edit_, QString::fromLatin1(c.typed));
        EXPECT_EQ(edit_.text(), QString::fromLatin1(c.shown));
    }
}

TEST_F(NumericEditTest, SignCanBeTypedInFrontOfExistingDigits) {
    QTest::keyClicks(&edit_, QStringLiteral("12"));
    QTest::keyClick(&edit_, Qt::Key_Home);
    QTest::keyClicks(&edit_, QStringLiteral("-"));
    EXPECT_EQ(edit_.text(), QStringLiteral("-12"));
}

struct FormatCase {
    const char* typed;
    const char* shown;
    qint64 value;
};

TEST_F(NumericEditTest, EndOfEditingShowsTheDisplayFormat) {
    const FormatCase cases[] = {
        {"1234", "1,234", 1234},
        {"-5", "(5)", -5},
        {"(5)", "(5)", -5},
        {"0", "0", 0},
        {"1234567", "1,234,567", 1234567},
        {"-1000", "(1,000)", -1000},
        {"+12", "12", 12},
        {"", "0", 0},
        {"()", "0", 0},
    };
    for (const FormatCase& c : cases) {
        SCOPED_TRACE(c.typed);
        edit_.clear();
        QTest::keyClicks(&edit_, QString::fromLatin1(c.typed));
        QTest::keyClick(&edit_, Qt::Key_Return);
        EXPECT_EQ(edit_.text(), QString::fromLatin1(c.shown));
        EXPECT_EQ(edit_.wholeValue(), c.value);
    }
}

TEST_F(NumericEditTest, ReadingAnEmptyBoxGivesZeroAndShowsIt) {
    edit_.setText(QString());
    EXPECT_EQ(edit_.wholeValue(), 0);
    EXPECT_EQ(edit_.text(), QStringLiteral("0"));
    edit_.setText(QString());
    EXPECT_EQ(edit_.wholeValue32(), 0);
    EXPECT_EQ(edit_.text(), QStringLiteral("0"));
}

TEST_F(NumericEditTest, ReadsTextSetByCode) {
    const struct {
        const char* text;
        qint64 value;
    } cases[] = {{"(5)", -5}, {"1,234", 1234}, {"-45", -45}, {"2.5", 2}, {"3.5", 4}, {"abc", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        edit_.setText(QString::fromLatin1(c.text));
        EXPECT_EQ(edit_.wholeValue(), c.value);
        EXPECT_EQ(edit_.text(), QString::fromLatin1(c.text));
    }
}

TEST_F(NumericEditTest, ThirtyTwoBitReadingClamps) {
    edit_.setText(QStringLiteral("99999999999"));
    EXPECT_EQ(edit_.wholeValue32(), std::numeric_limits<qint32>::max());
    EXPECT_EQ(edit_.wholeValue(), 99999999999);
}

TEST(NumericEditFormatTest, UsesTheLocaleGroupSeparator) {
    const QLocale german(QLocale::German, QLocale::Germany);
    EXPECT_EQ(NumericEdit::formatValue(1234567, german), QStringLiteral("1.234.567"));
    EXPECT_EQ(NumericEdit::formatValue(std::numeric_limits<qint64>::min(),
                                       QLocale(QLocale::English, QLocale::UnitedStates)),
              QStringLiteral("(9,223,372,036,854,775,808)"));

    NumericEdit edit;
    edit.setLocale(german);
    edit.setWholeValue(-1234567);
    EXPECT_EQ(edit.text(), QStringLiteral("(1.234.567)"));
    EXPECT_EQ(edit.wholeValue(), -1234567);
}

TEST(NumericEditFormatTest, NonAsciiGroupSeparatorStillReads) {
    const QLocale french(QLocale::French, QLocale::France);
    ASSERT_NE(french.groupSeparator(), QStringLiteral(","));
    NumericEdit edit;
    edit.setLocale(french);
    edit.setWholeValue(1234567);
    EXPECT_EQ(edit.text(), NumericEdit::formatValue(1234567, french));
    EXPECT_EQ(edit.wholeValue(), 1234567);
}

}  // namespace
