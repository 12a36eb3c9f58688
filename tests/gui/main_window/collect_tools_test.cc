// The tools around the result list and the browser: removing repeats, the
// keyword filters, the CSV table with each record's origin, the browser's
// buttons, the status panes and what the window remembers between runs.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <functional>

#include "gui/browser/web_browser.h"
#include "gui/pages/page_settings.h"
#include "gui/testing/main_window_fixture.h"
#include "testing/settings_folder.h"
#include "testing/wait_until.h"

namespace {

// Each test gets its own empty settings folder, so a first start shows the defaults and nothing
// remembered leaks from one test into the next.
class CollectToolsTest : public MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        // An invalid temporary folder has no usable path, so the test stops before any settings
        // are written.
        ASSERT_TRUE(settingsDir.isValid());
        UseSettingsFolder(settingsDir.path());
    }

    QTemporaryDir settingsDir;
};

TEST_F(CollectToolsTest, RemoveRepeatsFromEitherList) {
    Open();
    // Pointers to member functions let the same checks run on the result list and on the filtered
    // list.
    struct Case {
        List list;
        void (MainWindowDriver::*removeRepeats)();
        const char* button;
        QString (MainWindowDriver::*counter)() const;
    };
    const Case cases[] = {
        {List::Results, &MainWindowDriver::removeResultRepeats, "dedupResultButton",
         &MainWindowDriver::resultCounterText},
        {List::Filtered, &MainWindowDriver::removeFilteredRepeats, "dedupFilteredButton",
         &MainWindowDriver::filteredCounterText},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        driver->clearList(c.list);
        // Repeats are compared by trimmed text: "a" matches "  a" and "c" matches "c ", so seven
        // lines become three.
        driver->appendLines(c.list, {"  a", "b", "a", "c ", "b", "c", "  a"});
        (driver.get()->*c.removeRepeats)();
        // The first of each stays in its place, unchanged; the counter follows.
        EXPECT_EQ(driver->lines(c.list), (QStringList{"  a", "b", "c "}));
        // The counter's text is compared whole, trailing spaces included.
        EXPECT_EQ((driver.get()->*c.counter)(), QStringLiteral("记录总数为： 3   "));
        // The button's caption is the same after it has been used.
        EXPECT_EQ(driver->widget<QPushButton>(c.button)->text(), QStringLiteral("去重"));
    }
}

// "去重" sits on top of each list's "CLR", "导出CSV" on top of the result
// list's save button, at the window's first size and when it is wider.
TEST_F(CollectToolsTest, ListToolsSitOnTheButtonsTheyGoWith) {
    Open();
    driver->showPage(Page::Results);
    // Every rectangle is mapped onto this page, so widgets that sit in different layouts can be
    // compared.
    QWidget* page = driver->widget("resultsPage");
    const struct {
        const char* tool;
        const char* partner;
        const char* list;
    } pairs[] = {
        {"dedupResultButton", "clearResultButton", "resultList"},
        {"exportCsvButton", "saveResultButton", "resultList"},
        {"dedupFilteredButton", "clearFilteredButton", "filteredList"},
    };
    // Checked at the window's first width and again 300 pixels wider, so stretching the layout
    // must not move a tool off its partner.
    for (const int extra : {0, 300}) {
        SCOPED_TRACE(extra);
        QMainWindow* window = driver->window();
        window->resize(window->width() + extra, window->height());
        // Lets the resize and the new layout take place before any geometry is read.
        QApplication::processEvents();
        for (const auto& p : pairs) {
            SCOPED_TRACE(p.tool);
            const auto on_page = [&](const char* name) {
                QWidget* w = driver->widget(name);
                return QRect(w->mapTo(page, QPoint(0, 0)), w->size());
            };
            const QRect tool = on_page(p.tool);
            const QRect partner = on_page(p.partner);
            const QRect list = on_page(p.list);
            EXPECT_TRUE(driver->widget(p.tool)->isVisible());
            // QRect::bottom is top+height-1, so bottom+1 is the first row below the tool; it must
            // lie within 4 pixels of the partner's top edge.
            EXPECT_NEAR(tool.bottom() + 1, partner.top(), 4);
            // These two checks make the tool and its partner overlap horizontally.
            EXPECT_LT(tool.left(), partner.right());
            EXPECT_GT(tool.right(), partner.left());
            // The tool stays inside the horizontal span of its list.
            EXPECT_GE(tool.left(), list.left());
            EXPECT_LE(tool.right(), list.right());
            // At least 16 pixels tall, so the tool is not squeezed to nothing.
            EXPECT_GE(tool.height(), 16);
        }
    }
}

