/*
 * Tests fix how an address is judged as a check page: CheckPatternProblem explains why a pattern
 * is unusable, AddressMatchesCheckPattern matches a host with its subdomains plus an optional path
 * beginning, and IsCheckPage accepts a page by such a pattern or by a caption found in its title.
 */
#include "core/check_address.h"

#include <gtest/gtest.h>

namespace quillmere {
namespace {

TEST(CheckAddressTest, PatternsSayWhyTheyAreNotValid) {
    // Good patterns include an IP address with a path and a host with a trailing dot; each must
    // give an empty problem.
    for (const char* good : {"wappass.baidu.com", "google.com/sorry/", "sogou.com/antispider",
                             "127.0.0.1/check", "sorry.google.com."}) {
        EXPECT_EQ(CheckPatternProblem(good), "") << good;
    }
    struct Case {
        const char* pattern;
        const char* problem_part;
    };
    // Only a fragment of each message is required, so its wording may change; a lone dot counts as
    // having no host, and a query, a fragment and a user part all expect the quoted question mark.
    const Case cases[] = {
        {"", "empty"},
        {"https://wappass.baidu.com", "scheme"},
        {"/sorry/", "no host"},
        {".", "no host"},
        {"a.example:8080/x", "port"},
        {"a.example/x?y=1", "\"?\""},
        {"a.example/#x", "\"?\""},
        {"user@a.example", "\"?\""},
        {"a example", "blank"},
    };
    for (const Case& c : cases) {
        const std::string problem = CheckPatternProblem(c.pattern);
        EXPECT_NE(problem.find(c.problem_part), std::string::npos) << c.pattern << ": " << problem;
    }
}

TEST(CheckAddressTest, HostSubdomainsAndPathBeginnings) {
    struct Case {
        const char* address;
        const char* pattern;
        bool expected;
    };
    // Host matching ignores letter case, port, user part and a trailing dot and accepts
    // subdomains, but not a host that only ends in the pattern's text or continues past it; the
    // pattern's path must begin the address's path, case ignored, so "/sorry" misses "/sorry/" and
    // text in a query never counts. An address without a scheme still matches; an empty address or
    // pattern never does.
    const Case cases[] = {
        {"https://wappass.baidu.com/static/captcha/tuxing.html?ak=1", "wappass.baidu.com", true},
        {"HTTP://WAPPASS.Baidu.COM", "wappass.baidu.com", true},
        {"https://wappass.baidu.com:443/x", "wappass.baidu.com", true},
        {"https://u:p@wappass.baidu.com/x", "wappass.baidu.com", true},
        {"https://wappass.baidu.com./x", "wappass.baidu.com", true},
        {"https://a.wappass.baidu.com/x", "wappass.baidu.com", true},
        {"https://xwappass.baidu.com/", "wappass.baidu.com", false},
        {"https://wappass.baidu.com.example.org/", "wappass.baidu.com", false},
        {"https://www.baidu.com/s?wd=wappass.baidu.com", "wappass.baidu.com", false},
        {"https://www.google.com/sorry/index?continue=x", "google.com/sorry/", true},
        {"https://ipv4.google.com/sorry/IndexRedirect", "google.com/sorry/", true},
        {"https://www.google.com/SORRY/index", "google.com/sorry/", true},
        {"https://www.google.com/search?q=/sorry/", "google.com/sorry/", false},
        {"https://www.google.com/sorry", "google.com/sorry/", false},
        {"https://www.google.com.hk/sorry/index", "google.com/sorry/", false},
        {"http://www.sogou.com/antispider/?from=%2Fweb", "sogou.com/antispider", true},
        {"http://www.sogou.com/web?query=antispider", "sogou.com/antispider", false},
        {"http://127.0.0.1:39001/check?x=1", "127.0.0.1/check", true},
        {"http://[::1]:80/check", "[::1]/check", true},
        {"www.google.com/sorry/x", "google.com/sorry/", true},
        {"", "google.com", false},
        {"https://google.com/", "", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AddressMatchesCheckPattern(c.address, c.pattern), c.expected)
            << c.address << " / " << c.pattern;
    }
}

// Baidu's patterns and title: its check's own host (letter case ignored) or
// its caption anywhere in the title.
TEST(CheckAddressTest, BaiduPatternAndTitleDecideByHostOrTitle) {
    const std::vector<std::string> patterns = {"wappass.baidu.com"};
    const std::vector<std::string> titles = {"百度安全验证"};
    struct Case {
        const char* host;
        const char* title;
        bool expected;
    };
    const Case cases[] = {
        {"wappass.baidu.com", "", true},         {"WAPPASS.Baidu.COM", "x", true},
        {"www.baidu.com", "百度安全验证", true}, {"127.0.0.1", "请完成百度安全验证 - 百度", true},
        {"www.baidu.com", "a_百度搜索", false},  {"wappass.baidu.com.example.org", "", false},
        {"xwappass.baidu.com", "", false},       {"", "", false},
    };
    for (const Case& c : cases) {
        // Every host is wrapped in the same scheme, path and query, so only the host and the title
        // decide each case.
        const std::string address = std::string("https://") + c.host + "/page?x=1";
        EXPECT_EQ(IsCheckPage(address, c.title, patterns, titles), c.expected)
            << c.host << " " << c.title;
    }
    // With no patterns and no titles nothing is a check page.
    EXPECT_FALSE(IsCheckPage("https://www.baidu.com/", "", {}, {}));
    // An empty caption does not match every title.
    EXPECT_FALSE(IsCheckPage("https://www.baidu.com/", "anything", {}, {""}));
}

}  // namespace
}  // namespace quillmere
