// A label for status panes: it asks for the width of its whole text but takes
// less without complaint, drawing what does not fit cut off with an ellipsis.
// text() and the accessible name stay the whole text.
#pragma once

#include <QLabel>

class ElidingLabel : public QLabel {
    Q_OBJECT

public:
    explicit ElidingLabel(QWidget* parent = nullptr);

    // The whole text's size; as little as its height where room is short.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // The text as drawn in the room the label has now.
    QString shownText() const;

protected:
    void paintEvent(QPaintEvent* event) override;
};
