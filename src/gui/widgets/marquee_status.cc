#include "gui/widgets/marquee_status.h"

#include <qdrawutil.h>

#include <QFontMetrics>
#include <QPainter>
#include <QTimer>

MarqueeStatus::MarqueeStatus(QWidget* parent) : QWidget(parent), timer_(new QTimer(this)) {
    timer_->setInterval(kIntervalMs);
    connect(timer_, &QTimer::timeout, this, &MarqueeStatus::step);
    timer_->start();
}

void MarqueeStatus::setCaption(const QString& caption) {
    if (caption == caption_) return;
    caption_ = caption;
    update();
}

void MarqueeStatus::step() {
    ++travelled_;
    if (travelled_ >= width() + textWidth()) travelled_ = 0;
    update();
}

QSize MarqueeStatus::sizeHint() const {
    const QFontMetrics metrics(font());
    return QSize(textWidth() + 8, metrics.height() + 8);
}

int MarqueeStatus::textWidth() const {
    return QFontMetrics(font()).horizontalAdvance(caption_);
}

void MarqueeStatus::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The sunken frame of a status-bar pane.
    qDrawShadePanel(&painter, rect(), palette(), /*sunken=*/true, 1);
    const QRect inside = rect().adjusted(1, 1, -1, -1);
    painter.setClipRect(inside);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(QRect(textOffset(), inside.y(), textWidth() + 1, inside.height()),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, caption_);
}
