/*
 * Builds the strip of tool buttons and the two read-only boxes above the e-map view, and turns
 * clicks into calls on that view. The constructor fills controls_ from the button table, and the
 * tooltip and path updates later look buttons up there by id. A click goes through OnButton, which
 * sets a mode, changes the size or climbs to the parent map. The box texts change only when a
 * caller runs ShowZoom or UpdateMapPath, so those calls must follow a change of scale or map.
 */
#include "client/emap/EmapToolbarDlg.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>

#include "client/ClientTexts.h"
#include "client/emap/EMapMainDlg.h"
#include "client/ui/DrawnImages.h"
#include "platform/qt/SkinButton.h"

namespace client {

namespace {

const QColor kGround(0, 128, 255);
const QColor kText(0, 255, 0);

// The tooltip is a text id for LoadLangString, a separate number space from the control ids
// although the ranges overlap: 1119 is the text of kOriginal and also the control id of kZoomIn.
struct ButtonLook {
    int id;
    int tooltip;
    drawn::Glyph glyph;
    const char* label;
};
// The zoom-in tool says "Zoom In" (1117) and the zoom-out tool "Zoom Out"
// (1116), so each tooltip tells what its tool does.
const ButtonLook kButtons[] = {
    {CEmapToolbarDlg::kZoomIn, 1117, drawn::Glyph::Plus, nullptr},
    {CEmapToolbarDlg::kZoomOut, 1116, drawn::Glyph::Minus, nullptr},
    {CEmapToolbarDlg::kMove, 1118, drawn::Glyph::ArrowRight, nullptr},
    {CEmapToolbarDlg::kPointer, 1134, drawn::Glyph::None, "|"},
    {CEmapToolbarDlg::kOriginal, 1119, drawn::Glyph::None, "E"},
    {CEmapToolbarDlg::kFit, 1135, drawn::Glyph::None, "S"},
    {CEmapToolbarDlg::kGoBack, 1136, drawn::Glyph::ArrowLeft, nullptr},
};

}  // namespace

std::string EMapPathText(const ClientEMapRecord& map, const std::vector<ClientEMapRecord>& maps) {
    if (map.row.ID < 0) return {};
    auto piece = [](const ClientEMapRecord& m) { return "(" + std::to_string(m.row.EMapLevel) + ")" + m.row.EMapName; };
    std::string path = piece(map);
    std::int32_t parent = map.row.ParentID;
    // Climbs one parent per round and puts it in front, so a level 3 map takes two rounds: "(3)c",
    // "(2)b->(3)c", "(1)a->(2)b->(3)c". A parent that is not in the list adds nothing and leaves a
    // shorter path. The level bounds the rounds, so parents that point at each other cannot loop
    // for ever. The address is compared too, because ids are matched per server.
    for (int step = 1; step < map.row.EMapLevel; ++step) {
        for (const ClientEMapRecord& m : maps) {
            if (m.row.ID == parent && m.serverAddress == map.serverAddress) {
                path = piece(m) + "->" + path;
                parent = m.row.ParentID;
                break;
            }
        }
    }
    return "(" + map.serverAddress + ")" + path;
}

CEmapToolbarDlg::CEmapToolbarDlg(CServerData& data, CEMapMainDlg& view, int displayWidth, QWidget* parent)
    : QWidget(parent), data_(data), view_(view) {
    setObjectName(QString::number(kDialogId));
    setFixedHeight(kHeight);
    const QFontMetrics metrics(font());
    const int unitX = metrics.averageCharWidth(), unitY = metrics.height();
    // Scales layout units by the font: a quarter of the average character width across, an eighth
    // of its height down. With an 8 by 16 font, (48, 1, 15, 14) becomes (96, 2, 30, 28).
    auto units = [unitX, unitY](int x, int y, int w, int h) {
        return QRect(x * unitX / 4, y * unitY / 8, w * unitX / 4, h * unitY / 8);
    };
    // Runs parallel to kButtons, so a new button needs an entry here too. The step of 18 leaves 3
    // units between buttons 15 wide.
    const int xs[] = {48, 66, 84, 102, 120, 138, 156};
    for (std::size_t i = 0; i < std::size(kButtons); ++i) {
        const ButtonLook& look = kButtons[i];
        auto* button = new platform::CSkinButton(this, look.id);
        button->setObjectName(QString::number(look.id));
        button->setFocusPolicy(Qt::NoFocus);
        const QRect place = units(xs[i], 1, 15, 14);
        button->move(place.topLeft());
        button->SetBitmaps(0, drawn::ButtonStrip(QSize(26, 24), look.glyph));
        // The three tools without a glyph show their letter over the face.
        if (look.label) {
            button->setText(look.label);
            button->SetTextColour(drawn::Ink());
        }
        const int id = look.id;
        connect(button, &QAbstractButton::clicked, this, [this, id] { OnButton(id); });
        controls_[id] = button;
    }
    auto makeBox = [this](int id) {
        auto* box = new QLineEdit(this);
        box->setObjectName(QString::number(id));
        box->setReadOnly(true);
        box->setFocusPolicy(Qt::NoFocus);
        QPalette palette = box->palette();
        palette.setColor(QPalette::Base, kGround);
        palette.setColor(QPalette::Text, kText);
        box->setPalette(palette);
        box->setFrame(false);
        controls_[id] = box;
        return box;
    };
    zoom_ = makeBox(kZoomBox);
    zoom_->setGeometry(units(1, 1, 39, 14).adjusted(0, 0, 0, 8));
    path_ = makeBox(kPathBox);
    // Plain pixels, unlike the buttons: a width of 1280 puts the box at 730 to 1080, and a narrow
    // window clamps it to the left edge.
    path_->setGeometry(std::max(0, displayWidth - 550), 2, 350, 25);
    SetToolTips();
}

QWidget* CEmapToolbarDlg::ControlById(int id) const {
    const auto it = controls_.find(id);
    return it == controls_.end() ? nullptr : it->second;
}

std::string CEmapToolbarDlg::PathText() const {
    return path_->text().toStdString();
}

std::string CEmapToolbarDlg::ZoomText() const {
    return zoom_->text().toStdString();
}

void CEmapToolbarDlg::SetToolTips() {
    // Indexing controls_ would insert a null for an id without a button, so this must run after
    // the constructor's loop has made them.
    for (const ButtonLook& look : kButtons)
        controls_[look.id]->setToolTip(QString::fromStdString(LoadLangString(look.tooltip)));
}

void CEmapToolbarDlg::UpdateMapPath() {
    const ClientEMapRecord& map = view_.CurrentMap();
    path_->setText(QString::fromStdString(EMapPathText(map, data_.emaps)));
    controls_[kGoBack]->setEnabled(map.row.ID >= 0 && map.row.EMapLevel > 1);
}

void CEmapToolbarDlg::ShowZoom(double scale) {
    // Keeps the last text for a zero or negative scale, which also avoids dividing by zero. The
    // percentage is the inverse of the scale, cut to a whole number: 2 gives 50%, 0.5 gives 200%,
    // 3 gives 33%.
    if (scale <= 0) return;
    zoom_->setText(QString::number(static_cast<int>(100 / scale)) + "%");
}

void CEmapToolbarDlg::OnGoBack() {
    const ClientEMapRecord& map = view_.CurrentMap();
    if (map.row.EMapLevel < 2) return;
    for (const ClientEMapRecord& m : data_.emaps) {
        if (m.row.ID == map.row.ParentID && m.serverAddress == map.serverAddress) {
            // The copy does not depend on the list element staying in place while ShowMap runs.
            const ClientEMapRecord parent = m;
            view_.ShowMap(parent);
            return;
        }
    }
}

void CEmapToolbarDlg::OnButton(int id) {
    switch (id) {
        // The case labels are this toolbar's control ids; the view has its own constants with the
        // same names, so the qualifier matters.
        case kZoomIn: view_.SetMode(CEMapMainDlg::kZoomIn); break;
        case kZoomOut: view_.SetMode(CEMapMainDlg::kZoomOut); break;
        case kMove: view_.SetMode(CEMapMainDlg::kMove); break;
        case kPointer: view_.SetMode(CEMapMainDlg::kPointer); break;
        case kOriginal: view_.ShowOriginalSize(); break;
        case kFit: view_.FitToWindow(); break;
        case kGoBack: OnGoBack(); break;
        default: break;
    }
}

void CEmapToolbarDlg::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), kGround);
}

void CEmapToolbarDlg::keyPressEvent(QKeyEvent* event) {
    // Returning without the base call leaves the event accepted, so Qt does not pass these keys on
    // to the parent widget.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Escape) return;
    QWidget::keyPressEvent(event);
}

}  // namespace client
