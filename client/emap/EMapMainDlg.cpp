/*
 * Shows one e-map picture with its icons and turns mouse, wheel and menu input into changes of the
 * view. The centre and zoom in view_ are the shared state: the input handlers change them and ask
 * for a repaint, and paintEvent works out from them where the picture and icons go. HitTest goes
 * the other way, from a client point to an item, and serves both the tooltip and the double click.
 * Items come live from data_, filtered by OnMap, and their blink counters run down in those same
 * records. OnInitDialog has to run once the map list is filled, as it picks the first map and
 * starts the blinking.
 */
#include "client/emap/EMapMainDlg.h"

#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPen>
#include <QRubberBand>
#include <QToolTip>
#include <QWheelEvent>

#include "client/ClientTexts.h"
#include "client/emap/EmapToolbarDlg.h"
#include "server/ui/TreeImages.h"

namespace client {

namespace {

// The band of the rectangle zooms: a red frame 2 px wide over the picture
// (the raster paint engine has no inverting pen).
class CRedBand final : public QRubberBand {
  public:
    explicit CRedBand(QWidget* parent) : QRubberBand(QRubberBand::Rectangle, parent) {}

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setPen(QPen(QColor(255, 0, 0), 2));
        painter.setBrush(Qt::NoBrush);
        // The pen is centred on the outline, so an inset of 1 keeps its full 2 px inside the
        // widget. For a band 100 px wide the sides lie at x = 1 and 99 and cover 0 to 2 and 98 to
        // 100; without the inset half of the frame would be clipped.
        painter.drawRect(rect().adjusted(1, 1, -1, -1));
    }
};

// The three drawn cursors: a magnifier with "+" (3000) or "-" (3001), and
// a four-way arrow for moving (3002).
QCursor DrawnCursor(int id) {
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(QPen(Qt::black, 2));
    if (id == 3002) {
        p.drawLine(16, 4, 16, 28);
        p.drawLine(4, 16, 28, 16);
        for (const QPolygon& head : {QPolygon({QPoint(16, 2), QPoint(12, 7), QPoint(20, 7)}),
                                     QPolygon({QPoint(16, 30), QPoint(12, 25), QPoint(20, 25)}),
                                     QPolygon({QPoint(2, 16), QPoint(7, 12), QPoint(7, 20)}),
                                     QPolygon({QPoint(30, 16), QPoint(25, 12), QPoint(25, 20)})}) {
            p.setBrush(Qt::black);
            p.drawPolygon(head);
        }
        // The hot spot is where the two shafts cross, so the point reported is the middle of the
        // arrow.
        return QCursor(pixmap, 16, 16);
    }
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(12, 12), 8, 8);
    p.drawLine(18, 18, 28, 28);
    p.drawLine(8, 12, 16, 12);
    // The horizontal bar is already there, so 3000 only needs the upright to make a "+"; any id
    // other than 3000 and 3002 ends as the "-" magnifier. The hot spot below is the centre of the
    // lens, not the tip of the handle.
    if (id == 3000) p.drawLine(12, 8, 12, 16);
    return QCursor(pixmap, 12, 12);
}

}  // namespace

CEMapMainDlg::CEMapMainDlg(CServerData& data, QWidget* parent) : QWidget(parent), data_(data) {
    setObjectName(QString::number(kDialogId));
    // An id of -1 means that no map is shown. OnMap tests for it, so nothing is drawn or hit until
    // ShowMap or an alarm brings in a real record.
    map_.row.ID = -1;
    map_.row.ParentID = -1;
    // Without tracking, Qt sends moves only while a button is down, and the tooltip text could not
    // follow a free pointer.
    setMouseTracking(true);
    setFocusPolicy(Qt::ClickFocus);
    // Qt no longer clears the background before a paint, so paintEvent has to fill the area itself
    // before it draws the picture.
    setAttribute(Qt::WA_OpaquePaintEvent);
    blinkTimer_.setInterval(kBlinkMs);
    connect(&blinkTimer_, &QTimer::timeout, this, [this] { OnBlinkTimer(); });
}

// The first level 1 map in list order wins. With none in the list, map_ keeps its id of -1 and the
// view stays white, but the timer runs all the same.
void CEMapMainDlg::OnInitDialog() {
    for (const ClientEMapRecord& map : data_.emaps) {
        if (map.row.EMapLevel == 1) {
            ShowMap(map);
            break;
        }
    }
    blinkTimer_.start();
}

