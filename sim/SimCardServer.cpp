#include "sim/SimCardServer.h"

#include <cstdlib>

namespace sim {

namespace {
constexpr std::string_view kTerminator = "$$boundary\r\n";
constexpr size_t kMaxRecord = 102400;
}  // namespace

CSimCardServer::CSimCardServer() { SetBindAddress(htonl(INADDR_LOOPBACK)); }

CSimCardServer::~CSimCardServer() { Stop(); }

bool CSimCardServer::Stop(int waitMs) {
    const bool inTime = CMyServer::Stop(waitMs);
    connections_.StopAll();
    return inTime;
}

void CSimCardServer::SetAccount(const std::string& user, const std::string& password) {
    std::lock_guard lock(mutex_);
    user_ = user;
    password_ = password;
}

void CSimCardServer::SetChannels(std::vector<std::pair<int, std::string>> channels) {
    std::lock_guard lock(mutex_);
    channels_ = std::move(channels);
}

void CSimCardServer::SetRawListReply(const std::string& bytes) {
    std::lock_guard lock(mutex_);
    rawListReply_ = bytes;
}

void CSimCardServer::SetSingleLineLogin(bool single) {
    std::lock_guard lock(mutex_);
    singleLineLogin_ = single;
}

std::vector<std::string> CSimCardServer::Records() {
    std::lock_guard lock(mutex_);
    return records_;
}

void CSimCardServer::OnAccept(platform::Socket socket, const sockaddr_in&) {
    connections_.Add(std::move(socket), [this](CSimConnections::Connection& connection) { Serve(connection); });
}

std::string CSimCardServer::Answer(const std::string& record, bool& loggedIn) {
    std::lock_guard lock(mutex_);
    records_.push_back(record);
    const int code = std::atoi(record.c_str());
    if (code == 101) {
        // "101^user^password"
        const size_t first = record.find('^');
        const size_t second = first == std::string::npos ? first : record.find('^', first + 1);
        loggedIn = second != std::string::npos && record.substr(first + 1, second - first - 1) == user_ &&
                   record.substr(second + 1) == password_;
        if (!loggedIn) return "203^1$$boundary\r\n204^1$$boundary\r\n";
        return singleLineLogin_ ? "201^32^0^0^0$$boundary\r\n" : "201^32^0^0^0$$boundary\r\n236^0$$boundary\r\n";
    }
    if (code == 102 && loggedIn) {
        if (!rawListReply_.empty()) return rawListReply_;
        std::string reply = "102^" + std::to_string(channels_.size());
        for (const auto& [id, name] : channels_) reply += "^" + std::to_string(id) + "^" + name + "^1";
        return reply + std::string(kTerminator);
    }
    return {};
}

void CSimCardServer::Serve(CSimConnections::Connection& connection) {
    std::string buffer;
    bool loggedIn = false;
    char chunk[4096];
    for (;;) {
        size_t received = 0;
        if (connection.socket.ReceiveSome(chunk, sizeof chunk, &received, platform::Milliseconds(30000)) !=
            platform::IoStatus::Ok)
            return;
        buffer.append(chunk, received);
        for (size_t end; (end = buffer.find(kTerminator)) != std::string::npos;) {
            const std::string record = buffer.substr(0, end);
            buffer.erase(0, end + kTerminator.size());
            const std::string reply = Answer(record, loggedIn);
            if (!reply.empty() && !connection.Send(reply)) return;
        }
        if (buffer.size() > kMaxRecord) return;
    }
}

}  // namespace sim
