/*
 * Runs the playback panel: a set of playback channels shown as tiles, surrounded by buttons, a
 * speed list, a DVR slider, hour and minute grids and a source list. The constructor builds
 * channels and widgets; OnInitDialog gives the tiles their controls and must succeed before layout
 * and painting take effect. Play, pause, stop, speed, snapshot and time jumps act on what Targets
 * returns: the selected channel, or the whole set while synchronised. Recordings of the selected
 * channel become marks on the time bar, and a minute clicked there becomes a jump time. Card
 * connections, download clients and the backup dialog are shared here, and the destructor takes
 * them down in a fixed order.
 */
#include "client/playback/PlaybackDlg.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cstdio>
#include <ctime>

#include "client/ClientTexts.h"
#ifdef TESSARIUM_DEVICE_WINDOWS
#include "client/devices/CardWindow.h"
#include "client/devices/DvrWindow.h"
#endif
#include "client/ui/LiveControlFactory.h"
#include "client/ui/LivePlayerAdapter.h"
#include "client/playback/ServerListPBDlg.h"
#include "client/playback/TimeBarGrids.h"
#include "client/ui/DrawnImages.h"
#include "client/ui/LiveViewDlg.h"
#include "client/ui/PictureStatic.h"
#include "client/ui/ProSliderCtrl.h"
#include "client/ui/WindowTimers.h"
#include "platform/qt/ControlEvents.h"
#include "platform/qt/SkinButton.h"

namespace client {

namespace {

using platform::ControlCommandEvent;
using platform::ControlNotifyEvent;

// The order is bound to SpeedCodeOfItem and ItemOfSpeedCode: items 0 to 10 are speed codes 1 to
// 11, items 11 to 16 are codes -1 to -6. Adding or moving a text means changing both functions.
constexpr std::array<const char*, 17> kSpeedTexts = {"1X",   "2X",   "4X",   "8X",  "16X", "32X",
                                                    "1/2",  "1/4",  "1/8",  "1/16", "Step By Step",
                                                    "-1X",  "-2X",  "-4X",  "-8X", "-16X", "-32X"};

// Converts to local time, so the text follows the computer's time zone. A time of 0 is not treated
// as empty: it shows the epoch's local clock, 00:00:00 in UTC. A time that cannot be converted
// gives an empty text.
std::string ClockText(std::int32_t time) {
    const std::time_t t = time;
    std::tm local{};
    if (!localtime_r(&t, &local)) return {};
    char text[16];
    std::strftime(text, sizeof text, "%H:%M:%S", &local);
    return text;
}

// The source tree's view of the panel and its tiles (points on the screen).
class CTilesForTree final : public IPlaybackTiles {
  public:
    explicit CTilesForTree(CPlaybackDlg& panel) : panel_(panel) {}
    CPlaybackChannel* TileChannel(int tile) override {
        // An out-of-range number, such as the -1 that HitTest gives for a miss, yields null
        // instead of indexing outside the channels.
        if (tile < 0 || tile >= CTessariumApp::kPlaybackChannels) return nullptr;
        return &panel_.Channel(tile);
    }
    void SelectChannel(int tile) override { panel_.Tiles().SelectChannel(tile); }
    void HoverAt(const QPoint& globalPoint) override {
        const QPoint point = panel_.Tiles().mapFromGlobal(globalPoint);
        panel_.Tiles().HoverAt(point.x(), point.y());
    }
    int HitTest(const QPoint& globalPoint) override {
        const QPoint point = panel_.Tiles().mapFromGlobal(globalPoint);
        // The test is against the tile window's own rectangle, so a point over another part of the
        // panel gives -1 without asking the tiles.
        if (!panel_.Tiles().rect().contains(point)) return -1;
        return panel_.Tiles().HitTest(point.x(), point.y());
    }
    void SetHovered(int tile) override { panel_.Tiles().SetHovered(tile); }
    void SwapWithHovered(int tile) override { panel_.Tiles().SwapWithHovered(tile); }
    void SelectHovered() override { panel_.Tiles().SelectHovered(); }
    void LayoutTiles(bool force, bool hideAll) override { panel_.Tiles().LayoutTiles(force, hideAll); }
    void FillTimeBar(const CalendarDate& day) override { panel_.FillTimeBar(day); }
    void OfferCameraToBackup(const ClientCameraRecord& camera) override {
        // The dialog exists only after the first OpenBackup; before that the offer is dropped, and
        // OpenBackup takes the selected channel's camera itself.
        if (CRecordBackUpDlg* backup = panel_.BackupDialog()) backup->SetCamera(camera);
    }

  private:
    CPlaybackDlg& panel_;
};

// The source tree as the panel's source list.
class CSourceTreeList final : public IPlaybackSourceList {
  public:
    // The tree is handed tiles_, which is declared before tree_ and is therefore already built at
    // this point. Swapping the two members would pass on an object that is not constructed yet.
    CSourceTreeList(CPlaybackDlg& panel, CServerData& data, const LoginContext& login, QWidget* parent)
        : tiles_(panel), tree_(new CServerListPBDlg(data, login, tiles_, {}, parent)) {}
    // Deleting the tree removes it from its Qt parent's children, so the parent does not delete it
    // again. The destructor body runs before the members go, so tiles_ still exists while the tree
    // is torn down.
    ~CSourceTreeList() override { delete tree_; }
    QWidget* Widget() override { return tree_; }
    CalendarDate ChosenDay() const override { return tree_->ChosenDay(); }
    void FillSourceTree() override { tree_->FillSourceTree(); }
    void RemoveServer(const std::string& serverAddress) override { tree_->RemoveServer(serverAddress); }
    void RefreshTileRecords(int tile) override { tree_->RefreshTileRecords(tile); }
    void MarkRecordDays() override { tree_->MarkRecordDays(); }
    void SelectItemOfTile(int tile) override { tree_->SelectItemOfTile(tile); }

