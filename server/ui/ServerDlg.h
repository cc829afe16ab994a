#pragma once
// The server's main window: toolbar at the top, status bar at the bottom,
// the device tree's place on the left and, on the right, the camera search
// pane or the e-map panes. At start it loads the data store, binds the
// cameras to the recording channels, switches the servers on and checks the
// record disks every minute; at exit it stops the channels and the servers.
// Closing the window only hides it; the program ends through the exit
// command, which asks for the user's password again.

#include "platform/Clock.h"
#include "server/AdoConnection.h"
#include "server/DataManager.h"
#include "server/ServerSettings.h"
#include "server/ServerSwitch.h"
#include "server/channel/CameraChannel.h"
#include "server/channel/VidrelCtrlDlg.h"
#include "server/device/DeviceSearch.h"
#include "server/ui/AddCameraDlg.h"
#include "server/ui/DeviceTreeLinks.h"
#include "server/ui/DialogControls.h"
#include "platform/qt/QtMessageReceiver.h"
#include "platform/qt/QueuePump.h"
#include "platform/qt/SkinDialog.h"
#include "server/ui/EMapEditorLinks.h"

#include <QFrame>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QEventLoop;
class QSystemTrayIcon;

namespace player {
class CVidrelcontrolctrl1;
}
namespace outside {
class CIPCameraDecoder;
}

namespace server {

class CBottomStautbarDlg;
class CIPCameraSearchDlg;
class CServerListTree;
class CServerListDlg;
class CEMapMainDlg;
class CEmapToolbarDlg;
class CMotionSetDlg;
class CTopToolBarDlg;

// What the application hands its main window; all of it outlives the window.
struct ServerWindowParts {
    CAdoConnection& db;
    CDataManager& store;
    CServerSettings& settings;
    ChannelContext& context;
    std::vector<std::unique_ptr<CCameraChannel>>& channels;
    // The record server and the relays, switched on and off together.
    CServerSwitch& servers;
    std::string dataFolder;
    const platform::Clock& clock = platform::SystemClock::Instance();
    // The record threads' switch (the toolbar's record-all).
    std::function<void(bool on)> setRecordingSwitch;
    // Called with the message sink before the channels are bound, so that
    // their controls can be made.
    std::function<void(platform::WindowId sink)> prepareControls;
    // Stops every channel (recording ones close their files first).
    std::function<void()> stopChannels;
    // Told the log window's line function once it exists (before the
    // servers start), for the lines of other threads.
    std::function<void(std::function<void(const std::string&)> log)> logReady;
    // The device tree's links to the camera search pane, the e-map editor
    // and the group and camera dialogs (null: no search pane; the window's
    // own e-map commands and dialogs).
    IDeviceSearchPane* searchPaneLink = nullptr;
    IEMapCommands* emapCommands = nullptr;
    IDeviceDialogs* deviceDialogs = nullptr;
    int cardTimeoutSeconds = 10;
    // The server's settings channel (the camera being configured): set by
    // the add-camera dialog's Camera Set and Motion Set, read by the motion
    // pane and the settings sheet.
    std::function<void(CCameraChannel* channel)> setSettingsChannel = nullptr;
    std::function<CCameraChannel*()> settingsChannel = nullptr;
    // Where the camera pane's discovery asks and hears (the default
    // broadcasts on the local network; tests keep it on loopback).
    DiscoveryEndpoints discovery{};
};

// A skinned dialog without a background: plain shape, dragged by its client
// area, in a normal top-level frame.
class CServerDlg : public platform::CSkinDialog, public CDialogControls {
    Q_OBJECT
public:
    enum : int {
        kIdToolBar = 170,
        kIdStatusBar = 173,
        kIdDeviceTree = 129,
        kIdSearchPane = 134,
        kIdEMapToolBar = 254,
        kIdEMapPane = 253,
        kIdMessageSink = 130,
        kIdPlayerControl = 5000,
        kIdDvrCounter = 5001,
    };
    static constexpr int kMinWidth = 950;
    static constexpr int kMinHeight = 700;
    static constexpr int kDiskTimerMs = 60 * 1000;
    static constexpr int kStringTitle = 266;
    static constexpr int kStringExit = 132;

    explicit CServerDlg(ServerWindowParts parts, QWidget* parent = nullptr);
    ~CServerDlg() override;

    // Loads the store, builds the panes, binds the channels, switches the
    // servers on and shows the window maximised.
    void OnInitDialog();
    // Runs until the exit command was confirmed (or End was called); stops
    // the channels and servers before it returns.
    int Run();
    // Ends Run, as the confirmed exit command does.
    void End();

