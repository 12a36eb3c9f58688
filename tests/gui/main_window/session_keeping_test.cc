// Nothing the user collected is lost: closing with unsaved lines asks first,
// the session journal holds every record until a clean end and brings the
// records of a killed session back, and records keep their order while the
// window scans pages on its worker.
#include <gtest/gtest.h>
#include <signal.h>

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "gui/main_window/capture_session.h"
#include "gui/main_window/session_keeper.h"
#include "gui/testing/gui_wait.h"
#include "gui/testing/main_window_fixture.h"
#include "gui/testing/record_pages.h"
#include "gui/widgets/line_list_memo.h"
#include "io/session_journal.h"

namespace {

// The child process of the killed-session test writes its journal here.
constexpr const char* kChildFolderVariable = "QUILLMERE_TEST_JOURNAL_CHILD";

const QString kHost = QStringLiteral("taobao.com");

QStringList JournalFiles(const QString& folder) {
    return QDir(folder).entryList({"*.journal"}, QDir::Files | QDir::Hidden, QDir::Name);
}

class SessionKeepingTest : public MainWindowTest {
protected:
    // A window whose questions are answered by the test.
    std::unique_ptr<MainWindow> OpenAnswering(const QString& journalFolder) {
        MainWindowConfig config = LocalConfig();
        config.journalFolder = journalFolder;
        config.restoreQuestion = [this](qint64 records) {
            offered_.push_back(records);
            return restore_;
        };
        config.closeQuestion = [this] {
            ++closeAsked_;
            return closeAnswer_;
        };
        auto w = std::make_unique<MainWindow>(config);
        w->show();
        // The offer comes once the event loop runs.
        QTest::qWait(50);
        return w;
    }

    // Saves `list` through the save dialog into a file of the test's folder.
    void SaveThroughDialog(MainWindow* w, QPushButton* button) {
        // A new name each time: the dialog asks before it replaces a file.
        const QString file = files_.filePath(QStringLiteral("saved-%1.txt").arg(++saves_));
        bool answered = false;
        std::function<void()> answer = [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (dialog == nullptr) {
                QTimer::singleShot(20, answer);
                return;
            }
            answered = true;
            dialog->findChild<QLineEdit*>("fileNameEdit")->setText(file);
            QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
        };
        QTimer::singleShot(20, answer);
        button->click();
        ASSERT_TRUE(answered);
        (void)w;
    }

    std::vector<qint64> offered_;
    bool restore_ = true;
    int closeAsked_ = 0;
    int saves_ = 0;
    bool closeAnswer_ = false;
    QTemporaryDir folder_;
    QTemporaryDir files_;
};

// Which states of the lists ask before closing, and what each answer does.
TEST_F(SessionKeepingTest, ClosingAsksOnlyWhileALineIsUnsaved) {
    struct Case {
        const char* name;
        std::function<void(MainWindow*)> setup;
        bool asked;
    };
    const Case cases[] = {
        {"both lists empty", [](MainWindow*) {}, false},
        {"records in the result list",
         [](MainWindow* w) { w->resultList()->append("http://a.taobao.com"); }, true},
        {"text typed into the filtered list",
         [](MainWindow* w) {
             w->controls()->filteredList->setFocus();
             QTest::keyClicks(w->controls()->filteredList, "typed");
         },
         true},
        {"records emptied again",
         [](MainWindow* w) {
             w->resultList()->append("http://a.taobao.com");
             w->controls()->clearResultButton->click();  // CLR
         },
         false},
        {"result list saved",
         [this](MainWindow* w) {
             w->resultList()->append("http://a.taobao.com");
             SaveThroughDialog(w, w->controls()->saveResultButton);
         },
         false},
        {"changed after it was saved",
         [this](MainWindow* w) {
             w->resultList()->append("http://a.taobao.com");
             SaveThroughDialog(w, w->controls()->saveResultButton);
             w->resultList()->append("http://b.taobao.com");
         },
         true},
        {"filtered list filled by the filter, result list saved",
         [this](MainWindow* w) {
             w->resultList()->append(QString(30, 'x'));
             SaveThroughDialog(w, w->controls()->saveResultButton);
             w->controls()->filterButton->click();
         },
         true},
    };
    for (const Case& c : cases) {
        for (const bool answer : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (answer ? ", 退出" : ", 取消"));
            QTemporaryDir journal;
            std::unique_ptr<MainWindow> w = OpenAnswering(journal.path());
            c.setup(w.get());
            closeAsked_ = 0;
            closeAnswer_ = answer;
            const bool closed = w->close();
            EXPECT_EQ(closeAsked_, c.asked ? 1 : 0);
            EXPECT_EQ(closed, !c.asked || answer);
            EXPECT_EQ(w->isVisible(), c.asked && !answer);
        }
    }
}