  private:
    CTilesForTree tiles_;
    CServerListPBDlg* tree_;
};

}  // namespace

std::unique_ptr<IPlaybackSourceList> MakeSourceTree(CPlaybackDlg& panel, CServerData& data, const LoginContext& login,
                                                    QWidget* parent) {
    return std::make_unique<CSourceTreeList>(panel, data, login, parent);
}

// Draws the ruler of one hour that paintEvent puts above the minute grid. Sizes below 1 are raised
// to 1, so there is a valid image to paint on even for a very narrow panel.
QImage DrawTimeScale(int width, int height) {
    QImage scale(std::max(width, 1), std::max(height, 1), QImage::Format_RGB32);
    scale.fill(Qt::black);
    QPainter painter(&scale);
    painter.setPen(QColor(135, 206, 235));
    QFont font("Sans");
    font.setPixelSize(std::max(height - 6, 6));
    painter.setFont(font);
    for (int minute = 0; minute <= 60; ++minute) {
        // The 60 minutes are spread over width - 1 so that minute 60 still lands on the last pixel
        // column. With a width of 601, minute 5 is at x = 50 and minute 60 at x = 600.
        const int x = minute * (scale.width() - 1) / 60;
        const bool major = minute % 5 == 0;
        painter.drawLine(x, scale.height() - 1, x, scale.height() - (major ? 6 : 3));
        // Minute 60 gets its tick but no number, because the text is placed to the right of the
        // tick and would fall outside the image.
        if (major && minute < 60)
            painter.drawText(QRect(x + 1, 0, 20, scale.height() - 4), Qt::AlignLeft | Qt::AlignTop,
                             QString::asprintf("%02d", minute));
    }
    return scale;
}

const std::array<const char*, 17>& CPlaybackDlg::SpeedTexts() { return kSpeedTexts; }

// Item 10 (Step By Step) is code 11; after it the sign turns, so item 13 (-4X) is 10 - 13 = -3. An
// index outside the list, such as the -1 of a combo box without a selection, counts as normal
// speed, code 1.
int CPlaybackDlg::SpeedCodeOfItem(int item) {
    if (item < 0 || item > 16) return 1;
    return item <= 10 ? item + 1 : 10 - item;
}

// The inverse of SpeedCodeOfItem: code -3 gives item 10 + 3 = 13. Code 0 and codes outside both
// ranges have no item and show the first one, 1X.
int CPlaybackDlg::ItemOfSpeedCode(int code) {
    if (code >= 1 && code <= 11) return code - 1;
    if (code >= -6 && code <= -1) return 10 - code;
    return 0;
}

CPlaybackDlg::CPlaybackDlg(const PlaybackPanelContext& context, QWidget* parent)
    : platform::CSkinDialog(parent), context_(context) {
    // Makes the panel an embedded child of its parent instead of a window of its own.
    setWindowFlags(Qt::Widget);
    dragEnabled = false;
    if (context_.timers) {
        // Timers from the context are used as they are and are not connected to OnTimer here. Only
        // the panel's own timers, made in the other branch, get that callback.
        timers_ = context_.timers;
    } else {
        ownTimers_ = std::make_unique<CWindowTimers>([this](int id) { OnTimer(id); });
        timers_ = ownTimers_.get();
    }
    setAutoFillBackground(true);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, Qt::black);
    colours.setColor(QPalette::WindowText, Qt::white);
    setPalette(colours);

    // Each channel gets its own environment, but the callbacks lead back to this panel, so the
    // panel has to outlive its channels. The snapshot folder and colour are copied here, as they
    // stand at construction.
    for (auto& channel : channels_) {
        CPlaybackChannel::Environment environment;
        environment.wait = context_.startWait;
        environment.cardSource = [this](const std::string& address, int port, const std::string& user,
                                        const std::string& password) -> std::int64_t {
            // The channel gets only the window handle of the shared connection; the window stays
            // owned by cards_. 0 stands for no connection.
            CardConnection* card = GetCardSource(address, port, user, password);
            return card && card->window ? card->window->Handle() : 0;
        };
        environment.dvrTimesChanged = [this] { ShowDvrFileTimes(); };
        environment.controlMissing = [this](const std::string& library) {
            // Several channels can report the same library. It is kept once, so OnInitDialog tells
            // the user once per library and not once per tile.
            if (std::find(missing_.begin(), missing_.end(), library) == missing_.end()) missing_.push_back(library);
        };
        environment.serverAccount = [data = context_.data](const std::string& address, int port, std::string& user,
                                                           std::string& password) {
            return data->ServerAccount(address, port, user, password);
        };
        environment.snapshotFolder = context_.settings->snapshotFolder;
        environment.selectionColour = context_.data->snapshotColour;
        channel = std::make_unique<CPlaybackChannel>(std::move(environment));
    }

    PlaybackTileContext tiles;
    tiles.app = context_.app;
    tiles.data = context_.data;
    tiles.channels = &channels_;
    tiles.host = this;
    // The tiles work on this panel's channels_ through a pointer and report back through the host
    // pointer. They are created as a child widget, yet the destructor deletes them explicitly
    // because of the order it needs.
    tiles_ = new CVidrelCtrlPBDlg(tiles, this);

    hourGrid_ = new CHourGrid(marks_, this);
    minuteGrid_ = new CMinuteGrid(marks_, this);
    connect(hourGrid_, &CHourGrid::hourSelected, this, [this](int hour) { OnHourClicked(hour); });
    connect(minuteGrid_, &CMinuteGrid::minuteClicked, this, [this](int minute) { OnMinuteClicked(minute); });

