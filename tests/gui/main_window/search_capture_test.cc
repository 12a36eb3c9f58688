// Searching, capturing and the capture switch, through the real window against
// a local web site shaped like a search engine's result pages.
#include <gmock/gmock.h>

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QWebEnginePage>

#include "gui/browser/web_browser.h"
#include "gui/main_window/handler_guard.h"
#include "gui/testing/browser_barrier.h"
#include "gui/testing/gui_wait.h"
#include "gui/testing/main_window_fixture.h"
#include "gui/widgets/line_list_memo.h"
#include "gui/widgets/numeric_edit.h"

namespace {

using ::testing::ElementsAre;

const QByteArray kResultPage1 = R"(<html><head><title>结果</title></head><body>
<div class="result"><h3>电子工程世界 店铺</h3><p>http://shop1.<em>taobao.com</em>/item 优质元件</p></div>
<div class="result"><p>访问 http://shop2.TAOBAO.COM 查看</p></div>
<div class="result"><p>https://secure.taobao.com is not http</p></div>
<a id="next" href="/page2">下一页</a>
</body></html>)";

const QByteArray kResultPage2 = R"(<html><body>
<div class="result"><p>第二页 http://shop3.<em>taobao.com</em> 店</p></div>
</body></html>)";

const QByteArray kFramePage = R"(<html><body>
<p>http://framed.taobao.com</p>
<iframe src="/frame-a"></iframe><iframe src="/frame-b"></iframe>
</body></html>)";

class SearchCaptureTest : public MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        server.setPage("/s", kResultPage1);
        server.setPage("/page2", kResultPage2);
        server.setPage("/frames", kFramePage);
        server.setPage("/frame-a", "<html><body>http://inner-a.taobao.com</body></html>");
        server.setPage("/frame-b", "<html><body>http://inner-b.taobao.com</body></html>");
        server.setPage("/plain.txt", "http://plain.taobao.com\n", "text/plain; charset=utf-8");
        Open();
        // Let the start page settle so that its completion does not race the test.
        ASSERT_TRUE(WaitUntil(
            [&] { return window->controls()->addressBox->text() == server.url("/shop/"); }));
    }

    void BatchSearch(const QString& keyword) {
        window->controls()->keywordBox->setEditText(keyword);
        window->controls()->batchSearchButton->click();
    }
    void ViewOnlySearch(const QString& keyword) {
        window->controls()->keywordBox->setEditText(keyword);
        window->controls()->viewSearchButton->click();
    }
    void Open(const QString& address) {
        window->controls()->addressBox->setText(address);
        window->controls()->openButton->click();
    }
    using MainWindowTest::Open;

    // Waits until the browser has completed `path` and the address bar shows it.
    ::testing::AssertionResult WaitForPage(const QString& path_and_query) {
        return WaitUntil(
            [&] { return window->controls()->addressBox->text() == server.url(path_and_query); });
    }

    std::vector<std::string> Records() const {
        std::vector<std::string> out;
        for (qint64 i = 0; i < window->resultList()->count(); ++i) {
            out.push_back(window->resultList()->line(i).toStdString());
        }
        return out;
    }
};

