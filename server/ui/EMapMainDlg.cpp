/*
 * Draws one e-map's picture with the pins of its child maps, groups and cameras, and turns mouse,
 * wheel, menu and drop input into view changes or store edits. The store holds the rows;
 * currentMap is a copy of the shown one, and view holds the centre and zoom that drawing, hit
 * testing and coordinate conversion share. Handlers that change the view call Invalidate, and the
 * next paint redraws the kept buffer from picture_ and the store. A switch to another map must
 * reload picture_ too, which SetCurrentMap and ClearCurrentMap do.
 */
#include "server/ui/EMapMainDlg.h"

#include "platform/qt/ChooserService.h"
#include "platform/qt/MessageBoxService.h"
#include "server/LangString.h"
#include "server/ui/AddChildMapDlg.h"
#include "server/ui/EMapPictureFile.h"
#include "server/ui/EmapToolbarDlg.h"
#include "server/ui/TreeImages.h"

#include <QAction>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>
#include <QWheelEvent>

#include <algorithm>
#include <filesystem>

namespace server {
namespace {

constexpr int kStringAllEMaps = 283;
constexpr int kStringDeleteMap = 310;
constexpr int kStringPictureUnreadable = 2700;
constexpr int kStringPictureUnsaved = 2701;
constexpr int kToolTipDelayMs = 100;

// Cursors 3000 (zoom in), 3001 (zoom out) and 3002 (move), drawn here.
QCursor ToolCursor(int mode) {
    QPixmap image(32, 32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    if (mode == CEMapMainDlg::kMove) {
        // The white strokes are 4 wide and the black ones over them 2, which leaves a white rim
        // that keeps the cross visible on dark pictures.
        p.setPen(QPen(Qt::white, 4));
        p.drawLine(16, 3, 16, 29);
        p.drawLine(3, 16, 29, 16);
        p.setPen(QPen(Qt::black, 2));
        p.drawLine(16, 3, 16, 29);
        p.drawLine(3, 16, 29, 16);
        p.setBrush(Qt::black);
        // One arrow head, its tip 15 above the centre, is turned by 0, 90, 180 and 270 degrees to
        // end all four arms.
        for (int turn = 0; turn < 4; ++turn) {
            p.save();
            p.translate(16, 16);
            p.rotate(90 * turn);
            p.drawPolygon(QPolygonF{QPointF(0, -15), QPointF(-5, -9), QPointF(5, -9)});
            p.restore();
        }
        return QCursor(image, 16, 16);
    }
    p.setPen(QPen(Qt::black, 3));
    p.setBrush(QColor(255, 255, 255, 200));
    p.drawEllipse(QPointF(12, 12), 9, 9);
    p.drawLine(QPointF(19, 19), QPointF(29, 29));
    p.setPen(QPen(Qt::black, 2));
    p.drawLine(QPointF(8, 12), QPointF(16, 12));
    if (mode == CEMapMainDlg::kZoomIn) p.drawLine(QPointF(12, 8), QPointF(12, 16));
    // The hot spot is the middle of the lens, not of the image, so the zoom acts on the point seen
    // through it.
    return QCursor(image, 12, 12);
}

}  // namespace

const QColor CEMapMainDlg::kBackground(192, 192, 255);

// The ID of -1 is what keeps LoadMapPicture from asking the store for a picture. Top-level maps
// can carry a negative ParentID as well, so pins must not be matched against this row; the null
// picture prevents that in painting and HitTest.
common::EMapRow CEMapMainDlg::NoMap() { return common::EMapRow{-1, -1, "", 0, -1, -1}; }

CEMapMainDlg::CEMapMainDlg(CDataManager& store, QWidget* parent) : QWidget(parent), store_(store) {
    setObjectName("emapCanvas");
    const QImage strip = EMapIconImages().toImage();
    // The icons lie side by side in one strip, so icon i starts at x = i * kEMapIconWidth. DrawMap
    // indexes icons_ by that position.
    for (int i = 0; i < kEMapIconCount; ++i) {
        icons_.push_back(strip.copy(i * kEMapIconWidth, 0, kEMapIconWidth, kEMapIconHeight));
    }
    // Without tracking, Qt sends move events only while a button is held, and the tool tips could
    // not follow a free pointer.
    setMouseTracking(true);
    setFocusPolicy(Qt::ClickFocus);
    // Qt then skips clearing the background, so paintEvent has to cover the whole widget itself:
    // with white when there is no picture, else with the buffer.
    setAttribute(Qt::WA_OpaquePaintEvent);
    toolTipTimer_.setSingleShot(true);
    // Every free mouse move restarts this single-shot timer, so the tip changes only after the
    // pointer has rested for kToolTipDelayMs. An empty text hides a tip left from an earlier icon.
    connect(&toolTipTimer_, &QTimer::timeout, this, [this] {
        if (toolTip_.empty()) {
            QToolTip::hideText();
        } else {
            QToolTip::showText(mapToGlobal(toolTipAt_), QString::fromStdString(toolTip_), this);
        }
    });
}

void CEMapMainDlg::Log(const std::string& line) const {
    if (links_.log) links_.log(line);
}

void CEMapMainDlg::OnInitDialog() {
    // The first level 1 map in store order is the one shown at start. With none, currentMap stays
    // as it was and the load below still brings picture and toolbar in line with it.
    for (const auto& map : store_.EMaps()) {
        if (map.EMapLevel == 1) {
            currentMap = map;
            break;
        }
    }
    LoadMapPicture();
}

void CEMapMainDlg::LoadMapPicture() {
    // Dropped first, so a missing or unreadable file leaves no picture rather than the previous
    // map's.
    picture_ = QImage();
    if (currentMap.ID >= 0) {
        const std::string path = store_.EMapPicturePath(currentMap.ID);
        std::string error;
        picture_ = ReadEMapPicture(path, error);
        // A map without a picture file is allowed; only a bad one is told.
        if (picture_.isNull() && std::filesystem::exists(path)) Log("E-map picture not loaded: " + error);
        // One format for the paint's copies.
        if (!picture_.isNull() && picture_.format() != QImage::Format_RGB32) {
            picture_ = picture_.convertToFormat(QImage::Format_RGB32);
        }
    }
    Invalidate();
    if (toolbar_) toolbar_->RefreshMapPath();
}

bool CEMapMainDlg::SetCurrentMap(std::int32_t mapId) {
    for (const auto& map : store_.EMaps()) {
        if (map.ID == mapId) {
            // The row is copied, so later store changes do not reach currentMap by themselves;
            // OnModifyEMap refreshes it for that reason. An unknown id changes nothing and returns
            // false.
            currentMap = map;
            LoadMapPicture();
            return true;
        }
    }
    return false;
}

void CEMapMainDlg::ClearCurrentMap() {
    currentMap = NoMap();
    LoadMapPicture();
}

void CEMapMainDlg::Invalidate() {
    // Marks the kept drawing as stale. Calling update() alone repaints from the old buffer, which
    // suits overlays such as the rubber band but not a change of view, picture or pins.
    bufferValid_ = false;
    update();
}

common::EMapPoint CEMapMainDlg::ScreenToMap(const QPoint& global) const { return ClientToMap(mapFromGlobal(global)); }

common::EMapPoint CEMapMainDlg::ClientToMap(const QPoint& client) const {
    return common::EMapScreenToMap(view, picture_.width(), picture_.height(), width(), height(), client.x(),
                                   client.y());
}

bool CEMapMainDlg::OverClientArea(const QPoint& global) const {
    return isVisible() && rect().contains(mapFromGlobal(global));
}

CEMapMainDlg::Hit CEMapMainDlg::HitTest(const QPoint& client) const {
    Hit hit;
    // Icons are drawn only over a picture; nothing can be hit without one.
    if (picture_.isNull() || !HasMap()) return hit;
    const auto box = common::EMapHitBox(view, width(), height(), client.x(), client.y());
    if (!box) return hit;
    // Kinds are tested in the reverse of DrawMap's order, so where pins of different kinds
    // overlap, the one painted on top is found. Change the two orders together.
    for (const auto& map : store_.EMaps()) {
        if (map.ParentID == currentMap.ID && box->Contains(map.EMapX, map.EMapY)) {
            hit.kind = Hit::kChildMap;
            hit.map = map;
            return hit;
        }
    }
    for (const auto& group : store_.Groups()) {
        if (group.GroupEMapLevel == currentMap.ID && box->Contains(group.GroupEMapX, group.GroupEMapY)) {
            hit.kind = Hit::kGroup;
            hit.group = group;
            return hit;
        }
    }
    for (const auto& camera : store_.Cameras()) {
        if (camera.CameraEMapLevel == currentMap.ID && box->Contains(camera.CameraEMapX, camera.CameraEMapY)) {
            hit.kind = Hit::kCamera;
            hit.camera = camera;
            return hit;
        }
    }
    return hit;
}

std::string CEMapMainDlg::HitText(const Hit& hit) const {
    switch (hit.kind) {
    case Hit::kChildMap:
        return hit.map.EMapName;
    case Hit::kGroup:
        return hit.group.GroupName;
    case Hit::kCamera: {
        CameraEntry entry;
        CDataManager::CameraRowToEntry(hit.camera, entry);
        return CDataManager::CameraEntryLabel(entry);
    }
    case Hit::kNone:
        break;
    }
    return {};
}

void CEMapMainDlg::DrawMap(QImage& target) {
    // Areas the picture does not reach keep this colour, and so does the whole target when no
    // source area can be worked out.
    target.fill(kBackground);
    const int w = picture_.width(), h = picture_.height();
    const auto source = common::EMapPrepareDrawing(view, w, h, target.width(), target.height());
    if (!source) return;
    QPainter p(&target);
    p.setRenderHint(QPainter::SmoothPixmapTransform, false);
    const auto blit = common::EMapPictureBlit(*source, w, h, target.width(), target.height());
    if (blit.sourceWidth > 0 && blit.sourceHeight > 0) {
        p.drawImage(QRectF(blit.targetX, blit.targetY, blit.targetWidth, blit.targetHeight), picture_,
                    QRect(blit.sourceX, blit.sourceY, blit.sourceWidth, blit.sourceHeight));
    }
    const auto icon = [&](int index, std::int32_t x, std::int32_t y) {
        // A point that gets no icon position is skipped. The index is clamped to the loaded icons:
        // -1 would use icon 0 and kEMapIconCount the last one, so a map level without its own pin
        // cannot read past icons_.
        const auto at = common::EMapIconPoint(*source, view.zoom, w, h, x, y);
        if (at) p.drawImage(at->x, at->y, icons_[static_cast<std::size_t>(std::clamp(index, 0, kEMapIconCount - 1))]);
    };
    const std::int32_t id = currentMap.ID;
    for (const auto& camera : store_.Cameras()) {
        if (camera.CameraEMapLevel == id) icon(common::kEMapCameraIcon, camera.CameraEMapX, camera.CameraEMapY);
    }
    for (const auto& group : store_.Groups()) {
        if (group.GroupEMapLevel == id) icon(common::kEMapGroupIcon, group.GroupEMapX, group.GroupEMapY);
    }
    for (const auto& map : store_.EMaps()) {
        if (map.ParentID == id) icon(common::EMapPinIcon(map.EMapLevel), map.EMapX, map.EMapY);
    }
}

void CEMapMainDlg::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (picture_.isNull()) {
        painter.fillRect(rect(), Qt::white);
        return;
    }
    if (width() <= 0 || height() <= 0) return;
    // The picture is scaled again only when something was invalidated or the size changed. Plain
    // repaints, such as each step of a rubber band drag, copy the buffer and draw over it.
    if (!bufferValid_ || buffer_.size() != size()) {
        if (buffer_.size() != size()) buffer_ = QImage(size(), QImage::Format_RGB32);
        DrawMap(buffer_);
        bufferValid_ = true;
        // The toolbar's zoom figure is refreshed here, after drawing, so every path that changes
        // the zoom needs only to call Invalidate.
        if (toolbar_) toolbar_->ShowZoom(view.zoom);
    }
    painter.drawImage(0, 0, buffer_);
    if (!band_.isNull()) {
        // The rubber band is an overlay over the kept drawing (Qt's raster
        // paint has no XOR pen).
        painter.setPen(QPen(Qt::red, 2));
        painter.setBrush(Qt::NoBrush);
        // A drag up or to the left gives a rectangle of negative size: from (50, 40) to (20, 10)
        // the corners are swapped. normalized() puts them in order before drawing.
        painter.drawRect(band_.normalized());
    }
}

void CEMapMainDlg::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    Invalidate();
}

