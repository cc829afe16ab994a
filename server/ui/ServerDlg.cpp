/*
 * Runs the server's main window: it builds the panes, ties the camera channels to the store and
 * starts and stops the servers. OnInitDialog loads the store, makes the panes that the channels
 * report to, binds the channels and then starts the servers; OnDestroy takes this down in a fixed
 * order and does its work once, whether End, Run or the destructor gets there first. Channels and
 * widgets belong to the window's thread, so the store's hooks reach them through OnWindowThread,
 * which waits for the call, or through posted messages, which do not.
 */
#include "server/ui/ServerDlg.h"

#include "platform/qt/MessageBoxService.h"
#include "server/DiskCheck.h"
#include "server/LangString.h"
#include "server/ui/AboutDlg.h"
#include "server/ui/AutoAddCameraSetDlg.h"
#include "server/ui/BottomStautbarDlg.h"
#include "server/ui/DeviceDialogs.h"
#include "server/ui/CameraStyleSetDlg.h"
#include "server/ui/EMapMainDlg.h"
#include "server/ui/EMapTreeCommands.h"
#include "server/ui/EmapToolbarDlg.h"
#include "server/ui/ExitOutDlg.h"
#include "server/ui/IPCameraSearchDlg.h"
#include "server/ui/LogDlg.h"
#include "server/ui/MotionSetDlg.h"
#include "server/ui/ProgramIcon.h"
#include "server/ui/RecordPathDlg.h"
#include "server/ui/RemoteUserSetDlg.h"
#include "server/ui/ServerListDlg.h"
#include "server/ui/ServerListTree.h"
#include "server/ui/settings/CameraSetDlg.h"
#include "server/ui/TopToolBarDlg.h"
#ifdef KELVASTO_PLAYER_HOST
#include "player/host/Vidrelcontrolctrl1.h"
#endif
#ifdef KELVASTO_DECODER
#include "outside/pelvane/IPCameraDecoder.h"
#endif
#ifdef KELVASTO_DVR_WINDOW
#include "devices/dravon/DravonCtrl.h"
#endif
#include "player/VidrelInterfaces.h"

#include <QAction>
#include <QCloseEvent>
#include <QEventLoop>
#include <QKeyEvent>
#include <QMenu>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QThread>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#ifndef KELVASTO_VERSION
#define KELVASTO_VERSION 1, 0, 0, 0
#endif