TEST_F(SearchCaptureTest, BatchSearchCapturesResultPagesAndNextPageByClick) {
    BatchSearch(QStringLiteral("电子+taobao.com"));
    EXPECT_TRUE(window->captureSession()->isEnabled());
    EXPECT_EQ(window->controls()->pageTabs->currentIndex(),
              0);  // the page with the button stays
    const QString query = QStringLiteral("/s?wd=%E7%94%B5%E5%AD%90+taobao.com");
    ASSERT_TRUE(WaitUntil([&] { return window->resultList()->count() == 2; }));
    EXPECT_TRUE(server.requestedPaths().contains(query));
    EXPECT_THAT(Records(), ElementsAre("http://shop1.taobao.com", "http://shop2.taobao.com"));
    EXPECT_EQ(window->controls()->resultCounterLabel->text(), QStringLiteral("记录总数为： 2   "));
    EXPECT_EQ(window->controls()->addressBox->text(), server.url(query));
    EXPECT_TRUE(window->pageText()->text().contains(QStringLiteral("电子工程世界 店铺")));
    EXPECT_EQ(window->controls()->progressBar->value(), 0);
    const qint64 stream_after_first = window->captureSession()->streamSize();
    EXPECT_GT(stream_after_first, 0);

    // A click on the next-page link inside the browser captures page 2 and
    // appends only its records.
    window->controls()->webBrowser->page()->runJavaScript(
        QStringLiteral("document.getElementById('next').click();"));
    ASSERT_TRUE(WaitForPage("/page2"));
    ASSERT_TRUE(WaitUntil([&] { return window->resultList()->count() == 3; }));
    ASSERT_TRUE(BrowserSettled(window->controls()->webBrowser));
    EXPECT_THAT(Records(), ElementsAre("http://shop1.taobao.com", "http://shop2.taobao.com",
                                       "http://shop3.taobao.com"));
    EXPECT_GT(window->captureSession()->streamSize(), stream_after_first);
    EXPECT_FALSE(window->pageText()->text().contains(QStringLiteral("电子工程世界")));
}

TEST_F(SearchCaptureTest, OpenCommandSwitchesCaptureOffBeforeNavigating) {
    BatchSearch(QStringLiteral("a"));
    ASSERT_TRUE(WaitUntil([&] { return window->resultList()->count() == 2; }));
    Open(server.url("/page2"));
    EXPECT_FALSE(window->captureSession()->isEnabled());
    ASSERT_TRUE(WaitForPage("/page2"));
    ASSERT_TRUE(BrowserSettled(window->controls()->webBrowser));
    EXPECT_EQ(window->resultList()->count(), 2);
}

TEST_F(SearchCaptureTest, ViewOnlySearchCapturesOnlyWhileCaptureIsOn) {
    ViewOnlySearch(QStringLiteral("first"));
    EXPECT_EQ(window->controls()->pageTabs->currentIndex(), 0);
    EXPECT_FALSE(window->captureSession()->isEnabled());
    ASSERT_TRUE(WaitForPage("/s?wd=first"));
    ASSERT_TRUE(BrowserSettled(window->controls()->webBrowser));
    EXPECT_EQ(window->resultList()->count(), 0);
    EXPECT_EQ(window->captureSession()->streamSize(), 0);

    BatchSearch(QStringLiteral("second"));
    ASSERT_TRUE(WaitUntil([&] { return window->resultList()->count() == 2; }));
    window->controls()->pageTabs->setCurrentIndex(1);
    ViewOnlySearch(QStringLiteral("third"));
    EXPECT_TRUE(window->captureSession()->isEnabled());
    EXPECT_EQ(window->controls()->pageTabs->currentIndex(), 0);
    ASSERT_TRUE(WaitUntil([&] { return window->resultList()->count() == 4; }));
}

TEST_F(SearchCaptureTest, SidePanelLinkSwitchesCaptureOff) {
    BatchSearch(QStringLiteral("a"));
    ASSERT_TRUE(WaitUntil([&] { return window->resultList()->count() == 2; }));
    emit window->controls()->forumLinkItem->clicked();
    EXPECT_FALSE(window->captureSession()->isEnabled());
    ASSERT_TRUE(WaitForPage("/forum"));
    ASSERT_TRUE(BrowserSettled(window->controls()->webBrowser));
    EXPECT_EQ(window->resultList()->count(), 2);
}