TEST_F(SessionKeepingTest, TheJournalHoldsEachPagesRecordsUntilACleanEnd) {
    std::unique_ptr<MainWindow> w = OpenAnswering(folder_.path());
    EXPECT_TRUE(JournalFiles(folder_.path()).isEmpty()) << "nothing before the first record";
    w->captureMarkup(PageOfRecords("a", 3, kHost) +
                     QStringLiteral("<p>http://cr\r\nlf.taobao.com</p>"));
    ASSERT_TRUE(WaitUntil([&] { return w->captureSession()->isIdle(); }));
    const QStringList files = JournalFiles(folder_.path());
    ASSERT_EQ(files.size(), 1);
    QFile file(QDir(folder_.path()).filePath(files.front()));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // One record per entry, also the one whose CR LF spans two lines of the list.
    std::vector<std::string> expected;
    for (const QString& record : RecordsOf("a", 3, kHost)) expected.push_back(record.toStdString());
    expected.push_back("http://cr\r\nlf.taobao.com");
    EXPECT_EQ(w->resultList()->count(), 5);
    EXPECT_EQ(quillmere::ParseJournal(std::string_view(bytes.constData(), bytes.size())), expected);

    // Emptying the result list empties the journal too.
    w->controls()->clearResultButton->click();
    w->captureMarkup(PageOfRecords("b", 1, kHost));
    ASSERT_TRUE(WaitUntil([&] { return w->captureSession()->isIdle(); }));
    file.seek(0);
    const QByteArray after = file.readAll();
    EXPECT_EQ(quillmere::ParseJournal(std::string_view(after.constData(), after.size())),
              std::vector<std::string>{"http://b-0.taobao.com"});

    w.reset();
    EXPECT_TRUE(JournalFiles(folder_.path()).isEmpty()) << "a clean end removes the journal";
}

// Run as a child process by the next test: captures pages, then waits to be killed.
TEST_F(SessionKeepingTest, ChildCapturesAndWaitsToBeKilled) {
    const char* folder = std::getenv(kChildFolderVariable);
    if (folder == nullptr) GTEST_SKIP() << "runs only as the child of the killed-session test";
    std::unique_ptr<MainWindow> w = OpenAnswering(QString::fromLocal8Bit(folder));
    w->captureMarkup(PageOfRecords("first", 3, kHost));
    w->captureMarkup(PageOfRecords("second", 2, kHost));
    ASSERT_TRUE(WaitUntil([&] { return w->captureSession()->isIdle(); }));
    std::printf("journal written\n");
    std::fflush(stdout);
    QTest::qWait(10 * 60 * 1000);
}

TEST_F(SessionKeepingTest, AKilledSessionsRecordsAreOfferedBackInOrder) {
    for (const bool restore : {true, false}) {
        SCOPED_TRACE(restore ? "恢复" : "丢弃");
        QTemporaryDir folder;
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(kChildFolderVariable, folder.path());
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(),
                    {"--gtest_filter=SessionKeepingTest.ChildCapturesAndWaitsToBeKilled"});
        ASSERT_TRUE(child.waitForStarted());
        QByteArray out;
        ASSERT_TRUE(WaitUntil(
            [&] {
                out += child.readAllStandardOutput();
                return out.contains("journal written") || child.state() != QProcess::Running;
            },
            120000));
        ASSERT_TRUE(out.contains("journal written")) << out.toStdString();

        // While the child runs its journal is its own: a start offers nothing.
        offered_.clear();
        restore_ = restore;
        std::unique_ptr<MainWindow> alive = OpenAnswering(folder.path());
        QTest::qWait(200);
        EXPECT_TRUE(offered_.empty());
        alive.reset();

        ::kill(static_cast<pid_t>(child.processId()), SIGKILL);
        ASSERT_TRUE(child.waitForFinished());
        ASSERT_EQ(JournalFiles(folder.path()).size(), 1);

        std::unique_ptr<MainWindow> next = OpenAnswering(folder.path());
        ASSERT_TRUE(WaitUntil([&] { return !offered_.empty(); }));
        EXPECT_EQ(offered_, std::vector<qint64>{5});
        if (restore) {
            EXPECT_EQ(Lines(next->resultList()),
                      RecordsOf("first", 3, kHost) + RecordsOf("second", 2, kHost));
            EXPECT_EQ(next->controls()->resultCounterLabel->text(), QStringLiteral("记录总数为： 5   "));
            // The records now belong to this session's journal; the old one is gone.
            const QStringList files = JournalFiles(folder.path());
            ASSERT_EQ(files.size(), 1);
            EXPECT_EQ(QDir(folder.path()).filePath(files.front()),
                      next->sessionKeeper()->journalPath());
        } else {
            EXPECT_EQ(next->resultList()->count(), 0);
            EXPECT_TRUE(JournalFiles(folder.path()).isEmpty());
        }
        next.reset();
        EXPECT_TRUE(JournalFiles(folder.path()).isEmpty());
    }
}

