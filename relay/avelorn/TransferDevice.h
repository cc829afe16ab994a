#pragma once
// One camera connection of the HTTP relay, shared by every viewer asking for
// the same camera with the same account. Its pull thread reads each of the
// camera's units (at most 256 KiB) into a unit of its own, classifies it and
// hands a reference to every viewer's queue; it never waits for a viewer.
// Viewers are woken once for what one receive brought, not for each unit.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "relay/avelorn/RelayRequest.h"
#include "relay/avelorn/ViewerQueue.h"
#include "relay/common/CritSecs.h"
#include "relay/common/MyTcp.h"
#include "relay/common/MyThread.h"

namespace avelorn {

class CTransferServer;
class CTransferClient;

class CTransferDevice final : public relay::CMyTcp, public relay::CMyThread {
public:
    static constexpr std::size_t kUnitBufferSize = 256u << 10;
    static constexpr std::size_t kMaxVolSize = 128;
    // What one receive from the camera may bring (a unit longer than this
    // grows the buffer to its size).
    static constexpr std::size_t kReadChunk = 64u << 10;
    static constexpr std::uint32_t kMaxLengthWord = 0x3FFF0FF;
    static constexpr int kConnectSeconds = 5;
    static constexpr int kSocketTimeoutMs = 5000;

    explicit CTransferDevice(CTransferServer& server);
    ~CTransferDevice() override;

    // Takes the request (path and camera) for the next run; the server
    // starts the thread.
    void Prepare(const RelayRequest& request);
    int Run() override;

    // The same camera and account: the host compared case-blind, the
    // account, port and camera path exactly.
    bool Serves(const RelayRequest& request) const;
    // What the camera answered, as the viewer is to be answered: 0 while
    // connecting, 200 once it said 200, 401 when it refused the account,
    // 502 for any other failure.
    int Answer() const { return answer_.load(); }
    // Under the device's lock: a fresh write record (the viewer begins with
    // the VOL) and the viewer in the list. False once the device is ending.
    bool AddViewer(CTransferClient* client);
    void RemoveViewer(CTransferClient* client);
    // Under the server's device lock: marks the device as ending when no
    // viewer is left, so no new viewer can attach to it any more.
    bool EndIfNoViewers();
    bool Ending() const { return ending_.load(); }
    const std::string& PathWithoutAccount() const { return pathWithoutAccount_; }

protected:
    void Wake() override;

private:

    bool Connect();
    // Sets the answer (unless already set) and wakes the viewers waiting for it.
    void Answered(int status);
    // Queues the unit for every viewer; PublishToViewers then wakes them.
    void Deliver(const RelayUnitRef& unit);
    void PublishToViewers();
    void Notify(std::uint32_t code);

    CTransferServer& server_;
    RelayRequest request_;
    std::string pathWithoutAccount_;
    RelayUnitRef vol_;  // this thread only: what each new viewer gets first

    relay::CCritSecs lock_;                    // the viewer list
    std::vector<CTransferClient*> viewers_;    // guarded by lock_
    std::atomic<bool> ending_{false};
    std::atomic<int> answer_{0};
    std::mutex socketMutex_;  // Wake() aborts and the thread closes under it
};

}  // namespace avelorn
