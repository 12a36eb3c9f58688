// Aligned and anchored controls follow their parents the way the main window
// needs them to.
#include <gtest/gtest.h>

#include <QTabWidget>
#include <QTest>
#include <QWidget>
#include <functional>
#include <map>
#include <memory>

#include "gui/widgets/align_anchors.h"

namespace {

using quillmere::AlignKind;
using quillmere::AnchorSides;
using quillmere::PlacedControl;

QWidget* Make(QWidget* parent, const char* name, QRect design, const char* align = nullptr,
              const char* anchors = nullptr) {
    auto* widget = new QWidget(parent);
    widget->setObjectName(QString::fromLatin1(name));
    widget->setGeometry(design);
    if (align) widget->setProperty("align", QString::fromLatin1(align));
    if (anchors) widget->setProperty("anchors", QString::fromLatin1(anchors));
    return widget;
}

// The main window's client area with the controls whose placement the window
// relies on, at the design size 989 x 534.
class MainWindowTree {
public:
    MainWindowTree() {
        host_.resize(1400, 1000);
        root_ = Make(&host_, "client", QRect(0, 0, 989, 534));
        Make(root_, "RzToolbar1", QRect(0, 0, 989, 29), "top");
        Make(root_, "RzStatusBar1", QRect(0, 509, 989, 25), "bottom");
        QWidget* side = Make(root_, "RzPanel2", QRect(751, 29, 238, 480), "right");
        side->setContentsMargins(1, 1, 1, 1);
        Make(side, "RzGroupBar1", QRect(1, 1, 236, 399), "client");
        Make(side, "RzPanel5", QRect(1, 400, 236, 79), "bottom");
        QWidget* main = Make(root_, "RzPanel1", QRect(0, 29, 751, 480), "client");
        QWidget* pages =
            Make(main, "RzPageControl1", QRect(1, -9, 750, 490), "custom", "left,top,right,bottom");

        QWidget* browse =
            Make(pages, "TabSheet6", QRect(0, 32, 750, 458), nullptr, "left,top,right,bottom");
        QWidget* bar = Make(browse, "RzPanel4", QRect(0, 0, 750, 41), "top");
        Make(bar, "RzEdit_URL", QRect(56, 11, 551, 21), nullptr, "left,top,right");
        Make(bar, "RzButton10", QRect(622, 10, 119, 22), nullptr, "top,right");
        Make(browse, "WebBrowser1", QRect(0, 41, 750, 263), "client");
        Make(browse, "RzPanel3", QRect(0, 304, 750, 154), "bottom");

        QWidget* results =
            Make(pages, "TabSheet5", QRect(0, 32, 750, 458), nullptr, "left,top,right,bottom");
        QWidget* lists =
            Make(results, "RzGroupBox4", QRect(8, 8, 733, 313), nullptr, "left,top,right,bottom");
        Make(lists, "RzLabel7", QRect(8, 21, 130, 13), nullptr, "left,top,right");
        Make(lists, "Memo2", QRect(7, 40, 355, 257), nullptr, "left,top,right,bottom");
        Make(lists, "Memo3", QRect(369, 40, 356, 257), nullptr, "top,right,bottom");
        QWidget* filter =
            Make(results, "RzGroupBox5", QRect(8, 328, 733, 121), nullptr, "left,right,bottom");
        Make(filter, "RzButton6", QRect(649, 16, 76, 93), nullptr, "right,bottom");
        Make(filter, "RzNumericEdit_len1", QRect(32, 24, 57, 21));

        InstallAlignAnchors(root_);
        host_.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&host_));
    }

    QWidget* root() { return root_; }
    QWidget* find(const char* name) {
        auto* widget = root_->findChild<QWidget*>(QString::fromLatin1(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    void resizeBy(int dw, int dh) { root_->resize(989 + dw, 534 + dh); }

private:
    QWidget host_;
    QWidget* root_;
};

struct Expectation {
    const char* control;
    std::function<QRect(int dw, int dh)> rect;
};

const Expectation kExpectations[] = {
    {"RzToolbar1", [](int dw, int) { return QRect(0, 0, 989 + dw, 29); }},
    {"RzStatusBar1", [](int dw, int dh) { return QRect(0, 509 + dh, 989 + dw, 25); }},
    {"RzPanel2", [](int dw, int dh) { return QRect(751 + dw, 29, 238, 480 + dh); }},
    {"RzPanel1", [](int dw, int dh) { return QRect(0, 29, 751 + dw, 480 + dh); }},
    {"RzGroupBar1", [](int, int dh) { return QRect(1, 1, 236, 399 + dh); }},
    {"RzPanel5", [](int, int dh) { return QRect(1, 400 + dh, 236, 79); }},
    {"RzPageControl1", [](int dw, int dh) { return QRect(1, -9, 750 + dw, 490 + dh); }},
    {"TabSheet6", [](int dw, int dh) { return QRect(0, 32, 750 + dw, 458 + dh); }},
    {"RzPanel4", [](int dw, int) { return QRect(0, 0, 750 + dw, 41); }},
    {"RzEdit_URL", [](int dw, int) { return QRect(56, 11, 551 + dw, 21); }},
    {"RzButton10", [](int dw, int) { return QRect(622 + dw, 10, 119, 22); }},
    {"WebBrowser1", [](int dw, int dh) { return QRect(0, 41, 750 + dw, 263 + dh); }},
    {"RzPanel3", [](int dw, int dh) { return QRect(0, 304 + dh, 750 + dw, 154); }},
    {"RzGroupBox4", [](int dw, int dh) { return QRect(8, 8, 733 + dw, 313 + dh); }},
    {"RzLabel7", [](int dw, int) { return QRect(8, 21, 130 + dw, 13); }},
    {"Memo2", [](int dw, int dh) { return QRect(7, 40, 355 + dw, 257 + dh); }},
    {"Memo3", [](int dw, int dh) { return QRect(369 + dw, 40, 356, 257 + dh); }},
    {"RzGroupBox5", [](int dw, int dh) { return QRect(8, 328 + dh, 733 + dw, 121); }},
    {"RzButton6", [](int dw, int) { return QRect(649 + dw, 16, 76, 93); }},
    {"RzNumericEdit_len1", [](int, int) { return QRect(32, 24, 57, 21); }},
};

class MainWindowResizeTest : public ::testing::TestWithParam<QSize> {};

TEST_P(MainWindowResizeTest, EveryControlKeepsItsEdges) {
    MainWindowTree tree;
    const int dw = GetParam().width(), dh = GetParam().height();
    tree.resizeBy(dw, dh);
    for (const Expectation& e : kExpectations) {
        SCOPED_TRACE(e.control);
        EXPECT_EQ(tree.find(e.control)->geometry(), e.rect(dw, dh));
    }
    // Back to the design size: everything is where the layout put it.
    tree.resizeBy(0, 0);
    for (const Expectation& e : kExpectations) {
        SCOPED_TRACE(e.control);
        EXPECT_EQ(tree.find(e.control)->geometry(), e.rect(0, 0));
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, MainWindowResizeTest,
                         ::testing::Values(QSize(0, 0), QSize(211, 137), QSize(-120, -60),
                                           QSize(400, -30)));

// The banner under the browser collapses to height 0; the browser takes its room.
class BannerCollapseTest : public ::testing::TestWithParam<std::function<void(QWidget*)>> {};

TEST_P(BannerCollapseTest, ClientSiblingGrowsByTheBannerHeight) {
    MainWindowTree tree;
    QWidget* banner = tree.find("RzPanel3");
    QWidget* browser = tree.find("WebBrowser1");
    ASSERT_EQ(browser->height(), 263);

    GetParam()(banner);

    EXPECT_EQ(banner->height(), 0);
    EXPECT_EQ(browser->geometry(), QRect(0, 41, 750, 417));
    // The collapsed height is kept through later resizes of the window.
    tree.resizeBy(100, 50);
    EXPECT_EQ(banner->geometry(), QRect(0, 508, 850, 0));
    EXPECT_EQ(browser->geometry(), QRect(0, 41, 850, 467));
}

INSTANTIATE_TEST_SUITE_P(
    Ways, BannerCollapseTest,
    ::testing::Values([](QWidget* banner) { banner->resize(banner->width(), 0); },
                      [](QWidget* banner) { banner->setFixedHeight(0); },
                      [](QWidget* banner) { SetAlignedExtent(banner, 0); }));

TEST(AlignAnchorsTest, ExtentSetWhileHiddenIsKeptWhenShown) {
    MainWindowTree tree;
    QWidget* page = tree.find("TabSheet6");
    page->hide();
    tree.find("RzPanel3")->resize(750, 0);
    tree.resizeBy(10, 10);
    page->show();
    EXPECT_EQ(tree.find("RzPanel3")->geometry(), QRect(0, 468, 760, 0));
    EXPECT_EQ(tree.find("WebBrowser1")->geometry(), QRect(0, 41, 760, 427));
}

TEST(AlignAnchorsTest, HiddenAlignedControlGivesUpItsRoom) {
    MainWindowTree tree;
    tree.find("RzPanel5")->hide();
    EXPECT_EQ(tree.find("RzGroupBar1")->geometry(), QRect(1, 1, 236, 478));
    tree.find("RzPanel5")->show();
    EXPECT_EQ(tree.find("RzGroupBar1")->geometry(), QRect(1, 1, 236, 399));
}

// A page of a tab widget is not at its design size before the tab widget is
// laid out; `designSize` tells the layout what its controls were placed for.
TEST(AlignAnchorsTest, PageWithDesignSizeFollowsItsRealSize) {
    QWidget host;
    host.resize(800, 600);
    auto* tabs = new QTabWidget(&host);
    tabs->setGeometry(0, 0, 700, 500);
    auto* page = new QWidget;
    page->setProperty("designSize", QSize(750, 458));
    tabs->addTab(page, QStringLiteral("page"));
    QWidget* button = Make(page, "button", QRect(635, 12, 103, 50), nullptr, "top,right");
    QWidget* box = Make(page, "box", QRect(8, 304, 733, 143), nullptr, "left,top,right,bottom");
    InstallAlignAnchors(&host);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));

    const QSize size = page->size();
    ASSERT_NE(size, QSize(750, 458));
    EXPECT_EQ(button->geometry(), QRect(635 + size.width() - 750, 12, 103, 50));
    EXPECT_EQ(box->geometry(), QRect(8, 304, 733 + size.width() - 750, 143 + size.height() - 458));
}

TEST(AlignAnchorsParseTest, PropertyValues) {
    EXPECT_EQ(quillmere::ParseAlign("top"), AlignKind::kTop);
    EXPECT_EQ(quillmere::ParseAlign("alClient"), AlignKind::kClient);
    EXPECT_EQ(quillmere::ParseAlign(" Bottom "), AlignKind::kBottom);
    EXPECT_EQ(quillmere::ParseAlign(""), AlignKind::kNone);
    EXPECT_EQ(quillmere::ParseAlign("sideways"), AlignKind::kNone);
    EXPECT_EQ(quillmere::ParseAnchors(QString()), (AnchorSides{true, true, false, false}));
    EXPECT_EQ(quillmere::ParseAnchors("top, right"), (AnchorSides{false, true, true, false}));
    EXPECT_EQ(quillmere::ParseAnchors("akLeft,akBottom"), (AnchorSides{true, false, false, true}));
    EXPECT_EQ(quillmere::ParseAnchors(""), (AnchorSides{false, false, false, false}));
}

PlacedControl Aligned(AlignKind align, QRect design, bool hidden = false) {
    PlacedControl c;
    c.align = align;
    c.design = design;
    c.extent = (align == AlignKind::kTop || align == AlignKind::kBottom) ? design.height()
                                                                         : design.width();
    c.hidden = hidden;
    return c;
}

TEST(PlaceControlsTest, StacksByDesignPositionNotByOrderOfControls) {
    // Listed out of order: the one higher up at design time stays on top, the
    // one lowest at design time stays at the very bottom.
    const std::vector<PlacedControl> controls = {
        Aligned(AlignKind::kTop, QRect(0, 10, 100, 20)),
        Aligned(AlignKind::kTop, QRect(0, 0, 100, 10)),
        Aligned(AlignKind::kBottom, QRect(0, 170, 100, 10)),
        Aligned(AlignKind::kBottom, QRect(0, 180, 100, 20)),
        Aligned(AlignKind::kRight, QRect(80, 30, 20, 140)),
        Aligned(AlignKind::kLeft, QRect(0, 30, 15, 140)),
        Aligned(AlignKind::kClient, QRect(15, 30, 65, 140)),
        Aligned(AlignKind::kTop, QRect(0, 5, 100, 7), /*hidden=*/true),
    };
    const auto placed =
        quillmere::PlaceControls(controls, QSize(100, 200), QSize(200, 300), QRect(0, 0, 200, 300));
    EXPECT_EQ(placed[1], QRect(0, 0, 200, 10));
    EXPECT_EQ(placed[0], QRect(0, 10, 200, 20));
    EXPECT_EQ(placed[3], QRect(0, 280, 200, 20));
    EXPECT_EQ(placed[2], QRect(0, 270, 200, 10));
    EXPECT_EQ(placed[5], QRect(0, 30, 15, 240));
    EXPECT_EQ(placed[4], QRect(180, 30, 20, 240));
    EXPECT_EQ(placed[6], QRect(15, 30, 165, 240));
}

TEST(PlaceControlsTest, UnanchoredSideKeepsTheCentreProportional) {
    PlacedControl c;
    c.anchors = AnchorSides{false, false, false, false};
    c.design = QRect(40, 90, 20, 20);  // centre (50, 100) of a 100 x 200 parent
    const auto placed = quillmere::PlaceControls({c}, QSize(100, 200), QSize(300, 100), QRect());
    EXPECT_EQ(placed[0], QRect(140, 40, 20, 20));
}

}  // namespace
