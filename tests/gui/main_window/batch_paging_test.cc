// Paging by itself: a batch of keywords, each followed through its result
// pages by the pager's "下一页" link, against result pages of a local server.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>

#include "gui/browser/web_browser.h"
#include "gui/dialogs/keyword_list_dialog.h"
#include "gui/testing/main_window_fixture.h"
#include "testing/record_pages.h"
#include "testing/wait_until.h"

namespace {

class BatchPagingTest : public MainWindowTest {
protected:
    void ServeChain(const QString& keyword, int pages) { ::ServeChain(server, keyword, pages); }

    QString BatchPane() const { return driver->batchStatusText(); }
    bool Ended() const { return driver->batchEnded(); }

    // The requests for result pages, in order.
    QStringList SearchRequests() const {
        QStringList out;
        for (const QString& path : server.requestedPaths()) {
            if (path.startsWith(QStringLiteral("/s?")) || path.startsWith(QStringLiteral("/v"))) {
                out << path;
            }
        }
        return out;
    }
};

TEST_F(BatchPagingTest, KeywordListTwoKeywordsThreePagesEach) {
    ServeChain(QStringLiteral("a"), 4);
    ServeChain(QStringLiteral("b"), 4);
    Open();
    driver->setBatch(3);
    // Blank lines and the repeat are skipped.
    ASSERT_TRUE(driver->startKeywordList(QStringLiteral("a\n\n  b \na\n")));
    EXPECT_FALSE(driver->canStartBatch());
    EXPECT_FALSE(driver->canOpenKeywordList());
    EXPECT_TRUE(driver->canStopBatch());
    EXPECT_TRUE(BatchPane().startsWith(QStringLiteral("关键字 1/2 · 第 1/3 页 · 记录 ")));

    ASSERT_TRUE(WaitUntil([&] { return Ended(); }, 60000)) << BatchPane().toStdString();
    EXPECT_EQ(BatchPane(), QStringLiteral("批量结束：已完成"));
    EXPECT_EQ(SearchRequests(), (QStringList{"/s?wd=a", "/s?wd=a&pn=10", "/s?wd=a&pn=20", "/s?wd=b",
                                             "/s?wd=b&pn=10", "/s?wd=b&pn=20"}));
    // The last page's records come from the scan after the batch has ended.
    ASSERT_TRUE(WaitUntil([&] { return driver->records().size() == 6; }));
    EXPECT_EQ(driver->records(), (QStringList{"http://a-1.taobao.com", "http://a-2.taobao.com",
                                              "http://a-3.taobao.com", "http://b-1.taobao.com",
                                              "http://b-2.taobao.com", "http://b-3.taobao.com"}));
    // Each keyword went through the batch search: history, capture on.
    EXPECT_EQ(driver->keywordHistory().value(0), QStringLiteral("b"));
    EXPECT_EQ(driver->keywordHistory().value(1), QStringLiteral("a"));
    EXPECT_TRUE(driver->captureEnabled());
    EXPECT_EQ(driver->captureStatusText(), QStringLiteral("采集: 开"));
    EXPECT_TRUE(driver->canStartBatch());
    EXPECT_TRUE(driver->canOpenKeywordList());
    EXPECT_FALSE(driver->canStopBatch());
}

TEST_F(BatchPagingTest, DefaultsKeepTheSingleSearch) {
    ServeChain(QStringLiteral("one"), 3);
    Open();
    EXPECT_EQ(driver->pageCount(), 1);
    EXPECT_EQ(driver->delayMin(), 3);
    EXPECT_EQ(driver->delayMax(), 6);
    EXPECT_FALSE(driver->canStopBatch());
    EXPECT_EQ(driver->captureStatusText(), QStringLiteral("采集: 关"));
    driver->batchSearch(QStringLiteral("one"));
    // A single search locks nothing: the next search may replace it at once.
    EXPECT_TRUE(driver->canStartBatch());
    EXPECT_TRUE(driver->canStopBatch());
    ASSERT_TRUE(WaitUntil([&] { return Ended(); }));
    EXPECT_EQ(BatchPane(), QStringLiteral("批量结束：已完成"));
    EXPECT_EQ(SearchRequests(), QStringList{"/s?wd=one"});
    // The next page the user opens in the browser is captured as before.
    driver->browser()->load(server.url(PagePath(QStringLiteral("one"), 2)));
    ASSERT_TRUE(WaitUntil([&] { return driver->records().size() == 2; }));
    EXPECT_EQ(driver->records().last(), QStringLiteral("http://one-2.taobao.com"));
}

// "停止", or Esc where the focus happens to be (the browser's page here).
class StopInTheMiddleTest : public BatchPagingTest, public ::testing::WithParamInterface<bool> {};

TEST_P(StopInTheMiddleTest, NoFurtherPageAndCaptureStaysOn) {
    const bool byKey = GetParam();
    ServeChain(QStringLiteral("s"), 6);
    Open();
    driver->setBatch(6, 1, 1);
    driver->batchSearch(QStringLiteral("s"));
    ASSERT_TRUE(WaitUntil([&] { return server.requestedPaths().contains("/s?wd=s&pn=10"); }));
    ASSERT_TRUE(WaitUntil([&] { return driver->records().size() == 2; }));
    if (byKey) {
        driver->window()->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(driver->window()));
        driver->pressKeyOnFocus(Qt::Key_Escape);
    } else {
        driver->stopBatch();
    }
    EXPECT_EQ(BatchPane(), QStringLiteral("批量结束：已停止"));
    // No further page is requested, and capture stays on.
    EXPECT_FALSE(
        WaitUntil([&] { return server.requestedPaths().contains("/s?wd=s&pn=20"); }, 2500));
    EXPECT_TRUE(driver->captureEnabled());
    EXPECT_TRUE(driver->canStartBatch());
    EXPECT_FALSE(driver->canStopBatch());
    // With no batch running Esc has nothing to stop.
    EXPECT_FALSE(driver->action("stopBatchAction")->isEnabled());
}

