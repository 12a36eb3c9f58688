// The three numeric edits on the main window: what they show at start, what
// typing leaves in them, and the whole numbers the handlers read.
#include <QLineEdit>

#include "gui/testing/main_window_fixture.h"
#include "gui/widgets/numeric_edit.h"

namespace {

struct TypingRow {
    const char* keys;   // typed into the emptied box
    const char* typed;  // what the box holds while editing
    qint64 value;       // its whole number
    const char* shown;  // what it shows once editing ends
};

const TypingRow kTyping[] = {
    {"1234", "1234", 1234, "1,234"}, {"12a3b", "123", 123, "123"}, {"-40", "-40", -40, "(40)"},
    {"(7)", "(7)", -7, "(7)"},       {"5-", "5", 5, "5"},
};

TEST_F(MainWindowTest, NumericEditsShowTypeAndReadWholeNumbers) {
    Open();
    driver->window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(driver->window()));
    driver->showPage(Page::Search);
    const std::pair<const char*, qint64> defaults[] = {
        {"windowLengthEdit", 50}, {"minLengthEdit", 28}, {"maxLengthEdit", 45}};
    for (const auto& [name, value] : defaults) {
        SCOPED_TRACE(name);
        auto* edit = driver->widget<NumericEdit>(name);
        ASSERT_NE(edit, nullptr);
        EXPECT_EQ(edit->text(), QString::number(value));
        EXPECT_EQ(edit->wholeValue(), value);
        EXPECT_TRUE(edit->alignment() & Qt::AlignRight);
    }

    auto* edit = driver->widget<NumericEdit>("windowLengthEdit");
    for (const TypingRow& row : kTyping) {
        SCOPED_TRACE(row.keys);
        edit->setFocus();
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Delete);
        QTest::keyClicks(edit, QString::fromLatin1(row.keys));
        EXPECT_EQ(edit->text(), QString::fromLatin1(row.typed));
        EXPECT_EQ(edit->wholeValue(), row.value);
        EXPECT_EQ(edit->wholeValue32(), static_cast<qint32>(row.value));
        QTest::keyClick(edit, Qt::Key_Tab);  // editing ends
        EXPECT_EQ(edit->text(), QString::fromLatin1(row.shown));
        EXPECT_EQ(edit->wholeValue(), row.value);
    }

    // Reading an emptied box gives 0 and puts "0" into it.
    auto* max_length = driver->widget<NumericEdit>("maxLengthEdit");
    max_length->clear();
    EXPECT_EQ(max_length->wholeValue(), 0);
    EXPECT_EQ(max_length->text(), QStringLiteral("0"));
}

}  // namespace
