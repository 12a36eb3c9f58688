// Nothing the user collected is lost: closing with unsaved lines asks first,
// the session store holds every record until a clean end and brings the
// records of a killed session back, and records keep their order while the
// window scans pages on its worker.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QSettings>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "full_disk.h"
#include "gui/pages/page_settings.h"
#include "gui/testing/killed_child.h"
#include "gui/testing/main_window_fixture.h"
#include "io/session/earlier_sessions.h"
#include "testing/record_pages.h"
#include "testing/settings_folder.h"
#include "testing/wait_until.h"

namespace {

// The child process of the killed-session test keeps its session store here.
constexpr const char* kChildFolderVariable = "QUILLMERE_TEST_STORE_CHILD";
// The same for the child that captures while the disk is full.
constexpr const char* kFullDiskChildVariable = "QUILLMERE_TEST_FULL_DISK_CHILD";
// The child that fills both lists: "<steps>;<session folder>".
constexpr const char* kFilteredChildVariable = "QUILLMERE_TEST_FILTERED_CHILD";
// The child that changes settings: "<settings folder>;<session folder>;<lines>".
constexpr const char* kSettingsChildVariable = "QUILLMERE_TEST_SETTINGS_CHILD";

// What the session store's pane says once the store has caught up.
const QString kCaughtUp = QStringLiteral("会话存储已补写完毕，全部记录均已存入");

const QString kHost = QStringLiteral("taobao.com");

QStringList StoreFiles(const QString& folder) {
    return QDir(folder).entryList({"*.sqlite"}, QDir::Files | QDir::Hidden, QDir::Name);
}

// The texts of the rows that the session store in `folder` has committed, read
// from a copy of its files (the owner keeps the store itself locked).
std::vector<std::string> StoredTexts(const QString& folder) {
    const QStringList files = StoreFiles(folder);
    if (files.size() != 1) return {"<" + std::to_string(files.size()) + " stores>"};
    QTemporaryDir copy;
    for (const QString& suffix : {QString(), QStringLiteral("-wal")}) {
        const QString from = QDir(folder).filePath(files.front() + suffix);
        if (QFile::exists(from)) QFile::copy(from, copy.filePath(files.front() + suffix));
    }
    std::vector<std::string> texts;
    for (const auto& session : quillmere::ClaimEarlierSessions(copy.path().toStdString())) {
        for (const quillmere::StoredRow& row : session->rows()) texts.push_back(row.text);
    }
    return texts;
}

class SessionKeepingTest : public MainWindowTest {
protected:
    // A window whose questions are answered by the test. The records of
    // earlier sessions are offered (or not) by the time it returns.
    std::unique_ptr<MainWindowDriver> OpenAnswering(const QString& sessionFolder,
                                                    int storeRetryMs = 5000) {
        MainWindowConfig config = LocalConfig();
        config.capture.sessionFolder = sessionFolder;
        config.capture.storeRetryMs = storeRetryMs;
        auto w = std::make_unique<MainWindowDriver>(config);
        w->answerRestore([this](qint64 records, const QString&) {
            offered_.push_back(records);
            return restore_ ? RestoreAnswer::Restore : RestoreAnswer::Discard;
        });
        w->answerClose([this] {
            ++closeAsked_;
            return closeAnswer_;
        });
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
         [](MainWindowDriver* w) { w->typeText(List::Filtered, QStringLiteral("typed")); }, true},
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
            QTemporaryDir sessions;
            std::unique_ptr<MainWindowDriver> w = OpenAnswering(sessions.path());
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

TEST_F(SessionKeepingTest, TheStoreHoldsEachPagesRecordsUntilACleanEnd) {
    std::unique_ptr<MainWindowDriver> w = OpenAnswering(folder_.path());
    EXPECT_TRUE(StoreFiles(folder_.path()).isEmpty()) << "nothing before the first record";
    w->captureMarkup(PageOfRecords("a", 3, kHost) +
                     QStringLiteral("<p>http://cr\r\nlf.taobao.com</p>"));
    ASSERT_TRUE(w->waitForCapture());
    w->waitForStore();
    ASSERT_EQ(StoreFiles(folder_.path()).size(), 1);
    // One row per record, also the one whose CR LF spans two lines of the list.
    std::vector<std::string> expected;
    for (const QString& record : RecordsOf("a", 3, kHost)) expected.push_back(record.toStdString());
    expected.push_back("http://cr\r\nlf.taobao.com");
    EXPECT_EQ(w->recordCount(), 5);
    w->waitForStore();
    EXPECT_EQ(StoredTexts(folder_.path()), expected);

    // Emptying the result list empties the store too.
    w->clearResults();
    w->captureMarkup(PageOfRecords("b", 1, kHost));
    ASSERT_TRUE(w->waitForCapture());
    w->waitForStore();
    EXPECT_EQ(StoredTexts(folder_.path()), std::vector<std::string>{"http://b-0.taobao.com"});

    w.reset();
    EXPECT_TRUE(StoreFiles(folder_.path()).isEmpty()) << "a clean end removes the store";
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
    std::printf("store written\n");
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
            kChildFolderVariable, folder.path(), "store written", 120000);
        ASSERT_TRUE(out.contains("store written")) << out.toStdString();

