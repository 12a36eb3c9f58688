#include "gui/widgets/align_anchors.h"

#include <QEvent>
#include <QLayout>
#include <QPointer>
#include <QVariant>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <numeric>

namespace quillmere {

namespace {

QString StripPrefix(QString word, const char* prefix) {
    word = word.trimmed().toLower();
    if (word.startsWith(QLatin1String(prefix))) word.remove(0, 2);
    return word;
}

bool IsVerticalStack(AlignKind align) {
    return align == AlignKind::kTop || align == AlignKind::kBottom;
}

bool IsEdgeAligned(AlignKind align) {
    return align == AlignKind::kTop || align == AlignKind::kBottom || align == AlignKind::kLeft ||
           align == AlignKind::kRight;
}

bool IsAligned(AlignKind align) {
    return IsEdgeAligned(align) || align == AlignKind::kClient;
}

// One axis of an anchored control: position and length for a parent length
// that changed from `design_parent` to `parent`.
std::pair<int, int> FollowAnchors(int pos, int len, bool near, bool far, int design_parent,
                                  int parent) {
    const int delta = parent - design_parent;
    if (near && far) return {pos, std::max(0, len + delta)};
    if (far) return {pos + delta, len};
    if (near || design_parent <= 0) return {pos, len};
    const double centre = (pos + len / 2.0) * parent / design_parent;
    return {static_cast<int>(std::lround(centre - len / 2.0)), len};
}

}  // namespace

AlignKind ParseAlign(const QString& text) {
    const QString word = StripPrefix(text, "al");
    if (word == QLatin1String("top")) return AlignKind::kTop;
    if (word == QLatin1String("bottom")) return AlignKind::kBottom;
    if (word == QLatin1String("left")) return AlignKind::kLeft;
    if (word == QLatin1String("right")) return AlignKind::kRight;
    if (word == QLatin1String("client")) return AlignKind::kClient;
    if (word == QLatin1String("custom")) return AlignKind::kCustom;
    return AlignKind::kNone;
}

AnchorSides ParseAnchors(const QString& text) {
    if (text.isNull()) return AnchorSides{};
    AnchorSides sides{false, false, false, false};
    for (const QString& part : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QString word = StripPrefix(part, "ak");
        if (word == QLatin1String("left")) sides.left = true;
        if (word == QLatin1String("top")) sides.top = true;
        if (word == QLatin1String("right")) sides.right = true;
        if (word == QLatin1String("bottom")) sides.bottom = true;
    }
    return sides;
}

std::vector<QRect> PlaceControls(const std::vector<PlacedControl>& controls, QSize design_parent,
                                 QSize parent, QRect client) {
    std::vector<QRect> placed(controls.size());
    for (size_t i = 0; i < controls.size(); ++i) {
        const PlacedControl& c = controls[i];
        placed[i] = c.design;
        if (IsAligned(c.align)) continue;
        const auto [x, w] = FollowAnchors(c.design.x(), c.design.width(), c.anchors.left,
                                          c.anchors.right, design_parent.width(), parent.width());
        const auto [y, h] =
            FollowAnchors(c.design.y(), c.design.height(), c.anchors.top, c.anchors.bottom,
                          design_parent.height(), parent.height());
        placed[i] = QRect(x, y, w, h);
    }

    // What is left for the aligned controls, as exclusive edges.
    int x0 = client.x(), y0 = client.y();
    int x1 = client.x() + client.width(), y1 = client.y() + client.height();

    auto in_order = [&](AlignKind align, auto key) {
        std::vector<size_t> order;
        for (size_t i = 0; i < controls.size(); ++i) {
            if (controls[i].align == align && !controls[i].hidden) order.push_back(i);
        }
        std::stable_sort(order.begin(), order.end(),
                         [&](size_t a, size_t b) { return key(controls[a]) < key(controls[b]); });
        return order;
    };
    for (size_t i :
         in_order(AlignKind::kTop, [](const PlacedControl& c) { return c.design.y(); })) {
        const int extent = std::max(0, controls[i].extent);
        placed[i] = QRect(x0, y0, std::max(0, x1 - x0), extent);
        y0 += extent;
    }
    for (size_t i : in_order(AlignKind::kBottom, [](const PlacedControl& c) {
             return -(c.design.y() + c.design.height());
         })) {
        const int extent = std::max(0, controls[i].extent);
        placed[i] = QRect(x0, y1 - extent, std::max(0, x1 - x0), extent);
        y1 -= extent;
    }
    for (size_t i :
         in_order(AlignKind::kLeft, [](const PlacedControl& c) { return c.design.x(); })) {
        const int extent = std::max(0, controls[i].extent);
        placed[i] = QRect(x0, y0, extent, std::max(0, y1 - y0));
        x0 += extent;
    }
    for (size_t i : in_order(AlignKind::kRight, [](const PlacedControl& c) {
             return -(c.design.x() + c.design.width());
         })) {
        const int extent = std::max(0, controls[i].extent);
        placed[i] = QRect(x1 - extent, y0, extent, std::max(0, y1 - y0));
        x1 -= extent;
    }
    for (size_t i : in_order(AlignKind::kClient, [](const PlacedControl&) { return 0; })) {
        placed[i] = QRect(x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0));
    }
    return placed;
}

