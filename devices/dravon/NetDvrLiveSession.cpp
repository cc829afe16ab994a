/*
 * Shows live pictures of one channel: Start reads the source and starts a worker, whose Run
 * repeats Connect until it succeeds or the session ends. After that the SDK's callbacks, which
 * carry the session as their context, draw the pictures and report a lost connection. The atomic
 * handle is shared by the worker, the control calls and Stop. Stop ends the worker before it takes
 * the handle apart, since Connect replaces that handle on each attempt.
 */
#include "devices/dravon/NetDvrLiveSession.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "devices/dravon/DvrPlayer.h"
#include "devices/dravon/DvrRules.h"
#include "devices/dravon/DvrSessionFactory.h"
#include "devices/dravon/DvrSnapshot.h"
#include "devices/dravon/DvrSource.h"

namespace dravon {

namespace {

// The receivers want a data callback, but the pictures come through the decoder's callback, so the
// raw data is dropped.
void IgnoreData(void*, int, int) {}

}  // namespace

std::unique_ptr<CDvrSession> MakeNetDvrLiveSession(CDvrPlayer& player) {
    return std::make_unique<CNetDvrLiveSession>(player);
}

CNetDvrLiveSession::CNetDvrLiveSession(CDvrPlayer& player) : CDvrSession(player) {}

CNetDvrLiveSession::~CNetDvrLiveSession() {
    // Needed here because the base destructor can no longer reach this override, while the SDK may
    // still hold this object as callback context.
    CNetDvrLiveSession::Stop();
}

bool CNetDvrLiveSession::Start() {
    // An earlier worker reads host_, port_ and channel_, so it is stopped before they are
    // rewritten.
    Stop();
    const DvrSource source = ParseDvrSource(player_.Source(), DvrSourceWord::Vdata, kDeviceTypeNetDvr2);
    if (!source.valid) return false;
    host_ = source.host;
    port_ = source.port;
    channel_ = source.channel;
    return StartWorker();
}

bool CNetDvrLiveSession::Stop(int waitMs) {
    // Read first, so that it holds the state on entry and not the one the base Stop leaves.
    const bool wasRunning = Running();
    // The worker may be connecting: it ends before the handle is torn down.
    const bool inTime = CDvrSession::Stop(waitMs);
    const NETDVR_HANDLE handle = handle_.load();
    if (handle && wasRunning) {
        NETDVR_stopVideoSend(handle, channel_);
        NETDVR_destroyVideoDecoder(handle, channel_);
        NETDVR_closeVideoReciever(handle, channel_);
        NETDVR_closeAudioReciever(handle, channel_);
        NETDVR_stopAudioSend(handle, channel_);
    }
    // Runs even when the session was not running, so the object left by a failed login is freed
    // too.
    Destroy();
    return inTime;
}

void CNetDvrLiveSession::Destroy() {
    // The exchange hands the handle to one caller only, so it can't be destroyed twice.
    const NETDVR_HANDLE handle = handle_.exchange(0);
    if (!handle) return;
    NETDVR_destroyDVR(handle);
    renderer_.Release();
}

int CNetDvrLiveSession::Run() {
    while (Running()) {
        // Success ends the worker, not the session: the pictures keep coming through the
        // callbacks.
        if (Connect()) break;
        if (Pause(std::chrono::milliseconds(retryWaitMs_))) break;
    }
    return 0;
}

bool CNetDvrLiveSession::Connect() {
    // A failed attempt leaves its DVR object; the next one replaces it.
    Destroy();
    NETDVR_HANDLE handle = 0;
    if (NETDVR_createDVR(&handle, ResolveHost(host_), std::uint16_t(port_)) != 0) return false;
    // Stored before the login, so that after a failure below the next attempt or Stop can still
    // destroy the object.
    handle_ = handle;
    NetDvrLogin login{};
    // Copies no more than the field holds; the zeroed struct pads a shorter name, and one that
    // fills the field has no closing zero.
    std::memcpy(login.user, player_.User().data(), std::min(player_.User().size(), sizeof login.user));
    std::memcpy(login.password, player_.Password().data(),
                std::min(player_.Password().size(), sizeof login.password));
    if (NETDVR_loginServer(handle, &login) != 0) return false;
    // Opened before the channel starts sending, so the first picture already has a renderer to go
    // to.
    renderer_.Open(CDvrRenderer::kFormatYv12, player_.Settings().window, 704, 576);
    // A host that is not a private address gets the sub stream, others the main one. The choice is
    // kept because SnapShot must ask for the same stream.
    subStream_ = IsPrivateAddress(host_) == 0;
    if (subStream_) {
        // Receiver, decoder and format are set up before sending starts. The first failure skips
        // the rest and leaves the clean-up to the next Destroy.
        if (NETDVR_openSubVideoReciever(handle, channel_, IgnoreData, channel_) != 0 ||
            NETDVR_createSubVideoDecoder(handle, channel_, OnPicture, this) != 0 ||
            NETDVR_setSubDecoderFMT(handle, channel_, NETDVR_PICTURE_FORMAT_YV12) != 0 ||
            NETDVR_startSubVideoSend(handle, channel_) != 0)
            return false;
    } else {
        if (NETDVR_openVideoReciever(handle, channel_, IgnoreData, channel_) != 0 ||
            NETDVR_createVideoDecoder(handle, channel_, OnPicture, this) != 0 ||
            NETDVR_setDecoderFMT(handle, channel_, NETDVR_PICTURE_FORMAT_YV12) != 0 ||
            NETDVR_startVideoSend(handle, channel_) != 0)
            return false;
    }
    // Sound starts switched off; the result is ignored, so an audio error does not fail the
    // connect.
    SetEnableAudio(0);
    return NETDVR_regCBMsgConnLost(handle, OnConnectionLost, this) == 0;
}

void CNetDvrLiveSession::OnPicture(NetDvrPicture* picture, void* context) {
    auto* session = static_cast<CNetDvrLiveSession*>(context);
    if (!session || !picture || !picture->data || !session->Running()) return;
    const int width = picture->width;
    const int height = picture->height;
    // YV12 holds a full brightness plane, then two colour planes of a quarter size each. At 704 ×
    // 576 they start at bytes 0, 405504 and 506880.
    const std::size_t luma = std::size_t(width) * std::size_t(height);
    session->renderer_.Draw(picture->data, picture->data + luma, picture->data + luma * 5 / 4, width, height,
                            false);
}

void CNetDvrLiveSession::OnConnectionLost(void* context) {
    auto* session = static_cast<CNetDvrLiveSession*>(context);
    if (!session || !session->Running()) return;
    session->renderer_.Release();
    const platform::WindowId window = session->player_.Settings().window;
    // The restart is only posted, because stopping here would destroy the DVR object from inside
    // its own callback. The serial tells the receiver which session the message is about.
    if (window != platform::kNoWindow)
        platform::PostMessage(
            window, platform::Message(kMsgDvrRestartSession, window, std::int64_t(session->Serial())));
}

int CNetDvrLiveSession::SetEnableAudio(long on) {
    const NETDVR_HANDLE handle = handle_.load();
    int first;
    if (on) {
        first = NETDVR_openAudioReciever(handle, channel_, IgnoreData, channel_);
        // The second call is made even if the first fails, and the first nonzero code is kept: 0
        // and 5 give 5, 3 and 5 give 3. The mute call is reached only when both gave 0.
        const int second = NETDVR_startAudioSend(handle, channel_);
        if (first == 0) first = second;
    } else {
        first = NETDVR_closeAudioReciever(handle, channel_);
        const int second = NETDVR_stopAudioSend(handle, channel_);
        if (first == 0) first = second;
    }
    if (first != 0) return first;
    return NETDVR_mutePreViewAudio(handle, channel_, on ? 1 : 0);
}

int CNetDvrLiveSession::PtzControl(int type, int value) {
    const NETDVR_HANDLE handle = handle_.load();
    switch (type) {
        case 11:
        case 12:
        case 13:
            // Types 11, 12 and 13 become the preset actions 0, 1 and 2, with value as the preset
            // point.
            return NETDVR_SetYTPresetPoint(handle, channel_, value, type - 11);
        case 14:
            return NETDVR_startYuntaiCruise(handle, channel_, 1);
        case 15:
            return NETDVR_stopYuntaiCruise(handle, channel_, 1);
        default: {
            NetDvrPtzCommand command{};
            command.channel = std::uint8_t(channel_);
            command.command = std::uint8_t(NetDvrPtzCommandCode(type));
            return NETDVR_PtzControl(handle, &command);
        }
    }
}

int CNetDvrLiveSession::SnapShot(long, long, long, const std::string& path) {
    const std::string file = DvrSnapshotPath(path);
    const std::size_t cut = file.find_last_of("\\/");
    // The folder keeps its separator: "pics/a.jpg" splits into "pics/" and "a.jpg", and a bare
    // name gets an empty folder.
    const std::string folder = cut == std::string::npos ? std::string() : file.substr(0, cut + 1);
    const std::string name = cut == std::string::npos ? file : file.substr(cut + 1);
    const NETDVR_HANDLE handle = handle_.load();
    const int result = subStream_ ? NETDVR_Subsnapshot(handle, channel_, folder.c_str(), name.c_str())
                                  : NETDVR_snapshot(handle, channel_, folder.c_str(), name.c_str());
    // The SDK's 0 for success becomes the 1 that this method reports.
    return result == 0 ? 1 : 0;
}

}  // namespace dravon
