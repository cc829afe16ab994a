#pragma once
// The HTTP relay: viewers ask for a camera stream in one GET; one camera
// connection (a device) per request path feeds every viewer's frame queue,
// and each viewer has its own sending thread.
//
// Lock order when nested: the device lock, then a device's own lock, then a
// viewer queue's lock. The client-pool lock is taken alone. An object goes
// back to its pool only after its thread was joined; Stop() aborts every
// socket and joins every thread before it returns.

#include <netinet/in.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "relay/common/CameraAllowList.h"
#include "relay/common/CritSecs.h"
#include "relay/common/MyServer.h"

namespace avelorn {

class CTransferClient;
class CTransferDevice;
struct RelayRequest;

// Notification codes (wParam's low 16 bits).
inline constexpr std::uint32_t kRelayClientConnected = 1;
inline constexpr std::uint32_t kRelayClientDisconnected = 2;
inline constexpr std::uint32_t kRelayDeviceStarted = 3;
inline constexpr std::uint32_t kRelayDeviceStopped = 4;

struct RelayNotice {
    std::uint64_t wParam = 0;
    std::int64_t lParam = 0;
    // Code 1: the viewer "a.b.c.d:port"; code 2: the same and " dropped N"
    // (units it lost); 3, 4: the request path without the account.
    std::string text;
};

class CTransferServer final : public relay::CMyServer {
public:
    static constexpr int kDefaultMaxViewers = 1024;
    // Connections still reading their request beyond the viewer cap; more are
    // closed at once so a flood cannot make threads without bound.
    static constexpr int kPendingAllowance = 64;
    // Ended viewer objects kept for reuse; more are freed.
    static constexpr std::size_t kIdleClientPool = 16;

    using NoticeSink = std::function<void(const RelayNotice&)>;

    CTransferServer();
    ~CTransferServer() override;

    bool Start() override;
    // Stops accepting, aborts every viewer and camera socket, joins every
    // thread and frees the pooled objects.
    bool Stop(int waitMs = kWaitForever) override;

    void SetNoticeSink(NoticeSink sink);
    relay::CCameraAllowList& AllowList() { return allowList_; }
    void SetMaxViewers(int maxViewers) { maxViewers_.store(maxViewers < 0 ? 0 : maxViewers); }

    // Counts for tests and the host.
    int ActiveDevices();
    int ClientsInUse();
    int StreamingViewers() const { return streaming_.load(); }
    // Units lost by viewers that have ended (full ring or key-frame rules).
    std::uint64_t DroppedUnits() const { return dropped_.load(); }
    void AddDropped(std::uint64_t units) { dropped_.fetch_add(units); }

    // Called by the workers.
    void Notify(const RelayNotice& notice);
    bool Accepting() const { return Running(); }
    // Finds the device of the same camera and account or starts one, and attaches
    // the viewer. Null when no device could be had. Refuses (status out) when
    // the viewer cap is reached.
    CTransferDevice* AttachViewer(CTransferClient& client, const RelayRequest& request, int& status);
    void ViewerLeft() { streaming_.fetch_sub(1); }
    // The worker's last act before its thread returns: it waits there to be
    // joined and pooled.
    void ClientFinished(CTransferClient* client);
    void DeviceFinished(CTransferDevice* device);
    // Takes a device out of the active list (its pull thread ends).
    void RemoveActiveDevice(CTransferDevice* device);
    // Takes the device out of the active list when it has no viewer left.
    bool RetireIfIdle(CTransferDevice* device);

protected:
    void OnAccept(platform::Socket socket, const sockaddr_in& peer) override;

private:
    void ReapClients();
    void ReapDevices();
    void StopEverything();

    relay::CCameraAllowList allowList_;
    std::atomic<int> maxViewers_{kDefaultMaxViewers};
    std::atomic<int> streaming_{0};
    std::atomic<std::uint64_t> dropped_{0};

    relay::CCritSecs noticeLock_;
    NoticeSink sink_;

    relay::CCritSecs deviceLock_;  // the active list, the device pool and the device objects
    std::vector<std::unique_ptr<CTransferDevice>> devices_;
    std::vector<CTransferDevice*> activeDevices_;
    std::vector<CTransferDevice*> idleDevices_;
    std::vector<CTransferDevice*> finishedDevices_;

    relay::CCritSecs clientPoolLock_;
    std::vector<std::unique_ptr<CTransferClient>> clients_;
    std::vector<CTransferClient*> idleClients_;
    std::vector<CTransferClient*> finishedClients_;
};

}  // namespace avelorn
