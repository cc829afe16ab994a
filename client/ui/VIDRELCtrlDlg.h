#pragma once
// The video area of the live panel: the parent of the five controls of all
// 144 live windows. It lays the shown page out as an n x n grid, frames the
// selected window, and turns the controls' notifications into selection,
// the window menu, the single view, drag-swaps, paging by the wheel, the
// lost-video picture and the GPIO alarm (sound, single view, e-map blink).
//
// Notifications name their control by its window id; a control that no
// window owns selects window 0, and acts on nothing for alarms and lost video.

#include <QColor>
#include <QImage>
#include <QWidget>
#include <array>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "client/AlarmSound.h"
#include "client/LiveGrid.h"
#include "client/TessariumApp.h"
#include "client/ui/LiveServices.h"
#include "platform/qt/QtMessageReceiver.h"

class QLabel;

namespace client {

// The flags of the live panel's flip (2) and turn-back (3) timers.
struct LiveTimerFlags {
    bool flip = false;
    bool turnBack = false;
};

// What the video area asks of the live panel and the main frame.
class IVideoAreaHost {
  public:
    virtual ~IVideoAreaHost() = default;
    virtual void UpdateSelectedChannel() = 0;
    // The live panel's timers 2 and 3 and their flags.
    virtual ITimerSet& PanelTimers() = 0;
    virtual LiveTimerFlags& TimerFlags() = 0;
    virtual void ToggleFullScreen() = 0;
    virtual ICameraTree& CameraTree() = 0;
    virtual IEMapAlarmView& EMapView() = 0;
};

struct VideoAreaContext {
    CTessariumApp* app = nullptr;
    CClientSettings* settings = nullptr;
    CServerData* data = nullptr;
    IVideoAreaHost* host = nullptr;
    CAlarmSound* sound = nullptr;
    ITimerSet* timers = nullptr;  // null: the window's own QTimers
};

class CVIDRELCtrlDlg : public QWidget {
  public:
    static constexpr int kDialogId = 1600;
    static constexpr int kFirstControlId = 6000;
    static constexpr int kLostVideoTimer = 101;
    static constexpr int kAlarmViewTimer = 0;
    static constexpr QRgb kWhite = 0xFFFFFFFF;

    explicit CVIDRELCtrlDlg(const VideoAreaContext& context, QWidget* parent = nullptr);
    ~CVIDRELCtrlDlg() override;

    platform::WindowId WindowId() const { return receiver_.Id(); }

    // Creates every window's controls (ids 6000 + i), reads the player
    // control's version from window 0, starts the DVR library per window and
    // timer 101. The result of the first window whose player is missing.
    CLiveChannel::CreateResult CreateChannels(ILiveControlFactory& factory);
    const std::string& OcxVersion() const { return ocxVersion_; }
    const std::string& OcxFileName() const { return ocxFileName_; }

    void ArrangeWindows(bool force, bool hideAll = false);
    CellRectangle CellRect(int index) const;
    int HitTest(int x, int y) const;
    // colour is a COLORREF (0x00BBGGRR).
    void DrawCellFrame(int index, int colour);
    void SelectWindow(int index);
    void ToggleSingleView();
    void TrackDrag(int x, int y);  // in this window's coordinates
    void DropOnDragTarget();
    void SwapWithDragSource(int index);
    std::int64_t OnGpioAlarm(std::int64_t senderHandle, std::int64_t lParam);
    // The alarm reaction of window index: its sound, the single view for the
    // motion time, the e-map blink, and the map brought to the camera.
    void OnAlarm(int index, const std::string& soundFile, bool soundEnabled);
    void ShowAlarmOnEMap(const ClientCameraRecord& camera);
    void OnTimer(int id);

    // The press, drag and release of a control's mouse (points in this
    // window's coordinates); leftOnly: only the left button is down.
    void OnButtonPress(std::int64_t senderHandle);
    void OnMouseMove(int x, int y, bool leftOnly);
    void OnButtonRelease();
    void OnWheel(int delta);
    void OnVideoLost(std::int64_t senderHandle);
    void OnVideoRestored(std::int64_t senderHandle);
    // lParam 1 (a device's motion alarm) from the player, or any from a DVR
    // window: the alarm with the motion sound; lParam 0 from the player (the
    // first piece of a connection) only ends the lost-video count.
    void OnMotion(std::int64_t senderHandle, std::int64_t lParam);

    // The window menu of the selected window and its commands.
    struct MenuItem {
        int command = 0;  // 0: separator
        std::string text;
        bool enabled = true;
    };
    std::vector<MenuItem> WindowMenu() const;
    void OnMenuCommand(int command);

    // State for the panel, the frame and tests.
    bool SingleView() const { return singleView_; }
    bool Pressed() const { return pressed_; }
    bool DoubleClicked() const { return doubleClick_; }
    int SavedGridSide() const { return savedSide_; }
    int SavedPageStart() const { return savedPage_; }
    // The last frame colour drawn around a window (-1: none since the
    // last arrangement).
    int FrameColour(int index) const;
    bool LostPictureShown(int index) const;
    const QImage& LostPicture() const { return lostPicture_; }
    ITimerSet& Timers() { return *timers_; }
    // Stops every playing window below MAXCH (the window is going away).
    void StopAll();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

  private:
    std::int64_t OnMessage(const platform::Message& message);
    void HideWindow(int index);
    void PlaceWindow(int index, const CellRectangle& cell);
    void ShowLostPicture(int index, bool show);
    void RestartPanelTimers();
    void StopPanelTimers();
    void ShowWindowMenu();
    CLiveChannel& Channel(int index) { return *context_.app->liveChannels[static_cast<std::size_t>(index)]; }
    int MaxChannels() const { return context_.settings->maxChannels; }
    GridPaging& Paging() { return context_.data->live; }
    const GridPaging& Paging() const { return context_.data->live; }
    // The control's point in this window's coordinates.
    QPoint FromSender(std::int64_t senderHandle, std::int64_t lParam) const;

    VideoAreaContext context_;
    std::unique_ptr<ITimerSet> ownTimers_;
    ITimerSet* timers_ = nullptr;
    int savedSide_ = 4;
    int savedPage_ = 0;
    bool singleView_ = false;
    bool doubleClick_ = false;
    bool pressed_ = false;
    QImage lostPicture_;
    std::array<QLabel*, CTessariumApp::kLiveChannels> lostOverlays_{};
    std::array<CellRectangle, CTessariumApp::kLiveChannels> placed_{};
    std::map<int, int> frames_;
    std::string ocxVersion_;
    std::string ocxFileName_;
    platform::QtMessageReceiver receiver_;  // last: goes first
};

// The lost-video picture (320 x 240), drawn.
QImage DrawLostVideoPicture();

}  // namespace client