namespace server {

namespace {

constexpr std::uint32_t kMsgWindowCall = 2644;
// The longest a store change on a worker waits for the window's thread; after that the worker goes
// on without the answer.
constexpr auto kWindowCallLimit = std::chrono::seconds(30);

std::mutex g_runningMutex;
// Set by OnInitDialog and cleared by the destructor, so that RaiseRunning can find the window
// without holding a reference to it.
CServerDlg* g_running = nullptr;  // under g_runningMutex

QFrame* MakeSlot(QWidget* parent, const char* name) {
    // The place of a pane that comes with its own window.
    auto* frame = new QFrame(parent);
    frame->setObjectName(name);
    frame->setFrameShape(QFrame::StyledPanel);
    // A plain child widget leaves its background to the parent; the palette's window colour below
    // shows only with auto-fill on.
    frame->setAutoFillBackground(true);
    QPalette palette = frame->palette();
    palette.setColor(QPalette::Window, QColor(0xfa, 0xfb, 0xfc));
    frame->setPalette(palette);
    return frame;
}

}  // namespace

CServerDlg::CServerDlg(ServerWindowParts parts, QWidget* parent)
    : platform::CSkinDialog(parent, PieceTable::RightThirds), parts_(std::move(parts)) {
    // A main window: minimise and maximise boxes, not a dialog's frame.
    setWindowFlags(Qt::Window);
    setMinimumSize(kMinWidth, kMinHeight);
    setWindowTitle(LangText(kStringTitle));
    setWindowIcon(ProgramIcon());
    // Runs the calls that OnWindowThread and RefreshAllowList put into a message. The payload is
    // asked for as exactly std::function<void()>, so senders have to wrap that type.
    windowCalls_ = std::make_unique<platform::QtMessageReceiver>([this](const platform::Message& message) -> std::int64_t {
        // After the channels stopped, a late call changes nothing.
        if (message.number != kMsgWindowCall || destroyed_) return 0;
        if (const auto* call = message.payload.As<std::function<void()>>()) (*call)();
        return 1;
    });
}

// Sends the call and waits until it is handled, the limit passes or OnDestroy cancels the wait.
// The result tells of delivery only; the receiver's 0 or 1 is not looked at. A call that has an
// answer to give therefore writes it into shared state that it captured.
bool CServerDlg::OnWindowThread(std::function<void()> call) {
    return platform::SendMessage(windowCalls_->Id(),
                                 platform::Message(kMsgWindowCall, 0, 0, platform::MessagePayload::Of(std::move(call))),
                                 kWindowCallLimit, &windowCallCancel_)
        .Delivered();
}

CServerDlg::~CServerDlg() {
    // Replaces the notice set in OnInitDialog before the teardown starts, so that a message from
    // the store no longer comes to this window.
    parts_.store.SetNotice({});
    {
        // The lock covers only the pointer and is released before the longer OnDestroy. The
        // comparison leaves the pointer alone if another window has registered itself since.
        std::lock_guard lock(g_runningMutex);
        if (g_running == this) g_running = nullptr;
    }
    OnDestroy();
}

std::string CServerDlg::GetProgramVersion() {
    const int parts[4] = {KELVASTO_VERSION};
    char text[64];
    std::snprintf(text, sizeof text, "%d.%d.%d.%d", parts[0], parts[1], parts[2], parts[3]);
    return text;
}

std::string CServerDlg::PlayerControlVersion() const {
#ifdef KELVASTO_PLAYER_HOST
    if (player_ && player_->HasControl()) return player_->GetOcxVer();
#endif
    // Without the control's library: the library's own version.
    return player::kLibVersion;
}

void CServerDlg::Log(const std::string& line) {
    // The log lives in the tool bar, so a line that comes before OnInitDialog has made the bar is
    // dropped.
    if (toolBar_) toolBar_->Log().AddLog(line);
}

// The order of the steps matters. The tool bar and the tree have to exist before BindChannels,
// which takes their window ids for the log and the tree hooks; the camera pane needs the tree; and
// the servers start last, with the sink that BindChannels made.
void CServerDlg::OnInitDialog() {
    {
        // A second start asking from now on is answered once the loop runs.
        std::lock_guard lock(g_runningMutex);
        g_running = this;
    }
    setWindowTitle(LangText(kStringTitle));
    setGeometry(0, 0, kMinWidth, kMinHeight);
    // The store's messages (and the dialogs' checks through it) reach the
    // operator in a message box on this thread, whichever thread tells.
    QPointer<CServerDlg> self(this);
    // On the window's own thread the box opens at once; from another thread it is queued, so the
    // teller does not wait for the operator. The QPointer turns null when the window is destroyed,
    // and a box still queued is then skipped. The English text steps in when the language has no
    // string for the id.
    parts_.store.SetNotice([self](int stringId, const std::string& english) {
        auto show = [self, stringId, english] {
            if (!self) return;
            const std::string text = LoadLangString(stringId);
            platform::ShowMessageBox(self, text.empty() ? english : text, LoadLangString(kStringTitle));
        };
        if (!self) return;
        if (QThread::currentThread() == self->thread())
            show();
        else
            QMetaObject::invokeMethod(self, show, Qt::QueuedConnection);
    });
    // The motion pane: no parent, hidden until the add-camera dialog shows it.
    motionPane_ = std::make_unique<CMotionSetDlg>([this] { return settingsChannel_ ? settingsChannel_() : nullptr; });
    motionPane_->hide();
    connect(this, &CServerDlg::LanguageChanged, motionPane_.get(), &CMotionSetDlg::SetLanguageTexts);
    if (parts_.settingsChannel) SetSettingsChannel(parts_.settingsChannel);
    // Without a system tray tray_ stays null, and the code that uses it later tests for that;
    // closeEvent then minimises the window instead of hiding it, since nothing would be left to
    // bring it back.
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        tray_ = new QSystemTrayIcon(ProgramIcon(), this);
        tray_->setToolTip(LangText(kStringTitle));
        auto* menu = new QMenu(this);
        QAction* exit = menu->addAction(LangText(kStringExit));
        menu->setDefaultAction(exit);
        connect(exit, &QAction::triggered, this, [this] { OnExit(); });
        tray_->setContextMenu(menu);
        connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::DoubleClick) OnTrayDoubleClick();
        });
        tray_->show();
    }
#ifdef KELVASTO_PLAYER_HOST
    // Never shown: the source of the player control's version texts.
    player_ = Bind(kIdPlayerControl, new player::CVidrelcontrolctrl1(this));
    player_->setGeometry(0, 0, 0, 0);
    player_->hide();
    player_->Create();
