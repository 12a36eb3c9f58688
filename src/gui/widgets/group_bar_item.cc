#include "gui/widgets/group_bar_item.h"

#include <QEvent>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>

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
    // Reached by Tab only: a click on a link leaves the focus where it was.
    setFocusPolicy(linked_ ? Qt::TabFocus : Qt::NoFocus);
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

void GroupBarItem::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    if (linked_ && event->modifiers() == Qt::NoModifier &&
        (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space)) {
        emit clicked();
        return;
    }
    QWidget::keyPressEvent(event);
}

void GroupBarItem::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    update();
}

void GroupBarItem::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    update();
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
        text_font.setUnderline(hot_ || hasFocus());
    }
    painter.setFont(text_font);
    painter.setPen(color);
    painter.drawText(rect().adjusted(2, 0, -2, 0),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, caption_);
    if (hasFocus()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
    }
}

void GroupBarItem::setHot(bool hot) {
    if (hot == hot_) return;
    hot_ = hot;
    update();
}
