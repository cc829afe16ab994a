#pragma once
// The camera pane of the main window: at the top the cameras of the device
// tree's selected group (all groups for -2), at the bottom the devices that
// discovery found and that belong to no group. From here the user adds found
// devices to groups, edits and deletes cameras, opens a camera's settings
// sheet, re-scans and opens the network assignment dialog.
//
// Discovery reports each device as a message; the pane takes them one at a
// time in arrival order. Probing a device and adding it (automatic addition)
// and every save of a command run on one worker thread, in order; the lists
// and the device tree change on the window's thread as each result comes
// back. A re-scan drops what an earlier scan still had under way.

#include "common/DeviceScramble.h"
#include "platform/qt/QtMessageReceiver.h"
#include "server/CameraEntrySaver.h"
#include "server/GridPasswordStore.h"
#include "server/OrderedWorker.h"
#include "server/ui/DeviceTreeLinks.h"
#include "server/ui/DialogControls.h"

#include <QWidget>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace server {

class CDataManager;
class CDeviceSearch;
class CModifyNetWorkDlg;
class CSearchGrid;
class CServerSettings;
struct DiscoveredDevice;

struct SearchPaneParts {
    CDataManager& store;
    CServerSettings& settings;
    IDeviceTree& tree;
    CDeviceSearch& discovery;
    common::DeviceScrambleKey key = common::kDefaultDeviceScrambleKey;
    // A DVR's channel count (types 4 and 6; 8000 as its second port); false
    // when the device cannot be asked. Runs on the worker.
    std::function<bool(std::int32_t type, const std::string& address, std::int32_t port, const std::string& user,
                       const std::string& password, std::int32_t& count)>
        channelCount;
    // Opens the settings sheet on the camera's channel.
    std::function<void(const CameraEntry& camera)> openSettings;
    // The add/modify camera dialog: shows the values, true on OK with the
    // edited ones. Without it the dialog commands do nothing.
    std::function<bool(CameraEntryInput& values)> editCamera;
    // The new-camera defaults dialog.
    std::function<void()> newCameraSet;
    // A line for the log window.
    std::function<void(const std::string& line)> log;
};

class CIPCameraSearchDlg : public QWidget, public CDialogControls, public IDeviceSearchPane {
    Q_OBJECT
public:
    enum : int {
        kTemplate = 134,
        kIdCameraList = 1008,
        kIdSearchList = 1009,
        kIdSaveCameraList = 1012,
        kIdSaveSearchList = 1013,
        kIdRescan = 1014,
        kIdNewCameraSet = 1015,
        kIdModifyNetwork = 1016,
        kIdCameraGroup = 1069,
        kIdSearchGroup = 1070,
        kIdSeparator = 1089,
        kIdStatus = 1138,
        kMenuAddCamera = 1000,
        kMenuModifyCamera = 1001,
        kMenuDeleteCamera = 1002,
        kMenuCameraSet = 1003,
        kMenuAddFound = 2000,
        kMenuModifyFound = 2001,
    };
    enum Column : int {
        kColId, kColGroup, kColNo, kColChannel, kColName, kColUser, kColPassword, kColBar, kColAddress, kColPort,
        kColCommandPort, kColType, kColMac, kColumnCount
    };
    static constexpr std::int32_t kMaxDvrChannels = 16;

    explicit CIPCameraSearchDlg(SearchPaneParts parts, QWidget* parent = nullptr);
    ~CIPCameraSearchDlg() override;

    void OnInitDialog();
    void RefreshLists() override;
    void FillGroupCombo() override;
    void OnRescan() override;
    // The device tree's camera dialogs save here; runs on the window's
    // thread (the dialog waits for its answer). True when it returned 1.
    bool SaveCameraEntry(const std::string& mac, const std::string& channel, const std::string& group,
                         const std::string& name, const std::string& user, const std::string& password,
                         const std::string& address, const std::string& port, const std::string& commandPort,
                         const std::string& typeName, int isNew) override;
    void AddCameraRow(CSearchGrid& list, const CameraEntry& entry);
    void OnDeviceFound(const DiscoveredDevice& device);
    bool OnCommand(int id);
    bool OnDeleteCamera();
    bool OnCameraSet();
    void OnNewCameraSet();
    void OnModifyNetwork();
    bool OnAddFoundCamera();
    bool OnModifyCamera();
    bool OnModifyFoundCamera();
    void OnCameraListDblClk(int row, int column);
    void OnSearchListDblClk(int row);
    void OnSaveCameraList();
    void OnSaveSearchList();
    void OnDestroy();

    CSearchGrid& CameraList() const { return *cameraList_; }
    CSearchGrid& SearchList() const { return *searchList_; }
    CModifyNetWorkDlg* NetworkDialog() const { return networkDlg_.get(); }
    std::string StatusText() const;
    // No device or save is under way.
    bool Idle() const;
    // Told of each device row added, camera stored and status line (the
    // dialog host prints them).
    std::function<void(const CameraEntry& entry, bool cameraList)> rowAdded;
    std::function<void(const std::string& text)> statusShown;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    struct FoundOutcome;
    void SetStatus(const std::string& text);
    void Log(const std::string& line);
    void StartDiscovery();
    void OnFoundOutcome(const FoundOutcome& outcome);
    // The camera of the selected camera-list row; false when none.
    bool SelectedCamera(CameraEntry& camera) const;
    CameraEntryInput RowInput(const CSearchGrid& list, int row) const;
    // Runs the saves on the worker (asking DVRs for their channel count
    // first when askCount), then refreshes and, when one returned 1 and
    // rescanAfter, re-scans.
    void RunSaves(std::vector<CameraEntryInput> inputs, bool askCount, bool rescanAfter);
    void SetBusy(bool busy);
    void ShowMenu(CSearchGrid& list, const QPoint& at);
    std::int64_t OnMessage(const platform::Message& message);

    SearchPaneParts parts_;
    CSearchGrid* cameraList_ = nullptr;
    CSearchGrid* searchList_ = nullptr;
    std::unique_ptr<CModifyNetWorkDlg> networkDlg_;
    bool initialised_ = false;
    std::atomic<std::uint64_t> scan_{0};
    int inFlight_ = 0;  // devices and save commands under way
    class GuiTree;
    std::unique_ptr<GuiTree> guiTree_;
    std::unique_ptr<CDataStoreEntries> entries_;
    std::unique_ptr<CCameraPasswordStore> passwords_;
    std::unique_ptr<CCameraEntrySaver> saver_;
    COrderedWorker worker_;
    std::unique_ptr<platform::QtMessageReceiver> receiver_;  // last: goes first
};

}  // namespace server
