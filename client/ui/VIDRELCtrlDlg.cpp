/*
 * Lays out the live windows as a paged square grid and reacts to what their controls report.
 * Notices arrive in OnMessage, which finds the handler for mouse, wheel, key, lost-video and alarm
 * numbers; the handlers identify a window by the handle of the sending control. The shared paging
 * state (page start, grid side, selected window) decides what is visible, and a change to the page
 * or side takes effect through ArrangeWindows. Double click and alarms both switch to a single
 * window and share one saved page and side for the way back. A one-second timer turns the
 * lost-video counts into a picture over the window.
 */
#include "client/ui/VIDRELCtrlDlg.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QWheelEvent>
#include <algorithm>

#include "client/ClientTexts.h"
#include "client/ui/WindowTimers.h"
#include "player/PlayerMessages.h"

namespace client {

namespace {

// The colour holds red in the lowest byte, then green, then blue, so kYellow, 0x00FFFF, gives red
// 255, green 255 and blue 0.
QColor FromColorRef(int colour) {
    return QColor(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);
}

constexpr int kWhite = 0xFFFFFF;
constexpr int kGreen = 0x00FF00;
constexpr int kYellow = 0x00FFFF;
constexpr int kVkReturn = 0x0D;
constexpr int kVkEscape = 0x1B;

enum class ControlKind { Player, Dvr };

// Returns 0 for a control that does not exist. Callers must therefore refuse a sender of 0, or it
// would match the first window that lacks the control.
std::int64_t HandleOf(CLiveChannel& channel, ControlKind kind) {
    auto& controls = channel.Controls();
    if (kind == ControlKind::Player) return controls.player ? controls.player->Handle() : 0;
    return controls.dvr ? controls.dvr->Handle() : 0;
}

}  // namespace

QImage DrawLostVideoPicture() {
    QImage picture(320, 240, QImage::Format_RGB32);
    picture.fill(QColor(0, 0, 0));
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(0, 160, 255), 6));
    // A camera body with a crossed lens, in the suite's flat style.
    painter.drawRoundedRect(QRectF(90, 80, 110, 70), 8, 8);
    painter.drawPolygon(QPolygonF({QPointF(200, 100), QPointF(235, 82), QPointF(235, 148), QPointF(200, 130)}));
    painter.setPen(QPen(QColor(255, 60, 60), 8));
    painter.drawLine(QPointF(80, 60), QPointF(245, 170));
    painter.setPen(QColor(0, 255, 0));
    QFont font("Sans");
    font.setPixelSize(22);
    font.setBold(true);
    painter.setFont(font);
    painter.drawText(QRectF(0, 180, 320, 40), Qt::AlignCenter, "VIDEO LOST");
    return picture;
}

CVIDRELCtrlDlg::CVIDRELCtrlDlg(const VideoAreaContext& context, QWidget* parent)
    : QWidget(parent),
      context_(context),
      receiver_([this](const platform::Message& message) { return OnMessage(message); }) {
    // Timers handed in through the context take precedence; otherwise the window makes its own
    // set, whose ticks go straight to OnTimer. timers_ does not own what it points to.
    if (context_.timers) {
        timers_ = context_.timers;
    } else {
        ownTimers_ = std::make_unique<CWindowTimers>([this](int id) { OnTimer(id); });
        timers_ = ownTimers_.get();
    }
    savedSide_ = Paging().gridSide;
    savedPage_ = Paging().pageStart;
    setAutoFillBackground(true);
    QPalette black = palette();
    black.setColor(QPalette::Window, Qt::black);
    setPalette(black);
    setFocusPolicy(Qt::StrongFocus);
}

CVIDRELCtrlDlg::~CVIDRELCtrlDlg() {
    // The controls are child widgets owned by the channels, which live on:
    // they go now, before the widget base would delete them a second time.
    for (auto& channel : context_.app->liveChannels)
        if (channel) channel->Controls() = LiveControls{};
}

