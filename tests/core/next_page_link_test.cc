#include "core/next_page_link.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace quillmere {
namespace {

struct Case {
    const char* name;
    std::string markup;
    std::string expected;
};

// Pagers with the one caption "下一页".
std::vector<Case> CaptionCases() {
    return {
        {"search engine pager",
         R"(<div id="page"><a href="/s?wd=a&amp;pn=0">1</a><strong>2</strong>)"
         R"(<a href="/s?wd=a&amp;pn=20&amp;oq=a">3</a>)"
         R"(<a class="n" href="/s?wd=a&amp;pn=10&amp;ie=utf-8">下一页 &gt;</a></div>)",
         "/s?wd=a&pn=10&ie=utf-8"},
        {"previous page link comes first",
         R"(<a class="n" href="/s?pn=0">&lt; 上一页</a><a class="n" href="/s?pn=20">下一页&gt;</a>)",
         "/s?pn=20"},
        {"nested tags and blanks around the text",
         "<A CLASS=n HREF='next.html'>\n  <span class=\"pc\"><i></i>下一页</span> <b>&gt;</b></A>",
         "next.html"},
        {"caption written as numeric references", R"(<a href="p2">&#x4E0B;&#19968;&#39029;</a>)",
         "p2"},
        {"leading no-break space", R"(<a href="p3">&nbsp;下一页</a>)", "p3"},
        {"unquoted href", "<a href=/s?pn=30>下一页</a>", "/s?pn=30"},
        {"text must begin with the caption", R"(<a href="x">去下一页</a>)", ""},
        {"a link that only mentions it later", R"(<a href="x">第2页 下一页</a>)", ""},
        {"no href: keeps looking", R"(<a>下一页</a><a href="later">下一页</a>)", "later"},
        {"caption outside links", "<p>下一页</p><a href=\"x\">1</a>", ""},
        {"inside a script", "<script>var s='<a href=\"s\">下一页</a>';</script>", ""},
        {"inside a comment", "<!-- <a href=\"c\">下一页</a> -->", ""},
        {"abbr is not a link", "<abbr href=\"b\">下一页</abbr>", ""},
        {"unclosed link at the end", "<a href=\"end\">下一页", "end"},
        {"empty markup", "", ""},
        {"truncated tag", "<a href=\"", ""},
    };
}

TEST(NextPageLinkTest, FindsTheLinkBeginningWithTheCaption) {
    for (const Case& c : CaptionCases()) {
        EXPECT_EQ(FindNextPageHref(c.markup), c.expected) << c.name;
    }
}

// An engine's list of captions holding only "下一页" finds what the one caption finds.
TEST(NextPageLinkTest, ListWithTheOneCaptionFindsTheSame) {
    for (const Case& c : CaptionCases()) {
        EXPECT_EQ(FindNextPageHref(c.markup, {"下一页"}), c.expected) << c.name;
    }
}

TEST(NextPageLinkTest, ListOfCaptions) {
    const std::vector<std::string> captions = {"下一页", "Next"};
    const Case cases[] = {
        {"the first link with any caption", R"(<a href="en">Next &gt;</a><a href="zh">下一页</a>)",
         "en"},
        {"ASCII letters in either case", R"(<a href="p">&nbsp; NEXT page</a>)", "p"},
        {"a caption must begin the text", R"(<a href="x">Go Next</a><a href="y">下一页</a>)", "y"},
        {"neither caption", R"(<a href="x">Previous</a>)", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FindNextPageHref(c.markup, captions), c.expected) << c.name;
    }
    // An empty caption would take any link: it is ignored.
    EXPECT_EQ(FindNextPageHref(R"(<a href="x">1</a><a href="y">Next</a>)", {"", "Next"}), "y");
    EXPECT_EQ(FindNextPageHref(R"(<a href="x">1</a>)", {""}), "");
    EXPECT_EQ(FindNextPageHref(R"(<a href="x">下一页</a>)", {}), "");
}

TEST(NextPageLinkTest, DecodesReferences) {
    struct Case {
        std::string text;
        std::string expected;
    };
    const Case cases[] = {
        {"a&amp;b&lt;c&gt;d&quot;e&apos;f", "a&b<c>d\"e'f"},
        {"&#62;&#x3e;&#X3E;", ">>>"},
        {"&#x4E0B;", "下"},
        {"&#0;&#xD800;&#99999999;", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"&unknown; & &amp &#; &#x;", "&unknown; & &amp &#; &#x;"},
    };
    for (const Case& c : cases) EXPECT_EQ(DecodeHtmlEntities(c.text), c.expected) << c.text;
}

// Saved result pages of the search engine, as the browser delivers them.
TEST(NextPageLinkTest, RealResultPages) {
    // The pages live beside the clone, in ../shared/fixtures/serp; a clone
    // elsewhere has none.
    const std::filesystem::path dir =
        std::filesystem::absolute(QUILLMERE_SERP_DIR).lexically_normal();
    if (!std::filesystem::is_directory(dir)) {
        GTEST_SKIP() << "no saved result pages: they are expected in the folder " << dir.string();
    }
    int pages = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        if (entry.path().extension() != ".html") continue;
        std::ifstream file(entry.path(), std::ios::binary);
        std::stringstream markup;
        markup << file.rdbuf();
        const std::string href = FindNextPageHref(markup.str());
        EXPECT_TRUE(href.starts_with("/s?wd=")) << entry.path() << ": " << href;
        EXPECT_NE(href.find("&pn="), std::string::npos) << entry.path() << ": " << href;
        EXPECT_EQ(href.find("&amp;"), std::string::npos) << entry.path() << ": " << href;
        ++pages;
    }
    EXPECT_GT(pages, 0);
}

}  // namespace
}  // namespace quillmere
