#include "gui/widgets/group_bar.h"

#include <QChildEvent>
#include <QCoreApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>

GroupBar::GroupBar(QWidget* parent) : QWidget(parent), layout_(new QVBoxLayout(this)) {
    layout_->setContentsMargins(group_border_, group_border_, group_border_, group_border_);
    layout_->setSpacing(group_border_);
    layout_->addStretch(1);
}

void GroupBar::setGroupBorder(int border) {
    group_border_ = std::max(0, border);
    layout_->setContentsMargins(group_border_, group_border_, group_border_, group_border_);
    layout_->setSpacing(group_border_);
    update();
}

void GroupBar::setBorderColor(const QColor& color) {
    border_color_ = color;
    passColors();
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
    passColors();
}

QList<GroupBarGroup*> GroupBar::groups() const {
    return findChildren<GroupBarGroup*>(QString(), Qt::FindDirectChildrenOnly);
}

void GroupBar::relayout() {
    layout_pending_ = false;
    // The groups in the order they were added, then the stretch that keeps
    // them at the top.
    while (QLayoutItem* item = layout_->takeAt(0)) delete item;
    for (GroupBarGroup* group : groups()) layout_->addWidget(group);
    layout_->addStretch(1);
    passColors();
    layout_->activate();
}

void GroupBar::passColors() {
    for (GroupBarGroup* group : groups()) group->setFrameColors(background_color_, border_color_);
}

void GroupBar::scheduleLayout() {
    if (layout_pending_) return;
    layout_pending_ = true;
    QCoreApplication::postEvent(this, new QEvent(QEvent::User));
}

bool GroupBar::event(QEvent* event) {
    // Polish comes before the bar is first shown, when the form has built
    // every group; User is the request posted when the groups changed later.
    if (event->type() == QEvent::Polish || event->type() == QEvent::User) relayout();
    return QWidget::event(event);
}

void GroupBar::childEvent(QChildEvent* event) {
    QWidget::childEvent(event);
    // A child that is being added is not a complete group yet: look later.
    if (event->added() || event->removed()) scheduleLayout();
}

void GroupBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QLinearGradient gradient(0, 0, 0, height());
    gradient.setColorAt(0, gradient_start_);
    gradient.setColorAt(1, gradient_end_);
    painter.fillRect(rect(), gradient);
}
