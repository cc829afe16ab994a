#pragma once
// The pane beside the live grid: the camera tree (servers, their groups and
// cameras) and the e-map tree (servers and their maps in four levels), one
// shown at a time, green on black. From the camera tree the operator opens
// a camera in a window (double click or drag and drop onto the grid), moves
// the selection to a camera's window, and fills the grid with a group; from
// the e-map tree he opens a map. It also keeps the list of servers in the
// trees, which the server dialog reads and edits.
//
// Tree nodes are kept in the shared records as handles (the item pointer);
// a handle is only used after it was found among the live records, so a
// window that still holds the node of a removed server changes nothing.

#include <QTreeWidget>
#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "client/ui/LiveViewInterfaces.h"

class QLabel;
class QMenu;

namespace client {

struct TreeServerEntry {
    QTreeWidgetItem* cameraRoot = nullptr;
    QTreeWidgetItem* emapRoot = nullptr;
    std::string serverAddress;
    int commandPort = 0;
    int transferPort = 0;
};

class CServerListDlg : public QWidget {
  public:
    enum Command : int { kPlayGroup = 1234, kAddPlayGroup = 1235, kLiveEMap = 5671 };
    enum CameraImage : int { kServerImage = 0, kGroupImage = 1, kIdleCamera = 2, kLiveCamera = 3 };

    CServerListDlg(const LiveViewContext& context, QWidget* parent = nullptr);
    ~CServerListDlg() override;

    // The dialog's start: both trees for the server now logged in.
    void OnInitDialog();
    void FillCameraTree();
    void FillEMapTree();
    bool HasServer(const std::string& address) const;
    int FindWindowOfItem(QTreeWidgetItem* cameraNode) const;
    void OpenCameraInWindow(QTreeWidgetItem* cameraNode, int window);
    void PlayGroup();
    void AddPlayGroup();
    void OpenEMap();
    void OnCommand(int id);
    // The server dialog's removal: both root nodes and the entry.
    void RemoveServer(const std::string& address);

    // Dragging a camera from the camera tree (the mouse handling calls
    // these; tests drive them with screen points).
    bool BeginDrag(QTreeWidgetItem* node, const QPoint& globalPoint);
    void MoveDrag(const QPoint& globalPoint);
    void EndDrag(const QPoint& globalPoint);
    bool Dragging() const { return dragging_; }

    // The popup menus of a right click; null when the selected node has none.
    std::unique_ptr<QMenu> GroupMenu();
    std::unique_ptr<QMenu> EMapMenu();

    void SetEMapMode(int mode);
    int EMapMode() const { return emapMode_; }

    static bool IsGroupNode(const QTreeWidgetItem* node);
    static bool IsCameraNode(const QTreeWidgetItem* node);
    static std::string CameraNodeText(const common::CameraRow& row);

    const std::vector<TreeServerEntry>& Entries() const { return entries_; }
    QTreeWidget* CameraTree() const { return cameraTree_; }
    QTreeWidget* EMapTree() const { return emapTree_; }
    QTreeWidgetItem* LastCameraRoot() const { return lastCameraRoot_; }
    QTreeWidgetItem* LastEMapRoot() const { return lastEMapRoot_; }
    // Sets a camera node's image when the node still belongs to a live camera.
    void SetCameraImage(std::intptr_t node, int image);
    // The camera image a camera node shows now (-1: not a live camera node).
    int CameraImageOf(QTreeWidgetItem* node) const;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    void ClearWindow(int window);
    void PlaceGroup(std::intptr_t group, int firstWindow, int count);
    void ApplyGroupGrid(int shown);
    ClientCameraRecord* LiveCameraOfNode(std::intptr_t node) const;
    void AddEMapChildren(QTreeWidgetItem* parentNode, std::int32_t parentId, int level);
    void ShowMenu(std::unique_ptr<QMenu> menu, const QPoint& globalPoint);

    LiveViewContext context_;
    int emapMode_ = 0;
    std::vector<TreeServerEntry> entries_;
    QPixmap cameraImages_;
    QPixmap emapImages_;
    QTreeWidgetItem* lastCameraRoot_ = nullptr;
    bool dragging_ = false;
    QTreeWidget* cameraTree_ = nullptr;
    QTreeWidget* emapTree_ = nullptr;
    QTreeWidgetItem* lastEMapRoot_ = nullptr;
    QLabel* dragImage_ = nullptr;
    QPoint pressPoint_;
    QTreeWidgetItem* pressedNode_ = nullptr;
};

}  // namespace client
