#include "engines/engine.h"

#include <gtest/gtest.h>

#include <QUrl>
#include <QUrlQuery>

#include "core/search_address.h"
#include "engines/engine_catalog.h"

namespace {

const EngineCatalog& BuiltIn() {
    static const EngineCatalog catalog = EngineCatalog::load(QString());
    return catalog;
}

const Engine& BuiltInEngine(const char* id) {
    const Engine* engine = BuiltIn().find(QString::fromLatin1(id));
    EXPECT_NE(engine, nullptr) << id;
    return *engine;
}

Engine ReadEngine(const QByteArray& json) {
    EngineFileResult result = EngineFileReader::read(json, QStringLiteral("test.json"));
    EXPECT_TRUE(result.engine) << result.problem.message().toStdString();
    return result.engine.value_or(Engine());
}

TEST(EngineTest, FirstAndThirdPageOfEveryBuiltInEngine) {
    const QString keyword = QStringLiteral("电子+taobao.com");
    const QString q = QStringLiteral("%E7%94%B5%E5%AD%90+taobao.com");
    struct Case {
        const char* id;
        QString first, third;  // an empty third: no address (the page's own link leads there)
    };
    const Case cases[] = {
        {"baidu", "http://www.baidu.com/s?wd=" + q, QString()},
        {"google", "https://www.google.com/search?q=" + q + "&start=0",
         "https://www.google.com/search?q=" + q + "&start=20"},
        {"yahoo", "https://search.yahoo.com/search?p=" + q + "&b=1",
         "https://search.yahoo.com/search?p=" + q + "&b=21"},
        {"sogou", "https://www.sogou.com/web?query=" + q + "&page=1&ie=utf8",
         "https://www.sogou.com/web?query=" + q + "&page=3&ie=utf8"},
        {"bing", "https://cn.bing.com/search?q=" + q + "&first=1",
         "https://cn.bing.com/search?q=" + q + "&first=21"},
        {"so360", "https://www.so.com/s?q=" + q + "&pn=1", "https://www.so.com/s?q=" + q + "&pn=3"},
    };
    ASSERT_EQ(std::size(cases), static_cast<std::size_t>(EngineCatalog::builtInIds().size()));
    for (const Case& c : cases) {
        const Engine& engine = BuiltInEngine(c.id);
        const Engine::Address first = engine.firstPageAddress(keyword);
        EXPECT_TRUE(first.ok()) << c.id;
        EXPECT_EQ(first.address, c.first) << c.id;
        const Engine::Address third = engine.pageAddress(keyword, 3);
        EXPECT_EQ(third.ok(), !c.third.isEmpty()) << c.id;
        EXPECT_EQ(third.address, c.third) << c.id;
        EXPECT_EQ(engine.next(), c.third.isEmpty() ? Engine::Next::Link : Engine::Next::Address);
        // An engine's own result pages are not its security check.
        EXPECT_FALSE(engine.isCheckAddress(first.address)) << c.id;
        EXPECT_FALSE(engine.pageAddress(keyword, 0).ok()) << c.id;
    }
}

// The built-in Baidu searches exactly where the program's searches always went.
TEST(EngineTest, BaiduAddressIsTodaysByteForByte) {
    const Engine& baidu = BuiltInEngine("baidu");
    for (const char* keyword : {"电子+taobao.com", "a&b c", "AT&T", "50%#top", "", "A-z_0.9~",
                                "a=b/c?d", "c++ & 测试#1", "100%", "a=b", "\t\r\n", "ü€😀"}) {
        EXPECT_EQ(baidu.firstPageAddress(QString::fromUtf8(keyword)).address.toStdString(),
                  "http://www.baidu.com/s?wd=" + quillmere::FormEncodeQueryValue(keyword))
            << keyword;
    }
}

// A keyword is one value of the address: the engine's other parameters stay as they are.
TEST(EngineTest, KeywordIsOneValueOfTheAddress) {
    for (const char* id : {"google", "yahoo", "sogou", "bing", "so360"}) {
        const Engine& engine = BuiltInEngine(id);
        const QString plain = engine.pageAddress(QStringLiteral("x"), 3).address;
        for (const char* text : {"c++ & 测试#1", "100%", "a=b", "a b", "#", "&page=9"}) {
            const QString keyword = QString::fromUtf8(text);
            const Engine::Address address = engine.pageAddress(keyword, 3);
            const QUrl url(address.address, QUrl::StrictMode);
            ASSERT_TRUE(url.isValid()) << id << " " << text;
            EXPECT_TRUE(url.fragment().isEmpty()) << id << " " << text;
            const QUrlQuery query(url);
            const QUrlQuery plainQuery{QUrl(plain)};
            // The same parameters in the same order; only the keyword's value differs.
            ASSERT_EQ(query.queryItems().size(), plainQuery.queryItems().size())
                << id << " " << text;
            for (int i = 0; i < query.queryItems().size(); ++i) {
                const auto item = query.queryItems(QUrl::FullyDecoded)[i];
                const auto plainItem = plainQuery.queryItems(QUrl::FullyDecoded)[i];
                EXPECT_EQ(item.first, plainItem.first) << id << " " << text;
                if (plainItem.second == QLatin1String("x")) {
                    // "+" joins words as typed: a form reads it as a blank.
                    EXPECT_EQ(item.second, keyword) << id << " " << text;
                } else {
                    EXPECT_EQ(item.second, plainItem.second) << id << " " << text;
                }
            }
        }
    }
}

TEST(EngineTest, KeywordInTheEnginesEncoding) {
    const Engine gbk = ReadEngine(
        R"({"id": "g", "name": "G", "search": "http://g.example/s?q={query}&p={page}",
            "next": "address", "check": [], "query_encoding": "gbk"})");
    struct Case {
        const char* keyword;
        const char* expected;  // nullptr: GBK can't write it
    };
    const Case cases[] = {
        {"测试", "http://g.example/s?q=%B2%E2%CA%D4&p=2"},
        {"电子+taobao.com", "http://g.example/s?q=%B5%E7%D7%D3+taobao.com&p=2"},
        {"c++ & 测试#1", "http://g.example/s?q=c++%20%26%20%B2%E2%CA%D4%231&p=2"},
        {"abc", "http://g.example/s?q=abc&p=2"},
        {"", "http://g.example/s?q=&p=2"},
        {"测😀", nullptr},
        {"ภาษาไทย", nullptr},
    };
    for (const Case& c : cases) {
        const Engine::Address address = gbk.pageAddress(QString::fromUtf8(c.keyword), 2);
        EXPECT_EQ(address.ok(), c.expected != nullptr) << c.keyword;
        if (c.expected != nullptr) {
            EXPECT_EQ(address.address, QString::fromLatin1(c.expected)) << c.keyword;
        } else {
            EXPECT_TRUE(address.address.isEmpty()) << c.keyword;
            EXPECT_TRUE(address.problem.contains("GBK")) << address.problem.toStdString();
        }
    }
}