// Keeps the recorded children of one parent in place; lives as a child object
// of that parent.
class AlignAnchorsManager : public QObject {
    Q_OBJECT

public:
    AlignAnchorsManager(QWidget* parent, QSize design_parent)
        : QObject(parent), parent_(parent), design_parent_(design_parent) {
        parent_->installEventFilter(this);
    }

    static AlignAnchorsManager* Of(QWidget* widget) {
        return widget
                   ? widget->findChild<AlignAnchorsManager*>(QString(), Qt::FindDirectChildrenOnly)
                   : nullptr;
    }

    void Add(QWidget* child, AlignKind align, AnchorSides anchors) {
        Entry entry;
        entry.widget = child;
        entry.control.align = align;
        entry.control.anchors = anchors;
        entry.control.design = child->geometry();
        entry.control.extent = IsVerticalStack(align) ? child->height() : child->width();
        entry.last_set = child->geometry();
        entries_.push_back(entry);
        if (IsAligned(align)) child->installEventFilter(this);
    }

    void SetExtent(QWidget* child, int extent) {
        for (Entry& entry : entries_) {
            if (entry.widget != child || !IsEdgeAligned(entry.control.align)) continue;
            entry.control.extent = std::max(0, extent);
            Relayout();
            return;
        }
        if (IsVerticalStack(ParseAlign(child->property("align").toString()))) {
            child->resize(child->width(), extent);
        } else {
            child->resize(extent, child->height());
        }
    }

    void Relayout() {
        if (in_layout_) return;
        in_layout_ = true;
        std::vector<PlacedControl> controls;
        controls.reserve(entries_.size());
        for (Entry& entry : entries_) {
            if (entry.widget) {
                entry.control.hidden = entry.widget->isHidden();
                AdoptExtent(entry);
            }
            controls.push_back(entry.control);
        }
        const std::vector<QRect> placed =
            PlaceControls(controls, design_parent_, parent_->size(), parent_->contentsRect());
        laid_out_size_ = parent_->size();
        for (size_t i = 0; i < entries_.size(); ++i) {
            Entry& entry = entries_[i];
            QWidget* child = entry.widget;
            if (!child || (entry.control.hidden && IsAligned(entry.control.align))) continue;
            const QSize bounded =
                placed[i].size().boundedTo(child->maximumSize()).expandedTo(child->minimumSize());
            entry.last_set = QRect(placed[i].topLeft(), bounded);
            if (child->geometry() != entry.last_set) child->setGeometry(placed[i]);
            // Hidden widgets get their resize event only when shown: follow
            // the change down the tree now.
            if (AlignAnchorsManager* inner = Of(child); inner && inner->laid_out_size_ != bounded) {
                inner->Relayout();
            }
        }
        in_layout_ = false;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == parent_) {
            if (event->type() == QEvent::Resize && parent_->size() != laid_out_size_) Relayout();
            return false;
        }
        switch (event->type()) {
            case QEvent::Resize:
                for (const Entry& entry : entries_) {
                    if (entry.widget == watched && ExtentChanged(entry)) Relayout();
                }
                break;
            case QEvent::ShowToParent:
            case QEvent::HideToParent:
                Relayout();
                break;
            default:
                break;
        }
        return false;
    }

