#pragma once
// Device discovery by UDP: the queries "QUORELQUERY,0" and "BRAXQUERY,0" go
// to the broadcast address on port 10000; devices answer on port 9999 with a
// "QUORELREPLY" or "BRAXREPLY" datagram of comma-separated fields. Each device
// newly heard in a scan is posted to the owner as kMsgDeviceFound, carrying a
// copy of its record (lParam = its index in the scan), so a restart that
// clears the results never leaves a queued message pointing at freed data.
//
// Addresses and ports are injectable so that tests stay on loopback.

#include "platform/Message.h"
#include "platform/Socket.h"
#include "relay/common/MyThread.h"
#include "server/device/DiscoveredDevice.h"

#include <netinet/in.h>

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace server {

inline constexpr uint32_t kMsgDeviceFound = 2031;

struct DiscoveryEndpoints {
    uint32_t queryAddress = htonl(INADDR_BROADCAST);  // network order
    uint16_t queryPort = 10000;
    uint32_t replyBindAddress = htonl(INADDR_ANY);
    uint16_t replyPort = 9999;  // 0 picks a free port (tests)
};

class CDeviceSearch {
public:
    static constexpr size_t kMaxDatagram = 511;
    static constexpr size_t kMaxSetField = 31;
    static constexpr int kReplyBufferBytes = 1 << 20;

    explicit CDeviceSearch(platform::WindowId owner = platform::kNoWindow, DiscoveryEndpoints endpoints = {});
    ~CDeviceSearch();
    CDeviceSearch(const CDeviceSearch&) = delete;
    CDeviceSearch& operator=(const CDeviceSearch&) = delete;

    // Stops, clears the results, opens both sockets, starts the receive thread
    // and sends both queries. The owner given here (or the one stored) gets
    // the found devices; with neither, nothing is opened and false returned.
    bool Start(platform::WindowId owner = platform::kNoWindow);
    // Closes both sockets and joins the receive thread; keeps the results.
    void Stop();
    // One datagram to the query address and port; false when not started.
    bool Broadcast(const void* bytes, size_t length);

    bool IsRunning() const { return receiver_.IsRunning(); }
    std::vector<DiscoveredDevice> Results() const;
    // The port replies are received on (the bound one after a start with 0).
    uint16_t ReplyPort() const { return boundReplyPort_; }

    // Reads one reply datagram into device (which starts from its defaults);
    // false for anything that is not a well-formed reply of either grammar.
    static bool ParseReply(std::string_view datagram, DiscoveredDevice& device);

    // Wire form of the set commands. Every text field is at most 31 bytes and
    // holds no comma (the field separator) or control character; the
    // scrambled password is taken up to its first zero byte and must hold no
    // comma. nullopt when a field breaks these rules.
    static std::optional<std::string> SetNetworkCommand(const std::string& mac, const std::string& address,
                                                        const std::string& netmask, const std::string& gateway,
                                                        const std::string& user,
                                                        std::string_view scrambledPassword);
    static std::optional<std::string> SetNameCommand(const std::string& mac, const std::string& name,
                                                     const std::string& user, std::string_view scrambledPassword);
    static std::optional<std::string> SetPortCommand(const std::string& mac, int port, const std::string& user,
                                                     std::string_view scrambledPassword);

private:
    class Receiver : public relay::CMyThread {
    public:
        explicit Receiver(CDeviceSearch& search) : search_(search) {}
        ~Receiver() override { Stop(); }
        int Run() override;

    protected:
        void Wake() override { search_.receiveSocket_.Abort(); }

    private:
        CDeviceSearch& search_;
    };

    void ReceiveLoop();
    void HandleDatagram(std::string_view datagram, const sockaddr_in& from);
    void CloseSockets();

    DiscoveryEndpoints endpoints_;
    platform::WindowId owner_ = platform::kNoWindow;
    platform::Socket sendSocket_;
    platform::Socket receiveSocket_;
    uint16_t boundReplyPort_ = 0;
    mutable std::mutex resultsMutex_;
    std::vector<DiscoveredDevice> results_;
    Receiver receiver_{*this};
};

}  // namespace server