        // While the child runs its store is its own: a start offers nothing.
        offered_.clear();
        restore_ = restore;
        std::unique_ptr<MainWindowDriver> alive = OpenAnswering(folder.path());
        EXPECT_TRUE(offered_.empty());
        alive.reset();

        ::kill(static_cast<pid_t>(child.processId()), SIGKILL);
        ASSERT_TRUE(child.waitForFinished());
        ASSERT_EQ(StoreFiles(folder.path()).size(), 1);

        std::unique_ptr<MainWindowDriver> next = OpenAnswering(folder.path());
        ASSERT_TRUE(WaitUntil([&] { return !offered_.empty(); }));
        EXPECT_EQ(offered_, std::vector<qint64>{5});
        // No filtered lines: the box says what it always said.
        EXPECT_EQ(next->restoreQuestions(),
                  QStringList{QStringLiteral("上次运行没有正常退出，留下了 5 条未保存的记录。")});
        if (restore) {
            EXPECT_EQ(next->records(),
                      RecordsOf("first", 3, kHost) + RecordsOf("second", 2, kHost));
            EXPECT_EQ(next->resultCounterText(), QStringLiteral("记录总数为： 5   "));
            // The records now belong to this session's store; the old one is gone.
            const QStringList files = StoreFiles(folder.path());
            ASSERT_EQ(files.size(), 1);
            EXPECT_EQ(QDir(folder.path()).filePath(files.front()), next->storePath());
        } else {
            EXPECT_EQ(next->recordCount(), 0);
            EXPECT_TRUE(StoreFiles(folder.path()).isEmpty());
        }
        next.reset();
        EXPECT_TRUE(StoreFiles(folder.path()).isEmpty());
    }
}

// Run as a child by the next test, with the steps and the folder it names:
// pastes lines into the result list, filters them (34 < length < 37), then
// "typed" adds a last filtered line typed without a line break, and "typed,
// CLR undone" then clears the filtered list and takes it back with Ctrl+Z.
// Prints both lists' bytes and waits to be killed.
TEST_F(SessionKeepingTest, ChildFiltersAndWaitsToBeKilled) {
    const char* value = std::getenv(kFilteredChildVariable);
    if (value == nullptr) GTEST_SKIP() << "runs only as the child of the filtered-list kill test";
    const QString steps = QString::fromLocal8Bit(value).section(QLatin1Char(';'), 0, 0);
    std::unique_ptr<MainWindowDriver> w =
        OpenAnswering(QString::fromLocal8Bit(value).section(QLatin1Char(';'), 1));
    // Lines of 30 to 39 bytes: 35 and 36 go right.
    QStringList lines;
    for (int i = 0; i < 3000; ++i) {
        lines << QStringLiteral("http://s%1.taobao.com/shops/").arg(i, 4, 10, QLatin1Char('0')) +
                     QString(i % 10, QLatin1Char('x'));
    }
    w->pasteAtEnd(MainWindowDriver::List::Results, lines.join(QLatin1Char('\n')));
    ASSERT_EQ(w->recordCount(), 3000);
    w->filter(34, 37);
    ASSERT_EQ(w->filteredRecords().size(), 600);
    if (steps != QLatin1String("filtered")) {
        w->pasteAtEnd(MainWindowDriver::List::Filtered, QStringLiteral("typed"));
        const std::string bytes = w->bytes(MainWindowDriver::List::Filtered);
        ASSERT_EQ(bytes.substr(bytes.size() - 7), "\r\ntyped");
    }
    if (steps == QLatin1String("typed, CLR undone")) {
        w->clearFiltered();
        ASSERT_TRUE(w->filteredRecords().isEmpty());
        w->undoIn(MainWindowDriver::List::Filtered);
        ASSERT_EQ(w->filteredRecords().size(), 601);
    }
    w->waitForStore();
    std::printf(
        "results %s\n",
        QByteArray::fromStdString(w->bytes(MainWindowDriver::List::Results)).toHex().constData());
    std::printf(
        "filtered %s\n",
        QByteArray::fromStdString(w->bytes(MainWindowDriver::List::Filtered)).toHex().constData());
    std::fflush(stdout);
    RunUntilKilled();
}