    // The buttons start at the origin; OnSize gives them their places once the panel is
    // initialised. The window and grid-size buttons are hidden, though OnCommand still knows their
    // ids.
    for (int id : {kPlay, kPause, kStop, kSync, kSnapshot, kBackup, kRefresh, kExit, kMin, kMax, kOneTile, kFourTiles})
        AddButton(id, 0, 0, 50, 30);
    for (int id : {kMin, kMax, kOneTile, kFourTiles}) controls_[id]->hide();
    speedList_ = new QComboBox(this);
    platform::SetControlId(speedList_, kSpeedList);
    speedList_->setFocusPolicy(Qt::NoFocus);
    for (const char* text : kSpeedTexts) speedList_->addItem(text);
    // The activated signal comes from a choice by the user and not from setCurrentIndex. ShowSpeed
    // can therefore show a tile's speed without setting that speed on the channels again.
    connect(speedList_, &QComboBox::activated, this, [this](int item) { OnSpeedChosen(item); });
    controls_[kSpeedList] = speedList_;
    slider_ = new CProSliderCtrl(Qt::Horizontal, this, kSlider);
    slider_->setRange(0, 1000);
    controls_[kSlider] = slider_;
    startLabel_ = new QLabel(this);
    endLabel_ = new QLabel(this);
    for (QLabel* label : {startLabel_, endLabel_}) {
        QPalette white = label->palette();
        white.setColor(QPalette::WindowText, Qt::white);
        label->setPalette(white);
        label->setAttribute(Qt::WA_TranslucentBackground);
    }
    controls_[kStartTime] = startLabel_;
    controls_[kEndTime] = endLabel_;
    logo_ = new CPictureStatic(this, kLogo);
    controls_[kLogo] = logo_;
}

// The timers stop first so that no tick reaches a half-destroyed panel. The backup dialog goes
// before downloads_ and cards_, because its services hand out pointers and handles from both.
CPlaybackDlg::~CPlaybackDlg() {
    timers_->Stop(kSyncTimer);
    timers_->Stop(kGridTimer);
    backup_.reset();
    downloads_.clear();
    for (auto& card : cards_)
        if (card->window) card->window->Stop();
    cards_.clear();
    // The source list reaches the tiles through the panel, so it has to go while they still exist.
    // It also has to go before the widget base class deletes its children, or the list would later
    // delete its tree a second time.
    sourceList_.reset();
    // The tiles go first: they stop the channels and hand their controls back.
    delete tiles_;
    tiles_ = nullptr;
}

void CPlaybackDlg::AddButton(int id, int x, int y, int w, int h) {
    auto* button = new platform::CSkinButton(this, id);
    button->setFocusPolicy(Qt::NoFocus);
    // The button is entered in controls_ before PlaceButton runs, because that function looks it
    // up there by id.
    controls_[id] = button;
    PlaceButton(id, x, y, w, h);
}

// Draws the button's pictures for the given size and moves it; it is called again on each layout.
// The id must have come through AddButton: at() throws for an unknown id, and the cast is wrong
// for a control that is not a skin button, such as the speed list.
void CPlaybackDlg::PlaceButton(int id, int x, int y, int w, int h) {
    auto* button = static_cast<platform::CSkinButton*>(controls_.at(id));
    using drawn::Glyph;
    Glyph glyph = Glyph::None;
    QString label;
    switch (id) {
        case kPlay: glyph = Glyph::Play; break;
        case kPause: glyph = Glyph::Pause; break;
        case kStop: glyph = Glyph::Stop; break;
        case kSnapshot: glyph = Glyph::Camera; break;
        case kBackup: glyph = Glyph::Record; break;
        case kExit: glyph = Glyph::Close; break;
        case kMin: glyph = Glyph::Minimise; break;
        case kMax: glyph = Glyph::Grid; break;
        // The label is read from synchronised_ at drawing time, so after the flag changes the
        // button has to be placed again to show it.
        case kSync: label = synchronised_ ? "SYNC" : "ASYNC"; break;
        case kRefresh: label = "Reflash"; break;
        default: break;
    }
    button->SetBitmaps(1, drawn::ButtonStrip(QSize(w, h), glyph, false, 1, label));
    button->move(x, y);
}

QWidget* CPlaybackDlg::Control(int id) const {
    auto found = controls_.find(id);
    return found == controls_.end() ? nullptr : found->second;
}

std::string CPlaybackDlg::Tooltip(int id) const {
    auto found = tooltips_.find(id);
    return found == tooltips_.end() ? std::string() : found->second;
}

// Returns false when there is no control factory or the player control is missing. initialised_
// then stays false, which keeps OnSize, paintEvent and the timer start in Enter switched off.
// Other missing libraries are reported, but the panel still opens.
bool CPlaybackDlg::OnInitDialog() {
    const int W = context_.screenWidth, H = context_.screenHeight;
    setGeometry(0, 0, W, H);
    marks_.Clear();
    selectedHour_ = selectedMinute_ = 0;
    hourGrid_->SelectHour(0);
    minuteGrid_->SetHour(0);

    // The tiles' controls; a missing player control makes playback impossible.
    if (context_.makeControls) factory_ = context_.makeControls(tiles_, tiles_->WindowId());
    // Creating the channels' controls can fill missing_ through controlMissing, so the checks on
    // missing_ have to come after this call.
    if (factory_) tiles_->CreateChannels(*factory_);
    if (!missing_.empty() && context_.tell) {
        for (const std::string& library : missing_)
            context_.tell(library == "VidrelControl" ? LoadLangString(1141)
                                                     : "The " + library + " library could not be loaded: its cameras cannot be played back.");
    }
    if (!factory_ || std::find(missing_.begin(), missing_.end(), "VidrelControl") != missing_.end()) return false;

    logo_->setGeometry(W - 235, 8, 186, 77);
    // The drawn logo takes over when logo.bmp in the settings folder cannot be loaded.
    if (!logo_->SetImage(QString::fromStdString(context_.settings->Folder() + "logo.bmp"))) logo_->SetImage(DrawLogo());
    tiles_->setGeometry(25, 24, W - 300, H - 223);
    tiles_->show();
    // A context may supply its own source list; otherwise the source tree is made. The rest of the
    // code still allows for a null list, so a supplied maker may return none.
    sourceList_ = context_.makeSourceList ? context_.makeSourceList(*this, this)
                                          : MakeSourceTree(*this, *context_.data, context_.app->login, this);
    if (sourceList_) {
        sourceList_->Widget()->setGeometry(W - 257, 88, 229, H - 247);
        sourceList_->Widget()->show();
        sourceList_->FillSourceTree();
    }
    slider_->setGeometry(35, H - 55, W - 328, 25);
    slider_->setRange(0, 1000);
    slider_->setValue(0);
    startLabel_->setGeometry(35, H - 71, 100, 12);
    endLabel_->setGeometry(W - 393, H - 71, 100, 12);
    LayoutGrids(W, H);
    // The server of the login gets its download client at once, under the text "host:port". The
    // backup dialog later has to ask with exactly that text to find it.
    AddDownloadClients(context_.app->login.serverAddress + ":" + std::to_string(context_.app->login.commandPort));
    speedList_->setCurrentIndex(0);
    SetToolTips();
    timers_->Start(kSyncTimer, kSyncIntervalMs);
    // Set only after the controls and lists are in place. The setGeometry call at the top may
    // already have sent a resize, which OnSize ignored, so OnSize is called here explicitly; it
    // also replaces the first geometry of the tiles and the source list.
    initialised_ = true;
    OnSize(W, H);
    return true;
}

