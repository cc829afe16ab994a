/*
 * Runs the worker thread's life for the session kinds: StartWorker makes a new link and skin
 * before the thread, and Pause is a wait that ends early once a stop has cleared the running flag
 * and called Wake.
 */
#include "devices/dravon/DvrSession.h"

#include <atomic>

#include "devices/dravon/DvrDeviceLink.h"
#include "devices/dravon/DvrPlayer.h"
#include "devices/dravon/RodeViza.h"

namespace dravon {

namespace {
std::atomic<std::uint64_t> g_nextSerial{1};
}

CDvrSession::CDvrSession(CDvrPlayer& player) : player_(player), serial_(g_nextSerial++) {}

CDvrSession::~CDvrSession() {
    // The worker is joined before the link it may use goes.
    CDvrSession::Stop();
    skin_.reset();
    link_.reset();
}

bool CDvrSession::Stop(int waitMs) {
    return relay::CMyThread::Stop(waitMs);
}

bool CDvrSession::Restart() {
    if (!Running()) return false;
    // The base calls skip the overrides and StartWorker, so the link and skin stay as they are.
    relay::CMyThread::Stop();
    return relay::CMyThread::Start();
}

bool CDvrSession::Pause(std::chrono::milliseconds duration) {
    std::unique_lock lock(pauseLock_);
    return player_.Settings().waits->WaitFor(lock, pauseWake_, duration, [this] { return !Running(); });
}

// Taking the lock once lets a worker that has just tested Running() reach its sleep first, so the
// notify is not lost.
void CDvrSession::Wake() {
    { std::lock_guard lock(pauseLock_); }
    pauseWake_.notify_all();
    devices::CCardThread::Wake();
}

bool CDvrSession::StartWorker() {
    skin_.reset();
    link_.reset();
    const DvrWindowSettings& settings = player_.Settings();
    link_ = std::make_unique<CDvrDeviceLink>(*settings.clock, *settings.waits);
    skin_ = std::make_unique<RodeViza>();
    return relay::CMyThread::Start();
}

}  // namespace dravon