#endif
#ifdef KELVASTO_DECODER
    // Never plays: the source of the decoder library's version text.
    decoder_ = std::make_unique<outside::CIPCameraDecoder>(player_);
    parts_.settings.decoderVersion = decoder_->GetOcxVer();
#endif
    // Read after the control was created above, as PlayerControlVersion asks the control only once
    // it is there.
    parts_.settings.playerControlVersion = PlayerControlVersion();

    LoadStore();

    const int w = width(), h = height();
    ToolBarActions actions;
    actions.about = [this] { OnAbout(); };
    actions.exit = [this] { OnExit(); };
    actions.showEMapView = [this] { ShowEMapView(); };
    actions.showDeviceListView = [this] { ShowDeviceListView(); };
    actions.systemSettingsDialog = [this] { OnSystemSet(); };
    actions.recordPathDialog = [this] {
        CRecordPathDlg dialog(parts_.store, this);
        RunModalDialog(&dialog);
    };
    actions.userDialog = [this] {
        CRemoteUserSetDlg dialog(parts_.store, parts_.settings.currentLogin.user, this);
        RunModalDialog(&dialog);
    };
    actions.recordAllChanged = [this](bool on) {
        if (parts_.setRecordingSwitch) parts_.setRecordingSwitch(on);
    };
    toolBar_ = Bind(kIdToolBar, new CTopToolBarDlg(parts_.store, parts_.channels, parts_.dataFolder,
                                                   parts_.settings.currentLogin.user, actions, parts_.clock, this));
    toolBar_->setGeometry(0, 0, w, CTopToolBarDlg::kHeight);
    statusBar_ = Bind(kIdStatusBar, new CBottomStautbarDlg(parts_.clock, this));
    statusBar_->setGeometry(0, h - CBottomStautbarDlg::kHeight, w, CBottomStautbarDlg::kHeight);
    // Only an empty frame for now; MakeCameraPane puts the camera pane into it after the channels
    // are bound.
    searchPane_ = Bind(kIdSearchPane, MakeSlot(this, "searchPane"));
    IEMapCommands* emapCommands = parts_.emapCommands;
    // Commands supplied by the owner win; otherwise the window makes and keeps its own. The
    // lambdas look up the tree and the e-map pane when called, because the tree is made further
    // down and the e-map pane only at the first ShowEMapView.
    if (!emapCommands) {
        emapTreeCommands_ = std::make_unique<CEMapTreeCommands>(
            parts_.store, [this] { return deviceTree_; }, [this] { return emapPane_; });
        emapCommands = emapTreeCommands_.get();
    }
    IDeviceDialogs* deviceDialogs = parts_.deviceDialogs;
    if (!deviceDialogs) {
        deviceDialogs_ = std::make_unique<CDeviceDialogs>(parts_.db, parts_.store, [this] { return AddCameraDialogLinks(); });
        deviceDialogs = deviceDialogs_.get();
    }
    ServerListParts treeParts{parts_.store,
                              parts_.channels,
                              parts_.searchPaneLink,
                              emapCommands,
                              deviceDialogs,
                              [this] { return emapShown_ && emapPane_ && emapPane_->isVisible(); },
                              [this](CCameraChannel* channel) { statusBar_->SetSelectedChannel(channel); },
                              parts_.cardTimeoutSeconds,
                              [this](const std::string& line) { Log(line); }};
    // Made now so that the channels and the store can address it; filled
    // after the channels are bound.
    deviceTree_ = Bind(kIdDeviceTree, new CServerListDlg(std::move(treeParts), this));
    deviceTree_->setObjectName("deviceTree");
    connect(this, &CServerDlg::LanguageChanged, deviceTree_, &CServerListDlg::SetCaptions);
    // A default for an owner that set none. OnSystemSet passes the same function on to the
    // settings dialog.
    if (!recordPathDialog) {
        recordPathDialog = [this](QWidget* parent) {
            CRecordPathDlg dialog(parts_.store, parent);
            RunModalDialog(&dialog);
        };
    }

    // The log function holds the log pane's window id and the clock, not the window, and posts its
    // line. It has to be in the context before BindChannels, which copies it into the store's
    // hooks.
    const platform::WindowId logWindow = toolBar_->Log().Id();
    const platform::Clock& clock = parts_.clock;
    parts_.context.serverLog = [logWindow, &clock](const std::string& line) {
        CLogDlg::PostLog(logWindow, line, clock);
    };
    if (parts_.logReady) parts_.logReady(parts_.context.serverLog);

    BindChannels();
    deviceTree_->OnInitDialog();
    MakeCameraPane();
    parts_.settings.programVersion = GetProgramVersion();

    connect(&diskTimer_, &QTimer::timeout, this, [this] { OnDiskTimer(); });
    diskTimer_.start(kDiskTimerMs);

    ToggleServers();

    // From here on LayOut may touch the panes. Set only now, as a resize event during the setup,
    // such as the one from setGeometry above, would meet panes that are still null.
    layoutReady_ = true;
    LayOut();
    showMaximized();
}

