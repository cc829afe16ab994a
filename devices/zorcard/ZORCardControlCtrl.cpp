/*
 * Creates a player for the source and passes the window's calls on to that player's session.
 * Starting replaces any earlier player, and stopping destroys it, so a call after a stop finds no
 * session and returns its neutral value. Socket messages posted to the window travel the same way,
 * through OnWindowMessage to the session. The session's pictures come back through the window
 * surface, which paintEvent draws, or black when there is nothing to show.
 */
#include "devices/zorcard/ZORCardControlCtrl.h"

#include "devices/zorcard/CardAviExporter.h"
#include "devices/zorcard/CardPlayer.h"
#include "devices/zorcard/CardSession.h"
#include "devices/zorcard/CardSocket.h"

#include <QImage>
#include <QPainter>
#include <new>

namespace zorcard {

CZORCardControlCtrl::CZORCardControlCtrl() : surface_(std::make_unique<platform::WindowSurface>(Id())) {
    // paintEvent covers the whole rectangle, with a picture or with black, so Qt need not erase
    // the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

CZORCardControlCtrl::~CZORCardControlCtrl() {
    // Messages stop first because OnWindowMessage uses the player's session. Player and exporter
    // are then reset by hand, since surface_ is declared last and would otherwise be destroyed
    // before them.
    StopMessages();
    player_.reset();
    exporter_.reset();
}

void CZORCardControlCtrl::SetAccountsPassword(const std::string& user, const std::string& password) {
    devices::CDeviceControlWnd::SetAccountsPassword(user, password);
}

int CZORCardControlCtrl::Start(bool zorCardStart) {
    // The old player is gone before the new one is built, so two sessions of this window never
    // overlap. A failed start still leaves the new player in place, with a result of 0; only
    // running out of memory gives -1 and no player.
    player_.reset();
    try {
        player_ = std::make_unique<CCardPlayer>(*this);
    } catch (const std::bad_alloc&) {
        return -1;
    }
    player_->source = source_;
    if (zorCardStart)
        player_->SetVideoSource(videoSource_);
    else
        player_->SetAccount(user_, password_);
    const bool started = zorCardStart ? player_->PlayZORCard() : player_->Play();
    // Cleared whether or not the start worked, so the last picture of the former session does not
    // stay on screen.
    surface_->Clear();
    update();
    return started ? 1 : 0;
}

int CZORCardControlCtrl::Play() { return Start(false); }

int CZORCardControlCtrl::PlayZORCard() { return Start(true); }

void CZORCardControlCtrl::Stop() {
    player_.reset();
    update();
}

void CZORCardControlCtrl::StopZORCard() {
    if (player_) {
        // These are the three modes PlayZORCard can pick. CloseVideo has to run before Stop, which
        // destroys the player it is called on.
        const int mode = player_->Mode();
        if (mode == kModeChannelLive || mode == kModeChannelPlayback || mode == kModeChannelRecord)
            player_->CloseVideo(0, this);
    }
    Stop();
}

bool CZORCardControlCtrl::IsRunning() const { return player_ && player_->IsRunning(); }

int CZORCardControlCtrl::IsLogin() const { return player_ ? player_->IsLogin() : 0; }

CCardSession* CZORCardControlCtrl::SessionForBinding() const { return player_ ? player_->Session() : nullptr; }

// The gate for nearly all forwarded calls: it gives the session only if the player's current mode
// is in the list. Null therefore means no player, no session or the wrong mode, and the callers
// treat the three alike.
CCardSession* CZORCardControlCtrl::SessionIn(std::initializer_list<int> modes) const {
    if (!player_ || !player_->Session()) return nullptr;
    for (int mode : modes)
        if (mode == player_->Mode()) return player_->Session();
    return nullptr;
}

std::uint64_t CZORCardControlCtrl::DroppedRecords() { return CardDrops().Total(); }

long CZORCardControlCtrl::SnapShot(long a, long b, long c, const std::string& path) {
    return player_ ? player_->SnapShot(a, b, c, path) : -1;
}

void CZORCardControlCtrl::ShowOSD(int show, const std::string& text) {
    if (player_ && player_->Renderer()) player_->Renderer()->ShowOSD(show != 0, text);
}

// Every CardMode except kModeNone, so these calls only need a session in some mode. A mode added
// to the enum has to be added here too.
#define ALL_MODES {0, 1, 2, 3, 4, 5, 6}

void CZORCardControlCtrl::SetEnableAudio(long enable) {
    if (auto* s = SessionIn(ALL_MODES)) s->SetEnableAudio(enable);
}

void CZORCardControlCtrl::PtzControl(int type, int value) {
    if (auto* s = SessionIn(ALL_MODES)) s->PtzControl(type, value);
}

void CZORCardControlCtrl::FileJump(long time) {
    if (auto* s = SessionIn(ALL_MODES)) s->FileJump(time);
}

long CZORCardControlCtrl::FileForward(long step) {
    // The range is tested before the session, so step 0 or 11 gives -1 even while playing.
    if (step < 1 || step > 10) return -1;
    auto* s = SessionIn(ALL_MODES);
    if (!s) return -1;
    s->FileForward(step);
    return 1;
}

long CZORCardControlCtrl::FileRewind(long) { return -1; }

void CZORCardControlCtrl::FilePause() {
    if (auto* s = SessionIn(ALL_MODES)) s->FilePause();
}

void CZORCardControlCtrl::FileContinue() {
    if (auto* s = SessionIn(ALL_MODES)) s->FileContinue();
}

void CZORCardControlCtrl::PostRecordList(int day) {
    if (auto* s = SessionIn({1, 5})) s->PostRecordList(day);
}

void CZORCardControlCtrl::GetRecordList(std::string* buffer) {
    // Outside modes 1 and 5, or with a null buffer, nothing is written and the caller's string
    // keeps its old content.
    if (auto* s = SessionIn({1, 5}); s && buffer) s->GetRecordList(buffer);
}

long CZORCardControlCtrl::GetFileStartTime() {
    auto* s = SessionIn({1, 5, 6});
    // Mode 6 is accepted here but not for the current playback time below.
    return s ? s->GetFileStartTime() : 0;
}

long CZORCardControlCtrl::GetCurPlaybackTime() {
    auto* s = SessionIn({1, 5});
    return s ? s->GetCurPlaybackTime() : 0;
}

void CZORCardControlCtrl::StartOnlyRecord(const std::string& path) {
    if (auto* s = SessionIn({1, 6})) s->StartOnlyRecord(path);
}

void CZORCardControlCtrl::StopOnlyRecord() {
    if (auto* s = SessionIn({1, 6})) s->StopOnlyRecord();
}

long CZORCardControlCtrl::GetRecTotalTime() {
    auto* s = SessionIn({1, 6});
    return s ? s->GetRecTotalTime() : 0;
}

int CZORCardControlCtrl::ToAvi(const std::string& source, const std::string& target) {
    // The previous exporter is destroyed before the new one is created, so one window has at most
    // one export. No player is needed, and the result is 1 whatever the exporter reports later.
    exporter_.reset();
    exporter_ = std::make_unique<CCardAviExporter>(Id(), ParentId());
    exporter_->ToAvi(source, target);
    return 1;
}

void CZORCardControlCtrl::OnOpenVideo(int ch, CZORCardControlCtrl* window, int n) {
    // The On... calls name a channel and go only to the multi-channel modes 2 and 4; in the others
    // they do nothing or return 0.
    if (auto* s = SessionIn({2, 4})) s->OnOpenVideo(ch, window, n);
}

void CZORCardControlCtrl::OnCloseVideo(int ch, CZORCardControlCtrl* window) {
    if (auto* s = SessionIn({2, 4})) s->OnCloseVideo(ch, window);
}

void CZORCardControlCtrl::OnOpenAudio(int ch) {
    if (auto* s = SessionIn({2, 4})) s->OnOpenAudio(ch);
}

void CZORCardControlCtrl::OnCloseAudio(int ch) {
    if (auto* s = SessionIn({2, 4})) s->OnCloseAudio(ch);
}

void CZORCardControlCtrl::OnPtzControl(int ch, int type, int value) {
    if (auto* s = SessionIn({2, 4})) s->OnPtzControl(ch, type, value);
}

void CZORCardControlCtrl::OnFileJump(int ch, long time) {
    if (auto* s = SessionIn({2, 4})) s->OnFileJump(ch, time);
}

long CZORCardControlCtrl::OnFileForward(int ch, long step) {
    auto* s = SessionIn({2, 4});
    // Without a fitting session this gives 0, where FileForward gives -1.
    return s ? s->OnFileForward(ch, step) : 0;
}

long CZORCardControlCtrl::OnFileRewind(int ch, long step) {
    auto* s = SessionIn({2, 4});
    return s ? s->OnFileRewind(ch, step) : 0;
}

void CZORCardControlCtrl::OnFilePause(int ch) {
    if (auto* s = SessionIn({2, 4})) s->OnFilePause(ch);
}

void CZORCardControlCtrl::OnFileContinue(int ch) {
    if (auto* s = SessionIn({2, 4})) s->OnFileContinue(ch);
}

void CZORCardControlCtrl::OnGetRecordList(int ch, std::string* buffer) {
    // Record lists exist for mode 4 alone, unlike the other channel calls.
    if (auto* s = SessionIn({4}); s && buffer) s->OnGetRecordList(ch, buffer);
}

void CZORCardControlCtrl::OnPostRecordList(int ch, int day) {
    if (auto* s = SessionIn({4})) s->OnPostRecordList(ch, day);
}

long CZORCardControlCtrl::OnGetFileStartTime(int ch) {
    auto* s = SessionIn({2, 4});
    return s ? s->OnGetFileStartTime(ch) : 0;
}

long CZORCardControlCtrl::OnGetCurPlaybackTime(int ch) {
    auto* s = SessionIn({2, 4});
    return s ? s->OnGetCurPlaybackTime(ch) : 0;
}

void CZORCardControlCtrl::OnStartOnlyRecord(int ch, CZORCardControlCtrl* window, const std::string& path,
                                            std::int64_t start, std::int64_t stop) {
    if (auto* s = SessionIn({2, 4})) s->OnStartOnlyRecord(ch, window, path, start, stop);
}

void CZORCardControlCtrl::OnStopOnlyRecord(int ch) {
    if (auto* s = SessionIn({2, 4})) s->OnStopOnlyRecord(ch);
}

long CZORCardControlCtrl::OnGetRecTotalTime(int ch) {
    auto* s = SessionIn({2, 4});
    return s ? s->OnGetRecTotalTime(ch) : 0;
}

#undef ALL_MODES

std::int64_t CZORCardControlCtrl::OnWindowMessage(const platform::Message& message) {
    // Handled before the session is looked up, so a repaint still happens when no player is left.
    if (message.number == platform::kMsgSurfaceRepaint) {
        update();
        return 0;
    }
    CCardSession* session = SessionForBinding();
    if (session == nullptr) return 0;
    // The payload is null when the message carries no socket event; the four socket messages then
    // return 0 without reaching the session.
    const auto* event = message.payload.As<CardSocketEvent>();
    switch (message.number) {
    case kMsgSockClientConnect:
        return event ? session->OnSockClient_Connect(event->socketId, event->error) : 0;
    case kMsgSockClientClose:
        return event ? session->OnSockClient_Close(event->socketId, event->error) : 0;
    case kMsgSockClientReceive:
        return event ? session->OnSockClient_Receive(event->socketId, event->bytes) : 0;
    case kMsgSockClientSend:
        return event ? session->OnSockClient_Send(event->socketId, event->error) : 0;
    default:
        session->WindowProc(message);
        return 0;
    }
}

void CZORCardControlCtrl::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const bool showPicture = !source_.empty() && player_ && player_->Session() && player_->IsRunning() &&
                             player_->Renderer() && player_->Renderer()->PictureShown();
    // If Use returns false the code falls through to the black fill, so the rectangle is always
    // painted.
    if (showPicture && surface_->Use([&](const platform::SurfacePicture& picture) {
            // QImage wraps the surface's pixels without copying them, so it has to be drawn inside
            // this callback. Each row is width × 4 bytes, with no padding.
            const QImage image(reinterpret_cast<const uchar*>(picture.pixels.data()), picture.width, picture.height,
                               picture.width * 4, QImage::Format_RGB32);
            painter.drawImage(rect(), image);
        }))
        return;
    painter.fillRect(rect(), Qt::black);
}

void CZORCardControlCtrl::showEvent(QShowEvent* event) {
    // The renderer is told about visibility only if it exists at this moment; a player started
    // later does not learn it from here.
    if (player_ && player_->Renderer()) player_->Renderer()->SetVisible(true);
    devices::CDeviceControlWnd::showEvent(event);
}

void CZORCardControlCtrl::hideEvent(QHideEvent* event) {
    if (player_ && player_->Renderer()) player_->Renderer()->SetVisible(false);
    devices::CDeviceControlWnd::hideEvent(event);
}

}  // namespace zorcard
