// Every record keeps its identity: its own keyword, page address and capture
// time, whatever other rows hold the same text, through edits, "去重", "CLR"
// and its undo, the session store and a restore after the process was killed.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMessageBox>
#include <QProcess>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "gui/pages/main_status_bar.h"
#include "gui/testing/killed_child.h"
#include "gui/testing/main_window_fixture.h"
#include "io/session/session_store.h"
#include "testing/record_pages.h"
#include "testing/settings_folder.h"
#include "testing/wait_until.h"

namespace {

using List = MainWindowDriver::List;

constexpr const char* kChildFolderVariable = "QUILLMERE_TEST_IDENTITY_CHILD";
const QString kHost = QStringLiteral("taobao.com");

// A page holding a record "http://<name>.taobao.com" for each of `names`.
QByteArray ShopsPage(const QStringList& names) {
    QStringList records;
    for (const QString& name : names) records << QStringLiteral("http://%1.taobao.com").arg(name);
    return PageHolding(records);
}

// A journal of the earlier file format in `folder`, holding one record
// ("http://old.taobao.com"); its path, or empty when it could not be written.
QString WriteOldJournal(const QTemporaryDir& folder) {
    const QString journal =
        folder.filePath(QStringLiteral("session-00000000000000000001-1.journal"));
    QFile file(journal);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write("quillmere-journal 1\n21:http://old.taobao.com\n") < 0) {
        return {};
    }
    return journal;
}

QStringList CsvLines(const QByteArray& csv) {
    QStringList lines = QString::fromUtf8(csv).split(QStringLiteral("\r\n"));
    if (!lines.isEmpty() && lines.back().isEmpty()) lines.removeLast();
    return lines;
}

class RecordIdentityTest : public MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        // The same shop under several keywords, as in a real session.
        server.setPage("/s?wd=abc", ShopsPage(QStringList{"shop", "a1", "shop", "a2"}));
        server.setPage("/s?wd=abc+x", ShopsPage(QStringList{"shop", "x1"}));
        server.setPage("/s?wd=more", ShopsPage(QStringList{"m1"}));
        QStringList many;
        for (int i = 0; i < 10; ++i) many << QStringLiteral("n%1").arg(i);
        server.setPage("/s?wd=many", ShopsPage(many));
    }

    // Each capture gets the next second of a fixed day.
    void CountingClock(MainWindowDriver* d) {
        d->setRecordClock([n = 0]() mutable {
            return QDateTime(QDate(2026, 12, 13), QTime(10, 0, n++), Qt::OffsetFromUTC, 8 * 3600);
        });
    }

    ::testing::AssertionResult Search(MainWindowDriver* d, const QString& keyword, qint64 records) {
        d->batchSearch(keyword);
        if (!WaitUntil([&] { return d->recordCount() == records; }, 30000)) {
            return ::testing::AssertionFailure()
                   << "records after " << keyword.toStdString() << ": " << d->recordCount();
        }
        return d->waitForCapture();
    }

    QString Row(const QString& text, const QString& keyword, int second) const {
        return QStringLiteral("%1,%2,%3,2026-12-13T10:00:%4+08:00,百度")
            .arg(text, keyword, server.url(QStringLiteral("/s?wd=") + keyword))
            .arg(second, 2, 10, QLatin1Char('0'));
    }
};

// Search "abc", then "abc+x", then "abc" again: each row carries the capture
// that brought it, also where another row has the same text.
TEST_F(RecordIdentityTest, EachRowKeepsItsOwnCapture) {
    Open();
    CountingClock(driver.get());
    ASSERT_TRUE(Search(driver.get(), QStringLiteral("abc"), 4));
    ASSERT_TRUE(Search(driver.get(), QStringLiteral("abc+x"), 6));
    ASSERT_TRUE(Search(driver.get(), QStringLiteral("abc"), 10));
    const QStringList expected = {
        QStringLiteral("记录,关键字,网址,时间,引擎"), Row("http://shop.taobao.com", "abc", 0),
        Row("http://a1.taobao.com", "abc", 0),        Row("http://shop.taobao.com", "abc", 0),
        Row("http://a2.taobao.com", "abc", 0),        Row("http://shop.taobao.com", "abc+x", 1),
        Row("http://x1.taobao.com", "abc+x", 1),      Row("http://shop.taobao.com", "abc", 2),
        Row("http://a1.taobao.com", "abc", 2),        Row("http://shop.taobao.com", "abc", 2),
        Row("http://a2.taobao.com", "abc", 2),
    };
    EXPECT_EQ(CsvLines(driver->csv()), expected);
}