// A missing player ends the loop at once, before the version is read or the lost-video timer
// started. Other failures do not stop the remaining windows from being made; the first of them is
// what the caller gets back.
CLiveChannel::CreateResult CVIDRELCtrlDlg::CreateChannels(ILiveControlFactory& factory) {
    CLiveChannel::CreateResult result = CLiveChannel::CreateResult::Ok;
    for (int i = 0; i < CTessariumApp::kLiveChannels; ++i) {
        const auto created = Channel(i).Create(factory, kFirstControlId + i);
        if (created == CLiveChannel::CreateResult::NoPlayer) return created;
        if (created != CLiveChannel::CreateResult::Ok && result == CLiveChannel::CreateResult::Ok)
            result = created;
        // The DVR library starts per window, as each window is made.
        if (auto& dvr = Channel(i).Controls().dvr) dvr->InitNETDVR();
        Channel(i).ShowActive(0, false);
        // The controls have different types, so each is cast to the common base to fit in one
        // list. A control that was not created is null and is skipped.
        for (IShownWindow* window :
             {static_cast<IShownWindow*>(Channel(i).Controls().player.get()),
              static_cast<IShownWindow*>(Channel(i).Controls().pelvane.get()),
              static_cast<IShownWindow*>(Channel(i).Controls().card.get()),
              static_cast<IShownWindow*>(Channel(i).Controls().dvr.get()),
              static_cast<IShownWindow*>(Channel(i).Controls().trunix.get())})
            if (window) window->Show(false);
    }
    if (auto& player = Channel(0).Controls().player) {
        ocxVersion_ = player->OcxVer();
        ocxFileName_ = player->OcxFileName();
    }
    lostPicture_ = DrawLostVideoPicture();
    // One tick a second makes the lostVideo counts, and the timeout they are compared with, a
    // number of seconds.
    timers_->Start(kLostVideoTimer, 1000);
    return result;
}

CellRectangle CVIDRELCtrlDlg::CellRect(int index) const {
    return GridCellRect(width(), height(), Paging().gridSide, Paging().pageStart, index);
}

int CVIDRELCtrlDlg::HitTest(int x, int y) const {
    return GridHitTest(width(), height(), Paging().gridSide, Paging().pageStart, x, y);
}

void CVIDRELCtrlDlg::HideWindow(int index) {
    CLiveChannel& channel = Channel(index);
    if (!channel.visible) return;
    channel.ShowActive(0, false);
    // The player's host window goes too, so it takes no input off the page.
    if (auto& player = channel.Controls().player) player->Show(false);
    // The emptied rectangle marks the window as off the page. OnTimer reads it to choose between
    // showing the lost picture and only setting the player's stop state.
    placed_[static_cast<std::size_t>(index)] = {};
    ShowLostPicture(index, false);
}

// All controls of the window get the same rectangle, whichever of them is active. The cell is also
// remembered in placed_, from which ShowLostPicture places the overlay and FromSender converts
// mouse points.
void CVIDRELCtrlDlg::PlaceWindow(int index, const CellRectangle& cell) {
    placed_[static_cast<std::size_t>(index)] = cell;
    auto& controls = Channel(index).Controls();
    for (IShownWindow* window : {static_cast<IShownWindow*>(controls.player.get()),
                                 static_cast<IShownWindow*>(controls.pelvane.get()),
                                 static_cast<IShownWindow*>(controls.card.get()),
                                 static_cast<IShownWindow*>(controls.dvr.get()),
                                 static_cast<IShownWindow*>(controls.trunix.get())})
        if (window) window->SetGeometry(cell.left, cell.top, cell.Width(), cell.Height());
    if (QLabel* overlay = lostOverlays_[static_cast<std::size_t>(index)])
        overlay->setGeometry(cell.left, cell.top, cell.Width(), cell.Height());
}

// Windows before and after the page are hidden and those on it placed. With page start 4, side 2
// and 16 channels, 0 to 3 are hidden, 4 to 7 placed and 8 to 15 hidden. With hideAll nothing is
// placed. Call it after each change to the page start, the grid side or the order of the channels.
void CVIDRELCtrlDlg::ArrangeWindows(bool force, bool hideAll) {
    const int maxChannels = MaxChannels();
    const int p = Paging().pageStart;
    const int n = Paging().gridSide;
    if (hideAll) {
        for (int i = 0; i < maxChannels; ++i) HideWindow(i);
    } else {
        for (int i = 0; i < std::min(p, maxChannels); ++i) HideWindow(i);
        // The last page may reach past the final window, so the end is capped at the size of the
        // channel array.
        const int end = std::min(p + n * n, CTessariumApp::kLiveChannels);
        for (int j = p; j < end; ++j) {
            PlaceWindow(j, CellRect(j));
            // Undoes the hiding of the player's host window in HideWindow; it is needed before
            // ShowActive picks the control to show.
            if (auto& player = Channel(j).Controls().player) player->Show(true);
            Channel(j).ShowActive(1, force);
        }
        for (int j = end; j < maxChannels; ++j) HideWindow(j);
    }
    // Frames belong to window numbers on the old layout, so they are dropped; paintEvent still
    // outlines the selected window.
    frames_.clear();
    update();
}

