// At a display scale of 2 on a 1920 × 1080 screen (960 × 540 in the window's
// own pixels) the window is smaller than its design size: it opens inside the
// screen's free area, centred, in either language, and the left edge of its
// menu and tabs can be seen. (ctest runs this on a screen of that size.)
#include <QGuiApplication>
#include <QMenuBar>
#include <QScreen>
#include <QTabBar>
#include <QTabWidget>

#include "gui/language/window_language.h"
#include "gui/testing/main_window_fixture.h"

namespace {

TEST_F(MainWindowTest, FitsAScreenTooSmallForItsDesignSize) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    const QRect area = screen->availableGeometry();
    // The design size (989 × 555 with the menu) does not fit here.
    ASSERT_LT(area.width(), 989) << "run at QT_SCALE_FACTOR=2 on a 1920x1080 screen";

    for (const UiLanguage language : {UiLanguage::Chinese, UiLanguage::English}) {
        SCOPED_TRACE(UiLanguageKey(language).toStdString());
        driver = std::make_unique<MainWindowDriver>(LocalConfig());
        driver->setLanguage(language);
        ASSERT_TRUE(driver->showOnScreen());
        QWidget* window = driver->window();
        const QRect frame = window->frameGeometry();
        EXPECT_TRUE(area.contains(frame)) << "frame " << frame.x() << "," << frame.y() << " "
                                          << frame.width() << "x" << frame.height();
        EXPECT_LE((frame.center() - area.center()).manhattanLength(), 2);
        // Smaller still is allowed, down to what fits.
        EXPECT_LE(window->minimumSizeHint().width(), area.width());
        EXPECT_LE(window->minimumSizeHint().height(), area.height());
        // The menu's and the tabs' left edges are on the screen.
        for (const QWidget* edge :
             {static_cast<const QWidget*>(window->findChild<QMenuBar*>()),
              static_cast<const QWidget*>(
                  driver->widget<QTabWidget>(QStringLiteral("pageTabs"))->tabBar())}) {
            const QPoint left = edge->mapToGlobal(QPoint(0, 0));
            EXPECT_GE(left.x(), area.left()) << edge->metaObject()->className();
            EXPECT_GE(left.y(), area.top()) << edge->metaObject()->className();
        }
        // Every page's last controls on the right are inside the window.
        const struct {
            Page page;
            const char* name;
        } rightmost[] = {{Page::Browse, "openButton"},       {Page::Browse, "reloadButton"},
                         {Page::Search, "viewSearchButton"}, {Page::Search, "stopButton"},
                         {Page::Results, "filterButton"},    {Page::Results, "saveFilteredButton"}};
        for (const auto& control : rightmost) {
            driver->showPage(control.page);
            const QWidget* widget = driver->widget<QWidget>(QString::fromLatin1(control.name));
            const QRect shown(widget->mapTo(window, QPoint(0, 0)), widget->size());
            EXPECT_TRUE(window->rect().contains(shown)) << control.name;
        }
        driver.reset();
    }
}

}  // namespace