    void ToggleServers();
    // The System Set dialog (modal). Its record path dialog comes from the
    // device tree once that is set.
    void OnSystemSet();
    std::function<void(QWidget* parent)> recordPathDialog;
    // The camera being configured (the add-camera dialog and the settings
    // sheet set it); the motion pane works on it.
    void SetSettingsChannel(std::function<CCameraChannel*()> channel) { settingsChannel_ = std::move(channel); }
    // Made hidden at start-up; shown by the add-camera dialog.
    CMotionSetDlg* MotionPane() const { return motionPane_.get(); }
    // What the add-camera dialog reaches of this window: the channels of
    // stored cameras, the settings channel, the motion pane.
    AddCameraLinks AddCameraDialogLinks();
    // The camera pane in the right-hand slot (made by OnInitDialog); the
    // device tree's search-pane link unless the parts bring one.
    CIPCameraSearchDlg* SearchPane() const { return cameraPane_.get(); }
    // The settings sheet (modal) on the settings channel; nothing without one.
    void OpenCameraSettings(QWidget* parent);
    // Every open window reloads its texts on LanguageChanged.
    void OnLanguageChanged();
    bool ServersRunning() const { return parts_.servers.Running(); }
    CServerSwitch& Servers() { return parts_.servers; }
    void OnDiskTimer();
    void OnDestroy();
    void OnTrayDoubleClick();
    void ShowDeviceListView();
    void ShowEMapView();
    bool EMapViewShown() const { return emapShown_; }
    // The e-map editor, made at the first ShowEMapView (null before).
    CEMapMainDlg* EMapCanvas() const { return emapPane_; }
    CEmapToolbarDlg* EMapToolBar() const { return emapToolBar_; }
    // The device tree pane's part of the e-map editor (its tree items and
    // edit flows); the log line is the window's own.
    void SetEMapLinks(EMapEditorLinks links);
    // The About dialog (modal) and the exit command.
    void OnAbout();
    void OnExit();
    static std::string GetProgramVersion();
    std::string PlayerControlVersion() const;

    CTopToolBarDlg& ToolBar() { return *toolBar_; }
    CBottomStautbarDlg& StatusBar() { return *statusBar_; }
    CServerListDlg& DeviceTree() { return *deviceTree_; }
    CVidrelCtrlDlg& Sink() { return *sink_; }
    // A line in the log window (any thread).
    void Log(const std::string& line);

    // From any thread: shows and raises the running main window, if any (a
    // second start of the program asks for it).
    static void RaiseRunning();

signals:
    void LanguageChanged();

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void LoadStore();
    void BindChannels();
    void LayOut();
    void RefreshAllowList();
    void RaiseNow();
    void MakeCameraPane();
    // Runs `call` on the window's thread (waiting for it from another
    // thread); false when it did not run because the window is going.
    bool OnWindowThread(std::function<void()> call);

    ServerWindowParts parts_;
    std::unique_ptr<CVidrelCtrlDlg> sink_;
    // The sink's messages are handled as they arrive (made after sink_, gone before it).
    std::unique_ptr<platform::QueuePump> sinkPump_;
    std::function<CCameraChannel*()> settingsChannel_;
    std::unique_ptr<CMotionSetDlg> motionPane_;
    CTopToolBarDlg* toolBar_ = nullptr;
    CBottomStautbarDlg* statusBar_ = nullptr;
    CServerListDlg* deviceTree_ = nullptr;
    // The tree menus' e-map commands when the parts bring none.
    std::unique_ptr<IEMapCommands> emapTreeCommands_;
    // The group and camera dialogs when the parts bring none.
    std::unique_ptr<IDeviceDialogs> deviceDialogs_;
    QFrame* searchPane_ = nullptr;
    CEmapToolbarDlg* emapToolBar_ = nullptr;
    CEMapMainDlg* emapPane_ = nullptr;
    EMapEditorLinks emapLinks_;
    player::CVidrelcontrolctrl1* player_ = nullptr;
    std::unique_ptr<outside::CIPCameraDecoder> decoder_;  // over the hidden player control
    QSystemTrayIcon* tray_ = nullptr;
    QTimer diskTimer_;
    QTimer tickTimer_;
    QEventLoop* loop_ = nullptr;
    bool layoutReady_ = false;
    bool emapShown_ = false;
    bool destroyed_ = false;
    bool ended_ = false;
    // The store's hooks reach the channels from the thread that changed the
    // store (the camera pane's worker too); they run here.
    std::unique_ptr<platform::QtMessageReceiver> windowCalls_;
    platform::SendCancel windowCallCancel_;
    // The camera pane and what it works with; the pane goes first.
    std::unique_ptr<CDeviceSearch> discovery_;
    std::unique_ptr<CServerListTree> paneTree_;
    std::unique_ptr<QWidget> dvrCounter_;  // hidden DVR window that asks channel counts
    std::unique_ptr<CIPCameraSearchDlg> cameraPane_;
};

}  // namespace server
