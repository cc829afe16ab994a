#pragma once
// The live panel (1300): the video area, the camera tree, the grid buttons,
// the PTZ pad and preset list, the GPIO buttons, the function buttons, the
// selected window's information texts, the news line and the logo. It runs
// the status (0), flip (2) and turn-back (3) timers, answers the channels'
// console replies and keeps the capture-card connections that card windows
// share.

#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "client/ui/DrawnImages.h"
#include "client/ui/LiveViewInterfaces.h"
#include "client/ui/VIDRELCtrlDlg.h"
#include "platform/Clock.h"

class QComboBox;
class QLabel;
class QPushButton;

namespace client {

// What the panel asks of the main frame.
class ILiveFrame {
  public:
    virtual ~ILiveFrame() = default;
    virtual void SetGridSide(int side) = 0;
    virtual void ToggleFullScreen() = 0;
    virtual void MinimiseFrame() = 0;  // 1258
    virtual void OpenExitDialog() = 0;  // 1257
    virtual void ShowAbout() = 0;       // the logo
    // The panel's background was pressed: the operator drags the frame.
    virtual void StartFrameDrag(const QPoint& globalPoint) = 0;
};

// The windows beside the live view (null members get inert stand-ins).
struct LiveViewServices {
    IPlaybackSwitch* playback = nullptr;
    IPlaybackPanel* playbackPanel = nullptr;  // what the server dialogs tell it
    IEMapAlarmView* emapView = nullptr;
    IEMapToolbar* emapToolbar = nullptr;
    IModalDialog* talk = nullptr;         // 1261
    IModalDialog* preferences = nullptr;  // 1246
    IModalDialog* addServer = nullptr;    // 1264
    IModalDialog* saveView = nullptr;     // 1265
    ICameraTree* cameraTree = nullptr;
};

struct LivePanelContext {
    CTessariumApp* app = nullptr;
    CClientSettings* settings = nullptr;
    CServerData* data = nullptr;
    ILiveFrame* frame = nullptr;
    LiveViewServices services;
    CAlarmSound* sound = nullptr;
    const platform::Clock* clock = nullptr;  // null: the system clock
    ITimerSet* panelTimers = nullptr;        // null: QTimers
    ITimerSet* areaTimers = nullptr;         // null: QTimers
    // A PTZ code for the selected window (default: the driver binding).
    std::function<void(IPtzTarget*, int code, int parameter)> ptzCommand;
    // The selected camera's PTZ fields into the binding, then a new instance.
    std::function<void(const ClientCameraRecord&)> initPtz;
    // A capture-card connection window (id 6000 + entries).
    std::function<std::unique_ptr<IDeviceWindow>(int id)> makeCardWindow;
};

class CServerListDlg;

class CLiveViewDlg : public QWidget, public IVideoAreaHost, public ILivePanel {
  public:
    static constexpr int kDialogId = 1300;
    static constexpr int kStatusTimer = 0, kFlipTimer = 2, kTurnBackTimer = 3;

    explicit CLiveViewDlg(const LivePanelContext& context, QWidget* parent = nullptr);
    ~CLiveViewDlg() override;

    platform::WindowId WindowId() const;
    CVIDRELCtrlDlg& VideoArea() { return *videoArea_; }

    // The start: presets, fonts, timers 0, 2 and 3.
    void OnInitDialog();
    void LayOut(int width, int height);
    void UpdateSelectedChannel() override;
    void ApplySettings(int maxChannels);
    void InitToolTips();
    void OnGridButton(int side);
    void OnTimer(int id);
    // A PTZ pad or preset button's notification: 2 pressed, 3 released,
    // 0 clicked.
    void OnPtzNotify(int id, int notification);
    void OnPresetChosen(int index);
    void OnGpioButton(int id);
    void OnCommand(int id);
    void OnChannelReply(std::int64_t senderHandle);
    // Back from the playback panel: the windows that played when it was
    // entered play again, the grid is laid out, the selected window gets
    // audio and the panel shows.
    void ReturnFromPlayback();

    struct CardEntry {
        std::string address;
        int port = 0;
        std::unique_ptr<IDeviceWindow> window;
        int playResult = 0;
    };
    CardEntry* GetCardSource(const std::string& address, int port, const std::string& user,
                             const std::string& password);
    const std::vector<std::unique_ptr<CardEntry>>& CardEntries() const { return cards_; }

    // The camera tree when the panel made its own (null when one was given),
    // and what it and the server and view dialogs are given.
    CServerListDlg* ServerList() { return serverList_; }
    const LiveViewContext& TreeContext() const { return treeContext_; }
    // The saved view of that name on the grid (nothing without the tree).
    void OpenSavedView(const std::string& name, bool makeCurrent);

    // Control lookup by id (null: no such control).
    QWidget* Control(int id) const;
    std::string Text(int id) const;
    // The GPIO buttons' picture ids (464..469).
    int GpioPicture(int id) const;
    // The hidden information text 1250.
    const std::string& ChannelText() const { return channelText_; }
    std::string Tooltip(int id) const;

    // IVideoAreaHost
    ITimerSet& PanelTimers() override { return *timers_; }
    LiveTimerFlags& TimerFlags() override { return flags_; }
    void ToggleFullScreen() override;
    ICameraTree& CameraTree() override { return *services_.cameraTree; }
    IEMapAlarmView& EMapView() override { return *services_.emapView; }

  protected:
    bool event(QEvent* e) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    QPushButton* AddButton(int id, const QString& text = {}, drawn::Glyph glyph = drawn::Glyph::None,
                           int parameter = 0);
    QLabel* AddText(int id, const QString& text = {});
    void SetText(int id, const std::string& text);
    void SetGpioPicture(int id, int picture);
    void EnterPlayback();
    void ToggleEMapView();
    CLiveChannel& Selected();
    const platform::Clock& Clock() const;

    LivePanelContext context_;
    LiveViewServices services_;
    std::unique_ptr<CIdlePlaybackSwitch> idlePlayback_;
    std::unique_ptr<CIdleEMapView> idleEMap_;
    std::unique_ptr<CIdleEMapToolbar> idleToolbar_;
    std::unique_ptr<CIdleDialog> idleTalk_, idlePreferences_, idleAddServer_, idleSaveView_;
    std::unique_ptr<ITimerSet> ownTimers_;
    ITimerSet* timers_ = nullptr;
    LiveTimerFlags flags_;
    std::map<int, QWidget*> controls_;
    std::map<int, int> gpioPictures_;
    std::map<int, std::pair<drawn::Glyph, int>> looks_;
    std::map<int, std::string> tooltips_;
    std::string channelText_;
    QComboBox* presets_ = nullptr;
    std::vector<std::unique_ptr<CardEntry>> cards_;
    std::unique_ptr<platform::QtMessageReceiver> receiver_;
    CVIDRELCtrlDlg* videoArea_ = nullptr;
    // The camera tree and the bridges it reaches the live view through.
    std::unique_ptr<IVideoArea> areaBridge_;
    std::unique_ptr<IEMapView> emapBridge_;
    std::unique_ptr<IPlaybackPanel> tilesBridge_;
    std::unique_ptr<ICameraTree> treeBridge_;
    LiveViewContext treeContext_;
    CServerListDlg* serverList_ = nullptr;
};

// The logo when the data folder has no logo.bmp.
QImage DrawLogo();

}  // namespace client
