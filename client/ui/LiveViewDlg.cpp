/*
 * Runs the live view's main panel: it lays out the buttons and status lines around the video area
 * and turns clicks, timer ticks and channel replies into actions on the selected channel. Child
 * controls report through custom events to event(), which routes them by numeric id to the PTZ,
 * grid or command handlers. Most handlers read the selection from the shared server data, and
 * UpdateSelectedChannel brings the panel in line after it changes. OnInitDialog and LayOut
 * complete what the constructor starts.
 */
#include "client/ui/LiveViewDlg.h"

#include <QComboBox>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <algorithm>
#include <cstdio>

#include "client/ClientTexts.h"
#include "platform/qt/ControlEvents.h"
#include "client/ui/DrawnImages.h"
#include "client/ui/PictureStatic.h"
#include "client/ui/RollEdit.h"
#include "client/ui/ServerDialogs.h"
#include "client/ui/ServerListDlg.h"
#include "platform/qt/SkinButton.h"
#include "client/ui/WindowTimers.h"

namespace client {

using platform::CSkinButton;
using platform::ControlCommandEvent;
using platform::ControlNotifyEvent;
using platform::kButtonClicked;
using platform::kPictureClicked;

namespace {

// Codes sent for one pad control. OnPtzNotify picks pressed for notification 2, released for 3 and
// other for the rest, and a negative code sends nothing. For 1306, pressing sends 1 and releasing
// sends 0.
struct PtzCodes {
    int id;
    int pressed;
    int released;
    int other;  // -1: none
};
// The pad's codes per notification; the cruise button sends once per click.
constexpr PtzCodes kPtzCodes[] = {
    {1306, 1, 0, -1},  {1307, 2, 0, -1},  {1308, 3, 0, -1},    {1309, 4, 0, -1},
    {1310, 5, 7, -1},  {1311, 6, 7, -1},  {1312, 8, 10, -1},   {1313, 9, 10, -1},
    {1314, 0, 0, 0},   {1317, 11, 11, 11}, {1318, 12, 12, 12}, {1319, -1, -1, 14},
};

// Pairs of control id and text number, resolved by InitToolTips. The two largest grid buttons are
// absent because they get fixed numbers there.
constexpr std::pair<int, int> kTooltips[] = {
    {1257, 1025}, {1258, 1026}, {1275, 1051}, {1350, 1027}, {1351, 1028}, {1352, 1029}, {1353, 1030},
    {1354, 1031}, {1355, 1032}, {1356, 1033}, {1357, 1056}, {1358, 1139}, {1359, 1140}, {1246, 1099},
    {1265, 1102}, {1247, 1100}, {1264, 1101}, {1320, 1129}, {1306, 1036}, {1307, 1037}, {1308, 1038},
    {1309, 1039}, {1310, 1041}, {1311, 1040}, {1312, 1042}, {1313, 1043}, {1314, 1046}, {1317, 1044},
    {1318, 1045}, {1319, 1047}, {1341, 1049}, {1342, 1050}, {1343, 1048},
};

// GPIO buttons: pin, picture when set (the clear one follows).
struct GpioButton {
    int id;
    int pin;
    int setPicture;
};
// The picture number's parity matters: an even number means set and the next odd one clear, so 464
// is pin 5 set and 465 is pin 5 clear. SetGpioPicture relies on this.
constexpr GpioButton kGpioButtons[] = {{1281, 5, 464}, {1282, 0, 466}, {1283, 4, 468}};

// Any pin other than 5 and 0 falls through to gpioPin4, so a new row in kGpioButtons needs a new
// case here.
std::atomic<int>& PinState(CLiveChannel& channel, int pin) {
    return pin == 5 ? channel.gpioPin5 : pin == 0 ? channel.gpioPin0 : channel.gpioPin4;
}

// Multiplying by 8 and dividing by 1024 turns a byte rate into kilobits: 128000 is shown as
// 1000kbps. The division drops the remainder, so anything below 128 shows 0.
std::string RatesText(int frameRate, int bitRate) {
    char text[96];
    std::snprintf(text, sizeof text, "FrameRate: %d BitRate: %dkbps", frameRate, bitRate * 8 / 1024);
    return text;
}

// The camera tree's view of the video area: screen points become the
// area's own.
class CVideoAreaBridge final : public IVideoArea {
  public:
    explicit CVideoAreaBridge(CVIDRELCtrlDlg& area) : area_(area) {}
    void SelectWindow(int window) override { area_.SelectWindow(window); }
    void TrackDrag(const QPoint& globalPoint) override {
        const QPoint point = area_.mapFromGlobal(globalPoint);
        area_.TrackDrag(point.x(), point.y());
    }
    int HitTest(const QPoint& globalPoint) override {
        const QPoint point = area_.mapFromGlobal(globalPoint);
        return area_.HitTest(point.x(), point.y());
    }
    void SwapWithDragSource(int window) override { area_.SwapWithDragSource(window); }
    void DropOnDragTarget() override { area_.DropOnDragTarget(); }
    void ArrangeWindows(bool force) override { area_.ArrangeWindows(force); }