// A line typed between rows has no origin; a line changed by hand keeps its
// own, and the rows around them keep theirs.
TEST_F(RecordIdentityTest, EditsByHandTouchOnlyTheLinesTheyChange) {
    Open();
    CountingClock(driver.get());
    ASSERT_TRUE(Search(driver.get(), QStringLiteral("abc+x"), 2));
    driver->pasteAt(List::Results, 0, 0, QStringLiteral("typed\n"));  // a new first line
    driver->pasteAt(List::Results, 2, QStringLiteral("http://x1.taobao.com").size(),
                    QStringLiteral("/changed"));
    EXPECT_EQ(driver->records(),
              (QStringList{"typed", "http://shop.taobao.com", "http://x1.taobao.com/changed"}));
    EXPECT_EQ(CsvLines(driver->csv()),
              (QStringList{QStringLiteral("记录,关键字,网址,时间,引擎"), "typed,,,,",
                           Row("http://shop.taobao.com", "abc+x", 0),
                           Row("http://x1.taobao.com/changed", "abc+x", 0)}));
}

// The ways of typing a new line between the 7th and the 8th record, with the
// keyboard on the result list: the CSV then holds the new line without an
// origin and every record with its own, the 8th included.
struct NewLineKeys {
    const char* name;
    std::function<void(MainWindowDriver&)> keys;
};

const QString kTypedLine = QStringLiteral("hometyped http://h.taobao.com");

// Clicks into the result list and goes to the start of its 8th line.
void GoToTheEighthLine(MainWindowDriver& d) {
    d.clickIn(List::Results);
    d.pressKey(List::Results, Qt::Key_Home, Qt::ControlModifier);
    d.pressKey(List::Results, Qt::Key_Down, Qt::NoModifier, 7);
    d.pressKey(List::Results, Qt::Key_Home);
}

// The new line typed at the start of the 8th line, not yet ended with Enter.
void TypeAtTheEighthLinesStart(MainWindowDriver& d) {
    GoToTheEighthLine(d);
    d.typeText(List::Results, kTypedLine);
}

// The CSV's lines hold the new line as the 8th row, and after it the record
// that was the 8th, with its origin.
void ExpectNewLineBeforeTheEighthRecord(const QStringList& csvLines) {
    ASSERT_EQ(csvLines.size(), 12);
    EXPECT_EQ(csvLines[8], kTypedLine + QStringLiteral(",,,,"));
    EXPECT_TRUE(csvLines[9].startsWith(QStringLiteral("http://n7.taobao.com,many,http://")))
        << csvLines[9].toStdString();
}

std::vector<NewLineKeys> WaysOfTypingANewLine() {
    return {
        {"Home, the line, Enter",
         [](MainWindowDriver& d) {
             TypeAtTheEighthLinesStart(d);
             d.pressKey(List::Results, Qt::Key_Return);
         }},
        {"End, Enter, the line",
         [](MainWindowDriver& d) {
             d.clickIn(List::Results);
             d.pressKey(List::Results, Qt::Key_Home, Qt::ControlModifier);
             d.pressKey(List::Results, Qt::Key_Down, Qt::NoModifier, 6);
             d.pressKey(List::Results, Qt::Key_End);
             d.pressKey(List::Results, Qt::Key_Return);
             d.typeText(List::Results, kTypedLine);
         }},
        {"Home, the line pasted with its line break",
         [](MainWindowDriver& d) {
             QApplication::clipboard()->setText(kTypedLine + QLatin1Char('\n'));
             d.clickIn(List::Results);
             d.pressKey(List::Results, Qt::Key_Home, Qt::ControlModifier);
             d.pressKey(List::Results, Qt::Key_Down, Qt::NoModifier, 7);
             d.pressKey(List::Results, Qt::Key_Home);
             d.pressKey(List::Results, Qt::Key_V, Qt::ControlModifier);
         }},
    };
}

