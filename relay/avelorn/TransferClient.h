#pragma once
// One viewer connection of the HTTP relay: reads the viewer's request,
// attaches to the camera's device and sends the units its device queued for
// it, all that is queued in one vectored send. Its queue never blocks the
// device: a unit that would take it past 2 MiB is dropped by the key-frame
// rules, and a viewer whose socket takes nothing for 5 s is ended. Nothing
// is allocated for a viewer before its request is accepted, and its queue
// holds only references to units its device shares among its viewers.

#include <netinet/in.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "relay/common/MyTcp.h"
#include "relay/common/MyThread.h"
#include "relay/avelorn/ViewerQueue.h"

namespace avelorn {

class CTransferServer;
class CTransferDevice;

class CTransferClient final : public relay::CMyTcp, public relay::CMyThread {
public:
    static constexpr std::size_t kQueueCap = 2u << 20;
    static constexpr int kSocketTimeoutMs = 5000;
    // Longest wait for the camera's answer before the viewer gets 502: the
    // device's connect and head time-outs, and a margin.
    static constexpr int kAnswerWaitMs = 12000;

    explicit CTransferClient(CTransferServer& server);
    ~CTransferClient() override;

    // Takes the accepted socket and starts the thread; false leaves the
    // socket closed.
    bool Attach(platform::Socket socket, const sockaddr_in& peer);

    int Run() override;

    CViewerQueue& Queue() { return queue_; }
    // The device tells the viewer that it ended, or that the camera answered.
    void DeviceEnded();
    void DeviceAnswered();
    // Units this viewer lost to its full ring or the key-frame rules.
    std::uint64_t Dropped() const { return queue_.Dropped(); }

protected:
    void Wake() override;

private:
    bool ReadRequest(struct RelayRequest& request, int& status);
    void Refuse(int status);
    void Stream();
    // The camera's answer for this viewer: 200, 401 or 502.
    int WaitForAnswer();
    void Notify(std::uint32_t code);

    CTransferServer& server_;
    CViewerQueue queue_;
    sockaddr_in peer_{};
    CTransferDevice* device_ = nullptr;  // set and read by this client's thread only

    std::mutex wakeMutex_;
    std::condition_variable wakeCondition_;
    std::atomic<bool> deviceEnded_{false};
    std::mutex socketMutex_;  // Wake() aborts and the thread closes under it
};

}  // namespace avelorn
