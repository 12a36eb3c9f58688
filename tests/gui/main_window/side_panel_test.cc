// The side panel's links, its inert items, the menu and the About dialog.
#include <QAction>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <functional>

#include "gui/browser/web_browser.h"
#include "gui/dialogs/about_dialog.h"
#include "gui/dialogs/parameter_dialog.h"
#include "gui/testing/browser_barrier.h"
#include "gui/testing/main_window_fixture.h"
#include "gui/widgets/group_bar.h"
#include "testing/wait_until.h"

namespace {

// The pages the browser asked for, without the icon requests it makes by itself.
QStringList PagesRequested(const LocalHttpServer& server) {
    QStringList paths = server.requestedPaths();
    paths.removeAll(QStringLiteral("/favicon.ico"));
    return paths;
}

void Click(QWidget* widget) {
    QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
}

struct LinkRow {
    const char* item;
    const char* path;
    bool keyboard;  // reached with Tab and opened with Enter instead of a click
};

class SideLinkTest : public MainWindowTest, public ::testing::WithParamInterface<LinkRow> {};

TEST_P(SideLinkTest, SwitchesCaptureOffAndOpensTheLinkedPage) {
    Open();
    ASSERT_TRUE(WaitUntil([&] { return server.requestCount("/shop/") >= 1; }, 20000));
    auto* item = driver->widget<GroupBarItem>(GetParam().item);
    ASSERT_NE(item, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return item->isVisible() && !item->rect().isEmpty(); }));

    driver->showPage(Page::Search);
    driver->setCaptureEnabled(true);
    if (GetParam().keyboard) {
        driver->window()->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(driver->window()));
        driver->focusControl(QStringLiteral("keywordBox"));
        for (int i = 0; i < 80 && driver->focusedControl() != item->objectName(); ++i) {
            driver->pressKeyOnFocus(Qt::Key_Tab);
        }
        ASSERT_EQ(driver->focusedControl(), item->objectName()) << "Tab never reached it";
        driver->pressKeyOnFocus(Qt::Key_Return);
    } else {
        Click(item);
    }
    EXPECT_FALSE(driver->captureEnabled());
    const QString path = QString::fromLatin1(GetParam().path);
    ASSERT_TRUE(WaitUntil([&] { return server.requestCount(path) >= 1; }, 20000));
    ASSERT_TRUE(WaitUntil([&] { return driver->browser()->address() == server.url(path); }, 20000));
    // The link opens the page in the browser without bringing its page to the front.
    EXPECT_EQ(driver->currentPage(), Page::Search);
    EXPECT_EQ(item->caption(), server.url(path));
}

INSTANTIATE_TEST_SUITE_P(Links, SideLinkTest,
                         ::testing::Values(LinkRow{"shopLinkItem", "/shop", false},
                                           LinkRow{"forumLinkItem", "/forum", false},
                                           LinkRow{"shopLinkItem", "/shop", true},
                                           LinkRow{"forumLinkItem", "/forum", true}));

TEST_F(MainWindowTest, InertItemsAndAnAbandonedPressDoNothing) {
    Open();
    ASSERT_TRUE(WaitUntil([&] { return server.requestCount("/shop/") >= 1; }, 20000));
    ASSERT_TRUE(
        WaitUntil([&] { return driver->browser()->address() == server.url("/shop/"); }, 20000));
    const QStringList before = PagesRequested(server);
    driver->setCaptureEnabled(true);

    for (const char* name :
         {"taobaoSearchItem", "phoneSearchItem", "mailSearchItem", "blankSiteItem"}) {
        SCOPED_TRACE(name);
        auto* item = driver->widget<GroupBarItem>(name);
        ASSERT_NE(item, nullptr);
        Click(item);
        EXPECT_FALSE(item->isHot());
    }
    // A press on a link that is released outside it is no click.
    auto* link = driver->widget<GroupBarItem>("forumLinkItem");
    QTest::mousePress(link, Qt::LeftButton, {}, link->rect().center());
    QTest::mouseRelease(link, Qt::LeftButton, {}, QPoint(link->width() + 40, link->height() + 40));

    ASSERT_TRUE(driver->browserSettled());
    EXPECT_TRUE(driver->captureEnabled());
    EXPECT_EQ(PagesRequested(server), before);
    EXPECT_EQ(driver->browser()->address(), server.url("/shop/"));
    driver->setCaptureEnabled(false);
}

TEST_F(MainWindowTest, DisabledMenuItemsDoNothing) {
    Open();
    for (const char* name : {"languageMenuItem", "instructionsMenuItem", "upgradeMenuItem"}) {
        driver->action(name)->trigger();  // a dialog shown modally would not let it return
    }
    EXPECT_FALSE(driver->parameterDialogVisible());
    EXPECT_EQ(driver->createdAboutDialog(), nullptr);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

// Runs `check` on the About dialog once it is shown modally, then closes it
// with its "OK" button.
void CloseAboutWhenShown(const std::function<void(AboutDialog*)>& check) {
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, [poll, check] {
        auto* dialog = qobject_cast<AboutDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr || !dialog->isVisible()) return;
        poll->stop();
        poll->deleteLater();
        check(dialog);
        QTest::mouseClick(ChildNamed<QPushButton>(dialog, "okButton"), Qt::LeftButton);
    });
    poll->start(20);
}

