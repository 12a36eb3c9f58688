// Nothing the user collected is lost: closing with unsaved lines asks first,
// the session journal holds every record until a clean end and brings the
// records of a killed session back, and records keep their order while the
// window scans pages on its worker.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProgressBar>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gui/testing/gui_wait.h"
#include "gui/testing/killed_child.h"
#include "gui/testing/main_window_fixture.h"
#include "gui/testing/record_pages.h"
#include "io/session_store.h"

namespace {

// The child process of the killed-session test writes its journal here.
constexpr const char* kChildFolderVariable = "QUILLMERE_TEST_JOURNAL_CHILD";

const QString kHost = QStringLiteral("taobao.com");

QStringList JournalFiles(const QString& folder) {
    return QDir(folder).entryList({"*.sqlite"}, QDir::Files | QDir::Hidden, QDir::Name);
}

// The texts of the rows that the session store in `folder` has committed, read
// from a copy of its files (the owner keeps the store itself locked).
std::vector<std::string> StoredTexts(const QString& folder) {
    const QStringList files = JournalFiles(folder);
    if (files.size() != 1) return {"<" + std::to_string(files.size()) + " stores>"};
    QTemporaryDir copy;
    for (const QString& suffix : {QString(), QStringLiteral("-wal")}) {
        const QString from = QDir(folder).filePath(files.front() + suffix);
        if (QFile::exists(from)) QFile::copy(from, copy.filePath(files.front() + suffix));
    }
    std::vector<std::string> texts;
    for (const auto& orphan : quillmere::ClaimOrphanSessions(copy.path().toStdString())) {
        for (const quillmere::StoredRow& row : orphan->rows()) texts.push_back(row.text);
    }
    return texts;
}

class SessionKeepingTest : public MainWindowTest {
protected:
    // A window whose questions are answered by the test. The records of
    // earlier sessions are offered (or not) by the time it returns.
    std::unique_ptr<MainWindowDriver> OpenAnswering(const QString& journalFolder) {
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
        auto w = std::make_unique<MainWindowDriver>(config);
        w->window()->show();
        // The window makes its offer in the first pass of the event loop.
        QCoreApplication::processEvents();
        return w;
    }

    // Saves the result list through the save dialog into a file of the test's folder.
    void SaveThroughDialog(MainWindowDriver* w) {
        // A new name each time: the dialog asks before it replaces a file.
        const QString file = files_.filePath(QStringLiteral("saved-%1.txt").arg(++saves_));
        const int answered = w->saveDialogLog().shown;
        w->answerSaveDialog(file);
        w->saveResults();
        ASSERT_EQ(w->saveDialogLog().shown, answered + 1);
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
        std::function<void(MainWindowDriver*)> setup;
        bool asked;
    };
    const Case cases[] = {
        {"both lists empty", [](MainWindowDriver*) {}, false},
        {"records in the result list",
         [](MainWindowDriver* w) { w->append(List::Results, "http://a.taobao.com"); }, true},
        {"text typed into the filtered list",
         [](MainWindowDriver* w) {
             auto* filtered = w->widget<QPlainTextEdit>("filteredList");
             filtered->setFocus();
             QTest::keyClicks(filtered, "typed");
         },
         true},
        {"records emptied again",
         [](MainWindowDriver* w) {
             w->append(List::Results, "http://a.taobao.com");
             w->clearResults();  // CLR
         },
         false},
        {"result list saved",
         [this](MainWindowDriver* w) {
             w->append(List::Results, "http://a.taobao.com");
             SaveThroughDialog(w);
         },
         false},
        {"changed after it was saved",
         [this](MainWindowDriver* w) {
             w->append(List::Results, "http://a.taobao.com");
             SaveThroughDialog(w);
             w->append(List::Results, "http://b.taobao.com");
         },
         true},
        {"filtered list filled by the filter, result list saved",
         [this](MainWindowDriver* w) {
             w->append(List::Results, QString(30, 'x'));
             SaveThroughDialog(w);
             w->runFilter();
         },
         true},
    };
    for (const Case& c : cases) {
        for (const bool answer : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (answer ? ", 退出" : ", 取消"));
            QTemporaryDir journal;
            std::unique_ptr<MainWindowDriver> w = OpenAnswering(journal.path());
            c.setup(w.get());
            closeAsked_ = 0;
            closeAnswer_ = answer;
            const bool closed = w->window()->close();
            EXPECT_EQ(closeAsked_, c.asked ? 1 : 0);
            EXPECT_EQ(closed, !c.asked || answer);
            EXPECT_EQ(w->window()->isVisible(), c.asked && !answer);
        }
    }
}

