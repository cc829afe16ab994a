#pragma once
// Live view of a second-family DVR channel (mode 6): the worker connects,
// logs in and starts the channel's pictures, retrying every 10 s; the SDK's
// picture callbacks draw through the renderer. A lost connection asks the
// window to restart the session.

#include <atomic>
#include <string>

#include "devices/dravon/DvrRenderer.h"
#include "devices/dravon/DvrSession.h"
#include "outside/dvr/NetDvr2.h"

namespace dravon {

class CNetDvrLiveSession final : public CDvrSession {
  public:
    explicit CNetDvrLiveSession(CDvrPlayer& player);
    ~CNetDvrLiveSession() override;

    bool Start() override;
    bool Stop(int waitMs = kWaitForever) override;
    int Run() override;
    bool Connect() override;

    int SetEnableAudio(long on) override;
    int PtzControl(int type, int value) override;
    int SnapShot(long a, long b, long c, const std::string& path) override;

    CDvrRenderer& Renderer() { return renderer_; }
    NETDVR_HANDLE Handle() const { return handle_.load(); }
    bool SubStream() const { return subStream_; }
    int Channel() const { return channel_; }

  private:
    static void OnPicture(NetDvrPicture* picture, void* context);
    static void OnConnectionLost(void* context);
    void Destroy();

    CDvrRenderer renderer_;
    int channel_ = 0;
    std::string host_;
    int port_ = 8670;
    std::atomic<NETDVR_HANDLE> handle_{0};
    bool subStream_ = false;
};

}  // namespace dravon