TEST_F(MainWindowTest, AboutIsCreatedOnFirstUseAndShownAgainAfterwards) {
    Open();
    ASSERT_EQ(driver->createdAboutDialog(), nullptr);

    // A successful open turns the link purple; the second showing keeps it.
    AboutDialog* first = nullptr;
    QList<QUrl> opened;
    CloseAboutWhenShown([&](AboutDialog* dialog) {
        first = dialog;
        EXPECT_EQ(dialog, driver->createdAboutDialog());
        EXPECT_TRUE(dialog->isModal());
        EXPECT_EQ(dialog->parentWidget(), driver->window());
        // The link is the shop address this window was built with.
        auto* link = ChildNamed<QLabel>(dialog, "homepageLink");
        EXPECT_EQ(link->text(), server.url("/shop/"));
        dialog->setUrlOpener([&](const QUrl& url) {
            opened << url;
            return true;
        });
        QTest::mouseClick(link, Qt::LeftButton);
        EXPECT_TRUE(dialog->linkVisited());
    });
    driver->action("aboutAction")->trigger();  // returns when the dialog has been closed
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(driver->createdAboutDialog(), first);
    EXPECT_FALSE(first->isVisible());
    EXPECT_EQ(opened, QList<QUrl>{QUrl(server.url("/shop/"))});

    AboutDialog* second = nullptr;
    CloseAboutWhenShown([&](AboutDialog* dialog) {
        second = dialog;
        EXPECT_TRUE(dialog->linkVisited());
    });
    driver->action("aboutAction")->trigger();
    EXPECT_EQ(second, first);
    EXPECT_EQ(driver->createdAboutDialog(), first);

    // The dialog goes with its window.
    const QPointer<AboutDialog> kept(first);
    driver.reset();
    EXPECT_TRUE(kept.isNull());
}

TEST(AboutDialogTest, ShowsTheMakerAndItsShopLink) {
    AboutDialog dialog(QStringLiteral("http://morvane.taobao.com/"));
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("About"));
    EXPECT_EQ(dialog.size(), QSize(436, 210));
    EXPECT_EQ(dialog.minimumSize(), dialog.maximumSize());
    EXPECT_FALSE(dialog.windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(dialog.windowFlags() & Qt::WindowMaximizeButtonHint);
    auto* link = ChildNamed<QLabel>(&dialog, "homepageLink");
    auto* ok = ChildNamed<QPushButton>(&dialog, "okButton");
    EXPECT_EQ(ChildNamed<QLabel>(&dialog, "companyLabel")->text(),
              QStringLiteral("Morvane电子科技"));
    EXPECT_EQ(link->text(), QStringLiteral("http://morvane.taobao.com/"));
    EXPECT_EQ(link->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(ok->text(), QStringLiteral("OK"));
    EXPECT_FALSE(ok->isDefault());
    EXPECT_FALSE(ok->autoDefault());
    const QStringList lines = ChildNamed<QLabel>(&dialog, "authorLabel")->text().split(u'\n');
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("程序编写：")));
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("电        话：")));
    EXPECT_TRUE(lines[2].startsWith(QStringLiteral("Q          Q ：")));

    // The dialog's layout keeps its controls at their design places.
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    const struct {
        const char* name;
        QRect place;
    } places[] = {
        {"companyLabel", {16, 16, 305, 33}},          {"homepageLink", {112, 72, 241, 25}},
        {"companyAddressLabel", {112, 104, 297, 25}}, {"separatorLine", {10, 134, 415, 2}},
        {"authorLabel", {16, 152, 233, 49}},          {"okButton", {352, 176, 75, 25}}};
    for (const auto& row : places) {
        QWidget* control = dialog.findChild<QWidget*>(QString::fromLatin1(row.name));
        ASSERT_NE(control, nullptr) << row.name;
        EXPECT_EQ(control->geometry(), row.place) << row.name;
    }
}

struct OpenRow {
    const char* caption;
    bool opener_succeeds;
    int expected_calls;
    bool visited;
};

class AboutLinkTest : public ::testing::TestWithParam<OpenRow> {};

TEST_P(AboutLinkTest, ClickOpensTheCaptionAndMarksTheLinkOnSuccess) {
    AboutDialog dialog(QStringLiteral("http://morvane.taobao.com/"));
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    QList<QUrl> opened;
    dialog.setUrlOpener([&](const QUrl& url) {
        opened << url;
        return GetParam().opener_succeeds;
    });
    auto* link = ChildNamed<QLabel>(&dialog, "homepageLink");
    link->setText(QString::fromUtf8(GetParam().caption));
    const QColor before = link->palette().color(QPalette::WindowText);

    Click(link);
    ASSERT_EQ(opened.size(), GetParam().expected_calls);
    if (!opened.isEmpty()) {
        EXPECT_EQ(opened[0], QUrl(QString::fromUtf8(GetParam().caption).trimmed()));
    }
    EXPECT_EQ(dialog.linkVisited(), GetParam().visited);
    const QColor after = link->palette().color(QPalette::WindowText);
    EXPECT_EQ(after, GetParam().visited ? QColor(128, 0, 128) : before);
    EXPECT_TRUE(dialog.isVisible());
}

INSTANTIATE_TEST_SUITE_P(Openers, AboutLinkTest,
                         ::testing::Values(OpenRow{"http://morvane.taobao.com/", true, 1, true},
                                           OpenRow{"http://morvane.taobao.com/", false, 1, false},
                                           OpenRow{"   ", true, 0, false}));

}  // namespace