  private:
    CVIDRELCtrlDlg& area_;
};

// Lets the camera tree show a map without knowing the alarm view. The record is stored before the
// picture is loaded, because LoadMapPicture takes no argument and has only the current map to go
// by.
class CEMapBridge final : public IEMapView {
  public:
    explicit CEMapBridge(IEMapAlarmView& view) : view_(view) {}
    void ShowMap(const ClientEMapRecord& map) override {
        view_.CurrentMap() = map;
        view_.LoadMapPicture();
    }

  private:
    IEMapAlarmView& view_;
};

// Without a playback panel a removed server has no tiles.
class CNoTiles final : public IPlaybackPanel {
  public:
    void AddDownloadClients(const std::string&) override {}
    void FillSourceTree() override {}
    void StopTile(IPlaybackChannel*) override {}
    void RemoveSource(const std::string&) override {}
};

class CTreeBridge final : public ICameraTree {
  public:
    explicit CTreeBridge(CServerListDlg& tree) : tree_(tree) {}
    void SelectCameraItem(const ClientCameraRecord* camera) override {
        // The record keeps its tree item as a plain handle, with zero for none. No camera or no
        // item falls back to the last camera root, and if that is null too the selection stays as
        // it is.
        QTreeWidgetItem* item = camera && camera->cameraTreeItem
                                    ? reinterpret_cast<QTreeWidgetItem*>(camera->cameraTreeItem)
                                    : tree_.LastCameraRoot();
        if (item) tree_.CameraTree()->setCurrentItem(item);
    }
    bool EMapMode() const override { return tree_.EMapMode() != 0; }
    void SetEMapMode(bool on) override { tree_.SetEMapMode(on ? 1 : 0); }
    void SetGeometry(int x, int y, int width, int height) override { tree_.setGeometry(x, y, width, height); }

  private:
    CServerListDlg& tree_;
};

}  // namespace

QImage DrawLogo() {
    QImage logo(186, 77, QImage::Format_RGB32);
    logo.fill(Qt::black);
    QPainter painter(&logo);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(drawn::Accent());
    painter.drawRoundedRect(QRectF(10, 22, 42, 32), 5, 5);
    painter.drawPolygon(QPolygonF({QPointF(52, 30), QPointF(66, 22), QPointF(66, 54), QPointF(52, 46)}));
    painter.setPen(QColor(0, 255, 0));
    QFont font("Sans");
    font.setBold(true);
    // The largest size at which the name fits beside the mark.
    for (int size = 22; size >= 10; --size) {
        font.setPixelSize(size);
        if (QFontMetrics(font).horizontalAdvance("Tessarium") <= 110) break;
    }
    painter.setFont(font);
    painter.drawText(QRectF(72, 0, 114, 77), Qt::AlignVCenter | Qt::AlignLeft, "Tessarium");
    return logo;
}

// The order of construction matters: the video area comes before its bridge, the bridges before
// the tree context, and the context before the server list that is built from it. Missing services
// are replaced first, so later code can call most of them without a null test.
CLiveViewDlg::CLiveViewDlg(const LivePanelContext& context, QWidget* parent)
    : QWidget(parent), context_(context), services_(context.services) {
    // Only services_ is filled with idle objects; context_.services keeps what the caller gave.
    // OnCommand uses that difference to tell a supplied dialog from an idle one.
    if (!services_.playback) services_.playback = (idlePlayback_ = std::make_unique<CIdlePlaybackSwitch>()).get();
    if (!services_.emapView) services_.emapView = (idleEMap_ = std::make_unique<CIdleEMapView>()).get();
    if (!services_.emapToolbar)
        services_.emapToolbar = (idleToolbar_ = std::make_unique<CIdleEMapToolbar>()).get();
    if (!services_.talk) services_.talk = (idleTalk_ = std::make_unique<CIdleDialog>()).get();
    if (!services_.preferences) services_.preferences = (idlePreferences_ = std::make_unique<CIdleDialog>()).get();
    if (!services_.addServer) services_.addServer = (idleAddServer_ = std::make_unique<CIdleDialog>()).get();
    if (!services_.saveView) services_.saveView = (idleSaveView_ = std::make_unique<CIdleDialog>()).get();
    // Supplied timers are used as they are, and nothing here connects their ticks, so their owner
    // has to call OnTimer. Only the panel's own timers are wired to it.
    if (context_.panelTimers) {
        timers_ = context_.panelTimers;
    } else {
        ownTimers_ = std::make_unique<CWindowTimers>([this](int id) { OnTimer(id); });
        timers_ = ownTimers_.get();
    }
    // Commands posted to a channel carry this receiver's id, so replies arrive here and lead back
    // to UpdateSelectedChannel. Other message numbers are ignored, and the answer is 0 in each
    // case.
    receiver_ = std::make_unique<platform::QtMessageReceiver>([this](const platform::Message& message) {
        if (message.number == MsgChannelReply) OnChannelReply(static_cast<std::int64_t>(message.sender));
        return std::int64_t{0};
    });

    setAutoFillBackground(true);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, Qt::black);
    colours.setColor(QPalette::WindowText, QColor(0, 255, 0));
    colours.setColor(QPalette::ButtonText, QColor(0, 255, 0));
    colours.setColor(QPalette::Button, QColor(24, 24, 24));
    setPalette(colours);

