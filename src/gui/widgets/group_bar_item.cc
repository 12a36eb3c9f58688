#include "gui/widgets/group_bar_item.h"

#include <QEvent>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>

GroupBarItem::GroupBarItem(QWidget* parent) : QWidget(parent) {
    // As wide as its group makes it, whatever the caption; always kHeight high.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

void GroupBarItem::setCaption(const QString& caption) {
    if (caption == caption_) return;
    caption_ = caption;
    update();
}

void GroupBarItem::setLinked(bool linked) {
    linked_ = linked;
    if (linked_) {
        setCursor(Qt::PointingHandCursor);
    } else {
        unsetCursor();
        setHot(false);
        pressed_ = false;
    }
}

QSize GroupBarItem::sizeHint() const {
    return QSize(QFontMetrics(font()).horizontalAdvance(caption_) + 8, kHeight);
}

bool GroupBarItem::event(QEvent* event) {
    switch (event->type()) {
        case QEvent::Enter:
            setHot(linked_);
            break;
        case QEvent::Leave:
            setHot(false);
            break;
        default:
            break;
    }
    return QWidget::event(event);
}

void GroupBarItem::mousePressEvent(QMouseEvent* event) {
    if (!linked_ || event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    pressed_ = true;
}

void GroupBarItem::mouseReleaseEvent(QMouseEvent* event) {
    if (!linked_ || event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    const bool was_pressed = pressed_;
    pressed_ = false;
    if (was_pressed && rect().contains(event->position().toPoint())) emit clicked();
}

void GroupBarItem::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QFont text_font = font();
    QColor color = palette().color(QPalette::WindowText);
    if (linked_) {
        color = palette().color(hot_ ? QPalette::Highlight : QPalette::Link);
        text_font.setUnderline(hot_);
    }
    painter.setFont(text_font);
    painter.setPen(color);
    painter.drawText(rect().adjusted(2, 0, -2, 0),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, caption_);
}

void GroupBarItem::setHot(bool hot) {
    if (hot == hot_) return;
    hot_ = hot;
    update();
}
