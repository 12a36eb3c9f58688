// The search engines in the window: the boxes and the list "更多引擎…", at
// least one ticked and remembered, engine files that are not valid said once,
// each keyword searched on each ticked engine in turn (the pane, the CSV's
// 引擎 column, a security check of the second engine), and a keyword reaching
// the engine as one value of its address.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QStatusBar>
#include <QTemporaryDir>

#include "capture/capture_controller.h"
#include "gui/browser/web_browser.h"
#include "gui/dialogs/keyword_list_dialog.h"
#include "gui/main_window/main_window.h"
#include "gui/testing/main_window_fixture.h"
#include "testing/local_engines.h"
#include "testing/record_pages.h"
#include "testing/wait_until.h"

namespace {

// 必应 of the local server, beside 百度 and 谷歌 (LocalEngines).
const QStringList kLocalEngines = {
    QStringLiteral(R"({"id": "bing", "name": "必应", "name_en": "Bing",
        "search": "%1/b?q={query}", "next": "link", "next_link_texts": ["Next"],
        "check": []})"),
};

class EngineChoiceTest : public MainWindowTest {
protected:
    MainWindowConfig EngineConfig() const {
        MainWindowConfig config = LocalConfig();
        config.capture.engines = LocalEngines(server.port(), kLocalEngines);
        return config;
    }
    void OpenWithEngines() {
        driver.reset();
        driver = std::make_unique<MainWindowDriver>(EngineConfig());
        ASSERT_TRUE(driver->show());
    }
    void ServeGoogle(const QString& keyword, int pages) {
        for (int page = 1; page <= pages; ++page) {
            server.setPage(GooglePath(keyword, page), GooglePage(keyword, page));
        }
    }
    // The requests for result pages of either engine, in order.
    QStringList ResultRequests() const {
        QStringList out;
        for (const QString& path : server.requestedPaths()) {
            if (path.startsWith(QStringLiteral("/s?")) || path.startsWith(QStringLiteral("/g"))) {
                out << path;
            }
        }
        return out;
    }
};

TEST_F(EngineChoiceTest, BoxesAndListChooseAtLeastOneAndAreRemembered) {
    OpenWithEngines();
    // 百度 alone by default; the list holds the engines beyond the four boxes.
    EXPECT_EQ(driver->chosenEngines(), QStringList{"baidu"});
    EXPECT_EQ(driver->moreEngineCaptions(), (QStringList{"必应", "360搜索"}));
    // The last ticked engine stays ticked.
    driver->setEngineTicked(QStringLiteral("baidu"), false);
    EXPECT_EQ(driver->chosenEngines(), QStringList{"baidu"});
    driver->chooseEngines({QStringLiteral("google"), QStringLiteral("bing")});
    EXPECT_EQ(driver->chosenEngines(), (QStringList{"google", "bing"}));
    EXPECT_EQ(driver->controller()->chosenEngines(), (QStringList{"google", "bing"}));
    ASSERT_TRUE(driver->waitForSettings());

    OpenWithEngines();
    EXPECT_EQ(driver->chosenEngines(), (QStringList{"google", "bing"}));
    EXPECT_EQ(driver->controller()->chosenEngines(), (QStringList{"google", "bing"}));
}

