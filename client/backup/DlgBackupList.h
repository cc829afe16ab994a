#pragma once
// The DVR backup list: the backup dialog opens it, modal, for DVR cameras.
// It lists the record files of the camera's DVR channel that overlap the
// chosen range, from the record list the recording server gave (when the
// server records the DVR) or from the DVR itself, one search per calendar
// day, and downloads the selected file through a hidden DVR control into a
// local .264 or AVI file. The control reports progress in thousandths.

#include <QDialog>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client/LiveControls.h"
#include "client/ServerData.h"
#include "common/RemoteProtocol.h"
#include "platform/qt/QtMessageReceiver.h"

class QLineEdit;
class QPushButton;
class QTreeWidget;

namespace client {

class CTextProgressCtrl;

class CDlgBackupList : public QDialog {
    Q_OBJECT
  public:
    // The DVR control's progress, lParam in thousandths.
    static constexpr std::uint32_t kMsgPlaybackLength = 1325;
    // Posted to itself once a download was asked for: progress counts from there.
    static constexpr std::uint32_t kMsgDownloadIssued = 0x0400 + 310;

    struct Services {
        // Makes the hidden DVR control, which reports to `notify`; null: none.
        std::function<std::unique_ptr<IDeviceWindow>(QWidget* parent, platform::WindowId notify)> createDvr;
        // The folder the hidden control's playback downloads go to (the
        // client's snapshot folder, as for the playback tiles' DVR controls).
        std::function<std::string()> downloadFolder;
    };
    struct Setup {
        int outputType = 0;  // 0 native (.264), 1 AVI
        std::int32_t start = 0, end = 0;
        bool serverSide = false;  // the recording server holds the DVR's recordings
        ClientCameraRecord camera;
        // Server side: the camera's record list as its playback channel holds it.
        std::vector<common::RecordFileEntry> serverFiles;
        // Server side: the account the DVR control logs in to the server with.
        std::string serverUser, serverPassword;
    };
    struct Entry {
        std::string name;
        std::int64_t start = 0, end = 0;
        std::uint32_t size = 0;
        std::uint32_t value = 0;  // the device's further value: kept, not shown
    };

    CDlgBackupList(Services services, Setup setup, QWidget* parent = nullptr);
    ~CDlgBackupList() override;

    // The listed files, in list order.
    const std::vector<Entry>& Files() const { return files_; }
    QTreeWidget* List() const { return list_; }
    QPushButton* BackupButton() const { return button_; }
    int Progress() const;
    bool Downloading() const { return downloading_; }
    std::string TargetPath() const { return path_; }
    // The source text the DVR control was given for the download.
    std::string SourceText() const { return source_; }

    // Button 1281: downloads the selected file, or stops the download.
    void OnBackup();

    // The entries of a day's search as local times of that day; entries
    // whose time bytes are no time of day are left out.
    static std::vector<Entry> DayEntries(int year, int month, int day, const std::vector<DvrFileEntry>& found);

  private:
    void Collect();
    void StopDownload();
    std::int64_t OnMessage(const platform::Message& message);

    Services services_;
    Setup setup_;
    std::unique_ptr<IDeviceWindow> dvr_;
    std::vector<Entry> files_;
    std::string path_;
    std::string source_;
    bool downloading_ = false;
    bool takingProgress_ = false;
    QTreeWidget* list_ = nullptr;
    QLineEdit* pathEdit_ = nullptr;
    QPushButton* button_ = nullptr;
    CTextProgressCtrl* progress_ = nullptr;
    // Last: destroyed first, so no message reaches a half-destroyed dialog.
    platform::QtMessageReceiver receiver_;
};

}  // namespace client
