#pragma once
// A simulated camera that streams over a UDP session: a TCP connection on its
// port greets with "OK session A B", the client asks for the session with a
// "REQUEST UDP SESSION A B" datagram to the same port, and the test then
// sends session datagrams (the piece, and the configuration record when
// asked) from that port to the client. "H" lines on the TCP connection are
// counted as keep-alives.

#include "relay/common/MyServer.h"
#include "sim/SimConnections.h"
#include "sim/StreamForge.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace sim {

class CSimUdpCamera : public relay::CMyServer {
public:
    CSimUdpCamera();
    ~CSimUdpCamera() override;

    // Listens for TCP and UDP on 127.0.0.1 at one free port.
    bool Start() override;
    bool Stop(int waitMs = kWaitForever) override;

    void SetSession(int first, int second);

    // The session datagram for a piece, with the configuration record in
    // front when config is given.
    static std::vector<std::uint8_t> Datagram(const ForgedPiece& piece, const ForgedPiece* config = nullptr);

    // Session requests received (text as sent) and TCP connections accepted.
    std::vector<std::string> Requests();
    bool WaitForRequests(size_t count, int timeoutMs);
    int Connections() const { return connections_.load(); }
    int KeepAlives();
    bool WaitForKeepAlives(int count, int timeoutMs);
    // The address and port (host order) the last request came from.
    std::uint32_t ClientAddress();
    std::uint16_t ClientPort();

    // Sends one datagram from the camera's port to the last requester.
    bool Send(const std::vector<std::uint8_t>& datagram);
    // Shuts every TCP connection down.
    void DropConnections() { tcp_.AbortAll(); }

protected:
    void OnAccept(platform::Socket socket, const sockaddr_in& peer) override;

private:
    void ReceiveRequests();

    CSimConnections tcp_;
    platform::Socket udp_;
    std::thread udpThread_;
    std::atomic<bool> stopping_{false};
    std::atomic<int> connections_{0};
    std::mutex mutex_;
    std::condition_variable changed_;
    int first_ = 17, second_ = 42;
    std::vector<std::string> requests_;
    int keepAlives_ = 0;
    sockaddr_in client_{};
};

}  // namespace sim
