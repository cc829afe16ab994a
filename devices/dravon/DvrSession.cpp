#include "devices/dravon/DvrSession.h"

#include "devices/dravon/DvrDeviceLink.h"
#include "devices/dravon/DvrPlayer.h"
#include "devices/dravon/RodeViza.h"

namespace dravon {

CDvrSession::CDvrSession(CDvrPlayer& player) : player_(player) {}

CDvrSession::~CDvrSession() {
    // The worker is joined before the link it may use goes.
    CDvrSession::Stop();
    skin_.reset();
    link_.reset();
}

bool CDvrSession::Stop(int waitMs) { return relay::CMyThread::Stop(waitMs); }

bool CDvrSession::Restart() {
    if (!Running()) return false;
    relay::CMyThread::Stop();
    return relay::CMyThread::Start();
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
