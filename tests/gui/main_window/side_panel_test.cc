// The side panel's links, its inert items, the menu and the About dialog.
#include <QAction>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QUrl>
#include <functional>

#include "gui/browser/web_browser.h"
#include "gui/dialogs/frm_about.h"
#include "gui/dialogs/frm_setpra.h"
#include "gui/main_window/unit_state.h"
#include "gui/testing/gui_wait.h"
#include "gui/testing/main_window_fixture.h"
#include "gui/widgets/group_bar.h"
#include "ui_frm_about.h"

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
};

class SideLinkTest : public MainWindowTest, public ::testing::WithParamInterface<LinkRow> {};

TEST_P(SideLinkTest, SwitchesCaptureOffAndOpensTheLinkedPage) {
    Open();
    ASSERT_TRUE(WaitUntil([&] { return server.requestCount("/shop/") >= 1; }, 20000));
    auto* item = Find<GroupBarItem>(GetParam().item);
    ASSERT_NE(item, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return item->isVisible() && !item->rect().isEmpty(); }));

    window->ui->RzPageControl1->setCurrentIndex(1);
    CaptureEnabled = true;
    Click(item);
    EXPECT_FALSE(CaptureEnabled);
    const QString path = QString::fromLatin1(GetParam().path);
    ASSERT_TRUE(WaitUntil([&] { return server.requestCount(path) >= 1; }, 20000));
    ASSERT_TRUE(WaitUntil(
        [&] { return window->ui->WebBrowser1->LocationURL() == server.url(path); }, 20000));
    // The link opens the page in the browser without bringing its page to the front.
    EXPECT_EQ(window->ui->RzPageControl1->currentIndex(), 1);
    EXPECT_EQ(item->caption(), server.url(path));
}

INSTANTIATE_TEST_SUITE_P(Links, SideLinkTest,
                         ::testing::Values(LinkRow{"RzGroup4_Item0", "/shop"},
                                           LinkRow{"RzGroup2_Item0", "/forum"}));

TEST_F(MainWindowTest, InertItemsAndAnAbandonedPressDoNothing) {
    Open();
    ASSERT_TRUE(WaitUntil([&] { return server.requestCount("/shop/") >= 1; }, 20000));
    ASSERT_TRUE(WaitUntil(
        [&] { return window->ui->WebBrowser1->LocationURL() == server.url("/shop/"); }, 20000));
    const QStringList before = PagesRequested(server);
    CaptureEnabled = true;

    for (const char* name :
         {"RzGroup1_Item0", "RzGroup1_Item1", "RzGroup1_Item2", "RzGroup2_Item1"}) {
        SCOPED_TRACE(name);
        auto* item = Find<GroupBarItem>(name);
        ASSERT_NE(item, nullptr);
        Click(item);
        EXPECT_FALSE(item->isHot());
    }
    // A press on a link that is released outside it is no click.
    GroupBarItem* link = window->ui->RzGroup2_Item0;
    QTest::mousePress(link, Qt::LeftButton, {}, link->rect().center());
    QTest::mouseRelease(link, Qt::LeftButton, {}, QPoint(link->width() + 40, link->height() + 40));

    QTest::qWait(500);
    EXPECT_TRUE(CaptureEnabled);
    EXPECT_EQ(PagesRequested(server), before);
    EXPECT_EQ(window->ui->WebBrowser1->LocationURL(), server.url("/shop/"));
    CaptureEnabled = false;
}

TEST_F(MainWindowTest, DisabledMenuItemsDoNothing) {
    Open();
    for (QAction* action : {window->ui->N2, window->ui->N3, window->ui->N1, window->ui->N4}) {
        action->trigger();
    }
    QTest::qWait(100);
    EXPECT_EQ(Frm_SetPra, nullptr);
    EXPECT_EQ(Frm_About, nullptr);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

// Runs `check` on the About dialog once it is shown modally, then closes it
// with its "OK" button.
void CloseAboutWhenShown(const std::function<void(TFrm_About*)>& check) {
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, [poll, check] {
        auto* dialog = qobject_cast<TFrm_About*>(QApplication::activeModalWidget());
        if (dialog == nullptr || !dialog->isVisible()) return;
        poll->stop();
        poll->deleteLater();
        check(dialog);
        QTest::mouseClick(dialog->ui->RzButton1, Qt::LeftButton);
    });
    poll->start(20);
}

