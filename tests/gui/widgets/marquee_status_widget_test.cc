// The scrolling caption of the status bar.
#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QTest>
#include <QTimer>

#include "gui/widgets/marquee_status.h"

namespace {

TEST(MarqueeStatusTest, CaptionRunsFromRightEdgeUntilItHasLeftThePane) {
    MarqueeStatus pane;
    pane.resize(368, 23);
    pane.setCaption(QStringLiteral("Quillmere  Ver1.0"));
    const int text_width = QFontMetrics(pane.font()).horizontalAdvance(pane.caption());
    ASSERT_GT(text_width, 0);

    EXPECT_EQ(pane.textOffset(), 368);
    pane.step();
    EXPECT_EQ(pane.textOffset(), 367);
    // After travelling width + text width - 1 pixels the text's right edge is
    // one pixel inside the left edge; the next tick starts again on the right.
    for (int i = 1; i < 368 + text_width - 1; ++i) pane.step();
    EXPECT_EQ(pane.textOffset(), -text_width + 1);
    pane.step();
    EXPECT_EQ(pane.textOffset(), 368);
    pane.step();
    EXPECT_EQ(pane.textOffset(), 367);
}

TEST(MarqueeStatusTest, TimerTicksEveryTenthOfASecondFromCreation) {
    MarqueeStatus pane;
    pane.resize(200, 23);
    pane.setCaption(QStringLiteral("abc"));
    ASSERT_NE(pane.timer(), nullptr);
    EXPECT_TRUE(pane.timer()->isActive());
    EXPECT_EQ(pane.timer()->interval(), 100);
    pane.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane));
    // The timer moves the caption by itself.
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane.textOffset() < 200; }, 5000));
    EXPECT_LT(pane.textOffset(), 200);
    EXPECT_TRUE(pane.timer()->isActive());
}

}  // namespace