// The test for a negative id comes first because an item's own map id may be -1 too, and it would
// then match the empty start state.
bool CEMapMainDlg::OnMap(std::int32_t mapId, const std::string& server) const {
    return map_.row.ID >= 0 && mapId == map_.row.ID && server == map_.serverAddress;
}

// Takes a copy, so the shown map no longer depends on the record list. The zoom and centre in
// view_ carry over from the map before.
void CEMapMainDlg::ShowMap(const ClientEMapRecord& map) {
    map_ = map;
    LoadMapPicture();
}

// Works from map_ alone, so a caller that changes the record through CurrentMap() calls this
// afterwards to bring the picture in line.
void CEMapMainDlg::LoadMapPicture() {
    // Cleared first, so a missing or unreadable file leaves a null picture and a white view, not
    // the picture of the previous map.
    picture_ = QImage();
    if (map_.row.ID >= 0) {
        QImage loaded(QString::fromStdString(data_.EMapPicturePath(map_.serverAddress, map_.row.ID)));
        if (!loaded.isNull()) picture_ = loaded.convertToFormat(QImage::Format_RGB32);
    }
    update();
    if (toolbar_) toolbar_->UpdateMapPath();
}

// Asks for no repaint; the new centre shows when the caller invalidates the view or something else
// repaints it.
void CEMapMainDlg::SetAlarmPoint(int x, int y) {
    view_.centreX = x;
    view_.centreY = y;
}

void CEMapMainDlg::ShowOriginalSize() {
    common::EMapOriginalSize(view_, width(), height());
    update();
}

void CEMapMainDlg::FitToWindow() {
    // The fit is a ratio of picture size to window size, so it needs a picture. The original size
    // above needs only the window and has no such test.
    if (picture_.isNull()) return;
    common::EMapFitToWindow(view_, picture_.width(), picture_.height(), width(), height());
    update();
}

void CEMapMainDlg::SetMode(int mode) {
    mode_ = mode;
    UpdateCursor();
}

void CEMapMainDlg::UpdateCursor() {
    if (mode_ == kMove) setCursor(DrawnCursor(3002));
    else if (mode_ == kZoomIn) setCursor(DrawnCursor(3000));
    else if (mode_ == kZoomOut) setCursor(DrawnCursor(3001));
    else unsetCursor();
}

void CEMapMainDlg::OnCommand(int id) {
    switch (id) {
        case kMenuZoomIn: SetMode(kZoomIn); break;
        case kMenuZoomOut: SetMode(kZoomOut); break;
        case kMenuMove: SetMode(kMove); break;
        case kMenuPointer: SetMode(kPointer); break;
        case kMenuOriginal: ShowOriginalSize(); break;
        case kMenuFit: FitToWindow(); break;
        default: break;
    }
}

std::unique_ptr<QMenu> CEMapMainDlg::ContextMenu() {
    auto menu = std::make_unique<QMenu>(this);
    // The zoom-in tool carries "Zoom In" (1117) and the zoom-out tool
    // "Zoom Out" (1116), so each label says what its tool does.
    const int items[6][2] = {{kMenuZoomIn, 1117}, {kMenuZoomOut, 1116}, {kMenuMove, 1118},
                             {kMenuPointer, 1134}, {kMenuOriginal, 1119}, {kMenuFit, 1135}};
    for (const auto& item : items) {
        QAction* action = menu->addAction(QString::fromStdString(LoadLangString(item[1])));
        action->setData(item[0]);
        // Copied out of the array because the lambda runs later, when the loop and the local items
        // array are gone.
        const int id = item[0];
        connect(action, &QAction::triggered, this, [this, id] { OnCommand(id); });
    }
    return menu;
}

// A counter is a number of ticks of 200 ms, so 25 blinks for about 5 seconds. Starting at 3 with
// the phase off, the ticks leave 2 (on), 1 (off) and 0 (on); the fourth finds nothing to run down
// but the phase still on, and turns it off with a last repaint. After that, ticks cost no repaint.
void CEMapMainDlg::OnBlinkTimer() {
    bool ran = false;
    auto runDown = [&ran](std::int32_t& counter) {
        if (counter > 0) {
            --counter;
            ran = true;
        }
    };
    for (auto& map : data_.emaps) runDown(map.emapBlinkCount);
    for (auto& group : data_.groups) runDown(group.emapBlinkCount);
    for (auto& camera : data_.liveCameras) runDown(camera.emapBlinkCount);
    if (ran || blink_) {
        blink_ = !blink_;
        update();
    }
}