TEST_F(SessionKeepingTest, TheJournalHoldsEachPagesRecordsUntilACleanEnd) {
    std::unique_ptr<MainWindowDriver> w = OpenAnswering(folder_.path());
    EXPECT_TRUE(JournalFiles(folder_.path()).isEmpty()) << "nothing before the first record";
    w->captureMarkup(PageOfRecords("a", 3, kHost) +
                     QStringLiteral("<p>http://cr\r\nlf.taobao.com</p>"));
    ASSERT_TRUE(w->waitForCapture());
    w->waitForStore();
    ASSERT_EQ(JournalFiles(folder_.path()).size(), 1);
    // One row per record, also the one whose CR LF spans two lines of the list.
    std::vector<std::string> expected;
    for (const QString& record : RecordsOf("a", 3, kHost)) expected.push_back(record.toStdString());
    expected.push_back("http://cr\r\nlf.taobao.com");
    EXPECT_EQ(w->recordCount(), 5);
    w->waitForStore();
    EXPECT_EQ(StoredTexts(folder_.path()), expected);

    // Emptying the result list empties the journal too.
    w->clearResults();
    w->captureMarkup(PageOfRecords("b", 1, kHost));
    ASSERT_TRUE(w->waitForCapture());
    w->waitForStore();
    EXPECT_EQ(StoredTexts(folder_.path()), std::vector<std::string>{"http://b-0.taobao.com"});

    w.reset();
    EXPECT_TRUE(JournalFiles(folder_.path()).isEmpty()) << "a clean end removes the journal";
}

// Run as a child process by the next test: captures pages, then waits to be killed.
TEST_F(SessionKeepingTest, ChildCapturesAndWaitsToBeKilled) {
    const char* folder = std::getenv(kChildFolderVariable);
    if (folder == nullptr) GTEST_SKIP() << "runs only as the child of the killed-session test";
    std::unique_ptr<MainWindowDriver> w = OpenAnswering(QString::fromLocal8Bit(folder));
    w->captureMarkup(PageOfRecords("first", 3, kHost));
    w->captureMarkup(PageOfRecords("second", 2, kHost));
    ASSERT_TRUE(w->waitForCapture());
    w->waitForStore();
    std::printf("journal written\n");
    std::fflush(stdout);
    RunUntilKilled();
}

TEST_F(SessionKeepingTest, AKilledSessionsRecordsAreOfferedBackInOrder) {
    for (const bool restore : {true, false}) {
        SCOPED_TRACE(restore ? "恢复" : "丢弃");
        QTemporaryDir folder;
        QProcess child;
        const QByteArray out = StartChildUntilLine(
            child, QStringLiteral("SessionKeepingTest.ChildCapturesAndWaitsToBeKilled"),
            kChildFolderVariable, folder.path(), "journal written", 120000);
        ASSERT_TRUE(out.contains("journal written")) << out.toStdString();

        // While the child runs its journal is its own: a start offers nothing.
        offered_.clear();
        restore_ = restore;
        std::unique_ptr<MainWindowDriver> alive = OpenAnswering(folder.path());
        EXPECT_TRUE(offered_.empty());
        alive.reset();

        ::kill(static_cast<pid_t>(child.processId()), SIGKILL);
        ASSERT_TRUE(child.waitForFinished());
        ASSERT_EQ(JournalFiles(folder.path()).size(), 1);

        std::unique_ptr<MainWindowDriver> next = OpenAnswering(folder.path());
        ASSERT_TRUE(WaitUntil([&] { return !offered_.empty(); }));
        EXPECT_EQ(offered_, std::vector<qint64>{5});
        if (restore) {
            EXPECT_EQ(next->records(),
                      RecordsOf("first", 3, kHost) + RecordsOf("second", 2, kHost));
            EXPECT_EQ(next->resultCounterText(), QStringLiteral("记录总数为： 5   "));
            // The records now belong to this session's journal; the old one is gone.
            const QStringList files = JournalFiles(folder.path());
            ASSERT_EQ(files.size(), 1);
            EXPECT_EQ(QDir(folder.path()).filePath(files.front()), next->journalPath());
        } else {
            EXPECT_EQ(next->recordCount(), 0);
            EXPECT_TRUE(JournalFiles(folder.path()).isEmpty());
        }
        next.reset();
        EXPECT_TRUE(JournalFiles(folder.path()).isEmpty());
    }
}

