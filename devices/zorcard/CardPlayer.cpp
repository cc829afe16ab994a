/*
 * Owns the session and renderer behind one card window and replaces both on each start. Play and
 * PlayZORCard share Start, which tears down the old pair, derives the mode from the source, builds
 * the matching session and a renderer, and links them through the session's running flag before
 * starting the session.
 */
#include "devices/zorcard/CardPlayer.h"

#include "devices/zorcard/CardLiveSessions.h"
#include "devices/zorcard/CardPlaybackSessions.h"
#include "devices/zorcard/ZORCardControlCtrl.h"
#include "platform/CreateDirEx.h"

namespace zorcard {

CCardPlayer::CCardPlayer(CZORCardControlCtrl& owner) : owner_(owner) {}

CCardPlayer::~CCardPlayer() { TearDown(); }

// Release comes first, so that FindByWindow stops handing out this renderer before the session
// stops. The renderer is dropped before the session because it keeps a pointer to the session's
// running flag. The null checks make a repeated call harmless.
void CCardPlayer::TearDown() {
    if (renderer_) renderer_->Release();
    if (session_) session_->Stop();
    renderer_.reset();
    session_.reset();
}

void CCardPlayer::SetAccount(const std::string& user_, const std::string& password_) {
    user = user_;
    password = password_;
}

void CCardPlayer::SetVideoSource(CZORCardControlCtrl* window) { videoSource_ = window; }

CZORCardControlCtrl* CCardPlayer::VideoSource() const { return videoSource_.data(); }

bool CCardPlayer::Play() { return Start(false); }

bool CCardPlayer::PlayZORCard() { return Start(true); }

bool CCardPlayer::Start(bool zorCardStart) {
    TearDown();
    if (source.empty()) return false;
    mode_ = CardModeOf(source, zorCardStart);
    switch (mode_) {
    case kModeLive: session_ = std::make_unique<CCardLiveSession>(*this); break;
    case kModeMultiLive: session_ = std::make_unique<CCardMultiLiveSession>(*this); break;
    case kModeChannelLive: session_ = std::make_unique<CCardChannelLiveSession>(*this); break;
    case kModePlayback: session_ = std::make_unique<CCardPlaybackSession>(*this); break;
    case kModeMultiPlayback: session_ = std::make_unique<CCardMultiPlaybackSession>(*this); break;
    case kModeChannelPlayback: session_ = std::make_unique<CCardChannelPlaybackSession>(*this); break;
    case kModeChannelRecord: session_ = std::make_unique<CCardChannelRecordSession>(*this); break;
    default: return false;
    }
    // Must be a shared_ptr, since Init registers the renderer through weak_from_this. It is
    // registered before the session starts, so a lookup by window already finds it then.
    renderer_ = std::make_shared<CCardRenderer>(owner_.Id(), mode_);
    renderer_->Init();
    renderer_->SetSessionRunning(&session_->RunningFlag());
    renderer_->SetVisible(owner_.isVisible());
    if (!session_->Start()) {
        TearDown();
        return false;
    }
    return true;
}

bool CCardPlayer::IsRunning() const { return session_ && session_->IsRunning(); }

int CCardPlayer::IsLogin() const { return session_ ? session_->IsLogin() : 0; }

// Returns -1 without a renderer, 0 when there is no picture yet or writing fails, and 1 when
// saved. The three numbers are ignored.
int CCardPlayer::SnapShot(long, long, long, const std::string& path) {
    if (!renderer_) return -1;
    platform::CreateDirEx(path);
    return renderer_->SnapShot(path) ? 1 : 0;
}

void CCardPlayer::CloseVideo(int ch, CZORCardControlCtrl* window) {
    if (session_) session_->OnCloseVideo(ch, window);
}

}  // namespace zorcard
