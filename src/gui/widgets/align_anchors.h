// Edge alignment and anchoring of hand-placed controls, the way a form keeps
// its controls in place when it is resized.
//
// Every widget may carry two dynamic properties (set in the .ui file):
//   align    "top", "bottom", "left", "right", "client", "custom" or "none"
//            (absent means "none");
//   anchors  comma-separated subset of "left,top,right,bottom"
//            (absent means "left,top").
// InstallAlignAnchors() records the geometry of every such widget and the size
// of its parent (the design size) and from then on re-places the widgets each
// time the parent is resized.
//
// Aligned controls are placed inside the parent's contentsRect() in the order
// top, bottom, left, right, client: top controls stack downwards in the order
// of their design top, bottom controls stack upwards from the bottom (the one
// lowest at design time first), left and right controls likewise, and client
// controls fill what is left. An aligned control keeps its own extent (the
// height of a top/bottom control, the width of a left/right one); when code
// changes that extent (resize(), setFixedHeight(), SetAlignedExtent()) the
// siblings re-flow. Hidden controls take no space.
//
// Other controls follow their anchors against the change of the parent's size
// since the design: left+right stretch, right alone moves, neither keeps the
// centre at the same proportion of the parent; the same holds vertically.
//
// A parent whose size at install time is not its design size (a page inside a
// tab widget that has not been laid out yet) can carry the dynamic property
// `designSize` (QSize); the recorded geometries are then taken against it and
// the children are re-placed at once for the parent's current size.
#pragma once

#include <QRect>
#include <QSize>
#include <QString>
#include <vector>

class QWidget;

namespace quillmere {

enum class AlignKind { kNone, kTop, kBottom, kLeft, kRight, kClient, kCustom };

struct AnchorSides {
    bool left = true;
    bool top = true;
    bool right = false;
    bool bottom = false;
    bool operator==(const AnchorSides&) const = default;
};

// Parses the `align` property value; unknown or empty text is kNone. The
// form names ("alTop") are accepted too.
AlignKind ParseAlign(const QString& text);

// Parses the `anchors` property value; a null (absent) value is left,top.
// The form names ("akRight") are accepted too.
AnchorSides ParseAnchors(const QString& text);

// One child as the layout sees it.
struct PlacedControl {
    AlignKind align = AlignKind::kNone;
    AnchorSides anchors;
    QRect design;    // geometry at the design size
    int extent = 0;  // height of a top/bottom control, width of a left/right one
    bool hidden = false;
};

// Geometry of every control for a parent of size `parent` whose aligned
// controls share `client` (the parent's contents rectangle), given the parent's
// design size. Hidden controls keep their design geometry (aligned) or follow
// their anchors like the others. The result is in the order of `controls`.
std::vector<QRect> PlaceControls(const std::vector<PlacedControl>& controls, QSize design_parent,
                                 QSize parent, QRect client);

}  // namespace quillmere

// Records the align/anchors properties of every widget under `root` (root
// itself excluded) and keeps them in force from now on. Call it after
// setupUi() with the root at its design size. Calling it again re-records.
void InstallAlignAnchors(QWidget* root);

// Sets the extent of an aligned control (height of a top/bottom control, width
// of a left/right one) and re-flows its siblings at once, also while hidden.
// A plain resize() of the control does the same once its resize event arrives
// (immediately when it is visible).
void SetAlignedExtent(QWidget* control, int extent);

// Re-places every recorded control under `root` for the current sizes, top
// down. Needed only after resizing hidden widgets, which get no resize events
// until they are shown.
void ApplyAlignAnchors(QWidget* root);