TEST_F(CollectToolsTest, SkipRepeatsWhileCapturing) {
    // One page with three records, one of them twice, so with skipping off all three are added.
    server.setPage("/s",
                   "<p>http://one.taobao.com http://two.taobao.com http://one.taobao.com</p>");
    Open();
    EXPECT_FALSE(driver->skipsRepeats());
    EXPECT_EQ(driver->widget(QStringLiteral("dedupOnCaptureCheck"))->accessibleName(),
              QStringLiteral("采集时去重"));

    // Off: every record is appended, as before.
    driver->batchSearch(QStringLiteral("x"));
    ASSERT_TRUE(WaitUntil([&] { return driver->recordCount() == 3; }));

    // Ticked only now: the records that came in meanwhile count too.
    driver->setSkipRepeats(true);
    // A rise in the idle count marks the end of this search's capture; only then does an unchanged
    // count of 3 show that every record was left out as a repeat.
    const int idles = driver->captureIdles();
    driver->batchSearch(QStringLiteral("x again"));
    ASSERT_TRUE(WaitUntil([&] { return driver->captureIdles() > idles; }));
    EXPECT_EQ(driver->recordCount(), 3);

    // On: records already in the list, by their trimmed text, are left out,
    // also against lines the user typed or changed by hand.
    driver->setSkipRepeats(true);
    driver->clearList(List::Results);
    driver->setListText(List::Results, QStringLiteral("  http://two.taobao.com \r\n"));
    driver->batchSearch(QStringLiteral("y"));
    ASSERT_TRUE(WaitUntil([&] { return driver->recordCount() == 2; }));
    // Waiting for the capture to end keeps late records from arriving after the count was checked.
    ASSERT_TRUE(driver->waitForCapture());
    EXPECT_EQ(driver->records(),
              (QStringList{"  http://two.taobao.com ", "http://one.taobao.com"}));

    // After the list is cleared, the records come again, once each.
    driver->clearResults();
    driver->batchSearch(QStringLiteral("z"));
    ASSERT_TRUE(WaitUntil([&] { return driver->recordCount() == 2; }));
    ASSERT_TRUE(driver->waitForCapture());
    EXPECT_EQ(driver->records(), (QStringList{"http://one.taobao.com", "http://two.taobao.com"}));
}