private:
    struct Entry {
        QPointer<QWidget> widget;
        PlacedControl control;
        QRect last_set;  // the geometry this manager gave the widget last
    };

    static bool ExtentChanged(const Entry& entry) {
        if (!IsEdgeAligned(entry.control.align) || !entry.widget) return false;
        return IsVerticalStack(entry.control.align)
                   ? entry.widget->height() != entry.last_set.height()
                   : entry.widget->width() != entry.last_set.width();
    }

    // Takes over an extent that code set on the control since the last layout.
    static void AdoptExtent(Entry& entry) {
        if (!ExtentChanged(entry)) return;
        entry.control.extent =
            IsVerticalStack(entry.control.align) ? entry.widget->height() : entry.widget->width();
    }

    QWidget* parent_;
    QSize design_parent_;
    QSize laid_out_size_;
    std::vector<Entry> entries_;
    bool in_layout_ = false;
};

}  // namespace quillmere

using quillmere::AlignAnchorsManager;

void InstallAlignAnchors(QWidget* root) {
    if (!root) return;
    const QList<QWidget*> widgets = root->findChildren<QWidget*>();
    for (AlignAnchorsManager* old : root->findChildren<AlignAnchorsManager*>()) delete old;

    // Give layout-managed widgets (a main window's central widget) their sizes.
    if (root->layout()) root->layout()->activate();
    for (QWidget* widget : widgets) {
        if (widget->layout()) widget->layout()->activate();
    }

    std::vector<AlignAnchorsManager*> managers;
    for (QWidget* widget : widgets) {
        QWidget* parent = widget->parentWidget();
        if (!parent || widget->isWindow()) continue;
        if (parent->layout() && parent->layout()->indexOf(widget) >= 0) continue;
        const quillmere::AlignKind align =
            quillmere::ParseAlign(widget->property("align").toString());
        const QVariant anchors_value = widget->property("anchors");
        const quillmere::AnchorSides anchors =
            quillmere::ParseAnchors(anchors_value.isValid() ? anchors_value.toString() : QString());
        const bool plain =
            (align == quillmere::AlignKind::kNone || align == quillmere::AlignKind::kCustom) &&
            anchors == quillmere::AnchorSides{};
        if (plain) continue;
        AlignAnchorsManager* manager = AlignAnchorsManager::Of(parent);
        if (!manager) {
            const QVariant design = parent->property("designSize");
            manager = new AlignAnchorsManager(parent, design.isValid() && design.toSize().isValid()
                                                          ? design.toSize()
                                                          : parent->size());
            managers.push_back(manager);
        }
        manager->Add(widget, align, anchors);
    }
    for (AlignAnchorsManager* manager : managers) manager->Relayout();
}

void SetAlignedExtent(QWidget* control, int extent) {
    if (!control) return;
    if (AlignAnchorsManager* manager = AlignAnchorsManager::Of(control->parentWidget())) {
        manager->SetExtent(control, extent);
    } else {
        control->resize(control->width(), extent);
    }
}

void ApplyAlignAnchors(QWidget* root) {
    if (!root) return;
    if (AlignAnchorsManager* own = AlignAnchorsManager::Of(root)) own->Relayout();
    for (AlignAnchorsManager* manager : root->findChildren<AlignAnchorsManager*>()) {
        if (manager->parent() != root) manager->Relayout();
    }
}

#include "align_anchors.moc"
