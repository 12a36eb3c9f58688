// The status panes' label: it asks for its whole text's width, takes less
// without widening what holds it, and keeps its whole text as its text.
#include <gtest/gtest.h>

#include <QHBoxLayout>
#include <QTest>
#include <QWidget>

#include "gui/widgets/eliding_label.h"

namespace {

TEST(ElidingLabelTest, LongTextNeverWidensItsHolder) {
    QWidget holder;
    auto* layout = new QHBoxLayout(&holder);
    auto* label = new ElidingLabel(&holder);
    layout->addWidget(label);
    holder.resize(120, 30);
    holder.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&holder));

    const QString text = QStringLiteral("请在浏览网页中完成安全验证 · 批量结束：页面加载失败");
    label->setText(text);
    QCoreApplication::processEvents();

    // It would like the whole text's width, but needs none of it.
    EXPECT_GT(label->sizeHint().width(), 120);
    EXPECT_EQ(label->minimumSizeHint().width(), 0);
    EXPECT_LE(holder.minimumSizeHint().width(), 120);
    EXPECT_EQ(holder.width(), 120);
    // Its text (and accessible name) stays whole; what it draws is cut.
    EXPECT_EQ(label->text(), text);
    EXPECT_NE(label->shownText(), text);
    EXPECT_TRUE(label->shownText().endsWith(QChar(0x2026)));

    // With room enough, all of it shows.
    holder.resize(label->sizeHint().width() + 40, 30);
    QCoreApplication::processEvents();
    EXPECT_EQ(label->shownText(), text);
}

}  // namespace