TEST_F(SearchCaptureTest, FramePageIsCapturedOnce) {
    BatchSearch(QStringLiteral("x"));
    ASSERT_TRUE(WaitUntil([&] { return window->resultList()->count() == 2; }));
    window->resultList()->clear();
    // Follow a link inside the browser so that capture stays on.
    window->controls()->webBrowser->page()->runJavaScript(
        QStringLiteral("location.href = '%1';").arg(server.url("/frames")));
    ASSERT_TRUE(WaitForPage("/frames"));
    ASSERT_TRUE(WaitUntil([&] {
        return server.requestCount("/frame-a") >= 1 && server.requestCount("/frame-b") >= 1;
    }));
    ASSERT_TRUE(WaitUntil([&] { return window->resultList()->count() >= 1; }));
    ASSERT_TRUE(BrowserSettled(window->controls()->webBrowser));
    EXPECT_THAT(Records(), ElementsAre("http://framed.taobao.com"));
}

TEST_F(SearchCaptureTest, PlainTextAddressCapturesNothing) {
    BatchSearch(QStringLiteral("x"));
    ASSERT_TRUE(WaitUntil([&] { return window->resultList()->count() == 2; }));
    const qint64 stream_size = window->captureSession()->streamSize();
    window->controls()->webBrowser->page()->runJavaScript(
        QStringLiteral("location.href = '%1';").arg(server.url("/plain.txt")));
    ASSERT_TRUE(WaitForPage("/plain.txt"));
    ASSERT_TRUE(BrowserSettled(window->controls()->webBrowser));
    EXPECT_EQ(window->resultList()->count(), 2);
    EXPECT_EQ(window->pageText()->count(), 0);
    EXPECT_EQ(window->captureSession()->streamSize(), stream_size);
}

