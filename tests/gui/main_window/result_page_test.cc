// The result page through the real window: counters, the length filter,
// clearing, and saving through the real save dialog.
#include <gmock/gmock.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include "gui/main_window/handler_guard.h"
#include "gui/testing/gui_wait.h"
#include "gui/testing/main_window_fixture.h"
#include "gui/widgets/line_list_memo.h"
#include "gui/widgets/numeric_edit.h"

namespace {

using ::testing::HasSubstr;

class ResultPageTest : public MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        Open();
        window->controls()->pageTabs->setCurrentIndex(2);
        window->setErrorReporter([this](QWidget*, const QString& message) { errors_ << message; });
    }

    static QByteArray ReadFile(const QString& path) {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly)) return "<missing>";
        return f.readAll();
    }

    // Answers the next real save dialog with `file_name` (or cancels it when
    // empty), confirming a replacement when the dialog asks.
    void AnswerSaveDialog(const QString& file_name, bool confirm_replace = true) {
        QTimer::singleShot(50, [=, this] { AnswerDialogNow(file_name, confirm_replace); });
    }
    void AnswerDialogNow(const QString& file_name, bool confirm_replace) {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr) {
            QTimer::singleShot(50, [=, this] { AnswerDialogNow(file_name, confirm_replace); });
            return;
        }
        dialog_seen_ = true;
        proposed_names_ << dialog->findChild<QLineEdit*>("fileNameEdit")->text();
        if (file_name.isEmpty()) {
            dialog->reject();
            return;
        }
        dialog->findChild<QLineEdit*>("fileNameEdit")->setText(file_name);
        QTimer::singleShot(100, [=, this] { AnswerReplaceQuestion(confirm_replace); });
        QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
    }
    void AnswerReplaceQuestion(bool confirm) {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr) return;
        replace_asked_ = true;
        box->button(confirm ? QMessageBox::Yes : QMessageBox::No)->click();
        // Declining returns to the file dialog; cancel it then.
        if (!confirm) QTimer::singleShot(100, [=, this] { AnswerDialogNow(QString(), true); });
    }

    QStringList errors_;
    QStringList proposed_names_;
    bool dialog_seen_ = false;
    bool replace_asked_ = false;
    QTemporaryDir dir_;
};

TEST_F(ResultPageTest, CountersFollowEveryChangeIncludingTyping) {
    EXPECT_EQ(window->controls()->resultCounterLabel->text(), QStringLiteral("记录数量：0"));
    window->resultList()->append("http://a.taobao.com");
    EXPECT_EQ(window->controls()->resultCounterLabel->text(), QStringLiteral("记录总数为： 1   "));
    window->controls()->filteredList->setFocus();
    QTest::keyClicks(window->controls()->filteredList, "x");
    EXPECT_EQ(window->controls()->filteredCounterLabel->text(), QStringLiteral("记录总数为： 1   "));
    EXPECT_EQ(window->controls()->resultCounterLabel->text(), QStringLiteral("记录总数为： 1   "));
}

TEST_F(ResultPageTest, FilterRebuildsFilteredListFromTrimmedLines) {
    const QString l29(29, 'b'), l44(44, 'c');
    for (const QString& line : {QString(28, 'a'), "  " + l29 + "\t", l44, QString(45, 'd'), l29,
                                QStringLiteral("十五个汉字十五个汉字十五个汉")}) {
        window->resultList()->append(line);
    }
    window->filteredList()->append("typed before");
    window->controls()->filterButton->click();
    // 14 CJK characters are 42 UTF-8 bytes: inside the bounds.
    EXPECT_EQ(QString::fromStdString(window->filteredList()->bytes()),
              l29 + "\r\n" + l44 + "\r\n" + l29 + "\r\n" +
                  QStringLiteral("十五个汉字十五个汉字十五个汉") + "\r\n");
    EXPECT_EQ(window->controls()->filteredCounterLabel->text(), QStringLiteral("记录总数为： 4   "));
    EXPECT_EQ(window->resultList()->count(), 6);

    // Bounds that leave no room keep nothing; an empty bound reads as 0.
    window->controls()->minLengthEdit->setText("40");
    window->controls()->maxLengthEdit->setText("41");
    window->controls()->filterButton->click();
    EXPECT_EQ(window->filteredList()->count(), 0);
    EXPECT_EQ(window->controls()->filteredCounterLabel->text(), QStringLiteral("记录总数为： 0   "));
    window->controls()->minLengthEdit->setText("");
    window->controls()->maxLengthEdit->setText("30");
    window->controls()->filterButton->click();
    EXPECT_EQ(window->controls()->minLengthEdit->text(), "0");
    EXPECT_EQ(window->filteredList()->count(), 3);  // the 28-byte line and the two 29-byte lines
}

