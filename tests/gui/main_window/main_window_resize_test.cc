// The main window follows its size: the layouts grow the same panes as the
// form did (the browser and the memos; the side panel keeps its width), and
// the banner is hidden once, after its delay.
#include <QFrame>
#include <QTabWidget>
#include <QTimer>
#include <map>
#include <string>

#include "gui/browser/web_browser.h"
#include "gui/testing/main_window_fixture.h"
#include "testing/wait_until.h"

namespace {

// How a control's place changes when the window grows by (dw, dh): each factor
// multiplies the window's growth.
struct Follow {
    const char* name;
    int x, y, w, h;
};

const Follow kFollowers[] = {
    // Frame: the side panel keeps its width at the right, the main panel fills the rest.
    {"toolBar", 0, 0, 1, 0},
    {"statusBar", 0, 1, 1, 0},
    {"sidePanel", 1, 0, 0, 1},
    {"pagePanel", 0, 0, 1, 1},
    {"groupBar", 0, 0, 0, 1},
    {"sideFooterPanel", 0, 1, 0, 0},
    {"pageTabs", 0, 0, 1, 1},
    // Browse page: the address edit widens, "打开" stays at the right edge.
    {"addressPanel", 0, 0, 1, 0},
    {"addressBox", 0, 0, 1, 0},
    {"openButton", 1, 0, 0, 0},
    {"webBrowser", 0, 0, 1, 1},
    {"bannerPanel", 0, 1, 1, 0},
    // 查找信息 | 参数设置: buttons at the right edge, upper boxes widen, page text grows.
    {"parameterGroup", 0, 0, 1, 0},
    {"sensitiveGroup", 0, 0, 1, 0},
    {"searchResultGroup", 0, 0, 1, 0},
    {"pageTextGroup", 0, 0, 1, 1},
    {"pageTextBox", 0, 0, 1, 1},
    {"viewSearchButton", 1, 0, 0, 0},
    {"saveDataButton", 1, 0, 0, 0},
    {"batchSearchButton", 1, 0, 0, 0},
    {"keywordBox", 0, 0, 0, 0},
    {"keywordHintLabel", 0, 0, 1, 0},
    {"sensitiveHintLabel", 0, 0, 1, 0},
    // 查找结果显示: the result list grows both ways, the filtered list moves with
    // the right edge and grows downwards, the filter box stays at the bottom.
    {"listsGroup", 0, 0, 1, 1},
    {"resultList", 0, 0, 1, 1},
    {"filteredList", 1, 0, 0, 1},
    {"resultCounterLabel", 0, 0, 1, 0},
    {"filteredCounterLabel", 1, 0, 0, 0},
    {"saveResultButton", 1, 0, 0, 0},
    {"clearFilteredButton", 1, 0, 0, 0},
    {"saveFilteredButton", 1, 0, 0, 0},
    {"clearResultButton", 1, 0, 0, 0},
    {"filterGroup", 0, 1, 1, 0},
    {"filterButton", 1, 0, 0, 0},
    {"minLengthEdit", 0, 0, 0, 0},
};

class MainWindowResizeTest : public MainWindowTest, public ::testing::WithParamInterface<QSize> {};

// Every control's place, relative to its parent, by name.
std::map<std::string, QRect> Places(QWidget* root) {
    std::map<std::string, QRect> places;
    for (const Follow& row : kFollowers) {
        if (QWidget* control = root->findChild<QWidget*>(QString::fromLatin1(row.name))) {
            places[row.name] = control->geometry();
        }
    }
    return places;
}

TEST_P(MainWindowResizeTest, ControlsKeepTheirEdges) {
    Open();
    QMainWindow* window = driver->window();
    // Pages that are not in front follow too.
    for (const Page page : {Page::Browse, Page::Search, Page::Results}) {
        driver->showPage(page);
        QCoreApplication::processEvents();
    }
    const std::map<std::string, QRect> before = Places(window);
    const QSize growth = GetParam();
    window->resize(window->size() + growth);
    ASSERT_TRUE(
        WaitUntil([&] { return window->centralWidget()->size() == QSize(989, 534) + growth; }));
    // Pages that are not in front follow too.
    for (const Page page : {Page::Browse, Page::Search, Page::Results}) {
        driver->showPage(page);
        QCoreApplication::processEvents();
    }
    for (const Follow& row : kFollowers) {
        SCOPED_TRACE(row.name);
        QWidget* control = driver->widget(row.name);
        ASSERT_NE(control, nullptr);
        const QRect was = before.at(row.name);
        const QRect expected(was.x() + row.x * growth.width(), was.y() + row.y * growth.height(),
                             was.width() + row.w * growth.width(),
                             was.height() + row.h * growth.height());
        EXPECT_EQ(control->geometry(), expected);
    }
}

// Growing, a little smaller than the default size, and the default size.
INSTANTIATE_TEST_SUITE_P(Sizes, MainWindowResizeTest,
                         ::testing::Values(QSize(211, 137), QSize(-20, -20), QSize(0, 0)));

TEST_F(MainWindowTest, BannerCollapsesOnceAfterItsDelay) {
    constexpr int kBannerMs = 300;
    Open(kBannerMs);
    QMainWindow* window = driver->window();
    QWidget* banner = driver->widget("bannerPanel");
    QWidget* browser = driver->browser();
    EXPECT_TRUE(banner->isVisible());
    EXPECT_EQ(banner->height(), 154);
    const int browser_height = browser->height();

    // The browser takes the banner's place.
    ASSERT_TRUE(WaitUntil([&] { return banner->isHidden(); }, 5000));
    ASSERT_TRUE(WaitUntil([&] { return browser->height() == browser_height + 154; }, 5000));
    EXPECT_EQ(browser->y(), 41);
    EXPECT_FALSE(driver->bannerTimerActive());
    EXPECT_EQ(driver->bannerTicks(), 1);

    // Switching pages, resizing, minimising and restoring never bring it back.
    driver->showPage(Page::Results);
    window->resize(window->size() + QSize(60, 80));
    window->showMinimized();
    window->showNormal();
    driver->showPage(Page::Browse);
    // Its timer must not fire again either.
    QTest::qWait(3 * kBannerMs);  // nothing may bring the banner back within three delays
    EXPECT_TRUE(banner->isHidden());
    EXPECT_EQ(browser->height(), driver->widget("browsePage")->height() - 41);
    EXPECT_EQ(driver->bannerTicks(), 1);
    EXPECT_FALSE(driver->bannerTimerActive());
}

}  // namespace
