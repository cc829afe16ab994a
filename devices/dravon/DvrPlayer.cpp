/*
 * Owns one session at a time and forwards the window's start, record and snapshot calls to it.
 * Start replaces the session with one chosen from the source word and the device type, and drops
 * it again when its start fails. The record wish has its own lock, so another thread reads the
 * flag and the path as a matching pair.
 */
#include "devices/dravon/DvrPlayer.h"

#include "devices/dravon/DvrSessionFactory.h"
#include "devices/dravon/DvrSource.h"
#include "platform/CreateDirEx.h"

namespace dravon {

CDvrPlayer::CDvrPlayer(CDravonCtrl* window, DvrWindowSettings settings)
    : window_(window), settings_(std::move(settings)) {}

CDvrPlayer::~CDvrPlayer() {
    // Members are destroyed in reverse order, session_ last, so it is ended here while the
    // settings and strings it reads through its player reference still exist.
    DeleteSession();
}

void CDvrPlayer::SetAccount(const std::string& user, const std::string& password) {
    user_ = user;
    password_ = password;
}

void CDvrPlayer::DeleteSession() {
    if (!session_) return;
    session_->Stop();
    session_.reset();
}

bool CDvrPlayer::Start() {
    DeleteSession();
    if (source_.empty()) return false;
    const int mode = SessionModeFor(SourceWordOf(source_), settings_.deviceType);
    if (mode < 0) return false;
    session_ = MakeDvrSession(mode, *this);
    if (!session_) return false;
    mode_ = mode;
    if (!session_->Start()) {
        DeleteSession();
        return false;
    }
    return true;
}

bool CDvrPlayer::Record2(int on, const std::string& path) {
    if (!session_ || !session_->IsSessionRunning()) return false;
    {
        // Stored before the session is told, so data handled in between already sees the new wish.
        std::lock_guard lock(recordLock_);
        recordFlag_ = on;
        recordPath_ = path;
    }
    if (on == 1) {
        platform::CreateDirEx(path);
        return session_->StartRecord(path);
    }
    session_->StopRecord();
    return true;
}

bool CDvrPlayer::IsRecording() const {
    return session_ && session_->IsSessionRunning() && session_->IsRecording();
}

long CDvrPlayer::SnapShot(long a, long b, long c, const std::string& path) {
    if (!session_) return -1;
    platform::CreateDirEx(path);
    return session_->SnapShot(a, b, c, path);
}

std::pair<bool, std::string> CDvrPlayer::RecordWish() const {
    std::lock_guard lock(recordLock_);
    return {recordFlag_ == 1, recordPath_};
}

}  // namespace dravon
