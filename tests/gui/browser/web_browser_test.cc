// The window's browser view over the capture's page: what the page source
// loads, the view shows and reports, and what the view loads, the page source
// completes (one page, two ends).
#include "gui/browser/web_browser.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QUrl>

#include "capture/page_source.h"
#include "testing/local_http_server.h"
#include "testing/wait_until.h"

namespace {

// Generous: the engine's first start under a virtual display takes seconds.
constexpr int kTimeoutMs = 30000;

TEST(WebBrowserTest, ShowsThePageSourcesPage) {
    LocalHttpServer server;
    ASSERT_TRUE(server.start());
    server.setPage("/a.html", "<html><head><title>A</title></head><body>a</body></html>");
    server.setPage("/b.html", "<html><head><title>B</title></head><body>b</body></html>");
    PageSource pages(NewWindowPage());
    WebBrowser view;
    view.setPage(pages.page());
    view.resize(800, 600);
    view.show();
    QSignalSpy shown(&view, &WebBrowser::documentCompleted);
    QSignalSpy completed(&pages, &PageSource::completed);

    pages.load(server.url("/a.html"));
    ASSERT_TRUE(WaitUntil([&] { return shown.size() == 1 && completed.size() == 1; }, kTimeoutMs));
    EXPECT_TRUE(shown.at(0).at(0).toBool());
    EXPECT_EQ(view.address(), server.url("/a.html"));
    EXPECT_EQ(completed.at(0).at(2).toString(), QStringLiteral("A"));

    view.load(server.url("/b.html"));
    ASSERT_TRUE(WaitUntil([&] { return shown.size() == 2 && completed.size() == 2; }, kTimeoutMs));
    EXPECT_EQ(completed.at(1).at(1).toUrl(), QUrl(server.url("/b.html")));
    EXPECT_EQ(pages.address(), server.url("/b.html"));
    EXPECT_EQ(pages.page(), view.page());
}

}  // namespace