    VideoAreaContext area;
    area.app = context_.app;
    area.settings = context_.settings;
    area.data = context_.data;
    area.host = this;
    area.sound = context_.sound;
    area.timers = context_.areaTimers;
    videoArea_ = new CVIDRELCtrlDlg(area, this);

    areaBridge_ = std::make_unique<CVideoAreaBridge>(*videoArea_);
    emapBridge_ = std::make_unique<CEMapBridge>(*services_.emapView);
    if (!services_.playbackPanel) tilesBridge_ = std::make_unique<CNoTiles>();
    treeContext_.app = context_.app;
    treeContext_.data = context_.data;
    treeContext_.settings = context_.settings;
    treeContext_.videoArea = areaBridge_.get();
    treeContext_.livePanel = this;
    treeContext_.emapView = emapBridge_.get();
    treeContext_.playback = services_.playbackPanel ? services_.playbackPanel : tilesBridge_.get();
    // With a supplied camera tree no server list is made. Saved views and the built-in server and
    // view dialogs need that list, so their code tests serverList_ first.
    if (!services_.cameraTree) {
        serverList_ = new CServerListDlg(treeContext_, this);
        treeBridge_ = std::make_unique<CTreeBridge>(*serverList_);
        services_.cameraTree = treeBridge_.get();
    }

    using drawn::Glyph;
    AddButton(1257, "", Glyph::Close);
    AddButton(1258, "", Glyph::Minimise);
    AddButton(1275, "", Glyph::Grid, 1);
    AddButton(1246, "", Glyph::Gear);
    AddButton(1265, "Save");
    AddButton(1247, "", Glyph::Play);
    AddButton(1264, "", Glyph::Plus);
    for (int id : {1244, 1341, 1342, 1343}) AddButton(id);
    AddButton(1320, "view", Glyph::Map);
    AddButton(1261, "Talk", Glyph::Microphone);
    AddButton(1281, "GPIO_0");
    AddButton(1282, "GPIO_1");
    AddButton(1283, "GPIO_4");
    AddButton(1284, "GPIO_5");
    AddButton(1285, "GPIO_6");
    // Button ids are 1349 plus the grid side. Up to side 10 the button draws a grid; side 11 and
    // 12 show the window count, 121 and 144, as text.
    for (int side = 1; side <= kMaxGridSide; ++side)
        AddButton(1349 + side, side > 10 ? QString::number(side * side) : QString(), side > 10 ? Glyph::None : Glyph::Grid,
                  side);
    const Glyph padGlyphs[] = {Glyph::ArrowUp, Glyph::ArrowDown, Glyph::ArrowLeft, Glyph::ArrowRight,
                               Glyph::Minus,   Glyph::Plus,      Glyph::Plus,      Glyph::Minus};
    for (int i = 0; i < 8; ++i) AddButton(1306 + i, {}, padGlyphs[i]);
    AddButton(1314, "", Glyph::Stop);
    AddButton(1317, "Set");
    AddButton(1318, "Clear");
    AddButton(1319, "Cruise");
    for (int id : {1251, 1252, 1272, 1273}) AddText(id);
    AddText(1417, "Login Time:")->hide();
    AddText(1418, "Login Name:")->hide();
    AddText(1419, "Login Server:")->hide();
    // These controls have no action in OnCommand. They are hidden and disabled but stay
    // registered, so Control(id) still finds them.
    for (int id : {1284, 1285, 1244, 1341, 1342, 1343}) {
        Control(id)->hide();
        Control(id)->setEnabled(false);
    }
    controls_[1406] = new CRollEdit(this, 1406);
    presets_ = new QComboBox(this);
    controls_[1316] = presets_;
    controls_[1420] = new CPictureStatic(this, 1420);
    connect(presets_, qOverload<int>(&QComboBox::activated), [this](int index) { OnPresetChosen(index); });
}

// Pad ids are tested first because they need the press and release codes; the other buttons act on
// a click only. Grid ids 1350 to 1361 become sides 1 to 12, so 1353 asks for a 4 x 4 grid.
// Returning true ends the event here even when no handler wanted it.
bool CLiveViewDlg::event(QEvent* e) {
    if (e->type() == ControlCommandEvent::EventType()) {
        const auto* command = static_cast<ControlCommandEvent*>(e);
        const int id = command->controlId;
        if ((id >= 1306 && id <= 1314) || (id >= 1317 && id <= 1319)) {
            OnPtzNotify(id, command->code);
        } else if (command->code == kButtonClicked) {
            if (id >= 1350 && id <= 1361)
                OnGridButton(id - 1349);
            else
                OnCommand(id);
        }
        return true;
    }
    if (e->type() == ControlNotifyEvent::EventType()) {
        auto* notify = static_cast<ControlNotifyEvent*>(e);
        if (notify->controlId == 1420 && notify->code == kPictureClicked && context_.frame) context_.frame->ShowAbout();
        return true;
    }
    return QWidget::event(e);
}

// Stops the card windows while they still exist; their entries are destroyed only after this body,
// with the member list. An entry may hold no window, hence the test.
CLiveViewDlg::~CLiveViewDlg() {
    for (auto& entry : cards_)
        if (entry->window) entry->window->Stop();
}

