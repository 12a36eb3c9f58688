// The side panel's group bar: group order, groups that stay open, linked and
// inert items.
#include <gtest/gtest.h>

#include <QEnterEvent>
#include <QSignalSpy>
#include <QTest>

#include "gui/widgets/group_bar.h"

namespace {

// Built the way generated form code builds it: widgets first, properties after.
class GroupBarTest : public ::testing::Test {
protected:
    GroupBarTest() {
        bar_ = new GroupBar(&host_);
        bar_->setGeometry(1, 1, 236, 399);
        bar_->setGroupBorder(4);
        shop_ = AddGroup("companyGroup", 47);
        shop_link_ = AddItem(shop_, "shop", true);
        searches_ = AddGroup("searchGroup", 87);
        searches_->setShowItemSelection(true);
        taobao_ = AddItem(searches_, "淘宝搜索", false);
        AddItem(searches_, "电话号码", false);
        AddItem(searches_, "邮箱搜索", false);
        sites_ = AddGroup("siteGroup", 67);
        AddItem(sites_, "forum", true);
        blank_ = AddItem(sites_, "   ", false);
        AddGroup("forumGroup", 152);
        host_.resize(238, 480);
        host_.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&host_));
        QCoreApplication::processEvents();
    }

    GroupBarGroup* AddGroup(const char* name, int open_height) {
        auto* group = new GroupBarGroup(bar_);
        group->setObjectName(QString::fromLatin1(name));
        group->setGeometry(0, 0, 10, 10);  // what a .ui geometry might say; the bar decides
        group->setCaption(QString::fromLatin1(name));
        group->setOpenHeight(open_height);
        group->setCanClose(false);
        return group;
    }

    static GroupBarItem* AddItem(GroupBarGroup* group, const char* caption, bool linked) {
        auto* item = new GroupBarItem(group);
        item->setCaption(QString::fromUtf8(caption));
        item->setLinked(linked);
        return item;
    }

    static void Enter(QWidget* widget) {
        const QPointF inside(widget->width() / 2.0, widget->height() / 2.0);
        QEnterEvent enter(inside, widget->mapTo(widget->window(), inside),
                          widget->mapToGlobal(inside));
        QCoreApplication::sendEvent(widget, &enter);
    }
    static void Leave(QWidget* widget) {
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(widget, &leave);
    }

    QWidget host_;
    GroupBar* bar_;
    GroupBarGroup* shop_;
    GroupBarGroup* searches_;
    GroupBarGroup* sites_;
    GroupBarItem* shop_link_;
    GroupBarItem* taobao_;
    GroupBarItem* blank_;
};

TEST_F(GroupBarTest, GroupsStackInTheirOrderAtTheirOpenHeights) {
    const QList<GroupBarGroup*> groups = bar_->groups();
    ASSERT_EQ(groups.size(), 4);
    const char* names[] = {"companyGroup", "searchGroup", "siteGroup", "forumGroup"};
    const int heights[] = {47, 87, 67, 152};
    int y = 4;
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(names[i]);
        EXPECT_EQ(groups[i]->objectName(), QString::fromLatin1(names[i]));
        EXPECT_EQ(groups[i]->geometry(), QRect(4, y, 228, heights[i]));
        y += heights[i] + 4;
    }
}

TEST_F(GroupBarTest, ItemsStackBelowTheCaptionAndBlankItemExists) {
    const QList<GroupBarItem*> items = sites_->items();
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[1], blank_);
    EXPECT_EQ(blank_->caption(), QStringLiteral("   "));
    EXPECT_GE(items[0]->y(), GroupBarGroup::kCaptionHeight);
    EXPECT_EQ(items[1]->y(), items[0]->y() + items[0]->height());
    EXPECT_LE(items[1]->geometry().bottom(), sites_->height());
    EXPECT_TRUE(blank_->isVisible());
}