// Only records the colour for the next paint; a later colour for the same window replaces the
// earlier one. A negative index is ignored, so callers can pass a drag source of -1 without
// checking.
void CVIDRELCtrlDlg::DrawCellFrame(int index, int colour) {
    if (index < 0) return;
    frames_[index] = colour;
    update();
}

int CVIDRELCtrlDlg::FrameColour(int index) const {
    auto found = frames_.find(index);
    return found == frames_.end() ? -1 : found->second;
}

void CVIDRELCtrlDlg::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    auto outline = [&](int index, int colour, int grow, int extra) {
        const CellRectangle cell = CellRect(index);
        // A window outside the current page has no cell and gets no outline.
        if (cell.Empty()) return;
        painter.setPen(QPen(FromColorRef(colour), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(QRect(QPoint(cell.left - grow, cell.top - grow),
                               QPoint(cell.right + extra - 1, cell.bottom + extra - 1)));
    };
    for (const auto& [index, colour] : frames_) outline(index, colour, 1, 1);
    // Drawn last, so the selection lies over a neighbour's frame where the two meet.
    outline(Paging().selectedWindow, context_.settings->selectionColour, 1, 2);
}

void CVIDRELCtrlDlg::resizeEvent(QResizeEvent*) {
    if (!Channel(0).Controls().player) return;  // before the controls exist
    ArrangeWindows(false);
}

// An index out of range or already selected changes nothing. The window losing the selection is
// muted here, but the sound of the new one is not switched on, unlike in DropOnDragTarget.
void CVIDRELCtrlDlg::SelectWindow(int index) {
    if (index < 0 || index >= CTessariumApp::kLiveChannels || index == Paging().selectedWindow) return;
    Channel(Paging().selectedWindow).EnableAudio(0);
    DrawCellFrame(Paging().selectedWindow, kWhite);
    Paging().selectedWindow = index;
    DrawCellFrame(index, context_.data->snapshotColour);
    context_.host->UpdateSelectedChannel();
}

void CVIDRELCtrlDlg::OnButtonPress(std::int64_t senderHandle) {
    pressed_ = true;
    SelectWindow(context_.app->FindChannelIndex(senderHandle, CTessariumApp::kLiveChannels));
    CLiveChannel& selected = Channel(Paging().selectedWindow);
    // The camera is passed by address from the selected channel's own record. A window without a
    // URL passes null instead, as it has no camera to point at in the tree.
    context_.host->CameraTree().SelectCameraItem(selected.GivenUrl().empty() ? nullptr : &selected.camera);
}

// Marks the window under the pointer as the possible target of a swap, which OnButtonRelease
// carries out. Nothing happens without a press seen first, or while the pointer stays in the same
// cell.
void CVIDRELCtrlDlg::OnMouseMove(int x, int y, bool leftOnly) {
    if (!leftOnly || !pressed_) return;
    const int hit = HitTest(x, y);
    int& dragSource = context_.data->liveDragSource;
    if (hit == dragSource) return;
    DrawCellFrame(dragSource, kWhite);
    dragSource = hit;
    DrawCellFrame(hit, kGreen);
    // The selected window is redrawn last, because a drag that passes over it has just painted it
    // green or white.
    DrawCellFrame(Paging().selectedWindow, context_.data->snapshotColour);
}

// Ends a drag by exchanging two channels. With window 2 selected and the pointer over 5, the
// channels in slots 2 and 5 trade places and 5 becomes the selection, so it follows the dragged
// picture. The drag state is reset on each release, whether or not a swap took place.
void CVIDRELCtrlDlg::OnButtonRelease() {
    int& dragSource = context_.data->liveDragSource;
    // After a double click the layout has changed under the pointer, so the cell found then may be
    // another window; doubleClick_ keeps this release from being taken as a drop.
    if (pressed_ && dragSource >= 0 && dragSource != Paging().selectedWindow && !doubleClick_) {
        std::swap(context_.app->liveChannels[static_cast<std::size_t>(Paging().selectedWindow)],
                  context_.app->liveChannels[static_cast<std::size_t>(dragSource)]);
        DrawCellFrame(Paging().selectedWindow, kWhite);
        Paging().selectedWindow = dragSource;
        DrawCellFrame(dragSource, context_.data->snapshotColour);
        ArrangeWindows(false);
    }
    dragSource = -1;
    doubleClick_ = false;
    pressed_ = false;
}

// The flags tell whether a timer already runs, so a second call does not start it again. A time of
// 0 means the timer is not used; other values are seconds, turned into milliseconds.
void CVIDRELCtrlDlg::RestartPanelTimers() {
    const CClientSettings& settings = *context_.settings;
    LiveTimerFlags& flags = context_.host->TimerFlags();
    ITimerSet& panel = context_.host->PanelTimers();
    if (!flags.flip && settings.flipTime != 0) {
        panel.Start(2, settings.flipTime * 1000);
        flags.flip = true;
    }
    if (!flags.turnBack && settings.turnBackTime != 0) {
        panel.Start(3, settings.turnBackTime * 1000);
        flags.turnBack = true;
    }
}

void CVIDRELCtrlDlg::StopPanelTimers() {
    const CClientSettings& settings = *context_.settings;
    LiveTimerFlags& flags = context_.host->TimerFlags();
    ITimerSet& panel = context_.host->PanelTimers();
    if (flags.flip && settings.flipTime != 0) {
        panel.Stop(2);
        flags.flip = false;
    }
    if (flags.turnBack && settings.turnBackTime != 0) {
        panel.Stop(3);
        flags.turnBack = false;
    }
}

void CVIDRELCtrlDlg::ToggleSingleView() {
    // Tells the button release that follows not to swap windows.
    doubleClick_ = true;
    if (singleView_) {
        Paging().pageStart = savedPage_;
        Paging().gridSide = savedSide_;
        singleView_ = false;
        ArrangeWindows(true);
        RestartPanelTimers();
    } else {
        // The page start becomes the selected window and the side 1, so the grid is that one cell.
        // From page start 4, side 2 and window 6 selected, it goes to 6 and 1, and the next call
        // returns to 4 and 2.
        savedPage_ = Paging().pageStart;
        Paging().pageStart = Paging().selectedWindow;
        savedSide_ = Paging().gridSide;
        Paging().gridSide = 1;
        singleView_ = true;
        ArrangeWindows(true);
        // The panel timers stop so that they do not act on the page while one window fills the
        // area; the way back starts them again.
        StopPanelTimers();
    }
}

void CVIDRELCtrlDlg::OnWheel(int delta) {
    // Paging by wheel applies only when the selected window's source kind is 0.
    if (Channel(Paging().selectedWindow).sourceKind != 0) return;
    const int n = Paging().gridSide;
    // A grid that already holds all channels, such as side 4 with 16, has no other page.
    if (n * n == MaxChannels()) return;
    const int before = Paging().selectedWindow;
    if (delta > 0)
        context_.settings->PageBack(Paging());
    else
        context_.settings->FlipPage(Paging(), false);
    // Paging may move the selection, so the window that had it is muted when it no longer does.
    if (before != Paging().selectedWindow) Channel(before).EnableAudio(0);
    ArrangeWindows(false);
    context_.host->UpdateSelectedChannel();
}

// Starts the count for the reporting window; OnTimer does the rest. A timeout of 0 or less turns
// the whole lost-video watch off.
void CVIDRELCtrlDlg::OnVideoLost(std::int64_t senderHandle) {
    if (context_.settings->disconnectionTimeout <= 0 || senderHandle == 0) return;
    // Only the player control and the DVR window report lost video on this
    // number; the capture-card window's record notice shares it.
    for (int i = 0; i < MaxChannels(); ++i) {
        CLiveChannel& channel = Channel(i);
        if (HandleOf(channel, ControlKind::Player) != senderHandle && HandleOf(channel, ControlKind::Dvr) != senderHandle)
            continue;
        std::int32_t& counter = context_.app->lostVideo[static_cast<std::size_t>(i)];
        // Only a count at rest is started, so repeated notices do not put off the picture, and a
        // player that is not playing has no video to lose.
        if (counter == 0 && channel.Controls().player && channel.Controls().player->IsPlaying() != 0) counter = 1;
        return;
    }
}

// Ends the count for a DVR window. For the player the same is done in OnMotion, by a notice with
// an lParam other than 1.
void CVIDRELCtrlDlg::OnVideoRestored(std::int64_t senderHandle) {
    if (context_.settings->disconnectionTimeout <= 0 || senderHandle == 0) return;
    for (int i = 0; i < MaxChannels(); ++i)
        if (HandleOf(Channel(i), ControlKind::Dvr) == senderHandle) {
            context_.app->lostVideo[static_cast<std::size_t>(i)] = 0;
            ShowLostPicture(i, false);
            return;
        }
}

void CVIDRELCtrlDlg::OnMotion(std::int64_t senderHandle, std::int64_t lParam) {
    // A control that does not exist has handle 0, so a sender of 0 would match the wrong window.
    if (senderHandle == 0) return;
    for (int i = 0; i < MaxChannels(); ++i) {
        // A device's motion alarm (the player's lParam 1, or any from a DVR
        // window) gets the alarm reaction with the motion sound.
        const bool player = HandleOf(Channel(i), ControlKind::Player) == senderHandle;
        const bool dvr = HandleOf(Channel(i), ControlKind::Dvr) == senderHandle;
        if (dvr || (player && lParam == 1)) {
            const CClientSettings& settings = *context_.settings;
            OnAlarm(i, settings.motionSoundFile, settings.motionSoundEnabled != 0);
            return;
        }
        // The player's first piece of a connection only ends the lost-video count.
        if (player) {
            if (context_.settings->disconnectionTimeout <= 0) return;
            context_.app->lostVideo[static_cast<std::size_t>(i)] = 0;
            ShowLostPicture(i, false);
            return;
        }
    }
}

// The label is made on first use and then kept, so hiding and showing again costs little. Its
// place comes from placed_, which means PlaceWindow must have run for the window before.
void CVIDRELCtrlDlg::ShowLostPicture(int index, bool show) {
    QLabel*& overlay = lostOverlays_[static_cast<std::size_t>(index)];
    if (!show) {
        if (overlay) overlay->hide();
        return;
    }
    if (!overlay) {
        overlay = new QLabel(this);
        overlay->setScaledContents(true);
        overlay->setPixmap(QPixmap::fromImage(lostPicture_));
    }
    const CellRectangle& cell = placed_[static_cast<std::size_t>(index)];
    overlay->setGeometry(cell.left, cell.top, cell.Width(), cell.Height());
    overlay->show();
    // The overlay is a sibling of the controls and must be brought above them to be seen.
    overlay->raise();
}

bool CVIDRELCtrlDlg::LostPictureShown(int index) const {
    const QLabel* overlay = lostOverlays_[static_cast<std::size_t>(index)];
    // Asks for the label's own hidden state, so the answer holds even while the whole area is not
    // on screen.
    return overlay && !overlay->isHidden();
}

void CVIDRELCtrlDlg::OnTimer(int id) {
    if (id == kLostVideoTimer) {
        const int timeout = context_.settings->disconnectionTimeout;
        if (timeout <= 0 || MaxChannels() == 0) return;
        for (int i = 0; i < MaxChannels(); ++i) {
            std::int32_t& counter = context_.app->lostVideo[static_cast<std::size_t>(i)];
            if (counter <= 0) {
                // The count ended (a new connection, a stop): the picture goes.
                ShowLostPicture(i, false);
                continue;
            }
            ++counter;
            // With a timeout of 10, OnVideoLost sets 1 and the tenth tick makes 11, the first
            // value past the limit. Later ticks come here again until the count is zeroed, so a
            // window that enters or leaves the page in the meantime gets the matching treatment
            // within a second.
            if (counter <= timeout) continue;
            auto& player = Channel(i).Controls().player;
            if (!player) continue;
            if (!placed_[static_cast<std::size_t>(i)].Empty()) {
                player->SetStopState(0);
                ShowLostPicture(i, true);
            } else {
                player->SetStopState(1);
            }
        }
    } else if (id == kAlarmViewTimer) {
        // Clearing the flags lets each window's next alarm switch the view again. The saved page
        // and side are then restored, which also ends a single view the operator had opened by
        // hand.
        for (int i = 0; i < MaxChannels(); ++i) context_.app->alarm[static_cast<std::size_t>(i)] = 0;
        Paging().pageStart = savedPage_;
        Paging().gridSide = savedSide_;
        singleView_ = false;
        ArrangeWindows(true);
        RestartPanelTimers();
        // The timer would otherwise repeat; stopping it here makes it fire once per alarm view.
        timers_->Stop(kAlarmViewTimer);
    }
}

std::int64_t CVIDRELCtrlDlg::OnGpioAlarm(std::int64_t senderHandle, std::int64_t lParam) {
    // lParam 100 is the end of an alarm, not a new one.
    if (lParam == 100) return 0;
    int index = -1;
    // The loop ends at the first window whose player or DVR control sent the notice. An unknown
    // sender leaves index at -1 and raises no alarm.
    for (int i = 0; i < MaxChannels() && index < 0; ++i)
        if (senderHandle != 0 && (HandleOf(Channel(i), ControlKind::Player) == senderHandle ||
                                  HandleOf(Channel(i), ControlKind::Dvr) == senderHandle))
            index = i;
    if (index < 0) return 0;
    const CClientSettings& settings = *context_.settings;
    OnAlarm(index, settings.gpioSoundFile, settings.gpioSoundEnabled != 0);
    return 0;
}

// Plays the sound, brings the window up alone for motionTime seconds and marks its camera, group
// and maps to blink. The sound and the blinking come with each alarm, while the view switches only
// if the window's alarm flag is clear, so repeats from one window do not extend its time.
void CVIDRELCtrlDlg::OnAlarm(int index, const std::string& soundFile, bool soundEnabled) {
    const CClientSettings& settings = *context_.settings;
    if (!soundFile.empty() && soundEnabled && context_.sound) context_.sound->Play(soundFile);
    std::uint8_t& alarmFlag = context_.app->alarm[static_cast<std::size_t>(index)];
    if (settings.motionTime > 0 && alarmFlag == 0) {
        // In single view only the page start moves, and the saved layout must not be overwritten.
        // Page start 0 and side 4 are saved at an alarm in window 7; a further alarm in window 9
        // just shows 9, and when the time is up the grid returns to 0 and 4.
        if (singleView_) {
            Paging().pageStart = index;
        } else {
            savedPage_ = Paging().pageStart;
            savedSide_ = Paging().gridSide;
            Paging().pageStart = index;
            Paging().gridSide = 1;
            singleView_ = true;
        }
        ArrangeWindows(true);
        alarmFlag = 1;
        // A second alarm restarts the full time for the window now shown.
        timers_->Stop(kAlarmViewTimer);
        StopPanelTimers();
        timers_->Start(kAlarmViewTimer, settings.motionTime * 1000);
    }
    const ClientCameraRecord camera = Channel(index).camera;
    // A positive emapLevel is the id of the map the camera stands on; -100 means that it is placed
    // through its group, whose own map and point are used in ShowAlarmOnEMap.
    if (camera.emapLevel > 0 || camera.emapLevel == -100) {
        const int blink = settings.emapAlarmTime * 5;
        CServerData& data = *context_.data;
        for (auto& group : data.groups)
            if (group.row.ID == camera.groupId && group.serverAddress == camera.serverAddress) {
                group.emapBlinkCount = blink;
                break;
            }
        for (auto& live : data.liveCameras)
            if (live.id == camera.id && live.serverAddress == camera.serverAddress) {
                live.emapBlinkCount = blink;
                break;
            }
        // An id is matched together with the server address, since the records of several servers
        // share these lists.
        auto findMap = [&](std::int32_t id) -> ClientEMapRecord* {
            for (auto& map : data.emaps)
                if (map.row.ID == id && map.serverAddress == camera.serverAddress) return &map;
            return nullptr;
        };
        ClientEMapRecord* map = findMap(camera.emapLevel);
        if (map) {
            map->emapBlinkCount = blink;
            // The maps above blink as well, so the alarm can be followed down from the top. From a
            // map of level 3 the loop marks its parent on level 2 and then the one on level 1; a
            // parent that is not found ends the climb.
            for (int up = 0; up < 2 && map && map->row.EMapLevel >= 2; ++up) {
                map = findMap(map->row.ParentID);
                if (map) map->emapBlinkCount = blink;
            }
        }
    }
    if (settings.emapDisplayAlarm == 1) ShowAlarmOnEMap(camera);
}

void CVIDRELCtrlDlg::ShowAlarmOnEMap(const ClientCameraRecord& camera) {
    IEMapAlarmView& view = context_.host->EMapView();
    CServerData& data = *context_.data;
    auto showMap = [&](std::int32_t id) {
        // A reference into the view, so the assignment below replaces the map it shows, and the
        // picture must be loaded after it. If the right map is already shown the reload is skipped
        // and only the alarm point moves.
        ClientEMapRecord& current = view.CurrentMap();
        if (current.row.ID == id && current.serverAddress == camera.serverAddress) return;
        for (const auto& map : data.emaps)
            if (map.row.ID == id && map.serverAddress == camera.serverAddress) {
                current = map;
                view.LoadMapPicture();
                return;
            }
    };
    if (camera.emapLevel > 0) {
        showMap(camera.emapLevel);
        view.SetAlarmPoint(camera.emapX, camera.emapY);
    } else if (camera.emapLevel == -100) {
        for (const auto& group : data.groups)
            if (group.row.ID == camera.groupId && group.serverAddress == camera.serverAddress) {
                showMap(group.row.GroupEMapLevel);
                view.SetAlarmPoint(group.row.GroupEMapX, group.row.GroupEMapY);
                break;
            }
    }
    view.Invalidate();
}

// Follows a drag in the same way as OnMouseMove, but in yellow and without a press in this window.
// It shares liveDragSource with that path; DropOnDragTarget uses the result and resets it.
void CVIDRELCtrlDlg::TrackDrag(int x, int y) {
    const int hit = HitTest(x, y);
    int& dragSource = context_.data->liveDragSource;
    if (hit == dragSource) return;
    DrawCellFrame(dragSource, kWhite);
    dragSource = hit;
    DrawCellFrame(hit, kYellow);
    DrawCellFrame(Paging().selectedWindow, context_.data->snapshotColour);
}

// Moves the selection and its sound to the window under the drag; no channels change places,
// unlike in OnButtonRelease. A drop outside the grid or on the selected window only clears the
// drag source.
void CVIDRELCtrlDlg::DropOnDragTarget() {
    int& dragSource = context_.data->liveDragSource;
    if (dragSource >= 0 && dragSource != Paging().selectedWindow) {
        Channel(Paging().selectedWindow).EnableAudio(0);
        DrawCellFrame(Paging().selectedWindow, kWhite);
        Paging().selectedWindow = dragSource;
        DrawCellFrame(dragSource, context_.data->snapshotColour);
        Channel(dragSource).EnableAudio(1);
    }
    dragSource = -1;
}

// Exchanges the channel at index with the one at the drag source. The selection and the drag
// source keep their numbers, so resetting the latter is left to the caller.
void CVIDRELCtrlDlg::SwapWithDragSource(int index) {
    const int dragSource = context_.data->liveDragSource;
    if (index < 0 || dragSource < 0 || index >= CTessariumApp::kLiveChannels) return;
    std::swap(context_.app->liveChannels[static_cast<std::size_t>(index)],
              context_.app->liveChannels[static_cast<std::size_t>(dragSource)]);
    ArrangeWindows(false);
}

// Describes the menu as data, which ShowWindowMenu turns into a QMenu. A command of 0 stands for a
// separator. The play and flip texts follow the present state, and the picture commands 10001 to
// 10005 appear only for source kind 1.
std::vector<CVIDRELCtrlDlg::MenuItem> CVIDRELCtrlDlg::WindowMenu() const {
    const CLiveChannel& selected = *context_.app->liveChannels[static_cast<std::size_t>(Paging().selectedWindow)];
    std::vector<MenuItem> items;
    items.push_back({10011, LoadLangString(selected.playState ? 1113 : 1112), true});
    items.push_back({10012, LoadLangString(1108), selected.playState != 0});
    items.push_back({10013, LoadLangString(context_.host->TimerFlags().flip ? 1115 : 1114), true});
    if (selected.sourceKind == 1) {
        items.push_back({0, {}, true});
        for (int i = 0; i < 4; ++i) items.push_back({10001 + i, LoadLangString(1116 + i), true});
        items.push_back({0, {}, true});
        items.push_back({10005, LoadLangString(1120), true});
    }
    return items;
}

void CVIDRELCtrlDlg::OnMenuCommand(int command) {
    const int index = Paging().selectedWindow;
    CLiveChannel& channel = Channel(index);
    switch (command) {
        case 10011:
            channel.TogglePlay();
            // The toggle has stopped the window, so its count is ended too; otherwise the lost
            // picture would come up over a window stopped on purpose.
            if (channel.playState == 0) {
                context_.app->lostVideo[static_cast<std::size_t>(index)] = 0;
                ShowLostPicture(index, false);
            }
            break;
        case 10012:
            channel.SnapShot();
            break;
        case 10013: {
            const int flipTime = context_.settings->flipTime;
            // Without a flip time there is no interval to start the timer with, so the command
            // does nothing.
            if (flipTime < 1) return;
            LiveTimerFlags& flags = context_.host->TimerFlags();
            if (flags.flip) {
                context_.host->PanelTimers().Stop(2);
                flags.flip = false;
            } else {
                context_.host->PanelTimers().Start(2, flipTime * 1000);
                flags.flip = true;
            }
            break;
        }
        case 10001:
        case 10002:
        case 10003:
        case 10004:
        case 10005:
            // The menu number is itself the operation code passed to the control.
            if (channel.Controls().pelvane) channel.Controls().pelvane->PictureOperation(command);
            break;
        default:
            break;
    }
}

void CVIDRELCtrlDlg::ShowWindowMenu() {
    QMenu menu(this);
    for (const MenuItem& item : WindowMenu()) {
        if (item.command == 0) {
            menu.addSeparator();
            continue;
        }
        QAction* action = menu.addAction(QString::fromStdString(item.text));
        action->setData(item.command);
        action->setEnabled(item.enabled);
    }
    // The menu runs its own event loop and returns null when closed without a choice.
    if (QAction* chosen = menu.exec(QCursor::pos())) OnMenuCommand(chosen->data().toInt());
}

void CVIDRELCtrlDlg::StopAll() {
    // The timers go first, so that no tick arrives for windows being stopped.
    timers_->Stop(kLostVideoTimer);
    timers_->Stop(kAlarmViewTimer);
    for (int i = 0; i < MaxChannels(); ++i) {
        CLiveChannel& channel = Channel(i);
        if (channel.playState == 1 || channel.playState == 2) channel.Stop();
    }
}

// Turns a point relative to the sending control into one relative to the whole area: (10, 20) in a
// cell whose corner is at 320, 240 becomes (330, 260). For an unknown sender the point is returned
// unchanged.
QPoint CVIDRELCtrlDlg::FromSender(std::int64_t senderHandle, std::int64_t lParam) const {
    const int index = context_.app->FindChannelIndexOrNone(senderHandle, CTessariumApp::kLiveChannels);
    const player::NoticePoint at = player::PointOfNotice(lParam);
    if (index < 0) return {at.x, at.y};
    const CellRectangle& cell = placed_[static_cast<std::size_t>(index)];
    return {cell.left + at.x, cell.top + at.y};
}

void CVIDRELCtrlDlg::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Escape) {
        context_.host->ToggleFullScreen();
        setFocus();
        return;
    }
    QWidget::keyPressEvent(event);
}

