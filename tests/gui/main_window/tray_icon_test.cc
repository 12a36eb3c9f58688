// The notification-area icon, with a real notification area on the test display
// (trayer). Without one the window has no icon; the other GUI tests cover that.
#include <QProcess>
#include <QStandardPaths>
#include <QSystemTrayIcon>

#include "gui/testing/main_window_fixture.h"
#include "testing/wait_until.h"

namespace {

class TrayIconTest : public MainWindowTest {
protected:
    void SetUp() override {
        const QString trayer = QStandardPaths::findExecutable(QStringLiteral("trayer"));
        if (trayer.isEmpty()) GTEST_SKIP() << "trayer is not installed (scripts/setup installs it)";
        tray_.start(trayer, {"--edge", "top", "--align", "right", "--widthtype", "pixel", "--width",
                             "120", "--heighttype", "pixel", "--height", "24"});
        ASSERT_TRUE(tray_.waitForStarted(10000));
        ASSERT_TRUE(WaitUntil([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, 10000));
        MainWindowTest::SetUp();
        Open();
    }
    void TearDown() override {
        driver.reset();
        tray_.kill();
        tray_.waitForFinished(5000);
    }

    QProcess tray_;
};

TEST_F(TrayIconTest, MinimiseLeavesOnlyTheIconAndDoubleClickRestores) {
    ASSERT_TRUE(driver->hasTrayIcon());
    EXPECT_TRUE(driver->trayIconVisible());
    EXPECT_FALSE(driver->trayIconPicture().isNull());

    QMainWindow* window = driver->window();
    window->showMinimized();
    ASSERT_TRUE(WaitUntil([&] { return !window->isVisible(); }, 5000));
    EXPECT_TRUE(driver->trayIconVisible());

    // A single click, a middle click or the context click does nothing. The
    // icon's handler runs inside the emit, so a restore would show at once.
    for (auto reason :
         {QSystemTrayIcon::Trigger, QSystemTrayIcon::MiddleClick, QSystemTrayIcon::Context}) {
        driver->activateTrayIcon(reason);
        EXPECT_FALSE(window->isVisible()) << reason;
    }

    driver->activateTrayIcon(QSystemTrayIcon::DoubleClick);
    ASSERT_TRUE(WaitUntil([&] { return window->isVisible(); }, 5000));
    EXPECT_FALSE(window->isMinimized());
    EXPECT_TRUE(driver->trayIconVisible());
}

}  // namespace

namespace {

// A window minimised from its maximised state comes back maximised.
TEST_F(TrayIconTest, DoubleClickBringsAMaximisedWindowBackMaximised) {
    QMainWindow* window = driver->window();
    window->showMaximized();
    ASSERT_TRUE(WaitUntil([&] { return window->isMaximized(); }, 5000));
    window->showMinimized();
    ASSERT_TRUE(WaitUntil([&] { return !window->isVisible(); }, 5000));

    driver->activateTrayIcon(QSystemTrayIcon::DoubleClick);
    ASSERT_TRUE(WaitUntil([&] { return window->isVisible() && !window->isMinimized(); }, 5000));
    EXPECT_TRUE(window->isMaximized());
}

}  // namespace
