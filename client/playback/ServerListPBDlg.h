#pragma once
// The left-hand pane of the playback panel: a tree of the logged-in
// recording servers, their camera groups and cameras, above the record
// calendar. The operator starts a camera's recordings on a playback tile by
// dragging it onto the tile, by a double click (the selected tile) or, for
// cameras that also keep their own recordings, by "Play Server File" in the
// context menu. The pane keeps the playback camera list of CServerData,
// marks the calendar days that hold recordings of the selected tile's camera
// and passes the chosen day on.
//
// Tree levels: server (root), group, camera. A playback camera record keeps
// its tree item (cameraTreeItem) and, while a tile shows it, that tile's
// channel (playbackChannel); the tile of a channel is its position among the
// panel's four channels, which the tile window swaps.

#include <QPoint>
#include <QTreeWidget>
#include <QWidget>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "client/ServerData.h"
#include "client/playback/MonthModel.h"

class QMenu;
class QLabel;

namespace client {

class CMonthCalCtrlEx;
class CPlaybackChannel;

// What the source tree needs of the playback panel and its tile window.
class IPlaybackTiles {
  public:
    virtual ~IPlaybackTiles() = default;
    // The channel of a tile (0..3) in the current tile order; null for none.
    virtual CPlaybackChannel* TileChannel(int tile) = 0;
    // The tile window: the selection (audio, frames, slider, time bar).
    virtual void SelectChannel(int tile) = 0;
    // Drag of a camera: frames the tile under a screen point in yellow.
    virtual void HoverAt(const QPoint& globalPoint) = 0;
    // The tile under a screen point, -1 outside every tile.
    virtual int HitTest(const QPoint& globalPoint) = 0;
    // The tile the drop landed on becomes the hovered one.
    virtual void SetHovered(int tile) = 0;
    // Swaps the channel of a tile with the hovered tile's and lays out.
    virtual void SwapWithHovered(int tile) = 0;
    // Moves audio and selection to the hovered tile when it differs, and
    // clears the hover.
    virtual void SelectHovered() = 0;
    virtual void LayoutTiles(bool force, bool hideAll) = 0;
    // The panel's time bar for a day.
    virtual void FillTimeBar(const CalendarDate& day) = 0;
    // The backup dialog, when it is open, takes the camera of the tile.
    virtual void OfferCameraToBackup(const ClientCameraRecord& camera) = 0;
};

struct SourceTreeOptions {
    // The record search of a camera (default: CServerData::SearchCameraRecords).
    std::function<void(const ClientCameraRecord&)> searchRecords;
    // The calendar's first date (default: today, local time).
    CalendarDate today{0, 0, 0};
};

class CServerListPBDlg : public QWidget {
    Q_OBJECT
  public:
    enum Image : int { kServerImage = 0, kGroupImage = 1, kCameraImage = 2, kShownCamera = 3 };
    static constexpr int kTreeId = 1000;
    static constexpr int kCalendarId = 1372;
    static constexpr int kPlayServerFile = 2255;  // context menu command
    static constexpr int kCalendarHeight = 130;

    // login: the login context of the server in use (its address names the
    // root of the next fill). All three outlive the pane.
    CServerListPBDlg(CServerData& data, const LoginContext& login, IPlaybackTiles& tiles, SourceTreeOptions options = {},
                     QWidget* parent = nullptr);
    ~CServerListPBDlg() override;

    // Adds the root of the server just logged in with its groups and
    // cameras, and appends the cameras to the playback camera list.
    void FillSourceTree();
    // Takes the root of a server that left (its records are gone already).
    void RemoveServer(const std::string& serverAddress);
    // Starts a camera on a tile; recordedByServer 1: the server's files of a
    // camera that also records itself.
    void AssignCameraToTile(int tile, QTreeWidgetItem* item, int recordedByServer);
    // Searches the tile camera's records again and keeps the file that plays.
    void RefreshTileRecords(int tile);
    // Marks the calendar days with recordings of the selected tile's camera.
    void MarkRecordDays();
    // The tile whose channel shows the item's camera, -1 when none.
    int FindTileOfItem(QTreeWidgetItem* item) const;
    // The tile window's button press selects the item of the tile's camera
    // (else the tree's current item stays).
    void SelectItemOfTile(int tile);

    // Dragging a camera onto the tiles (the mouse handling calls these;
    // tests drive them with screen points).
    bool BeginDrag(QTreeWidgetItem* item, const QPoint& globalPoint);
    void MoveDrag(const QPoint& globalPoint);
    void EndDrag(const QPoint& globalPoint);
    bool Dragging() const { return dragging_; }

    // The context menu of a camera item (kinds 2, 4 and 6 only), else null.
    std::unique_ptr<QMenu> CameraMenu(QTreeWidgetItem* item);
    void OnCommand(int id);

    const CalendarDate& ChosenDay() const { return chosenDay_; }
    CMonthCalCtrlEx* Calendar() const { return calendar_; }
    QTreeWidget* Tree() const { return tree_; }
    // The playback camera record of an item, null when none.
    ClientCameraRecord* RecordOfItem(const QTreeWidgetItem* item) const;
    static bool IsCameraItem(const QTreeWidgetItem* item);
    static int ImageOf(const QTreeWidgetItem* item);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    void OnCalendarChanged();
    void OnSelectionChanged();
    ClientCameraRecord* RecordOfTile(int tile) const;
    int TileOfChannel(const IPlaybackChannel* channel) const;
    void SetImage(QTreeWidgetItem* item, int image);
    void SetImageOfHandle(std::intptr_t item, int image);
    void Search(const ClientCameraRecord& record);

    CServerData& data_;
    const LoginContext& login_;
    IPlaybackTiles& tiles_;
    SourceTreeOptions options_;
    QTreeWidget* tree_ = nullptr;
    CMonthCalCtrlEx* calendar_ = nullptr;
    QPixmap images_;
    CalendarDate chosenDay_{1990, 1, 1};
    bool dragging_ = false;
    QTreeWidgetItem* dragItem_ = nullptr;
    QLabel* dragImage_ = nullptr;
    QTreeWidgetItem* pressedItem_ = nullptr;
    QPoint pressPoint_;
    // The server roots in fill order: address, item.
    std::vector<std::pair<std::string, QTreeWidgetItem*>> roots_;
};

}  // namespace client