TEST_F(RecordIdentityTest, ANewLineTypedBetweenRowsLeavesThemTheirOrigins) {
    for (const NewLineKeys& way : WaysOfTypingANewLine()) {
        SCOPED_TRACE(way.name);
        Open();
        CountingClock(driver.get());
        ASSERT_TRUE(Search(driver.get(), QStringLiteral("many"), 10));
        QStringList expected = CsvLines(driver->csv());
        expected.insert(8, kTypedLine + QStringLiteral(",,,,"));
        way.keys(*driver);
        EXPECT_EQ(driver->line(List::Results, 7), kTypedLine);
        EXPECT_EQ(CsvLines(driver->csv()), expected);
        driver.reset();
    }
}

// Keys typed into a record's line, anywhere in it and on either side of the
// box's inner paragraph break (rows 16 and 17 lie in different paragraphs),
// change its text only: the CSV keeps its keyword, address and time, and
// every other row keeps its own.
TEST_F(RecordIdentityTest, KeysTypedIntoARowKeepItsOrigin) {
    QStringList twenty;
    for (int i = 0; i < 20; ++i) twenty << QStringLiteral("n%1").arg(i);
    server.setPage("/s?wd=twenty", ShopsPage(twenty));
    Open();
    CountingClock(driver.get());
    ASSERT_TRUE(Search(driver.get(), QStringLiteral("twenty"), 20));
    QStringList expected = CsvLines(driver->csv());
    ASSERT_EQ(expected.size(), 21);
    const struct {
        const char* what;
        qint64 row;
        std::function<void(MainWindowDriver&)> keys;
        const char* text;  // the row's text after the keys
    } cases[] = {
        {"typed at the end", 3,
         [](MainWindowDriver& d) {
             d.pressKey(List::Results, Qt::Key_End);
             d.typeText(List::Results, QStringLiteral("/typed"));
         },
         "http://n3.taobao.com/typed"},
        {"typed in the middle", 4,
         [](MainWindowDriver& d) {
             d.pressKey(List::Results, Qt::Key_Right, Qt::NoModifier, 7);
             d.typeText(List::Results, QStringLiteral("x-"));
         },
         "http://x-n4.taobao.com"},
        {"typed at the start, no Enter", 5,
         [](MainWindowDriver& d) { d.typeText(List::Results, QStringLiteral("typed ")); },
         "typed http://n5.taobao.com"},
        {"the last line of a paragraph shortened", 15,
         [](MainWindowDriver& d) {
             d.pressKey(List::Results, Qt::Key_End);
             d.pressKey(List::Results, Qt::Key_Backspace, Qt::NoModifier, 4);
         },
         "http://n15.taobao"},
        {"the first line of a paragraph, Delete and typing", 16,
         [](MainWindowDriver& d) {
             d.pressKey(List::Results, Qt::Key_Delete, Qt::NoModifier, 4);
             d.typeText(List::Results, QStringLiteral("https"));
         },
         "https://n16.taobao.com"},
        {"the last row", 19,
         [](MainWindowDriver& d) {
             d.pressKey(List::Results, Qt::Key_End);
             d.typeText(List::Results, QStringLiteral("?q=1"));
         },
         "http://n19.taobao.com?q=1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        driver->goToLine(List::Results, c.row);
        c.keys(*driver);
        QString& row = expected[static_cast<int>(c.row) + 1];  // after the header
        row = QString::fromUtf8(c.text) + row.mid(row.indexOf(QLatin1Char(',')));
        EXPECT_EQ(driver->recordCount(), 20);
        EXPECT_EQ(driver->line(List::Results, c.row), QString::fromUtf8(c.text));
        EXPECT_EQ(CsvLines(driver->csv()), expected);
    }
}

// "CLR" and "去重" on either list are undone by Ctrl+Z in that list (or 撤销
// in its menu) until the list changes again; the rows come back with their origins.
TEST_F(RecordIdentityTest, ClearAndRemoveRepeatsCanBeUndone) {
    Open();
    CountingClock(driver.get());
    ASSERT_TRUE(Search(driver.get(), QStringLiteral("abc"), 4));
    const QByteArray before = driver->csv();
    const QStringList records = driver->records();

    driver->clearResults();
    EXPECT_EQ(driver->recordCount(), 0);
    driver->undoIn(List::Results);
    EXPECT_EQ(driver->records(), records);
    EXPECT_EQ(driver->csv(), before);

    driver->removeResultRepeats();
    EXPECT_EQ(driver->recordCount(), 3);
    driver->undoIn(List::Results);
    EXPECT_EQ(driver->csv(), before);

    // Once the list changed again, Ctrl+Z is the box's own undo of typing.
    driver->clearResults();
    driver->append(List::Results, QStringLiteral("new"));
    driver->undoIn(List::Results);
    EXPECT_EQ(driver->records(), QStringList{"new"});

    // The filtered list, through 撤销 in its menu.
    driver->clearResults();
    ASSERT_TRUE(Search(driver.get(), QStringLiteral("abc"), 4));
    driver->filter(0, 100);
    const QStringList filtered = driver->filteredRecords();
    ASSERT_EQ(filtered.size(), 4);
    driver->clearFiltered();
    QString caption;
    EXPECT_TRUE(
        driver->chooseFromListMenu(List::Filtered, QStringLiteral("undoRowsAction"), &caption));
    EXPECT_EQ(caption, QStringLiteral("撤销"));
    EXPECT_EQ(driver->filteredRecords(), filtered);
}

// Run as a child process by the next test, in the folder and with the steps
// it names ("<steps>;<folder>"), then the CSV and the list's bytes on
// standard output, and it waits to be killed. The steps: "repeats", three
// searches, "去重", one more page and a last line typed without a break;
// "new line", a search and a line typed between its 7th and 8th record;
// "typed at a start", the same line typed at the 8th record's start, Enter
// not yet pressed.
TEST_F(RecordIdentityTest, ChildCollectsAndWaitsToBeKilled) {
    const char* value = std::getenv(kChildFolderVariable);
    if (value == nullptr) GTEST_SKIP() << "run by KilledAfterChangesComesBackAsItWas";
    const QString steps = QString::fromLocal8Bit(value).section(QLatin1Char(';'), 0, 0);
    MainWindowConfig config = LocalConfig();
    config.capture.sessionFolder = QString::fromLocal8Bit(value).section(QLatin1Char(';'), 1);
    driver = std::make_unique<MainWindowDriver>(config);
    ASSERT_TRUE(driver->show());
    CountingClock(driver.get());
    if (steps == QLatin1String("new line")) {
        ASSERT_TRUE(Search(driver.get(), QStringLiteral("many"), 10));
        WaysOfTypingANewLine().front().keys(*driver);
        ASSERT_EQ(driver->recordCount(), 11);
    } else if (steps == QLatin1String("typed at a start")) {
        ASSERT_TRUE(Search(driver.get(), QStringLiteral("many"), 10));
        TypeAtTheEighthLinesStart(*driver);
        ASSERT_EQ(driver->recordCount(), 10);
    } else {
        ASSERT_TRUE(Search(driver.get(), QStringLiteral("abc"), 4));
        ASSERT_TRUE(Search(driver.get(), QStringLiteral("abc+x"), 6));
        driver->removeResultRepeats();
        ASSERT_EQ(driver->recordCount(), 4);
        ASSERT_TRUE(Search(driver.get(), QStringLiteral("more"), 5));
        driver->pasteAtEnd(List::Results, QStringLiteral("typed"));
        ASSERT_EQ(driver->recordCount(), 6);
        const std::string bytes = driver->bytes(List::Results);
        ASSERT_EQ(bytes.substr(bytes.size() - 7), "\r\ntyped");
    }
    driver->waitForStore();
    const std::string bytes = driver->bytes(List::Results);
    std::printf("list %s\n", QByteArray::fromStdString(bytes).toHex().constData());
    std::printf("csv %s\n", driver->csv().toHex().constData());
    std::fflush(stdout);
    RunUntilKilled();
}

// "去重", or a line typed between records, then kill -9, then "恢复": the
// rows are back, with their origins, the CSV is byte for byte what it was
// before the crash, and the list ends as it did (a last line typed without a
// break after it too). A record whose line was being typed at its start goes
// on as before the crash: Enter after the typed text leaves it its origin.
TEST_F(RecordIdentityTest, KilledAfterChangesComesBackAsItWas) {
    const struct {
        const char* steps;
        qint64 rows;
    } cases[] = {{"repeats", 6}, {"new line", 11}, {"typed at a start", 10}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.steps);
        QTemporaryDir folder;
        QProcess child;
        const QByteArray out = StartChildUntilLine(
            child, QStringLiteral("RecordIdentityTest.ChildCollectsAndWaitsToBeKilled"),
            kChildFolderVariable, QStringLiteral("%1;%2").arg(c.steps, folder.path()), "csv ",
            180000);
        const int at = out.indexOf("csv ");
        ASSERT_GE(at, 0) << out.toStdString();
        const QByteArray csv = QByteArray::fromHex(out.mid(at + 4, out.indexOf('\n', at) - at - 4));
        const int listAt = out.indexOf("list ");
        ASSERT_GE(listAt, 0) << out.toStdString();
        const QByteArray list =
            QByteArray::fromHex(out.mid(listAt + 5, out.indexOf('\n', listAt) - listAt - 5));
        ::kill(static_cast<pid_t>(child.processId()), SIGKILL);
        ASSERT_TRUE(child.waitForFinished());
        if (c.steps == std::string("new line")) {
            // Before the crash: the typed line without an origin, the record
            // after it with its own.
            ExpectNewLineBeforeTheEighthRecord(CsvLines(csv));
        }

        MainWindowConfig config = LocalConfig();
        config.capture.sessionFolder = folder.path();
        qint64 offered = 0;
        driver = std::make_unique<MainWindowDriver>(config);
        driver->answerRestore([&](qint64 records, const QString&) {
            offered = records;
            return RestoreAnswer::Restore;
        });
        driver->window()->show();
        ASSERT_TRUE(WaitUntil([&] { return offered > 0; }));
        EXPECT_EQ(offered, c.rows);
        EXPECT_EQ(driver->recordCount(), c.rows);
        EXPECT_EQ(CsvLines(driver->csv()), CsvLines(csv));
        EXPECT_EQ(driver->csv(), csv);
        EXPECT_EQ(QByteArray::fromStdString(driver->bytes(List::Results)), list);
        if (c.steps == std::string("typed at a start")) {
            GoToTheEighthLine(*driver);
            driver->pressKey(List::Results, Qt::Key_Right, Qt::NoModifier,
                             static_cast<int>(kTypedLine.size()));
            driver->pressKey(List::Results, Qt::Key_Return);
            ExpectNewLineBeforeTheEighthRecord(CsvLines(driver->csv()));
        }
        driver.reset();
    }
}

