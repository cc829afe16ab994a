#pragma once
// The backup dialog: copies the recordings of the selected tile's camera for
// a date and time range into a local file (its own format or AVI). Cameras
// whose recordings lie on the recording server (source kinds 0, 1, and 2
// with server-side recordings) are downloaded by the record download client
// of their server, on a worker thread; the button stops a running download
// (the server is asked to end the stream). Progress and the end come back to
// the window only as posted platform messages. Cameras that keep their own
// recordings (kind 2 "-HD") are recorded through a hidden player control,
// capture cards (kind 3) through a hidden card window fed by the panel's
// shared card connection; a 1 s timer reports their progress and the
// control's end message ends the backup. DVRs (kinds 4 and 6) open the DVR
// backup list. Closing hides the dialog.

#include <QDialog>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "client/LiveControls.h"
#include "client/ServerData.h"
#include "client/backup/DlgBackupList.h"
#include "client/backup/RecordDownloadClient.h"
#include "platform/qt/QtMessageReceiver.h"

class QComboBox;
class QDateEdit;
class QLineEdit;
class QPushButton;
class QTimer;
class QTimeEdit;

namespace client {

class CTextProgressCtrl;

class CRecordBackUpDlg : public QDialog, private IDownloadObserver {
    Q_OBJECT
  public:
    // Posted by the download and worker threads to the dialog.
    static constexpr std::uint32_t kMsgBackupProgress = 0x0400 + 301;  // lParam: percent 0..99
    static constexpr std::uint32_t kMsgBackupEnded = 0x0400 + 302;     // lParam: the download's result
    // The end of a record-only session, posted by the hidden player or card
    // window to its parent (sender: the control's handle).
    static constexpr std::uint32_t kMsgRecordOnlyEnded = 1176;
    static constexpr int kRecordTimer = 101;
    struct Services {
        // The panel's download client of a server ("address:port"), or null.
        std::function<CRecordDownloadClient*(const std::string& serverText)> downloadClient;
        // The hidden controls, made at first use; they report to `notify`.
        std::function<std::unique_ptr<ILivePlayer>(QWidget* parent, platform::WindowId notify)> createPlayer;
        std::function<std::unique_ptr<IDeviceWindow>(QWidget* parent, platform::WindowId notify)> createCard;
        // The panel's shared connection to a camera's capture card: the
        // handle of the card window to record from (0: none).
        std::function<std::int64_t(const ClientCameraRecord& camera)> cardSource;
        // The DVR backup list's hidden DVR control, and the operator's
        // account on a server ("address:port") for server-side DVR files.
        CDlgBackupList::Services listServices;
        std::function<std::pair<std::string, std::string>(const std::string& serverText)> serverAccount;
        // Runs the DVR backup list modally (tests drive it); empty: exec().
        std::function<void(CDlgBackupList& list)> runList;
    };

    CRecordBackUpDlg(Services services, QWidget* parent = nullptr);
    ~CRecordBackUpDlg() override;

    // The selected tile's camera (ignored while a backup runs); its playback
    // channel's record list is copied for the DVR backup list.
    void SetCamera(const ClientCameraRecord& camera);
    void SetRange(const QDateTime& start, const QDateTime& end);
    void SetOutputType(int type);
    bool Busy() const { return busy_; }
    int Progress() const;
    QString CameraText() const;
    QPushButton* BackupButton() const { return button_; }

    // Button 1281: starts a backup, or stops the running one.
    void OnBackup();

  signals:
    void backupEnded(int result);

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    enum class Running { None, Download, PlayerRecord, CardRecord };
    void StartRecordOnly(bool card, int type, const std::string& path);
    void OnRecordTimer();
    void StopRecordOnly();
    void ShowBackupList(int type);
    void OnPieceTime(std::int32_t time) override;
    void OnPart(const std::string& path, std::uint64_t bytes) override;
    std::int64_t OnMessage(const platform::Message& message);
    void Finished(int result);
    void SetIdle();
    void JoinWorker();

    Services services_;
    ClientCameraRecord camera_;
    bool hasCamera_ = false;
    std::string serverText_;
    QLineEdit* cameraEdit_ = nullptr;
    QComboBox* typeList_ = nullptr;
    QDateEdit* startDate_ = nullptr;
    QTimeEdit* startTime_ = nullptr;
    QDateEdit* endDate_ = nullptr;
    QTimeEdit* endTime_ = nullptr;
    QLineEdit* pathEdit_ = nullptr;
    QPushButton* button_ = nullptr;
    CTextProgressCtrl* progress_ = nullptr;

    std::int32_t start_ = 0, end_ = 0;
    std::atomic<bool> wanted_{false};
    bool busy_ = false;
    CRecordDownloadClient* running_ = nullptr;
    Running kind_ = Running::None;
    std::vector<common::RecordFileEntry> cameraRecords_;
    std::unique_ptr<ILivePlayer> player_;
    std::unique_ptr<IDeviceWindow> card_;
    QTimer* recordTimer_ = nullptr;
    std::atomic<int> lastPercent_{-1};
    std::thread worker_;
    // Last: destroyed first, so no message reaches a half-destroyed dialog.
    platform::QtMessageReceiver receiver_;
};

}  // namespace client
