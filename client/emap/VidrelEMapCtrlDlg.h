#pragma once
// The e-map's group window: every camera of one group, up to 16, on a square
// grid of tiles, on the application's second bank of 16 channels. Tiles are
// selected, swapped by dragging and toggled into a single view as in the
// live video area.

#include <QDialog>
#include <functional>
#include <memory>

#include "client/ServerData.h"
#include "client/emap/EMapShowViewDlg.h"
#include "client/ui/LiveServices.h"
#include "platform/qt/QtMessageReceiver.h"

class QMenu;

namespace client {

class CClientSettings;
class CTessariumApp;

struct GroupWindowContext {
    CTessariumApp* app = nullptr;
    CServerData* data = nullptr;
    CClientSettings* settings = nullptr;
    EMapWindowsContext controls;
    // The live view: its timers 2 and 3, its selected-channel display, the
    // camera tree's item of a camera (0: the tree's default item), the main
    // window's full screen and a wheel step over a tile (pages the live grid).
    std::function<ITimerSet*()> liveTimers;
    std::function<void()> updateSelectedChannel;
    std::function<void(const ClientCameraRecord* camera)> selectCamera;
    std::function<void()> toggleFullScreen;
    std::function<void(int delta)> liveWheel;
};

class CVidrelEMapCtrlDlg : public QDialog {
  public:
    static constexpr int kDialogId = 460;
    static constexpr int kChannels = 16;
    static constexpr int kFirstControlId = 6000;

    CVidrelEMapCtrlDlg(const GroupWindowContext& context, QWidget* parent = nullptr);
    ~CVidrelEMapCtrlDlg() override;

    // Makes the controls of the 16 channels.
    void OnInitDialog();
    // Binds the group's cameras (same id and server) to the channels and plays them.
    void ShowGroup(const ClientGroupRecord& group);
    void ArrangeTiles(bool notify, bool hideAll);
    QRect TileRect(int n) const;
    int TileAt(int x, int y) const;
    void SelectTile(int n);
    void ToggleSingleView();
    // The tile menu of the selected channel.
    std::unique_ptr<QMenu> TileMenu();
    void OnCommand(int id);

    // A control's press, move and release, as the controls report them.
    void OnPress(std::int64_t sender);
    void OnMove(int x, int y, bool leftDown);
    void OnRelease();

    int Side() const { return context_.data->emapGridSide; }
    int PageStart() const { return pageStart_; }
    int Selected() const { return context_.data->emapSelected; }
    bool SingleView() const { return single_; }
    CLiveChannel& Channel(int n);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

  private:
    std::int64_t OnMessage(const platform::Message& message);
    void StopAll(bool onlyPlaying);

    GroupWindowContext context_;
    int pageStart_ = 0;
    int hover_ = -1;
    int savedPage_ = 0, savedSide_ = 4;
    bool single_ = false, doubleClicked_ = false, pressing_ = false, initialised_ = false;
    std::unique_ptr<ILiveControlFactory> factory_;
    platform::QtMessageReceiver receiver_;
};

}  // namespace client