void CVIDRELCtrlDlg::wheelEvent(QWheelEvent* event) {
    OnWheel(event->angleDelta().y());
    event->accept();
}

std::int64_t CVIDRELCtrlDlg::OnMessage(const platform::Message& message) {
    const auto sender = static_cast<std::int64_t>(message.sender);
    switch (message.number) {
        case player::kMsgPlayerLButtonDown:
        case player::kMsgPlayerRButtonDown:
            // The right button selects as well, so the menu shown on its release applies to the
            // window under the pointer.
            OnButtonPress(sender);
            return 0;
        case player::kMsgPlayerLButtonUp:
            OnButtonRelease();
            return 0;
        case player::kMsgPlayerRButtonUp:
            // The drag must be finished before the menu opens, because the menu waits for the user
            // and would leave the pressed state standing meanwhile.
            OnButtonRelease();
            ShowWindowMenu();
            return 0;
        case player::kMsgPlayerMouseMove: {
            const QPoint point = FromSender(sender, message.lParam);
            // The comparison is exact: with another button held along with the left one the move
            // does not count as a drag.
            OnMouseMove(point.x(), point.y(), QGuiApplication::mouseButtons() == Qt::LeftButton);
            return 0;
        }
        case player::kMsgPlayerLButtonDblClk:
            ToggleSingleView();
            return 0;
        case player::kMsgPlayerKeyDown:
            // The controls take the keyboard focus: Enter and Escape reach
            // this window only through them.
            if (message.lParam == kVkReturn || message.lParam == kVkEscape) {
                context_.host->ToggleFullScreen();
                setFocus();
            }
            return 0;
        case player::kMsgPlayerMouseWheel:
            // The wheel step is the signed upper half of the low 32 bits: 0xFF88 there becomes
            // -120, which pages forward.
            OnWheel(static_cast<std::int16_t>((message.lParam >> 16) & 0xFFFF));
            return 0;
        case player::kMsgPlayerVideoLost:
            OnVideoLost(sender);
            return 0;
        case player::kMsgPlayerVideoRestored:
            OnVideoRestored(sender);
            return 0;
        case player::kMsgPlayerMotion:
            OnMotion(sender, message.lParam);
            return 0;
        case player::kMsgPlayerGpio:
            return OnGpioAlarm(sender, message.lParam);
        default:
            return 0;
    }
}

}  // namespace client
