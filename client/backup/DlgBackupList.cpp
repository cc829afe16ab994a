/*
 * Lists the recordings that overlap a time range and saves the selected one to a local file
 * through a hidden DVR control. The constructor builds the widgets and the control, then Collect
 * fills files_ from the server's list or from searches on the device, and each entry becomes a
 * row. OnBackup starts or stops a download, and the control's progress comes back as messages to
 * OnMessage. Two flags steer this: downloading_ decides what the button does, takingProgress_
 * whether progress values count.
 */
#include "client/backup/DlgBackupList.h"

#include <QGridLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <tuple>

#include "client/ClientTexts.h"
#include "client/backup/TextProgressCtrl.h"
#include "platform/qt/ChooserService.h"
#include "platform/qt/MessageBoxService.h"

namespace client {

namespace {

QString Tr(int id) { return QString::fromStdString(LoadLangString(id)); }

std::string LocalText(std::int64_t time) {
    const std::time_t t = static_cast<std::time_t>(time);
    std::tm local{};
    localtime_r(&t, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

// Seconds since 1970 of a local time of day (-1 when it is none).
std::int64_t LocalTime(int year, int month, int day, int hour, int minute, int second) {
    // Checked first because mktime would accept such values and shift them: hour 25 would become
    // 01:00 on the next day.
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59) return -1;
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    tm.tm_isdst = -1;  // the system decides daylight saving
    // mktime gives -1 for a time it cannot represent, the same value as the check above, so
    // DayEntries drops both kinds.
    return static_cast<std::int64_t>(std::mktime(&tm));
}

// The DVR library's device type of a camera's source kind.
int DeviceType(int sourceKind) { return sourceKind == 5 ? 1 : sourceKind == 6 ? 2 : 0; }

}  // namespace

CDlgBackupList::CDlgBackupList(Services services, Setup setup, QWidget* parent)
    : QDialog(parent),
      services_(std::move(services)),
      setup_(std::move(setup)),
      receiver_([this](const platform::Message& message) { return OnMessage(message); }) {
    setWindowTitle(Tr(1176));
    auto* grid = new QGridLayout(this);
    list_ = new QTreeWidget(this);
    list_->setObjectName("1276");
    list_->setRootIsDecorated(false);
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setHeaderLabels({QStringLiteral("ID"), Tr(1179), Tr(1180), QStringLiteral("FILEPATH")});
    list_->setColumnWidth(0, 60);
    list_->setColumnWidth(1, 260);
    list_->setColumnWidth(2, 100);
    // The hidden column carries the file name, which OnBackup reads back from the selected row.
    list_->hideColumn(3);
    pathEdit_ = new QLineEdit(this);
    pathEdit_->setReadOnly(true);
    pathEdit_->setObjectName("1406");
    button_ = new QPushButton(Tr(1177), this);
    button_->setObjectName("1281");
    progress_ = new CTextProgressCtrl(this);
    progress_->setObjectName("1369");
    progress_->SetRange(0, 1000);
    progress_->SetPos(0);
    grid->addWidget(list_, 0, 0, 1, 2);
    grid->addWidget(pathEdit_, 1, 0, 1, 2);
    grid->addWidget(progress_, 2, 0);
    grid->addWidget(button_, 2, 1);
    grid->setColumnStretch(0, 1);
    resize(460, 320);
    connect(button_, &QPushButton::clicked, this, &CDlgBackupList::OnBackup);

    // The control gets the receiver's id, so its messages arrive in OnMessage. The result may be
    // null, and later uses of dvr_ test for that.
    if (services_.createDvr) dvr_ = services_.createDvr(this, receiver_.Id());
    if (dvr_) dvr_->Show(false);
    // Without a folder of its own the control would download under the
    // file system's root.
    if (dvr_ && services_.downloadFolder) dvr_->SetPBFileSavePath(services_.downloadFolder());
    // Comes after the control is made, since without server-side records the list is searched
    // through it.
    Collect();
    for (std::size_t i = 0; i < files_.size(); ++i) {
        const Entry& e = files_[i];
        char size[32];
        // Bytes shown in units of 1024 x 1024: 1572864 bytes read as 1.5M.
        std::snprintf(size, sizeof size, "%0.1fM", static_cast<double>(e.size) / (1024.0 * 1024.0));
        auto* row = new QTreeWidgetItem(list_);
        row->setText(0, QString::number(i + 1));
        row->setText(1, QString::fromStdString(LocalText(e.start) + "---" + LocalText(e.end)));
        row->setText(2, QString::fromUtf8(size));
        row->setText(3, QString::fromStdString(e.name));
    }
    // The time column is as wide as its texts in this font (260 at the least),
    // so no time is cut off; the dialog follows.
    list_->resizeColumnToContents(1);
    list_->setColumnWidth(1, std::max(260, list_->columnWidth(1) + 12));
    const int columns = list_->columnWidth(0) + list_->columnWidth(1) + list_->columnWidth(2);
    // The dialog only grows here; a width already large enough stays.
    resize(std::max(width(), columns + 2 * list_->frameWidth() + 40), height());
}

CDlgBackupList::~CDlgBackupList() {
    // Members are destroyed after this body, so the control still exists and can end a running
    // download.
    if (dvr_ && downloading_) dvr_->Stop();
}

int CDlgBackupList::Progress() const { return progress_->Pos(); }

std::vector<CDlgBackupList::Entry> CDlgBackupList::DayEntries(int year, int month, int day,
                                                              const std::vector<DvrFileEntry>& found) {
    std::vector<Entry> out;
    for (const DvrFileEntry& f : found) {
        Entry e;
        e.start = LocalTime(year, month, day, f.startHour, f.startMinute, f.startSecond);
        e.end = LocalTime(year, month, day, f.endHour, f.endMinute, f.endSecond);
        if (e.start < 0 || e.end < 0) continue;
        // Longer names are cut to 260 characters.
        e.name = f.name.substr(0, 260);
        e.size = f.size;
        e.value = f.value;
        out.push_back(std::move(e));
    }
    return out;
}

// Gathers candidates from one of the two sources and then puts both through the same range test.
// With neither a server list nor a control, files_ stays empty.
void CDlgBackupList::Collect() {
    std::vector<Entry> found;
    if (setup_.serverSide) {
        for (const auto& r : setup_.serverFiles)
            found.push_back({r.REC_FilePath, r.REC_StartTime, r.REC_EndTime, static_cast<std::uint32_t>(r.REC_Size), 0});
    } else if (dvr_) {
        const ClientCameraRecord& camera = setup_.camera;
        // The search logs in to the DVR of the camera's kind with its account.
        dvr_->SetDeviceType(DeviceType(camera.sourceKind));
        dvr_->SetAccountsPassword(camera.user, camera.password);
        dvr_->SetSourceIPPortChn(camera.address, camera.cameraPort, camera.dvrChannel);
        // Every calendar day from the start's to the end's, by the local clock.
        std::time_t at = static_cast<std::time_t>(setup_.start);
        std::tm day{};
        localtime_r(&at, &day);
        const std::time_t last = static_cast<std::time_t>(setup_.end);
        std::tm lastDay{};
        localtime_r(&last, &lastDay);
        for (;;) {
            std::vector<DvrFileEntry> entries;
            dvr_->GetSearchAVFileList(day.tm_year + 1900, day.tm_mon + 1, day.tm_mday, entries);
            for (Entry& e : DayEntries(day.tm_year + 1900, day.tm_mon + 1, day.tm_mday, entries))
                found.push_back(std::move(e));
            // Tested after the search, so a range within one day is searched once. The year is
            // compared first, then the day of the year: 31 December 2023 (123, 364) comes before 1
            // January 2024 (124, 0).
            if (std::tie(day.tm_year, day.tm_yday) >= std::tie(lastDay.tm_year, lastDay.tm_yday)) break;
            // The next day at noon, so a daylight-saving change cannot skip or repeat one.
            day.tm_mday += 1;
            day.tm_hour = 12;
            day.tm_min = day.tm_sec = 0;
            day.tm_isdst = -1;
            // mktime normalises the raised day, so 32 January becomes 1 February; localtime_r then
            // refreshes the fields, the day of the year included, that the end test compares.
            at = std::mktime(&day);
            localtime_r(&at, &day);
        }
    }
    // Both bounds are strict: for a range from 1000 to 2000, an entry from 900 to 1000 is left out
    // and one from 900 to 1001 is listed whole.
    for (Entry& e : found)
        if (e.start < setup_.end && e.end > setup_.start) files_.push_back(std::move(e));
}

void CDlgBackupList::StopDownload() {
    if (dvr_) dvr_->Stop();
    // Progress messages still waiting in the queue are ignored from here on.
    takingProgress_ = false;
    button_->setText(Tr(1177));
    downloading_ = false;
}

void CDlgBackupList::OnBackup() {
    if (downloading_) {
        StopDownload();
        return;
    }
    const QTreeWidgetItem* row = list_->currentItem();
    // In a Qt tree the current item may be unselected, so both are tested.
    if (row == nullptr || !row->isSelected() || !dvr_) return;
    const std::string name = row->text(3).toStdString();
    const bool avi = setup_.outputType == 1;
    platform::ChooserRequest request;
    request.kind = platform::ChooserKind::SaveFile;
    request.filter = avi ? "AVI File (*.avi);;All Files (*)" : "264 File (*.264);;All Files (*)";
    std::string path = platform::ShowChooser(this, request);
    if (path.empty()) return;
    const std::string extension = avi ? ".avi" : ".264";
    // The length test comes first because the subtraction would wrap on a path shorter than the
    // extension. "clip" becomes "clip.avi" for AVI output, while "clip.avi" stays.
    if (path.size() < extension.size() || path.compare(path.size() - extension.size(), extension.size(), extension) != 0)
        path += extension;
    std::error_code ignored;
    // A file of that name goes before the download; the error code overload keeps a failure, or an
    // absent file, from throwing.
    std::filesystem::remove(path, ignored);
    path_ = path;
    pathEdit_->setText(QString::fromStdString(path));

    const ClientCameraRecord& camera = setup_.camera;
    dvr_->Stop();
    dvr_->SetDeviceType(DeviceType(camera.sourceKind));
    char source[600];
    std::string remote = name;
    if (setup_.serverSide) {
        // The record server hands the DVR file out by its path; the control
        // logs in to the server with the operator's account.
        const std::string file = camera.serverAddress == "127.0.0.1" ? name : "abcd";
        // The source to play names the recording only when the server is on this machine;
        // otherwise it holds a fixed word. The remote path built next carries the real name in
        // both cases.
        std::snprintf(source, sizeof source, "rmtp://%s:%d/%s:%d", camera.serverAddress.c_str(), camera.serverPort,
                      file.c_str(), camera.dvrChannel);
        char text[600];
        std::snprintf(text, sizeof text, "rmtp://%s:%d/%s:%d", camera.serverAddress.c_str(), camera.serverPort,
                      name.c_str(), camera.dvrChannel);
        remote = text;
        dvr_->SetAccountsPassword(setup_.serverUser, setup_.serverPassword);
    } else {
        // For a direct download the address is only in the source, and remote stays the bare file
        // name from the list.
        std::snprintf(source, sizeof source, "http://%s:%d/ldata%d %d %d.v", camera.address.c_str(), camera.cameraPort,
                      camera.dvrChannel, 2, 5);
        dvr_->SetAccountsPassword(camera.user, camera.password);
    }
    source_ = source;
    dvr_->SetSource(source_);
    dvr_->SetFileType(setup_.outputType);
    progress_->SetPos(0);
    // A download that does not start leaves the list idle with the message.
    if (dvr_->Play() <= 0 || !dvr_->ToDownLoadFile(remote, path)) {
        // Play may have succeeded with only the download refused, so the control is stopped in
        // either case.
        dvr_->Stop();
        button_->setText(Tr(1177));
        downloading_ = false;
        platform::ShowMessageBox(this, LoadLangString(1149), "Replavon", platform::kMbIconError);
        return;
    }
    downloading_ = true;
    takingProgress_ = false;
    // Progress is not switched on directly here: values of the earlier play may still be queued,
    // and they would move the bar. The mark arrives behind them and opens the gate.
    platform::PostMessage(receiver_.Id(), platform::Message(kMsgDownloadIssued));
    button_->setText(Tr(1178));
}

std::int64_t CDlgBackupList::OnMessage(const platform::Message& message) {
    // If the download was stopped before its mark arrived, downloading_ is false and progress
    // stays off.
    if (message.number == kMsgDownloadIssued) {
        // What the control posted before this mark belongs to the play that
        // came before the download.
        takingProgress_ = downloading_;
        return 0;
    }
    if (message.number != kMsgPlaybackLength || !takingProgress_ || !dvr_ ||
        static_cast<std::int64_t>(message.sender) != dvr_->Handle())
        return 0;
    // Clamped to the bar's range: -5 counts as 0, and 1200 as 1000, which also ends the download.
    const int perMille = static_cast<int>(std::clamp<std::int64_t>(message.lParam, 0, 1000));
    progress_->SetPos(perMille);
    if (perMille == 1000) {
        // Ended: the control's later values (its playback closing) are not this download's.
        takingProgress_ = false;
        // The same idle state as after StopDownload, but without stopping the control, so the next
        // click starts a new download.
        button_->setText(Tr(1177));
        downloading_ = false;
    }
    return 0;
}

}  // namespace client