// Lines pasted and filtered, kill -9, then "恢复": both lists come back byte
// for byte, down to a last filtered line typed without a line break, and the
// restore box names the filtered lines in a sentence of their own after the
// records.
TEST_F(SessionKeepingTest, AKilledSessionsFilteredListComesBackByteForByte) {
    const struct {
        const char* steps;
        qint64 filtered;
    } cases[] = {{"filtered", 600}, {"typed", 601}, {"typed, CLR undone", 601}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.steps);
        QTemporaryDir folder;
        QProcess child;
        const QByteArray out = StartChildUntilLine(
            child, QStringLiteral("SessionKeepingTest.ChildFiltersAndWaitsToBeKilled"),
            kFilteredChildVariable, QStringLiteral("%1;%2").arg(c.steps, folder.path()),
            "filtered ", 180000);
        const auto printed = [&out](const QByteArray& name) {
            const qsizetype at = out.indexOf("\n" + name + " ");
            if (at < 0) return QByteArray("<missing>");
            const qsizetype from = at + name.size() + 2;
            return QByteArray::fromHex(out.mid(from, out.indexOf('\n', from) - from));
        };
        const QByteArray results = printed("results");
        const QByteArray filtered = printed("filtered");
        ASSERT_NE(filtered, "<missing>") << out.toStdString();
        ::kill(static_cast<pid_t>(child.processId()), SIGKILL);
        ASSERT_TRUE(child.waitForFinished());

        offered_.clear();
        std::unique_ptr<MainWindowDriver> next = OpenAnswering(folder.path());
        ASSERT_TRUE(WaitUntil([&] { return !offered_.empty(); }));
        EXPECT_EQ(offered_, std::vector<qint64>{3000});
        EXPECT_EQ(next->restoreQuestions(),
                  QStringList{QStringLiteral("上次运行没有正常退出，留下了 3000 条未保存的记录。\n"
                                             "筛选列表中留下了 %1 行。")
                                  .arg(c.filtered)});
        EXPECT_EQ(QByteArray::fromStdString(next->bytes(MainWindowDriver::List::Results)), results);
        EXPECT_EQ(QByteArray::fromStdString(next->bytes(MainWindowDriver::List::Filtered)),
                  filtered);
        EXPECT_EQ(next->filteredCounterText(),
                  QStringLiteral("记录总数为： %1   ").arg(c.filtered));
        next.reset();
    }
}

TEST_F(SessionKeepingTest, TwoWindowsAtOnceKeepTheirOwnStores) {
    std::unique_ptr<MainWindowDriver> one = OpenAnswering(folder_.path());
    std::unique_ptr<MainWindowDriver> two = OpenAnswering(folder_.path());
    one->captureMarkup(PageOfRecords("one", 2, kHost));
    two->captureMarkup(PageOfRecords("two", 3, kHost));
    ASSERT_TRUE(one->waitForCapture());
    ASSERT_TRUE(two->waitForCapture());
    one->waitForStore();
    two->waitForStore();
    EXPECT_EQ(StoreFiles(folder_.path()).size(), 2);
    offered_.clear();
    std::unique_ptr<MainWindowDriver> three = OpenAnswering(folder_.path());
    EXPECT_TRUE(offered_.empty()) << "both sessions are alive";
    one.reset();
    EXPECT_EQ(StoreFiles(folder_.path()).size(), 1);
}

