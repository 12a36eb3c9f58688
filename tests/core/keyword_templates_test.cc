#include "core/keyword_templates.h"

#include <gtest/gtest.h>

namespace quillmere {
namespace {

using Lines = std::vector<std::string>;

TEST(KeywordTemplatesTest, EveryTemplateOfEachKeywordInTurn) {
    struct Case {
        const char* name;
        Lines templates, keywords, expected;
    };
    const Case cases[] = {
        {"keyword by keyword, templates in their order",
         {"site:taobao.com {kw}", "{kw} 店铺"},
         {"电子", "手机+壳"},
         {"site:taobao.com 电子", "电子 店铺", "site:taobao.com 手机+壳", "手机+壳 店铺"}},
        {"no templates: the keywords as they are", {}, {"a", "b+c"}, {"a", "b+c"}},
        {"blank templates only: the keywords as they are", {"", "  \t", "\r"}, {"a"}, {"a"}},
        {"blank templates are skipped, the others trimmed", {"", " {kw}+x ", ""}, {"a"}, {"a+x"}},
        {"every {kw} of a template", {"{kw} OR \"{kw}\""}, {"a"}, {"a OR \"a\""}},
        {"a search that repeats an earlier one is skipped",
         {"{kw}", "{kw}", "x {kw}"},
         {"a", "a", "x a"},
         {"a", "x a", "x x a"}},
        {"no keywords: no searches", {"{kw}"}, {}, {}},
    };
    for (const Case& c : cases) {
        const KeywordExpansion expansion = ExpandKeywordTemplates(c.templates, c.keywords);
        EXPECT_TRUE(expansion.ok) << c.name;
        EXPECT_EQ(expansion.searches, c.expected) << c.name;
    }
}

TEST(KeywordTemplatesTest, TemplateWithoutThePlaceholderIsAnError) {
    const KeywordExpansion expansion =
        ExpandKeywordTemplates({"{kw} a", "", "  site:taobao.com  ", "{KW}"}, {"x", "y"});
    EXPECT_FALSE(expansion.ok);
    EXPECT_EQ(expansion.bad_template, 2u);  // counted with the blank one before it
    EXPECT_EQ(expansion.bad_template_text, "site:taobao.com");
    EXPECT_TRUE(expansion.searches.empty());
    // Its letter case matters: {KW} is no placeholder.
    EXPECT_FALSE(ExpandKeywordTemplates({"{KW}"}, {"x"}).ok);
}

}  // namespace
}  // namespace quillmere
