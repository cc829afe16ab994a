#pragma once
// The RTSP server: accepts control connections, one session thread each,
// and keeps one source per URL. Stop() joins every session and source thread.

#include <netinet/in.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "relay/common/CameraAllowList.h"
#include "relay/common/CameraPull.h"
#include "relay/common/MyServer.h"
#include "relay/rispen/EventLock.h"

namespace rispen {

class CRtspSession;
class CRtspSource;

inline constexpr std::uint32_t kMsgRtspSessionStart = 0x501;
inline constexpr std::uint32_t kMsgRtspSessionEnd = 0x502;

class CRtspServer final : public relay::CMyServer {
public:
    // message, wParam (player address, network order), lParam (player port)
    using NoticeSink = std::function<void(std::uint32_t, std::uint64_t, std::int64_t)>;

    CRtspServer();
    ~CRtspServer() override;

    bool Stop(int waitMs = kWaitForever) override;

    void SetNoticeSink(NoticeSink sink);
    void Notify(std::uint32_t message, std::uint64_t wParam, std::int64_t lParam);
    relay::CCameraAllowList& AllowList() { return allowList_; }
    // Listener and UDP sockets bind to this address (network order).
    void SetAddress(std::uint32_t addressNetworkOrder) {
        bindAddress_ = addressNetworkOrder;
        SetBindAddress(addressNetworkOrder);
    }
    std::uint32_t BindAddress() const { return bindAddress_; }
    // How long a set-up session may hear nothing from its client (no request,
    // no RTCP report) before it is torn down; the announced 60 s by default,
    // shorter in tests.
    void SetSessionTimeoutMs(int ms) { sessionTimeoutMs_.store(ms); }
    int SessionTimeoutMs() const { return sessionTimeoutMs_.load(); }

    // Attaches the session to the source of this URL, or to a new started
    // one; null when none can be had.
    std::shared_ptr<CRtspSource> AttachSession(const std::string& url, const relay::CameraAddress& camera,
                                               CRtspSession* session);
    void SessionFinished(CRtspSession* session);

    // For tests.
    int Sources();
    int Sessions();

protected:
    void OnAccept(platform::Socket socket, const sockaddr_in& peer) override;

private:
    void Reap();

    relay::CCameraAllowList allowList_;
    std::uint32_t bindAddress_ = INADDR_ANY;
    std::atomic<int> sessionTimeoutMs_{60000};
    CEventLock noticeLock_;
    NoticeSink sink_;

    CEventLock sourceLock_;
    std::vector<std::shared_ptr<CRtspSource>> sources_;

    CEventLock sessionLock_;
    std::vector<std::unique_ptr<CRtspSession>> sessions_;
    std::vector<CRtspSession*> finishedSessions_;
};

}  // namespace rispen