TEST_F(CollectToolsTest, KeywordFilters) {
    Open();
    EXPECT_TRUE(driver->widget("requiredWordsBox")->isEnabled());
    EXPECT_TRUE(driver->widget("excludeWordsBox")->isEnabled());
    EXPECT_TRUE(driver->widget("requiredWordsLabel")->isEnabled());
    EXPECT_TRUE(driver->widget("excludeWordsLabel")->isEnabled());
    EXPECT_EQ(driver->widget("requiredWordsBox")->accessibleName(), QStringLiteral("必要关键字"));
    EXPECT_EQ(driver->widget("excludeWordsBox")->accessibleName(), QStringLiteral("排除关键字"));

    // The byte counts hold for UTF-8: the ASCII part of the second record is 27 bytes and the two
    // Chinese characters add 6, giving 33.
    const QStringList records = {
        "http://shop1111.taobao.com/item",  // 31 bytes
        "http://SHOP2222.taobao.com/手机",  // 33 bytes
        "http://store333.taobao.com/item",  // 31 bytes
        "http://x.taobao.com",              // 19 bytes: too short
    };
    driver->appendLines(List::Results, records);
    struct Case {
        const char* required;
        const char* excluded;
        QStringList kept;
    };
    // "+" joins words: every required word must appear, and any one excluded word drops the
    // record. Matching ignores case, so "shop" keeps SHOP2222, "STORE" drops store333 and
    // "shop2222" drops SHOP2222. "x.taobao" matches only the 19-byte record, which is below the
    // minimum length of 28, so the list comes out empty.
    const Case cases[] = {
        {"", "", {records[0], records[1], records[2]}},
        {"shop", "", {records[0], records[1]}},
        {"shop+item", "", {records[0]}},
        {"", "手机", {records[0], records[2]}},
        {"", "STORE+手机", {records[0]}},
        {"taobao", "shop2222", {records[0], records[2]}},
        {"x.taobao", "", {}},
    };
    for (const Case& c : cases) {
        // Between the length bounds the window starts with.
        driver->filter(28, 45, QString::fromUtf8(c.required), QString::fromUtf8(c.excluded));
        EXPECT_EQ(driver->filteredRecords(), c.kept) << c.required << " / " << c.excluded;
    }
}

TEST_F(CollectToolsTest, CsvTableOfTheResultList) {
    // The comma and the quote around the addresses end the records, so neither character lands in
    // a record cell.
    server.setPage("/s", "<p>http://a.taobao.com, \"http://b.taobao.com</p>");
    Open();
    // A fixed clock with an offset of 8*3600 seconds makes the time column predictable, ending in
    // +08:00.
    driver->setRecordClock([] {
        return QDateTime(QDate(2026, 12, 13), QTime(16, 40, 5), Qt::OffsetFromUTC, 8 * 3600);
    });
    driver->batchSearch(QStringLiteral("手机+壳"));
    ASSERT_TRUE(WaitUntil([&] { return driver->recordCount() == 2; }));
    // A typed line has no origin, so its keyword, address, time and engine cells are empty; its
    // comma makes the record cell quoted.
    driver->append(List::Results, QStringLiteral("typed, by hand"));

    const QString address = server.url(QStringLiteral("/s?wd=%E6%89%8B%E6%9C%BA+%E5%A3%B3"));
    // The table starts with the UTF-8 byte order mark, then the header row, and ends every row
    // with CR LF.
    const QByteArray expected = QByteArray("\xEF\xBB\xBF") +
                                "记录,关键字,网址,时间,引擎\r\n"
                                "http://a.taobao.com,手机+壳," +
                                address.toUtf8() +
                                ",2026-12-13T16:40:05+08:00,百度\r\n"
                                "http://b.taobao.com,手机+壳," +
                                address.toUtf8() +
                                ",2026-12-13T16:40:05+08:00,百度\r\n"
                                "\"typed, by hand\",,,,\r\n";
    EXPECT_EQ(driver->csv(), expected);
    // The address box shows the search address that the keyword was sent to.
    EXPECT_EQ(driver->address(), address);

    // Saved through the save dialog, from the button and from the menu.
    QTemporaryDir dir;
    // The button and the menu action must write the same bytes.
    const struct {
        const char* name;
        std::function<void()> save;
    } triggers[] = {
        {"exportCsvButton", [&] { driver->exportCsv(); }},
        {"exportCsvAction", [&] { driver->action("exportCsvAction")->trigger(); }},
    };
    for (const auto& trigger : triggers) {
        const QString path =
            dir.filePath(QString::fromLatin1(trigger.name) + QStringLiteral(".csv"));
        // The path is given before the trigger, since saving takes its file name from the save
        // dialog.
        driver->answerSaveDialog(path);
        trigger.save();
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        EXPECT_EQ(file.readAll(), expected);
    }
}

