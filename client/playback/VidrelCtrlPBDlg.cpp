/*
 * Runs the four playback tiles: it lays out the channels' control windows in a grid, draws the
 * coloured frames around them and handles selection, dragging and the single-tile view.
 * CreateChannels must run first; until then layout and messages do nothing. The controls report
 * presses, double clicks and playback news through OnMessage, while mouse moves and left releases
 * arrive through an application-wide event filter. A tile is a position and a channel is what
 * plays there, so a drag swaps channels between positions. The selected and hovered tiles are
 * shared by the tile drag and by drags from outside, which use HoverAt, SwapWithHovered and
 * SelectHovered.
 */
#include "client/playback/VidrelCtrlPBDlg.h"

#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>
#include <ctime>

#include "player/PlayerMessages.h"

namespace client {

namespace {

// The low byte is red and the third byte blue, the reverse of Qt's own order: 0x00FFFF gives red
// 255, green 255, blue 0, which is yellow.
QColor FromColorRef(int colour) { return QColor(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF); }

// The order fixes which slot of playbackHandles each control's handle gets. A control the channel
// lacks stays in the list as null, so callers test each entry.
std::vector<IShownWindow*> WindowsOf(LiveControls& controls) {
    return {controls.player.get(), controls.pelvane.get(), controls.card.get(), controls.dvr.get()};
}

}  // namespace

CVidrelCtrlPBDlg::CVidrelCtrlPBDlg(const PlaybackTileContext& context, QWidget* parent)
    : QWidget(parent), context_(context), receiver_([this](const platform::Message& m) { return OnMessage(m); }) {
    savedSide_ = Side();
    savedFirst_ = First();
    // -1 stands for no frame.
    frames_.fill(-1);
    setAutoFillBackground(true);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, Qt::black);
    setPalette(colours);
    setFocusPolicy(Qt::StrongFocus);
    // The controls' own mouse moves and releases run the drag, whatever
    // kind of control lies under the mouse.
    qApp->installEventFilter(this);
}

CVidrelCtrlPBDlg::~CVidrelCtrlPBDlg() {
    qApp->removeEventFilter(this);
    if (!initialised_) return;
    // Playback has to stop while the controls still exist; the loop below destroys them.
    StopAll();
    // The controls are child widgets owned by the channels: they go now,
    // before the widget base would delete them a second time.
    for (int i = 0; i < CTessariumApp::kPlaybackChannels; ++i) {
        Channel(i).Controls() = LiveControls{};
        context_.app->playbackHandles[static_cast<std::size_t>(i)] = {};
    }
}

void CVidrelCtrlPBDlg::CreateChannels(ILiveControlFactory& factory) {
    for (int i = 0; i < CTessariumApp::kPlaybackChannels; ++i) {
        CPlaybackChannel& channel = Channel(i);
        channel.Create(factory.Create(kFirstControlId + i));
        LiveControls& controls = channel.Controls();
        if (controls.dvr) controls.dvr->InitNETDVR();
        auto& handles = context_.app->playbackHandles[static_cast<std::size_t>(i)];
        const std::vector<IShownWindow*> windows = WindowsOf(controls);
        for (std::size_t k = 0; k < windows.size(); ++k) {
            // A missing control leaves 0, so the other handles keep their slots.
            handles[k] = windows[k] ? windows[k]->Handle() : 0;
            if (windows[k]) windows[k]->Show(false);
        }
    }
    if (auto& player = Channel(0).Controls().player) {
        ocxVersion_ = player->OcxVer();
        ocxFileName_ = player->OcxFileName();
    }
    // Set last, so messages and resizes that arrive while the controls are being created are
    // ignored.
    initialised_ = true;
}

CellRectangle CVidrelCtrlPBDlg::TileRect(int tile) const {
    return GridCellRect(width(), height(), Side(), First(), tile, false);
}

int CVidrelCtrlPBDlg::HitTest(int x, int y) const {
    const int hit = GridHitTest(width(), height(), Side(), First(), x, y);
    // A grid can have more cells than there are channels, for example nine with side 3; the
    // surplus cells count as no tile.
    return hit < CTessariumApp::kPlaybackChannels ? hit : -1;
}

void CVidrelCtrlPBDlg::HideTile(int tile) {
    CPlaybackChannel& channel = Channel(tile);
    if (!channel.Shown()) return;
    channel.ShowActive(false, false);
}