void CPlaybackDlg::SetLogo(const std::string& path) { logo_->SetImage(QString::fromStdString(path)); }

void CPlaybackDlg::resizeEvent(QResizeEvent* e) {
    platform::CSkinDialog::resizeEvent(e);
    OnSize(width(), height());
}

// Most positions are measured from the right and bottom edges, so the button block keeps its place
// in the lower right corner while the tiles take up the change in size.
void CPlaybackDlg::OnSize(int width, int height) {
    if (!initialised_) return;
    if (sourceList_) sourceList_->Widget()->setGeometry(width - 277, 66, 255, height - 195);
    tiles_->setGeometry(20, 20, width - 302, height - 226);
    lastWidth_ = width;
    lastHeight_ = height;
    // The grids are not moved here. The size is stored first, and when the timer fires OnTimer
    // lays them out with the last size stored and stops the timer, which makes it a single shot.
    timers_->Start(kGridTimer, kGridDelayMs);
    PlaceButton(kPlay, width - 274, height - 123, 50, 30);
    PlaceButton(kPause, width - 214, height - 123, 50, 30);
    PlaceButton(kStop, width - 154, height - 123, 50, 30);
    PlaceButton(kSync, width - 94, height - 123, 50, 30);
    PlaceButton(kSnapshot, width - 274, height - 92, 50, 30);
    PlaceButton(kBackup, width - 214, height - 92, 50, 30);
    PlaceButton(kRefresh, width - 154, height - 92, 50, 30);
    speedList_->setGeometry(width - 274, height - 62, 80, 30);
    PlaceButton(kExit, width - 63, height - 59, 40, 40);
    PlaceButton(kMin, width - 142, height - 51, 30, 30);
    PlaceButton(kMax, width - 104, height - 56, 35, 35);
    update();
}

// The minute grid's width of width - 385 is tied to the ruler in paintEvent: change one and the
// minute ticks no longer stand over the grid's minutes.
void CPlaybackDlg::LayoutGrids(int width, int height) {
    hourGrid_->setGeometry(35, height - 124, width - 328, 46);
    minuteGrid_->setGeometry(88, height - 153, width - 385, 20);
    hourGrid_->update();
    minuteGrid_->update();
}

void CPlaybackDlg::paintEvent(QPaintEvent* e) {
    platform::CSkinDialog::paintEvent(e);
    if (!initialised_) return;
    QPainter painter(this);
    // One pixel wider than the minute grid, because DrawTimeScale spreads the hour over its width
    // - 1. For a panel 1280 wide the ruler is 896 and the grid 895, so both divide 895 pixels into
    // 60 minutes. The ruler's 16 rows end three pixels above the grid.
    const int w = width() - 384;
    if (w > 0) painter.drawImage(QPoint(88, height() - 172), DrawTimeScale(w, 16));
}

void CPlaybackDlg::OnTimer(int id) {
    if (id == kSyncTimer) {
        // The timer keeps running while tiles play independently; the flag is tested at each tick,
        // so the Sync button takes effect without touching the timer.
        if (synchronised_) SyncTick();
    } else if (id == kGridTimer) {
        LayoutGrids(lastWidth_, lastHeight_);
        timers_->Stop(kGridTimer);
    }
}

// Works in two passes: first each playing tile's time is refreshed and the earliest non-zero one
// found, then tiles too far ahead are taken back to it. Times 1000 and 1000 + kSyncTolerance bring
// the second tile back to 1000, while a tile one second nearer is left alone.
void CPlaybackDlg::SyncTick() {
    // Only tiles that play recordings by the time of their files take part;
    // one at 0 (between two files) is brought back to the others.
    std::vector<CPlaybackChannel*> playing;
    for (auto& channel : channels_)
        if (channel->State() == CPlaybackChannel::kPlaying && channel->DeviceType() >= 0 && channel->DeviceType() <= 2)
            playing.push_back(channel.get());
    std::int32_t earliest = 0;
    for (CPlaybackChannel* channel : playing) {
        channel->UpdateCurrentTime();
        const std::int32_t t = channel->CurrentTime();
        if (t != 0 && (earliest == 0 || t < earliest)) earliest = t;
    }
    // No tile has a known time, so there is nothing to align to; going on would send the tiles to
    // time 0.
    if (earliest == 0) return;
    for (CPlaybackChannel* channel : playing)
        if (channel->CurrentTime() - earliest >= kSyncTolerance || channel->CurrentTime() == 0)
            channel->JumpToTime(earliest);
}

