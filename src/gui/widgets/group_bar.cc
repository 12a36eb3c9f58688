#include "gui/widgets/group_bar.h"

#include <QChildEvent>
#include <QCoreApplication>
#include <QLinearGradient>
#include <QPainter>
#include <algorithm>

GroupBar::GroupBar(QWidget* parent) : QWidget(parent) {}

void GroupBar::setGroupBorder(int border) {
    group_border_ = std::max(0, border);
    scheduleLayout();
    update();
}

void GroupBar::setBorderColor(const QColor& color) {
    border_color_ = color;
    for (GroupBarGroup* group : groups()) group->update();
}

void GroupBar::setGradientStart(const QColor& color) {
    gradient_start_ = color;
    update();
}

void GroupBar::setGradientEnd(const QColor& color) {
    gradient_end_ = color;
    update();
}

void GroupBar::setBackgroundColor(const QColor& color) {
    background_color_ = color;
    for (GroupBarGroup* group : groups()) group->update();
}

QList<GroupBarGroup*> GroupBar::groups() const {
    return findChildren<GroupBarGroup*>(QString(), Qt::FindDirectChildrenOnly);
}

void GroupBar::relayout() {
    layout_pending_ = false;
    int y = group_border_;
    for (GroupBarGroup* group : groups()) {
        if (group->isHidden()) continue;
        const int height = group->groupHeight();
        group->setGeometry(group_border_, y, std::max(0, width() - 2 * group_border_), height);
        y += height + group_border_;
    }
}

void GroupBar::scheduleLayout() {
    if (layout_pending_) return;
    layout_pending_ = true;
    QCoreApplication::postEvent(this, new QEvent(QEvent::LayoutRequest));
}

bool GroupBar::event(QEvent* event) {
    if (event->type() == QEvent::LayoutRequest) {
        relayout();
        return true;
    }
    return QWidget::event(event);
}

void GroupBar::childEvent(QChildEvent* event) {
    QWidget::childEvent(event);
    if (event->added() || event->removed()) scheduleLayout();
}

void GroupBar::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    relayout();
}

void GroupBar::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    relayout();
}

void GroupBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QLinearGradient gradient(0, 0, 0, height());
    gradient.setColorAt(0, gradient_start_);
    gradient.setColorAt(1, gradient_end_);
    painter.fillRect(rect(), gradient);
}
