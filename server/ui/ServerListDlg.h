#pragma once
// The device tree pane, the left-hand child of the main window: the camera
// tree (root, groups, cameras with their channel's state as icon) and, in
// e-map mode, the e-map tree below it (root, maps down to the fourth level).
// It tells the status bar and the camera search pane what is selected, and
// edits groups and cameras through its menus.
//
// Tree items are known by integer ids: a camera entry's treeItem, and the
// pane's own maps from group and map IDs. Icon and label changes may come
// from any thread by id (PostTreeImage, PostTreeLabel); they are applied on
// the pane's thread, and ids the tree no longer has are dropped.

#include "platform/qt/QtMessageReceiver.h"
#include "server/CameraEntry.h"
#include "server/DataManager.h"
#include "server/ui/CameraAddWorker.h"
#include "server/ui/DeviceTreeLinks.h"
#include "server/ui/DialogControls.h"
#include "server/ui/EMapTreeDrag.h"

#include <QIcon>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QMenu;
class QTreeWidget;
class QTreeWidgetItem;

namespace server {

class CCameraChannel;
class CEMapMainDlg;

// What the pane is told by its main window; everything outlives the pane.
struct ServerListParts {
    CDataManager& store;
    std::vector<std::unique_ptr<CCameraChannel>>& channels;
    IDeviceSearchPane* searchPane = nullptr;
    IEMapCommands* emapCommands = nullptr;
    IDeviceDialogs* dialogs = nullptr;
    // The main window's e-map canvas exists and is visible.
    std::function<bool()> emapViewShown;
    // The main window's selected channel (null: none).
    std::function<void(CCameraChannel* channel)> selectChannel;
    int cardTimeoutSeconds = CCameraAddWorker::kCardTimeoutSeconds;
    // A line for the server log.
    std::function<void(const std::string& line)> log;
};

class CServerListDlg : public QWidget, public CDialogControls {
    Q_OBJECT
public:
    enum : int { kIdCameraTree = 1000, kIdEMapTree = 1001 };
    enum Command : int {
        kAddGroup = 1001,
        kAddCamera = 1002,
        kDeleteGroup = 1003,
        kModifyGroup = 1004,
        kDeleteCamera = 1005,
        kModifyCamera = 1006,
        kLocateCameraOnEMap = 2001,
        kRemoveCameraFromEMap = 2002,
        kLocateGroupOnEMap = 2011,
        kRemoveGroupFromEMap = 2012,
        kShowEMap = 5671,
        kModifyEMap = 5672,
        kDeleteEMap = 5673,
    };
    // Camera tree icons (strip 131) and e-map icons (strip 255) used here.
    enum : int { kImageRoot = 0, kImageGroup = 1, kImageIdle = 2, kImageConnected = 3, kImageRecording = 4 };
    static constexpr std::int32_t kAllGroups = -2;
    static constexpr int kStringAllCameras = 265;
    static constexpr int kStringAllEMaps = 283;
    static constexpr int kStringCannotModifyGroup = 307;
    static constexpr int kStringCannotDeleteGroup = 308;
    static constexpr int kStringDeleteGroup = 309;
    static constexpr int kMaxMapLevel = 4;

    explicit CServerListDlg(ServerListParts parts, QWidget* parent = nullptr);
    ~CServerListDlg() override;

    // Builds both trees. The main window has bound the channels and run
    // record-all before.
    void OnInitDialog();
    void SetCaptions();
    void SetSplit(bool on);
    bool Split() const { return split_; }

    // Any thread: a camera item's icon or text by its id.
    platform::WindowId Id() const;
    static bool PostTreeImage(platform::WindowId pane, std::int32_t treeItem, int image);
    static bool PostTreeLabel(platform::WindowId pane, std::int32_t treeItem, const std::string& label);

    // The camera item text.
    static std::string CameraText(const CameraEntry& entry) { return CDataManager::CameraEntryLabel(entry); }

    void InsertCameraItem(CameraEntry entry);
    void RemoveCamera(CameraEntry entry);

    void OnCameraTreeSelChanged();
    // Runs the menu command; the e-map commands go to the e-map editor.
    void OnCommand(int id);
    // The menu for the camera tree's or the e-map tree's selection (null:
    // none); entries carry their command id as data.
    std::unique_ptr<QMenu> BuildCameraMenu();
    std::unique_ptr<QMenu> BuildEMapMenu();
    // Tests answer menus: the hook gets the menu and returns the command
    // chosen (0: none); an empty hook shows them.
    static void SetMenuHook(std::function<int(QMenu* menu)> hook);

    bool OnAddGroup();
    bool OnModifyGroup();
    bool OnDeleteGroup();
    bool OnAddCamera();
    bool OnModifyCamera();
    bool OnDeleteCamera();
    // A camera add runs on the worker until this turns false.
    bool AddingCameras() const { return adding_; }
    // Stops a camera add in progress (the main window closes).
    void CancelWork();
    // The camera pane, made after this pane (null: its calls do nothing).
    void SetSearchPane(IDeviceSearchPane* pane) { parts_.searchPane = pane; }