TEST_F(SearchCaptureTest, FailedPageCapturesNothingAndShowsNoError) {
    BatchSearch(QStringLiteral("x"));
    ASSERT_TRUE(WaitUntil([&] { return window->resultList()->count() == 2; }));
    const qint64 stream_size = window->captureSession()->streamSize();
    QStringList errors;
    window->setErrorReporter([&](QWidget*, const QString& message) { errors << message; });
    window->controls()->webBrowser->page()->runJavaScript(
        QStringLiteral("location.href = '%1';").arg(server.url("/missing")));
    ASSERT_TRUE(WaitForPage("/missing"));
    ASSERT_TRUE(BrowserSettled(window->controls()->webBrowser));
    EXPECT_TRUE(window->captureSession()->isEnabled());
    EXPECT_EQ(window->resultList()->count(), 2);
    EXPECT_EQ(window->pageText()->count(), 0);
    EXPECT_EQ(window->captureSession()->streamSize(), stream_size);
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(SearchCaptureTest, PageOfSeveralMegabytesIsCapturedWhole) {
    QByteArray big = "<html><body>\n";
    const QByteArray filler = "<p>电子元件 " + QByteArray(200, 'x') + "</p>\n";
    for (int i = 0; i < 16000; ++i) {
        big += filler;
        if (i % 100 == 0)
            big += "<p>http://big" + QByteArray::number(i) + ".<em>taobao.com</em></p>\n";
    }
    big += "<p>http://last.taobao.com</p></body></html>";
    ASSERT_GT(big.size(), 3 * 1024 * 1024);
    server.setPage("/s", big);
    BatchSearch(QStringLiteral("big"));
    ASSERT_TRUE(WaitUntil([&] { return window->resultList()->count() == 161; }, 60000));
    ASSERT_TRUE(BrowserSettled(window->controls()->webBrowser));
    const std::vector<std::string> records = Records();
    ASSERT_EQ(records.size(), 161u);
    EXPECT_EQ(records.front(), "http://big0.taobao.com");
    EXPECT_EQ(records.back(), "http://last.taobao.com");
    // The page text holds the markup's line breaks as CR LF, followed by CR LF.
    EXPECT_GT(window->captureSession()->streamSize(), big.size());
    EXPECT_TRUE(window->captureSession()->streamBytes().ends_with("</p></body>\r\n"));
    EXPECT_EQ(window->captureSession()->streamBytes().find("\n<p>"),
              window->captureSession()->streamBytes().find("\r\n<p>") + 1);
}

TEST_F(SearchCaptureTest, KeywordHistoryNewestFirstWithoutRepeats) {
    for (const QString& keyword :
         {QStringLiteral("a"), QStringLiteral("a"), QString(), QStringLiteral("b c")}) {
        ViewOnlySearch(keyword);
    }
    QStringList items;
    for (int i = 0; i < window->controls()->keywordBox->count(); ++i) {
        items << window->controls()->keywordBox->itemText(i);
    }
    EXPECT_EQ(items, (QStringList{"b c", "", "a"}));
    ASSERT_TRUE(WaitUntil([&] { return server.requestedPaths().contains("/s?wd=b%20c"); }));

    // Enter in the keyword box starts no search (Enter in the address bar opens
    // the address, as "打开" does).
    ASSERT_TRUE(WaitForPage("/s?wd=b%20c"));
    window->controls()->keywordBox->setEditText(QStringLiteral("enter"));
    QTest::keyClick(window->controls()->keywordBox->lineEdit(), Qt::Key_Return);
    ASSERT_TRUE(BrowserSettled(window->controls()->webBrowser));
    EXPECT_EQ(window->controls()->webBrowser->LocationURL(), server.url("/s?wd=b%20c"));
    EXPECT_EQ(window->controls()->keywordBox->count(), 3);
    // The browser may still fetch what the last page needs (its icon), but
    // no search for the typed text.
    EXPECT_FALSE(server.requestedPaths().contains(QStringLiteral("/s?wd=enter")));
}

TEST_F(SearchCaptureTest, SearchEmptiesPageTextOnly) {
    BatchSearch(QStringLiteral("x"));
    ASSERT_TRUE(WaitUntil([&] { return window->resultList()->count() == 2; }));
    ASSERT_GT(window->pageText()->count(), 0);
    const qint64 stream_size = window->captureSession()->streamSize();
    window->controls()->keywordBox->setEditText(QStringLiteral("y"));
    // Checked before the event loop runs again, so the new page has not arrived.
    window->controls()->batchSearchButton->click();
    EXPECT_EQ(window->pageText()->count(), 0);
    EXPECT_EQ(window->resultList()->count(), 2);
    EXPECT_GE(window->captureSession()->streamSize(), stream_size);
}

}  // namespace

namespace {

// "保存数据" (disabled, so its click is emitted here) scans the whole stream
// again with the prefix, marker and window length the layout holds then.
TEST_F(SearchCaptureTest, RescanUsesTheLayoutsParameters) {
    window->captureMarkup(QStringLiteral("<p>http://a.taobao.com</p><p>http://b.taobao.com</p>"));
    ASSERT_TRUE(WaitForScans());
    ASSERT_EQ(window->resultList()->count(), 2);
    const qint64 stream_size = window->captureSession()->streamSize();

    struct Case {
        qint64 window_length;
        const char* marker;
        qint64 added;
    };
    // "http://a.taobao.com" is 19 bytes.
    for (const Case& c : {Case{50, "taobao.com", 2}, Case{18, "taobao.com", 0},
                          Case{19, "taobao.com", 2}, Case{50, "nowhere.cn", 0}}) {
        window->controls()->windowLengthEdit->setWholeValue(c.window_length);
        window->controls()->markerBox->setEditText(QString::fromUtf8(c.marker));
        const qint64 before = window->resultList()->count();
        emit window->controls()->saveDataButton->clicked();
        ASSERT_TRUE(WaitForScans());
        EXPECT_EQ(window->resultList()->count() - before, c.added)
            << c.window_length << " " << c.marker;
    }
    EXPECT_EQ(window->captureSession()->streamSize(), stream_size);
    EXPECT_FALSE(window->controls()->saveDataButton->isEnabled());
}

}  // namespace