TEST_F(SessionKeepingTest, TwoWindowsAtOnceKeepTheirOwnJournals) {
    std::unique_ptr<MainWindow> one = OpenAnswering(folder_.path());
    std::unique_ptr<MainWindow> two = OpenAnswering(folder_.path());
    one->captureMarkup(PageOfRecords("one", 2, kHost));
    two->captureMarkup(PageOfRecords("two", 3, kHost));
    ASSERT_TRUE(WaitUntil(
        [&] { return one->captureSession()->isIdle() && two->captureSession()->isIdle(); }));
    EXPECT_EQ(JournalFiles(folder_.path()).size(), 2);
    offered_.clear();
    std::unique_ptr<MainWindow> three = OpenAnswering(folder_.path());
    QTest::qWait(200);
    EXPECT_TRUE(offered_.empty()) << "both sessions are alive";
    one.reset();
    EXPECT_EQ(JournalFiles(folder_.path()).size(), 1);
}

TEST_F(SessionKeepingTest, AJournalThatCannotBeWrittenIsShownOnceAndCaptureGoesOn) {
    QFile blocker(folder_.filePath(QStringLiteral("file")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    std::unique_ptr<MainWindow> w = OpenAnswering(folder_.filePath(QStringLiteral("file/journal")));
    QSignalSpy failed(w->sessionKeeper(), &SessionKeeper::journalFailed);
    w->captureMarkup(PageOfRecords("a", 2, kHost));
    w->captureMarkup(PageOfRecords("b", 2, kHost));
    ASSERT_TRUE(WaitUntil([&] { return w->captureSession()->isIdle(); }));
    EXPECT_EQ(Lines(w->resultList()), RecordsOf("a", 2, kHost) + RecordsOf("b", 2, kHost));
    EXPECT_EQ(failed.count(), 1);
    EXPECT_TRUE(w->controls()->journalPane->text().contains(folder_.filePath("file")))
        << w->controls()->journalPane->text().toStdString();
}

// A page that completes while another page is scanned waits its turn; the
// counter is exact once the window is idle.
TEST_F(SessionKeepingTest, PagesCompletingDuringAScanKeepTheirOrder) {
    std::unique_ptr<MainWindow> w = OpenAnswering(folder_.path());
    constexpr int kBig = 30000;
    QStringList progress;
    QObject::connect(w->captureSession(), &CaptureSession::progress,
                     [&](int percent) { progress << QString::number(percent); });
    w->captureMarkup(PageOfRecords("big", kBig, kHost));
    w->captureMarkup(PageOfRecords("small", 3, kHost));
    EXPECT_FALSE(w->captureSession()->isIdle());
    ASSERT_TRUE(WaitUntil([&] { return w->captureSession()->isIdle(); }, 120000));
    EXPECT_EQ(Lines(w->resultList()), RecordsOf("big", kBig, kHost) + RecordsOf("small", 3, kHost));
    EXPECT_EQ(w->controls()->resultCounterLabel->text(), QStringLiteral("记录总数为： %1   ").arg(kBig + 3));
    EXPECT_EQ(w->controls()->progressBar->value(), 0);
    EXPECT_TRUE(progress.contains("100"));
    EXPECT_TRUE(w->pageText()->text().startsWith("<p>http://small-0.taobao.com</p>\r\n"));
}

}  // namespace
