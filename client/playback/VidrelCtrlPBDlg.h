#pragma once
// The playback tile window: the parent of the four playback channels'
// controls. It lays the shown tiles out as an N x N grid (every tile the same
// size), frames the selected tile and the tile under the mouse, swaps two
// tiles by dragging, fills the window with one tile on a double click, offers
// the zoom menu of IP-camera library pictures, and turns the controls'
// notifications (mouse, end of stream, card record list, DVR length,
// position and file times) into work on the sender's channel. A notification
// from a control no channel owns does nothing.

#include <QWidget>
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "client/LiveGrid.h"
#include "client/TessariumApp.h"
#include "client/playback/PlaybackChannel.h"
#include "platform/qt/QtMessageReceiver.h"

namespace client {

using PlaybackChannels = std::array<std::unique_ptr<CPlaybackChannel>, CTessariumApp::kPlaybackChannels>;

// What the tile window asks of the panel around it.
class IPlaybackTileHost {
  public:
    virtual ~IPlaybackTileHost() = default;
    // The selection moved to tile: the slider, the DVR times, the speed, the
    // source list, the time bar and the backup dialog follow it.
    virtual void TileSelected(int tile) = 0;
    // The pressed tile's camera in the source tree.
    virtual void SelectCameraItem(const ClientCameraRecord& camera) = 0;
    // A card record list arrived: the time bar is drawn again.
    virtual void RecordListArrived() = 0;
    // The selected tile's DVR playback length, position or file times changed.
    virtual void SelectedDvrLength(int length) = 0;
    virtual void SelectedDvrPosition(int position) = 0;
    virtual void SelectedDvrFileTimes() = 0;
};

struct PlaybackTileContext {
    CTessariumApp* app = nullptr;    // the control handles per tile
    CServerData* data = nullptr;     // grid side, first tile, selection, colour
    PlaybackChannels* channels = nullptr;
    IPlaybackTileHost* host = nullptr;
};

class CVidrelCtrlPBDlg : public QWidget {
  public:
    static constexpr int kDialogId = 2701;
    static constexpr int kFirstControlId = 6000;
    // COLORREFs (0x00BBGGRR).
    static constexpr int kWhite = 0xFFFFFF;
    static constexpr int kGreen = 0x00FF00;
    static constexpr int kYellow = 0x00FFFF;
    // The capture card's and the DVR window's notifications (the device
    // libraries post these numbers).
    static constexpr std::uint32_t kMsgRecordListReady = 1324;    // lParam: the day
    static constexpr std::uint32_t kMsgPlaybackLength = 1325;     // lParam: the length
    static constexpr std::uint32_t kMsgPlaybackPosition = 1326;   // lParam: the position
    static constexpr std::uint32_t kMsgPlaybackFileTimes = 1327;  // lParam > 0 start, else -end

    explicit CVidrelCtrlPBDlg(const PlaybackTileContext& context, QWidget* parent = nullptr);
    ~CVidrelCtrlPBDlg() override;

    platform::WindowId WindowId() const { return receiver_.Id(); }

    // Creates each channel's controls (ids 6000 + tile, this window as
    // parent) and records their handles for the notifications; reads the
    // player control's version from the first.
    void CreateChannels(ILiveControlFactory& factory);
    const std::string& OcxVersion() const { return ocxVersion_; }
    const std::string& OcxFileName() const { return ocxFileName_; }

    void LayoutTiles(bool force, bool hideAll);
    CellRectangle TileRect(int tile) const;
    int HitTest(int x, int y) const;
    // colour is a COLORREF; -1 draws nothing.
    void DrawFrame(int tile, int colour);
    void SelectChannel(int tile);

    // The source list's camera drag (points in this window's coordinates).
    void HoverAt(int x, int y);
    void SetHovered(int tile) { Hovered() = tile; }
    // The hovered tile becomes the selected one; the hover ends.
    void SelectHovered();
    void SwapWithHovered(int tile);

    // A control's mouse: press (arms the drag, selects), a move with only
    // the left button down, the release (swaps), the double click.
    void OnButtonPress(std::int64_t senderHandle);
    void OnMouseMove(int x, int y, bool leftOnly);
    void OnButtonRelease();
    void ToggleSingleTile();
    // True when the wheel is swallowed (every tile is shown).
    bool OnWheel() const;

    struct MenuItem {
        int command = 0;  // 0: separator
        std::string text;
    };
    // The zoom menu of the selected tile (empty unless it shows an
    // IP-camera library picture).
    std::vector<MenuItem> ZoomMenu() const;
    void OnMenuCommand(int command);

    // Stops every channel that plays or is paused.
    void StopAll();
    std::int64_t OnMessage(const platform::Message& message);

    bool SingleTile() const { return singleTile_; }
    int FrameColour(int tile) const;
    CPlaybackChannel& Channel(int tile) { return *(*context_.channels)[static_cast<std::size_t>(tile)]; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void HideTile(int tile);
    void SwapTiles(int a, int b);
    void ShowZoomMenu();
    int TileOf(std::int64_t senderHandle) const { return context_.app->FindPlaybackIndexOrNone(senderHandle); }
    int Side() const { return context_.data->playbackGridSide; }
    int First() const { return context_.data->playbackFirstTile; }
    int& Selected() { return context_.data->playbackSelectedTile; }
    int Selected() const { return context_.data->playbackSelectedTile; }
    int& Hovered() { return context_.data->playbackDragSource; }

    PlaybackTileContext context_;
    bool initialised_ = false;
    int savedSide_ = 2;
    bool singleTile_ = false;
    int savedFirst_ = 0;
    bool dragDone_ = false;
    bool dragArmed_ = false;
    bool dragAllowed_ = true;
    std::array<int, CTessariumApp::kPlaybackChannels> frames_{};
    std::string ocxVersion_;
    std::string ocxFileName_;
    platform::QtMessageReceiver receiver_;  // last: goes first
};

}  // namespace client