platform::WindowId CLiveViewDlg::WindowId() const { return receiver_->Id(); }

// Registers the button and remembers its glyph and parameter. The picture itself is drawn later by
// LayOut, once the final size is known.
QPushButton* CLiveViewDlg::AddButton(int id, const QString& text, drawn::Glyph glyph, int parameter) {
    auto* button = new CSkinButton(this, id);
    button->setText(text);
    button->setFocusPolicy(Qt::NoFocus);
    controls_[id] = button;
    looks_[id] = {glyph, parameter};
    return button;
}

QLabel* CLiveViewDlg::AddText(int id, const QString& text) {
    auto* label = new QLabel(text, this);
    controls_[id] = label;
    return label;
}

QWidget* CLiveViewDlg::Control(int id) const {
    auto found = controls_.find(id);
    return found == controls_.end() ? nullptr : found->second;
}

// Tries the roll edit first, then label and push button. An unknown id or another widget type
// gives an empty string, so a caller cannot tell those from an empty text.
std::string CLiveViewDlg::Text(int id) const {
    if (auto* roll = dynamic_cast<CRollEdit*>(Control(id))) return roll->Text().toStdString();
    if (auto* label = qobject_cast<QLabel*>(Control(id))) return label->text().toStdString();
    if (auto* button = qobject_cast<QPushButton*>(Control(id))) return button->text().toStdString();
    return {};
}

namespace {

constexpr int kStatusLines[] = {1272, 1273, 1251, 1252};

bool IsStatusLine(int id) { return std::find(std::begin(kStatusLines), std::end(kStatusLines), id) != std::end(kStatusLines); }

// The status lines' boxes are 12 pixels high and about 170 wide: the font
// shrinks until the whole text fits its box.
void FitStatusLine(QLabel& label) {
    // Starts at 13 again on each call, so a line that once shrank grows back when its text gets
    // shorter. The height test allows 4 extra pixels: a 12 pixel box accepts a font up to 16 high.
    // If nothing fits, size 7 is used.
    QFont font = label.font();
    for (int size = 13; size >= 7; --size) {
        font.setPixelSize(size);
        const QFontMetrics metrics(font);
        if (metrics.horizontalAdvance(label.text()) <= label.width() && metrics.height() <= label.height() + 4) break;
    }
    if (font != label.font()) label.setFont(font);
}

}  // namespace

// Works on labels only; for other controls and unknown ids it does nothing. Fitting follows
// setText because it measures the label's new text.
void CLiveViewDlg::SetText(int id, const std::string& text) {
    auto* label = qobject_cast<QLabel*>(Control(id));
    if (!label) return;
    label->setText(QString::fromStdString(text));
    if (IsStatusLine(id)) FitStatusLine(*label);
}

int CLiveViewDlg::GpioPicture(int id) const {
    auto found = gpioPictures_.find(id);
    return found == gpioPictures_.end() ? 0 : found->second;
}

// Records the number even if the control is no skin button, so GpioPicture can report it. For a
// button the strip is redrawn at its current size, or at LayOut's 47 x 20 if that is empty, and
// the position is restored after SetBitmaps.
void CLiveViewDlg::SetGpioPicture(int id, int picture) {
    gpioPictures_[id] = picture;
    // A set pin shows a lit dot (464, 466, 468), a clear one none.
    if (auto* button = dynamic_cast<CSkinButton*>(Control(id))) {
        const QSize size = button->size().isEmpty() ? QSize(47, 20) : button->size();
        const QPoint at = button->pos();
        button->SetBitmaps(1, drawn::ButtonStrip(size, picture % 2 == 0 ? drawn::Glyph::Dot : drawn::Glyph::None));
        button->move(at);
    }
}

std::string CLiveViewDlg::Tooltip(int id) const {
    auto found = tooltips_.find(id);
    return found == tooltips_.end() ? std::string() : found->second;
}

const platform::Clock& CLiveViewDlg::Clock() const {
    return context_.clock ? *context_.clock : platform::SystemClock::Instance();
}

// Looks the channel up on each call, so the reference follows the selection only if it is fetched
// again after a change. selectedWindow is used as an index without a range check.
CLiveChannel& CLiveViewDlg::Selected() {
    return *context_.app->liveChannels[static_cast<std::size_t>(context_.data->live.selectedWindow)];
}

void CLiveViewDlg::OpenSavedView(const std::string& name, bool makeCurrent) {
    if (serverList_) client::OpenSavedView(treeContext_, *serverList_, name, makeCurrent);
}

// Second step after the constructor, to be run once: another call would append the 16 presets
// again. Filling the combo does not emit activated, so no preset command is sent.
void CLiveViewDlg::OnInitDialog() {
    if (serverList_) serverList_->OnInitDialog();
    for (int i = 1; i <= 16; ++i) presets_->addItem(QString::number(i));
    presets_->setCurrentIndex(0);
    QFont small("Sans");
    small.setPixelSize(13);
    for (int id : kStatusLines) Control(id)->setFont(small);
    const CClientSettings& settings = *context_.settings;
    timers_->Start(kStatusTimer, 1000);
    // Intervals are stored in seconds and started in milliseconds; 0 switches flipping off.
    if (settings.flipTime != 0) {
        timers_->Start(kFlipTimer, settings.flipTime * 1000);
        flags_.flip = true;
    }
    // Turning back makes sense only from a larger grid: with style 2 the timer starts at side 4
    // but not at side 2. OnGridButton keeps the same rule for later changes.
    if (settings.turnBackTime != 0 && settings.turnBackStyle < context_.data->live.gridSide) {
        timers_->Start(kTurnBackTimer, settings.turnBackTime * 1000);
        flags_.turnBack = true;
    }
}

