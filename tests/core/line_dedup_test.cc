#include "core/line_dedup.h"

#include <gtest/gtest.h>

namespace quillmere {
namespace {

TEST(LineDedupTest, SetFollowsTheList) {
    TrimmedLineSet set;
    set.Rebuild("http://a.taobao.com\r\n  http://b.taobao.com \r\n");
    EXPECT_TRUE(set.Contains("http://a.taobao.com"));
    EXPECT_TRUE(set.Contains("http://b.taobao.com"));
    EXPECT_TRUE(set.Contains("\thttp://a.taobao.com\r\n"));
    EXPECT_FALSE(set.Contains("http://c.taobao.com"));

    set.Add(" http://c.taobao.com");
    EXPECT_TRUE(set.Contains("http://c.taobao.com"));

    set.Rebuild("http://c.taobao.com");  // the user removed the other lines
    EXPECT_FALSE(set.Contains("http://a.taobao.com"));
    EXPECT_TRUE(set.Contains("http://c.taobao.com"));

    set.Clear();
    EXPECT_FALSE(set.Contains("http://c.taobao.com"));
    EXPECT_EQ(set.size(), 0u);
}

}  // namespace
}  // namespace quillmere