TEST_F(GroupBarTest, ClickOnLinkedItemEmitsOnce) {
    QSignalSpy clicked(shop_link_, &GroupBarItem::clicked);
    QTest::mouseClick(shop_link_, Qt::LeftButton);
    EXPECT_EQ(clicked.count(), 1);
    EXPECT_EQ(shop_link_->cursor().shape(), Qt::PointingHandCursor);
}

TEST_F(GroupBarTest, PressOnLinkedItemAndReleaseOutsideEmitsNothing) {
    QSignalSpy clicked(shop_link_, &GroupBarItem::clicked);
    QTest::mousePress(shop_link_, Qt::LeftButton, {}, QPoint(5, 5));
    QTest::mouseRelease(shop_link_, Qt::LeftButton, {}, QPoint(5, shop_link_->height() + 30));
    EXPECT_EQ(clicked.count(), 0);
    // A release alone (pressed elsewhere) does not click either.
    QTest::mouseRelease(shop_link_, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(clicked.count(), 0);
}

// With the keyboard: Tab reaches the linked items only, and Enter, the
// keypad's Enter or Space opens one; a click leaves the focus where it was.
TEST_F(GroupBarTest, TabReachesLinksAndEnterOrSpaceOpensThem) {
    EXPECT_EQ(shop_link_->focusPolicy(), Qt::TabFocus);
    for (GroupBarItem* item : {taobao_, blank_}) EXPECT_EQ(item->focusPolicy(), Qt::NoFocus);
    QSignalSpy clicked(shop_link_, &GroupBarItem::clicked);
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space}) {
        QTest::keyClick(shop_link_, key);
    }
    EXPECT_EQ(clicked.count(), 3);
    QTest::keyClick(shop_link_, Qt::Key_A);
    QTest::keyClick(shop_link_, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(clicked.count(), 3);
    QSignalSpy inert(taobao_, &GroupBarItem::clicked);
    QTest::keyClick(taobao_, Qt::Key_Return);
    EXPECT_EQ(inert.count(), 0);
}

TEST_F(GroupBarTest, LinkedItemHighlightsUnderTheMouse) {
    Enter(shop_link_);
    EXPECT_TRUE(shop_link_->isHot());
    Leave(shop_link_);
    EXPECT_FALSE(shop_link_->isHot());
}

TEST_F(GroupBarTest, InertItemsNeverReact) {
    for (GroupBarItem* item : {taobao_, blank_}) {
        SCOPED_TRACE(item->caption().toStdString());
        QSignalSpy clicked(item, &GroupBarItem::clicked);
        Enter(item);
        EXPECT_FALSE(item->isHot());
        EXPECT_NE(item->cursor().shape(), Qt::PointingHandCursor);
        QTest::mouseClick(item, Qt::LeftButton);
        QTest::mouseDClick(item, Qt::LeftButton);
        EXPECT_EQ(clicked.count(), 0);
        Leave(item);
    }
}

TEST_F(GroupBarTest, ClicksOnCaptionsDoNotCloseGroups) {
    for (GroupBarGroup* group : bar_->groups()) {
        QTest::mouseClick(group, Qt::LeftButton, {}, QPoint(20, GroupBarGroup::kCaptionHeight / 2));
        QTest::mouseDClick(group, Qt::LeftButton, {},
                           QPoint(20, GroupBarGroup::kCaptionHeight / 2));
    }
    QCoreApplication::processEvents();
    const int heights[] = {47, 87, 67, 152};
    for (int i = 0; i < 4; ++i) {
        GroupBarGroup* group = bar_->groups()[i];
        EXPECT_TRUE(group->isOpen());
        EXPECT_FALSE(group->canClose());
        EXPECT_EQ(group->height(), heights[i]);
    }
}

TEST_F(GroupBarTest, FollowsItsOwnWidth) {
    bar_->resize(300, 399);
    for (GroupBarGroup* group : bar_->groups()) EXPECT_EQ(group->width(), 292);
    for (GroupBarItem* item : shop_->items()) {
        EXPECT_EQ(item->width(), 292 - 2 * GroupBarGroup::kItemIndent);
    }
}

}  // namespace