// Positions are fixed offsets from the right and bottom edges, so the video area takes up what a
// larger window adds. At 1920 x 1080 it gets 1693 x 975 at (24, 23), ending at x 1717, just left
// of the tree at 1725, and at y 998, just above the button row at 999.
void CLiveViewDlg::LayOut(int W, int H) {
    setGeometry(0, 0, W, H);
    // An unknown id is skipped. Skin buttons get a strip drawn at exactly w x h from the look
    // stored by AddButton, so calling LayOut again with another size redraws them rather than
    // scaling.
    auto place = [&](int id, int x, int y, int w, int h) {
        QWidget* control = Control(id);
        if (!control) return;
        if (auto* button = dynamic_cast<CSkinButton*>(control)) {
            const auto look = looks_[id];
            button->SetBitmaps(1, drawn::ButtonStrip(QSize(w, h), look.first, false, look.second));
            button->SetTextColour(QColor(0, 255, 0));
        }
        control->setGeometry(x, y, w, h);
    };
    place(1420, W - 195, 8, 186, 77);
    videoArea_->setGeometry(24, 23, W - 227, H - 105);
    services_.emapToolbar->Show(false);
    services_.emapView->Show(false);
    // The tree's height leaves room for the pad: it ends at H - 322, above the topmost pad buttons
    // at H - 309.
    services_.cameraTree->SetGeometry(W - 195, 142, 179, H - 464);
    place(1406, W - 195, 90, 172, 25);
    static_cast<CRollEdit*>(Control(1406))->StartRoll(QString::fromStdString(context_.settings->moveLogText), 400, 10);
    auto* logo = static_cast<CPictureStatic*>(Control(1420));
    if (!logo->SetImage(QString::fromStdString(context_.settings->Folder() + "logo.bmp"))) logo->SetImage(DrawLogo());
    place(1258, 18, H - 38, 24, 24);
    place(1275, 44, H - 38, 24, 24);
    place(1257, 22, H - 80, 40, 36);
    place(1419, 850, 160, 132, 20);
    place(1418, 850, 185, 120, 20);
    place(1417, 850, 220, 132, 40);
    place(1272, W - 188, H - 88, 166, 12);
    place(1273, W - 188, H - 70, 166, 12);
    place(1251, W - 188, H - 48, 170, 12);
    place(1252, W - 188, H - 30, 170, 12);
    // Fits the lines only now, because the measurement needs the widths just set.
    for (int id : kStatusLines)
        if (auto* label = qobject_cast<QLabel*>(Control(id))) FitStatusLine(*label);
    place(1246, 370, H - 81, 47, 20);
    place(1265, 435, H - 81, 47, 20);
    place(1247, 370, H - 46, 47, 20);
    place(1264, 435, H - 46, 47, 20);
    place(1320, 500, H - 81, 47, 20);
    place(1261, 500, H - 46, 47, 20);
    static_cast<QPushButton*>(Control(1320))->setText("");
    static_cast<QPushButton*>(Control(1261))->setText(" ");
    // The three buttons stand 65 pixels apart, at x 600, 665 and 730.
    for (int i = 0; i < 3; ++i) {
        place(1281 + i, 600 + 65 * i, H - 64, 47, 20);
        static_cast<QPushButton*>(Control(1281 + i))->setText("");
    }
    for (int i = 0; i < 5; ++i) place(1350 + i, 99 + 43 * i, H - 78, 47, 25);
    for (int i = 0; i < 5; ++i) place(1355 + i, 99 + 43 * i, H - 48, 47, 25);
    // The sixth column of the grid buttons: 99 + 43 * 5 = 314.
    place(1360, 314, H - 78, 47, 25);
    place(1361, 314, H - 48, 47, 25);
    // The combo's 40 pixels hold its drop-down list too; closed it is a
    // line high, clear of the pad below.
    place(1316, W - 116, H - 228, 80, 22);
    place(1311, W - 141, H - 270, 45, 30);
    place(1310, W - 82, H - 270, 45, 30);
    place(1313, W - 141, H - 309, 45, 30);
    place(1312, W - 82, H - 309, 45, 30);
    place(1317, W - 185, H - 204, 60, 24);
    place(1318, W - 185, H - 171, 60, 24);
    place(1319, W - 185, H - 137, 60, 24);
    // The pad's five buttons are as wide as their arrows: at the 45 pixels
    // of their boxes the centre one would cover the side ones and the right
    // one would reach the panel's edge.
    place(1306, W - 89, H - 192, 24, 18);
    place(1307, W - 89, H - 137, 24, 18);
    place(1308, W - 110, H - 168, 24, 18);
    place(1309, W - 53, H - 169, 24, 18);
    place(1314, W - 83, H - 165, 24, 18);
    videoArea_->ArrangeWindows(false);
    UpdateSelectedChannel();
    // Ends in OnGridButton, so a layout also asks the frame for the largest grid that the channel
    // count allows.
    ApplySettings(context_.settings->maxChannels);
    InitToolTips();
}

