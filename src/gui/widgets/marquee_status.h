// A status-bar pane whose caption scrolls from right to left, one pixel every
// 100 ms, for as long as the pane exists.
#pragma once

#include <QString>
#include <QWidget>

class QTimer;

class MarqueeStatus : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString caption READ caption WRITE setCaption)

public:
    static constexpr int kIntervalMs = 100;

    explicit MarqueeStatus(QWidget* parent = nullptr);

    QString caption() const { return caption_; }
    void setCaption(const QString& caption);

    // x of the caption's left edge inside the pane: the pane's width at the
    // start of a run, one less after every tick.
    int textOffset() const { return width() - travelled_; }
    // One tick: moves the caption one pixel to the left, and back to the right
    // edge once it has travelled the pane's width plus its own width.
    void step();
    QTimer* timer() const { return timer_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int textWidth() const;

    QString caption_;
    int travelled_ = 0;
    QTimer* timer_;
};