// Gives the channels that a command applies to. The pointers are borrowed from channels_ and meant
// for immediate use; the list includes stopped channels, so callers that depend on a state have to
// test it themselves.
std::vector<CPlaybackChannel*> CPlaybackDlg::Targets() {
    if (!synchronised_) return {&SelectedChannel()};
    std::vector<CPlaybackChannel*> all;
    for (auto& channel : channels_) all.push_back(channel.get());
    return all;
}

void CPlaybackDlg::OnCommand(int id) {
    switch (id) {
        case kPlay:
        case kPause: {
            // While synchronised, the timer is held during the loop and started again afterwards.
            // A tick in between would compare tiles of which some have started or paused and
            // others not yet.
            if (synchronised_) timers_->Stop(kSyncTimer);
            // Each tile is handled by its own state, so a mixed set is brought together: on Play,
            // paused tiles continue, stopped tiles open their first file and playing tiles are
            // left alone. Pause touches playing tiles only.
            for (CPlaybackChannel* channel : Targets()) {
                if (id == kPause) {
                    if (channel->State() == CPlaybackChannel::kPlaying) channel->Pause();
                } else if (channel->State() == CPlaybackChannel::kPaused) {
                    channel->Continue();
                } else if (channel->State() == CPlaybackChannel::kStopped) {
                    channel->OpenFirstFile();
                }
            }
            if (synchronised_) timers_->Start(kSyncTimer, kSyncIntervalMs);
            break;
        }
        case kStop:
            for (CPlaybackChannel* channel : Targets()) channel->Stop();
            break;
        case kSync:
            synchronised_ = !synchronised_;
            // Places the button where it already is, just to redraw its label for the new state.
            PlaceButton(kSync, Control(kSync)->x(), Control(kSync)->y(), 50, 30);
            if (synchronised_) {
                const int code = SpeedCodeOfItem(speedList_->currentIndex());
                // Switching on gives each channel the speed shown in the list. Tiles at different
                // speeds would drift apart and be pulled back again and again by SyncTick.
                // Switching off leaves the speeds as they are.
                for (auto& channel : channels_) channel->SetPlaySpeed(code);
            }
            break;
        case kSnapshot:
            for (CPlaybackChannel* channel : Targets()) channel->SnapShot();
            break;
        case kBackup:
            OpenBackup();
            break;
        case kRefresh:
            if (!sourceList_) break;
            if (synchronised_) {
                for (int tile = 0; tile < CTessariumApp::kPlaybackChannels; ++tile) sourceList_->RefreshTileRecords(tile);
            } else {
                sourceList_->RefreshTileRecords(context_.data->playbackSelectedTile);
            }
            break;
        case kOneTile:
            SetGridSide(1);
            break;
        case kFourTiles:
            SetGridSide(2);
            break;
        case kExit:
            Exit();
            break;
        default:
            break;  // Min and Max do nothing
    }
}

void CPlaybackDlg::SetGridSide(int side) {
    CServerData& data = *context_.data;
    if (data.playbackGridSide == side) return;
    data.playbackGridSide = side;
    const int count = CTessariumApp::kPlaybackChannels;
    // The view starts at the selected tile unless it would then run past the last one. With a
    // count of 4, side 1 and tile 3 give 1 + 3 = 4, so tile 3 is first; side 2 and tile 2 give 4 +
    // 2 = 6, so the first tile becomes 4 - 4 = 0. The outer max guards against a grid larger than
    // the count.
    data.playbackFirstTile =
        side * side + data.playbackSelectedTile > count ? std::max(count - side * side, 0) : data.playbackSelectedTile;
    tiles_->LayoutTiles(false, false);
}

void CPlaybackDlg::OnSpeedChosen(int item) {
    const int code = SpeedCodeOfItem(item);
    for (CPlaybackChannel* channel : Targets()) channel->SetPlaySpeed(code);
}

// Brings the list into line with a channel; unlike OnSpeedChosen it does not change how anything
// plays.
void CPlaybackDlg::ShowSpeed(int code) { speedList_->setCurrentIndex(ItemOfSpeedCode(code)); }

// Reads the selected channel, whichever channel raised dvrTimesChanged, so a change on another
// tile does not put that tile's times into the labels.
void CPlaybackDlg::ShowDvrFileTimes() {
    CPlaybackChannel& channel = SelectedChannel();
    startLabel_->setText(QString::fromStdString(ClockText(channel.DvrFileStart())));
    endLabel_->setText(QString::fromStdString(ClockText(channel.DvrFileEnd())));
    startLabel_->update();
    endLabel_->update();
}

void CPlaybackDlg::OnSliderReleased() {
    const int position = slider_->value();
    // The limit is the DVR length of the selected channel, while the slider itself runs from 0 to
    // 1000. A release at or beyond the limit is ignored, so with a length of 0 no position leads
    // to a jump.
    if (position < slider_->limit) SelectedChannel().JumpToPosition(position);
}

void CPlaybackDlg::SetToolTips() {
    const std::pair<int, int> tips[] = {{kPlay, 1104},     {kPause, 1106},  {kStop, 1105},   {kSnapshot, 1108},
                                        {kBackup, 1109},   {kSync, 1107},   {kRefresh, 1110}, {kExit, 1009},
                                        {kSpeedList, 1111}};
    for (const auto& [id, text] : tips) {
        // The text is kept as well as set on the widget, so Tooltip can return it by id.
        tooltips_[id] = LoadLangString(text);
        if (QWidget* control = Control(id)) control->setToolTip(QString::fromStdString(tooltips_[id]));
    }
}

