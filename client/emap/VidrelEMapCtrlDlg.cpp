/*
 * Shows the cameras of one group on a square grid of tiles, using the application's e-map channel
 * bank. OnInitDialog makes the channels' controls once, ShowGroup binds and starts the cameras,
 * and ArrangeTiles places and shows the windows of the current page. The controls report mouse
 * input as messages to receiver_, and OnMessage turns these into selection, dragging, the single
 * view and the menu. Grid side and selected tile live in the shared CServerData, while page and
 * drag state stay here. Closing only stops and hides the window, so it can be shown again with the
 * same controls.
 */
#include "client/emap/VidrelEMapCtrlDlg.h"

#include <QCloseEvent>
#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QWheelEvent>
#include <cmath>

#include "client/ClientTexts.h"
#include "client/LiveChannel.h"
#include "client/LiveGrid.h"
#include "client/TessariumApp.h"
#include "player/PlayerMessages.h"

namespace client {

CVidrelEMapCtrlDlg::CVidrelEMapCtrlDlg(const GroupWindowContext& context, QWidget* parent)
    : QDialog(parent), context_(context), receiver_([this](const platform::Message& m) { return OnMessage(m); }) {
    setObjectName(QString::number(kDialogId));
    setWindowTitle("EmapGroup");
    const QFontMetrics metrics(font());
    resize(540 * metrics.averageCharWidth() / 4, 373 * metrics.height() / 8);
    setAutoFillBackground(true);
    QPalette black = palette();
    black.setColor(QPalette::Window, Qt::black);
    setPalette(black);
}

CVidrelEMapCtrlDlg::~CVidrelEMapCtrlDlg() {
    // Stops the channels while their controls still exist; the loop below then drops the controls.
    StopAll(true);
    // The controls are child widgets owned by the app's e-map channels, which
    // live on: they go now, before the widget base would delete them again.
    if (initialised_ && context_.app)
        for (auto& channel : context_.app->emapChannels)
            if (channel) channel->Controls() = LiveControls{};
}

// Needs a set app, a filled slot and n from 0 to 15, as nothing is checked. The index means a
// place in the bank, not a fixed channel: a drag swaps the pointers, so do not keep the reference
// across OnRelease.
CLiveChannel& CVidrelEMapCtrlDlg::Channel(int n) {
    return *context_.app->emapChannels[static_cast<std::size_t>(n)];
}

// Later calls do nothing, so controls are not made twice. They get ids from 6000 to 6015 and the
// receiver's id, which is how their messages reach OnMessage. Without a factory no controls are
// made, yet the window still counts as initialised, hence the null checks on controls elsewhere.
void CVidrelEMapCtrlDlg::OnInitDialog() {
    if (initialised_) return;
    if (context_.controls.makeFactory) factory_ = context_.controls.makeFactory(this, receiver_.Id());
    if (factory_)
        for (int i = 0; i < kChannels; ++i) Channel(i).Create(*factory_, kFirstControlId + i);
    initialised_ = true;
}

QRect CVidrelEMapCtrlDlg::TileRect(int n) const {
    // The live grid's cells, the last row and column at the others' size.
    const CellRectangle cell = GridCellRect(width(), height(), std::max(1, Side()), pageStart_, n, false);
    return cell.Empty() ? QRect() : QRect(cell.left, cell.top, cell.Width(), cell.Height());
}

int CVidrelEMapCtrlDlg::TileAt(int x, int y) const {
    return GridHitTest(width(), height(), std::max(1, Side()), pageStart_, x, y);
}

void CVidrelEMapCtrlDlg::ArrangeTiles(bool notify, bool hideAll) {
    if (!initialised_) return;
    const int side = std::max(1, Side());
    for (int i = 0; i < kChannels; ++i) {
        CLiveChannel& channel = Channel(i);
        // A page holds side * side channels from pageStart_: with side 3 and page start 0,
        // channels 0 to 8 are placed and 9 to 15 hidden.
        const bool inPage = !hideAll && i >= pageStart_ && i < pageStart_ + side * side;
        LiveControls& controls = channel.Controls();
        if (!inPage) {
            if (channel.visible) channel.ShowActive(0, false);
            // The player's host window goes too, so it covers no other tile.
            if (controls.player) controls.player->Show(false);
            continue;
        }
        const QRect tile = TileRect(i);
        // Any of these controls may be absent. Geometry is set before the player is shown, so it
        // does not appear at its former place first.
        for (IShownWindow* shown : std::initializer_list<IShownWindow*>{
                 controls.player.get(), controls.pelvane.get(), controls.card.get(), controls.dvr.get(),
                 controls.trunix.get()})
            if (shown) shown->SetGeometry(tile.x(), tile.y(), tile.width(), tile.height());
        // The player draws inside its host window, which the factory made hidden.
        if (controls.player) controls.player->Show(true);
        channel.ShowActive(1, notify);
    }
    update();
}

void CVidrelEMapCtrlDlg::ShowGroup(const ClientGroupRecord& group) {
    // Clears the whole bank first, so a smaller group leaves no camera of the previous one playing
    // in the tiles it does not fill.
    for (int i = 0; i < kChannels; ++i) {
        Channel(i).Stop();
        Channel(i).SetUrl("");
    }
    int bound = 0;
    for (const ClientCameraRecord& camera : context_.data->liveCameras) {
        // Cameras beyond the sixteenth are left out, in list order.
        if (bound == kChannels) break;
        if (camera.groupId != group.row.ID || camera.serverAddress != group.serverAddress) continue;
        CLiveChannel& channel = Channel(bound++);
        // The channel's camera data and address are filled in before Play starts it.
        channel.camera = camera;
        channel.channelNumber = camera.dvrChannel;
        channel.sourceKind = camera.sourceKind;
        channel.user = camera.user;
        channel.password = camera.password;
        channel.SetUrl(camera.address + ":" + std::to_string(camera.cameraPort));
        channel.Play();
        channel.ShowOSD();
    }
    context_.data->emapVideoCount = bound;
    if (bound == 0) return;
    // Rounds the square root up to the smallest square that holds the cameras: 4 gives 2.99999 and
    // side 2, 5 gives about 3.236 and side 3, 16 gives 4.99999 and side 4.
    const int side = static_cast<int>(std::sqrt(static_cast<double>(bound)) + 0.99999);
    // Tiles are laid out again, and the selection goes back to the first, only when the page or
    // the side changes.
    if (pageStart_ != 0 || side != Side()) {
        context_.data->emapGridSide = side;
        pageStart_ = 0;
        context_.data->emapSelected = 0;
        ArrangeTiles(true, false);
    }
}

void CVidrelEMapCtrlDlg::SelectTile(int n) {
    // A reference into the shared data: Channel(selected) means the old tile before the assignment
    // and the new one after it. Sound is switched off on the old tile first for that reason.
    int& selected = context_.data->emapSelected;
    if (n != selected) {
        Channel(selected).EnableAudio(0);
        selected = n;
        update();
        if (context_.updateSelectedChannel) context_.updateSelectedChannel();
    }
    // Runs even when the tile was already selected, so a repeated click brings the camera tree
    // back to this camera. A negative camera id passes null, which stands for the tree's default
    // item.
    if (context_.selectCamera) {
        const ClientCameraRecord& camera = Channel(selected).camera;
        context_.selectCamera(camera.id >= 0 ? &camera : nullptr);
    }
}

void CVidrelEMapCtrlDlg::OnPress(std::int64_t sender) {
    pressing_ = true;
    SelectTile(context_.app->FindEMapChannelIndex(sender, kChannels));
}

void CVidrelEMapCtrlDlg::OnMove(int x, int y, bool leftDown) {
    // A move counts as a drag only after a press on a tile and with the left button held.
    // Repainting only on a change of tile avoids a paint for each mouse step.
    if (!pressing_ || !leftDown) return;
    const int tile = TileAt(x, y);
    if (tile != hover_) {
        hover_ = tile;
        update();
    }
}

void CVidrelEMapCtrlDlg::OnRelease() {
    const int selected = Selected();
    // Swaps only after a drag onto another valid tile. The release that ends a double click is
    // excluded, because the single view has just changed the tiles under the cursor.
    if (pressing_ && hover_ >= 0 && hover_ < kChannels && hover_ != selected && !doubleClicked_) {
        // Exchanges ownership of the channels, so camera, playback and controls move together.
        // Dragging tile 2 onto 5 swaps slots 2 and 5 and selects 5, which keeps the dragged camera
        // selected; ArrangeTiles then moves the windows to match.
        std::swap(context_.app->emapChannels[static_cast<std::size_t>(selected)],
                  context_.app->emapChannels[static_cast<std::size_t>(hover_)]);
        context_.data->emapSelected = hover_;
        ArrangeTiles(false, false);
    }
    hover_ = -1;
    doubleClicked_ = false;
    pressing_ = false;
    update();
}

void CVidrelEMapCtrlDlg::ToggleSingleView() {
    doubleClicked_ = true;
    ITimerSet* timers = context_.liveTimers ? context_.liveTimers() : nullptr;
    const CClientSettings* settings = context_.settings;
    if (single_) {
        pageStart_ = savedPage_;
        context_.data->emapGridSide = savedSide_;
        single_ = false;
        ArrangeTiles(true, false);
        // Restarting depends on the settings, not on whether the timers ran before: a time of 0
        // leaves that timer off, and a running one is not started again.
        if (timers && settings) {
            if (settings->flipTime != 0 && !timers->Running(2)) timers->Start(2, settings->flipTime * 1000);
            if (settings->turnBackTime != 0 && !timers->Running(3)) timers->Start(3, settings->turnBackTime * 1000);
        }
    } else {
        // Page and side are saved before they are overwritten. Starting the page at the selected
        // channel with side 1 makes it the only channel on the page: for channel 6 the page covers
        // 6 alone.
        savedPage_ = pageStart_;
        savedSide_ = Side();
        pageStart_ = Selected();
        context_.data->emapGridSide = 1;
        single_ = true;
        ArrangeTiles(true, false);
        // The live view's timers 2 and 3 rest while one tile fills the window.
        if (timers) {
            if (timers->Running(2)) timers->Stop(2);
            if (timers->Running(3)) timers->Stop(3);
        }
    }
}

// The caller owns the menu and must keep it alive while it is open. An entry acts through
// OnCommand on the channel selected when it is triggered, not on one remembered here. Picture
// entries appear only for source kind 1.
std::unique_ptr<QMenu> CVidrelEMapCtrlDlg::TileMenu() {
    CLiveChannel& channel = Channel(Selected());
    auto menu = std::make_unique<QMenu>(this);
    auto add = [this, &menu](int id, int text) {
        QAction* action = menu->addAction(QString::fromStdString(LoadLangString(text)));
        action->setData(id);
        connect(action, &QAction::triggered, this, [this, id] { OnCommand(id); });
        return action;
    };
    add(10011, channel.playState != 0 ? 1113 : 1112);
    add(10012, 1108)->setEnabled(channel.playState != 0);
    if (channel.sourceKind == 1) {
        menu->addSeparator();
        // Each label says what its entry does: zooming in carries "Zoom In".
        add(10001, 1117);
        add(10002, 1116);
        add(10003, 1118);
        add(10004, 1119);
        menu->addSeparator();
        add(10005, 1120);
    }
    return menu;
}

void CVidrelEMapCtrlDlg::OnCommand(int id) {
    CLiveChannel& channel = Channel(Selected());
    if (id == 10011) channel.TogglePlay();
    else if (id == 10012) channel.SnapShot();
    else if (id >= 10001 && id <= 10005 && channel.Controls().pelvane) channel.Controls().pelvane->PictureOperation(id);
}

std::int64_t CVidrelEMapCtrlDlg::OnMessage(const platform::Message& message) {
    const auto sender = static_cast<std::int64_t>(message.sender);
    switch (message.number) {
        case player::kMsgPlayerLButtonDown:
        case player::kMsgPlayerRButtonDown:
            // A control of no e-map channel selects nothing.
            if (context_.app->FindEMapChannelIndexOrNone(sender, kChannels) >= 0) OnPress(sender);
            return 0;
        case player::kMsgPlayerMouseMove: {
            // The move's own point, in the sender's tile: by the time the
            // notice arrives the cursor may be elsewhere.
            const int index = context_.app->FindEMapChannelIndexOrNone(sender, kChannels);
            const QRect tile = index >= 0 ? TileRect(index) : QRect();
            if (tile.isEmpty()) return 0;
            const player::NoticePoint at = player::PointOfNotice(message.lParam);
            // Adding the tile's corner turns the point into window coordinates: 30 across in a
            // tile starting at 270 is 300. The buttons must equal the left one exactly, so holding
            // a second button stops the drag from following.
            OnMove(tile.left() + at.x, tile.top() + at.y, QGuiApplication::mouseButtons() == Qt::LeftButton);
            return 0;
        }
        case player::kMsgPlayerLButtonUp:
            OnRelease();
            return 0;
        case player::kMsgPlayerRButtonUp:
            // Ends the press before the menu opens, since exec runs its own event loop and would
            // otherwise leave the drag state set. The right press has already selected the tile
            // the menu is for.
            OnRelease();
            if (auto menu = TileMenu()) menu->exec(QCursor::pos());
            return 0;
        case player::kMsgPlayerLButtonDblClk:
            ToggleSingleView();
            return 0;
        default:
            return 0;
    }
}

void CVidrelEMapCtrlDlg::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    // Paints outside the tile, where the control windows that fill it cannot cover the frame. For
    // a tile at 100, 50 of 200 by 150, the top bar takes x 99 to 301 and y 48 to 49, the right bar
    // x 300 to 301.
    auto frame = [&painter, this](int n, const QColor& colour) {
        const QRect tile = TileRect(n);
        if (tile.isEmpty()) return;
        // One pixel outside the left and top edges, two outside the right and bottom.
        painter.fillRect(tile.left() - 1, tile.top() - 2, tile.width() + 3, 2, colour);
        painter.fillRect(tile.left() - 1, tile.top() + tile.height(), tile.width() + 3, 2, colour);
        painter.fillRect(tile.left() - 2, tile.top() - 1, 2, tile.height() + 3, colour);
        painter.fillRect(tile.left() + tile.width(), tile.top() - 1, 2, tile.height() + 3, colour);
    };
    if (hover_ >= 0 && hover_ != Selected()) frame(hover_, QColor(0, 255, 0));
    const int colour = context_.settings ? context_.settings->selectionColour : 255;
    // The colour setting holds red in the lowest byte, then green, then blue, so the default 255
    // is pure red. It is drawn last and wins where it meets the hover frame.
    frame(Selected(), QColor(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF));
}