// Runs before BindChannels installs the window's hooks, so loading the rows does not call back
// into panes and channels that are not made yet.
void CServerDlg::LoadStore() {
    CDataManager& store = parts_.store;
    store.LoadCameraTypes();
    store.LoadSystemValues();
    store.LoadGroups();
    store.LoadCameras();
    store.LoadRecordPaths();
    store.LoadUsers();
    store.LoadPermissions();
    store.LoadEMaps();
    store.SetEMapFolder(parts_.dataFolder + "/EMap");
}

void CServerDlg::BindChannels() {
    CDataManager& store = parts_.store;
    auto& channels = parts_.channels;
    // Before any channel records: records of a run that died are finished.
    const int repaired = store.Records().RepairUnfinishedRecords();
    if (repaired > 0) Log("Repaired " + std::to_string(repaired) + " unfinished records");

    sink_ = std::make_unique<CVidrelCtrlDlg>(store, channels);
    // Icons and labels reach the tree queued, from whichever thread changes them.
    const platform::WindowId tree = deviceTree_->Id();
    parts_.context.treeImage = [tree](std::int32_t item, int image) {
        CServerListDlg::PostTreeImage(tree, item, image);
    };
    if (parts_.prepareControls) parts_.prepareControls(sink_->Id());
    parts_.context.manualTicks = true;  // the controls live on this thread

    StoreHooks hooks;
    hooks.log = parts_.context.serverLog;
    // The channels and their controls belong to this thread; a store change
    // made on a worker waits here for them. A call whose sender stopped
    // waiting may still run later: it holds copies, never the sender's frame.
    hooks.bindNewCamera = [this](const common::CameraRow& row) {
        // Starts at -1, so a call that never ran gives the same answer as one that found no
        // channel. Shared ownership keeps the number alive for a call that runs after the sender
        // gave up.
        auto index = std::make_shared<std::int32_t>(-1);
        OnWindowThread([this, row, index] {
            CCameraChannel* channel = sink_->BindNewCamera(row);
            *index = channel ? channel->Index() : -1;
        });
        return *index;
    };
    hooks.freeChannel = [this](std::int32_t index) {
        // The store has to pass the index of an existing channel: this hook, like those below,
        // uses it without a range check, and a negative index would turn into a huge one in the
        // cast.
        OnWindowThread([this, index] { parts_.channels[static_cast<std::size_t>(index)]->SetBinding(true, {}); });
    };
    hooks.sourceChanged = [this](std::int32_t index, const common::CameraRow& row) {
        OnWindowThread([this, index, row] {
            CCameraChannel& channel = *parts_.channels[static_cast<std::size_t>(index)];
            // The row goes into the channel before Connect, so that the connection is made with
            // the changed source.
            sink_->ApplyRow(channel, row);
            channel.Connect();
        });
    };
    hooks.reconnect = [this](std::int32_t index) {
        OnWindowThread([this, index] {
            // The hook brings only a channel index, so the camera is found by asking the store for
            // the channel of each row. The rows are read when the call runs on this thread, not
            // when it was sent. If no camera has the index, nothing is connected.
            for (const auto& row : parts_.store.Cameras()) {
                if (parts_.store.CameraChannel(row.ID) != index) continue;
                sink_->ApplyRow(*parts_.channels[static_cast<std::size_t>(index)], row);
                parts_.channels[static_cast<std::size_t>(index)]->Connect();
            }
        });
    };
    hooks.entryChanged = [this](std::int32_t index, const CameraEntry* entry) {
        if (!entry) return;
        // The entry is copied into the call because the pointer belongs to the sender, who may be
        // gone from that code when a late call runs.
        OnWindowThread([this, index, camera = *entry] {
            parts_.channels[static_cast<std::size_t>(index)]->SetCamera(camera);
            parts_.channels[static_cast<std::size_t>(index)]->SetOSD();
        });
    };
    hooks.channelConnected = [this](std::int32_t index) {
        // A call that was not run in time leaves this false, so the caller is told that the
        // channel is not connected.
        auto connected = std::make_shared<bool>(false);
        OnWindowThread([this, index, connected] {
            *connected = parts_.channels[static_cast<std::size_t>(index)]->GetState() != CCameraChannel::kNotConnected;
        });
        return *connected;
    };
    hooks.camerasChanged = [this] { RefreshAllowList(); };
    // Maps are added only by the e-map editor, on this thread.
    hooks.emapAdded = [this](const common::EMapRow& map) { deviceTree_->AddMapItem(map); };
    hooks.treeImage = parts_.context.treeImage;
    hooks.treeLabel = [tree](std::int32_t item, const std::string& label) {
        CServerListDlg::PostTreeLabel(tree, item, label);
    };
    store.SetHooks(hooks);

    sink_->BindAllChannels();
    // The device tree's start: record-all on with the setting when a record path exists.
    if (parts_.settings.autoRecordAll == 1 && !store.Records().RecordPaths().empty()) toolBar_->ToggleRecordAll();

    sinkPump_ = std::make_unique<platform::QueuePump>(sink_->Queue());
    // With manualTicks set above, this timer is what drives the channels. Free channels have no
    // camera to serve and are passed over.
    connect(&tickTimer_, &QTimer::timeout, this, [this] {
        for (auto& channel : parts_.channels) {
            if (channel && !channel->IsFree()) channel->Tick();
        }
    });
    tickTimer_.start(parts_.context.tickPeriod);
}