// Escape or the box's close button leaves the earlier session for the next
// start; a journal of the earlier file format is restored once, then removed.
TEST_F(RecordIdentityTest, TheRestoreBoxCanBeLeftWithEscape) {
    QTemporaryDir folder;
    const QString journal = WriteOldJournal(folder);
    ASSERT_FALSE(journal.isEmpty());
    // A damaged session beside it is named in the box and put aside, never deleted.
    const QString damaged =
        folder.filePath(QStringLiteral("session-00000000000000000000-2.sqlite"));
    {
        QFile file(damaged);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not a database at all");
    }
    MainWindowConfig config = LocalConfig();
    config.capture.sessionFolder = folder.path();
    bool asked = false;
    QTimer escape;
    QObject::connect(&escape, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            asked = true;
            EXPECT_TRUE(box->text().contains(QStringLiteral("1 条")));
            EXPECT_TRUE(box->text().contains(QStringLiteral("无法读取")))
                << box->text().toStdString();
            QTest::keyClick(box, Qt::Key_Escape);
        }
    });
    escape.start(20);
    driver = std::make_unique<MainWindowDriver>(config);
    driver->window()->show();
    ASSERT_TRUE(WaitUntil([&] { return asked; }));
    escape.stop();
    QCoreApplication::processEvents();
    EXPECT_EQ(driver->recordCount(), 0);
    EXPECT_TRUE(QFile::exists(journal)) << "left for the next start";
    EXPECT_FALSE(QFile::exists(damaged));
    EXPECT_EQ(QDir(folder.path()).entryList({QStringLiteral("*.damaged-*")}, QDir::Files).size(),
              1);
    driver.reset();

    driver = std::make_unique<MainWindowDriver>(config);
    driver->answerRestore([](qint64, const QString&) { return RestoreAnswer::Restore; });
    driver->window()->show();
    ASSERT_TRUE(WaitUntil([&] { return driver->recordCount() == 1; }));
    EXPECT_EQ(driver->records(), QStringList{"http://old.taobao.com"});
    EXPECT_FALSE(QFile::exists(journal));
}

