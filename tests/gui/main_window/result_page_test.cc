// The result page through the real window: counters, the length filter,
// clearing, and saving through the real save dialog.
#include <gmock/gmock.h>

#include <QFile>
#include <QTemporaryDir>

#include "gui/main_window/handler_guard.h"
#include "gui/testing/main_window_fixture.h"
#include "testing/wait_until.h"

namespace {

using ::testing::HasSubstr;

class ResultPageTest : public MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        Open();
        driver->showPage(Page::Results);
        driver->setErrorReporter([this](QWidget*, const QString& message) { errors_ << message; });
    }

    QStringList errors_;
    QTemporaryDir dir_;
};

TEST_F(ResultPageTest, CountersFollowEveryChangeIncludingTyping) {
    EXPECT_EQ(driver->resultCounterText(), QStringLiteral("记录数量：0"));
    driver->append(List::Results, "http://a.taobao.com");
    EXPECT_EQ(driver->resultCounterText(), QStringLiteral("记录总数为： 1   "));
    driver->typeText(List::Filtered, QStringLiteral("x"));
    EXPECT_EQ(driver->filteredCounterText(), QStringLiteral("记录总数为： 1   "));
    EXPECT_EQ(driver->resultCounterText(), QStringLiteral("记录总数为： 1   "));
}

TEST_F(ResultPageTest, FilterRebuildsFilteredListFromTrimmedLines) {
    const QString l29(29, 'b'), l44(44, 'c');
    for (const QString& line : {QString(28, 'a'), "  " + l29 + "\t", l44, QString(45, 'd'), l29,
                                QStringLiteral("十五个汉字十五个汉字十五个汉")}) {
        driver->append(List::Results, line);
    }
    driver->append(List::Filtered, "typed before");
    driver->runFilter();
    // 14 CJK characters are 42 UTF-8 bytes: inside the bounds.
    EXPECT_EQ(QString::fromStdString(driver->bytes(List::Filtered)),
              l29 + "\r\n" + l44 + "\r\n" + l29 + "\r\n" +
                  QStringLiteral("十五个汉字十五个汉字十五个汉") + "\r\n");
    EXPECT_EQ(driver->filteredCounterText(), QStringLiteral("记录总数为： 4   "));
    EXPECT_EQ(driver->recordCount(), 6);

    // Bounds that leave no room keep nothing; an empty bound reads as 0.
    driver->typeFilterBounds(QStringLiteral("40"), QStringLiteral("41"));
    driver->runFilter();
    EXPECT_EQ(driver->lineCount(List::Filtered), 0);
    EXPECT_EQ(driver->filteredCounterText(), QStringLiteral("记录总数为： 0   "));
    driver->typeFilterBounds(QString(), QStringLiteral("30"));
    driver->runFilter();
    EXPECT_EQ(driver->minLengthText(), "0");
    EXPECT_EQ(driver->lineCount(List::Filtered), 3);  // the 28-byte line and the two 29-byte lines
}

TEST_F(ResultPageTest, EachClearButtonClearsItsOwnList) {
    driver->append(List::Results, "left");
    driver->append(List::Filtered, "right");
    driver->clearFiltered();
    EXPECT_EQ(driver->lineCount(List::Filtered), 0);
    EXPECT_EQ(driver->recordCount(), 1);
    EXPECT_EQ(driver->filteredCounterText(), QStringLiteral("记录总数为： 0   "));
    driver->append(List::Filtered, "right");
    driver->clearResults();
    EXPECT_EQ(driver->recordCount(), 0);
    EXPECT_EQ(driver->lineCount(List::Filtered), 1);
    EXPECT_EQ(driver->resultCounterText(), QStringLiteral("记录总数为： 0   "));
}

// Through the real save dialog: the name typed there, the previous name
// offered at the next save, and the replace question answered.
TEST_F(ResultPageTest, SavingWritesExactBytesAndOffersThePreviousName) {
    driver->append(List::Results, "http://a.taobao.com");
    driver->append(List::Results, "店铺 http://b.taobao.com");
    const QString path = dir_.filePath("records.txt");
    driver->answerSaveDialog(path);
    driver->saveResults();
    ASSERT_EQ(driver->saveDialogLog().shown, 1);
    EXPECT_EQ(ReadFile(path), QByteArray("http://a.taobao.com\r\n") +
                                  QStringLiteral("店铺 http://b.taobao.com\r\n").toUtf8());
    EXPECT_TRUE(errors_.isEmpty());

    // The filtered list, empty: the dialog proposes the previous name, and
    // replacing the file is confirmed first.
    driver->answerSaveDialog(path, /*confirmReplace=*/true);
    driver->saveFiltered();
    EXPECT_EQ(driver->saveDialogLog().replaceQuestions, 1);
    EXPECT_EQ(ReadFile(path), QByteArray());
    const QStringList proposed = driver->saveDialogLog().proposedNames;
    ASSERT_EQ(proposed.size(), 2);
    EXPECT_EQ(proposed[1], "records.txt");
}

TEST_F(ResultPageTest, DecliningReplacementOrCancellingWritesNothing) {
    const QString path = dir_.filePath("keep.txt");
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("earlier");
    }
    driver->append(List::Results, "new");
    driver->answerSave(path);
    driver->answerReplace(false);
    driver->saveResults();
    EXPECT_EQ(driver->replaceQuestions(), 1);
    driver->answerSave(QString());  // "Cancel"
    driver->saveResults();
    EXPECT_EQ(driver->replaceQuestions(), 1);
    EXPECT_EQ(ReadFile(path), "earlier");
    EXPECT_EQ(driver->recordCount(), 1);
    EXPECT_TRUE(errors_.isEmpty());
}

TEST_F(ResultPageTest, UnwritableTargetShowsErrorAndLosesNothing) {
    driver->append(List::Results, "http://a.taobao.com");
    const QString path = dir_.filePath("no-such-folder/records.txt");
    driver->answerSave(path);
    driver->saveResults();
    ASSERT_EQ(errors_.size(), 1);
    EXPECT_THAT(errors_[0].toStdString(), HasSubstr(path.toStdString()));
    EXPECT_THAT(errors_[0].toStdString(), HasSubstr("No such file or directory"));
    EXPECT_EQ(driver->recordCount(), 1);
}

}  // namespace