// A keyword, a record or a typed line that starts a spreadsheet formula is a
// CSV cell of text; the text file keeps every line as it is.
TEST_F(CollectToolsTest, CsvWritesFormulaCellsAsTextTextFilesKeepThem) {
    server.setPage("/s", "<p>http://a.taobao.com</p>");
    Open();
    driver->setRecordClock([] {
        return QDateTime(QDate(2026, 12, 13), QTime(16, 40, 5), Qt::OffsetFromUTC, 8 * 3600);
    });
    // The keyword itself starts with "=", so the keyword column is checked as well as the records.
    driver->batchSearch(QStringLiteral("=1-1"));
    ASSERT_TRUE(WaitUntil([&] { return driver->recordCount() == 1; }));
    driver->append(List::Results, QStringLiteral("=HYPERLINK(\"http://evil.taobao.com\")"));
    driver->append(List::Results, QStringLiteral("@typed"));

    // The "=" reaches the server percent-encoded as %3D.
    const QString address = server.url(QStringLiteral("/s?wd=%3D1-1"));
    EXPECT_EQ(driver->address(), address);
    // Cells starting with "=" or "@" get a leading apostrophe; the HYPERLINK cell also holds
    // quotes, so they are doubled and the whole cell is quoted. Address and time cells start
    // otherwise and stay as they are.
    const QByteArray expected = QByteArray("\xEF\xBB\xBF") +
                                "记录,关键字,网址,时间,引擎\r\n"
                                "http://a.taobao.com,'=1-1," +
                                address.toUtf8() +
                                ",2026-12-13T16:40:05+08:00,百度\r\n"
                                "\"'=HYPERLINK(\"\"http://evil.taobao.com\"\")\",,,,\r\n"
                                "'@typed,,,,\r\n";
    EXPECT_EQ(driver->csv(), expected);

    QTemporaryDir dir;
    const QString csv = dir.filePath(QStringLiteral("list.csv"));
    driver->answerSave(csv);
    driver->exportCsv();
    EXPECT_EQ(ReadFile(csv), expected);
    // The text file has no byte order mark and no quoting: each line as it is, followed by CR LF.
    const QString text = dir.filePath(QStringLiteral("list.txt"));
    driver->answerSave(text);
    driver->saveResults();
    EXPECT_EQ(ReadFile(text),
              "http://a.taobao.com\r\n=HYPERLINK(\"http://evil.taobao.com\")\r\n@typed\r\n");
}

TEST_F(CollectToolsTest, BrowserButtonsAndEnter) {
    server.setPage("/one", "<html><body><p>one</p></body></html>");
    server.setPage("/two", "<html><body><p>two</p></body></html>");
    Open();
    // The start page first, so that its completion can't overwrite what is typed.
    ASSERT_TRUE(driver->waitForStartPage());
    // Only the path of the loaded address is compared, since the server's host and port vary.
    const auto current = [&] { return driver->browser()->url().path(); };

    driver->enterAddress(server.url("/one"));
    // Both the browser and the address box must follow before the next address is entered.
    ASSERT_TRUE(
        WaitUntil([&] { return current() == "/one" && driver->address().endsWith("/one"); }));
    driver->enterAddress(server.url("/two"));
    ASSERT_TRUE(WaitUntil([&] { return current() == "/two"; }));

    driver->goBack();
    ASSERT_TRUE(
        WaitUntil([&] { return current() == "/one" && driver->address().endsWith("/one"); }));
    driver->goForward();
    ASSERT_TRUE(WaitUntil([&] { return current() == "/two"; }));
    // Reloading leaves the address unchanged, so the reload shows only as one more request for
    // "/two" at the server.
    const int before = server.requestCount("/two");
    driver->reload();
    ASSERT_TRUE(WaitUntil([&] { return server.requestCount("/two") == before + 1; }));

    // Each button is named as its caption.
    for (const auto& [name, caption] :
         {std::pair{"backButton", "后退"}, std::pair{"forwardButton", "前进"},
          std::pair{"reloadButton", "刷新"}}) {
        EXPECT_EQ(driver->widget(QString::fromLatin1(name))->accessibleName(),
                  QString::fromUtf8(caption));
    }
}