// Unattended runs (`quillmere batch`) keep their sessions in a folder of
// their own inside the window's: the offer names the interrupted ones in a
// sentence of its own and leaves them where they are, for --resume; a live
// run (its store still locked) is not named, and without any the box says
// what it always said.
TEST_F(SessionKeepingTest, TheOfferNamesInterruptedUnattendedRunsAndLeavesThemToResume) {
    // A session whose process is gone, holding `rows` records.
    const auto leaveSession = [](const QString& folder, int rows) {
        quillmere::SessionStore store(folder.toStdString());
        quillmere::RowChange change;
        for (int i = 1; i <= rows; ++i) {
            change.upserted.push_back(
                {i, "http://u" + std::to_string(i) + ".taobao.com", "k", "u", "t"});
        }
        EXPECT_TRUE(store.Apply(change)) << store.error();
        store.KeepFiles();
    };
    const QString window = QStringLiteral("上次运行没有正常退出，留下了 2 条未保存的记录。");
    struct Case {
        int interrupted;
        QString expected;
    };
    const Case cases[] = {
        {0, window},
        {1, window + QStringLiteral("\n另有 1 次无人值守运行被中断，可用 quillmere batch "
                                    "--resume 继续。")},
        {2, window + QStringLiteral("\n另有 2 次无人值守运行被中断，可用 quillmere batch "
                                    "--resume 继续。")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.interrupted);
        QTemporaryDir folder;
        const QString unattended = folder.filePath(QStringLiteral("unattended"));
        leaveSession(folder.path(), 2);
        for (int i = 0; i < c.interrupted; ++i) leaveSession(unattended, 3);
        // A run that is still going holds its store: it is not named.
        quillmere::SessionStore live(unattended.toStdString());
        quillmere::RowChange change;
        change.upserted = {{1, "http://live.taobao.com", "k", "u", "t"}};
        ASSERT_TRUE(live.Apply(change)) << live.error();
        const QStringList before = StoreFiles(unattended);
        ASSERT_EQ(before.size(), c.interrupted + 1);

        offered_.clear();
        std::unique_ptr<MainWindowDriver> w = OpenAnswering(folder.path());
        ASSERT_TRUE(WaitUntil([&] { return !offered_.empty(); }));
        EXPECT_EQ(offered_, std::vector<qint64>{2});
        EXPECT_EQ(w->restoreQuestions(), QStringList{c.expected});
        // Only the window's own records come back; the runs' sessions stay.
        EXPECT_EQ(w->records(), (QStringList{"http://u1.taobao.com", "http://u2.taobao.com"}));
        EXPECT_EQ(StoreFiles(unattended), before);
    }

    // Nothing of the window's own: no offer, the runs named in the status bar.
    QTemporaryDir folder;
    const QString unattended = folder.filePath(QStringLiteral("unattended"));
    leaveSession(unattended, 3);
    const QStringList before = StoreFiles(unattended);
    offered_.clear();
    std::unique_ptr<MainWindowDriver> w = OpenAnswering(folder.path());
    EXPECT_TRUE(WaitUntil([&] {
        return w->statusMessage() ==
               QStringLiteral("另有 1 次无人值守运行被中断，可用 quillmere batch --resume 继续。");
    })) << w->statusMessage().toStdString();
    EXPECT_TRUE(offered_.empty());
    EXPECT_TRUE(w->restoreQuestions().isEmpty());
    EXPECT_EQ(StoreFiles(unattended), before);
}