// Two earlier runs that did not end cleanly: one box names both runs and
// counts all their records, and "恢复" brings them back in the order the runs
// began (the later run wrote first), each row with its origin.
TEST_F(RecordIdentityTest, TwoEarlierSessionsAreNamedAndComeBackInTheOrderTheyRan) {
    QTemporaryDir folder;
    {
        quillmere::SessionStore earlier(folder.path().toStdString());
        quillmere::SessionStore later(folder.path().toStdString());
        quillmere::RowChange laterRows;
        // The later run's rows name their engine (a store of today's schema).
        laterRows.upserted = {
            {1, "http://later-1.taobao.com", "k2", "http://u2", "t2", std::nullopt, "bing"},
            {2, "http://later-2.taobao.com", "k2", "http://u2", "t2", std::nullopt, "bing"}};
        ASSERT_TRUE(later.Apply(laterRows)) << later.error();
        quillmere::RowChange earlierRows;
        earlierRows.upserted = {{1, "http://earlier-1.taobao.com", "k1", "http://u1", "t1"},
                                {2, "http://earlier-2.taobao.com", "", "", ""},
                                {3, "http://earlier-3.taobao.com", "k1", "http://u1", "t1"}};
        ASSERT_TRUE(earlier.Apply(earlierRows)) << earlier.error();
        earlier.KeepFiles();
        later.KeepFiles();
    }
    MainWindowConfig config = LocalConfig();
    config.capture.sessionFolder = folder.path();
    QString offer;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr || !offer.isEmpty()) return;
        offer = box->text();
        for (QAbstractButton* button : box->buttons()) {
            if (button->text() == QStringLiteral("恢复")) button->click();
        }
    });
    answer.start(20);
    driver = std::make_unique<MainWindowDriver>(config);
    driver->window()->show();
    ASSERT_TRUE(WaitUntil([&] { return driver->recordCount() == 5; }));
    answer.stop();
    EXPECT_EQ(offer, QStringLiteral("之前有 2 次运行没有正常退出，共留下了 5 条未保存的记录"
                                    "（按运行的先后恢复）。"));
    EXPECT_EQ(CsvLines(driver->csv()),
              (QStringList{QStringLiteral("记录,关键字,网址,时间,引擎"),
                           "http://earlier-1.taobao.com,k1,http://u1,t1,",
                           "http://earlier-2.taobao.com,,,,",
                           "http://earlier-3.taobao.com,k1,http://u1,t1,",
                           "http://later-1.taobao.com,k2,http://u2,t2,必应",
                           "http://later-2.taobao.com,k2,http://u2,t2,必应"}));
    // Both runs' files are gone; the records are this session's.
    driver->waitForStore();
    EXPECT_EQ(QDir(folder.path()).entryList({QStringLiteral("*.sqlite")}, QDir::Files),
              QStringList{QFileInfo(driver->storePath()).fileName()});
}

