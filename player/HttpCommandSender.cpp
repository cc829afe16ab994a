/*
 * Works through a queue of camera requests on one thread. Queue adds a request and starts the
 * thread if needed; Run takes the oldest, connects, sends it, reads one line and closes.
 * queueMutex_ guards the queue and tcpMutex_ the socket, and no method here holds both at once.
 */
#include "player/HttpCommandSender.h"

#include "platform/SafeValue.h"

namespace player {

CHttpCommandSender::CHttpCommandSender(ChannelEndpoint endpoint) : endpoint_(std::move(endpoint)) {}

CHttpCommandSender::~CHttpCommandSender() {
    CHttpCommandSender::Stop();
    Close();
}

std::string CHttpCommandSender::RequestText(const std::string& path) {
    std::string escaped;
    for (const char c : path) {
        if (c == ' ') {
            escaped += "%20";
        } else {
            escaped += c;
        }
    }
    // The leading slash is added here, so the path comes without one: "a b" gives "GET /a%20b".
    return "GET /" + escaped + " HTTP/1.1\r\nUser-Agent: VidrelControl\r\n\r\n";
}

bool CHttpCommandSender::Queue(const std::string& path, int value, int pauseMs) {
    // A line break would end the request line and start a header of the caller's.
    if (!platform::IsSafeValue(path, true)) return false;
    if (!Running()) {
        // Stop clears the queue and locks queueMutex_ itself, so it has to run before the lock
        // below and before the new request is added.
        Stop(10000);
        if (!Start()) return false;
    }
    std::lock_guard lock(queueMutex_);
    queue_.push_back({path, value, pauseMs});
    // The thread sleeps only on an empty queue, so only the first request needs to wake it.
    if (queue_.size() == 1) wake_.notify_all();
    return true;
}

bool CHttpCommandSender::Stop(int waitMs) {
    const bool inTime = CMyThread::Stop(waitMs);
    Close();
    std::lock_guard lock(queueMutex_);
    queue_.clear();
    return inTime;
}

size_t CHttpCommandSender::Pending() {
    std::lock_guard lock(queueMutex_);
    return queue_.size();
}

void CHttpCommandSender::Wake() {
    {
        std::lock_guard lock(tcpMutex_);
        tcp_.Abort();
    }
    // Taking the lock keeps the notice from falling between Take's test and its sleep, where it
    // would be lost.
    std::lock_guard lock(queueMutex_);
    wake_.notify_all();
}

void CHttpCommandSender::Close() {
    std::lock_guard lock(tcpMutex_);
    tcp_.Close();
}

bool CHttpCommandSender::Take(Request& request) {
    std::unique_lock lock(queueMutex_);
    wake_.wait(lock, [&] { return !queue_.empty() || !Running(); });
    // A stop wins over waiting requests: they are not sent.
    if (!Running()) return false;
    request = std::move(queue_.front());
    queue_.pop_front();
    return true;
}

int CHttpCommandSender::Run() {
    Request request;
    while (Running() && Take(request)) {
        const std::string text = RequestText(request.path);
        bool connected = false;
        {
            std::lock_guard lock(tcpMutex_);
            tcp_.Close();
            connected = Running() && tcp_.Create();
        }
        connected = connected && tcp_.SetOptions(endpoint_.TimeoutMs(), nullptr) &&
                    tcp_.ConnectHost(endpoint_.host, endpoint_.port, endpoint_.ConnectSeconds());
        if (connected && tcp_.SendAll(text.data(), text.size())) {
            std::string line;
            // Waits for the camera's answer up to the time-out, but its content and the result are
            // not used; the request counts as handled either way.
            tcp_.Socket().ReadLine(line, kMaxReplyLine, platform::Milliseconds(endpoint_.TimeoutMs()));
        }
        // A new connection for every request.
        Close();
        handled_.fetch_add(1);
        if (!connected) continue;  // dropped
        if (request.pauseMs > 0) Sleep(request.pauseMs);
    }
    Close();
    return 0;
}

}  // namespace player
