// Searching, capturing and the capture switch, through the real window against
// a local web site shaped like a search engine's result pages.
#include <gmock/gmock.h>

#include <QTabWidget>
#include <QWebEnginePage>

#include "gui/browser/web_browser.h"
#include "gui/main_window/handler_guard.h"
#include "gui/testing/browser_barrier.h"
#include "gui/testing/main_window_fixture.h"
#include "testing/wait_until.h"

namespace {

using ::testing::ElementsAre;

const QByteArray kResultPage1 = R"(<html><head><title>结果</title></head><body>
<div class="result"><h3>电子工程世界 店铺</h3><p>http://shop1.<em>taobao.com</em>/item 优质元件</p></div>
<div class="result"><p>访问 http://shop2.TAOBAO.COM 查看</p></div>
<div class="result"><p>https://secure.taobao.com is not http</p></div>
<a id="next" href="/page2">下一页</a>
</body></html>)";

// Page 2 adds exactly one record, shop3. This takes the list from 2 records to 3 when the
// next-page link is clicked.
const QByteArray kResultPage2 = R"(<html><body>
<div class="result"><p>第二页 http://shop3.<em>taobao.com</em> 店</p></div>
</body></html>)";

// The top document names framed.taobao.com, and each iframe holds another address.
// FramePageIsCapturedOnce expects only the top one, exactly once.
const QByteArray kFramePage = R"(<html><body>
<p>http://framed.taobao.com</p>
<iframe src="/frame-a"></iframe><iframe src="/frame-b"></iframe>
</body></html>)";

// This fixture serves the search engine's pages from the local server before the window opens.
class SearchCaptureTest : public MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        // Every search goes to "/s" whatever its keyword. So each batch or view search below lands
        // on kResultPage1 and yields two records.
        server.setPage("/s", kResultPage1);
        server.setPage("/page2", kResultPage2);
        server.setPage("/frames", kFramePage);
        server.setPage("/frame-a", "<html><body>http://inner-a.taobao.com</body></html>");
        server.setPage("/frame-b", "<html><body>http://inner-b.taobao.com</body></html>");
        // The content type is set so the browser shows the page as plain text rather than markup.
        server.setPage("/plain.txt", "http://plain.taobao.com\n", "text/plain; charset=utf-8");
        Open();
        // Let the start page settle so that its completion does not race the test.
        ASSERT_TRUE(driver->waitForAddress(server.url("/shop/")));
    }

    // Waits until the browser has completed `path` and the address bar shows it.
    ::testing::AssertionResult WaitForPage(const QString& path_and_query) {
        // The argument includes any query, for example "/s?wd=first", and is compared as a full
        // server URL.
        return driver->waitForAddress(server.url(path_and_query));
    }
};

TEST_F(SearchCaptureTest, BatchSearchCapturesResultPagesAndNextPageByClick) {
    driver->batchSearch(QStringLiteral("电子+taobao.com"));
    EXPECT_TRUE(driver->captureEnabled());
    EXPECT_EQ(driver->currentPage(), Page::Browse);  // the page with the button stays
    // The keyword arrives percent-encoded in the wd parameter, with the '+' passed through
    // unchanged.
    const QString query = QStringLiteral("/s?wd=%E7%94%B5%E5%AD%90+taobao.com");
    // Capture finishes asynchronously, so the test polls instead of reading the count straight
    // after the search.
    ASSERT_TRUE(WaitUntil([&] { return driver->recordCount() == 2; }));
    EXPECT_TRUE(server.requestedPaths().contains(query));
    EXPECT_THAT(driver->records(),
                ElementsAre("http://shop1.taobao.com", "http://shop2.taobao.com"));
    EXPECT_EQ(driver->resultCounterText(), QStringLiteral("记录总数为： 2   "));
    EXPECT_EQ(driver->address(), server.url(query));
    EXPECT_TRUE(driver->pageText().contains(QStringLiteral("电子工程世界 店铺")));
    // The progress bar is back to 0 once the page has been scanned.
    EXPECT_EQ(driver->progressValue(), 0);
    // This is kept to show that page 2 appends to the stream rather than replacing it.
    const qint64 stream_after_first = driver->streamSize();
    EXPECT_GT(stream_after_first, 0);

    // A click on the next-page link inside the browser captures page 2 and
    // appends only its records.
    driver->browser()->page()->runJavaScript(
        QStringLiteral("document.getElementById('next').click();"));
    ASSERT_TRUE(WaitForPage("/page2"));
    ASSERT_TRUE(WaitUntil([&] { return driver->recordCount() == 3; }));
    // The test waits for the browser to settle so that no late capture can change the count after
    // the check.
    ASSERT_TRUE(driver->browserSettled());
    EXPECT_THAT(driver->records(), ElementsAre("http://shop1.taobao.com", "http://shop2.taobao.com",
                                               "http://shop3.taobao.com"));
    EXPECT_GT(driver->streamSize(), stream_after_first);
    // The page-text list now holds page 2 only, so page 1's heading is gone.
    EXPECT_FALSE(driver->pageText().contains(QStringLiteral("电子工程世界")));
}

