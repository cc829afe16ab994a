/*
 * Plays a recorded time span of one channel: the worker creates the DVR object, logs in once
 * without retrying, and starts the play. StartTimePlay and EndTimePlay are a pair working on that
 * logged-in object, so FileJump can end one play and begin another without a new login. Play calls
 * pass 0 as their channel; the recorded channel goes into the query. Stop waits for the worker
 * first, then ends the play and destroys the object.
 */
#include "devices/dravon/NetDvrTimePlaySession.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <vector>

#include "devices/dravon/DvrPlayer.h"
#include "devices/dravon/DvrRules.h"
#include "devices/dravon/DvrSessionFactory.h"
#include "devices/dravon/DvrSnapshot.h"

namespace dravon {

namespace {
// The end of a recording triggers nothing in this session; the SDK is merely given a callback to
// call.
void IgnorePlayOver(void*) {}
void IgnoreProgress(std::uint32_t, std::uint32_t, void*) {}
}  // namespace

std::unique_ptr<CDvrSession> MakeNetDvrTimePlaySession(CDvrPlayer& player) {
    return std::make_unique<CNetDvrTimePlaySession>(player);
}

CNetDvrTimePlaySession::CNetDvrTimePlaySession(CDvrPlayer& player) : CDvrSession(player) {}

CNetDvrTimePlaySession::~CNetDvrTimePlaySession() {
    CNetDvrTimePlaySession::Stop();
}

std::uint32_t CNetDvrTimePlaySession::WallClock(std::int64_t time) {
    const std::time_t at = std::time_t(time);
    std::tm parts{};
    // localtime_r need not read the time zone setting itself, so it is loaded first.
    tzset();
    if (!localtime_r(&at, &parts)) return std::uint32_t(time);
    // Adds the zone's offset at that very moment, so summer time is counted for the recording's
    // date: with an offset of 3600, 1000000 becomes 1003600. If the conversion fails, the time
    // goes out unshifted.
    return std::uint32_t(time + parts.tm_gmtoff);
}

// Steps 1 to 6 are the rate itself, 7 gives -2, 8 gives -4, 9 and 10 both give -8, and others,
// such as 0, fall back to 1. FileForward handles step 11 before it gets here.
int CNetDvrTimePlaySession::RateOfStep(long step) {
    if (step >= 1 && step <= 6) return int(step);
    if (step == 7) return -2;
    if (step == 8) return -4;
    if (step == 9 || step == 10) return -8;
    return 1;
}

void CNetDvrTimePlaySession::ShortWait(std::chrono::milliseconds duration) {
    std::unique_lock lock(waitLock_);
    // The condition is never true, so a wake-up can't shorten the wait. Going through the player's
    // waits lets it run on virtual time.
    player_.Settings().waits->WaitFor(lock, waitWake_, duration, [] { return false; });
}

bool CNetDvrTimePlaySession::Start() {
    Stop();
    source_ = ParseDvrSource(player_.Source(), DvrSourceWord::Ldata, kDeviceTypeNetDvr2);
    if (!source_.valid) return false;
    // Cleared before the worker starts; later it could overwrite the true that a quickly ending
    // Run has set.
    runEnded_ = false;
    return StartWorker();
}

int CNetDvrTimePlaySession::Run() {
    // The destructor sets the flag on every way out of Run, early returns included.
    struct Ended {
        std::atomic<bool>& flag;
        ~Ended() { flag = true; }
    } ended{runEnded_};
    NETDVR_HANDLE handle = 0;
    if (NETDVR_createDVR(&handle, ResolveHost(source_.host), std::uint16_t(source_.port)) != 0) return 0;
    // Stored before the login, because Stop finds the object to destroy through handle_.
    handle_ = handle;
    NetDvrLogin login{};
    std::memcpy(login.user, player_.User().data(), std::min(player_.User().size(), sizeof login.user));
    std::memcpy(login.password, player_.Password().data(),
                std::min(player_.Password().size(), sizeof login.password));
    if (NETDVR_loginServer(handle, &login) != 0) return 0;  // nothing is shown; Stop destroys the object
    StartTimePlay(source_.start);
    return 0;
}

int CNetDvrTimePlaySession::StartTimePlay(std::int64_t time) {
    const NETDVR_HANDLE handle = handle_.load();
    // Without a handle or a receiver nothing has been opened yet, so there is nothing to undo.
    if (!handle || NETDVR_openPlayCBReciever(handle, 0, OnPicture, this) != 0) return 0;
    NETDVR_setPlayCBDecoderFMT(handle, 0, NETDVR_PICTURE_FORMAT_YV12);
    NETDVR_regCBMsgPlayOver(handle, 0, IgnorePlayOver, nullptr);
    NETDVR_regCBMsgProgress(handle, 0, IgnoreProgress, this);
    renderer_.Open(CDvrRenderer::kFormatYv12, player_.Settings().window, 704, 576);
    NetDvrTimePlayQuery query{};
    query.channel = std::uint8_t(source_.channel);
    query.kind = 16;
    // A jump changes only the start; the end stays that of the source. Both are shifted by
    // WallClock, so they stay on the same scale.
    query.startTime = WallClock(time);
    query.endTime = WallClock(source_.end);
    if (NETDVR_startTimePlay(handle, 0, &query) == 0) {
        NETDVR_playProgress(handle, 0, 1);
        return 1;
    }
    // A refused start undoes the renderer and the receiver, so a later jump can open them again.
    renderer_.Release();
    NETDVR_closePlayCBReciever(handle, 0);
    return 0;
}

void CNetDvrTimePlaySession::EndTimePlay(NETDVR_HANDLE handle) {
    renderer_.Release();
    // The receiver is closed only once the play has stopped; the DVR object and its login stay for
    // the next StartTimePlay.
    if (NETDVR_stopTimePlay(handle, 0) == 0) NETDVR_closePlayCBReciever(handle, 0);
}

void CNetDvrTimePlaySession::FileJump(std::int64_t time) {
    // The caller is held for both pauses, 200 ms on real time, even when there is no handle.
    ShortWait(std::chrono::milliseconds(100));
    if (const NETDVR_HANDLE handle = handle_.load()) EndTimePlay(handle);
    ShortWait(std::chrono::milliseconds(100));
    StartTimePlay(time);
}

void CNetDvrTimePlaySession::FilePause() {
    if (const NETDVR_HANDLE handle = handle_.load()) NETDVR_pausePlay(handle, 0);
}

void CNetDvrTimePlaySession::FileContinue() {
    if (const NETDVR_HANDLE handle = handle_.load()) NETDVR_resumePlay(handle, 0);
}

int CNetDvrTimePlaySession::FileForward(long step) {
    const NETDVR_HANDLE handle = handle_.load();
    // Reports 1 even without a handle, so the result does not tell whether the rate changed.
    if (!handle) return 1;
    if (step == 11)
        NETDVR_singleFramePlay(handle, 0);
    else
        NETDVR_setPlayRate(handle, 0, RateOfStep(step));
    return 1;
}

int CNetDvrTimePlaySession::SetEnableAudio(long on) {
    const NETDVR_HANDLE handle = handle_.load();
    // Here 0 means no DVR object; with one the result is 1, whatever the SDK call returns.
    if (!handle) return 0;
    NETDVR_playMute(handle, 0, on ? 1 : 0);
    return 1;
}

bool CNetDvrTimePlaySession::Stop(int waitMs) {
    // The worker may be creating the DVR object: it ends first.
    const bool inTime = CDvrSession::Stop(waitMs);
    // Start calls Stop too, so this pause also comes before each new play.
    ShortWait(std::chrono::milliseconds(50));
    // Taking the handle out makes a second Stop skip the teardown. The play is ended before its
    // object is destroyed.
    if (const NETDVR_HANDLE handle = handle_.exchange(0)) {
        EndTimePlay(handle);
        NETDVR_destroyDVR(handle);
    }
    return inTime;
}

int CNetDvrTimePlaySession::SnapShot(long, long, long, const std::string& path) {
    std::vector<std::uint8_t> bgr;
    int width = 0, height = 0;
    // The picture is copied from the renderer, not asked of the SDK, so the result is 0 when there
    // is none to copy.
    if (!renderer_.CopyBgr(bgr, width, height)) return 0;
    return SaveDvrJpeg(bgr.data(), width, height, path) ? 1 : 0;
}

void CNetDvrTimePlaySession::OnPicture(NetDvrPicture* picture, void* context) {
    auto* session = static_cast<CNetDvrTimePlaySession*>(context);
    // Only the SDK's decoded pictures are drawn (the stand-in marks them with
    // the format they are in).
    if (!session || !picture || !picture->data || picture->type != NETDVR_PICTURE_FORMAT_YV12) return;
    // At 352 × 288 the brightness plane takes 101376 bytes, and the quarter-size colour planes
    // start at 101376 and 126720.
    const std::size_t luma = std::size_t(picture->width) * picture->height;
    session->renderer_.Draw(picture->data, picture->data + luma, picture->data + luma * 5 / 4, picture->width,
                            picture->height, true);
}

}  // namespace dravon