// Can run again after a language change: it overwrites the stored texts and the widgets' tooltips.
// Ids without a control still get a stored text, which Tooltip can return.
void CLiveViewDlg::InitToolTips() {
    for (const auto& [id, text] : kTooltips) {
        tooltips_[id] = LoadLangString(text);
        if (QWidget* control = Control(id)) control->setToolTip(QString::fromStdString(tooltips_[id]));
    }
    tooltips_[1360] = "121";
    tooltips_[1361] = "144";
    Control(1360)->setToolTip("121");
    Control(1361)->setToolTip("144");
}

// Keeps the turn-back timer running only while the grid is larger than turnBackStyle. With style
// 2, going from 2 to 4 starts it, from 4 to 5 leaves it counting undisturbed, and back to 2 stops
// it. flags_.turnBack mirrors the timer and prevents the restart. The grid itself is changed by
// the frame, so without one only the timer changes.
void CLiveViewDlg::OnGridButton(int side) {
    const CClientSettings& settings = *context_.settings;
    if (settings.turnBackTime == 0) {
        timers_->Stop(kTurnBackTimer);
        flags_.turnBack = false;
    } else if (side <= settings.turnBackStyle && flags_.turnBack) {
        timers_->Stop(kTurnBackTimer);
        flags_.turnBack = false;
    } else if (side > settings.turnBackStyle && !flags_.turnBack) {
        timers_->Start(kTurnBackTimer, settings.turnBackTime * 1000);
        flags_.turnBack = true;
    }
    if (context_.frame) context_.frame->SetGridSide(side);
}

void CLiveViewDlg::ApplySettings(int maxChannels) {
    const auto enabled = GridButtonsEnabled(maxChannels);
    for (int side = 1; side <= kMaxGridSide; ++side) Control(1349 + side)->setEnabled(enabled[side - 1]);
    // Windows beyond the allowed count would otherwise stay on screen, so the visible ones are
    // switched off before the new grid is chosen.
    for (int i = maxChannels; i < CTessariumApp::kLiveChannels; ++i) {
        CLiveChannel& channel = *context_.app->liveChannels[static_cast<std::size_t>(i)];
        if (channel.visible) channel.ShowActive(0, false);
    }
    // Finds the largest side whose square fits: 16 and 20 channels both give 4, 64 gives 8, and
    // fewer than 4 give 1.
    int side = 1;
    while ((side + 1) * (side + 1) <= maxChannels && side < kMaxGridSide) ++side;
    OnGridButton(side);
}

// Dispatches one tick by timer id. The status tick refreshes rates and clock, the flip tick turns
// the page, and the turn-back tick returns to the preferred grid; other ids do nothing.
void CLiveViewDlg::OnTimer(int id) {
    CServerData& data = *context_.data;
    const CClientSettings& settings = *context_.settings;
    if (id == kStatusTimer) {
        CLiveChannel& selected = Selected();
        SetText(1252, RatesText(selected.GetFrameRate(), selected.GetBitRate()));
        char clock[64] = "";
        // Without a local time the buffer stays empty and the line reads just "CT:".
        if (auto local = Clock().LocalNow()) std::strftime(clock, sizeof clock, "%Y-%m-%d %H:%M:%S", &*local);
        SetText(1273, std::string("CT:") + clock);
    } else if (id == kFlipTimer) {
        const int n = data.live.gridSide;
        if (settings.stopFlip == 0) {
            // Flips only if the range holds more windows than one page. A range of 16 windows
            // flips with side 3 (9 < 16) but not with side 4 (16 < 16 fails).
            if (n * n < settings.flipRangeLast - settings.flipRangeFirst + 1) {
                const int before = data.live.selectedWindow;
                settings.FlipPage(data.live, true);
                // FlipPage may move the selection. The old window is muted here because
                // UpdateSelectedChannel only turns audio on for the new one.
                if (before != data.live.selectedWindow)
                    context_.app->liveChannels[static_cast<std::size_t>(before)]->EnableAudio(0);
                videoArea_->ArrangeWindows(false);
                UpdateSelectedChannel();
            }
            return;
        }
        const int maxChannels = settings.maxChannels;
        // One page already shows every allowed channel, so there is nothing to flip to.
        if (n * n == maxChannels) return;
        // Both values are taken before FlipPage overwrites them: the old page start feeds the flip
        // plan and the old selection has to be muted.
        const int old = data.live.pageStart;
        const int before = data.live.selectedWindow;
        settings.FlipPage(data.live, false);
        if (before != data.live.selectedWindow)
            context_.app->liveChannels[static_cast<std::size_t>(before)]->EnableAudio(0);
        videoArea_->ArrangeWindows(false);
        UpdateSelectedChannel();
        // In this mode the plan compares the old and new page and lists which channels to stop and
        // which to start. Stopping comes first, so the two pages are not started on top of each
        // other.
        const FlipPlan plan = EconomyFlipPlan(old, data.live.pageStart, n * n, maxChannels);
        for (int i : plan.stop) context_.app->liveChannels[static_cast<std::size_t>(i)]->Stop();
        for (int i : plan.start) context_.app->liveChannels[static_cast<std::size_t>(i)]->Play();
    } else if (id == kTurnBackTimer) {
        const int style = settings.turnBackStyle;
        // The timer is not stopped after turning back, so later ticks find the sides equal and
        // leave here. Only styles 2 to 4 cause a change.
        if (style == data.live.gridSide) return;
        if (style >= 2 && style <= 4 && context_.frame) context_.frame->SetGridSide(style);
        flags_.turnBack = true;
    }
}

