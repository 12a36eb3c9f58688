// The main window follows its size: aligned panels and anchored controls keep
// their edges, and the banner collapses once, after its delay.
#include <QFrame>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTimer>
#include <algorithm>

#include "gui/browser/web_browser.h"
#include "gui/testing/gui_wait.h"
#include "gui/testing/main_window_fixture.h"

namespace {

// How a control's place changes when the window grows by (dw, dh): each factor
// multiplies the window's growth. Every container on the way to these controls
// grows with the window, so the factors follow from the control's own anchors.
struct Follow {
    const char* name;
    QRect design;
    int x, y, w, h;
};

const Follow kFollowers[] = {
    // Frame: the side panel keeps its width at the right, the main panel fills the rest.
    {"RzToolbar1", {0, 0, 989, 29}, 0, 0, 1, 0},
    {"RzStatusBar1", {0, 509, 989, 25}, 0, 1, 1, 0},
    {"RzPanel2", {751, 29, 238, 480}, 1, 0, 0, 1},
    {"RzPanel1", {0, 29, 751, 480}, 0, 0, 1, 1},
    {"RzGroupBar1", {1, 1, 236, 399}, 0, 0, 0, 1},
    {"RzPanel5", {1, 400, 236, 79}, 0, 1, 0, 0},
    {"RzPageControl1", {1, -9, 750, 490}, 0, 0, 1, 1},
    // Browse page: the address edit widens, "打开" stays at the right edge.
    {"RzPanel4", {0, 0, 750, 41}, 0, 0, 1, 0},
    {"RzEdit_URL", {56, 11, 551, 21}, 0, 0, 1, 0},
    {"RzButton10", {622, 10, 119, 22}, 1, 0, 0, 0},
    {"WebBrowser1", {0, 41, 750, 263}, 0, 0, 1, 1},
    {"RzPanel3", {0, 304, 750, 154}, 0, 1, 1, 0},
    // 查找信息 | 参数设置: buttons at the right edge, upper boxes widen, page text grows.
    {"RzGroupBox1", {8, 8, 617, 129}, 0, 0, 1, 0},
    {"RzGroupBox3", {8, 144, 617, 79}, 0, 0, 1, 0},
    {"RzGroupBox6", {8, 239, 733, 53}, 0, 0, 1, 0},
    {"RzGroupBox2", {8, 304, 733, 143}, 0, 0, 1, 1},
    {"Memo1", {7, 19, 717, 113}, 0, 0, 1, 1},
    {"RzButton3", {635, 12, 103, 50}, 1, 0, 0, 0},
    {"RzButton2", {635, 74, 103, 31}, 1, 0, 0, 0},
    {"RzButton5", {635, 114, 103, 63}, 1, 0, 0, 0},
    {"RzComboBox_KeyW", {104, 46, 473, 21}, 0, 0, 0, 0},
    {"RzLabel2", {581, 50, 30, 39}, 0, 0, 1, 0},
    {"RzLabel6", {581, 26, 25, 39}, 0, 0, 1, 0},
    // 查找结果显示: the result list grows both ways, the filtered list moves with
    // the right edge and grows downwards, the filter box stays at the bottom.
    {"RzGroupBox4", {8, 8, 733, 313}, 0, 0, 1, 1},
    {"Memo2", {7, 40, 355, 257}, 0, 0, 1, 1},
    {"Memo3", {369, 40, 356, 257}, 1, 0, 0, 1},
    {"RzLabel7", {8, 21, 130, 13}, 0, 0, 1, 0},
    {"RzLabel12", {369, 21, 129, 13}, 1, 0, 0, 0},
    {"RzButton7", {208, 16, 153, 21}, 1, 0, 0, 0},
    {"RzButton8", {497, 16, 64, 21}, 1, 0, 0, 0},
    {"RzButton9", {571, 16, 153, 21}, 1, 0, 0, 0},
    {"RzButton4", {146, 24, 64, 21}, 1, 0, 0, 0},
    {"RzGroupBox5", {8, 328, 733, 121}, 0, 1, 1, 0},
    {"RzButton6", {649, 16, 76, 93}, 1, 0, 0, 0},
    {"RzNumericEdit_len1", {32, 24, 57, 21}, 0, 0, 0, 0},
};

class MainWindowResizeTest : public MainWindowTest, public ::testing::WithParamInterface<QSize> {};

TEST_P(MainWindowResizeTest, ControlsKeepTheirEdges) {
    Open();
    const QSize growth = GetParam();
    window->resize(window->size() + growth);
    ASSERT_TRUE(
        WaitUntil([&] { return window->centralWidget()->size() == QSize(989, 534) + growth; }));
    // Pages that are not in front follow too.
    for (int page = 0; page < 3; ++page) {
        window->controls()->RzPageControl1->setCurrentIndex(page);
        QCoreApplication::processEvents();
    }
    for (const Follow& row : kFollowers) {
        SCOPED_TRACE(row.name);
        QWidget* control = Find(row.name);
        ASSERT_NE(control, nullptr);
        // A control that would get a negative extent ends at 0.
        const QRect expected(row.design.x() + row.x * growth.width(),
                             row.design.y() + row.y * growth.height(),
                             std::max(0, row.design.width() + row.w * growth.width()),
                             std::max(0, row.design.height() + row.h * growth.height()));
        EXPECT_EQ(control->geometry(), expected);
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, MainWindowResizeTest,
                         ::testing::Values(QSize(211, 137), QSize(-90, -40), QSize(0, 0)));

TEST_F(MainWindowTest, BannerCollapsesOnceAfterItsDelay) {
    constexpr int kBannerMs = 300;
    Open(kBannerMs);
    QSignalSpy ticks(window->bannerTimer(), &QTimer::timeout);
    QWidget* banner = Find("RzPanel3");
    QWidget* browser = Find("WebBrowser1");
    EXPECT_EQ(banner->height(), 154);
    EXPECT_EQ(browser->height(), 263);

    ASSERT_TRUE(WaitUntil([&] { return banner->height() == 0; }, 5000));
    EXPECT_EQ(browser->geometry(), QRect(0, 41, 750, 417));
    EXPECT_FALSE(window->bannerTimer()->isActive());
    EXPECT_EQ(ticks.count(), 1);

    // Switching pages, resizing, minimising and restoring never bring it back.
    window->controls()->RzPageControl1->setCurrentIndex(2);
    window->resize(window->size() + QSize(60, 80));
    window->showMinimized();
    window->showNormal();
    window->controls()->RzPageControl1->setCurrentIndex(0);
    QTest::qWait(3 * kBannerMs);
    EXPECT_EQ(banner->height(), 0);
    EXPECT_EQ(browser->height(), window->controls()->TabSheet6->height() - 41);
    EXPECT_EQ(ticks.count(), 1);
    EXPECT_FALSE(window->bannerTimer()->isActive());
}

}  // namespace