void CVidrelEMapCtrlDlg::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    if (initialised_) ArrangeTiles(false, false);
}

void CVidrelEMapCtrlDlg::keyPressEvent(QKeyEvent* event) {
    // QDialog would take Escape as a dismissal and Enter as its default button, so these keys must
    // not reach the base class.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Escape) {
        if (context_.toggleFullScreen) context_.toggleFullScreen();
        return;
    }
    QDialog::keyPressEvent(event);
}

void CVidrelEMapCtrlDlg::wheelEvent(QWheelEvent* event) {
    // The live grid pages under a kind-0 tile; the group's own grid stays.
    if (Channel(Selected()).sourceKind == 0 && context_.liveWheel) context_.liveWheel(event->angleDelta().y());
    event->accept();
}

void CVidrelEMapCtrlDlg::StopAll(bool onlyPlaying) {
    // The destructor calls this too, and Channel would dereference a null app. With onlyPlaying,
    // only channels in play state 1 or 2 are stopped; otherwise all 16 are.
    if (!context_.app) return;
    for (int i = 0; i < kChannels; ++i) {
        CLiveChannel& channel = Channel(i);
        if (!onlyPlaying || channel.playState == 1 || channel.playState == 2) channel.Stop();
    }
}

void CVidrelEMapCtrlDlg::closeEvent(QCloseEvent* event) {
    StopAll(false);
    hide();
    // Ignoring the event keeps Qt from closing the dialog itself; hiding it is enough, and the
    // controls stay for the next group.
    event->ignore();
}

// Replaces QDialog's version without calling it, so no dialog result is set and no finished signal
// is sent.
void CVidrelEMapCtrlDlg::reject() {
    StopAll(false);
    hide();
}

}  // namespace client
