#include "core/search_address.h"

#include <gtest/gtest.h>

namespace quillmere {
namespace {

TEST(SearchAddressTest, KeywordIsOneFormEncodedValue) {
    struct Case {
        std::string keyword, expected;
    };
    const Case cases[] = {
        {"电子+taobao.com", "%E7%94%B5%E5%AD%90+taobao.com"},
        {"a&b c", "a%26b%20c"},
        {"AT&T", "AT%26T"},
        {"50%#top", "50%25%23top"},
        {"", ""},
        {"A-z_0.9~", "A-z_0.9~"},
        {"a=b/c?d", "a%3Db%2Fc%3Fd"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FormEncodeQueryValue(c.keyword), c.expected) << c.keyword;
    }
}

}  // namespace
}  // namespace quillmere