TEST_F(ResultPageTest, EachClearButtonClearsItsOwnList) {
    window->resultList()->append("left");
    window->filteredList()->append("right");
    window->controls()->clearFilteredButton->click();
    EXPECT_EQ(window->filteredList()->count(), 0);
    EXPECT_EQ(window->resultList()->count(), 1);
    EXPECT_EQ(window->controls()->filteredCounterLabel->text(), QStringLiteral("记录总数为： 0   "));
    window->filteredList()->append("right");
    window->controls()->clearResultButton->click();
    EXPECT_EQ(window->resultList()->count(), 0);
    EXPECT_EQ(window->filteredList()->count(), 1);
    EXPECT_EQ(window->controls()->resultCounterLabel->text(), QStringLiteral("记录总数为： 0   "));
}

// Through the real save dialog: the name typed there, the previous name
// offered at the next save, and the replace question answered.
TEST_F(ResultPageTest, SavingWritesExactBytesAndOffersThePreviousName) {
    window->resultList()->append("http://a.taobao.com");
    window->resultList()->append("店铺 http://b.taobao.com");
    const QString path = dir_.filePath("records.txt");
    AnswerSaveDialog(path);
    window->controls()->saveResultButton->click();
    ASSERT_TRUE(dialog_seen_);
    EXPECT_EQ(ReadFile(path), QByteArray("http://a.taobao.com\r\n") +
                                  QStringLiteral("店铺 http://b.taobao.com\r\n").toUtf8());
    EXPECT_TRUE(errors_.isEmpty());

    // The filtered list, empty: the dialog proposes the previous name, and
    // replacing the file is confirmed first.
    AnswerSaveDialog(path, /*confirm_replace=*/true);
    window->controls()->saveFilteredButton->click();
    EXPECT_TRUE(replace_asked_);
    EXPECT_EQ(ReadFile(path), QByteArray());
    ASSERT_EQ(proposed_names_.size(), 2);
    EXPECT_EQ(proposed_names_[1], "records.txt");
}

TEST_F(ResultPageTest, DecliningReplacementOrCancellingWritesNothing) {
    const QString path = dir_.filePath("keep.txt");
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("earlier");
    }
    window->resultList()->append("new");
    DialogAnswers& answers = window->dialogAnswers();
    answers.setNextFileName(path);
    answers.setNextReplaceAnswer(false);
    window->controls()->saveResultButton->click();
    EXPECT_EQ(answers.replaceQuestions(), 1);
    answers.setNextFileName(QString());  // "Cancel"
    window->controls()->saveResultButton->click();
    EXPECT_EQ(answers.replaceQuestions(), 1);
    EXPECT_EQ(ReadFile(path), "earlier");
    EXPECT_EQ(window->resultList()->count(), 1);
    EXPECT_TRUE(errors_.isEmpty());
}

TEST_F(ResultPageTest, UnwritableTargetShowsErrorAndLosesNothing) {
    window->resultList()->append("http://a.taobao.com");
    const QString path = dir_.filePath("no-such-folder/records.txt");
    window->dialogAnswers().setNextFileName(path);
    window->controls()->saveResultButton->click();
    ASSERT_EQ(errors_.size(), 1);
    EXPECT_THAT(errors_[0].toStdString(), HasSubstr(path.toStdString()));
    EXPECT_THAT(errors_[0].toStdString(), HasSubstr("No such file or directory"));
    EXPECT_EQ(window->resultList()->count(), 1);
}

}  // namespace
