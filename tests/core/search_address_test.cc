#include "core/search_address.h"

#include <gtest/gtest.h>

namespace quillmere {
namespace {

TEST(SearchAddressTest, KeywordIsPercentEncoded) {
    struct Case {
        std::string keyword, expected;
    };
    const Case cases[] = {
        {"电子+taobao.com", "http://www.baidu.com/s?wd=%E7%94%B5%E5%AD%90+taobao.com"},
        {"a&b c", "http://www.baidu.com/s?wd=a%26b%20c"},
        {"AT&T", "http://www.baidu.com/s?wd=AT%26T"},
        {"50%#top", "http://www.baidu.com/s?wd=50%25%23top"},
        {"", "http://www.baidu.com/s?wd="},
        {"A-z_0.9~", "http://www.baidu.com/s?wd=A-z_0.9~"},
        {"a=b/c?d", "http://www.baidu.com/s?wd=a%3Db%2Fc%3Fd"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(BuildSearchAddress(kDefaultSearchHost, c.keyword), c.expected) << c.keyword;
    }
}

TEST(SearchAddressTest, HostIsUsedAsGiven) {
    EXPECT_EQ(BuildSearchAddress("127.0.0.1:8080", "x"), "http://127.0.0.1:8080/s?wd=x");
}

}  // namespace
}  // namespace quillmere