// Brings buttons, status lines, audio and PTZ in line with the selected channel. It is called
// after a selection or page change and again for each reply of that channel, so it must bear
// repetition: image and GPIO data are requested only while the channel plays and its loaded flags
// are unset.
void CLiveViewDlg::UpdateSelectedChannel() {
    CLiveChannel& c = Selected();
    const bool plays = c.playState != 0;
    if (plays && !c.imageLoaded) c.PostConsoleCommand(CmdGetImage, WindowId());
    if (plays && c.gpioLoaded) {
        for (const GpioButton& button : kGpioButtons)
            SetGpioPicture(button.id, PinState(c, button.pin) ? button.setPicture : button.setPicture + 1);
    } else {
        // Until the pin states are loaded, or when nothing plays, the buttons show clear rather
        // than the states of the channel selected before.
        for (const GpioButton& button : kGpioButtons) SetGpioPicture(button.id, button.setPicture + 1);
        if (plays) c.PostConsoleCommand(CmdGetGpio, WindowId());
    }
    char channel[32];
    // Windows count from 0 but are shown from 1: window 0 gives "CH:Channel-01".
    std::snprintf(channel, sizeof channel, "Channel-%02d", context_.data->live.selectedWindow + 1);
    channelText_ = channel;
    SetText(1272, "CH:" + channelText_);
    // A channel without a player control shows zero rates.
    int frameRate = 0, bitRate = 0;
    if (c.Controls().player) {
        frameRate = c.Controls().player->FrameRate();
        bitRate = c.Controls().player->BitRate();
    }
    SetText(1252, RatesText(frameRate, bitRate));
    SetText(1251, "IP Address:" + BreakAddressText(c.GivenUrl()));
    c.EnableAudio(1);
    if (context_.initPtz) context_.initPtz(c.camera);
}

// Replies from other channels are dropped; the panel shows one channel, and a later selection runs
// the update for them anyway.
void CLiveViewDlg::OnChannelReply(std::int64_t senderHandle) {
    if (context_.app->FindChannelIndex(senderHandle, CTessariumApp::kLiveChannels) ==
        context_.data->live.selectedWindow)
        UpdateSelectedChannel();
}

void CLiveViewDlg::OnPtzNotify(int id, int notification) {
    for (const PtzCodes& codes : kPtzCodes) {
        if (codes.id != id) continue;
        const int code = notification == 2 ? codes.pressed : notification == 3 ? codes.released : codes.other;
        if (code < 0) return;
        // Set and clear act on the preset chosen in the combo, whose index 0 is preset 1. The
        // remaining pad commands send 0.
        const int parameter = (id == 1317 || id == 1318) ? presets_->currentIndex() + 1 : 0;
        if (context_.ptzCommand) context_.ptzCommand(&Selected(), code, parameter);
        return;
    }
}

// Choosing a preset sends code 13 with its number: index 4 gives preset 5.
void CLiveViewDlg::OnPresetChosen(int index) {
    if (context_.ptzCommand) context_.ptzCommand(&Selected(), 13, index + 1);
}

// Toggles one output pin of a playing channel. The state and the picture change at once, without
// waiting for the reply.
void CLiveViewDlg::OnGpioButton(int id) {
    CLiveChannel& c = Selected();
    if (c.playState == 0) return;
    for (const GpioButton& button : kGpioButtons) {
        if (button.id != id) continue;
        std::atomic<int>& state = PinState(c, button.pin);
        const int value = state ? 0 : 1;
        state = value;
        // Pin and value must be stored before the command is posted, because the command carries
        // only its number and the reply window.
        c.gpioPin = button.pin;
        c.gpioValue = value;
        SetGpioPicture(id, value ? button.setPicture : button.setPicture + 1);
        c.PostConsoleCommand(CmdSetGpio, WindowId());
    }
}

void CLiveViewDlg::OnCommand(int id) {
    switch (id) {
        case 1257:
            if (context_.frame) context_.frame->OpenExitDialog();
            break;
        case 1258:
            if (context_.frame) context_.frame->MinimiseFrame();
            break;
        case 1275:
            ToggleFullScreen();
            break;
        case 1246:
            services_.preferences->DoModal();
            break;
        case 1265:
            // A supplied dialog wins, and without a server list the idle one runs.
            // services_.saveView is non-null in both cases, so testing it instead would not tell
            // them apart; adding a server follows the same scheme.
            if (context_.services.saveView || !serverList_) {
                services_.saveView->DoModal();
            } else {
                CSaveViewListDlg dialog(treeContext_, *serverList_, this);
                dialog.exec();
            }
            break;
        case 1264:
            if (context_.services.addServer || !serverList_) {
                services_.addServer->DoModal();
            } else {
                CAddCameraServerDlg dialog(treeContext_, *serverList_, this);
                dialog.exec();
            }
            break;
        case 1261:
            services_.talk->DoModal();
            break;
        case 1247:
            EnterPlayback();
            break;
        case 1320:
            ToggleEMapView();
            break;
        case 1281:
        case 1282:
        case 1283:
            OnGpioButton(id);
            break;
        default:
            break;
    }
}