void CEMapMainDlg::UpdateCursor() {
    if (toolMode == kZoomIn || toolMode == kZoomOut || toolMode == kMove) {
        setCursor(ToolCursor(toolMode));
    } else {
        unsetCursor();
    }
}

void CEMapMainDlg::SetToolMode(int mode) {
    toolMode = mode;
    UpdateCursor();
}

void CEMapMainDlg::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    const QPoint p = event->position().toPoint();
    // downPoint_ stays as the fixed corner of the zoom band, while lastPoint_ moves along with the
    // drag and is the start of the next pan step.
    downPoint_ = lastPoint_ = p;
    setFocus(Qt::MouseFocusReason);
    buttonDown_ = true;
    band_ = QRect();
    // Qt grabs the mouse for the pressed widget until the release.
}

void CEMapMainDlg::mouseMoveEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    // The wheel sets a zoom cursor of its own; the next move brings back the cursor of the
    // selected tool.
    UpdateCursor();
    if (buttonDown_) {
        if (p == lastPoint_) return;
        if (toolMode == kZoomIn || toolMode == kZoomOut) {
            band_ = QRect(downPoint_, p);
            lastPoint_ = p;
            update();
        } else if (toolMode == kMove) {
            // Pans go step by step, each from the last handled point. A drag through x = 10, 13
            // and 18 pans by 3 and then 5, 8 in all; measuring from downPoint_ each time would
            // count the first 3 twice.
            common::EMapPan(view, {lastPoint_.x(), lastPoint_.y()}, {p.x(), p.y()});
            lastPoint_ = p;
            Invalidate();
        }
        return;
    }
    // Reached only with no left press in progress, so no tip is prepared during a drag. Over an
    // empty spot the text is empty, which makes the timer hide the tip.
    toolTip_ = HitText(HitTest(p));
    toolTipAt_ = p;
    toolTipTimer_.start(kToolTipDelayMs);
}