// Both numbers are stored from 0 and shown from 1: position 4 and dvrChannel 0 with the name
// "Gate" give "NO-05-CH-01-Gate" for kinds 2 to 6 and "NO-05-Gate" for the others. Only the prefix
// goes through the fixed buffer; the name is appended as a string, so its length does not matter.
std::string CEMapMainDlg::CameraText(const ClientCameraRecord& camera) {
    char text[32];
    if (camera.sourceKind >= 2 && camera.sourceKind <= 6)
        std::snprintf(text, sizeof text, "NO-%02d-CH-%02d-", camera.position + 1, camera.dvrChannel + 1);
    else
        std::snprintf(text, sizeof text, "NO-%02d-", camera.position + 1);
    return text + camera.name;
}

// Looks for items whose stored position lies in a box around the point. The kinds are tried in the
// reverse of the paint order, so a child map wins over a group or camera drawn beneath it. At most
// one pointer is set, and it points into the lists of data_, so it must not be kept once they can
// change.
CEMapMainDlg::Hit CEMapMainDlg::HitTest(int x, int y) const {
    Hit hit;
    if (picture_.isNull()) return hit;
    const auto box = common::EMapHitBox(view_, width(), height(), x, y);
    if (!box) return hit;  // a hidden view hits nothing
    for (const auto& map : data_.emaps)
        if (OnMap(map.row.ParentID, map.serverAddress) && box->Contains(map.row.EMapX, map.row.EMapY))
            return hit.map = &map, hit;
    for (const auto& group : data_.groups)
        if (OnMap(group.row.GroupEMapLevel, group.serverAddress) &&
            box->Contains(group.row.GroupEMapX, group.row.GroupEMapY))
            return hit.group = &group, hit;
    for (const auto& camera : data_.liveCameras)
        if (OnMap(camera.emapLevel, camera.serverAddress) && box->Contains(camera.emapX, camera.emapY))
            return hit.camera = &camera, hit;
    return hit;
}

std::string CEMapMainDlg::HitText(int x, int y) const {
    const Hit hit = HitTest(x, y);
    if (hit.map) return hit.map->row.EMapName;
    if (hit.group) return hit.group->row.GroupName;
    if (hit.camera) return CameraText(*hit.camera);
    return {};
}

void CEMapMainDlg::OnDoubleClick(int x, int y) {
    const Hit hit = HitTest(x, y);
    if (hit.map) {
        const ClientEMapRecord map = *hit.map;  // the record list may change under the view
        ShowMap(map);
    } else if (hit.camera) {
        if (opener_) opener_->OpenCamera(*hit.camera);
    } else if (hit.group) {
        if (opener_) opener_->OpenGroup(*hit.group);
    }
}

void CEMapMainDlg::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const int cw = width(), ch = height();
    // Without a picture or a drawable area there is nothing to scale, and neither the icons nor
    // the toolbar's zoom are touched.
    if (picture_.isNull() || common::EMapClientEmpty(cw, ch)) {
        painter.fillRect(rect(), Qt::white);
        return;
    }
    const int w = picture_.width(), h = picture_.height();
    const auto source = common::EMapPrepareDrawing(view_, w, h, cw, ch);
    if (!source) return;
    // Drawn off-screen and shown in one piece (the widget is double-buffered).
    painter.fillRect(rect(), QColor(192, 192, 255));
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    const common::EMapBlit blit = common::EMapPictureBlit(*source, w, h, cw, ch);
    painter.drawImage(QRectF(blit.targetX, blit.targetY, blit.targetWidth, blit.targetHeight), picture_,
                      QRectF(blit.sourceX, blit.sourceY, blit.sourceWidth, blit.sourceHeight));
    const QPixmap strip = server::EMapIconImages();
    // Places an icon only when its map position yields a point in the current view. The strip
    // holds the icons side by side, so the index times the icon width is the left edge of the cut;
    // the blinking form of each icon sits two places after its plain one.
    auto icon = [&](std::int32_t x, std::int32_t y, int index) {
        if (const auto at = common::EMapIconPoint(*source, view_.zoom, w, h, x, y))
            painter.drawPixmap(at->x, at->y, strip, index * server::kEMapIconWidth, 0, server::kEMapIconWidth,
                               server::kEMapIconHeight);
    };
    // Cameras, then groups, then child maps: later ones on top.
    for (const auto& camera : data_.liveCameras)
        if (OnMap(camera.emapLevel, camera.serverAddress))
            icon(camera.emapX, camera.emapY,
                 camera.emapBlinkCount > 0 && blink_ ? common::kEMapCameraIcon + 2 : common::kEMapCameraIcon);
    for (const auto& group : data_.groups)
        if (OnMap(group.row.GroupEMapLevel, group.serverAddress))
            icon(group.row.GroupEMapX, group.row.GroupEMapY,
                 group.emapBlinkCount > 0 && blink_ ? common::kEMapGroupIcon + 2 : common::kEMapGroupIcon);
    for (const auto& map : data_.emaps)
        if (OnMap(map.row.ParentID, map.serverAddress)) {
            const int pin = common::EMapPinIcon(map.row.EMapLevel);
            icon(map.row.EMapX, map.row.EMapY, map.emapBlinkCount > 0 && blink_ ? pin + 2 : pin);
        }
    // Reported from the paint, so a zoom changed by the wheel, a band or a command reaches the
    // toolbar by the same path.
    if (toolbar_) toolbar_->ShowZoom(view_.zoom);
}

