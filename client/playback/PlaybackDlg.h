#pragma once
// The playback screen, shown in place of the live panel: the source list
// (recording servers, cameras, record calendar), the four playback tiles,
// the time bar (hours and minutes of the chosen day that hold recordings;
// a minute click plays it), the DVR position slider with its two time
// labels, and the command buttons (play/continue, pause, stop, sync,
// snapshot, backup, refresh, speed, exit). Commands act on the selected
// tile, or on all four while sync is on; sync also keeps the playing tiles
// within 2 s of each other on a 2 s tick.

#include <QImage>
#include <array>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "client/LiveControls.h"
#include "client/TessariumApp.h"
#include "client/backup/RecordBackUpDlg.h"
#include "client/backup/RecordDownloadClient.h"
#include "client/playback/TimeBarMarks.h"
#include "client/playback/VidrelCtrlPBDlg.h"
#include "client/ui/LiveServices.h"
#include "client/ui/LiveViewInterfaces.h"
#include "platform/qt/SkinDialog.h"

class QComboBox;
class QLabel;

namespace client {

class CHourGrid;
class CMinuteGrid;
class CPictureStatic;
class CProSliderCtrl;

// What the panel asks of the source list beside the tiles.
class IPlaybackSourceList {
  public:
    virtual ~IPlaybackSourceList() = default;
    virtual QWidget* Widget() = 0;
    // The day chosen in the calendar.
    virtual CalendarDate ChosenDay() const = 0;
    virtual void FillSourceTree() = 0;
    virtual void RemoveServer(const std::string& serverAddress) = 0;
    // Searches a tile camera's records again.
    virtual void RefreshTileRecords(int tile) = 0;
    // The selection moved: the calendar marks the new tile camera's days.
    virtual void MarkRecordDays() = 0;
    virtual void SelectItemOfTile(int tile) = 0;
};

struct PlaybackPanelContext {
    CTessariumApp* app = nullptr;
    CClientSettings* settings = nullptr;
    CServerData* data = nullptr;
    int screenWidth = 1280, screenHeight = 1024;
    // The controls of a tile (parent: the tile window, reporting to it).
    std::function<std::unique_ptr<ILiveControlFactory>(QWidget* parent, platform::WindowId notify)> makeControls;
    // The source list (default: the source tree, MakeSourceTree).
    std::function<std::unique_ptr<IPlaybackSourceList>(class CPlaybackDlg& panel, QWidget* parent)> makeSourceList;
    // A capture-card connection window of the panel (hidden).
    std::function<std::unique_ptr<IDeviceWindow>(QWidget* parent, int id)> makeCardControl;
    // The backup dialog's hidden controls and DVR list (the panel adds its
    // download clients and card connections).
    CRecordBackUpDlg::Services backup;
    // Back to the live panel: marked live windows play again, the grid is
    // laid out, the selected one gets audio, the panel shows.
    std::function<void()> returnToLive;
    // A message box (tests record instead).
    std::function<void(const std::string&)> tell;
    // The 300 ms wait after a tile starts (tests shorten it).
    std::function<void(int ms)> startWait;
    ITimerSet* timers = nullptr;  // null: QTimers
    // Starts dragging the main frame by the panel's background.
    std::function<void(const QPoint& globalPoint)> startFrameDrag;
};

class CPlaybackDlg : public platform::CSkinDialog,
                     public IPlaybackSwitch,
                     public IPlaybackPanel,
                     private IPlaybackTileHost {
  public:
    static constexpr int kDialogId = 102;
    static constexpr int kSyncTimer = 100, kGridTimer = 2000;
    static constexpr int kSyncIntervalMs = 2000, kGridDelayMs = 100;
    static constexpr int kSyncTolerance = 2;  // seconds
    // Button and control ids.
    enum Id : int {
        kPlay = 1005, kStop = 1006, kPause = 1007, kSpeedList = 1012, kOneTile = 1013, kFourTiles = 1014,
        kRefresh = 1015, kExit = 1017, kMin = 1018, kMax = 1019, kStartTime = 1248, kSnapshot = 1262,
        kSlider = 1279, kBackup = 1281, kLogo = 1420, kSync = 1423, kEndTime = 1450
    };

    explicit CPlaybackDlg(const PlaybackPanelContext& context, QWidget* parent = nullptr);
    ~CPlaybackDlg() override;

    // Makes the tiles' controls, the source list and the layout; false
    // when a tile's player control is missing (message 1141 was shown).
    bool OnInitDialog();
    void OnSize(int width, int height);
    void OnTimer(int id);
    void OnCommand(int id);
    void OnSpeedChosen(int item);
    void OnSliderReleased();
    void OnHourClicked(int hour);
    void OnMinuteClicked(int minute);

    // The speed list both ways: item → code, code → item (unknown: 0).
    static int SpeedCodeOfItem(int item);
    static int ItemOfSpeedCode(int code);
    static const std::array<const char*, 17>& SpeedTexts();
    void ShowSpeed(int code);
    void ShowDvrFileTimes();
    void SetToolTips();
    void SetLogo(const std::string& path);
    void SetGridSide(int side);
    // The DVR library's playback download folder of every tile.
    void SetSavePath(const std::string& folder);

    // One download client per server ("address:port"); the same text twice
    // adds nothing.
    void AddDownloadClients(const std::string& serverText) override;
    CRecordDownloadClient* DownloadClient(const std::string& serverText) const;
    std::size_t DownloadClientCount() const { return downloads_.size(); }

    struct CardConnection {
        std::string address;
        int port = 0;
        std::unique_ptr<IDeviceWindow> window;
    };
    CardConnection* GetCardSource(const std::string& address, int port, const std::string& user,
                                  const std::string& password);

    void FillTimeBar(const CalendarDate& day);
    void LayoutGrids(int width, int height);
    const CTimeBarMarks& Marks() const { return marks_; }

    // IPlaybackSwitch
    void LayoutTiles(bool show, bool hideAll) override;
    void Enter() override;
    // IPlaybackPanel
    void FillSourceTree() override;
    void StopTile(IPlaybackChannel* tile) override;
    void RemoveSource(const std::string& serverAddress) override;

    CVidrelCtrlPBDlg& Tiles() { return *tiles_; }
    CPlaybackChannel& Channel(int tile) { return *channels_[static_cast<std::size_t>(tile)]; }
    PlaybackChannels& ChannelArray() { return channels_; }
    CPlaybackChannel& SelectedChannel() { return Channel(context_.data->playbackSelectedTile); }
    IPlaybackSourceList* SourceList() { return sourceList_.get(); }
    CRecordBackUpDlg* BackupDialog() { return backup_.get(); }
    QWidget* Control(int id) const;
    std::string Tooltip(int id) const;
    bool Synchronised() const { return synchronised_; }
    ITimerSet& Timers() { return *timers_; }
    CHourGrid& HourGrid() { return *hourGrid_; }
    CMinuteGrid& MinuteGrid() { return *minuteGrid_; }
    CProSliderCtrl& Slider() { return *slider_; }
    QComboBox& SpeedList() { return *speedList_; }
    // The controls that could not be made ("VidrelControl", ...).
    const std::vector<std::string>& MissingControls() const { return missing_; }

  protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

  private:
    // IPlaybackTileHost
    void TileSelected(int tile) override;
    void SelectCameraItem(const ClientCameraRecord& camera) override;
    void RecordListArrived() override;
    void SelectedDvrLength(int length) override;
    void SelectedDvrPosition(int position) override;
    void SelectedDvrFileTimes() override;

    // The channels a command acts on.
    std::vector<CPlaybackChannel*> Targets();
    void SyncTick();
    void Exit();
    void OpenBackup();
    void AddButton(int id, int x, int y, int w, int h);
    void PlaceButton(int id, int x, int y, int w, int h);
    CalendarDate Day();

    PlaybackPanelContext context_;
    PlaybackChannels channels_;
    std::unique_ptr<ITimerSet> ownTimers_;
    ITimerSet* timers_ = nullptr;
    CVidrelCtrlPBDlg* tiles_ = nullptr;
    std::unique_ptr<IPlaybackSourceList> sourceList_;
    std::unique_ptr<ILiveControlFactory> factory_;
    std::unique_ptr<CRecordBackUpDlg> backup_;
    std::vector<std::pair<std::string, std::unique_ptr<CRecordDownloadClient>>> downloads_;
    std::vector<std::unique_ptr<CardConnection>> cards_;
    std::vector<std::string> missing_;
    CTimeBarMarks marks_;
    int selectedHour_ = 0, selectedMinute_ = 0;
    CHourGrid* hourGrid_ = nullptr;
    CMinuteGrid* minuteGrid_ = nullptr;
    bool synchronised_ = false;
    std::map<int, QWidget*> controls_;
    std::map<int, std::string> tooltips_;
    QComboBox* speedList_ = nullptr;
    CProSliderCtrl* slider_ = nullptr;
    QLabel* startLabel_ = nullptr;
    QLabel* endLabel_ = nullptr;
    CPictureStatic* logo_ = nullptr;
    int lastWidth_ = 0, lastHeight_ = 0;
    bool initialised_ = false;
};

// The source tree (servers, groups, cameras, record calendar) as the
// panel's source list.
std::unique_ptr<IPlaybackSourceList> MakeSourceTree(CPlaybackDlg& panel, CServerData& data, const LoginContext& login,
                                                    QWidget* parent);

// The program's own tile controls (player library by path; empty: beside
// the program), card connection windows and the backup dialog's hidden
// controls and server accounts.
void UseProgramControls(PlaybackPanelContext& context, const std::string& playerLibrary = {});

// What the live view holds before the panel exists: the calls reach the
// panel once it is made, and do nothing before.
class CPlaybackPanelLink final : public IPlaybackSwitch, public IPlaybackPanel {
  public:
    void Set(CPlaybackDlg* panel) { panel_ = panel; }
    CPlaybackDlg* Panel() const { return panel_; }
    void LayoutTiles(bool show, bool hideAll) override;
    void Enter() override;
    void AddDownloadClients(const std::string& hostPort) override;
    void FillSourceTree() override;
    void StopTile(IPlaybackChannel* tile) override;
    void RemoveSource(const std::string& serverAddress) override;

  private:
    CPlaybackDlg* panel_ = nullptr;
};

// The time bar's scale (minutes 0..60, a tick a minute, a label every 5).
QImage DrawTimeScale(int width, int height);

}  // namespace client