TEST(EngineTest, SecurityChecksOfTheBuiltInEngines) {
    struct Case {
        const char* id;
        const char* address;
        const char* title;
        bool expected;
    };
    const Case cases[] = {
        {"baidu", "https://wappass.baidu.com/static/captcha/tuxing.html?ak=x", "", true},
        {"baidu", "https://www.baidu.com/s?wd=a", "百度安全验证", true},
        {"baidu", "https://www.baidu.com/s?wd=wappass.baidu.com", "a_百度搜索", false},
        {"google", "https://www.google.com/sorry/index?continue=https://www.google.com/search", "",
         true},
        {"google", "https://sorry.google.com/sorry/IndexRedirect", "", true},
        {"google", "https://www.google.com/search?q=sorry", "", false},
        {"sogou", "http://www.sogou.com/antispider/?from=%2Fweb%3Fquery%3Da", "", true},
        {"bing", "https://cn.bing.com/turing/captcha/challenge", "", true},
        {"yahoo", "https://consent.yahoo.com/v2/collectConsent?sessionId=1", "", true},
        {"so360", "https://www.so.com/s?q=a", "", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(BuiltInEngine(c.id).isCheckPage(QString::fromUtf8(c.address),
                                                  QString::fromUtf8(c.title)),
                  c.expected)
            << c.id << " " << c.address;
    }
}

TEST(EngineTest, NextPageLinkByTheEnginesCaptions) {
    const QString pager = QStringLiteral(
        R"(<div id="page"><a href="/s?wd=a&amp;pn=0">1</a>)"
        R"(<a class="n" href="/s?wd=a&amp;pn=10">下一页 &gt;</a><a href="/en">Next</a></div>)");
    EXPECT_EQ(BuiltInEngine("baidu").nextPageHref(pager), QStringLiteral("/s?wd=a&pn=10"));
    const Engine english = ReadEngine(
        R"({"id": "e", "name": "E", "search": "http://e.example/?q={query}", "next": "link",
            "next_link_texts": ["Next"], "check": []})");
    EXPECT_EQ(english.nextPageHref(pager), QStringLiteral("/en"));
    EXPECT_EQ(english.nextPageHref(QStringLiteral("<a href=\"x\">1</a>")), QString());
}

}  // namespace