void CVidrelCtrlPBDlg::LayoutTiles(bool force, bool hideAll) {
    if (!initialised_) return;
    const int count = CTessariumApp::kPlaybackChannels;
    const int f = First();
    // The visible tiles run from f up to, but not including, end. Side 2 from tile 0 shows 0 to 3;
    // side 1 from tile 2 gives end 3 and shows tile 2 alone.
    const int end = std::min(f + Side() * Side(), count);
    for (int i = 0; i < count; ++i) {
        if (hideAll || i < f || i >= end) {
            HideTile(i);
            continue;
        }
        CPlaybackChannel& channel = Channel(i);
        const CellRectangle cell = TileRect(i);
        // All of the channel's windows get the cell, not just the active one, so whichever
        // ShowActive brings up is already in place.
        for (IShownWindow* window : WindowsOf(channel.Controls()))
            if (window) window->SetGeometry(cell.left, cell.top, cell.Width(), cell.Height());
        channel.ShowActive(true, force);
    }
    // Frames set before a layout are dropped here. The selected tile keeps its outline, because
    // paintEvent draws that from Selected() and not from frames_.
    frames_.fill(-1);
    update();
}

void CVidrelCtrlPBDlg::DrawFrame(int tile, int colour) {
    // Callers pass Hovered() without a test, so -1 has to be harmless here.
    if (tile < 0 || tile >= CTessariumApp::kPlaybackChannels) return;
    frames_[static_cast<std::size_t>(tile)] = colour;
    update();
}

int CVidrelCtrlPBDlg::FrameColour(int tile) const {
    if (tile < 0 || tile >= CTessariumApp::kPlaybackChannels) return -1;
    return frames_[static_cast<std::size_t>(tile)];
}