INSTANTIATE_TEST_SUITE_P(ByButtonOrEsc, StopInTheMiddleTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "Esc" : "StopButton";
                         });

TEST_F(BatchPagingTest, VerificationPagePausesUntilAResultPageCompletes) {
    // Page 2 leads to the security check instead of page 3.
    server.setPage(PagePath(QStringLiteral("v"), 1),
                   ResultPage(QStringLiteral("v"), 1, PagePath(QStringLiteral("v"), 2)));
    server.setPage(PagePath(QStringLiteral("v"), 2),
                   ResultPage(QStringLiteral("v"), 2, QStringLiteral("/verify?next=3")));
    server.setPage(
        QStringLiteral("/verify"),
        "<html><head><title>百度安全验证</title></head><body>"
        "<p>http://check.taobao.com</p><a href=\"/s?wd=v&amp;pn=90\">下一页</a></body></html>");
    server.setPage(PagePath(QStringLiteral("v"), 3),
                   ResultPage(QStringLiteral("v"), 3, PagePath(QStringLiteral("v"), 4)));
    server.setPage(PagePath(QStringLiteral("v"), 4), ResultPage(QStringLiteral("v"), 4, QString()));
    Open();
    driver->setBatch(4);
    driver->batchSearch(QStringLiteral("v"));
    ASSERT_TRUE(
        WaitUntil([&] { return BatchPane() == QStringLiteral("请在浏览网页中完成安全验证"); }));
    EXPECT_EQ(driver->currentPage(), Page::Browse);
    // The check page is captured like any page; its link is not followed.
    ASSERT_TRUE(WaitUntil([&] { return driver->records().contains("http://check.taobao.com"); }));
    EXPECT_FALSE(
        WaitUntil([&] { return server.requestedPaths().contains("/s?wd=v&pn=90"); }, 1000));
    EXPECT_TRUE(driver->canStopBatch());

    // The user passes the check; the engine sends the browser on to page 3.
    driver->browser()->load(server.url(PagePath(QStringLiteral("v"), 3)));
    ASSERT_TRUE(WaitUntil([&] { return Ended(); }));
    EXPECT_EQ(BatchPane(), QStringLiteral("批量结束：已完成"));
    EXPECT_EQ(SearchRequests(), (QStringList{"/s?wd=v", "/s?wd=v&pn=10", "/verify?next=3",
                                             "/s?wd=v&pn=20", "/s?wd=v&pn=30"}));
    ASSERT_TRUE(WaitUntil([&] { return driver->records().size() == 5; }));
    EXPECT_EQ(driver->records(), (QStringList{"http://v-1.taobao.com", "http://v-2.taobao.com",
                                              "http://check.taobao.com", "http://v-3.taobao.com",
                                              "http://v-4.taobao.com"}));
}