TEST_F(SessionKeepingTest, AStoreThatCannotBeWrittenIsShownOnceAndCaptureGoesOn) {
    QFile blocker(folder_.filePath(QStringLiteral("file")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    std::unique_ptr<MainWindowDriver> w =
        OpenAnswering(folder_.filePath(QStringLiteral("file/store")));
    w->captureMarkup(PageOfRecords("a", 2, kHost));
    w->captureMarkup(PageOfRecords("b", 2, kHost));
    ASSERT_TRUE(w->waitForCapture());
    EXPECT_EQ(w->records(), RecordsOf("a", 2, kHost) + RecordsOf("b", 2, kHost));
    // The store's thread tells the window in its next turn.
    w->waitForStore();
    ASSERT_TRUE(WaitUntil([&] { return w->storeFailures() > 0; }));
    EXPECT_EQ(w->storeFailures(), 1);
    const QString pane = w->storePaneText();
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
    EXPECT_EQ(w->progressValue(), 0);
    EXPECT_TRUE(w->captureProgress().contains(100));
    EXPECT_TRUE(w->pageText().startsWith("<p>http://small-0.taobao.com</p>\r\n"));
}

// The disk fills up while pages are captured: the records go on into the
// list, the pane counts those that wait for the store (the failure is
// reported once), and once there is room again the store catches up, by
// itself after a while or at the next change, and holds every record.
TEST_F(SessionKeepingTest, AFullDiskIsCaughtUpOnceThereIsRoomAgain) {
    quillmere::test::FullDisk::Install();
    for (const bool byTimer : {true, false}) {
        SCOPED_TRACE(byTimer ? "after a while" : "at the next change");
        QTemporaryDir folder;
        std::unique_ptr<MainWindowDriver> w =
            OpenAnswering(folder.path(), byTimer ? 300 : 10 * 60 * 1000);
        w->captureMarkup(PageOfRecords("before", 2, kHost));
        ASSERT_TRUE(w->waitForCapture());
        const QString store = w->storePath();
        {
            quillmere::test::FullDiskScope full;
            w->captureMarkup(PageOfRecords("a", 3, kHost));
            ASSERT_TRUE(w->waitForCapture());
            w->waitForStore();
            ASSERT_TRUE(WaitUntil([&] { return w->storeFailures() > 0; }));
            const QString reason =
                QStringLiteral("：无法写入会话存储“%1”：数据库或磁盘已满").arg(store);
            EXPECT_TRUE(WaitUntil([&] {
                return w->storePaneText() == QStringLiteral("3 条记录尚未存入会话存储") + reason;
            })) << w->storePaneText().toStdString();
            w->captureMarkup(PageOfRecords("b", 2, kHost));
            ASSERT_TRUE(w->waitForCapture());
            EXPECT_TRUE(WaitUntil([&] {
                return w->storePaneText() == QStringLiteral("5 条记录尚未存入会话存储") + reason;
            })) << w->storePaneText().toStdString();
            EXPECT_FALSE(w->storeCaughtUp());
            // The store still holds what it held before the disk was full.
            EXPECT_EQ(StoredTexts(folder.path()).size(), 2u);
        }
        if (!byTimer) {
            w->captureMarkup(PageOfRecords("c", 1, kHost));
            ASSERT_TRUE(w->waitForCapture());
        }
        ASSERT_TRUE(WaitUntil([&] { return w->storeCaughtUp(); }, 20000));
        EXPECT_TRUE(WaitUntil([&] { return w->storePaneText() == kCaughtUp; }))
            << w->storePaneText().toStdString();
        std::vector<std::string> expected;
        for (const QString& record : w->records()) expected.push_back(record.toStdString());
        EXPECT_EQ(expected.size(), byTimer ? 7u : 8u);
        EXPECT_EQ(StoredTexts(folder.path()), expected);
        EXPECT_EQ(w->storeFailures(), 1);
    }
}

// Run as a child by the next test: pages captured before, during and after
// a full disk; once the store has caught up it waits to be killed.
TEST_F(SessionKeepingTest, ChildCapturesThroughAFullDiskAndWaitsToBeKilled) {
    const char* folder = std::getenv(kFullDiskChildVariable);
    if (folder == nullptr) GTEST_SKIP() << "runs only as the child of the full-disk kill test";
    quillmere::test::FullDisk::Install();
    std::unique_ptr<MainWindowDriver> w =
        OpenAnswering(QString::fromLocal8Bit(folder), 10 * 60 * 1000);
    w->captureMarkup(PageOfRecords("first", 3, kHost));
    ASSERT_TRUE(w->waitForCapture());
    w->waitForStore();
    quillmere::test::FullDisk::Set(true);
    w->captureMarkup(PageOfRecords("second", 4, kHost));
    ASSERT_TRUE(w->waitForCapture());
    w->waitForStore();
    ASSERT_TRUE(WaitUntil([&] { return w->storeFailures() > 0; }));
    w->captureMarkup(PageOfRecords("third", 2, kHost));
    ASSERT_TRUE(w->waitForCapture());
    quillmere::test::FullDisk::Set(false);
    // A wait for the store tries again.
    w->waitForStore();
    ASSERT_TRUE(WaitUntil([&] { return w->storeCaughtUp(); }));
    std::printf("caught up\n");
    std::fflush(stdout);
    RunUntilKilled();
}

// The records captured while the disk was full are offered back after a
// kill -9, once the store caught up.
TEST_F(SessionKeepingTest, RecordsCapturedWhileTheDiskWasFullSurviveAKill) {
    QTemporaryDir folder;
    QProcess child;
    const QByteArray out = StartChildUntilLine(
        child, QStringLiteral("SessionKeepingTest.ChildCapturesThroughAFullDiskAndWaitsToBeKilled"),
        kFullDiskChildVariable, folder.path(), "caught up", 120000);
    ASSERT_TRUE(out.contains("caught up")) << out.toStdString();
    ::kill(static_cast<pid_t>(child.processId()), SIGKILL);
    ASSERT_TRUE(child.waitForFinished());

    std::unique_ptr<MainWindowDriver> next = OpenAnswering(folder.path());
    ASSERT_TRUE(WaitUntil([&] { return !offered_.empty(); }));
    EXPECT_EQ(offered_, std::vector<qint64>{9});
    EXPECT_EQ(next->records(), RecordsOf("first", 3, kHost) + RecordsOf("second", 4, kHost) +
                                   RecordsOf("third", 2, kHost));
}

// A start while the disk is still full: the earlier session is offered and
// restored into the window (which needs no new file); the window says that
// this session's store can't be made, not that the earlier one can't be
// deleted, and the earlier one stays until the store holds its records.
TEST_F(SessionKeepingTest, StartingOnAFullDiskStillOffersTheEarlierSession) {
    quillmere::test::FullDisk::Install();
    {
        quillmere::SessionStore earlier(folder_.path().toStdString());
        quillmere::RowChange change;
        change.upserted = {{1, "http://e1.taobao.com", "k", "u", "t"},
                           {2, "http://e2.taobao.com", "k", "u", "t"}};
        ASSERT_TRUE(earlier.Apply(change)) << earlier.error();
        earlier.KeepFiles();
    }
    const QStringList before = StoreFiles(folder_.path());
    ASSERT_EQ(before.size(), 1);
    QStringList reported;
    std::unique_ptr<MainWindowDriver> w;
    {
        quillmere::test::FullDiskScope full;
        MainWindowConfig config = LocalConfig();
        config.capture.sessionFolder = folder_.path();
        config.capture.storeRetryMs = 10 * 60 * 1000;
        w = std::make_unique<MainWindowDriver>(config);
        w->answerRestore([this](qint64 records, const QString&) {
            offered_.push_back(records);
            return RestoreAnswer::Restore;
        });
        w->setErrorReporter([&](QWidget*, const QString& message) { reported << message; });
        w->window()->show();
        ASSERT_TRUE(WaitUntil([&] { return !reported.isEmpty(); }));
        EXPECT_EQ(offered_, std::vector<qint64>{2});
        EXPECT_EQ(w->records(), (QStringList{"http://e1.taobao.com", "http://e2.taobao.com"}));
        ASSERT_EQ(reported.size(), 1);
        EXPECT_TRUE(reported[0].startsWith(
            QStringLiteral("恢复的记录暂时无法存入本次的会话存储：无法创建会话存储“%1/.session-")
                .arg(folder_.path())))
            << reported[0].toStdString();
        EXPECT_TRUE(
            reported[0].contains(QStringLiteral("”：数据库或磁盘已满\n上次的会话记录会保留在“") +
                                 folder_.path() + QStringLiteral("”中")))
            << reported[0].toStdString();
        EXPECT_EQ(StoreFiles(folder_.path()), before) << "the earlier session stays";
        EXPECT_TRUE(WaitUntil([&] {
            return w->storePaneText().startsWith(QStringLiteral("2 条记录尚未存入会话存储："));
        })) << w->storePaneText().toStdString();
    }
    // There is room again: the next attempt stores the records, and the
    // earlier session goes.
    w->waitForStore();
    ASSERT_TRUE(WaitUntil([&] { return w->storePaneText() == kCaughtUp; }))
        << w->storePaneText().toStdString();
    const QStringList after = StoreFiles(folder_.path());
    ASSERT_EQ(after.size(), 1);
    EXPECT_NE(after, before);
    EXPECT_EQ(StoredTexts(folder_.path()),
              (std::vector<std::string>{"http://e1.taobao.com", "http://e2.taobao.com"}));
    EXPECT_EQ(reported.size(), 1);
}

// A killed session whose records are all in its write-ahead log: with the
// log overwritten or cut to nothing, the next start names it and keeps both
// files aside instead of deleting them.
TEST_F(SessionKeepingTest, ASessionWhoseLogIsDamagedIsNamedAndKeptAside) {
    for (const bool cut : {false, true}) {
        SCOPED_TRACE(cut ? "log cut to 0 bytes" : "log overwritten with random bytes");
        QTemporaryDir folder;
        QProcess child;
        const QByteArray out = StartChildUntilLine(
            child, QStringLiteral("SessionKeepingTest.ChildCapturesAndWaitsToBeKilled"),
            kChildFolderVariable, folder.path(), "store written", 120000);
        ASSERT_TRUE(out.contains("store written")) << out.toStdString();
        ::kill(static_cast<pid_t>(child.processId()), SIGKILL);
        ASSERT_TRUE(child.waitForFinished());
        const QStringList files = StoreFiles(folder.path());
        ASSERT_EQ(files.size(), 1);
        const QString database = folder.filePath(files.front());
        QFile log(database + QStringLiteral("-wal"));
        ASSERT_GT(log.size(), 0);
        if (cut) {
            ASSERT_TRUE(log.resize(0));
        } else {
            QByteArray noise(static_cast<qsizetype>(log.size()), '\0');
            for (char& c : noise) c = static_cast<char>(QRandomGenerator::global()->generate());
            ASSERT_TRUE(log.open(QIODevice::WriteOnly));
            ASSERT_EQ(log.write(noise), noise.size());
            log.close();
        }

        MainWindowConfig config = LocalConfig();
        config.capture.sessionFolder = folder.path();
        QStringList reported;
        auto w = std::make_unique<MainWindowDriver>(config);
        w->setErrorReporter([&](QWidget*, const QString& message) { reported << message; });
        w->window()->show();
        ASSERT_TRUE(WaitUntil([&] { return !reported.isEmpty(); }));
        ASSERT_EQ(reported.size(), 1);
        EXPECT_TRUE(reported[0].startsWith(
            QStringLiteral("上次运行留下的会话记录无法读取，已另存：\n%1.damaged-").arg(database)))
            << reported[0].toStdString();
        EXPECT_TRUE(reported[0].contains(cut ? QStringLiteral("（日志是空的）")
                                             : QStringLiteral("字节，不是预写日志）")))
            << reported[0].toStdString();
        EXPECT_EQ(w->recordCount(), 0);
        EXPECT_TRUE(StoreFiles(folder.path()).isEmpty());
        const QStringList aside =
            QDir(folder.path()).entryList({QStringLiteral("*.damaged-*")}, QDir::Files, QDir::Name);
        ASSERT_EQ(aside.size(), 2) << aside.join(' ').toStdString();
        EXPECT_TRUE(aside[1] == aside[0] + QStringLiteral("-wal"));
    }
}

// A session that can't be claimed (its name is a link, never followed) and a
// damaged one that can't be put aside (its aside name would be longer than a
// file name may be, also for root) don't vanish from the offer without a word:
// the window names each, and both stay where they are.
TEST_F(SessionKeepingTest, SessionsThatCannotBeClaimedOrPutAsideAreNamedAtStart) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString link = folder.filePath(QStringLiteral("session-00000000000000000002-2.sqlite"));
    ASSERT_TRUE(QFile::link(folder.filePath(QStringLiteral("elsewhere.sqlite")), link));
    const QString longName =
        QStringLiteral("session-") + QString(239, QLatin1Char('9')) + QStringLiteral(".journal");
    ASSERT_EQ(longName.size(), 255);
    {
        QFile damaged(folder.filePath(longName));
        ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
        damaged.write("not a journal");
    }

    MainWindowConfig config = LocalConfig();
    config.capture.sessionFolder = folder.path();
    QStringList reported;
    auto w = std::make_unique<MainWindowDriver>(config);
    w->setErrorReporter([&](QWidget*, const QString& message) { reported << message; });
    w->window()->show();
    ASSERT_TRUE(WaitUntil([&] { return !reported.isEmpty(); }));
    ASSERT_EQ(reported.size(), 1);
    const QString text = reported[0];
    EXPECT_TRUE(text.startsWith(QStringLiteral("以下会话记录无法认领或另存，仍留在原处：\n")))
        << text.toStdString();
    const QStringList lines = text.split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 3) << text.toStdString();
    EXPECT_TRUE(lines[1].contains(link)) << text.toStdString();
    EXPECT_TRUE(lines[2].contains(folder.filePath(longName))) << text.toStdString();
    EXPECT_EQ(w->recordCount(), 0);
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_TRUE(QFile::exists(folder.filePath(longName)));
}