void CVidrelCtrlPBDlg::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    auto outline = [&](int tile, int colour, int extra) {
        const CellRectangle cell = TileRect(tile);
        // Tiles outside the current grid have no cell and get no outline.
        if (cell.Empty()) return;
        painter.setPen(QPen(FromColorRef(colour), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(QRect(QPoint(cell.left - 1, cell.top - 1), QPoint(cell.right + extra - 1, cell.bottom + extra - 1)));
    };
    for (int i = 0; i < CTessariumApp::kPlaybackChannels; ++i)
        if (frames_[static_cast<std::size_t>(i)] >= 0) outline(i, frames_[static_cast<std::size_t>(i)], 1);
    // Drawn last, so that the selection colour covers any other frame on the same tile.
    outline(Selected(), context_.data->snapshotColour, 2);
}

void CVidrelCtrlPBDlg::resizeEvent(QResizeEvent*) { LayoutTiles(false, false); }

void CVidrelCtrlPBDlg::SelectChannel(int tile) {
    // Selecting the current tile again changes nothing and does not call the host.
    if (tile < 0 || tile >= CTessariumApp::kPlaybackChannels || tile == Selected()) return;
    // Sound follows the selection: the old tile is silenced before the new one is switched on.
    Channel(Selected()).EnableAudio(false);
    Channel(tile).EnableAudio(true);
    DrawFrame(Selected(), kWhite);
    Selected() = tile;
    DrawFrame(tile, context_.data->snapshotColour);
    if (context_.host) context_.host->TileSelected(tile);
}

void CVidrelCtrlPBDlg::HoverAt(int x, int y) {
    const int hit = HitTest(x, y);
    if (hit == Hovered()) return;
    DrawFrame(Hovered(), kWhite);
    Hovered() = hit;
    DrawFrame(hit, kYellow);
    // The selected tile may just have been painted white or yellow as the hovered one, so its
    // colour is put back.
    DrawFrame(Selected(), context_.data->snapshotColour);
}

void CVidrelCtrlPBDlg::SelectHovered() {
    const int hovered = Hovered();
    if (hovered < 0) return;
    DrawFrame(hovered, kWhite);
    // Cleared before the selection moves, so the host is called with no hover left over.
    Hovered() = -1;
    SelectChannel(hovered);
}

void CVidrelCtrlPBDlg::SwapWithHovered(int tile) {
    // Needs the hover still set, so it has to be called before SelectHovered, which clears it.
    if (tile < 0 || tile >= CTessariumApp::kPlaybackChannels || Hovered() < 0) return;
    SwapTiles(tile, Hovered());
    LayoutTiles(false, false);
}

void CVidrelCtrlPBDlg::SwapTiles(int a, int b) {
    if (a == b) return;
    std::swap((*context_.channels)[static_cast<std::size_t>(a)], (*context_.channels)[static_cast<std::size_t>(b)]);
    // The handles move with their channel; otherwise a tile's entry would name the windows of the
    // other channel.
    std::swap(context_.app->playbackHandles[static_cast<std::size_t>(a)],
              context_.app->playbackHandles[static_cast<std::size_t>(b)]);
}

void CVidrelCtrlPBDlg::OnButtonPress(std::int64_t senderHandle) {
    const int tile = TileOf(senderHandle);
    if (tile < 0) return;
    // The press only arms the drag; the swap happens on release, and only if the mouse reached
    // another tile.
    if (dragAllowed_) dragArmed_ = true;
    SelectChannel(tile);
    // Called on each press, even when the tile was already selected and SelectChannel returned
    // early.
    if (context_.host) context_.host->SelectCameraItem(Channel(Selected()).Camera());
}

void CVidrelCtrlPBDlg::OnMouseMove(int x, int y, bool leftOnly) {
    if (!leftOnly || !dragArmed_) return;
    const int hit = HitTest(x, y);
    if (hit == Hovered()) return;
    DrawFrame(Hovered(), kWhite);
    Hovered() = hit;
    DrawFrame(hit, kGreen);
    DrawFrame(Selected(), context_.data->snapshotColour);
}

void CVidrelCtrlPBDlg::OnButtonRelease() {
    const int target = Hovered();
    // No swap when the mouse was let go outside the tiles, on the tile it started from, or at the
    // end of a double click, which sets dragDone_.
    if (dragArmed_ && target >= 0 && target != Selected() && !dragDone_) {
        SwapTiles(Selected(), target);
        DrawFrame(Selected(), kWhite);
        // The selection travels with the dragged channel: after dragging tile 0 onto tile 2 the
        // same channel is selected, now at 2, so audio needs no switching.
        Selected() = target;
        DrawFrame(target, context_.data->snapshotColour);
        LayoutTiles(false, false);
    }
    Hovered() = -1;
    dragArmed_ = false;
    dragDone_ = false;
}

void CVidrelCtrlPBDlg::ToggleSingleTile() {
    // The release that ends the double click still follows; this keeps OnButtonRelease from taking
    // it for a drop.
    dragDone_ = true;
    if (singleTile_) {
        context_.data->playbackFirstTile = savedFirst_;
        context_.data->playbackGridSide = savedSide_;
        singleTile_ = false;
    } else {
        // The grid is remembered for the second double click. With side 2, first tile 0 and tile 3
        // selected, the view becomes side 1 from tile 3, and the next toggle brings back 0 and 2.
        savedFirst_ = First();
        savedSide_ = Side();
        context_.data->playbackFirstTile = Selected();
        context_.data->playbackGridSide = 1;
        singleTile_ = true;
    }
    LayoutTiles(true, false);
}

bool CVidrelCtrlPBDlg::OnWheel() const { return Side() * Side() == CTessariumApp::kPlaybackChannels; }

std::vector<CVidrelCtrlPBDlg::MenuItem> CVidrelCtrlPBDlg::ZoomMenu() const {
    const auto& selected = (*context_.channels)[static_cast<std::size_t>(Selected())];
    // An empty list means no menu, and ShowZoomMenu then returns at once. Command 0 marks a
    // separator.
    if (!selected || selected->DeviceType() != 1) return {};
    return {{10001, "Zoom"}, {10002, "Reduce"}, {10003, "Move"}, {10004, "Restore"}, {0, {}}, {10005, "Original"}};
}

void CVidrelCtrlPBDlg::OnMenuCommand(int command) {
    // Only the five menu commands reach the control.
    if (command < 10001 || command > 10005) return;
    if (auto& pelvane = Channel(Selected()).Controls().pelvane) pelvane->PictureOperation(command);
}

void CVidrelCtrlPBDlg::ShowZoomMenu() {
    const std::vector<MenuItem> items = ZoomMenu();
    if (items.empty()) return;
    QMenu menu(this);
    for (const MenuItem& item : items) {
        if (item.command == 0) {
            menu.addSeparator();
            continue;
        }
        menu.addAction(QString::fromStdString(item.text))->setData(item.command);
    }
    // exec returns null when the menu is dismissed without a choice.
    if (QAction* chosen = menu.exec(QCursor::pos())) OnMenuCommand(chosen->data().toInt());
}

void CVidrelCtrlPBDlg::StopAll() {
    for (int i = 0; i < CTessariumApp::kPlaybackChannels; ++i) {
        CPlaybackChannel& channel = Channel(i);
        // Channels in other states are left alone.
        if (channel.State() == CPlaybackChannel::kPlaying || channel.State() == CPlaybackChannel::kPaused)
            channel.Stop();
    }
}

void CVidrelCtrlPBDlg::wheelEvent(QWheelEvent* event) {
    // In the four-tile grid the wheel event is swallowed; in other grids it is passed on to the
    // parent widget.
    if (OnWheel())
        event->accept();
    else
        event->ignore();
}

void CVidrelCtrlPBDlg::keyPressEvent(QKeyEvent* event) {
    // Returning without ignoring the event ends it here, so these keys do not reach a parent
    // dialog, where they would press the default button or close it.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Escape) return;
    QWidget::keyPressEvent(event);
}

bool CVidrelCtrlPBDlg::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    // The filter sees the events of the whole application, so the cheap test on the type comes
    // first. Each path returns false, and the control still gets its event.
    if (type != QEvent::MouseMove && type != QEvent::MouseButtonRelease) return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || widget == this || !isAncestorOf(widget)) return false;
    auto* mouse = static_cast<QMouseEvent*>(event);
    if (type == QEvent::MouseMove) {
        // The event's own position is relative to the control under the mouse, so the point goes
        // through screen coordinates into those of the panel.
        const QPoint point = mapFromGlobal(mouse->globalPosition().toPoint());
        // An exact comparison: with a second button held as well, the move does not count as
        // dragging.
        OnMouseMove(point.x(), point.y(), mouse->buttons() == Qt::LeftButton);
    } else if (mouse->button() == Qt::LeftButton) {
        OnButtonRelease();
    }
    return false;
}