TEST_F(BatchPagingTest, ChainsThatEndEarly) {
    struct Case {
        const char* name;
        QString second_page;  // where page 1's next link leads
        const char* end_text;
        int records;
    };
    // Port 1 on the loopback refuses connections: the load fails.
    const Case cases[] = {
        {"no next link on page 2", QStringLiteral("/s?wd=e&pn=10"), "批量结束：没有下一页", 2},
        {"error page that loads", QStringLiteral("/missing"), "批量结束：没有下一页", 1},
        {"page that fails to load", QStringLiteral("http://127.0.0.1:1/s?wd=e&pn=10"),
         "批量结束：页面加载失败", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.setPage(PagePath(QStringLiteral("e"), 1),
                       ResultPage(QStringLiteral("e"), 1, c.second_page));
        server.setPage(PagePath(QStringLiteral("e"), 2),
                       ResultPage(QStringLiteral("e"), 2, QString()));
        Open();
        driver->setBatch(5);
        driver->batchSearch(QStringLiteral("e"));
        ASSERT_TRUE(WaitUntil([&] { return Ended(); }, 30000));
        EXPECT_EQ(BatchPane(), QString::fromUtf8(c.end_text));
        EXPECT_TRUE(WaitUntil([&] { return driver->records().size() == c.records; }));
        driver.reset();
    }
}

TEST_F(BatchPagingTest, FailedKeywordMovesToTheNext) {
    server.setPage(
        PagePath(QStringLiteral("f"), 1),
        ResultPage(QStringLiteral("f"), 1, QStringLiteral("http://127.0.0.1:1/s?pn=10")));
    ServeChain(QStringLiteral("g"), 2);
    Open();
    driver->setBatch(2);
    ASSERT_TRUE(driver->startKeywordList(QStringLiteral("f\ng")));
    ASSERT_TRUE(WaitUntil([&] { return Ended(); }, 30000));
    EXPECT_EQ(BatchPane(), QStringLiteral("批量结束：已完成"));
    ASSERT_TRUE(WaitUntil([&] { return driver->records().size() == 3; }));
    EXPECT_EQ(driver->records(), (QStringList{"http://f-1.taobao.com", "http://g-1.taobao.com",
                                              "http://g-2.taobao.com"}));
}

TEST_F(BatchPagingTest, KeywordListImportAndCancel) {
    Open();
    KeywordListDialog* dialog = driver->openKeywordList();
    ASSERT_TRUE(WaitUntil([&] { return dialog->isVisible(); }));
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("批量关键字"));
    EXPECT_EQ(ChildNamed<QWidget>(dialog, "keywordListEdit")->accessibleName(),
              QStringLiteral("关键字列表"));

    const QString path = QDir::temp().filePath(
        QStringLiteral("quillmere_keywords_%1.txt").arg(QCoreApplication::applicationPid()));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(
            "\xCA\xD6\xBB\xFA+\xBF\xC7\r\n\r\nold\r\n");  // GBK: 手机+壳, a blank line, a repeat
    }
    driver->fillKeywordList(QStringLiteral("old"));
    // Read off the window's thread; the list waits until it is done.
    bool read = false;
    ASSERT_TRUE(driver->importKeywordFileAndWait(path, &read));
    EXPECT_TRUE(read);
    EXPECT_EQ(driver->keywordListText(), QStringLiteral("old\n手机+壳"));
    EXPECT_EQ(dialog->keywords(), (QStringList{"old", "手机+壳"}));
    EXPECT_EQ(driver->keywordListStatus(), QStringLiteral("列表中有 2 个关键字"));

    // A file that can't be read says why, and the list stays as it was.
    ASSERT_TRUE(driver->importKeywordFileAndWait(path + QStringLiteral(".missing"), &read));
    EXPECT_FALSE(read);
    EXPECT_EQ(driver->keywordListText(), QStringLiteral("old\n手机+壳"));
    EXPECT_FALSE(driver->keywordListStatus().isEmpty());

    driver->cancelKeywordList();
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_FALSE(driver->batchRunning());
    EXPECT_TRUE(server.requestedPaths().filter(QStringLiteral("/s?")).isEmpty());
    QFile::remove(path);
}

}  // namespace

