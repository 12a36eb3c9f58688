#include "gui/widgets/group_bar_group.h"

#include <QChildEvent>
#include <QCoreApplication>
#include <QLinearGradient>
#include <QPainter>
#include <algorithm>

#include "gui/widgets/group_bar.h"
#include "gui/widgets/group_bar_item.h"

GroupBarGroup::GroupBarGroup(QWidget* parent) : QWidget(parent) {}

void GroupBarGroup::setCaption(const QString& caption) {
    caption_ = caption;
    update();
}

void GroupBarGroup::setOpenHeight(int height) {
    open_height_ = height;
    parentChanged();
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

void GroupBarGroup::relayout() {
    layout_pending_ = false;
    int y = kItemTop;
    for (GroupBarItem* item : items()) {
        if (item->isHidden()) continue;
        item->setGeometry(kItemIndent, y, std::max(0, width() - 2 * kItemIndent),
                          GroupBarItem::kHeight);
        y += GroupBarItem::kHeight;
    }
}

QSize GroupBarGroup::sizeHint() const {
    return QSize(200, groupHeight());
}

bool GroupBarGroup::event(QEvent* event) {
    if (event->type() == QEvent::LayoutRequest) {
        relayout();
        return true;
    }
    return QWidget::event(event);
}

void GroupBarGroup::childEvent(QChildEvent* event) {
    QWidget::childEvent(event);
    if (event->added() || event->removed()) {
        scheduleLayout();
        if (open_height_ <= 0) parentChanged();
    }
}

void GroupBarGroup::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    relayout();
}

void GroupBarGroup::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    relayout();
}

void GroupBarGroup::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const auto* bar = qobject_cast<const GroupBar*>(parentWidget());
    const QColor body = bar ? bar->backgroundColor() : palette().color(QPalette::Base);
    const QColor border = bar ? bar->borderColor() : palette().color(QPalette::Mid);

    painter.fillRect(rect(), body);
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
    painter.setPen(border);
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

void GroupBarGroup::scheduleLayout() {
    if (layout_pending_) return;
    layout_pending_ = true;
    QCoreApplication::postEvent(this, new QEvent(QEvent::LayoutRequest));
}

void GroupBarGroup::parentChanged() {
    if (auto* bar = qobject_cast<GroupBar*>(parentWidget())) bar->scheduleLayout();
}