// Hands the screen to playback. Each playing channel is marked before it is stopped, which is how
// ReturnFromPlayback knows what to start again. The panel is hidden and its audio muted before the
// playback view enters.
void CLiveViewDlg::EnterPlayback() {
    const int maxChannels = context_.settings->maxChannels;
    for (int i = 0; i < maxChannels; ++i) {
        CLiveChannel& channel = *context_.app->liveChannels[static_cast<std::size_t>(i)];
        if (channel.playState != 0) {
            channel.resumeMark = 1;
            channel.Stop();
        }
    }
    hide();
    videoArea_->ArrangeWindows(false, true);
    Selected().EnableAudio(0);
    services_.playback->LayoutTiles(false, false);
    services_.playback->Enter();
}

// Counterpart of EnterPlayback: only marked channels restart, so one that was idle before stays
// idle. Clearing the mark keeps a second call from playing them again.
void CLiveViewDlg::ReturnFromPlayback() {
    const int maxChannels = context_.settings->maxChannels;
    for (int i = 0; i < maxChannels; ++i) {
        CLiveChannel& channel = *context_.app->liveChannels[static_cast<std::size_t>(i)];
        if (channel.resumeMark == 0) continue;
        channel.Play();
        channel.resumeMark = 0;
    }
    videoArea_->ArrangeWindows(false);
    Selected().EnableAudio(1);
    show();
}

// The tree's mode is the only record of which view is up. In both directions the old view is
// hidden before the new one is shown, so the two do not overlap.
void CLiveViewDlg::ToggleEMapView() {
    ICameraTree& tree = *services_.cameraTree;
    if (tree.EMapMode()) {
        services_.emapView->Show(false);
        services_.emapToolbar->Show(false);
        videoArea_->show();
        tree.SetEMapMode(false);
    } else {
        videoArea_->hide();
        services_.emapToolbar->Show(true);
        services_.emapView->Show(true);
        tree.SetEMapMode(true);
    }
}

void CLiveViewDlg::ToggleFullScreen() {
    if (context_.frame) context_.frame->ToggleFullScreen();
}

// Returns the shared window for an address and port, making it on first use; a later request with
// other credentials gets the existing one. The pointer belongs to cards_ and survives growth of
// the vector, because the entries are held by unique_ptr. Null means that no window could be made.
CLiveViewDlg::CardEntry* CLiveViewDlg::GetCardSource(const std::string& address, int port, const std::string& user,
                                                     const std::string& password) {
    for (auto& entry : cards_) {
        if (entry->address != address || entry->port != port || !entry->window) continue;
        // A refused or dropped connection is tried again when handed out.
        if (entry->playResult == 0 || !entry->window->Running()) entry->playResult = entry->window->Play();
        return entry.get();
    }
    if (!context_.makeCardWindow) return nullptr;
    auto entry = std::make_unique<CardEntry>();
    // The next id is the base plus the number of entries; entries are only appended here, so the
    // ids do not repeat.
    entry->window = context_.makeCardWindow(CVIDRELCtrlDlg::kFirstControlId + static_cast<int>(cards_.size()));
    if (!entry->window) return nullptr;
    char source[160];
    std::snprintf(source, sizeof source, "http://%s:%d/cdata%d.v", address.c_str(), port, 0);
    entry->window->SetSource(source);
    entry->window->SetAccountsPassword(user, password);
    // A new entry is kept and returned even if Play gives 0; callers look at playResult, and the
    // next request tries again.
    entry->playResult = entry->window->Play();
    entry->address = address;
    entry->port = port;
    cards_.push_back(std::move(entry));
    return cards_.back().get();
}

// A left press on the panel's free area starts moving the frame. The point is in screen
// coordinates because the frame moves on the screen, not inside this widget.
void CLiveViewDlg::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && context_.frame)
        context_.frame->StartFrameDrag(event->globalPosition().toPoint());
    QWidget::mousePressEvent(event);
}

// Returning early leaves the event accepted, so it goes no further; QWidget's own handler would
// ignore it and pass it on to the parent.
void CLiveViewDlg::keyPressEvent(QKeyEvent* event) {
    // Enter and Escape end nothing here.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Escape) return;
    QWidget::keyPressEvent(event);
}

void CLiveViewDlg::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    // The panel's frame lines in the suite's flat style.
    painter.setPen(QPen(QColor(0, 110, 200), 2));
    // The inset keeps the 2 pixel pen within the widget, where a line along the bare edge would be
    // partly clipped.
    painter.drawRect(rect().adjusted(1, 1, -2, -2));
}

}  // namespace client