// Run as a child by the next test: changes settings (English, 页数, 间隔, the
// keyword, the window length, the bounds); with "unsaved" leaves a record
// unsaved, with "saved" saves it; then waits for a signal or a kill.
TEST_F(SessionKeepingTest, ChildChangesSettingsAndWaitsForTheEnd) {
    const char* value = std::getenv(kSettingsChildVariable);
    if (value == nullptr) GTEST_SKIP() << "runs only as the child of the settings test";
    const QStringList parts = QString::fromLocal8Bit(value).split(QLatin1Char(';'));
    ASSERT_EQ(parts.size(), 3);
    UseSettingsFolder(parts[0]);
    MainWindowConfig config = LocalConfig();
    config.capture.sessionFolder = parts[1];
    auto w = std::make_unique<MainWindowDriver>(config);
    ASSERT_TRUE(w->show());
    w->endOnTerminationSignals();
    w->setLanguage(UiLanguage::English);
    w->setBatch(7, 2, 9);
    w->setKeyword(QStringLiteral("typed keyword"));
    w->setWindowLength(77);
    w->filter(3, 40);
    w->append(List::Results, QStringLiteral("http://unsaved.taobao.com"));
    if (parts[2] == QLatin1String("saved")) {
        w->answerSave(files_.filePath(QStringLiteral("saved.txt")));
        w->saveResults();
    }
    w->waitForStore();
    ASSERT_TRUE(w->waitForSettings());
    std::printf("ready\n");
    std::fflush(stdout);
    RunUntilKilled();
    // A signal closed the window and ended the loop.
    std::printf("closed: %s\n", w->window()->isVisible() ? "no" : "yes");
    std::fflush(stdout);
}

