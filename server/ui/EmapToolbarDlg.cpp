/*
 * Draws and runs the toolbar above the e-map canvas: a zoom field, nine painted buttons and the
 * path of the current map. Clicks go through OnButton, which either calls the canvas directly or
 * starts one of the toolbar's own actions, adding a map or going back a level. Adding a child map
 * is a small state machine: BeginPinDrag grabs the mouse, the mouse events move the pin, and
 * EndPinDrag asks for the details and stores the row. The current map lives in the canvas; the
 * toolbar reads it from there each time.
 */
#include "server/ui/EmapToolbarDlg.h"

#include "common/EMapView.h"
#include "platform/qt/SkinButton.h"
#include "server/LangString.h"
#include "server/ui/AddChildMapDlg.h"
#include "server/ui/EMapMainDlg.h"
#include "server/ui/TreeImages.h"

#include <QCursor>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <cstdio>

namespace server {
namespace {

constexpr int kStringAllEMaps = 283;
constexpr int kZoomLeft = 4;
constexpr int kZoomWidth = 56;
// The nine buttons start at x = 64, 96 and so on up to 320, one step of 32 apart.
constexpr int kButtonsLeft = 64;
constexpr int kButtonStep = 32;

// The glyph of a button, in a 30x26 frame.
void DrawGlyph(QPainter& p, int id, const QColor& ink) {
    p.setPen(QPen(ink, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    // Shared by both zoom glyphs. The horizontal bar belongs to plus and minus alike, and plus
    // adds the vertical one.
    const auto magnifier = [&](bool plus, bool minus) {
        p.drawEllipse(QPointF(13, 11), 6, 6);
        p.drawLine(QPointF(17.5, 15.5), QPointF(23, 21));
        if (minus || plus) p.drawLine(QPointF(10, 11), QPointF(16, 11));
        if (plus) p.drawLine(QPointF(13, 8), QPointF(13, 14));
    };
    switch (id) {
    case CEmapToolbarDlg::kIdZoomIn:
        magnifier(true, false);
        break;
    case CEmapToolbarDlg::kIdZoomOut:
        magnifier(false, true);
        break;
    case CEmapToolbarDlg::kIdMove:
        p.drawLine(QPointF(15, 4), QPointF(15, 22));
        p.drawLine(QPointF(6, 13), QPointF(24, 13));
        p.drawPolyline(QPolygonF{QPointF(12, 7), QPointF(15, 4), QPointF(18, 7)});
        p.drawPolyline(QPolygonF{QPointF(12, 19), QPointF(15, 22), QPointF(18, 19)});
        p.drawPolyline(QPolygonF{QPointF(9, 10), QPointF(6, 13), QPointF(9, 16)});
        p.drawPolyline(QPolygonF{QPointF(21, 10), QPointF(24, 13), QPointF(21, 16)});
        break;
    case CEmapToolbarDlg::kIdPointer: {
        // The arrow is the one glyph that is filled; the others keep the empty brush set above.
        p.setBrush(ink);
        p.drawPolygon(QPolygonF{QPointF(10, 4), QPointF(10, 20), QPointF(14, 16), QPointF(17, 22),
                                QPointF(19, 21), QPointF(16, 15), QPointF(21, 15)});
        break;
    }
    case CEmapToolbarDlg::kIdOriginal: {
        QFont font = p.font();
        font.setPixelSize(11);
        font.setBold(true);
        p.setFont(font);
        p.drawText(QRectF(0, 0, 30, 26), Qt::AlignCenter, "1:1");
        break;
    }
    case CEmapToolbarDlg::kIdFit:
        p.drawRect(QRectF(6, 5, 18, 16));
        p.drawLine(QPointF(9, 8), QPointF(13, 12));
        p.drawLine(QPointF(21, 18), QPointF(17, 14));
        p.drawPolyline(QPolygonF{QPointF(9, 11), QPointF(9, 8), QPointF(12, 8)});
        p.drawPolyline(QPolygonF{QPointF(21, 15), QPointF(21, 18), QPointF(18, 18)});
        break;
    case CEmapToolbarDlg::kIdChangeMap:
        p.drawRect(QRectF(5, 5, 20, 16));
        p.drawPolyline(QPolygonF{QPointF(7, 19), QPointF(12, 12), QPointF(16, 17), QPointF(19, 14),
                                 QPointF(23, 19)});
        p.drawEllipse(QPointF(20, 9), 1.5, 1.5);
        break;
    case CEmapToolbarDlg::kIdAddChildMap:
        p.drawPixmap(2, 4, EMapIcon(1));
        p.drawLine(QPointF(20, 17), QPointF(26, 17));
        p.drawLine(QPointF(23, 14), QPointF(23, 20));
        break;
    case CEmapToolbarDlg::kIdGoBack:
        p.drawLine(QPointF(7, 13), QPointF(23, 13));
        p.drawPolyline(QPolygonF{QPointF(13, 7), QPointF(7, 13), QPointF(13, 19)});
        break;
    default:
        break;
    }
}

}  // namespace

const QColor CEmapToolbarDlg::kBackground(0, 128, 255);
const QColor CEmapToolbarDlg::kText(0, 255, 0);
// The order of the rows is the order of the buttons from left to right. resizeEvent counts on nine
// of them when it places the path field, so a change in number has to be made there too.
const CEmapToolbarDlg::ButtonInfo CEmapToolbarDlg::kButtons[9] = {
    {kIdZoomIn, 257, 274}, {kIdZoomOut, 258, 275}, {kIdMove, 259, 276},      {kIdPointer, 260, 277},
    {kIdOriginal, 261, 278}, {kIdFit, 262, 279},   {kIdChangeMap, 263, 280}, {kIdAddChildMap, 264, 281},
    {kIdGoBack, 265, 282}};

// Paints the four state pictures of a button side by side in one pixmap, frame n starting at n *
// kButtonWidth. The frames share the glyph and differ in face and ink colour.
QPixmap CEmapToolbarDlg::ButtonStrip(int id) {
    QPixmap strip(kButtonWidth * 4, kButtonHeight);
    strip.fill(kBackground);
    QPainter p(&strip);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor faces[4] = {QColor(225, 238, 255), QColor(255, 255, 255), QColor(150, 190, 240),
                             QColor(170, 180, 195)};
    const QColor inks[4] = {QColor(10, 40, 90), QColor(0, 70, 160), QColor(0, 20, 60), QColor(120, 125, 135)};
    for (int state = 0; state < 4; ++state) {
        // Saved and restored for each frame; otherwise the shifts would add up and the later
        // frames would land outside the strip.
        p.save();
        p.translate(state * kButtonWidth, 0);
        p.setPen(QPen(QColor(0, 60, 140), 1));
        p.setBrush(faces[state]);
        p.drawRoundedRect(QRectF(0.5, 0.5, kButtonWidth - 1, kButtonHeight - 1), 4, 4);
        // Moves the glyph of the third frame one pixel right and down, while its face stays in
        // place.
        if (state == 2) p.translate(1, 1);
        DrawGlyph(p, id, inks[state]);
        p.restore();
    }
    return strip;
}

// Builds the child controls once, all bound to their IDs so that the other methods can fetch them
// through Control. The path field gets no geometry here because resizeEvent gives it one; it must
// therefore be bound before the toolbar is first resized.
CEmapToolbarDlg::CEmapToolbarDlg(CDataManager& store, QWidget* parent) : QWidget(parent), store_(store) {
    setObjectName("emapToolBar");
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, kBackground);
    palette.setColor(QPalette::Base, kBackground);
    palette.setColor(QPalette::Text, kText);
    setPalette(palette);

    const auto makeEdit = [&](int id) {
        auto* edit = Bind(id, new QLineEdit(this));
        edit->setReadOnly(true);
        edit->setFrame(false);
        edit->setFocusPolicy(Qt::NoFocus);
        edit->setPalette(palette);
        return edit;
    };
    makeEdit(kIdZoom)->setGeometry(kZoomLeft, 4, kZoomWidth, 24);
    int x = kButtonsLeft;
    for (const auto& info : kButtons) {
        auto* button = Bind(info.id, new platform::CSkinButton(this, info.id));
        button->move(x, 3);
        button->SetBitmaps(1, ButtonStrip(info.id));
        button->setText(QString());
        button->setFocusPolicy(Qt::NoFocus);
        // The handler runs long after the loop has ended, so it captures its own copy of the ID.
        const int id = info.id;
        connect(button, &QAbstractButton::clicked, this, [this, id] { OnButton(id); });
        x += kButtonStep;
    }
    makeEdit(kIdPath);
    SetToolTips();
    resize(800, kHeight);
}

void CEmapToolbarDlg::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Comes to 64 + 9 * 32 + 4 = 356. At a width of 800 the path field gets 440 pixels, and below
    // 360 it shrinks to zero rather than to a negative width.
    const int left = kButtonsLeft + 9 * kButtonStep + 4;
    Control(kIdPath)->setGeometry(left, 4, std::max(0, width() - left - 4), 24);
}

void CEmapToolbarDlg::SetToolTips() {
    for (const auto& info : kButtons) Control(info.id)->setToolTip(LangText(info.tip));
}

void CEmapToolbarDlg::ShowZoom(double zoom) {
    // The zoom is a divisor, so a larger value means a smaller picture: 2 shows 50%, 0.5 shows
    // 200% and 3 shows 33%, cut and not rounded. A zoom of zero gives infinity, which the check
    // below turns into 0%.
    const double percent = std::trunc(100.0 / zoom);
    char text[32];
    std::snprintf(text, sizeof text, "%d%%", std::isfinite(percent) ? static_cast<int>(percent) : 0);
    ControlAs<QLineEdit>(kIdZoom)->setText(QString::fromLatin1(text));
}

// Builds the path from the current map upwards, putting each ancestor in front, for example
// "(1)Site->(2)Hall->(3)Room". With no map the text is empty and the level stays 0.
void CEmapToolbarDlg::RefreshMapPath() {
    std::string text;
    std::int32_t level = 0;
    if (canvas_ && canvas_->HasMap()) {
        const common::EMapRow& current = canvas_->currentMap;
        level = current.EMapLevel;
        const auto maps = store_.EMaps();
        text = "(" + std::to_string(level) + ")" + current.EMapName;
        std::int32_t parent = current.ParentID;
        // A map of level n has n - 1 ancestors, so the level bounds the climb. Even parent links
        // that form a ring cannot keep it running, and a parent that is not found just adds
        // nothing.
        for (std::int32_t step = 1; step < level; ++step) {
            for (const auto& map : maps) {
                if (map.ID != parent) continue;
                text = "(" + std::to_string(map.EMapLevel) + ")" + map.EMapName + "->" + text;
                parent = map.ParentID;
                // `parent` has just changed, so scanning on could match the grandparent in the
                // same step and break the count.
                break;
            }
        }
    }
    ControlAs<QLineEdit>(kIdPath)->setText(QString::fromStdString(text));
    // Level 0, with no map, allows adding the first map but not going back. Level 4 is the
    // deepest, so adding is off there.
    Control(kIdAddChildMap)->setEnabled(level < 4);
    Control(kIdGoBack)->setEnabled(level > 1);
}

void CEmapToolbarDlg::OnButton(int id) {
    if (!canvas_) return;
    switch (id) {
    case kIdZoomIn:
        canvas_->SetToolMode(CEMapMainDlg::kZoomIn);
        break;
    case kIdZoomOut:
        canvas_->SetToolMode(CEMapMainDlg::kZoomOut);
        break;
    case kIdMove:
        canvas_->SetToolMode(CEMapMainDlg::kMove);
        break;
    case kIdPointer:
        canvas_->SetToolMode(CEMapMainDlg::kPointer);
        break;
    case kIdOriginal:
        canvas_->ShowOriginalSize();
        break;
    case kIdFit:
        canvas_->FitToWindow();
        break;
    case kIdChangeMap:
        canvas_->ChangeMapPicture();
        break;
    case kIdAddChildMap:
        OnAddChildMap();
        break;
    case kIdGoBack:
        OnGoBack();
        break;
    default:
        break;
    }
}

// Works in two ways. With a map shown, the new map needs a place on it, so a pin drag starts and
// EndPinDrag does the rest. With none, a top-level map is created at once from the dialog.
void CEmapToolbarDlg::OnAddChildMap() {
    if (!canvas_) return;
    if (canvas_->HasMap()) {
        BeginPinDrag(QCursor::pos());
        return;
    }
    CAddChildMapDlg dialog(this);
    dialog.parentText = LoadLangString(kStringAllEMaps);
    if (RunModalDialog(&dialog) != QDialog::Accepted) return;
    // A top-level map has no parent and no position, hence the -1 values, and its level is 1.
    common::EMapRow row{0, -1, dialog.mapName, 1, -1, -1};
    if (!store_.AddEMap(row)) return;  // the store logged it
    // The picture is stored under the ID the row has after AddEMap, and before the map is made
    // current, because SetCurrentMap loads that picture. The result is not checked: the map stays
    // even when its picture could not be stored.
    canvas_->StorePictureFile(row.ID, dialog.filePath);
    canvas_->SetCurrentMap(row.ID);
}

// Starts from a finished click, so no button is held during the drag and the next left release is
// the drop. The label is made on first use and belongs to the toolbar.
void CEmapToolbarDlg::BeginPinDrag(const QPoint& global) {
    if (!dragImage_) {
        dragImage_ = new QLabel(this, Qt::ToolTip | Qt::FramelessWindowHint);
        dragImage_->setAttribute(Qt::WA_TransparentForMouseEvents);
        dragImage_->setAttribute(Qt::WA_TranslucentBackground);
    }
    // The picture number follows the level of the map shown: 4 on level 1, 7 on level 2 and 10 on
    // level 3.
    dragImage_->setPixmap(EMapIcon(canvas_->currentMap.EMapLevel * 3 + 1));
    dragImage_->adjustSize();
    dragImage_->move(global - QPoint(10, 9));
    dragImage_->show();
    // Without the grab, the release over the canvas would go to the canvas and the drag would
    // never end here.
    grabMouse();
    pinDragging_ = true;
}

void CEmapToolbarDlg::mouseMoveEvent(QMouseEvent* event) {
    if (pinDragging_ && dragImage_) dragImage_->move(event->globalPosition().toPoint() - QPoint(10, 9));
    QWidget::mouseMoveEvent(event);
}

void CEmapToolbarDlg::mouseReleaseEvent(QMouseEvent* event) {
    // During a drag the toolbar swallows every release. Left drops, right cancels, and other
    // buttons leave the drag running.
    if (pinDragging_) {
        const QPoint global = event->globalPosition().toPoint();
        if (event->button() == Qt::LeftButton) EndPinDrag(&global);
        if (event->button() == Qt::RightButton) EndPinDrag(nullptr);
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

// A null `drop` means cancelled. The flag, the image and the grab are cleared first on every path,
// since the modal dialog below could not be used while the toolbar still held the mouse.
void CEmapToolbarDlg::EndPinDrag(const QPoint* drop) {
    pinDragging_ = false;
    if (dragImage_) dragImage_->hide();
    releaseMouse();
    // Only a release over the canvas counts; elsewhere its point could still
    // fall inside the picture's coordinates.
    if (!drop || !canvas_ || !canvas_->HasMap() || !canvas_->OverClientArea(*drop)) return;
    const common::EMapPoint at = canvas_->ScreenToMap(*drop);
    // A negative coordinate marks a point that is not on the picture, so no map is made.
    if (at.x < 0 || at.y < 0) return;
    // A copy, so the new row keeps the parent the pin was dropped on even if the current map
    // changes while the dialog is open.
    const common::EMapRow parent = canvas_->currentMap;
    CAddChildMapDlg dialog(this);
    dialog.parentText = parent.EMapName;
    if (RunModalDialog(&dialog) != QDialog::Accepted) return;
    // Dropping at (120, 45) on a level 2 map with ID 7 gives parent 7, level 3 and position 120,
    // 45.
    common::EMapRow row{0, parent.ID, dialog.mapName, parent.EMapLevel + 1, at.x, at.y};
    if (!store_.AddEMap(row)) return;
    // The canvas stays on the parent map, so it is repainted to show the new pin.
    canvas_->Invalidate();
    canvas_->StorePictureFile(row.ID, dialog.filePath);
}

void CEmapToolbarDlg::OnGoBack() {
    // Level 1 has nothing above it, so the call does nothing there even if it comes from elsewhere
    // than the disabled button.
    if (!canvas_ || canvas_->currentMap.EMapLevel < 2) return;
    canvas_->SetCurrentMap(canvas_->currentMap.ParentID);
}

void CEmapToolbarDlg::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape) {
        // Accepting the key keeps it from travelling up to the parent, where a dialog would take
        // Enter or Escape as a wish to close.
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

}  // namespace server
