#include "core/verification_page.h"

#include <gtest/gtest.h>

namespace quillmere {
namespace {

TEST(VerificationPageTest, HostOrTitle) {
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
        EXPECT_EQ(IsVerificationPage(c.host, c.title), c.expected) << c.host << " " << c.title;
    }
}

}  // namespace
}  // namespace quillmere
