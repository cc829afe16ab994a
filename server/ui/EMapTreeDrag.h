#pragma once
// Dragging items of the device tree pane onto the e-map canvas: a group or
// camera of the camera tree (state 1), or the pin of a child map of a
// top-level map from the e-map tree (state 2). The pane calls Begin* from
// its trees' press-and-move, Move and Release from its own mouse events
// while it holds the grab. No cancel: the next left release ends a drag.

#include <QPoint>

#include <cstdint>

class QLabel;
class QWidget;

namespace server {

class CEMapMainDlg;

class CEMapTreeDrag {
public:
    enum State : int { kNone = 0, kCameraTree = 1, kEMapTree = 2 };
    enum class Item { Camera, Group, ChildMap };

    // `pane` takes the mouse grab; `canvas` may be null until it exists.
    CEMapTreeDrag(QWidget* pane, CEMapMainDlg* canvas) : pane_(pane), canvas_(canvas) {}
    ~CEMapTreeDrag();
    CEMapTreeDrag(const CEMapTreeDrag&) = delete;
    CEMapTreeDrag& operator=(const CEMapTreeDrag&) = delete;

    void SetCanvas(CEMapMainDlg* canvas) { canvas_ = canvas; }
    // A group or camera item: only while the canvas is shown with a map.
    bool BeginCameraTreeDrag(Item item, std::int32_t id, const QPoint& global);
    // A map item: only a child of a top-level map, while its parent is shown.
    bool BeginEMapTreeDrag(std::int32_t mapId, const QPoint& global);
    void Move(const QPoint& global);
    // Ends the drag; true when the drop changed the store.
    bool Release(const QPoint& global);

    State DragState() const { return state_; }
    // The drag image's window (tests and grabs look at it).
    QLabel* Image() const { return image_; }

private:
    bool Begin(State state, Item item, std::int32_t id, int icon, const QPoint& global);

    QWidget* pane_;
    CEMapMainDlg* canvas_;
    QLabel* image_ = nullptr;
    State state_ = kNone;
    Item item_ = Item::Camera;
    std::int32_t id_ = -1;
};

}  // namespace server