void CEMapMainDlg::mouseReleaseEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    if (event->button() == Qt::RightButton) {
        ShowMenu(event->globalPosition().toPoint());
        return;
    }
    // The second release of a double click comes without a recorded press, because
    // mouseDoubleClickEvent does not set buttonDown_. It is ignored here, so the double click does
    // not zoom a second time.
    if (event->button() != Qt::LeftButton || !buttonDown_) return;
    if (toolMode == kZoomIn || toolMode == kZoomOut) {
        common::EMapBandZoom(view, toolMode, picture_.width(), picture_.height(), width(), height(),
                             {downPoint_.x(), downPoint_.y()}, {p.x(), p.y()});
    } else if (toolMode == kMove && p != lastPoint_) {
        common::EMapPan(view, {lastPoint_.x(), lastPoint_.y()}, {p.x(), p.y()});
        lastPoint_ = p;
    }
    band_ = QRect();
    buttonDown_ = false;
    Invalidate();
}

void CEMapMainDlg::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    const Hit hit = HitTest(event->position().toPoint());
    switch (hit.kind) {
    case Hit::kChildMap:
        SetCurrentMap(hit.map.ID);
        break;
    case Hit::kCamera:
        if (links_.modifyCamera) links_.modifyCamera(hit.camera.ID);
        break;
    case Hit::kGroup:
        // The group named "NEW" cannot be modified, so the user gets a message and the edit flow
        // is not started.
        if (hit.group.GroupName == "NEW") {
            platform::ShowMessageBox(this, LoadLangString(kStringCantModifyGroup), LoadLangString(266));
        } else if (links_.modifyGroup) {
            links_.modifyGroup(hit.group.ID, hit.group.GroupName);
        }
        Invalidate();
        break;
    case Hit::kNone:
        break;
    }
}