// Keeps one client per server text. The comparison is on the exact text, so two spellings of the
// same server would get two clients. Adding a known server again leaves its client, and the
// account set on it, untouched.
void CPlaybackDlg::AddDownloadClients(const std::string& serverText) {
    if (DownloadClient(serverText)) return;
    downloads_.emplace_back(serverText, std::make_unique<CRecordDownloadClient>(serverText));
}

// The returned pointer stays valid when further servers are added, because the vector holds the
// clients by unique_ptr; they live until the panel's destructor clears the list.
CRecordDownloadClient* CPlaybackDlg::DownloadClient(const std::string& serverText) const {
    for (const auto& [text, client] : downloads_)
        if (text == serverText) return client.get();
    return nullptr;
}

// Finds or opens the connection shared by tiles and backup. Address and port alone identify it;
// user and password are used only when it is first opened. A window that could not be made is not
// stored, so the next request tries again. The returned pointer stays valid until the destructor,
// even as cards_ grows.
CPlaybackDlg::CardConnection* CPlaybackDlg::GetCardSource(const std::string& address, int port, const std::string& user,
                                                          const std::string& password) {
    for (auto& card : cards_)
        if (card->address == address && card->port == port && card->window) return card.get();
    if (!context_.makeCardControl) return nullptr;
    auto card = std::make_unique<CardConnection>();
    // The control id is 6000 plus the number of connections so far. Connections are not removed
    // one by one, so the ids do not repeat.
    card->window = context_.makeCardControl(this, 6000 + static_cast<int>(cards_.size()));
    if (!card->window) return nullptr;
    char source[512];
    std::snprintf(source, sizeof source, "http://%s:%d/pdata%d %lld.v", address.c_str(), port, 0,
                  static_cast<long long>(std::time(nullptr)));
    // Source and account are set before Play, and the connection is entered in cards_ only after
    // that, so a later lookup finds one that has already been started.
    card->window->SetSource(source);
    card->window->SetAccountsPassword(user, password);
    card->window->Play();
    card->address = address;
    card->port = port;
    cards_.push_back(std::move(card));
    return cards_.back().get();
}

// The source list's calendar decides the day; without a list the selected channel's search day
// stands in.
CalendarDate CPlaybackDlg::Day() {
    return sourceList_ ? sourceList_->ChosenDay() : SelectedChannel().SearchDay();
}