// The settings are written when they change, so a kill -9 keeps them; SIGTERM,
// SIGINT and SIGHUP close the window as 退出 does without asking: the status
// is 0, and the session store stays for the next start while a record is
// unsaved (and goes, as at a clean exit, when none is). The next start speaks
// English and offers what was unsaved.
TEST_F(SessionKeepingTest, SettingsAndUnsavedRecordsOutliveAKillAndASignal) {
    const struct {
        const char* name;
        int signal;
        const char* lines;
        bool storeKept;
    } cases[] = {
        {"kill -9", SIGKILL, "unsaved", true},
        {"SIGTERM, a record unsaved", SIGTERM, "unsaved", true},
        {"SIGTERM, nothing unsaved", SIGTERM, "saved", false},
        {"SIGINT, a record unsaved", SIGINT, "unsaved", true},
        {"SIGHUP, nothing unsaved", SIGHUP, "saved", false},
    };
    // Where this process keeps its settings, to go back to.
    const QString ownSettings = QFileInfo(QFileInfo(SettingsStore().fileName()).path()).path();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir settings;
        QTemporaryDir sessions;
        QProcess child;
        const QByteArray out = StartChildUntilLine(
            child, QStringLiteral("SessionKeepingTest.ChildChangesSettingsAndWaitsForTheEnd"),
            kSettingsChildVariable,
            QStringLiteral("%1;%2;%3").arg(settings.path(), sessions.path(), c.lines), "ready",
            120000);
        ASSERT_TRUE(out.contains("ready")) << out.toStdString();
        ::kill(static_cast<pid_t>(child.processId()), c.signal);
        ASSERT_TRUE(child.waitForFinished(60000));
        const QByteArray rest = child.readAllStandardOutput();
        if (c.signal == SIGKILL) {
            EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);
        } else {
            EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
            EXPECT_EQ(child.exitCode(), 0) << rest.toStdString();
            EXPECT_TRUE(rest.contains("closed: yes")) << rest.toStdString();
        }

        const QSettings stored(settings.filePath(QStringLiteral("Quillmere/Quillmere.conf")),
                               QSettings::IniFormat);
        EXPECT_EQ(stored.value("window/language").toString(), QStringLiteral("en"));
        EXPECT_EQ(stored.value("batch/pages").toInt(), 7);
        EXPECT_EQ(stored.value("batch/delayMin").toInt(), 2);
        EXPECT_EQ(stored.value("batch/delayMax").toInt(), 9);
        EXPECT_EQ(stored.value("search/keyword").toString(), QStringLiteral("typed keyword"));
        EXPECT_EQ(stored.value("search/windowLength").toLongLong(), 77);
        EXPECT_EQ(stored.value("filter/lowerBound").toLongLong(), 3);
        EXPECT_EQ(stored.value("filter/upperBound").toLongLong(), 40);
        EXPECT_EQ(StoreFiles(sessions.path()).size(), c.storeKept ? 1 : 0);

        // The next start.
        UseSettingsFolder(settings.path());
        offered_.clear();
        std::unique_ptr<MainWindowDriver> next = OpenAnswering(sessions.path());
        EXPECT_EQ(next->languageTicked(), UiLanguage::English);
        EXPECT_EQ(offered_, c.storeKept ? std::vector<qint64>{1} : std::vector<qint64>{});
        EXPECT_EQ(next->records(),
                  c.storeKept ? QStringList{"http://unsaved.taobao.com"} : QStringList{});
        next.reset();
        SetUiLanguage(UiLanguage::Chinese);
        UseSettingsFolder(ownSettings);
    }
}

}  // namespace
