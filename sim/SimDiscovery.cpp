/*
 * Answers discovery queries from a table of prepared replies and keeps a log of what arrived.
 * Start binds the socket and starts the thread; Run receives, logs and answers until Stop. The log
 * and the replies are shared with the caller under mutex_, while addresses and the key are read
 * without it and must be set before Start.
 */
#include "sim/SimDiscovery.h"

#include <chrono>

namespace sim {

CSimDiscovery::~CSimDiscovery() { Stop(); }

void CSimDiscovery::AddReply(const std::string& query, const std::string& reply) {
    std::lock_guard lock(mutex_);
    replies_.emplace(query, reply);
}

bool CSimDiscovery::Start() {
    if (IsRunning()) return false;
    socket_ = platform::Socket::Udp();
    if (!socket_.Valid() || !socket_.SetBroadcast(true) || !socket_.SetReuseAddress(true) ||
        !socket_.Bind(bindAddress_, port_)) {
        socket_.Close();
        return false;
    }
    // Port 0 lets the system choose; the chosen port is stored for Port() and used again by a
    // later Start.
    port_ = socket_.LocalPort();
    if (!CMyThread::Start()) {
        socket_.Close();
        return false;
    }
    return true;
}

bool CSimDiscovery::Stop(int waitMs) {
    // The thread goes first because Run uses the socket.
    const bool inTime = CMyThread::Stop(waitMs);
    socket_.Close();
    return inTime;
}

std::vector<std::string> CSimDiscovery::Received() {
    std::lock_guard lock(mutex_);
    return received_;
}

// Counts datagrams since the last ClearReceived; false means the time ran out first.
bool CSimDiscovery::WaitForReceived(size_t count, int timeoutMs) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return received_.size() >= count; });
}

void CSimDiscovery::ClearReceived() {
    std::lock_guard lock(mutex_);
    received_.clear();
    setCommands_.clear();
}

std::vector<std::string> CSimDiscovery::SetCommands() {
    std::lock_guard lock(mutex_);
    return setCommands_;
}

int CSimDiscovery::Run() {
    char buffer[2048];
    while (Running()) {
        size_t received = 0;
        sockaddr_in from{};
        const platform::IoStatus status =
            socket_.ReceiveFrom(buffer, sizeof buffer, &received, &from, platform::kNoTimeout);
        if (!Running()) break;
        if (status != platform::IoStatus::Ok) continue;
        const std::string datagram(buffer, received);
        std::vector<std::string> answers;
        {
            std::lock_guard lock(mutex_);
            received_.push_back(datagram);
            for (const char* kind : {"QUORELQUERY,1,", "QUORELQUERY,3,", "QUORELQUERY,4,"}) {
                if (datagram.rfind(kind, 0) != 0) continue;
                const std::size_t comma = datagram.rfind(',');
                // Keeps the text up to the last comma and passes only what follows through the
                // scramble function with key_.
                setCommands_.push_back(datagram.substr(0, comma + 1) +
                                       common::ScrambleDevicePassword(datagram.substr(comma + 1), key_));
            }
            changed_.notify_all();
            // The whole datagram has to equal the query. Replies to the same query go out in the
            // order they were added, and are copied so that sending needs no lock.
            const auto [first, last] = replies_.equal_range(datagram);
            for (auto it = first; it != last; ++it) answers.push_back(it->second);
        }
        const uint32_t to = replyAddress_ != 0 ? replyAddress_ : from.sin_addr.s_addr;
        for (const auto& answer : answers) socket_.SendTo(answer.data(), answer.size(), to, replyPort_);
    }
    return 0;
}

}  // namespace sim