TEST_F(SessionKeepingTest, TwoWindowsAtOnceKeepTheirOwnJournals) {
    std::unique_ptr<MainWindowDriver> one = OpenAnswering(folder_.path());
    std::unique_ptr<MainWindowDriver> two = OpenAnswering(folder_.path());
    one->captureMarkup(PageOfRecords("one", 2, kHost));
    two->captureMarkup(PageOfRecords("two", 3, kHost));
    ASSERT_TRUE(one->waitForCapture());
    ASSERT_TRUE(two->waitForCapture());
    one->waitForStore();
    two->waitForStore();
    EXPECT_EQ(JournalFiles(folder_.path()).size(), 2);
    offered_.clear();
    std::unique_ptr<MainWindowDriver> three = OpenAnswering(folder_.path());
    EXPECT_TRUE(offered_.empty()) << "both sessions are alive";
    one.reset();
    EXPECT_EQ(JournalFiles(folder_.path()).size(), 1);
}

TEST_F(SessionKeepingTest, AJournalThatCannotBeWrittenIsShownOnceAndCaptureGoesOn) {
    QFile blocker(folder_.filePath(QStringLiteral("file")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    std::unique_ptr<MainWindowDriver> w =
        OpenAnswering(folder_.filePath(QStringLiteral("file/journal")));
    w->captureMarkup(PageOfRecords("a", 2, kHost));
    w->captureMarkup(PageOfRecords("b", 2, kHost));
    ASSERT_TRUE(w->waitForCapture());
    EXPECT_EQ(w->records(), RecordsOf("a", 2, kHost) + RecordsOf("b", 2, kHost));
    // The store's thread tells the window in its next turn.
    w->waitForStore();
    ASSERT_TRUE(WaitUntil([&] { return w->journalFailures() > 0; }));
    EXPECT_EQ(w->journalFailures(), 1);
    const QString pane = w->widget<QLabel>("journalPane")->text();
    EXPECT_TRUE(pane.contains(folder_.filePath("file"))) << pane.toStdString();
}

// A page that completes while another page is scanned waits its turn; the
// counter is exact once the window is idle.
TEST_F(SessionKeepingTest, PagesCompletingDuringAScanKeepTheirOrder) {
    std::unique_ptr<MainWindowDriver> w = OpenAnswering(folder_.path());
    constexpr int kBig = 30000;
    w->captureMarkup(PageOfRecords("big", kBig, kHost));
    w->captureMarkup(PageOfRecords("small", 3, kHost));
    EXPECT_FALSE(w->captureIdle());
    ASSERT_TRUE(w->waitForCapture(120000));
    EXPECT_EQ(w->records(), RecordsOf("big", kBig, kHost) + RecordsOf("small", 3, kHost));
    EXPECT_EQ(w->resultCounterText(), QStringLiteral("记录总数为： %1   ").arg(kBig + 3));
    EXPECT_EQ(w->widget<QProgressBar>("progressBar")->value(), 0);
    EXPECT_TRUE(w->captureProgress().contains(100));
    EXPECT_TRUE(w->pageText().startsWith("<p>http://small-0.taobao.com</p>\r\n"));
}

}  // namespace
