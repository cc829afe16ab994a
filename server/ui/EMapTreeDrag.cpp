/*
 * Runs one drag at a time from the device tree to the e-map canvas, with a small floating icon
 * under the cursor. Both Begin functions check their own kind of item and then share Begin, which
 * shows the icon, grabs the mouse for the pane and records what is dragged. Release undoes this
 * and hands the recorded ID to the canvas, which decides whether the drop counts.
 */
#include "server/ui/EMapTreeDrag.h"

#include "common/EMapView.h"
#include "server/ui/EMapMainDlg.h"
#include "server/ui/TreeImages.h"

#include <QLabel>

namespace server {
namespace {
// The cursor's place inside the drag icon, subtracted from the global point so that the icon sits
// around the cursor.
const QPoint kHotSpot(10, 9);
}

// The label is a top-level window without a parent, so Qt does not delete it for us.
CEMapTreeDrag::~CEMapTreeDrag() { delete image_; }

bool CEMapTreeDrag::BeginCameraTreeDrag(Item item, std::int32_t id, const QPoint& global) {
    if (item == Item::ChildMap) return false;
    return Begin(kCameraTree, item, id, item == Item::Group ? common::kEMapGroupIcon : common::kEMapCameraIcon,
                 global);
}

bool CEMapTreeDrag::BeginEMapTreeDrag(std::int32_t mapId, const QPoint& global) {
    if (!canvas_ || !canvas_->HasMap() || canvas_->currentMap.ParentID >= 0) return false;
    for (const auto& map : canvas_->Store().EMaps()) {
        // Only a direct child will do: with map 3 shown, a map whose parent is 3 can be dragged,
        // but a grandchild cannot.
        if (map.ID == mapId && map.ParentID == canvas_->currentMap.ID) {
            return Begin(kEMapTree, Item::ChildMap, mapId, common::EMapPinIcon(map.EMapLevel), global);
        }
    }
    return false;
}

bool CEMapTreeDrag::Begin(State state, Item item, std::int32_t id, int icon, const QPoint& global) {
    if (state_ != kNone || !canvas_ || !canvas_->isVisible() || !canvas_->HasMap()) return false;
    if (!image_) {
        image_ = new QLabel(nullptr, Qt::ToolTip | Qt::FramelessWindowHint);
        // The icon lies right under the cursor, so it must not catch mouse events itself.
        image_->setAttribute(Qt::WA_TransparentForMouseEvents);
        image_->setAttribute(Qt::WA_TranslucentBackground);
    }
    image_->setPixmap(EMapIcon(icon));
    image_->adjustSize();
    image_->move(global - kHotSpot);
    image_->show();
    if (pane_) pane_->grabMouse();
    state_ = state;
    item_ = item;
    id_ = id;
    return true;
}

void CEMapTreeDrag::Move(const QPoint& global) {
    if (state_ != kNone && image_) image_->move(global - kHotSpot);
}

bool CEMapTreeDrag::Release(const QPoint& global) {
    if (state_ == kNone) return false;
    // The state is cleared and the grab released before the canvas acts, so the drag is already
    // over whatever the drop sets off.
    state_ = kNone;
    if (image_) image_->hide();
    if (pane_) pane_->releaseMouse();
    if (!canvas_) return false;
    switch (item_) {
    case Item::Camera:
        return canvas_->DropCamera(id_, global);
    case Item::Group:
        return canvas_->DropGroup(id_, global);
    case Item::ChildMap:
        return canvas_->DropChildMap(id_, global);
    }
    return false;
}

}  // namespace server
