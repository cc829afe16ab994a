#include "relay/avelorn/TransferClient.h"

#include <arpa/inet.h>
#include <poll.h>

#include <chrono>
#include <cstring>
#include <string>

#include "relay/avelorn/RelayRequest.h"
#include "relay/avelorn/TransferDevice.h"
#include "relay/avelorn/TransferServer.h"

namespace avelorn {

namespace {

// Header lines after the request line: bounded so a viewer cannot keep the
// thread reading for ever.
constexpr int kMaxHeaderBytes = 16 * 1024;

}  // namespace

CTransferClient::CTransferClient(CTransferServer& server) : server_(server), queue_(kQueueCap) {}

CTransferClient::~CTransferClient() { Stop(kWaitForever); }

bool CTransferClient::Attach(platform::Socket socket, const sockaddr_in& peer) {
    peer_ = peer;
    device_ = nullptr;
    deviceEnded_.store(false);
    {
        std::lock_guard lock(socketMutex_);
        relay::CMyTcp::Attach(std::move(socket));
    }
    const linger resetAtClose{1, 0};
    queue_.Reset();
    if (!SetOptions(kSocketTimeoutMs, &resetAtClose) || !Start()) {
        std::lock_guard lock(socketMutex_);
        Close();
        return false;
    }
    return true;
}

void CTransferClient::Wake() {
    {
        std::lock_guard lock(socketMutex_);
        Abort();
    }
    queue_.Interrupt();
    std::lock_guard lock(wakeMutex_);
    wakeCondition_.notify_all();
}

void CTransferClient::DeviceEnded() {
    deviceEnded_.store(true);
    queue_.Interrupt();
    std::lock_guard lock(wakeMutex_);
    wakeCondition_.notify_all();
}

void CTransferClient::DeviceAnswered() {
    std::lock_guard lock(wakeMutex_);
    wakeCondition_.notify_all();
}

int CTransferClient::WaitForAnswer() {
    std::unique_lock lock(wakeMutex_);
    wakeCondition_.wait_for(lock, std::chrono::milliseconds(kAnswerWaitMs),
                            [this] { return !Running() || deviceEnded_.load() || device_->Answer() != 0; });
    const int answer = device_->Answer();
    return answer == 0 ? 502 : answer;
}

void CTransferClient::Notify(std::uint32_t code) {
    RelayNotice notice;
    notice.wParam = code | (static_cast<std::uint64_t>(peer_.sin_port) << 16);
    notice.lParam = static_cast<std::int64_t>(peer_.sin_addr.s_addr);
    char address[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &peer_.sin_addr, address, sizeof address);
    notice.text = std::string(address) + ":" + std::to_string(ntohs(peer_.sin_port));
    if (code == kRelayClientDisconnected) notice.text += " dropped " + std::to_string(queue_.Dropped());
    server_.Notify(notice);
}

bool CTransferClient::ReadRequest(RelayRequest& request, int& status) {
    status = 0;
    char line[kMaxRequestLine + 2];
    std::memset(line, 0, sizeof line);
    const int n = ReadLine(line, static_cast<int>(kMaxRequestLine) + 1);
    if (n < 0) return false;  // nothing to answer: the viewer went away
    if (n > static_cast<int>(kMaxRequestLine)) {
        status = 414;
        return false;
    }
    request = ParseRelayRequestLine(std::string_view(line, static_cast<std::size_t>(n)));
    if (request.status != 200) {
        status = request.status;
        return false;
    }
    int headerBytes = 0;
    for (;;) {
        std::memset(line, 0, sizeof line);
        const int got = ReadLine(line, static_cast<int>(kMaxRequestLine) + 1);
        if (got < 0) return false;
        if (got == 0) return true;
        headerBytes += got;
        if (got > static_cast<int>(kMaxRequestLine) || headerBytes > kMaxHeaderBytes) {
            status = 400;
            return false;
        }
    }
}

void CTransferClient::Refuse(int status) {
    // Linger off, half-close and a short drain so the status arrives instead
    // of being lost to a reset over unread request bytes.
    const linger drain{0, 0};
    SetOptions(1000, &drain);
    const std::string reply = RelayErrorReply(status);
    if (!SendAll(reply.data(), reply.size())) return;
    shutdown(Fd(), SHUT_WR);
    char sink[4096];
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (Running() && std::chrono::steady_clock::now() < until) {
        pollfd waiting{Fd(), POLLIN, 0};
        if (poll(&waiting, 1, 100) < 0) break;
        if (waiting.revents == 0) continue;
        if (recv(Fd(), sink, sizeof sink, 0) <= 0) break;
    }
}

void CTransferClient::Stream() {
    std::vector<RelayUnitRef> batch;
    std::vector<iovec> parts;
    while (Running() && server_.Accepting()) {
        // Units gather while the last batch was being sent; an idle viewer
        // sleeps until one arrives (or it is stopped, or its camera ended).
        batch.clear();
        queue_.TakeAll(batch, std::chrono::milliseconds(kSocketTimeoutMs));
        if (batch.empty()) {
            // The camera connection ended: what it had sent is out, so end too.
            if (deviceEnded_.load()) return;
            // Nothing for a while: end a viewer whose connection broke.
            pollfd writable{Fd(), POLLOUT, 0};
            if (poll(&writable, 1, 0) < 0 || (writable.revents & (POLLERR | POLLHUP)) != 0) return;
            continue;
        }
        parts.clear();
        for (const RelayUnitRef& unit : batch) {
            parts.push_back({const_cast<std::uint8_t*>(unit->bytes.data()), unit->bytes.size()});
        }
        // Gone, or took nothing for 5 s.
        if (!SendAllVectored(parts.data(), parts.size())) return;
    }
}

int CTransferClient::Run() {
    Notify(kRelayClientConnected);
    RelayRequest request;
    int status = 0;
    if (ReadRequest(request, status)) {
        device_ = server_.AttachViewer(*this, request, status);
        if (device_ != nullptr) {
            // The viewer hears 200 only once the camera said it.
            const int answer = WaitForAnswer();
            if (answer != 200) {
                status = answer;
            } else if (SendAll(kRelayOkHead.data(), kRelayOkHead.size())) {
                Stream();
            }
            device_->RemoveViewer(this);
            device_ = nullptr;
            server_.ViewerLeft();
        }
    }
    if (status != 0) Refuse(status);
    server_.AddDropped(queue_.Dropped());
    Notify(kRelayClientDisconnected);
    queue_.Reset();  // what it still held goes back now
    {
        std::lock_guard lock(socketMutex_);
        Close();
    }
    server_.ClientFinished(this);
    return 0;
}

}  // namespace avelorn
