/*
 * Runs the window in which an operator picks a camera, a time range and an output format and
 * copies the recordings to disk. OnBackup sorts the camera into one of three paths: a download on
 * a worker thread, a recording through a hidden control, or the modal DVR list. The first two hold
 * the dialog busy until an end message reaches OnMessage or the operator stops them. The download
 * thread touches no widget: it computes a percentage from start_ and end_ and posts it. SetIdle
 * closes both busy paths, after the worker is joined or the control is stopped.
 */
#include "client/backup/RecordBackUpDlg.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimeEdit>
#include <QTimer>

#include <filesystem>

#include "client/ClientTexts.h"
#include "client/backup/TextProgressCtrl.h"
#include "platform/qt/ChooserService.h"
#include "platform/qt/MessageBoxService.h"
#include "platform/Message.h"

namespace client {

namespace {

QString Tr(int id) { return QString::fromStdString(LoadLangString(id)); }

// The size test comes first because the subtraction would wrap for a text shorter than the tail.
// The match is case-sensitive, so "a.AVI" does not end with ".avi".
bool EndsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

CRecordBackUpDlg::CRecordBackUpDlg(Services services, QWidget* parent)
    : QDialog(parent),
      services_(std::move(services)),
      receiver_([this](const platform::Message& message) { return OnMessage(message); }) {
    setWindowTitle(Tr(1154));
    auto* grid = new QGridLayout(this);
    cameraEdit_ = new QLineEdit(this);
    cameraEdit_->setReadOnly(true);
    cameraEdit_->setObjectName("1346");
    typeList_ = new QComboBox(this);
    typeList_->setObjectName("1387");
    // The order of the two items matters: the index is handed on as the output type, 0 for the
    // camera's own format and 1 for AVI.
    typeList_->addItem(QStringLiteral("av/avs/mv4/264 file"));
    typeList_->addItem(QStringLiteral("avi  file"));
    const QDateTime now = QDateTime::currentDateTime();
    startDate_ = new QDateEdit(now.date(), this);
    startTime_ = new QTimeEdit(now.time(), this);
    endDate_ = new QDateEdit(now.date(), this);
    endTime_ = new QTimeEdit(now.time(), this);
    // The four edits share the base QDateTimeEdit, so one loop serves both kinds: the dates get a
    // calendar, the times show seconds.
    for (auto* edit : std::initializer_list<QDateTimeEdit*>{startDate_, startTime_, endDate_, endTime_}) {
        edit->setCalendarPopup(edit == startDate_ || edit == endDate_);
        if (edit == startTime_ || edit == endTime_) edit->setDisplayFormat("HH:mm:ss");
    }
    startDate_->setObjectName("1379");
    startTime_->setObjectName("1381");
    endDate_->setObjectName("1380");
    endTime_->setObjectName("1382");
    pathEdit_ = new QLineEdit(this);
    pathEdit_->setReadOnly(true);
    pathEdit_->setObjectName("1285");
    button_ = new QPushButton(Tr(1159), this);
    button_->setObjectName("1281");
    progress_ = new CTextProgressCtrl(this);
    progress_->setObjectName("1383");
    progress_->SetRange(0, 100);
    progress_->SetPos(0);

    grid->addWidget(new QLabel(Tr(1155), this), 0, 0);
    grid->addWidget(cameraEdit_, 0, 1, 1, 2);
    grid->addWidget(new QLabel(Tr(1160), this), 1, 0);
    grid->addWidget(typeList_, 1, 1, 1, 2);
    grid->addWidget(new QLabel(Tr(1156), this), 2, 0);
    grid->addWidget(startDate_, 2, 1);
    grid->addWidget(startTime_, 2, 2);
    grid->addWidget(new QLabel(Tr(1157), this), 3, 0);
    grid->addWidget(endDate_, 3, 1);
    grid->addWidget(endTime_, 3, 2);
    grid->addWidget(new QLabel(Tr(1158), this), 4, 0);
    grid->addWidget(pathEdit_, 4, 1, 1, 2);
    grid->addWidget(progress_, 5, 0, 1, 3);
    grid->addWidget(button_, 6, 2);
    connect(button_, &QPushButton::clicked, this, &CRecordBackUpDlg::OnBackup);
    recordTimer_ = new QTimer(this);
    // The timer is only prepared here; StartRecordOnly starts it and StopRecordOnly stops it.
    recordTimer_->setInterval(1000);
    connect(recordTimer_, &QTimer::timeout, this, &CRecordBackUpDlg::OnRecordTimer);
}

CRecordBackUpDlg::~CRecordBackUpDlg() {
    wanted_ = false;
    if (kind_ == Running::PlayerRecord || kind_ == Running::CardRecord) StopRecordOnly();
    // The download is woken and the worker joined before the dialog goes.
    if (running_ != nullptr) running_->Stop();
    JoinWorker();
}

void CRecordBackUpDlg::JoinWorker() {
    // The test is needed because joining a thread that never ran or was already joined throws.
    if (worker_.joinable()) worker_.join();
}

// Position and channel count from 0 but are shown from 1. With position 0, channel 2 and the name
// Gate, kinds 0 and 1 give "NO-01-Gate"; other kinds give "NO-01-CH-03-Gate", plus "-HD" when
// recordSearchOnServer is 0. snprintf cuts a long name to fit the buffer.
QString CRecordBackUpDlg::CameraText() const {
    if (!hasCamera_) return {};
    std::string text;
    char buffer[256];
    if (camera_.sourceKind == 0 || camera_.sourceKind == 1) {
        std::snprintf(buffer, sizeof buffer, "NO-%02d-%s", camera_.position + 1, camera_.name.c_str());
        text = buffer;
    } else {
        std::snprintf(buffer, sizeof buffer, "NO-%02d-CH-%02d-%s", camera_.position + 1, camera_.dvrChannel + 1,
                      camera_.name.c_str());
        text = buffer;
        if (camera_.recordSearchOnServer == 0) text += "-HD";
    }
    return QString::fromStdString(text);
}

void CRecordBackUpDlg::SetCamera(const ClientCameraRecord& camera) {
    if (busy_) return;
    camera_ = camera;
    // The kept copy drops its channel pointers, so nothing here can use a channel after the panel
    // has let it go. The record list is copied instead and stays as it was at this call.
    camera_.liveChannel = nullptr;
    camera_.playbackChannel = nullptr;
    cameraRecords_.clear();
    if (camera.playbackChannel != nullptr) cameraRecords_ = camera.playbackChannel->RecordFiles();
    hasCamera_ = true;
    // This text is both the key for the download client and account lookups and the front part of
    // the camera label.
    serverText_ = camera.serverAddress + ":" + std::to_string(camera.serverPort);
    cameraEdit_->setText(QString::fromStdString(serverText_) + "---" + CameraText());
}

void CRecordBackUpDlg::SetRange(const QDateTime& start, const QDateTime& end) {
    startDate_->setDate(start.date());
    startTime_->setTime(start.time());
    endDate_->setDate(end.date());
    endTime_->setTime(end.time());
}

void CRecordBackUpDlg::SetOutputType(int type) { typeList_->setCurrentIndex(type == 0 ? 0 : 1); }

int CRecordBackUpDlg::Progress() const { return progress_->Pos(); }

void CRecordBackUpDlg::closeEvent(QCloseEvent* event) {
    // Closing hides: the dialog lives as long as the panel.
    event->ignore();
    // A running backup is not touched by hiding; it goes on and ends through its messages as
    // usual.
    hide();
}

// The same button starts and stops. Each check below returns before busy_ is set, so a refused or
// cancelled start leaves the dialog idle.
void CRecordBackUpDlg::OnBackup() {
    if (busy_) {
        // Cleared before the stop request, so Finished does not show 100 for a backup the operator
        // ended. A download stays busy until its end message; a recording goes idle at once.
        wanted_ = false;
        if (kind_ == Running::Download) {
            // The server ends the stream; the button returns when the download has.
            if (running_ != nullptr) running_->RequestStop();
        } else {
            StopRecordOnly();
            SetIdle();
        }
        return;
    }
    if (!hasCamera_) {
        platform::ShowMessageBox(this, LoadLangString(1142), "", platform::kMbOk);
        return;
    }
    const int type = typeList_->currentIndex();
    const int kind = camera_.sourceKind;
    // Kind 2 appears on both sides: with recordSearchOnServer at 1 it is downloaded, otherwise it
    // is recorded through the player.
    const bool fromServer = kind == 0 || kind == 1 || (kind == 2 && camera_.recordSearchOnServer == 1);
    const bool dvrList = kind == 4 || kind == 6;
    if (!fromServer && !dvrList && kind != 2 && kind != 3) {
        // Other kinds have nothing to copy from: said at once, nothing stays busy.
        platform::ShowMessageBox(this, LoadLangString(1149), "Replavon", platform::kMbIconError);
        return;
    }
    std::string path;
    if (!dvrList) {
        platform::ChooserRequest request;
        request.kind = platform::ChooserKind::SaveFile;
        // The output type wins over the camera kind: AVI always gives ".avi", and only the
        // camera's own format depends on the kind.
        const std::string extension = type == 1 ? ".avi" : kind == 1 ? ".avs" : kind == 3 ? ".mv4" : ".av";
        request.filter = type == 1   ? "AVI File (*.avi);;All Files (*)"
                         : kind == 1 ? "AVS File (*.avs);;All Files (*)"
                         : kind == 3 ? "mv4/ma4 File (*.mv4 *.ma4);;All Files (*)"
                                     : "AV File (*.av);;All Files (*)";
        path = platform::ShowChooser(this, request);
        if (path.empty()) return;
        // A name typed without the extension gets it, so "clip" becomes "clip.avi" for AVI output.
        if (!EndsWith(path, extension)) path += extension;
    }

    start_ = static_cast<std::int32_t>(QDateTime(startDate_->date(), startTime_->time()).toSecsSinceEpoch());
    end_ = static_cast<std::int32_t>(QDateTime(endDate_->date(), endTime_->time()).toSecsSinceEpoch());
    // Equal times are refused too. The constructor fills both ends with the same moment, so the
    // operator has to change at least one of them first.
    if (start_ >= end_) {
        platform::ShowMessageBox(this, LoadLangString(1148), "Replavon", platform::kMbIconInformation);
        return;
    }
    if (dvrList) {
        ShowBackupList(type);
        return;
    }
    if (!fromServer) {
        std::error_code ignored;
        // The error_code form does not throw, and a file that does not exist yet is no error.
        std::filesystem::remove(path, ignored);
        pathEdit_->setText(QString::fromStdString(path));
        StartRecordOnly(kind == 3, type, path);
        return;
    }
    // The lookup function may be unset, and calling an empty std::function would throw. The client
    // is borrowed, not owned.
    CRecordDownloadClient* client = services_.downloadClient ? services_.downloadClient(serverText_) : nullptr;
    if (client == nullptr) {
        platform::ShowMessageBox(this, LoadLangString(1149), "Replavon", platform::kMbIconError);
        return;
    }
    pathEdit_->setText(QString::fromStdString(path));
    wanted_ = false;
    // Assigning to a std::thread that is still joinable ends the program, so any earlier worker is
    // joined first.
    JoinWorker();
    wanted_ = true;
    busy_ = true;
    kind_ = Running::Download;
    running_ = client;
    progress_->SetPos(0);
    button_->setText(Tr(1178));
    // Format and observer are set before the worker exists, so Start finds both in place.
    client->SetTargetKind(type);
    client->SetObserver(this);
    // A stop pressed before the worker reaches the client still counts.
    client->Arm();
    // No clamped percentage equals -1, so the first piece is posted even when it stands at 0.
    lastPercent_ = -1;
    // The worker gets copies and the receiver's id, not the dialog, so it reads no member while
    // the window thread changes them. Posting the result is its last act, which keeps the join in
    // Finished short.
    const std::int32_t start = start_, end = end_, camera = camera_.id;
    const platform::WindowId self = receiver_.Id();
    worker_ = std::thread([client, start, end, camera, path, self] {
        const auto result = client->Start(start, end, camera, path);
        platform::PostMessage(self, platform::Message(kMsgBackupEnded, platform::kNoWindow, static_cast<int>(result)));
    });
}

void CRecordBackUpDlg::StartRecordOnly(bool card, int type, const std::string& path) {
    char source[512];
    std::snprintf(source, sizeof source, card ? "http://%s:%d/ssdata%d %d %d.v" : "http://%s:%d/sdata%d_%d_%d.v",
                  camera_.address.c_str(), camera_.cameraPort, camera_.dvrChannel, start_, end_);
    if (!card) {
        // The control is made once and kept for later backups; a failed creation is tried again at
        // the next one.
        if (!player_ && services_.createPlayer) {
            player_ = services_.createPlayer(this, receiver_.Id());
            if (player_) {
                player_->Show(false);
                player_->SetPlaybackLoop(0);
            }
        }
        if (!player_) {
            platform::ShowMessageBox(this, LoadLangString(1149), "Replavon", platform::kMbIconError);
            return;
        }
        player_->SetSource(source);
        player_->SetAccountsPassword(camera_.user, camera_.password);
        player_->SetRecFileTimeExt(0);
        player_->SetSaveAvi(type);
        player_->StartOnlyRecord(path);
    } else {
        if (!card_ && services_.createCard) {
            card_ = services_.createCard(this, receiver_.Id());
            if (card_) card_->Show(false);
        }
        // Without the panel's connection to the card there is nothing to record from.
        const std::int64_t cardWindow = services_.cardSource ? services_.cardSource(camera_) : 0;
        if (!card_ || cardWindow == 0) {
            platform::ShowMessageBox(this, LoadLangString(1149), "Replavon", platform::kMbIconError);
            return;
        }
        card_->SetSource(source);
        card_->SetAccountsPassword(camera_.user, camera_.password);
        card_->SetVideoSource(cardWindow);
        card_->SetSaveAvi(type);
        card_->Play();
        card_->StartOnlyRecord(path);
    }
    // Set only after the control was started, so the error returns above leave nothing to undo.
    wanted_ = true;
    busy_ = true;
    kind_ = card ? Running::CardRecord : Running::PlayerRecord;
    progress_->SetPos(0);
    button_->setText(Tr(1178));
    recordTimer_->start();
}

void CRecordBackUpDlg::OnRecordTimer() {
    // The recording's file start plus its recorded seconds.
    std::int64_t time = 0;
    if (kind_ == Running::PlayerRecord && player_)
        time = static_cast<std::int64_t>(static_cast<std::uint32_t>(player_->GetFileStartTime(""))) +
               player_->GetRecTotalTime();
    else if (kind_ == Running::CardRecord && card_)
        time = static_cast<std::int64_t>(card_->GetRecTotalTime()) + card_->GetFileStartTime();
    // A zero sum means the control has nothing to report yet; the bar then keeps its place.
    if (time == 0 || !busy_) return;
    const long long span = std::max<long long>(1, static_cast<long long>(end_) - start_);
    // With start 1000, end 1600 and time 1150 this is 150 * 100 / 600 = 25. The cap at 99 leaves
    // 100 to the control's end message.
    progress_->SetPos(static_cast<int>(std::clamp<long long>((time - start_) * 100 / span, 0, 99)));
}

// Relies on kind_ to find the active control, so it must run before SetIdle resets it.
void CRecordBackUpDlg::StopRecordOnly() {
    recordTimer_->stop();
    if (kind_ == Running::PlayerRecord && player_) player_->StopOnlyRecord();
    if (kind_ == Running::CardRecord && card_) {
        card_->StopOnlyRecord();
        card_->Stop();
    }
}

// Uses start_ and end_ as OnBackup has just checked them. The list is a local object, so runList
// must be done with it on return. busy_ stays false, since the list runs its own copying.
void CRecordBackUpDlg::ShowBackupList(int type) {
    CDlgBackupList::Setup setup;
    setup.outputType = type;
    setup.start = start_;
    setup.end = end_;
    setup.serverSide = camera_.recordSearchOnServer == 1;
    setup.camera = camera_;
    if (setup.serverSide) {
        setup.serverFiles = cameraRecords_;
        if (services_.serverAccount) std::tie(setup.serverUser, setup.serverPassword) = services_.serverAccount(serverText_);
    }
    CDlgBackupList list(services_.listServices, std::move(setup), this);
    if (services_.runList) services_.runList(list);
    else list.exec();
}

void CRecordBackUpDlg::OnPieceTime(std::int32_t time) {
    // On the download thread (start_ and end_ were set before it began).
    // Pieces from before the start would go negative; the end shows 100 only
    // when the backup has really ended.
    const long long span = std::max<long long>(1, static_cast<long long>(end_) - start_);
    const int percent =
        static_cast<int>(std::clamp<long long>((static_cast<long long>(time) - start_) * 100 / span, 0, 99));
    // Many pieces fall on the same percentage; only a change is posted, which keeps the message
    // queue short.
    if (lastPercent_.exchange(percent) != percent)
        platform::PostMessage(receiver_.Id(), platform::Message(kMsgBackupProgress, platform::kNoWindow, percent));
}

void CRecordBackUpDlg::OnPart(const std::string&, std::uint64_t) {}

std::int64_t CRecordBackUpDlg::OnMessage(const platform::Message& message) {
    // Progress still queued when the backup ends is dropped by the busy_ test, so it cannot move
    // the bar of an idle dialog.
    if (message.number == kMsgBackupProgress && busy_) progress_->SetPos(static_cast<int>(message.lParam));
    if (message.number == kMsgBackupEnded) Finished(static_cast<int>(message.lParam));
    if (message.number == kMsgRecordOnlyEnded && busy_) {
        // Only the control that records this backup ends it.
        const IShownWindow* active = kind_ == Running::PlayerRecord ? static_cast<IShownWindow*>(player_.get())
                                     : kind_ == Running::CardRecord ? static_cast<IShownWindow*>(card_.get())
                                                                    : nullptr;
        if (active != nullptr && static_cast<std::int64_t>(message.sender) == active->Handle()) {
            progress_->SetPos(100);
            StopRecordOnly();
            SetIdle();
            // Emitted last, so a slot finds the dialog idle and may start the next backup.
            emit backupEnded(0);
        }
    }
    return 0;
}

// Runs on the window thread for every download end, whether done, failed or stopped. The bar jumps
// to 100 only for a complete download nobody stopped; otherwise it stays where it was.
void CRecordBackUpDlg::Finished(int result) {
    JoinWorker();
    if (wanted_ && result == static_cast<int>(CRecordDownloadClient::Result::Done)) progress_->SetPos(100);
    SetIdle();
    emit backupEnded(result);
}

void CRecordBackUpDlg::SetIdle() {
    busy_ = false;
    // Forgetting the client here keeps the destructor from stopping one this dialog no longer
    // uses.
    running_ = nullptr;
    kind_ = Running::None;
    button_->setText(Tr(1177));
    if (hasCamera_) cameraEdit_->setText(QString::fromStdString(serverText_) + "---" + CameraText());
}

}  // namespace client