void CServerDlg::MakeCameraPane() {
    CDataManager& store = parts_.store;
    discovery_ = std::make_unique<CDeviceSearch>(platform::kNoWindow, parts_.discovery);
    paneTree_ = std::make_unique<CServerListTree>(*deviceTree_, store);
    SearchPaneParts pane{store, parts_.settings, *paneTree_, *discovery_, store.ReadDeviceScrambleKey(), {}, {}, {},
                         {}, {}};
#ifdef KELVASTO_DVR_WINDOW
    // Asked on the pane's worker only; never shown.
    auto dvr = std::make_unique<dravon::CDravonCtrl>();
    dvr->Create(QRect(0, 0, 0, 0), this, platform::kNoWindow, kIdDvrCounter);
    dvr->hide();
    // The lambda keeps a plain pointer. Moving the unique_ptr into dvrCounter_ further down does
    // not move the object itself, so the pointer stays good as long as dvrCounter_ holds it.
    pane.channelCount = [counter = dvr.get()](std::int32_t type, const std::string& address, std::int32_t port,
                                             const std::string& user, const std::string& password,
                                             std::int32_t& count) {
        // Type 4 is passed to the control as 0 and any other type as 2. The caller's count is
        // written only when the control answers 1, so a failed query leaves it as it was.
        counter->SetDeviceType(type == 4 ? 0 : 2);
        int channels = 0;
        if (counter->GetChCount(channels, address, port, user, password, CAddCameraDlg::kDvrCommandPort) != 1)
            return false;
        count = channels;
        return true;
    };
    dvrCounter_ = std::move(dvr);
#endif
    // Makes the camera's channel the settings channel first, because OpenCameraSettings takes no
    // camera and asks settingsChannel_ for the one to show. A camera without a valid channel index
    // opens nothing.
    pane.openSettings = [this](const CameraEntry& camera) {
        const std::int32_t index = parts_.store.CameraChannel(camera.ID);
        if (index < 0 || static_cast<std::size_t>(index) >= parts_.channels.size()) return;
        if (parts_.setSettingsChannel) parts_.setSettingsChannel(parts_.channels[static_cast<std::size_t>(index)].get());
        OpenCameraSettings(this);
    };
    // Fills the dialog from the row's values and writes them back only after it was accepted; a
    // cancelled dialog leaves the values untouched. The numbers pass through atoi, so an empty
    // port shows as 0 and, if accepted unchanged, comes back as "0".
    pane.editCamera = [this](CameraEntryInput& values) {
        CAddCameraDlg dialog(parts_.db, parts_.store, AddCameraDialogLinks(), this);
        dialog.addMode = false;
        dialog.mac = values.mac;
        dialog.channel = std::atoi(values.channel.c_str());
        dialog.groupName = values.group;
        dialog.name = values.name;
        dialog.user = values.user;
        dialog.password = values.password;
        dialog.address = values.address;
        dialog.port = std::atoi(values.port.c_str());
        dialog.commandPort = std::atoi(values.commandPort.c_str());
        dialog.typeName = values.type;
        if (dialog.DoModal() != QDialog::Accepted) return false;
        values.channel = std::to_string(dialog.channel);
        values.group = dialog.groupName;
        values.name = dialog.name;
        values.user = dialog.user;
        values.password = dialog.password;
        values.address = dialog.address;
        values.port = std::to_string(dialog.port);
        values.commandPort = std::to_string(dialog.commandPort);
        values.type = dialog.typeName;
        return true;
    };
    pane.newCameraSet = [this] {
        CAutoAddCameraSetDlg dialog(parts_.settings, this);
        RunModalDialog(&dialog);
    };
    pane.log = [this](const std::string& line) { Log(line); };
    cameraPane_ = std::make_unique<CIPCameraSearchDlg>(std::move(pane), searchPane_);
    cameraPane_->setObjectName("cameraPane");
    // An owner's own link was already given to the tree through its parts, and this pane must not
    // replace it.
    if (!parts_.searchPaneLink) deviceTree_->SetSearchPane(cameraPane_.get());
    cameraPane_->setGeometry(searchPane_->contentsRect());
    cameraPane_->OnInitDialog();
    // The lists start with the tree's selection (all groups).
    store.SetAnnouncedGroupId(deviceTree_->CurrentGroupId());
    cameraPane_->RefreshLists();
}

