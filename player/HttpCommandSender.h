#pragma once
// Sends the camera HTTP requests the host asks for (PTZ and other CGI
// commands), one at a time and in order, each on a new connection: the GET,
// one reply line, then the request's pause before the next one. A request
// that cannot be sent is dropped.

#include "player/ChannelAccount.h"
#include "relay/common/MyTcp.h"
#include "relay/common/MyThread.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>

namespace player {

class CHttpCommandSender : public relay::CMyThread {
public:
    static constexpr size_t kMaxReplyLine = 2047;

    explicit CHttpCommandSender(ChannelEndpoint endpoint);
    ~CHttpCommandSender() override;

    // Queues a request for "/path" (value is kept for the caller, not used),
    // starting the thread again when it is not running. False, and nothing
    // queued, when the path holds a control character.
    bool Queue(const std::string& path, int value, int pauseMs);
    // Stops the thread and empties the queue.
    bool Stop(int waitMs = kWaitForever) override;
    int Run() override;

    // The request bytes for a path; a blank goes out as %20, as the platform
    // HTTP client sends it.
    static std::string RequestText(const std::string& path);
    size_t Pending();
    // Requests taken from the queue and finished (sent or dropped).
    std::uint64_t Handled() const { return handled_.load(); }

protected:
    void Wake() override;

private:
    struct Request {
        std::string path;
        int value = 0;
        int pauseMs = 0;
    };
    bool Take(Request& request);
    void Close();

    const ChannelEndpoint endpoint_;
    std::mutex tcpMutex_;
    relay::CMyTcp tcp_;
    std::mutex queueMutex_;
    std::condition_variable wake_;
    std::deque<Request> queue_;
    std::atomic<std::uint64_t> handled_{0};
};

}  // namespace player