// Makes `folder` refuse new and removed entries, also for root (which ignores
// a folder's mode): an immutable folder where the file system allows it.
// Returns why it could not, or an empty text.
QString MakeFolderReadOnly(const QString& folder, bool readOnly) {
    if (::geteuid() != 0) {
        const QFile::Permissions mode =
            readOnly ? QFile::ReadOwner | QFile::ExeOwner
                     : QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
        return QFile::setPermissions(folder, mode) ? QString() : QStringLiteral("chmod failed");
    }
    QProcess chattr;
    chattr.start(QStringLiteral("chattr"),
                 {readOnly ? QStringLiteral("+i") : QStringLiteral("-i"), folder});
    if (!chattr.waitForFinished() || chattr.exitStatus() != QProcess::NormalExit ||
        chattr.exitCode() != 0) {
        return QStringLiteral("running as root where chattr +i is not allowed: ") +
               QString::fromLocal8Bit(chattr.readAllStandardError());
    }
    return {};
}

// In a folder where nothing can be removed or added, "丢弃" and "恢复" say
// once that the earlier session stays, naming the folder and the reason; the
// file is left as it was, and the window goes on.
TEST_F(RecordIdentityTest, AnEarlierSessionThatCannotBeRemovedIsReportedOnce) {
    for (const bool restore : {false, true}) {
        SCOPED_TRACE(restore ? "恢复" : "丢弃");
        QTemporaryDir folder;
        const QString journal = WriteOldJournal(folder);
        ASSERT_FALSE(journal.isEmpty());
        if (const QString why = MakeFolderReadOnly(folder.path(), true); !why.isEmpty()) {
            GTEST_SKIP() << why.toStdString();
        }
        MainWindowConfig config = LocalConfig();
        config.capture.sessionFolder = folder.path();
        int asked = 0;
        QStringList reported;
        driver = std::make_unique<MainWindowDriver>(config);
        driver->answerRestore([&](qint64, const QString&) {
            ++asked;
            return restore ? RestoreAnswer::Restore : RestoreAnswer::Discard;
        });
        driver->setErrorReporter([&](QWidget*, const QString& message) { reported << message; });
        driver->window()->show();
        const bool said = WaitUntil([&] { return !reported.isEmpty(); });
        QCoreApplication::processEvents();
        driver.reset();
        MakeFolderReadOnly(folder.path(), false);
        ASSERT_TRUE(said);
        EXPECT_EQ(asked, 1);
        ASSERT_EQ(reported.size(), 1) << reported.join('\n').toStdString();
        EXPECT_TRUE(reported.front().contains(folder.path())) << reported.front().toStdString();
        EXPECT_TRUE(QFile::exists(journal));
    }
}

