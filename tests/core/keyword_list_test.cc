#include "core/keyword_list.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace quillmere {
namespace {

using ::testing::ElementsAreArray;

TEST(KeywordListTest, OneSearchPerLine) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"empty", "", {}},
        {"LF, CR LF and CR", "a\nb\r\nc\rd", {"a", "b", "c", "d"}},
        {"blank lines skipped", "\n  \r\n\ta\n\n", {"a"}},
        {"blanks around trimmed", "  手机 + 壳 \n", {"手机 + 壳"}},
        {"repeats skipped, first order kept", "b\na\nb\n a \nc", {"b", "a", "c"}},
        {"plus joins words", "论坛+taobao.com\n", {"论坛+taobao.com"}},
        {"letter case is a different search", "ABC\nabc", {"ABC", "abc"}},
    };
    for (const Case& c : cases) {
        EXPECT_THAT(ParseKeywordList(c.text), ElementsAreArray(c.expected)) << c.name;
    }
}

}  // namespace
}  // namespace quillmere
