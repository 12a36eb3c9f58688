// One group of the group bar: a caption strip (text on a gradient, with an
// optional divider line under it) over its items, which its vertical box
// layout stacks in the order they were added. Groups are always open; nothing
// the user does closes them. Its height is its open height.
#pragma once

#include <QColor>
#include <QList>
#include <QString>
#include <QWidget>

class GroupBarItem;
class QVBoxLayout;

class GroupBarGroup : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString caption READ caption WRITE setCaption)
    Q_PROPERTY(int openHeight READ openHeight WRITE setOpenHeight)
    Q_PROPERTY(QColor captionTextColor READ captionTextColor WRITE setCaptionTextColor)
    Q_PROPERTY(QColor captionGradientStart READ captionGradientStart WRITE setCaptionGradientStart)
    Q_PROPERTY(QColor captionGradientEnd READ captionGradientEnd WRITE setCaptionGradientEnd)
    Q_PROPERTY(QColor dividerColor READ dividerColor WRITE setDividerColor)
    Q_PROPERTY(bool showDivider READ showDivider WRITE setShowDivider)
    Q_PROPERTY(bool showItemSelection READ showItemSelection WRITE setShowItemSelection)
    Q_PROPERTY(bool canClose READ canClose WRITE setCanClose)

public:
    static constexpr int kCaptionHeight = 24;
    static constexpr int kItemTop = kCaptionHeight + 2;
    static constexpr int kItemIndent = 10;

    explicit GroupBarGroup(QWidget* parent = nullptr);

    QString caption() const { return caption_; }
    void setCaption(const QString& caption);
    // Height of the whole group, caption included; 0 or less: caption plus items.
    int openHeight() const { return open_height_; }
    void setOpenHeight(int height);
    QColor captionTextColor() const { return caption_text_color_; }
    void setCaptionTextColor(const QColor& color);
    QColor captionGradientStart() const { return caption_gradient_start_; }
    void setCaptionGradientStart(const QColor& color);
    QColor captionGradientEnd() const { return caption_gradient_end_; }
    void setCaptionGradientEnd(const QColor& color);
    QColor dividerColor() const { return divider_color_; }
    void setDividerColor(const QColor& color);
    bool showDivider() const { return show_divider_; }
    void setShowDivider(bool show);
    // Stored for the layout's sake; items never show a selection.
    bool showItemSelection() const { return show_item_selection_; }
    void setShowItemSelection(bool show) { show_item_selection_ = show; }
    // Stored for the layout's sake; the group stays open whatever it says.
    bool canClose() const { return can_close_; }
    void setCanClose(bool can_close) { can_close_ = can_close; }

    bool isOpen() const { return true; }
    // The height the group bar gives this group.
    int groupHeight() const;
    // The items in the order they were added.
    QList<GroupBarItem*> items() const;

    // The item area's background and the frame colour; the group bar sets
    // them.
    void setFrameColors(const QColor& body, const QColor& frame);

    // Puts the items into the layout now (it otherwise happens when the group
    // is polished and soon after an item is added or removed).
    void relayout();

    QSize sizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void childEvent(QChildEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void scheduleLayout();

    QVBoxLayout* layout_;
    QColor body_color_{Qt::white};
    QColor frame_color_{166, 202, 240};
    QString caption_;
    int open_height_ = 0;
    QColor caption_text_color_{33, 93, 198};
    QColor caption_gradient_start_{Qt::white};
    QColor caption_gradient_end_{199, 211, 247};
    QColor divider_color_{Qt::white};
    bool show_divider_ = true;
    bool show_item_selection_ = false;
    bool can_close_ = true;
    bool layout_pending_ = false;
};