TEST_F(SearchCaptureTest, OpenCommandSwitchesCaptureOffBeforeNavigating) {
    driver->batchSearch(QStringLiteral("a"));
    ASSERT_TRUE(WaitUntil([&] { return driver->recordCount() == 2; }));
    driver->openAddress(server.url("/page2"));
    // Capture is already off when openAddress returns, before the navigation completes. This is
    // why page 2 adds nothing and the count stays at 2.
    EXPECT_FALSE(driver->captureEnabled());
    ASSERT_TRUE(WaitForPage("/page2"));
    ASSERT_TRUE(driver->browserSettled());
    EXPECT_EQ(driver->recordCount(), 2);
}

// A view search leaves the capture switch as it found it. It starts off here, so the first search
// records nothing and writes no stream.
TEST_F(SearchCaptureTest, ViewOnlySearchCapturesOnlyWhileCaptureIsOn) {
    driver->viewSearch(QStringLiteral("first"));
    EXPECT_EQ(driver->currentPage(), Page::Browse);
    EXPECT_FALSE(driver->captureEnabled());
    ASSERT_TRUE(WaitForPage("/s?wd=first"));
    ASSERT_TRUE(driver->browserSettled());
    EXPECT_EQ(driver->recordCount(), 0);
    EXPECT_EQ(driver->streamSize(), 0);

    driver->batchSearch(QStringLiteral("second"));
    ASSERT_TRUE(WaitUntil([&] { return driver->recordCount() == 2; }));
    driver->showPage(Page::Search);
    driver->viewSearch(QStringLiteral("third"));
    // The batch search turned capture on. So "third" captures the same two results again: 2 + 2 =
    // 4.
    EXPECT_TRUE(driver->captureEnabled());
    EXPECT_EQ(driver->currentPage(), Page::Browse);
    ASSERT_TRUE(WaitUntil([&] { return driver->recordCount() == 4; }));
}

TEST_F(SearchCaptureTest, SidePanelLinkSwitchesCaptureOff) {
    driver->batchSearch(QStringLiteral("a"));
    ASSERT_TRUE(WaitUntil([&] { return driver->recordCount() == 2; }));
    // The side-panel link switches capture off, so the count stays at 2 after "/forum" loads.
    driver->clickSideLink(QStringLiteral("forumLinkItem"));
    EXPECT_FALSE(driver->captureEnabled());
    ASSERT_TRUE(WaitForPage("/forum"));
    ASSERT_TRUE(driver->browserSettled());
    EXPECT_EQ(driver->recordCount(), 2);
}