TEST_F(EngineChoiceTest, EachKeywordOnEachTickedEngineInTurn) {
    ServeChain(server, QStringLiteral("a"), 2);
    ServeChain(server, QStringLiteral("b"), 2);
    ServeGoogle(QStringLiteral("a"), 2);
    ServeGoogle(QStringLiteral("b"), 2);
    OpenWithEngines();
    driver->chooseEngines({QStringLiteral("baidu"), QStringLiteral("google")});
    driver->setBatch(2);
    ASSERT_TRUE(driver->startKeywordList(QStringLiteral("a\nb")));
    // The pane names the engine when there are several.
    EXPECT_TRUE(
        driver->batchStatusText().startsWith(QStringLiteral("关键字 1/2 · 百度 · 第 1/2 页")))
        << driver->batchStatusText().toStdString();
    ASSERT_TRUE(WaitUntil([&] { return driver->batchEnded(); }, 60000));
    EXPECT_EQ(driver->batchStatusText(), QStringLiteral("批量结束：已完成"));
    EXPECT_EQ(ResultRequests(),
              (QStringList{"/s?wd=a", "/s?wd=a&pn=10", "/g?q=a&page=1", "/g?q=a&page=2", "/s?wd=b",
                           "/s?wd=b&pn=10", "/g?q=b&page=1", "/g?q=b&page=2"}));
    ASSERT_TRUE(driver->waitForCapture());
    // Each row's engine is the CSV's last column, by its caption.
    QStringList engines;
    const QStringList rows =
        QString::fromUtf8(driver->csv()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    for (const QString& row : rows) engines << row.section(QLatin1Char(','), -1);
    EXPECT_EQ(engines, (QStringList{"引擎", "百度", "百度", "谷歌", "谷歌", "百度", "百度", "谷歌",
                                    "谷歌"}));
    EXPECT_EQ(rows.value(3).section(QLatin1Char(','), 0, 1),
              QStringLiteral("http://a-g1.taobao.com,a"));
}

TEST_F(EngineChoiceTest, TheSecondEnginesSecurityCheckPausesTheBatch) {
    ServeChain(server, QStringLiteral("v"), 1);
    server.setPage(QStringLiteral("/g?q=v&page=1"),
                   "<html><head><title>谷歌验证</title></head><body>check</body></html>");
    server.setPage(QStringLiteral("/g?q=v&page=2"), GooglePage(QStringLiteral("v"), 2));
    OpenWithEngines();
    driver->chooseEngines({QStringLiteral("baidu"), QStringLiteral("google")});
    driver->setBatch(2);
    ASSERT_TRUE(driver->startKeywordList(QStringLiteral("v")));
    ASSERT_TRUE(WaitUntil(
        [&] { return driver->batchStatusText() == QStringLiteral("请在浏览网页中完成安全验证"); }));
    EXPECT_EQ(driver->currentPage(), Page::Browse);
    // Nothing is requested while the batch waits for the user (a fixed wait:
    // it checks that nothing happens).
    EXPECT_FALSE(WaitUntil(
        [&] { return server.requestedPaths().contains(QStringLiteral("/g?q=v&page=2")); }, 1000));
    // The user passes the check: the engine shows its first result page.
    server.setPage(QStringLiteral("/g?q=v&page=1"), GooglePage(QStringLiteral("v"), 1));
    driver->browser()->load(server.url(QStringLiteral("/g?q=v&page=1")));
    ASSERT_TRUE(WaitUntil([&] { return driver->batchEnded(); }, 60000));
    EXPECT_EQ(driver->batchStatusText(), QStringLiteral("批量结束：已完成"));
    EXPECT_EQ(ResultRequests(),
              (QStringList{"/s?wd=v", "/g?q=v&page=1", "/g?q=v&page=1", "/g?q=v&page=2"}));
}

// "组合" in the keyword list: every template x keyword pair, keyword by
// keyword; a template without {kw} is said and the list stays; remembered.
TEST_F(EngineChoiceTest, TemplatesTimesKeywordsInTheKeywordList) {
    OpenWithEngines();
    KeywordListDialog* dialog = driver->openKeywordList();
    ASSERT_NE(dialog, nullptr);
    driver->fillKeywordList(QStringLiteral("手机\n耳机"));
    driver->combineTemplates(QStringLiteral("site:taobao.com {kw}\n\n{kw} 店铺"));
    EXPECT_EQ(dialog->keywords(), (QStringList{"site:taobao.com 手机", "手机 店铺",
                                               "site:taobao.com 耳机", "耳机 店铺"}));
    EXPECT_EQ(driver->templateStatus(), QString());

    driver->fillKeywordList(QStringLiteral("a"));
    driver->combineTemplates(QStringLiteral("{kw} x\nsame words"));
    EXPECT_EQ(driver->templateStatus(), QStringLiteral("第 2 行的模板没有 {kw}：same words"));
    EXPECT_EQ(dialog->keywords(), QStringList{"a"});

    // No template: the keywords as they are.
    driver->combineTemplates(QString());
    EXPECT_EQ(dialog->keywords(), QStringList{"a"});
    EXPECT_EQ(driver->templateStatus(), QString());

    driver->combineTemplates(QStringLiteral("site:taobao.com {kw}"));
    ASSERT_TRUE(driver->waitForSettings());
    driver->cancelKeywordList();
    OpenWithEngines();
    EXPECT_EQ(driver->templatesText(), QStringLiteral("site:taobao.com {kw}"));
}

// A keyword is one value of the address, whatever it holds.
TEST_F(EngineChoiceTest, KeywordReachesTheEngineAsOneValue) {
    OpenWithEngines();
    driver->chooseEngines({QStringLiteral("google")});
    const struct {
        const char* keyword;
        const char* target;
    } cases[] = {
        {"c++ & 测试#1", "/g?q=c++%20%26%20%E6%B5%8B%E8%AF%95%231&page=1"},
        {"100%", "/g?q=100%25&page=1"},
        {"a=b", "/g?q=a%3Db&page=1"},
    };
    for (const auto& c : cases) {
        server.setPage(QString::fromLatin1(c.target), "<html><body>found</body></html>");
        driver->batchSearch(QString::fromUtf8(c.keyword));
        EXPECT_TRUE(WaitUntil([&] {
            return server.requestedPaths().contains(QString::fromLatin1(c.target));
        })) << c.keyword
            << ": " << server.requestedPaths().join(' ').toStdString();
    }
}

TEST_F(EngineChoiceTest, AnEngineFileThatIsNotValidIsSaidOnce) {
    QTemporaryDir folder;
    QFile file(folder.filePath(QStringLiteral("mine.json")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("{\n  \"id\": \"mine\",\n  \"next\": \"page\"\n}\n");
    file.close();
    MainWindowConfig config = LocalConfig();
    config.capture.engines =
        std::make_shared<const EngineCatalog>(EngineCatalog::load(folder.path()));
    driver = std::make_unique<MainWindowDriver>(config);
    ASSERT_TRUE(driver->show());
    const QString said =
        ChildNamed<QStatusBar>(driver->window(), QStringLiteral("statusBar"))->currentMessage();
    EXPECT_TRUE(said.startsWith(QStringLiteral("引擎文件无效，已略去：") + file.fileName() + ":"))
        << said.toStdString();
    // The other engines are there.
    EXPECT_EQ(driver->moreEngineCaptions(), (QStringList{"必应", "360搜索"}));
}

}  // namespace