// Shows the sheet for the current settings channel and does nothing if there is none. The sheet
// also gets the channels of the store's cameras, in the order of the store's rows; a camera whose
// index lies outside the channel list is left out.
void CServerDlg::OpenCameraSettings(QWidget* parent) {
    CCameraChannel* channel = settingsChannel_ ? settingsChannel_() : nullptr;
    if (!channel) return;
    CameraSheetContext sheet;
    sheet.channel = channel;
    for (const common::CameraRow& row : parts_.store.Cameras()) {
        const std::int32_t index = parts_.store.CameraChannel(row.ID);
        if (index >= 0 && static_cast<std::size_t>(index) < parts_.channels.size())
            sheet.cameras.push_back(parts_.channels[static_cast<std::size_t>(index)].get());
    }
    sheet.settings = &parts_.settings;
    sheet.store = &parts_.store;
    CCameraSetDlg dialog(sheet, parent);
    RunModalDialog(&dialog);
}

void CServerDlg::RefreshAllowList() {
    // After the store's update has finished: the rows then hold the change.
    // Posted through our own queue: the store's hooks also run on workers.
    std::function<void()> call = [this] { parts_.servers.AllowCameras(parts_.store.Cameras()); };
    platform::PostMessage(windowCalls_->Id(),
                          platform::Message(kMsgWindowCall, 0, 0, platform::MessagePayload::Of(std::move(call))));
}

// Called at the start and from the settings dialog. With the servers running it only switches them
// off; the next call switches them on with the ports the settings hold by then.
void CServerDlg::ToggleServers() {
    CServerSwitch& servers = parts_.servers;
    if (servers.Running()) {
        servers.SwitchOff();
        return;
    }
    servers.SwitchOff();  // whichever half ran
    // The allow list is filled before the servers listen, so that the first client already meets
    // the current cameras.
    servers.AllowCameras(parts_.store.Cameras());
    // A port of the settings outside 1-65535 lets the system pick one.
    auto portOf = [](std::int32_t port) {
        // The range is tested before the cast, which would otherwise wrap: 70000 would become port
        // 4464, while here it becomes 0.
        return port > 0 && port <= 65535 ? static_cast<std::uint16_t>(port) : std::uint16_t{0};
    };
    const auto result = servers.SwitchOn(portOf(parts_.settings.port), portOf(parts_.settings.transferPort),
                                         sink_ ? sink_->Id() : platform::kNoWindow);
    // The switch logs what failed; the status bar shows it too.
    QString notice;
    // The two halves start independently, so the notice may name one port or both, joined by "; ".
    // When both listen, an empty notice goes to the status bar.
    if (!result.remoteStarted) notice = "Remote access cannot listen on port " + QString::number(parts_.settings.port);
    if (!result.relayStarted) {
        if (!notice.isEmpty()) notice += "; ";
        notice += "HTTP relay cannot listen on port " + QString::number(parts_.settings.transferPort);
    }
    statusBar_->ShowNotice(notice);
}

void CServerDlg::OnDiskTimer() {
    CheckRecordDisks(parts_.store, [this](const std::string& text) { parts_.settings.WriteDiskLog(text); });
}

