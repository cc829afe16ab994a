#pragma once
// A simulated device's discovery responder: listens for query datagrams on a
// UDP port and answers each query it has replies for, one datagram per reply,
// sent to the query's sender address (or a fixed address) on the reply port.
// Every datagram received is recorded, so set commands can be checked too.

#include "common/DeviceScramble.h"
#include "platform/Socket.h"
#include "relay/common/MyThread.h"

#include <netinet/in.h>

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace sim {

class CSimDiscovery : public relay::CMyThread {
public:
    CSimDiscovery() = default;
    ~CSimDiscovery() override;

    // Before Start: where to listen (default 127.0.0.1, port 0) and where
    // replies go (default the query's sender, port 9999).
    void SetBindAddress(uint32_t addressNetworkOrder) { bindAddress_ = addressNetworkOrder; }
    void SetPort(uint16_t port) { port_ = port; }
    void SetReplyPort(uint16_t port) { replyPort_ = port; }
    void SetReplyAddress(uint32_t addressNetworkOrder) { replyAddress_ = addressNetworkOrder; }

    // A reply datagram (bytes as they stand) to the query text, such as
    // "QUORELQUERY,0".
    void AddReply(const std::string& query, const std::string& reply);

    bool Start() override;
    bool Stop(int waitMs = kWaitForever) override;
    uint16_t Port() const { return port_; }

    std::vector<std::string> Received();
    void ClearReceived();
    // The key set commands' passwords are scrambled with (as a device's
    // firmware holds it); before Start.
    void SetScrambleKey(const common::DeviceScrambleKey& key) { key_ = key; }
    // The set commands received ("QUORELQUERY,1", 3 and 4), their password
    // field (the last) descrambled.
    std::vector<std::string> SetCommands();
    bool WaitForReceived(size_t count, int timeoutMs);

protected:
    int Run() override;
    void Wake() override { socket_.Abort(); }

private:
    platform::Socket socket_;
    uint32_t bindAddress_ = htonl(INADDR_LOOPBACK);
    uint16_t port_ = 0;
    uint16_t replyPort_ = 9999;
    uint32_t replyAddress_ = 0;  // 0: the sender of the query
    std::mutex mutex_;
    std::condition_variable changed_;
    std::multimap<std::string, std::string> replies_;
    std::vector<std::string> received_;
    std::vector<std::string> setCommands_;
    common::DeviceScrambleKey key_ = common::kDefaultDeviceScrambleKey;
};

}  // namespace sim
