// The page source against pages served by a local HTTP server: loads, completions, addresses and
// the body markup, with no view.
#include "capture/page_source.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QHostAddress>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>
#include <memory>
#include <optional>
#include <vector>

#include "testing/local_http_server.h"

namespace {

using ::testing::ElementsAre;

// Generous: the engine takes seconds to start, and a loaded machine reads a
// page of megabytes slowly.
constexpr int kTimeoutMs = 90000;

// A 1x1 PNG image.
constexpr char kPng[] =
    "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x01\x00\x00"
    "\x00\x01\x08\x02\x00\x00\x00\x90\x77\x53\xde\x00\x00\x00\x0c\x49\x44\x41\x54\x78\x9c\x63"
    "\xf8\xcf\xc0\x00\x00\x03\x01\x01\x00\xc9\xfe\x92\xef\x00\x00\x00\x00\x49\x45\x4e\x44\xae"
    "\x42\x60\x82";

class PageSourceTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server_.start());
        server_.setPage("/done", "<html><body>done</body></html>");
    }

    // Navigates and waits for the next completed(); returns its argument.
    std::optional<bool> Load(const QString& address) {
        const qsizetype before = complete_.size();
        pages_.load(address);
        if (!QTest::qWaitFor([&] { return complete_.size() > before; }, kTimeoutMs)) {
            return std::nullopt;
        }
        return complete_.at(before).at(0).toBool();
    }

    // Loads one more page and returns the ok arguments of every completed()
    // that came before its own: extra or late emissions of the earlier loads
    // show up here.
    std::vector<bool> CompletionsBeforeBarrier() {
        const qsizetype before = complete_.size();
        pages_.load(server_.url("/done"));
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                return complete_.size() > before && complete_.last().at(0).toBool() &&
                       pages_.address() == server_.url("/done");
            },
            kTimeoutMs));
        std::vector<bool> oks;
        for (qsizetype i = 0; i + 1 < complete_.size(); ++i) {
            oks.push_back(complete_.at(i).at(0).toBool());
        }
        return oks;
    }

    std::optional<QString> Markup() {
        bool called = false;
        std::optional<QString> markup;
        pages_.bodyMarkup([&](std::optional<QString> result) {
            called = true;
            markup = std::move(result);
        });
        EXPECT_TRUE(QTest::qWaitFor([&] { return called; }, kTimeoutMs));
        return markup;
    }

    LocalHttpServer server_;
    PageSource pages_;
    QSignalSpy complete_{&pages_, &PageSource::completed};
};

TEST_F(PageSourceTest, BeforeAnyNavigationShowsBlankPage) {
    EXPECT_EQ(pages_.address(), QString());
    EXPECT_EQ(Markup(), QStringLiteral("<body></body>"));
}

TEST_F(PageSourceTest, LoadsPageWithOneCompletionAndItsAddress) {
    server_.setPage("/a.html", "<html><body><p>a</p></body></html>");
    EXPECT_EQ(Load(server_.url("/a.html")), true);
    EXPECT_EQ(pages_.address(), server_.url("/a.html"));
    EXPECT_THAT(CompletionsBeforeBarrier(), ElementsAre(true));
    EXPECT_EQ(server_.requestCount("/a.html"), 1);
}

TEST_F(PageSourceTest, SendsAddressAsTypedAndReportsItEncoded) {
    server_.setPage("/s", "<html><body>results</body></html>");
    EXPECT_EQ(Load(server_.url(QStringLiteral("/s?wd=中文 a+b"))), true);
    const QString wire = "/s?wd=%E4%B8%AD%E6%96%87%20a+b";
    EXPECT_THAT(server_.requestedPaths(), ::testing::Contains(wire));
    EXPECT_EQ(pages_.address(), server_.url(wire));
}

TEST_F(PageSourceTest, FramesAndFragmentsAddNoCompletions) {
    server_.setPage("/framed.html",
                    "<html><body><iframe src='/f1.html'></iframe>"
                    "<iframe src='/f2.html'></iframe><p id='part'>x</p></body></html>");
    server_.setPage("/f1.html", "<html><body>one</body></html>");
    server_.setPage("/f2.html", "<html><body>two</body></html>");
    EXPECT_EQ(Load(server_.url("/framed.html")), true);
    EXPECT_EQ(server_.requestCount("/f1.html"), 1);
    EXPECT_EQ(server_.requestCount("/f2.html"), 1);
    EXPECT_EQ(Markup(),
              QStringLiteral("<body><iframe src=\"/f1.html\"></iframe><iframe src=\"/f2.html\">"
                             "</iframe><p id=\"part\">x</p></body>"));

    pages_.load(server_.url("/framed.html#part"));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return pages_.address() == server_.url("/framed.html#part"); }, kTimeoutMs));
    EXPECT_EQ(server_.requestCount("/framed.html"), 1);
    EXPECT_THAT(CompletionsBeforeBarrier(), ElementsAre(true));
}

TEST_F(PageSourceTest, FailedLoadsCompleteOnceWithFailure) {
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    const QString refused =
        QStringLiteral("http://127.0.0.1:%1/gone.html").arg(closed.serverPort());
    closed.close();
    for (const QString& address : {refused, server_.url("/missing.html")}) {
        SCOPED_TRACE(address.toStdString());
        complete_.clear();
        EXPECT_EQ(Load(address), false);
        EXPECT_EQ(pages_.address(), address);
        EXPECT_THAT(CompletionsBeforeBarrier(), ElementsAre(false));
    }
}

TEST_F(PageSourceTest, AddressWithoutASchemeCompletesAsTheBlankPage) {
    for (const QString& address :
         {QStringLiteral("www.example.com"), QStringLiteral("not a url")}) {
        SCOPED_TRACE(address.toStdString());
        EXPECT_EQ(Load(server_.url("/done")), true);
        EXPECT_EQ(Load(address), true);
        EXPECT_EQ(pages_.address(), QStringLiteral("about:blank"));
    }
}