    // Reading the trees.
    QTreeWidget* CameraTree() const { return cameraTree_; }
    QTreeWidget* EMapTree() const { return emapTree_; }
    QTreeWidgetItem* Item(std::int32_t id) const;
    QTreeWidgetItem* GroupItem(std::int32_t groupId) const;
    QTreeWidgetItem* MapItem(std::int32_t mapId) const;
    QTreeWidgetItem* CameraRoot() const { return cameraRoot_; }
    QTreeWidgetItem* EMapRoot() const { return emapRoot_; }
    QTreeWidgetItem* CurrentGroupItem() const { return currentGroupItem_; }
    std::int32_t CurrentGroupId() const { return currentGroupId_; }
    // The e-map editor's changes to its maps: a new map's item goes last
    // under its parent's item (the root for ParentID -1) with its level's
    // pin, the parent expanded; a removed map takes the items below it along.
    void AddMapItem(const common::EMapRow& map);
    void RenameMapItem(std::int32_t mapId, const std::string& name);
    void RemoveMapItem(std::int32_t mapId);
    // The modify flows of the camera and group menus, for a camera or group
    // given by its ID (a double click on the e-map canvas).
    bool ModifyCameraById(std::int32_t cameraId);
    bool ModifyGroupById(std::int32_t groupId);
    // The canvas that group, camera and map items are dragged onto (null:
    // none yet); a drag starts on a left press moved past the drag distance.
    void SetEMapCanvas(CEMapMainDlg* canvas) { emapDrag_.SetCanvas(canvas); }
    const CEMapTreeDrag& EMapDrag() const { return emapDrag_; }

    // The icon index an item shows (-1: none).
    static int ItemImage(const QTreeWidgetItem* item);
    static std::int32_t ItemId(const QTreeWidgetItem* item);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    // While a tree drag holds the grab.
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    enum class Kind { CameraRoot, Group, Camera, EMapRoot, Map };
    QTreeWidgetItem* NewItem(QTreeWidgetItem* parent, Kind kind, const QString& text, int image);
    void SetImage(QTreeWidgetItem* item, int image);
    void DeleteItem(QTreeWidgetItem* item);
    void ApplyImage(std::int32_t id, int image);
    void ApplyLabel(std::int32_t id, const std::string& label);
    static Kind KindOf(const QTreeWidgetItem* item);
    CCameraChannel* ChannelOf(const CameraEntry& entry) const;
    std::optional<CameraEntry> SelectedEntry() const;
    std::optional<CameraEntry> EntryOf(const QTreeWidgetItem* item) const;
    bool ModifyCamera(const std::optional<CameraEntry>& entry);
    bool ModifyGroupItem(QTreeWidgetItem* item);
    // Starts an e-map drag of the item pressed in `tree`, when it may be dragged.
    bool BeginEMapDrag(const QTreeWidget* tree, const QPoint& global);
    void AddMapChildren(QTreeWidgetItem* parent, std::int32_t parentId, int depth,
                        const std::vector<common::EMapRow>& maps);
    void LayOut();
    void FitColumns();
    void OnCameraTreeRClick();
    void OnEMapTreeRClick();
    void RunMenu(std::unique_ptr<QMenu> menu);
    void Message(int stringId);
    // One camera of an add, on the GUI thread.
    void ListCamera(common::CameraRow row, bool reached);
    void FinishAdd();
    void Refresh();

    ServerListParts parts_;
    QTreeWidget* cameraTree_ = nullptr;
    QTreeWidget* emapTree_ = nullptr;
    QTreeWidgetItem* cameraRoot_ = nullptr;
    QTreeWidgetItem* emapRoot_ = nullptr;
    QTreeWidgetItem* currentGroupItem_ = nullptr;
    std::int32_t currentGroupId_ = kAllGroups;
    bool split_ = false;
    std::int32_t nextId_ = 1;
    std::map<std::int32_t, QTreeWidgetItem*> items_;
    std::map<std::int32_t, std::int32_t> groupItems_;  // group ID -> item id
    std::map<std::int32_t, std::int32_t> mapItems_;    // map ID -> item id
    std::vector<QIcon> cameraImages_;
    std::vector<QIcon> emapImages_;
    // The add in progress: its group item to expand, and whether a single
    // camera was refused.
    bool adding_ = false;
    std::int32_t addGroupItem_ = 0;
    bool addRefused_ = false;
    std::unique_ptr<CCameraAddWorker> worker_;
    // A left press in a tree that may become an e-map drag.
    const QTreeWidget* pressTree_ = nullptr;
    QPoint pressPoint_;
    std::int32_t pressedItem_ = 0;
    CEMapTreeDrag emapDrag_{this, nullptr};
    std::unique_ptr<platform::QtMessageReceiver> receiver_;  // last: destroyed first
};

}  // namespace server