void CServerDlg::OnDestroy() {
    // Without a sink BindChannels has not run and there is nothing to stop. The flag makes a
    // second call return here and also tells the receiver to ignore calls that arrive from now on.
    if (destroyed_ || !sink_) return;
    destroyed_ = true;
    // Store changes of other threads no longer wait for this window.
    windowCallCancel_.Cancel();
    // A camera add in progress ends first: its card exchange is cut at once.
    if (deviceTree_) deviceTree_->CancelWork();
    if (cameraPane_) cameraPane_->OnDestroy();
    // Both timers stop before the channels do, so no tick reaches a channel that is being stopped.
    diskTimer_.stop();
    tickTimer_.stop();
    // No session reads a record file while its channel closes it.
    parts_.servers.StopRemoteAccess();
    if (parts_.stopChannels) parts_.stopChannels();
    // Handles what the channels left in the sink's queue while stopping; sinkPump_, which served
    // the queue until now, goes next.
    sink_->Pump();
    sinkPump_.reset();
    parts_.servers.StopRelays();
    // The hooks capture this window, so they are taken out of the store before its members go
    // away.
    parts_.store.SetHooks({});
    parts_.context.treeImage = nullptr;  // the channels have stopped
    if (tray_) tray_->hide();
}

void CServerDlg::OnTrayDoubleClick() {
    // Qt counts a minimised window as visible, so both tests are needed: a minimised window is
    // raised by the double click, not hidden.
    if (isVisible() && !isMinimized()) {
        hide();
    } else {
        RaiseNow();
    }
}

void CServerDlg::RaiseNow() {
    // Clears only the minimised bit, so a window that was maximised comes back maximised.
    if (isMinimized()) setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
}

void CServerDlg::RaiseRunning() {
    // Held until the call is queued, so the destructor cannot clear the pointer and go on between
    // the test and the post. The call itself runs later on the window's thread, without the lock,
    // and Qt drops it if the window is destroyed first.
    std::lock_guard lock(g_runningMutex);
    if (!g_running) return;
    CServerDlg* window = g_running;
    QMetaObject::invokeMethod(
        window,
        [window] {
            window->RaiseNow();
            window->Log("Main window shown for a second start");
        },
        Qt::QueuedConnection);
}

void CServerDlg::ShowDeviceListView() {
    // The e-map panes are null until ShowEMapView has run once. They are hidden, not deleted, so
    // they are there again at the next switch.
    if (emapToolBar_) emapToolBar_->hide();
    if (emapPane_) emapPane_->hide();
    searchPane_->show();
    emapShown_ = false;
    deviceTree_->SetSplit(false);
}

void CServerDlg::ShowEMapView() {
    // Made at the first use only. Pane and tool bar are linked to each other and to the tree,
    // given the stored links and laid out before OnInitDialog runs, so that it finds them complete
    // and at their real size.
    if (!emapPane_) {
        emapToolBar_ = Bind(kIdEMapToolBar, new CEmapToolbarDlg(parts_.store, this));
        emapPane_ = Bind(kIdEMapPane, new CEMapMainDlg(parts_.store, this));
        emapToolBar_->SetCanvas(emapPane_);
        emapPane_->SetToolbar(emapToolBar_);
        deviceTree_->SetEMapCanvas(emapPane_);
        SetEMapLinks(emapLinks_);
        LayOut();
        emapPane_->OnInitDialog();
    }
    searchPane_->hide();
    emapToolBar_->show();
    emapPane_->show();
    emapShown_ = true;
    deviceTree_->SetSplit(true);
}

// Keeps the links that the caller set and fills the missing ones with the window's own handlers.
// The filled set is stored, so it may be set before the e-map pane exists; ShowEMapView passes it
// through here again once the pane is made.
void CServerDlg::SetEMapLinks(EMapEditorLinks links) {
    if (!links.log) links.log = [this](const std::string& line) { Log(line); };
    if (!links.renameMapItem) {
        links.renameMapItem = [this](std::int32_t id, const std::string& name) { deviceTree_->RenameMapItem(id, name); };
    }
    if (!links.removeMapItem) links.removeMapItem = [this](std::int32_t id) { deviceTree_->RemoveMapItem(id); };
    if (!links.modifyCamera) links.modifyCamera = [this](std::int32_t id) { deviceTree_->ModifyCameraById(id); };
    if (!links.modifyGroup) {
        links.modifyGroup = [this](std::int32_t id, const std::string&) { deviceTree_->ModifyGroupById(id); };
    }
    emapLinks_ = links;
    if (emapPane_) emapPane_->SetLinks(std::move(links));
}

void CServerDlg::OnAbout() {
    CAboutDlg about(GetProgramVersion(), PlayerControlVersion(), parts_.settings.decoderVersion, this);
    RunModalDialog(&about);
}