// An address typed without a scheme is taken as a person means it: "打开"
// or Enter opens it as a web address.
TEST_F(CollectToolsTest, AnAddressWithoutASchemeIsTakenAsMeant) {
    server.setPage("/page", "<html><body><p>page</p></body></html>");
    server.setPage("/s", "<html><body><p>search</p></body></html>");
    Open();
    ASSERT_TRUE(driver->waitForStartPage());
    // Host and port without a scheme, as a person would type them.
    const QString host = QStringLiteral("127.0.0.1:%1").arg(server.port());
    const struct {
        QString typed;
        QString target;  // the request as it reaches the server
        bool enter;      // Enter in the box instead of "打开"
    } cases[] = {
        {host + QStringLiteral("/page"), QStringLiteral("/page"), false},
        {QStringLiteral("  ") + host + QStringLiteral("/page?q=a b  "),
         QStringLiteral("/page?q=a%20b"), true},
        {host + QStringLiteral("/s?wd=中文"), QStringLiteral("/s?wd=%E4%B8%AD%E6%96%87"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        if (c.enter) {
            driver->enterAddress(c.typed);
        } else {
            driver->openAddress(c.typed);
        }
        ASSERT_TRUE(driver->waitForAddress(server.url(c.target)));
        EXPECT_TRUE(server.requestedPaths().contains(c.target));
        EXPECT_EQ(driver->browser()->address(), server.url(c.target));
        // Opening an address by hand leaves capturing off.
        EXPECT_FALSE(driver->captureEnabled());
    }
}

TEST_F(CollectToolsTest, CapturePaneAndFileMenu) {
    server.setPage("/s", "<p>none</p>");
    Open();
    // The capture pane reads off at start, on once a batch search starts and off again after "打开".
    EXPECT_EQ(driver->captureStatusText(), QStringLiteral("采集: 关"));
    driver->batchSearch(QStringLiteral("x"));
    EXPECT_EQ(driver->captureStatusText(), QStringLiteral("采集: 开"));
    driver->clickOpen();
    EXPECT_EQ(driver->captureStatusText(), QStringLiteral("采集: 关"));

    QAction* file_menu = driver->action("fileMenuItem");
    EXPECT_TRUE(file_menu->isEnabled());
    ASSERT_NE(file_menu->menu(), nullptr);
    QStringList items;
    // Separators are skipped; the captions are compared in menu order.
    for (QAction* action : file_menu->menu()->actions()) {
        if (!action->isSeparator()) items << action->text();
    }
    EXPECT_EQ(items, (QStringList{"保存结果列表…", "导出CSV…", "筛选", "停止批量查找", "记录库…",
                                  "清除历史", "退出"}));

    // Picked from the open menu with the mouse: "清除历史" empties the
    // histories, "退出" closes the window (both lists are empty: nothing is asked).
    QMenu* menu = file_menu->menu();
    QMainWindow* window = driver->window();
    // Opens the menu as a popup and clicks the item's centre with the mouse, so the real menu path
    // is used rather than QAction::trigger; an ASSERT in the lambda leaves only the lambda.
    const auto pick = [&](const QString& text) {
        menu->popup(window->mapToGlobal(QPoint(10, 30)));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
        for (QAction* action : menu->actions()) {
            if (action->text() == text) {
                QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier,
                                  menu->actionGeometry(action).center());
            }
        }
    };
    // The batch search for "x" above put a keyword in the history, so clearing has something to
    // remove.
    ASSERT_FALSE(driver->keywordHistory().isEmpty());
    pick(QStringLiteral("清除历史"));
    EXPECT_TRUE(driver->keywordHistory().isEmpty());
    pick(QStringLiteral("退出"));
    EXPECT_TRUE(WaitUntil([&] { return !window->isVisible(); }));
}

TEST_F(CollectToolsTest, RememberedBetweenRuns) {
    Open();
    // The first start shows today's defaults.
    EXPECT_EQ(driver->prefix(), QStringLiteral("http://"));
    EXPECT_EQ(driver->windowLength(), 50);
    EXPECT_EQ(driver->minLength(), 28);
    EXPECT_EQ(driver->maxLength(), 45);
    EXPECT_TRUE(driver->keywordHistory().isEmpty());
    // The marker is never changed here, so after the restart it must be the same default.
    const QString defaultMarker = driver->marker();

    server.setPage("/s", "<p>none</p>");
    // Searching "k1" again moves it to the top instead of adding it twice.
    for (const char* keyword : {"k1", "k2", "k1"}) {
        driver->viewSearch(QString::fromUtf8(keyword));
    }
    // Newest first, no repeats.
    EXPECT_EQ(driver->keywordHistory(), (QStringList{"k1", "k2"}));
    driver->setKeyword(QStringLiteral("typed"));
    driver->setPrefix(QStringLiteral("https://"));
    driver->setWindowLength(80);
    driver->setFilterBounds(10, 99);
    driver->setBatch(7, 1, 2);
    driver->setSkipRepeats(true);
    // The window is closed and the driver dropped, so the next Open builds a new window that reads
    // what this one left in the settings folder.
    driver->window()->close();
    driver.reset();

    Open();
    EXPECT_EQ(driver->keyword(), QStringLiteral("typed"));
    EXPECT_EQ(driver->keywordHistory(), (QStringList{"k1", "k2"}));
    EXPECT_EQ(driver->prefix(), QStringLiteral("https://"));
    EXPECT_EQ(driver->marker(), defaultMarker);
    EXPECT_EQ(driver->windowLength(), 80);
    EXPECT_EQ(driver->minLength(), 10);
    EXPECT_EQ(driver->maxLength(), 99);
    EXPECT_EQ(driver->pageCount(), 7);
    EXPECT_EQ(driver->delayMin(), 1);
    EXPECT_EQ(driver->delayMax(), 2);
    EXPECT_TRUE(driver->skipsRepeats());

    // "清除历史" empties the histories, also for the next run.
    driver->clearHistories();
    EXPECT_TRUE(driver->keywordHistory().isEmpty());
    EXPECT_EQ(driver->keyword(), QStringLiteral("typed"));
    driver->window()->close();
    driver.reset();
    Open();
    EXPECT_TRUE(driver->keywordHistory().isEmpty());
}

TEST_F(CollectToolsTest, HistoryKeepsFiftyItems) {
    Open();
    auto* box = driver->widget<QComboBox>("keywordBox");
    // Sixty entries against a limit of kHistoryLimit: the newest, "59", is first, and with 60-50 =
    // 10 dropped, the oldest kept is "10".
    for (int i = 0; i < 60; ++i) AddToHistory(box, QString::number(i));
    EXPECT_EQ(box->count(), kHistoryLimit);
    EXPECT_EQ(box->itemText(0), QStringLiteral("59"));
    EXPECT_EQ(box->itemText(kHistoryLimit - 1), QStringLiteral("10"));

    // The next run gets the same fifty, newest first.
    driver->window()->close();
    // After the restart, the history read back holds the same fifty entries in the same order.
    driver.reset();
    Open();
    const QStringList history = driver->keywordHistory();
    EXPECT_EQ(history.size(), kHistoryLimit);
    EXPECT_EQ(history.value(0), QStringLiteral("59"));
    EXPECT_EQ(history.value(kHistoryLimit - 1), QStringLiteral("10"));
}

}  // namespace