// Settings that cannot be written are said once, with the file; the program goes on.
TEST_F(RecordIdentityTest, SettingsThatCannotBeWrittenAreReportedOnce) {
    QTemporaryDir settings;
    UseSettingsFolder(settings.path());
    // A folder where the settings file should be: not even root can write it.
    ASSERT_TRUE(QDir(settings.path()).mkpath(QStringLiteral("Quillmere/Quillmere.conf")));
    Open();
    QStringList reported;
    driver->setErrorReporter([&](QWidget*, const QString& message) { reported << message; });
    driver->window()->close();
    driver->window()->close();
    ASSERT_EQ(reported.size(), 1);
    EXPECT_TRUE(reported.front().contains(QStringLiteral("Quillmere.conf")))
        << reported.front().toStdString();
    driver.reset();
    QTemporaryDir fresh;
    UseSettingsFolder(fresh.path());
}

// No text of the status bar's panes widens the window.
TEST_F(RecordIdentityTest, StatusPanesNeverWidenTheWindow) {
    Open();
    const int width = driver->window()->width();
    auto* status = driver->widget<MainStatusBar>(QStringLiteral("statusBar"));
    const QString longest =
        QStringLiteral("请在浏览网页中完成安全验证 · 批量结束：页面加载失败 · 关键字 100/100");
    status->showBatchStatus(longest);
    status->showStoreFailure(longest + longest);
    QCoreApplication::processEvents();
    EXPECT_EQ(driver->window()->width(), width);
    EXPECT_EQ(driver->batchStatusText(), longest);
    EXPECT_EQ(driver->widget<QWidget>(QStringLiteral("batchStatusLabel"))->toolTip(), longest);
}

}  // namespace