std::int64_t CVidrelCtrlPBDlg::OnMessage(const platform::Message& message) {
    if (!initialised_) return 0;
    const auto sender = static_cast<std::int64_t>(message.sender);
    const int tile = TileOf(sender);
    if (tile < 0) return 0;
    CPlaybackChannel& channel = Channel(tile);
    const bool selected = tile == Selected();
    switch (message.number) {
        case player::kMsgPlayerLButtonDown:
        // The right press selects the tile too, so the menu opened on release acts on the tile
        // that was pressed.
        case player::kMsgPlayerRButtonDown:
            OnButtonPress(sender);
            break;
        case player::kMsgPlayerRButtonUp:
            ShowZoomMenu();
            break;
        case player::kMsgPlayerLButtonDblClk:
            ToggleSingleTile();
            break;
        case player::kMsgPlayerStreamStopped:
            channel.PlayNextFile();
            break;
        case kMsgRecordListReady: {
            // Emptied first, so that a channel without a card control does not keep an old list.
            channel.CardRecordText().clear();
            if (auto& card = channel.Controls().card) channel.CardRecordText() = card->GetRecordList();
            const std::time_t day = static_cast<std::time_t>(message.lParam);
            std::tm local{};
            if (localtime_r(&day, &local))
                channel.SetCardListDay({local.tm_year + 1900, local.tm_mon + 1, local.tm_mday});
            else
                channel.SetCardListDay({0, 0, 0});
            // Reported for any tile, selected or not, and only after the text and its day are
            // stored.
            if (context_.host) context_.host->RecordListArrived();
            break;
        }
        case kMsgPlaybackLength:
            // The message carries the length alone, so the stored position is passed back
            // unchanged; the next case does the reverse. The channel is updated for any tile, the
            // host only for the selected one.
            channel.SetDvrPlayback(static_cast<int>(message.lParam), channel.DvrPosition());
            if (selected && context_.host) context_.host->SelectedDvrLength(channel.DvrLength());
            break;
        case kMsgPlaybackPosition:
            channel.SetDvrPlayback(channel.DvrLength(), static_cast<int>(message.lParam));
            if (selected && context_.host) context_.host->SelectedDvrPosition(channel.DvrPosition());
            break;
        case kMsgPlaybackFileTimes:
            // The sign tells which time is meant: 5000 sets the file's start to 5000, -8000 sets
            // its end to 8000. The other time is kept.
            if (message.lParam > 0)
                channel.SetDvrFileTimes(static_cast<std::int32_t>(message.lParam), channel.DvrFileEnd());
            else
                channel.SetDvrFileTimes(channel.DvrFileStart(), static_cast<std::int32_t>(-message.lParam));
            if (selected && context_.host) context_.host->SelectedDvrFileTimes();
            break;
        default:
            break;
    }
    return 0;
}

}  // namespace client
