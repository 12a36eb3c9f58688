// The side panel's group bar: a task-list style container whose vertical box
// layout stacks its groups (GroupBarGroup) from the top in the order they were
// added, each at its own height, with `groupBorder` pixels around and between
// them, on a vertical gradient.
// Including this header also declares GroupBarGroup and GroupBarItem.
#pragma once

#include <QColor>
#include <QList>
#include <QWidget>

class QVBoxLayout;

#include "gui/widgets/group_bar_group.h"
#include "gui/widgets/group_bar_item.h"

class GroupBar : public QWidget {
    Q_OBJECT
    Q_PROPERTY(int groupBorder READ groupBorder WRITE setGroupBorder)
    Q_PROPERTY(QColor borderColor READ borderColor WRITE setBorderColor)
    Q_PROPERTY(QColor gradientStart READ gradientStart WRITE setGradientStart)
    Q_PROPERTY(QColor gradientEnd READ gradientEnd WRITE setGradientEnd)
    Q_PROPERTY(QColor backgroundColor READ backgroundColor WRITE setBackgroundColor)

public:
    explicit GroupBar(QWidget* parent = nullptr);

    int groupBorder() const { return group_border_; }
    void setGroupBorder(int border);
    // Frame colour of the groups.
    QColor borderColor() const { return border_color_; }
    void setBorderColor(const QColor& color);
    // The bar's own background, top to bottom.
    QColor gradientStart() const { return gradient_start_; }
    void setGradientStart(const QColor& color);
    QColor gradientEnd() const { return gradient_end_; }
    void setGradientEnd(const QColor& color);
    // The groups' item area.
    QColor backgroundColor() const { return background_color_; }
    void setBackgroundColor(const QColor& color);

    // The groups in the order they were added.
    QList<GroupBarGroup*> groups() const;

    // Puts the groups into the layout now (it otherwise happens when the bar
    // is polished and soon after a group is added or removed).
    void relayout();

protected:
    bool event(QEvent* event) override;
    void childEvent(QChildEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void scheduleLayout();
    void passColors();

    QVBoxLayout* layout_;
    int group_border_ = 8;
    QColor border_color_{166, 202, 240};
    QColor gradient_start_{240, 240, 240};
    QColor gradient_end_{160, 160, 160};
    QColor background_color_{Qt::white};
    bool layout_pending_ = false;
};
