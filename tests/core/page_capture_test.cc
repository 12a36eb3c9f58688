#include "core/page_capture.h"

#include <gtest/gtest.h>

namespace quillmere {
namespace {

TEST(PageCaptureTest, PageTextIsMarkupAndCrLf) {
    EXPECT_EQ(PageText("<body>x</body>"), "<body>x</body>\r\n");
    EXPECT_EQ(PageText(""), "\r\n");
}

TEST(PageCaptureTest, LineBreaksBecomeCrLf) {
    EXPECT_EQ(WithCrLfLineBreaks("a\nb\r\nc\n\n"), "a\r\nb\r\nc\r\n\r\n");
    EXPECT_EQ(WithCrLfLineBreaks("\nx\ry"), "\r\nx\ry");
    EXPECT_EQ(WithCrLfLineBreaks(""), "");
}

}  // namespace
}  // namespace quillmere
