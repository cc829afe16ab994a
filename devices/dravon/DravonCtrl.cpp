/*
 * Ties the host's calls on one DVR window to a player that exists from Play to Stop. Source,
 * account, device type and transfer values are stored first, and Play gathers them for a new
 * player. Playback, PTZ and recording calls are passed on to that player or its session, and do
 * nothing or report failure without one. Calendar, search and channel queries bypass the player
 * and work from a stored or given address. Requests from other threads arrive in OnWindowMessage,
 * and paintEvent draws what the surface holds.
 */
#include "devices/dravon/DravonCtrl.h"

#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cstring>
#include <new>

#include "devices/dravon/DvrPlayer.h"
#include "devices/dravon/DvrQueries.h"
#include "devices/dravon/DvrRemotePlaySession.h"
#include "platform/qt/MessageBoxService.h"
#include "outside/dvr/NetDvr2.h"

namespace dravon {

CDravonCtrl::CDravonCtrl()
    : clock_(&platform::SystemClock::Instance()),
      waits_(&CRealWaits::Instance()),
      surface_(std::make_unique<platform::WindowSurface>(Id())) {
    // paintEvent covers the whole window with a picture or with black, so Qt need not erase the
    // background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

// Members are destroyed in reverse order of declaration, which would keep player_ until after
// surface_. The explicit reset ends the player while the surface still exists, and messages are
// stopped before that.
CDravonCtrl::~CDravonCtrl() {
    StopMessages();
    player_.reset();
}

int CDravonCtrl::Create(const QRect& rect, QWidget* parent, platform::WindowId parentId, unsigned id,
                        unsigned style) {
    return devices::CDeviceControlWnd::Create(rect, parent, parentId, id, style);
}

std::int64_t CDravonCtrl::SendMessageToParent(int code) {
    return devices::CDeviceControlWnd::SendMessageToParent(code);
}

int CDravonCtrl::RegisterWindowClass() {
    return devices::CDeviceControlWnd::RegisterWindowClass();
}

int CDravonCtrl::Initialise() {
    return devices::CDeviceControlWnd::Initialise();
}

void CDravonCtrl::SetDeviceType(int type) {
    deviceType_ = type;
}

int CDravonCtrl::GetDeviceType() const {
    return deviceType_;
}

void CDravonCtrl::ShowOSD(int, const std::string&) {}

long CDravonCtrl::FileRewind(long) {
    return -1;
}

void CDravonCtrl::SetPBFileSavePath(const std::string& folder) {
    downloadFolder_ = folder;
}

void CDravonCtrl::SetFileType(int type) {
    fileType_ = type;
}

int CDravonCtrl::GetFileType() const {
    return fileType_;
}

const char* CDravonCtrl::GetOcxVer() const {
    return devices::CDeviceControlWnd::GetOcxVer();
}

void CDravonCtrl::SetSource(const std::string& source) {
    devices::CDeviceControlWnd::SetSource(source);
}

std::string CDravonCtrl::GetSource() const {
    return devices::CDeviceControlWnd::GetSource();
}

void CDravonCtrl::SetAccountsPassword(const std::string& user, const std::string& password) {
    devices::CDeviceControlWnd::SetAccountsPassword(user, password);
}

void CDravonCtrl::SetTime(platform::Clock& clock, IDvrWaits& waits) {
    clock_ = &clock;
    waits_ = &waits;
}

// Keeps at most 255 bytes of the address: the field is zeroed first and its last byte is not
// written, so Address() finds a terminator even after a cut. These values serve the calendar and
// search queries; Play does not read them.
void CDravonCtrl::SetSourceIPPortChn(const std::string& ip, int port, int channel) {
    std::memset(address_, 0, sizeof address_);
    std::memcpy(address_, ip.data(), std::min(ip.size(), sizeof address_ - 1));
    port_ = port;
    channel_ = channel;
}

// Null text leaves an empty host, while the value is stored all the same. Longer text is cut at
// 127 bytes, which keeps the closing zero.
void CDravonCtrl::SetTransfer(const char* text, long value) {
    std::memset(transfer_, 0, sizeof transfer_);
    if (text) std::memcpy(transfer_, text, strnlen(text, sizeof transfer_ - 1));
    transferValue_ = value;
}

void CDravonCtrl::InitNETDVR() {
    if (netDvrStarted_) return;
    NETDVR_startup(this);
    netDvrStarted_ = 1;
}

// The old player is destroyed before the new one is built, so the window never has two, and
// running out of memory leaves it with none. A device or file type set later counts from the next
// Play.
int CDravonCtrl::Play() {
    player_.reset();
    DvrWindowSettings settings;
    settings.deviceType = deviceType_;
    settings.transferHost = transfer_;
    settings.transferPort = int(transferValue_);
    settings.downloadFolder = downloadFolder_;
    settings.fileType = fileType_;
    settings.window = Id();
    settings.parent = ParentId();
    settings.clock = clock_;
    settings.waits = waits_;
    try {
        player_ = std::make_unique<CDvrPlayer>(this, std::move(settings));
    } catch (const std::bad_alloc&) {
        return -1;
    }
    player_->SetSource(source_);
    player_->SetAccount(user_, password_);
    // A failed Start leaves the player in place: Play returns 0, yet IsRunning() stays true until
    // Stop.
    return player_->Start() ? 1 : 0;
}

// The player goes before the surface is cleared, so it cannot put up another picture afterwards.
// The repaint then finds no player and fills the window with black.
void CDravonCtrl::Stop() {
    player_.reset();
    surface_->Clear();
    update();
}

bool CDravonCtrl::IsRunning() const {
    return player_ != nullptr;
}

// Null without a player, and also when the player has no session, so callers test the result. It
// is fetched anew for each call because Play and Stop replace the player behind it.
CDvrSession* CDravonCtrl::Session() const {
    return player_ ? player_->Session() : nullptr;
}

long CDravonCtrl::SnapShot(long a, long b, long c, const std::string& path) {
    return player_ ? player_->SnapShot(a, b, c, path) : -1;
}

// The choice is not stored here: without a session the call is lost, and a later Play does not
// pick it up.
void CDravonCtrl::SetEnableAudio(long on) {
    if (CDvrSession* session = Session()) session->SetEnableAudio(on);
}

void CDravonCtrl::PtzControl(int type, int value) {
    if (CDvrSession* session = Session()) session->PtzControl(type, value);
}

bool CDravonCtrl::StartAlarm() {
    CDvrSession* session = Session();
    return session && session->StartAlarm();
}

bool CDravonCtrl::Record2(int on, const std::string& path) {
    return player_ && player_->Record2(on, path);
}

bool CDravonCtrl::IsRecording() const {
    return player_ && player_->IsRecording();
}

// Tells two empty cases apart: -1 means no player, 0 can mean a player without a session.
// GetRecTotalTime follows the same rule.
long CDravonCtrl::GetRecTotalSize() const {
    if (!player_) return -1;
    CDvrSession* session = Session();
    return session ? session->GetRecTotalSize() : 0;
}

long CDravonCtrl::GetRecTotalTime() const {
    if (!player_) return -1;
    CDvrSession* session = Session();
    return session ? session->GetRecTotalTime() : 0;
}

void CDravonCtrl::FileJump(std::int64_t time) {
    if (CDvrSession* session = Session()) session->FileJump(time);
}

void CDravonCtrl::FileJumpPos(std::int64_t position) {
    if (CDvrSession* session = Session()) session->FileJumpPos(position);
}

// Steps 1 to 11 are passed on; 0 or 12 gives -1 and leaves the session alone. The 1 says that the
// step was handed over, not that the device acted on it.
long CDravonCtrl::FileForward(long step) {
    CDvrSession* session = Session();
    if (!session || step < 1 || step > 11) return -1;
    session->FileForward(step);
    return 1;
}

void CDravonCtrl::FilePause() {
    if (CDvrSession* session = Session()) session->FilePause();
}

void CDravonCtrl::FileContinue() {
    if (CDvrSession* session = Session()) session->FileContinue();
}

// Unlike the queries below, a download needs a running player with a session.
bool CDravonCtrl::ToDownLoadFile(const std::string& remote, const std::string& local) {
    CDvrSession* session = Session();
    return session && session->ToDownLoadFile(remote, local);
}

namespace {
DvrAddress QueryAddress(const std::string& host, int port, const std::string& user,
                        const std::string& password, int port2) {
    DvrAddress address;
    address.host = host;
    address.port = port;
    address.port2 = port2;
    address.user = user;
    address.password = password;
    return address;
}
}  // namespace

// Works without Play, from the address and account stored in the window. The one stored port fills
// both port fields, and the day is not used.
int CDravonCtrl::GetVideoFileCalendar(int year, int month, int /*day*/, long& days1, long& days2,
                                      long& days3) {
    return CDvrQueries::Calendar(deviceType_, QueryAddress(address_, port_, user_, password_, port_), year,
                                 month, days1, days2, days3);
}

// The host gives the list back through FreeSearchAVFileList, which hands it to the same class that
// made it.
int CDravonCtrl::GetSearchAVFileList(int year, int month, int day, int* count, hisi_file** list) {
    return CDvrQueries::Search(deviceType_, QueryAddress(address_, port_, user_, password_, port_), channel_,
                               year, month, day, count, list);
}

void CDravonCtrl::FreeSearchAVFileList(hisi_file* list) {
    CDvrQueries::FreeList(list);
}

// Address and account come from the arguments, but the device type is the window's own, so
// SetDeviceType has to come first.
int CDravonCtrl::GetChCount(int& count, const std::string& ip, int port, const std::string& user,
                            const std::string& password, int port2) {
    return CDvrQueries::ChannelCount(deviceType_, QueryAddress(ip, port, user, password, port2), count);
}

int CDravonCtrl::GetChCountMacAddress(int& count, std::string& mac, const std::string& ip, int port,
                                      const std::string& user, const std::string& password, int port2) {
    return CDvrQueries::ChannelCountAndMac(deviceType_, QueryAddress(ip, port, user, password, port2), count,
                                           mac);
}

std::int64_t CDravonCtrl::OnWindowMessage(const platform::Message& message) {
    if (message.number == platform::kMsgSurfaceRepaint) {
        update();
        return 0;
    }
    if (message.number == kMsgDvrRestartSession) {
        // Asked from an SDK thread; a message of a session that is gone is
        // ignored.
        CDvrSession* session = Session();
        // lParam carries the serial of the session that asked. If session 4 asks and Play has made
        // session 5 by the time the message arrives, 4 does not match and session 5 is not
        // restarted.
        if (session && session->Serial() == std::uint64_t(message.lParam)) session->Restart();
        return 0;
    }
    if (message.number == kMsgDvrDownloadRefused) {
        // A download the DVR refused, reported from a worker.
        platform::ShowMessageBox(this, DownloadRefusalText(message.lParam), "", platform::kMbOk);
        return 0;
    }
    return 0;
}

void CDravonCtrl::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (player_ && surface_->Use([&](const platform::SurfacePicture& picture) {
            // The QImage wraps the surface's pixels without copying them, so it must be drawn
            // inside this callback. Rows are width * 4 bytes, and the picture is stretched to the
            // window without keeping its proportions.
            const QImage image(reinterpret_cast<const uchar*>(picture.pixels.data()), picture.width,
                               picture.height, picture.width * 4, QImage::Format_RGB32);
            painter.drawImage(rect(), image);
        }))
        return;
    painter.fillRect(rect(), Qt::black);
}

}  // namespace dravon