// A large keyword file reaches the list box a slice at a time: the window
// answers meanwhile, the count line and "开始" see the whole list at once,
// closing the dialog does not stop the filling, an import asked for meanwhile
// is ignored, and the import ends with every line in the list box.
TEST_F(BatchPagingTest, LargeKeywordImportFillsWhileTheDialogAnswers) {
    constexpr int kLines = 200000;
    QTemporaryDir dir;
    const QString large = dir.filePath(QStringLiteral("large.txt"));
    const QString small = dir.filePath(QStringLiteral("small.txt"));
    QStringList expected{QStringLiteral("old")};
    {
        QFile file(large);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        QByteArray bytes;
        for (int i = 0; i < kLines; ++i) {
            expected << QStringLiteral("搜索词%1+手机壳").arg(i);
            bytes += expected.back().toUtf8() + "\r\n";
        }
        bytes += "\r\nold\r\n";  // a blank line and a repeat
        file.write(bytes);
        QFile other(small);
        ASSERT_TRUE(other.open(QIODevice::WriteOnly));
        other.write("new\nold\n");
    }
    Open();
    KeywordListDialog* dialog = driver->openKeywordList();
    ASSERT_TRUE(WaitUntil([&] { return dialog->isVisible(); }));
    driver->fillKeywordList(QStringLiteral("old"));

    // What a timer of the window's thread sees while the list box fills.
    int ticksWhileFilling = 0;
    int linesSeen = -1;
    QStringList keywordsSeen;
    QString statusSeen;
    bool listWaited = false;
    QTimer observer;
    QObject::connect(&observer, &QTimer::timeout, [&] {
        if (!dialog->filling()) return;
        if (++ticksWhileFilling > 1) return;
        linesSeen = driver->keywordListText().count(u'\n') + 1;
        keywordsSeen = dialog->keywords();
        statusSeen = driver->keywordListStatus();
        listWaited = !ChildNamed<QPushButton>(dialog, "importButton")->isEnabled() &&
                     ChildNamed<QPlainTextEdit>(dialog, "keywordListEdit")->isReadOnly();
        dialog->importFile(small);  // ignored: an import is under way
        driver->cancelKeywordList();
        driver->openKeywordList();
    });
    observer.start(1);
    QSignalSpy imported(dialog, &KeywordListDialog::importFinished);
    driver->importKeywordFile(large);
    ASSERT_TRUE(imported.wait(60000));
    observer.stop();

    EXPECT_EQ(imported.count(), 1);
    EXPECT_TRUE(imported.at(0).at(0).toBool());
    EXPECT_GE(ticksWhileFilling, 2);
    EXPECT_GT(linesSeen, 0);
    EXPECT_LT(linesSeen, expected.size());
    EXPECT_EQ(keywordsSeen, expected);
    EXPECT_EQ(statusSeen, QStringLiteral("列表中有 %1 个关键字").arg(expected.size()));
    EXPECT_TRUE(listWaited);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_FALSE(dialog->filling());
    EXPECT_EQ(driver->keywordListText(), expected.join(u'\n'));
    EXPECT_EQ(dialog->keywords(), expected);
    EXPECT_TRUE(ChildNamed<QPushButton>(dialog, "importButton")->isEnabled());
    EXPECT_FALSE(ChildNamed<QPlainTextEdit>(dialog, "keywordListEdit")->isReadOnly());

    // The next import adds to the whole list.
    driver->importKeywordFile(small);
    ASSERT_TRUE(imported.wait(10000));
    expected << QStringLiteral("new");
    EXPECT_EQ(driver->keywordListText(), expected.join(u'\n'));
    EXPECT_EQ(driver->keywordListStatus(),
              QStringLiteral("列表中有 %1 个关键字").arg(expected.size()));
    EXPECT_FALSE(driver->batchRunning());
    // The count line is said again in another language.
    driver->setLanguage(UiLanguage::English);
    EXPECT_EQ(driver->keywordListStatus(),
              QStringLiteral("%1 searches in the list").arg(expected.size()));
    driver->setLanguage(UiLanguage::Chinese);
}