void CEMapMainDlg::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    // Keeps blink ticks from repainting the map under the band; the release starts the timer
    // again.
    if (mode_ == kZoomIn || mode_ == kZoomOut) blinkTimer_.stop();
    start_ = last_ = event->position().toPoint();
    setFocus();
    // With the mouse grabbed, the release arrives even when the button goes up outside the widget,
    // so held_ cannot stay set.
    grabMouse();
    held_ = true;
}

void CEMapMainDlg::mouseMoveEvent(QMouseEvent* event) {
    const QPoint point = event->position().toPoint();
    if (!held_) {
        const std::string text = HitText(point.x(), point.y());
        setToolTip(QString::fromStdString(text));
        // An empty tooltip text does not take down one that is already on screen, so it is hidden
        // here.
        if (text.empty()) QToolTip::hideText();
        return;
    }
    if (mode_ == kZoomIn || mode_ == kZoomOut) {
        if (!band_) band_ = new CRedBand(this);
        // Normalizing lets the band be dragged up or to the left as well.
        band_->setGeometry(QRect(start_, point).normalized());
        band_->show();
        last_ = point;
    } else if (mode_ == kMove) {
        // Each move pans only by the step since the last one, which is why last_ follows the
        // pointer; measuring from start_ would add the whole distance again each time.
        common::EMapPan(view_, {last_.x(), last_.y()}, {point.x(), point.y()});
        last_ = point;
        update();
    }
}

void CEMapMainDlg::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::RightButton) {
        // The temporary menu lives until exec returns, so the chosen action has run by the time it
        // is destroyed.
        ContextMenu()->exec(event->globalPosition().toPoint());
        return;
    }
    // The second release of a double click ends here, as mouseDoubleClickEvent does not set held_.
    if (event->button() != Qt::LeftButton || !held_) return;
    const QPoint point = event->position().toPoint();
    if ((mode_ == kZoomIn || mode_ == kZoomOut) && !picture_.isNull())
        common::EMapBandZoom(view_, mode_, picture_.width(), picture_.height(), width(), height(),
                             {start_.x(), start_.y()}, {point.x(), point.y()});
    else if (mode_ == kMove)
        common::EMapPan(view_, {last_.x(), last_.y()}, {point.x(), point.y()});
    if (band_) band_->hide();
    update();
    releaseMouse();
    held_ = false;
    if (mode_ == kZoomIn || mode_ == kZoomOut) blinkTimer_.start();
}

void CEMapMainDlg::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) OnDoubleClick(event->position().toPoint().x(), event->position().toPoint().y());
}

void CEMapMainDlg::wheelEvent(QWheelEvent* event) {
    const int delta = event->angleDelta().y();
    view_.zoom = common::EMapWheelZoom(view_.zoom, delta);
    // Only the cursor shows the zoom direction; mode_ is unchanged, so a drag still does what the
    // chosen tool does.
    setCursor(DrawnCursor(delta > 0 ? 3000 : 3001));
    update();
}

void CEMapMainDlg::keyPressEvent(QKeyEvent* event) {
    // Enter and Escape never reach the panel.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Escape) return;
    QWidget::keyPressEvent(event);
}

}  // namespace client