TEST_F(MainWindowTest, AboutIsCreatedOnFirstUseAndShownAgainAfterwards) {
    Open();
    ASSERT_EQ(Frm_About, nullptr);

    TFrm_About* first = nullptr;
    CloseAboutWhenShown([&](TFrm_About* dialog) {
        first = dialog;
        EXPECT_EQ(dialog, Frm_About);
        EXPECT_TRUE(dialog->isModal());
        EXPECT_EQ(dialog->parentWidget(), window.get());
    });
    window->ui->About1->trigger();  // returns when the dialog has been closed
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(Frm_About, first);
    EXPECT_FALSE(first->isVisible());

    // A successful open turns the link purple; the second showing keeps it.
    first->SetUrlOpener([](const QUrl&) { return true; });
    first->RzURLLabel1Click();
    ASSERT_TRUE(first->LinkVisited());

    TFrm_About* second = nullptr;
    CloseAboutWhenShown([&](TFrm_About* dialog) {
        second = dialog;
        EXPECT_TRUE(dialog->LinkVisited());
    });
    window->ui->About1->trigger();
    EXPECT_EQ(second, first);
    EXPECT_EQ(Frm_About, first);

    window.reset();
    EXPECT_EQ(Frm_About, nullptr);
}

TEST(AboutDialogTest, ShowsTheMakerAndItsShopLink) {
    TFrm_About dialog;
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("About"));
    EXPECT_EQ(dialog.size(), QSize(436, 210));
    EXPECT_EQ(dialog.minimumSize(), dialog.maximumSize());
    EXPECT_FALSE(dialog.windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(dialog.windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_EQ(dialog.ui->RzLabel1->text(), QStringLiteral("Morvane电子科技"));
    EXPECT_EQ(dialog.ui->RzURLLabel1->text(), QStringLiteral("http://morvane.taobao.com/"));
    EXPECT_EQ(dialog.ui->RzURLLabel1->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(dialog.ui->RzButton1->text(), QStringLiteral("OK"));
    EXPECT_FALSE(dialog.ui->RzButton1->isDefault());
    EXPECT_FALSE(dialog.ui->RzButton1->autoDefault());
    const QStringList lines = dialog.ui->RzLabel2->text().split(u'\n');
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("程序编写：")));
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("电        话：")));
    EXPECT_TRUE(lines[2].startsWith(QStringLiteral("Q          Q ：")));
}

struct OpenRow {
    const char* caption;
    bool opener_succeeds;
    int expected_calls;
    bool visited;
};

class AboutLinkTest : public ::testing::TestWithParam<OpenRow> {};

TEST_P(AboutLinkTest, ClickOpensTheCaptionAndMarksTheLinkOnSuccess) {
    TFrm_About dialog;
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    QList<QUrl> opened;
    dialog.SetUrlOpener([&](const QUrl& url) {
        opened << url;
        return GetParam().opener_succeeds;
    });
    dialog.ui->RzURLLabel1->setText(QString::fromUtf8(GetParam().caption));
    const QColor before = dialog.ui->RzURLLabel1->palette().color(QPalette::WindowText);

    Click(dialog.ui->RzURLLabel1);
    ASSERT_EQ(opened.size(), GetParam().expected_calls);
    if (!opened.isEmpty()) {
        EXPECT_EQ(opened[0], QUrl(QString::fromUtf8(GetParam().caption).trimmed()));
    }
    EXPECT_EQ(dialog.LinkVisited(), GetParam().visited);
    const QColor after = dialog.ui->RzURLLabel1->palette().color(QPalette::WindowText);
    EXPECT_EQ(after, GetParam().visited ? QColor(128, 0, 128) : before);
    EXPECT_TRUE(dialog.isVisible());
}

INSTANTIATE_TEST_SUITE_P(Openers, AboutLinkTest,
                         ::testing::Values(OpenRow{"http://morvane.taobao.com/", true, 1, true},
                                           OpenRow{"http://morvane.taobao.com/", false, 1, false},
                                           OpenRow{"   ", true, 0, false}));

}  // namespace