// Rebuilds the marks from the selected channel. Server files, and the camera files of type 2, are
// already in the channel's list; DVR files are searched at once; a card's list is requested and
// marked by a later call. The selected hour is kept across the rebuild.
void CPlaybackDlg::FillTimeBar(const CalendarDate& day) {
    marks_.Clear();
    marks_.SetDay(day.year, day.month, day.day);
    CPlaybackChannel& channel = SelectedChannel();
    const int type = channel.DeviceType();
    const bool byServer = channel.RecordedByServer() == 1;
    if (type >= 0 && type <= 2) {
        marks_.MarkRecords(channel.RecordFiles());
    } else if ((type == 4 || type == 6) && byServer) {
        marks_.MarkRecords(channel.RecordFiles());
    } else if (type == 3 && !channel.DeviceSource().empty()) {
        channel.SetSearchDay(day);
        // 1990-01-01 is the value a channel's card list day starts with, so it means that no day
        // has been set yet; nothing is requested and the bar stays empty.
        if (!(channel.CardListDay() == CalendarDate{1990, 1, 1})) {
            if (channel.CardListDay() == day) {
                marks_.MarkCardText(channel.CardRecordText());
            } else if (auto& card = channel.Controls().card) {
                // This only posts the request. The bar stays without marks for now, and
                // RecordListArrived runs FillTimeBar again, which can then mark the text if the
                // card list day matches.
                card->PostRecordList(static_cast<int>(CTimeBarMarks::DayStart(day.year, day.month, day.day)));
            }
        }
    } else if (type >= 4 && type <= 6 && !channel.DeviceSource().empty()) {
        channel.SetSearchDay(day);
        // For a DVR the card list day serves as the key of a one-day cache: RecordFiles already
        // holds that day's files, and the DVR is searched again only when another day is wanted.
        if (!(channel.CardListDay() == day)) {
            std::vector<DvrFileEntry> files;
            channel.RecordFiles().clear();
            if (auto& dvr = channel.Controls().dvr; dvr && dvr->GetSearchAVFileList(day.year, day.month, day.day, files)) {
                std::vector<std::array<std::uint8_t, 6>> times;
                for (const DvrFileEntry& file : files) {
                    const int fields[6] = {file.startHour, file.startMinute, file.startSecond,
                                           file.endHour,   file.endMinute,   file.endSecond};
                    std::array<std::uint8_t, 6> entry{};
                    bool fits = true;
                    for (int i = 0; i < 6; ++i) {
                        // A file with a field outside 0 to 255 is left out whole. The narrowing
                        // cast would otherwise turn an hour of 256 into 0 and mark a wrong time.
                        fits = fits && fields[i] >= 0 && fields[i] <= 255;
                        entry[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(fields[i]);
                    }
                    if (fits) times.push_back(entry);
                }
                channel.RecordFiles() = DeviceEntriesOnDay(times, day.year, day.month, day.day);
            }
            // The day is noted whatever the search returned, so further fills for the same day use
            // the stored list, even an empty one.
            channel.SetCardListDay(day);
        }
        marks_.MarkRecords(channel.RecordFiles());
    }
    hourGrid_->SelectHour(selectedHour_);
    minuteGrid_->SetHour(selectedHour_);
    hourGrid_->update();
    minuteGrid_->update();
}

// Choosing an hour only changes which minutes the lower grid shows. Playback does not move until a
// minute is clicked.
void CPlaybackDlg::OnHourClicked(int hour) {
    if (hour < 0 || hour > 23) return;
    selectedHour_ = hour;
    minuteGrid_->SetHour(hour);
    minuteGrid_->update();
}

void CPlaybackDlg::OnMinuteClicked(int minute) {
    if (minute < 0 || minute > 59) return;
    selectedMinute_ = minute;
    const CalendarDate day = Day();
    // Builds a local time from the chosen day, the stored hour and the clicked minute. std::tm
    // counts years from 1900 and months from 0, so 5 March 2024 is entered as year 124, month 2,
    // day 5.
    std::tm local{};
    local.tm_year = day.year - 1900;
    local.tm_mon = day.month - 1;
    local.tm_mday = day.day;
    local.tm_hour = selectedHour_;
    local.tm_min = minute;
    // -1 lets mktime work out whether daylight saving time applies on that day. A fixed 0 would
    // put jumps on summer days an hour off.
    local.tm_isdst = -1;
    const std::time_t time = std::mktime(&local);
    if (time == static_cast<std::time_t>(-1)) return;
    for (CPlaybackChannel* channel : Targets()) channel->JumpToTime(static_cast<std::int32_t>(time));
}

// The dialog is made on first use and then kept, so its services are set up once; later calls only
// give it the selected channel's camera and bring it to the front. The services start as a copy of
// the context's, with the two that need the panel's own objects filled in here.
void CPlaybackDlg::OpenBackup() {
    if (!backup_) {
        CRecordBackUpDlg::Services services = context_.backup;
        services.downloadClient = [this](const std::string& serverText) {
            CRecordDownloadClient* client = DownloadClient(serverText);
            // It logs in with the account that logged in to that server
            // (taken at each backup: a later login may change it).
            if (client && context_.backup.serverAccount) {
                const auto [user, password] = context_.backup.serverAccount(serverText);
                // With no known user the client keeps the account it had, instead of having it
                // replaced by an empty one.
                if (!user.empty()) client->SetAccount(user, password);
            }
            return client;
        };
        services.cardSource = [this](const ClientCameraRecord& camera) -> std::int64_t {
            // Uses the same connections as the tiles, so a backup from a card that is already open
            // does not open it a second time.
            CardConnection* card = GetCardSource(camera.address, camera.cameraPort, camera.user, camera.password);
            return card && card->window ? card->window->Handle() : 0;
        };
        backup_ = std::make_unique<CRecordBackUpDlg>(std::move(services), this);
        backup_->setWindowFlags(Qt::Dialog);
        backup_->move(300, 300);
    }
    backup_->SetCamera(SelectedChannel().Camera());
    backup_->show();
    backup_->raise();
}

// Leaves the panel without destroying it; Enter starts it again. The channels are stopped before
// the playback folder is deleted, so that they are no longer playing from files in it.
void CPlaybackDlg::Exit() {
    timers_->Stop(kSyncTimer);
    for (auto& channel : channels_) channel->Stop();
    hide();
    tiles_->LayoutTiles(false, true);
    SelectedChannel().EnableAudio(false);
    if (context_.returnToLive) context_.returnToLive();
    // The DVR library's playback downloads go; with no snapshot folder set
    // there is nothing of ours to delete.
    if (!context_.settings->snapshotFolder.empty()) {
        // The slash is added only where it is missing: both "snaps" and "snaps/" lead to
        // "snaps/PlayBack". The test for an empty setting is needed for back() too, which is
        // undefined on an empty string.
        std::string folder = context_.settings->snapshotFolder;
        if (folder.back() != '/') folder += '/';
        DeleteDirectoryTree(folder + "PlayBack");
    }
}

// Reaches only channels whose DVR control exists at this moment, so it has an effect only after
// OnInitDialog has created the controls.
void CPlaybackDlg::SetSavePath(const std::string& folder) {
    for (auto& channel : channels_)
        if (auto& dvr = channel->Controls().dvr) dvr->SetPBFileSavePath(folder);
}

// Fills the context with the real control makers and has to run before the panel is constructed,
// because the panel takes the context over in its constructor. The library name is captured by
// value, since the makers are called long after this function has returned.
void UseProgramControls(PlaybackPanelContext& context, const std::string& playerLibrary) {
    context.makeControls = [playerLibrary](QWidget* parent, platform::WindowId notify) {
        return std::make_unique<CLiveControlFactory>(parent, notify, playerLibrary);
    };
    context.makeCardControl = [](QWidget* parent, int id) -> std::unique_ptr<IDeviceWindow> {
#ifdef TESSARIUM_DEVICE_WINDOWS
        if (auto card = CCardWindow::Create(parent, platform::kNoWindow, static_cast<unsigned>(id), QRect())) {
            // The window is kept hidden because it serves only as the connection whose handle the
            // tiles and the backup use.
            card->Show(false);
            return card;
        }
#else
        (void)parent;
        (void)id;
#endif
        // Reached when the card window cannot be made, or in a build without device windows.
        // GetCardSource then returns null and its users get handle 0.
        return nullptr;
    };
    context.backup.createPlayer = [playerLibrary](QWidget* parent,
                                                  platform::WindowId notify) -> std::unique_ptr<ILivePlayer> {
        auto control = CreatePlayerControl(parent, playerLibrary);
        // Null passes the failure on to the backup dialog; wrapping an empty control in the
        // adapter would hide it.
        if (!control) return nullptr;
        control->SetNotifyWindow(notify);
        control->hide();
        return std::make_unique<CLivePlayerAdapter>(std::move(control));
    };
#ifdef TESSARIUM_DEVICE_WINDOWS
    context.backup.createCard = [](QWidget* parent, platform::WindowId notify) -> std::unique_ptr<IDeviceWindow> {
        return CCardWindow::Create(parent, notify, 8684, QRect());
    };
    context.backup.listServices.createDvr = [](QWidget* parent,
                                               platform::WindowId notify) -> std::unique_ptr<IDeviceWindow> {
        return CDvrWindow::Create(parent, notify, 8684, QRect());
    };
#endif
    // The pointer is taken now but the folder is read at each call, so a folder changed in the
    // settings later is followed. context.settings therefore has to be set before this function
    // runs, and so does context.data below.
    CClientSettings* settings = context.settings;
    context.backup.listServices.downloadFolder = [settings] {
        return settings ? settings->snapshotFolder : std::string();
    };
    CServerData* data = context.data;
    context.backup.serverAccount = [data](const std::string& serverText) {
        std::pair<std::string, std::string> account;
        // Splits at the last colon, so an address that contains colons itself stays whole:
        // "host:8000" gives "host" and 8000. Without a colon or without data the pair stays empty,
        // which OpenBackup takes as no account.
        const auto colon = serverText.rfind(':');
        if (!data || colon == std::string::npos) return account;
        const int port = std::atoi(serverText.c_str() + colon + 1);
        data->ServerAccount(serverText.substr(0, colon), port, account.first, account.second);
        return account;
    };
}

// This and the link's other methods pass the call to the panel and do nothing while there is none,
// so callers need not know whether the panel exists.
void CPlaybackPanelLink::LayoutTiles(bool show, bool hideAll) {
    if (panel_) panel_->LayoutTiles(show, hideAll);
}
void CPlaybackPanelLink::Enter() {
    if (panel_) panel_->Enter();
}
void CPlaybackPanelLink::AddDownloadClients(const std::string& hostPort) {
    if (panel_) panel_->AddDownloadClients(hostPort);
}
void CPlaybackPanelLink::FillSourceTree() {
    if (panel_) panel_->FillSourceTree();
}
void CPlaybackPanelLink::StopTile(IPlaybackChannel* tile) {
    if (panel_) panel_->StopTile(tile);
}
void CPlaybackPanelLink::RemoveSource(const std::string& serverAddress) {
    if (panel_) panel_->RemoveSource(serverAddress);
}

void CPlaybackDlg::LayoutTiles(bool show, bool hideAll) { tiles_->LayoutTiles(show, hideAll); }

// The counterpart of Exit: it turns the selected channel's sound on and starts the timer that Exit
// stopped. Channels stay stopped until Play is pressed or a time is chosen.
void CPlaybackDlg::Enter() {
    SelectedChannel().EnableAudio(true);
    if (initialised_) timers_->Start(kSyncTimer, kSyncIntervalMs);
    show();
    raise();
}

void CPlaybackDlg::FillSourceTree() {
    if (sourceList_) sourceList_->FillSourceTree();
}

// The tile is found by comparing pointers, so one that is not among this panel's channels is
// ignored. Its record list is emptied as well, so a later fill of the time bar does not mark the
// old files.
void CPlaybackDlg::StopTile(IPlaybackChannel* tile) {
    for (auto& channel : channels_)
        if (channel.get() == tile) {
            channel->Stop();
            channel->RecordFiles().clear();
        }
}

void CPlaybackDlg::RemoveSource(const std::string& serverAddress) {
    if (sourceList_) sourceList_->RemoveServer(serverAddress);
}

// Brings the controls around the tiles into line with the newly selected tile. The time labels and
// the time bar read SelectedChannel rather than the argument, so the selection must already have
// been changed when this is called.
void CPlaybackDlg::TileSelected(int tile) {
    CPlaybackChannel& channel = Channel(tile);
    slider_->limit = channel.DvrLength();
    slider_->setValue(channel.DvrPosition());
    ShowDvrFileTimes();
    ShowSpeed(channel.SpeedCode());
    if (sourceList_) sourceList_->MarkRecordDays();
    FillTimeBar(Day());
    if (backup_) backup_->SetCamera(channel.Camera());
}

// The camera passed in is not used; the list finds its item from the selected tile's number.
void CPlaybackDlg::SelectCameraItem(const ClientCameraRecord&) {
    if (sourceList_) sourceList_->SelectItemOfTile(context_.data->playbackSelectedTile);
}

void CPlaybackDlg::RecordListArrived() { FillTimeBar(Day()); }

void CPlaybackDlg::SelectedDvrLength(int length) {
    slider_->limit = length;
    // The range stays 0 to 1000 whatever the length; only the limit tested by OnSliderReleased
    // follows the DVR.
    slider_->setRange(0, 1000);
}

void CPlaybackDlg::SelectedDvrPosition(int position) {
    // While the user drags, reported positions are dropped. They would pull the handle away, and
    // OnSliderReleased would then jump to the reported place and not to the chosen one.
    if (!slider_->dragging) slider_->setValue(position);
}

void CPlaybackDlg::SelectedDvrFileTimes() { ShowDvrFileTimes(); }

// Control notifications arrive as posted-style Qt events of two types. Both count as handled even
// when the code or id is of no interest, so they do not travel on to the base class.
bool CPlaybackDlg::event(QEvent* e) {
    if (e->type() == ControlCommandEvent::EventType()) {
        const auto* command = static_cast<ControlCommandEvent*>(e);
        if (command->code == platform::kButtonClicked) OnCommand(command->controlId);
        return true;
    }
    if (e->type() == ControlNotifyEvent::EventType()) {
        const auto* notify = static_cast<ControlNotifyEvent*>(e);
        if (notify->controlId == kSlider && notify->code == platform::kReleasedCapture) OnSliderReleased();
        return true;
    }
    return platform::CSkinDialog::event(e);
}

// The panel's own dragging is off, so a left press on its background is passed to the frame's drag
// callback with the screen position. Accepting the event for each button keeps it from going on to
// the parent widget.
void CPlaybackDlg::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton && context_.startFrameDrag)
        context_.startFrameDrag(e->globalPosition().toPoint());
    e->accept();
}

void CPlaybackDlg::keyPressEvent(QKeyEvent* e) {
    // Enter, Return and Escape stop here, so the base dialog cannot act on them, for instance by
    // closing the panel without the clean-up in Exit.
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_Escape) return;
    platform::CSkinDialog::keyPressEvent(e);
}

}  // namespace client
