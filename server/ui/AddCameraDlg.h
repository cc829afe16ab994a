#pragma once
// Add or modify a camera: type, address, ports, DVR channel, name, account
// and group, the MAC shown read-only, and a live preview at the right. In add
// mode OK checks the entry in order (address taken, group, the device's MAC,
// MAC taken) and leaves a filled row for the caller, which stores it; the
// device question runs on a worker so the window stays live, and closing
// the dialog drops its answer. In modify mode OK only takes the fields.
//
// The caller sets the public fields, runs DoModal and reads them back.

#include "common/RemoteProtocol.h"
#include "platform/qt/QtMessageReceiver.h"
#include "server/ui/DialogControls.h"

#include <QDialog>
#include <QPointer>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace player {
class CVidrelcontrolctrl1;
}
namespace outside {
class CIPCameraDecoder;
class CTrunix1;
}
namespace dravon {
class CDravonCtrl;
}
namespace zorcard {
class CZORCardControlCtrl;
}

namespace server {

class CAdoConnection;
class CCameraChannel;
class CDataManager;
class CMotionSetDlg;
class IMotionPreview;

// What the dialog reaches beyond the store (a missing link does nothing).
struct AddCameraLinks {
    // The channel that shows a stored camera.
    std::function<CCameraChannel*(std::int32_t cameraId)> channelOf;
    // Makes a channel the server's settings channel.
    std::function<void(CCameraChannel* channel)> setSettingsChannel;
    // Runs the camera settings sheet modally on the settings channel.
    std::function<void(QWidget* parent)> cameraSet;
    // The main window's motion pane.
    QPointer<CMotionSetDlg> motionPane;
    // Where the player control is loaded from (empty: beside the program).
    std::string playerLibrary;
    // Where the stream-name camera control is loaded from (empty: beside
    // the program).
    std::string trunixLibrary;
};

class CAddCameraDlg : public QDialog, public CDialogControls {
    Q_OBJECT
public:
    enum : int {
        kIdAddress = 1002,
        kIdPort = 1003,
        kIdName = 1004,
        kIdUser = 1005,
        kIdPassword = 1006,
        kIdGroup = 1007,
        kIdType = 1008,
        kIdMac = 1009,
        kIdPlayer = 1010,
        kIdConnectTest = 1011,
        kIdChannel = 1012,
        kIdCommandPort = 1014,
        kIdCameraSet = 1055,
        kIdMotionSet = 1061,
        kIdCardControl = 8674,
        kIdDvrControl = 8675,
        kIdTrunixControl = 8676,
        kIdOk = 1,
        kIdCancel = 2
    };
    static constexpr int kStringAddTitle = 133;
    static constexpr int kStringModifyTitle = 134;
    static constexpr int kStringAddressTaken = 285;
    static constexpr int kStringChooseGroup = 286;
    static constexpr int kStringConnectFailed = 287;
    static constexpr int kStringMacTaken = 288;
    // The platform's message for a number field without an integer.
    static constexpr const char* kIntegerText = "Please enter an integer.";
    // Types 4 and 5 are asked on this command port, whatever the field says.
    static constexpr int kDvrCommandPort = 8000;

    CAddCameraDlg(CAdoConnection& db, CDataManager& store, AddCameraLinks links, QWidget* parent = nullptr);
    ~CAddCameraDlg() override;

    // The fields, with their defaults.
    bool addMode = true;
    std::int32_t groupIndex = -1;
    common::CameraRow cameraRow;
    bool groupMissing = false;
    std::int32_t channelCount = 0;
    std::string address = "0.0.0.0";
    std::int32_t port = 80;
    std::string name = "IPCAM";
    std::string password;
    std::string user = "admin";
    std::string groupName;
    std::string typeName;
    std::string mac;
    std::int32_t channel = 1;  // DVR channel + 1
    std::int32_t commandPort = 8000;

    // OnInitDialog, then the modal run: Accepted or Rejected.
    int DoModal();
    void OnInitDialog();
    void OnTypeChanged();
    void OnConnectTest();
    void OnCameraSet();
    void OnMotionSet();
    void OnOK();
    // The device question of OK is out.
    bool Asking() const { return asking_; }
    // The preview plays but has shown no picture yet.
    bool PreviewStarting() const;
    // The default port of a camera type in add mode (unknown types: -1).
    static std::int32_t DefaultPort(std::int32_t type);

    player::CVidrelcontrolctrl1* Player() const { return player_; }
    dravon::CDravonCtrl* DvrControl() const { return dvrControl_.get(); }
    // Null when the control's library could not be loaded.
    outside::CTrunix1* TrunixControl() const { return trunix_.get(); }

    void done(int result) override;

private:
    struct MacAnswer;
    bool UpdateData(bool save);
    void Message(int stringId);
    void StopPreviews();
    // Finds the stored camera of the MAC and channel fields (null: none).
    CCameraChannel* EntryChannel();
    void AskDevice(common::CameraRow row, std::int32_t type);
    void OnDeviceAnswer(const MacAnswer& answer);
    void SetLanguageTexts();

    CAdoConnection& db_;
    CDataManager& store_;
    AddCameraLinks links_;
    player::CVidrelcontrolctrl1* player_ = nullptr;
    std::unique_ptr<outside::CIPCameraDecoder> decoder_;
    std::unique_ptr<zorcard::CZORCardControlCtrl> cardControl_;
    std::unique_ptr<dravon::CDravonCtrl> dvrControl_;
    std::unique_ptr<outside::CTrunix1> trunix_;
    // The motion pane draws regions on the player through this; it holds it
    // weakly, so nothing reaches the player once the dialog is gone.
    std::shared_ptr<IMotionPreview> preview_;
    std::thread asker_;
    bool asking_ = false;
    // Set when the dialog closes: a late answer is dropped.
    std::shared_ptr<std::atomic<bool>> dropAnswer_;
    // Last, so that no answer reaches a half-destroyed dialog.
    platform::QtMessageReceiver receiver_;
};

}  // namespace server