TEST_F(SearchCaptureTest, FramePageIsCapturedOnce) {
    driver->batchSearch(QStringLiteral("x"));
    ASSERT_TRUE(WaitUntil([&] { return driver->recordCount() == 2; }));
    // The list is emptied so the count starts from 0 for the frame page.
    driver->clearList(List::Results);
    // Follow a link inside the browser so that capture stays on.
    driver->followLink(server.url("/frames"));
    ASSERT_TRUE(WaitForPage("/frames"));
    // The test waits until both iframes were fetched, so their text could have been captured
    // before records are checked.
    ASSERT_TRUE(WaitUntil([&] {
        return server.requestCount("/frame-a") >= 1 && server.requestCount("/frame-b") >= 1;
    }));
    ASSERT_TRUE(WaitUntil([&] { return driver->recordCount() >= 1; }));
    ASSERT_TRUE(driver->browserSettled());
    EXPECT_THAT(driver->records(), ElementsAre("http://framed.taobao.com"));
}

TEST_F(SearchCaptureTest, PlainTextAddressCapturesNothing) {
    driver->batchSearch(QStringLiteral("x"));
    ASSERT_TRUE(WaitUntil([&] { return driver->recordCount() == 2; }));
    const qint64 stream_size = driver->streamSize();
    driver->followLink(server.url("/plain.txt"));
    ASSERT_TRUE(WaitForPage("/plain.txt"));
    ASSERT_TRUE(driver->browserSettled());
    EXPECT_EQ(driver->recordCount(), 2);
    // Nothing lands in the page-text list either; the stream size stays the same.
    EXPECT_EQ(driver->lineCount(List::PageText), 0);
    EXPECT_EQ(driver->streamSize(), stream_size);
}

TEST_F(SearchCaptureTest, FailedPageCapturesNothingAndShowsNoError) {
    driver->batchSearch(QStringLiteral("x"));
    ASSERT_TRUE(WaitUntil([&] { return driver->recordCount() == 2; }));
    const qint64 stream_size = driver->streamSize();
    QStringList errors;
    driver->setErrorReporter([&](QWidget*, const QString& message) { errors << message; });
    // "/missing" was never registered with the server. Capture stays on, yet nothing is recorded
    // and the error reporter is never called.
    driver->followLink(server.url("/missing"));
    ASSERT_TRUE(WaitForPage("/missing"));
    ASSERT_TRUE(driver->browserSettled());
    EXPECT_TRUE(driver->captureEnabled());
    EXPECT_EQ(driver->recordCount(), 2);
    EXPECT_EQ(driver->lineCount(List::PageText), 0);
    EXPECT_EQ(driver->streamSize(), stream_size);
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(SearchCaptureTest, PageOfSeveralMegabytesIsCapturedWhole) {
    QByteArray big = "<html><body>\n";
    // Each filler line is 3 + 13 + 200 + 5 = 221 bytes. 16000 of them make about 3.5 MB, which
    // clears the 3 MiB check below.
    const QByteArray filler = "<p>电子元件 " + QByteArray(200, 'x') + "</p>\n";
    for (int i = 0; i < 16000; ++i) {
        big += filler;
        // An address goes in at i = 0, 100, …, 15900, which is 160 addresses. The closing "last"
        // address makes 161.
        if (i % 100 == 0)
            big += "<p>http://big" + QByteArray::number(i) + ".<em>taobao.com</em></p>\n";
    }
    big += "<p>http://last.taobao.com</p></body></html>";
    ASSERT_GT(big.size(), 3 * 1024 * 1024);
    server.setPage("/s", big);
    driver->batchSearch(QStringLiteral("big"));
    ASSERT_TRUE(WaitUntil([&] { return driver->recordCount() == 161; }, 60000));
    ASSERT_TRUE(driver->browserSettled());
    const QStringList records = driver->records();
    ASSERT_EQ(records.size(), 161);
    EXPECT_EQ(records.front(), "http://big0.taobao.com");
    EXPECT_EQ(records.back(), "http://last.taobao.com");
    // The page text holds the markup's line breaks as CR LF, followed by CR LF.
    EXPECT_GT(driver->streamSize(), big.size());
    EXPECT_TRUE(driver->streamBytes().ends_with("</p></body>\r\n"));
    // The first LF before a "<p>" sits right after a CR, so breaks are not left bare.
    EXPECT_EQ(driver->streamBytes().find("\n<p>"), driver->streamBytes().find("\r\n<p>") + 1);
}

TEST_F(SearchCaptureTest, KeywordHistoryNewestFirstWithoutRepeats) {
    // The history keeps "a" only once, keeps the empty keyword, and lists the newest first, giving
    // {"b c", "", "a"}.
    for (const QString& keyword :
         {QStringLiteral("a"), QStringLiteral("a"), QString(), QStringLiteral("b c")}) {
        driver->viewSearch(keyword);
    }
    EXPECT_EQ(driver->keywordHistory(), (QStringList{"b c", "", "a"}));
    // Here the space goes into the query as %20.
    ASSERT_TRUE(WaitUntil([&] { return server.requestedPaths().contains("/s?wd=b%20c"); }));

    // Enter in the keyword box searches as "搜索 查看网页" does: the keyword
    // goes first into the history and the browser to its result page.
    ASSERT_TRUE(WaitForPage("/s?wd=b%20c"));
    driver->setKeyword(QStringLiteral("enter"));
    driver->pressEnterInKeywordBox();
    EXPECT_EQ(driver->currentPage(), Page::Browse);
    ASSERT_TRUE(WaitForPage("/s?wd=enter"));
    EXPECT_EQ(driver->keywordHistory(), (QStringList{"enter", "b c", "", "a"}));
}

TEST_F(SearchCaptureTest, SearchEmptiesPageTextOnly) {
    driver->batchSearch(QStringLiteral("x"));
    ASSERT_TRUE(WaitUntil([&] { return driver->recordCount() == 2; }));
    ASSERT_GT(driver->lineCount(List::PageText), 0);
    const qint64 stream_size = driver->streamSize();
    // Checked before the event loop runs again, so the new page has not arrived.
    driver->batchSearch(QStringLiteral("y"));
    // Only the page-text list is emptied; records stay and the stream never shrinks.
    EXPECT_EQ(driver->lineCount(List::PageText), 0);
    EXPECT_EQ(driver->recordCount(), 2);
    EXPECT_GE(driver->streamSize(), stream_size);
}

}  // namespace

