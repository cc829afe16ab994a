/*
 * Offers a TCP greeting and a UDP exchange on the same port number. tcp_ runs the TCP connections,
 * while udpThread_ runs ReceiveRequests, which logs each datagram and keeps its sender in client_,
 * the target of Send. mutex_ guards the session numbers, the log, the keep-alive count and
 * client_, and changed_ serves both waits.
 */
#include "sim/SimUdpCamera.h"

#include <arpa/inet.h>

#include <cstring>

namespace sim {

namespace {
// Lowest byte first: 0xA6010000 is stored as 00 00 01 A6.
void PutWord(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
}  // namespace

CSimUdpCamera::CSimUdpCamera() { SetBindAddress(htonl(INADDR_LOOPBACK)); }

CSimUdpCamera::~CSimUdpCamera() { Stop(); }

bool CSimUdpCamera::Start() {
    // The UDP port must be the TCP port: try free TCP ports until the same
    // UDP port can be bound too.
    for (int attempt = 0; attempt < 20; ++attempt) {
        SetPort(0);
        if (!CMyServer::Start()) return false;
        udp_ = platform::Socket::Udp();
        if (udp_.Valid() && udp_.Bind(htonl(INADDR_LOOPBACK), Port())) {
            // Must be cleared before the thread starts, or after an earlier Stop the loop would
            // end at once.
            stopping_ = false;
            udpThread_ = std::thread([this] { ReceiveRequests(); });
            return true;
        }
        udp_.Close();
        CMyServer::Stop();
    }
    return false;
}

bool CSimUdpCamera::Stop(int waitMs) {
    const bool inTime = CMyServer::Stop(waitMs);
    // Set before Abort, so that the receive loop takes the failing call as its end. The join comes
    // before Close because the thread still uses the socket until then.
    stopping_ = true;
    udp_.Abort();
    if (udpThread_.joinable()) udpThread_.join();
    udp_.Close();
    tcp_.StopAll();
    return inTime;
}

void CSimUdpCamera::SetSession(int first, int second) {
    std::lock_guard lock(mutex_);
    first_ = first;
    second_ = second;
}

std::vector<std::uint8_t> CSimUdpCamera::Datagram(const ForgedPiece& piece, const ForgedPiece* config) {
    // Layout: a word at 0, a word at 8, the configuration header at 16 and its payload at 32, the
    // piece header at 52 and its payload from 68. Without config, bytes 4 to 51 stay zero.
    std::vector<std::uint8_t> d(68 + piece.payload.size(), 0);
    PutWord(d.data(), 0xA6010000u);
    if (config != nullptr) {
        PutWord(d.data() + 8, 1u << 1);
        config->header.Encode(d.data() + 16);
        // Cut at 20 bytes so that it ends before the piece header at 52; a 19-byte record leaves
        // byte 51 zero.
        std::memcpy(d.data() + 32, config->payload.data(), std::min<size_t>(config->payload.size(), 20));
    }
    piece.header.Encode(d.data() + 52);
    if (!piece.payload.empty()) std::memcpy(d.data() + 68, piece.payload.data(), piece.payload.size());
    return d;
}

std::vector<std::string> CSimUdpCamera::Requests() {
    std::lock_guard lock(mutex_);
    return requests_;
}

bool CSimUdpCamera::WaitForRequests(size_t count, int timeoutMs) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return requests_.size() >= count; });
}

int CSimUdpCamera::KeepAlives() {
    std::lock_guard lock(mutex_);
    return keepAlives_;
}

bool CSimUdpCamera::WaitForKeepAlives(int count, int timeoutMs) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return keepAlives_ >= count; });
}

std::uint32_t CSimUdpCamera::ClientAddress() {
    std::lock_guard lock(mutex_);
    // Network byte order, unlike ClientPort; 0 until a datagram has arrived.
    return client_.sin_addr.s_addr;
}

std::uint16_t CSimUdpCamera::ClientPort() {
    std::lock_guard lock(mutex_);
    return ntohs(client_.sin_port);
}

bool CSimUdpCamera::Send(const std::vector<std::uint8_t>& datagram) {
    sockaddr_in to{};
    {
        std::lock_guard lock(mutex_);
        to = client_;
    }
    // Port 0 means that nobody has sent a datagram yet, so there is no target.
    if (to.sin_port == 0) return false;
    return udp_.SendTo(datagram.data(), datagram.size(), to.sin_addr.s_addr, ntohs(to.sin_port));
}

void CSimUdpCamera::OnAccept(platform::Socket socket, const sockaddr_in&) {
    connections_.fetch_add(1);
    tcp_.Add(std::move(socket), [this](CSimConnections::Connection& c) {
        std::string greeting;
        {
            std::lock_guard lock(mutex_);
            // The numbers are read once per connection, so SetSession affects only later
            // greetings.
            greeting = "OK session " + std::to_string(first_) + " " + std::to_string(second_) + "\r\n";
        }
        if (!c.Send(greeting)) return;
        std::string line;
        // Every line wakes the waiters, but only "H" is counted. A minute without a line ends the
        // connection's loop.
        while (c.socket.ReadLine(line, 256, platform::Milliseconds(60000)) == platform::IoStatus::Ok) {
            std::lock_guard lock(mutex_);
            if (line == "H") ++keepAlives_;
            changed_.notify_all();
        }
    });
}

void CSimUdpCamera::ReceiveRequests() {
    char buffer[512];
    while (!stopping_) {
        size_t size = 0;
        sockaddr_in from{};
        // The short timeout makes the loop look at stopping_ about five times a second even when
        // nothing arrives.
        const auto status = udp_.ReceiveFrom(buffer, sizeof buffer, &size, &from, platform::Milliseconds(200));
        if (status == platform::IoStatus::TimedOut) continue;
        if (status != platform::IoStatus::Ok) {
            if (stopping_) return;
            continue;
        }
        std::lock_guard lock(mutex_);
        // The text is not checked: any datagram is logged and makes its sender the new client.
        requests_.emplace_back(buffer, size);
        client_ = from;
        changed_.notify_all();
    }
}

}  // namespace sim
