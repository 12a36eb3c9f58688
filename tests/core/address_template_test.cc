#include "core/address_template.h"

#include <gtest/gtest.h>

namespace quillmere {
namespace {

TEST(AddressTemplateTest, ValidTemplatesAndWhatTheyUse) {
    struct Case {
        const char* templ;
        bool uses_page, uses_offset;
    };
    const Case cases[] = {
        {"http://www.baidu.com/s?wd={query}", false, false},
        {"HTTPS://www.sogou.com/web?query={query}&page={page}", true, false},
        {"https://www.google.com/search?q={query}&start={offset}", true, true},
        {"https://cn.bing.com/search?q={query}&first={offset1}", true, true},
        {"http://127.0.0.1:8080/find/{query}?again={query}", false, false},
        {"http://例子.中国/s?q={query}", false, false},
    };
    for (const Case& c : cases) {
        const AddressTemplateCheck check = CheckAddressTemplate(c.templ);
        EXPECT_TRUE(check.ok()) << c.templ << ": " << check.problem;
        EXPECT_EQ(check.uses_page, c.uses_page) << c.templ;
        EXPECT_EQ(check.uses_offset, c.uses_offset) << c.templ;
    }
}

TEST(AddressTemplateTest, InvalidTemplatesSayWhy) {
    struct Case {
        const char* templ;
        const char* problem_part;
    };
    const Case cases[] = {
        {"ftp://search.example/{query}", "http:// or https://"},
        {"www.baidu.com/s?wd={query}", "http:// or https://"},
        {"javascript:alert({query})", "http:// or https://"},
        {"http:///s?wd={query}", "no host"},
        {"http://{query}.example/", "host holds a placeholder"},
        {"http://search.example/s?q=a b&x={query}", "blank"},
        {"http://search.example/s?q={query}\t", "blank"},
        {"http://search.example/s?q=1", "no {query}"},
        {"http://search.example/s?q={Query}", "unknown placeholder {Query}"},
        {"http://search.example/s?q={query}&n={pages}", "unknown placeholder {pages}"},
        {"http://search.example/s?q={query", "without its \"}\""},
        {"http://search.example/s?q={{query}", "without its \"}\""},
        {"http://search.example/s?q={query}}", "without its \"{\""},
        {"", "http:// or https://"},
    };
    for (const Case& c : cases) {
        const AddressTemplateCheck check = CheckAddressTemplate(c.templ);
        EXPECT_FALSE(check.ok()) << c.templ;
        EXPECT_NE(check.problem.find(c.problem_part), std::string::npos)
            << c.templ << ": " << check.problem;
    }
}

TEST(AddressTemplateTest, PagesAndOffsets) {
    const std::string templ = "http://s.example/?q={query}&p={page}&o={offset}&f={offset1}";
    EXPECT_EQ(FillAddressTemplate(templ, "x", 1, 10), "http://s.example/?q=x&p=1&o=0&f=1");
    EXPECT_EQ(FillAddressTemplate(templ, "x", 3, 10), "http://s.example/?q=x&p=3&o=20&f=21");
    EXPECT_EQ(FillAddressTemplate(templ, "x", 2, 50), "http://s.example/?q=x&p=2&o=50&f=51");
    // Every {query} is filled; the rest is kept byte for byte.
    EXPECT_EQ(FillAddressTemplate("http://s.example/{query}/?Q={query}#top", "a", 1, 10),
              "http://s.example/a/?Q=a#top");
    EXPECT_EQ(FillAddressTemplate("http://s.example/?q={query}", "x", 1000000, 1000),
              "http://s.example/?q=x");
}

// The keyword is one value: nothing in it ends the value or starts another.
TEST(AddressTemplateTest, KeywordNeverChangesTheOtherParts) {
    struct Case {
        std::string keyword, expected;
    };
    const Case cases[] = {
        {"c++ & 测试#1", "http://s.example/?q=c++%20%26%20%E6%B5%8B%E8%AF%95%231&page=2"},
        {"100%", "http://s.example/?q=100%25&page=2"},
        {"a=b", "http://s.example/?q=a%3Db&page=2"},
        {"a+b", "http://s.example/?q=a+b&page=2"},
        {"{page}", "http://s.example/?q=%7Bpage%7D&page=2"},
        {"x?y/z", "http://s.example/?q=x%3Fy%2Fz&page=2"},
        // GBK bytes of "测试" as the engine's encoding gives them.
        {"\xB2\xE2\xCA\xD4", "http://s.example/?q=%B2%E2%CA%D4&page=2"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FillAddressTemplate("http://s.example/?q={query}&page={page}", c.keyword, 2, 10),
                  c.expected)
            << c.keyword;
    }
}

}  // namespace
}  // namespace quillmere
