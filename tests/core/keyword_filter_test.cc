#include "core/keyword_filter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/length_filter.h"

namespace quillmere {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

TEST(KeywordFilterTest, SplitsPlusWords) {
    EXPECT_THAT(SplitPlusWords(""), IsEmpty());
    EXPECT_THAT(SplitPlusWords(" + +"), IsEmpty());
    EXPECT_THAT(SplitPlusWords("taobao+ 手机 +item"), ElementsAre("taobao", "手机", "item"));
}

TEST(KeywordFilterTest, CasesTable) {
    struct Case {
        const char* name;
        const char* required;
        const char* excluded;
        std::string line;
        bool kept;
    };
    const std::string shop = "http://shop123.taobao.com/手机";  // 33 bytes
    const Case cases[] = {
        {"empty boxes: length alone", "", "", shop, true},
        {"required word present", "shop", "", shop, true},
        {"required word absent", "item", "", shop, false},
        {"every required word", "shop+手机", "", shop, true},
        {"one of the required words absent", "shop+电脑", "", shop, false},
        {"ASCII compared without case", "SHOP+TaoBao", "", shop, true},
        {"Chinese compared exactly", "手机", "", shop, true},
        {"excluded word present", "", "123", shop, false},
        {"excluded in other letter case", "", "TAOBAO", shop, false},
        {"none of the excluded words", "", "tmall+电脑", shop, true},
        {"any excluded word drops", "", "tmall+手机", shop, false},
        {"required and excluded together", "shop", "tmall", shop, true},
        {"blank words ignored", " + shop + ", "+ +", shop, true},
        {"length still applies", "shop", "", "http://shop.taobao.com", false},
    };
    for (const Case& c : cases) {
        const KeywordFilter filter(28, 45, c.required, c.excluded);
        EXPECT_EQ(filter.Keeps(c.line), c.kept) << c.name;
    }
}

TEST(KeywordFilterTest, EmptyBoxesGiveTheLengthFilter) {
    const std::string text =
        "  http://aaaaaaaaaaa.taobao.com/x  \r\nshort\r\nhttp://bbbbbbbbbb.taobao.com/yy\r\n"
        "http://aaaaaaaaaaa.taobao.com/x\r\n" +
        std::string(50, 'z');
    const KeywordFilter filter(28, 45, "", "");
    EXPECT_THAT(filter.Apply(text), ElementsAreArray(FilterByLength(text, 28, 45)));
    EXPECT_THAT(KeywordFilter(28, 45, "bbb", "").Apply(text),
                ElementsAre("http://bbbbbbbbbb.taobao.com/yy"));
}

}  // namespace
}  // namespace quillmere
