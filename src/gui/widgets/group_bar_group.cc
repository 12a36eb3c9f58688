#include "gui/widgets/group_bar_group.h"

#include <QChildEvent>
#include <QCoreApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QVBoxLayout>

#include "gui/widgets/group_bar_item.h"

GroupBarGroup::GroupBarGroup(QWidget* parent) : QWidget(parent), layout_(new QVBoxLayout(this)) {
    // The group keeps its height; the bar decides the width.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    layout_->setContentsMargins(kItemIndent, kItemTop, kItemIndent, 0);
    layout_->setSpacing(0);
    layout_->addStretch(1);
}

void GroupBarGroup::setCaption(const QString& caption) {
    caption_ = caption;
    update();
}

void GroupBarGroup::setOpenHeight(int height) {
    open_height_ = height;
    updateGeometry();
}

void GroupBarGroup::setCaptionTextColor(const QColor& color) {
    caption_text_color_ = color;
    update();
}

void GroupBarGroup::setCaptionGradientStart(const QColor& color) {
    caption_gradient_start_ = color;
    update();
}

void GroupBarGroup::setCaptionGradientEnd(const QColor& color) {
    caption_gradient_end_ = color;
    update();
}

void GroupBarGroup::setDividerColor(const QColor& color) {
    divider_color_ = color;
    update();
}

void GroupBarGroup::setShowDivider(bool show) {
    show_divider_ = show;
    update();
}

int GroupBarGroup::groupHeight() const {
    if (open_height_ > 0) return open_height_;
    return kItemTop + static_cast<int>(items().size()) * GroupBarItem::kHeight + 1;
}

QList<GroupBarItem*> GroupBarGroup::items() const {
    return findChildren<GroupBarItem*>(QString(), Qt::FindDirectChildrenOnly);
}

void GroupBarGroup::setFrameColors(const QColor& body, const QColor& frame) {
    body_color_ = body;
    frame_color_ = frame;
    update();
}

void GroupBarGroup::relayout() {
    layout_pending_ = false;
    while (QLayoutItem* item = layout_->takeAt(0)) delete item;
    for (GroupBarItem* item : items()) layout_->addWidget(item);
    layout_->addStretch(1);
    layout_->activate();
    if (open_height_ <= 0) updateGeometry();
}

QSize GroupBarGroup::sizeHint() const {
    return QSize(200, groupHeight());
}

bool GroupBarGroup::event(QEvent* event) {
    // Polish comes before the group is first shown, when the form has built
    // every item; User is the request posted when the items changed later.
    if (event->type() == QEvent::Polish || event->type() == QEvent::User) relayout();
    return QWidget::event(event);
}

void GroupBarGroup::childEvent(QChildEvent* event) {
    QWidget::childEvent(event);
    // A child that is being added is not a complete item yet: look later.
    if (event->added() || event->removed()) scheduleLayout();
}

void GroupBarGroup::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), body_color_);
    const QRect strip(0, 0, width(), kCaptionHeight);
    QLinearGradient gradient(strip.topLeft(), strip.topRight());
    gradient.setColorAt(0, caption_gradient_start_);
    gradient.setColorAt(1, caption_gradient_end_);
    painter.fillRect(strip, gradient);

    QFont caption_font = font();
    caption_font.setBold(true);
    painter.setFont(caption_font);
    painter.setPen(caption_text_color_);
    painter.drawText(strip.adjusted(8, 0, -8, 0),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, caption_);

    if (show_divider_) {
        painter.setPen(divider_color_);
        painter.drawLine(0, kCaptionHeight - 1, width() - 1, kCaptionHeight - 1);
    }
    painter.setPen(frame_color_);
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

void GroupBarGroup::scheduleLayout() {
    if (layout_pending_) return;
    layout_pending_ = true;
    QCoreApplication::postEvent(this, new QEvent(QEvent::User));
}