namespace {

// "保存数据" (disabled, so its click is emitted here) scans the whole stream
// again with the prefix, marker and window length the layout holds then.
TEST_F(SearchCaptureTest, RescanUsesTheLayoutsParameters) {
    // captureMarkup feeds markup straight to the capture path, with no browser or server involved.
    driver->captureMarkup(QStringLiteral("<p>http://a.taobao.com</p><p>http://b.taobao.com</p>"));
    ASSERT_TRUE(driver->waitForCapture());
    ASSERT_EQ(driver->recordCount(), 2);
    const qint64 stream_size = driver->streamSize();

    struct Case {
        qint64 window_length;
        const char* marker;
        qint64 added;
    };
    // "http://a.taobao.com" is 19 bytes.
    for (const Case& c : {Case{50, "taobao.com", 2}, Case{18, "taobao.com", 0},
                          Case{19, "taobao.com", 2}, Case{50, "nowhere.cn", 0}}) {
        driver->setWindowLength(c.window_length);
        driver->setMarker(QString::fromUtf8(c.marker));
        const qint64 before = driver->recordCount();
        driver->rescan();
        ASSERT_TRUE(driver->waitForCapture());
        // Each rescan appends to the list even when the same addresses are already there. So each
        // matching case adds 2 on top of the count before it.
        EXPECT_EQ(driver->recordCount() - before, c.added) << c.window_length << " " << c.marker;
    }
    // Rescanning only reads the stream, so its size is unchanged after all four cases.
    EXPECT_EQ(driver->streamSize(), stream_size);
    EXPECT_FALSE(driver->canRescan());
}

}  // namespace