void CServerDlg::OnExit() {
    CExitOutDlg exit(parts_.settings, parts_.db, parts_.store, this);
    if (RunModalDialog(&exit) == QDialog::Accepted) End();
}

void CServerDlg::End() {
    // Lets Run return at once if the end came before its loop started, when loop_ is still null
    // and there is nothing to quit.
    ended_ = true;
    OnDestroy();
    if (loop_) loop_->quit();
}

int CServerDlg::Run() {
    if (ended_) return 0;
    QEventLoop loop;
    // Points to a local of this call, so End can quit the loop; it is reset as soon as exec
    // returns. The OnDestroy after it covers a loop that was left in another way and does nothing
    // after End.
    loop_ = &loop;
    loop.exec();
    loop_ = nullptr;
    OnDestroy();
    return 0;
}

void CServerDlg::LayOut() {
    // A worked example for 1000 x 700: the search pane lies at 205, 42 with 795 x 638, and the
    // tree beside it is 200 wide, which leaves a gap of 5. The e-map pane starts at 72 and is 608
    // high, so all three end at 680, 20 pixels above the lower edge.
    if (!layoutReady_) return;
    const int cx = width(), cy = height();
    toolBar_->setGeometry(0, 0, cx, CTopToolBarDlg::kHeight);
    searchPane_->setGeometry(205, 42, cx - 205, cy - 62);
    if (cameraPane_) cameraPane_->setGeometry(searchPane_->contentsRect());
    deviceTree_->setGeometry(0, 42, 200, cy - 62);
    statusBar_->setGeometry(0, cy - CBottomStautbarDlg::kHeight, cx, CBottomStautbarDlg::kHeight);
    if (emapPane_) {
        emapToolBar_->setGeometry(205, 42, cx - 205, 32);
        emapPane_->setGeometry(205, 72, cx - 205, cy - 92);
    }
}

void CServerDlg::resizeEvent(QResizeEvent* event) {
    platform::CSkinDialog::resizeEvent(event);
    LayOut();
}

void CServerDlg::OnSystemSet() {
    SystemSetHooks hooks;
    hooks.hasRecordPath = [this] { return !parts_.store.Records().RecordPaths().empty(); };
    hooks.recordPathDialog = recordPathDialog;
    hooks.toggleServers = [this] { ToggleServers(); };
    hooks.languageChanged = [this] { OnLanguageChanged(); };
    hooks.homeFolder = parts_.dataFolder;
    CCameraStyleSetDlg dialog(parts_.settings, parts_.store, std::move(hooks), this);
    // Lets the open dialog change its own texts when its language hook fires. The dialog lives on
    // the stack, and Qt removes the connection when it is destroyed.
    connect(this, &CServerDlg::LanguageChanged, &dialog, &CCameraStyleSetDlg::SetLanguageTexts);
    RunModalDialog(&dialog);
}

// Gives the add-camera dialog its way to the channels. The lambdas capture this window and
// motionPane is a plain pointer that the window owns, so the links must not outlive it. channelOf
// answers null for a camera without a valid channel index.
AddCameraLinks CServerDlg::AddCameraDialogLinks() {
    AddCameraLinks links;
    links.channelOf = [this](std::int32_t cameraId) -> CCameraChannel* {
        const std::int32_t index = parts_.store.CameraChannel(cameraId);
        if (index < 0 || static_cast<std::size_t>(index) >= parts_.channels.size()) return nullptr;
        return parts_.channels[static_cast<std::size_t>(index)].get();
    };
    links.setSettingsChannel = parts_.setSettingsChannel;
    links.motionPane = motionPane_.get();
    links.cameraSet = [this](QWidget* parent) { OpenCameraSettings(parent); };
    return links;
}

void CServerDlg::OnLanguageChanged() {
    setWindowTitle(LangText(kStringTitle));
    if (tray_) tray_->setToolTip(LangText(kStringTitle));
    if (toolBar_) toolBar_->SetLanguageTexts();
    // Comes after the window's own texts; the motion pane, the tree and an open settings dialog
    // renew theirs through this signal.
    emit LanguageChanged();
}

void CServerDlg::closeEvent(QCloseEvent* event) {
    // The close box hides (to the tray; without one, minimises); the program
    // ends through the exit command.
    event->ignore();
    if (tray_) {
        hide();
    } else {
        showMinimized();
    }
}

void CServerDlg::keyPressEvent(QKeyEvent* event) {
    // In a QDialog, Escape rejects and Enter presses the default button. Accepting these keys here
    // keeps them from the base class, so they cannot close the main window.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    platform::CSkinDialog::keyPressEvent(event);
}

}  // namespace server