void CEMapMainDlg::wheelEvent(QWheelEvent* event) {
    const int delta = event->angleDelta().y();
    if (delta == 0 && event->angleDelta().x() != 0) return;  // a sideways scroll is no zoom
    // A positive delta shows the zoom-in cursor whatever tool is selected. toolMode is left alone,
    // so a following click still does what the selected tool says.
    setCursor(ToolCursor(delta > 0 ? kZoomIn : kZoomOut));
    view.zoom = common::EMapWheelZoom(view.zoom, delta);
    Invalidate();
    event->accept();
}

void CEMapMainDlg::keyPressEvent(QKeyEvent* event) {
    // Enter and Escape would close or act on the main window.
    const int key = event->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void CEMapMainDlg::ShowMenu(const QPoint& global) {
    QMenu menu(this);
    const std::pair<int, int> items[] = {{kCmdZoomIn, 274}, {kCmdZoomOut, 275}, {kCmdMove, 276},
                                         {kCmdPointer, 277}, {kCmdOriginal, 278}, {kCmdFit, 279}};
    for (const auto& [id, text] : items) menu.addAction(LangText(text))->setData(id);
    // Zero stands for a menu closed without a choice, so no command id may be 0. A set menuRunner_
    // takes the place of the modal exec and must return the same ids.
    int chosen = 0;
    if (menuRunner_) {
        chosen = menuRunner_(menu, global);
    } else if (QAction* action = menu.exec(global)) {
        chosen = action->data().toInt();
    }
    if (chosen != 0) OnCommand(chosen);
}

void CEMapMainDlg::OnCommand(int id) {
    switch (id) {
    case kCmdZoomIn:
        SetToolMode(kZoomIn);
        break;
    case kCmdZoomOut:
        SetToolMode(kZoomOut);
        break;
    case kCmdMove:
        SetToolMode(kMove);
        break;
    case kCmdPointer:
        SetToolMode(kPointer);
        break;
    case kCmdOriginal:
        ShowOriginalSize();
        break;
    case kCmdFit:
        FitToWindow();
        break;
    default:
        break;
    }
}

void CEMapMainDlg::ShowOriginalSize() {
    common::EMapOriginalSize(view, width(), height());
    Invalidate();
}

void CEMapMainDlg::FitToWindow() {
    // The fit is worked out from the picture's size, which is zero without one. ShowOriginalSize
    // needs only the window's size and has no such check.
    if (picture_.isNull()) return;
    common::EMapFitToWindow(view, picture_.width(), picture_.height(), width(), height());
    Invalidate();
}

bool CEMapMainDlg::StorePictureFile(std::int32_t mapId, const std::string& sourcePath) {
    std::string error;
    // The chosen file is decoded first and the decoded image written to the map's own path, so an
    // unreadable choice never reaches the stored picture. Either failure leaves its string id in
    // `message`, and 0 means success.
    const QImage chosen = ReadEMapPicture(sourcePath, error);
    int message = 0;
    if (chosen.isNull()) {
        message = kStringPictureUnreadable;
    } else if (!WriteEMapPicture(chosen, store_.EMapPicturePath(mapId), error)) {
        message = kStringPictureUnsaved;
    }
    if (message == 0) return true;
    Log("E-map " + std::to_string(mapId) + " picture not stored: " + error);
    platform::ShowMessageBox(this, LoadLangString(message) + "\n" + error, LoadLangString(266),
                             platform::kMbOk | platform::kMbIconWarning);
    return false;
}

void CEMapMainDlg::ChangeMapPicture() {
    if (!HasMap()) {
        platform::ShowMessageBox(this, LoadLangString(kStringNoMap), LoadLangString(266));
        return;
    }
    if (platform::ShowMessageBox(this, LoadLangString(kStringChangeWarning), "Tip",
                                 platform::kMbYesNo | platform::kMbIconWarning) != platform::kIdYes) {
        return;
    }
    const std::string chosen = platform::ShowChooser(this, {platform::ChooserKind::OpenFile, "", "", "jpg file(*.jpg)"});
    if (chosen.empty()) return;
    if (StorePictureFile(currentMap.ID, chosen)) LoadMapPicture();
    FitToWindow();
}

std::optional<common::EMapPoint> CEMapMainDlg::DropPoint(const QPoint& global) const {
    // A release outside the canvas could still fall inside the picture's
    // coordinates; only one over the client area places anything.
    if (!HasMap() || !OverClientArea(global)) return std::nullopt;
    const common::EMapPoint at = ScreenToMap(global);
    // A negative coordinate means the point has no place on the picture, as over the background
    // beside it.
    if (at.x < 0 || at.y < 0) return std::nullopt;
    return at;
}

bool CEMapMainDlg::DropCamera(std::int32_t cameraId, const QPoint& global) {
    const auto at = DropPoint(global);
    if (!at) return false;
    // The result tells whether the store took the new place, not whether the drop hit the map. The
    // canvas is redrawn either way, so it shows what the store now holds.
    const bool stored = DropCameraOnEMap(store_, cameraId, currentMap.ID, at->x, at->y);
    Invalidate();
    return stored;
}

bool CEMapMainDlg::DropGroup(std::int32_t groupId, const QPoint& global) {
    const auto at = DropPoint(global);
    if (!at) return false;
    const bool stored = DropGroupOnEMap(store_, groupId, currentMap.ID, at->x, at->y);
    Invalidate();
    return stored;
}

bool CEMapMainDlg::DropChildMap(std::int32_t mapId, const QPoint& global) {
    const auto at = DropPoint(global);
    if (!at) return false;
    // One copy of the list serves both ends of the search. Only a direct child of the shown map
    // has its pin here: with map 3 shown, a map whose ParentID is 3 can be moved and one whose
    // ParentID is 5 is refused.
    const auto maps = store_.EMaps();
    const bool shownParent = std::any_of(maps.begin(), maps.end(), [&](const common::EMapRow& map) {
        return map.ID == mapId && map.ParentID == currentMap.ID;
    });
    if (!shownParent) return false;
    const bool stored = MoveChildMapPin(store_, mapId, at->x, at->y);
    Invalidate();
    return stored;
}

void CEMapMainDlg::Locate(const std::optional<EMapLocation>& location) {
    if (!location) return;
    // A map that no longer exists leaves the canvas on its map.
    if (location->mapId != currentMap.ID) SetCurrentMap(location->mapId);
    // The found place becomes the centre of the view; the zoom stays as the user left it.
    view.centreX = location->x;
    view.centreY = location->y;
    Invalidate();
}

void CEMapMainDlg::RemoveCamera(std::int32_t cameraId) {
    if (RemoveCameraFromEMap(store_, cameraId)) Invalidate();
}

void CEMapMainDlg::RemoveGroup(std::int32_t groupId) {
    if (RemoveGroupFromEMap(store_, groupId)) Invalidate();
}

void CEMapMainDlg::OnShowEMap(std::int32_t mapId) { SetCurrentMap(mapId); }

void CEMapMainDlg::OnModifyEMap(std::int32_t mapId) {
    std::optional<common::EMapRow> row;
    std::string parentName;
    bool parentFound = false;
    for (const auto& map : store_.EMaps()) {
        if (map.ID == mapId) row = map;
    }
    if (!row) return;
    for (const auto& map : store_.EMaps()) {
        if (map.ID == row->ParentID) {
            parentName = map.EMapName;
            parentFound = true;
        }
    }
    CAddChildMapDlg dialog(this);
    dialog.mode = CAddChildMapDlg::kModify;
    // A negative ParentID marks a top-level map, shown under the "all maps" text; a parent id that
    // matches no row gives an empty text.
    dialog.parentText = row->ParentID < 0 ? LoadLangString(kStringAllEMaps) : parentFound ? parentName : "";
    dialog.mapName = row->EMapName;
    if (RunModalDialog(&dialog) != QDialog::Accepted) return;
    common::EMapRow changed = *row;
    changed.EMapName = dialog.mapName;
    // The row is saved before the picture file is touched, so a refused update leaves the old
    // picture in place.
    if (!store_.UpdateEMap(changed)) return;  // the store logged it
    const bool shown = currentMap.ID == mapId;
    if (!dialog.filePath.empty() && StorePictureFile(mapId, dialog.filePath) && shown) LoadMapPicture();
    for (const auto& map : store_.EMaps()) {
        if (map.ID == mapId) changed = map;  // as stored (the name cut to its field)
    }
    // currentMap is a separate copy and must get the new name before the toolbar rebuilds its path
    // from it.
    if (shown) currentMap = changed;
    if (toolbar_) toolbar_->RefreshMapPath();
    if (links_.renameMapItem) links_.renameMapItem(mapId, changed.EMapName);
    Invalidate();
}

void CEMapMainDlg::OnDeleteEMap(std::int32_t mapId) {
    if (platform::ShowMessageBox(this, LoadLangString(kStringDeleteMap), "tip",
                                 platform::kMbYesNo | platform::kMbIconWarning) != platform::kIdYes) {
        return;
    }
    if (!store_.DeleteEMap(mapId)) Log("E-map " + std::to_string(mapId) + " not wholly deleted");
    // Read again after the deletion, since it may have been carried out only in part. What follows
    // goes by the rows still held, not by DeleteEMap's result: the tree item goes only when its
    // row is gone.
    const auto maps = store_.EMaps();
    const auto held = [&](std::int32_t id) {
        return std::any_of(maps.begin(), maps.end(), [&](const common::EMapRow& m) { return m.ID == id; });
    };
    if (!held(mapId) && links_.removeMapItem) links_.removeMapItem(mapId);
    // The shown map need not be the one named in the call, so it is looked up on its own. If it is
    // gone, the first remaining map takes its place, or the canvas is emptied when none is left.
    if (HasMap() && held(currentMap.ID)) {
        Invalidate();
        return;
    }
    if (!maps.empty()) {
        SetCurrentMap(maps.front().ID);
    } else {
        ClearCurrentMap();
    }
}

}  // namespace server
