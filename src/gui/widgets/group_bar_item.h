// One entry of a group in the group bar. A linked item behaves like a link
// (hand cursor, underlined highlight under the mouse, clicked() on a press and
// release over it; Tab reaches it, and Enter or Space clicks it); an item that
// is not linked is plain text that reacts to nothing.
#pragma once

#include <QString>
#include <QWidget>

class GroupBarItem : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString caption READ caption WRITE setCaption)
    Q_PROPERTY(bool linked READ linked WRITE setLinked)

public:
    static constexpr int kHeight = 20;

    explicit GroupBarItem(QWidget* parent = nullptr);

    QString caption() const { return caption_; }
    void setCaption(const QString& caption);
    bool linked() const { return linked_; }
    void setLinked(bool linked);

    // Whether the mouse is over a linked item (drawn highlighted).
    bool isHot() const { return hot_; }

    QSize sizeHint() const override;

signals:
    void clicked();

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void setHot(bool hot);

    QString caption_;
    bool linked_ = false;
    bool hot_ = false;
    bool pressed_ = false;
};