TEST_F(PageSourceTest, EmptyOrMalformedAddressLoadsNothing) {
    for (const QString& address : {QString(), QStringLiteral("http://"),
                                   QStringLiteral("ht tp://x"), QStringLiteral("http://[::1")}) {
        SCOPED_TRACE(address.toStdString());
        complete_.clear();
        pages_.load(address);
        EXPECT_THAT(CompletionsBeforeBarrier(), ElementsAre());
    }
}

TEST_F(PageSourceTest, HangingPageNeverCompletesAndIsDroppedSilently) {
    server_.setHangingPage("/hang.html", "<html><body><p>start");
    pages_.load(server_.url("/hang.html"));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return Markup() == QStringLiteral("<body><p>start</p></body>"); }, kTimeoutMs));
    EXPECT_EQ(complete_.size(), 0);
    EXPECT_THAT(CompletionsBeforeBarrier(), ElementsAre());
}

struct MarkupCase {
    const char* name;
    QByteArray page;
    QByteArray contentType;
    std::optional<QString> markup;
};

void PrintTo(const MarkupCase& c, std::ostream* os) {
    *os << c.name;
}

class BodyMarkupTest : public PageSourceTest, public ::testing::WithParamInterface<MarkupCase> {};

TEST_P(BodyMarkupTest, ReadsTopLevelBody) {
    server_.setPage("/page", GetParam().page, GetParam().contentType);
    ASSERT_EQ(Load(server_.url("/page")), true);
    EXPECT_EQ(Markup(), GetParam().markup);
}

// Markup comes back as the engine's DOM serialises it: lower-case tags, quoted
// attributes, white space after the end tags moved into the body.
const MarkupCase kMarkupCases[] = {
    {"ChineseText",
     QStringLiteral("<HTML><HEAD><TITLE>t</TITLE></HEAD><BODY class=x>\n"
                    "<P>中文 <EM>强调</EM> text</P>\n</BODY></HTML>\n")
         .toUtf8(),
     "text/html; charset=utf-8",
     QStringLiteral("<body class=\"x\">\n<p>中文 <em>强调</em> text</p>\n\n</body>")},
    {"EmptyBody", "<html><head></head><body></body></html>", "text/html",
     QStringLiteral("<body></body>")},
    {"PlainText", "just text", "text/plain", std::nullopt},
    {"Image", QByteArray(kPng, sizeof(kPng) - 1), "image/png", std::nullopt},
    {"XhtmlWithoutBody",
     "<html xmlns='http://www.w3.org/1999/xhtml'><head><title>t</title></head></html>",
     "application/xhtml+xml", std::nullopt},
    {"XhtmlWithBody",
     "<html xmlns='http://www.w3.org/1999/xhtml'><head><title>t</title></head>"
     "<body><p>x</p></body></html>",
     "application/xhtml+xml",
     QStringLiteral("<body xmlns=\"http://www.w3.org/1999/xhtml\"><p>x</p></body>")},
    // The page's own scripts tamper with what a script in their world would read.
    {"PageOverridesPrototypes",
     "<html><head><script>"
     "Object.defineProperty(Element.prototype, 'outerHTML', {get: () => 'fake'});"
     "Object.defineProperty(Document.prototype, 'contentType', {get: () => 'text/plain'});"
     "</script></head><body><p>real</p></body></html>",
     "text/html", QStringLiteral("<body><p>real</p></body>")},
    {"PageOverridesBodyAndItsMarkup",
     "<html><head><script>"
     "document.addEventListener('DOMContentLoaded', () => {"
     "  Object.defineProperty(document.body, 'outerHTML', {get: () => 'fake'});"
     "  Object.defineProperty(document, 'body', {get: () => null});"
     "});"
     "</script></head><body><p>real</p></body></html>",
     "text/html", QStringLiteral("<body><p>real</p></body>")},
};

INSTANTIATE_TEST_SUITE_P(Pages, BodyMarkupTest, ::testing::ValuesIn(kMarkupCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PageSourceTest, LargeBodyRoundTripsWhole) {
    QString text;
    while (text.toUtf8().size() < 3 * 1024 * 1024) {
        for (int i = 0; i < 1000; ++i) {
            text += QStringLiteral("中文记录 http://a.example/item%1\n").arg(text.size());
        }
    }
    const QString body = "<body><p>" + text + "</p></body>";
    server_.setPage("/big.html", ("<html><head></head>" + body + "</html>").toUtf8());
    ASSERT_EQ(Load(server_.url("/big.html")), true);
    const std::optional<QString> markup = Markup();
    ASSERT_TRUE(markup.has_value());
    EXPECT_EQ(markup->size(), body.size());
    EXPECT_TRUE(*markup == body);  // not EXPECT_EQ: a failure would print megabytes
}

TEST(PageSourceLifetimeTest, PendingReadIsDroppedWhenThePageSourceIsDestroyed) {
    LocalHttpServer server;
    ASSERT_TRUE(server.start());
    server.setPage("/a.html", "<html><body>a</body></html>");
    auto pages = std::make_unique<PageSource>();
    QSignalSpy complete(pages.get(), &PageSource::completed);
    pages->load(server.url("/a.html"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !complete.isEmpty(); }, kTimeoutMs));
    bool called = false;
    pages->bodyMarkup([&](std::optional<QString>) { called = true; });
    pages.reset();
    // An answer that comes after its page source has gone must never reach the callback.
    QTest::qWait(1000);  // nothing may arrive within 1000 ms
    EXPECT_FALSE(called);
}

}  // namespace
