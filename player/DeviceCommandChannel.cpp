/*
 * Runs one worker that takes text commands from a queue, logs in to the camera when needed, and
 * repeats each command until a non-empty reply arrives or the thread stops. Front copies the
 * oldest command and PopFront removes it once the reply is handed over, so Pending also counts the
 * command in work. tcpMutex_ covers creating, closing and aborting the socket, queueMutex_ the
 * queue; neither is taken while the other is held.
 */
#include "player/DeviceCommandChannel.h"

#include "platform/AsciiText.h"

#include <cstdio>

namespace player {

CDeviceCommandChannel::CDeviceCommandChannel(ChannelEndpoint endpoint, ChannelAccount account,
                                             IDeviceCommandOwner* owner)
    : endpoint_(std::move(endpoint)), account_(std::move(account)), owner_(owner) {}

CDeviceCommandChannel::~CDeviceCommandChannel() {
    CDeviceCommandChannel::Stop();
    Close();
}

bool CDeviceCommandChannel::Start() {
    if (!account_.IsSafe()) return false;
    return CMyThread::Start();
}

bool CDeviceCommandChannel::Stop(int waitMs) {
    const bool inTime = CMyThread::Stop(waitMs);
    // Both steps come after the wait for the worker, which uses the socket and the queue.
    Close();
    std::lock_guard lock(queueMutex_);
    queue_.clear();
    return inTime;
}

// Ends both places where the worker can block: Abort is for socket calls, the notification for the
// wait in Front. Taking queueMutex_ keeps the notification from falling between the worker's check
// of its condition and its wait.
void CDeviceCommandChannel::Wake() {
    {
        std::lock_guard lock(tcpMutex_);
        tcp_.Abort();
    }
    std::lock_guard lock(queueMutex_);
    wake_.notify_all();
}

bool CDeviceCommandChannel::Queue(int type, const std::string& text, int argument) {
    // Only the final CR LF may be a control character.
    const std::string_view body = std::string_view(text).substr(0, text.size() >= 2 && text.ends_with("\r\n")
                                                                       ? text.size() - 2
                                                                       : text.size());
    if (!platform::IsSafeValue(body, true) || !Running()) return false;
    std::lock_guard lock(queueMutex_);
    queue_.push_back({type, text, argument});
    // The worker waits only on an empty queue, so the step from none to one is the one that needs
    // a notification.
    if (queue_.size() == 1) wake_.notify_all();
    return true;
}

size_t CDeviceCommandChannel::Pending() {
    std::lock_guard lock(queueMutex_);
    return queue_.size();
}

bool CDeviceCommandChannel::Front(DeviceCommand& command) {
    std::unique_lock lock(queueMutex_);
    if (queue_.empty()) {
        // Close takes tcpMutex_, so the queue lock is released first. A command queued in the gap
        // is not lost, because the wait tests its condition before sleeping.
        lock.unlock();
        Close();  // held only while commands wait
        lock.lock();
        wake_.wait(lock, [&] { return !queue_.empty() || !Running(); });
    }
    if (!Running()) return false;
    command = queue_.front();
    return true;
}

void CDeviceCommandChannel::PopFront() {
    std::lock_guard lock(queueMutex_);
    // The queue may have been emptied by a Stop whose wait ran out while the worker was still
    // busy.
    if (!queue_.empty()) queue_.pop_front();
}

bool CDeviceCommandChannel::Connect(int timeoutMs) {
    {
        std::lock_guard lock(tcpMutex_);
        tcp_.Close();
        connected_ = false;
        if (!Running() || !tcp_.Create()) return false;
    }
    // Connecting runs outside tcpMutex_; otherwise Wake would have to wait for the connection
    // attempt before it could abort it.
    return tcp_.SetOptions(timeoutMs, nullptr) &&
           tcp_.ConnectHost(endpoint_.host, endpoint_.port, endpoint_.ConnectSeconds());
}

void CDeviceCommandChannel::Close() {
    std::lock_guard lock(tcpMutex_);
    tcp_.Close();
    connected_ = false;
}

bool CDeviceCommandChannel::SendText(const std::string& text) { return tcp_.SendAll(text.data(), text.size()); }

bool CDeviceCommandChannel::ReadReply(std::string& line) {
    return tcp_.Socket().ReadLine(line, kMaxReplyLine, platform::Milliseconds(endpoint_.TimeoutMs())) ==
           platform::IoStatus::Ok;
}

bool CDeviceCommandChannel::Login() {
    if (!account_.IsSafe() || !Connect(endpoint_.TimeoutMs())) return false;
    if (!SendText("OCX CLI " + account_.user + ":" + account_.password + "\r\n")) return false;
    std::string line;
    // "OK" in any case of letters.
    if (!ReadReply(line) || !platform::EqualsNoCase(line, "OK")) return false;
    connected_ = true;
    return true;
}

// Form 2 gets an extra 0 before the line end. Form 3 replaces the whole line: argument 1 on
// channel 2 gives "GET MOTION REGION 1 2". Other forms, and form 3 without a channel, keep the
// text.
std::string CDeviceCommandChannel::AdaptRegionQuery(const std::string& text, int argument, int form, int channel) {
    if (form == 2 && text.ends_with("\r\n")) return text.substr(0, text.size() - 2) + " 0\r\n";
    if (form == 3 && channel != -1) {
        char line[64];
        std::snprintf(line, sizeof line, "GET MOTION REGION %d %d\r\n", argument, channel);
        return line;
    }
    return text;
}

int CDeviceCommandChannel::Run() {
    DeviceCommand command;
    while (Running() && Front(command)) {
        // The form and channel are asked for when the command reaches the front, not when it was
        // queued.
        if (command.type == kMotionRegionQuery && owner_ != nullptr)
            command.text = AdaptRegionQuery(command.text, command.argument, owner_->RegionQueryForm(),
                                            owner_->DeviceChannel());
        int countdown = 0;
        bool answered = false;
        std::string reply;
        while (Running() && !answered) {
            if (!connected_) {
                if (countdown > 0) {
                    // The whole pause in one wait; Stop still ends it at once.
                    Sleep(countdown * 10);
                    countdown = 0;
                    continue;
                }
                if (!Login()) {
                    Close();
                    countdown = endpoint_.ReconnectSteps();
                    continue;
                }
            }
            if (SendText(command.text) && ReadReply(reply) && !reply.empty()) {
                answered = true;
            } else {
                Close();
                countdown = endpoint_.ReconnectSteps();
            }
        }
        // Without an answer the inner loop ends only because the thread stops, so the command is
        // left for Stop to clear.
        if (!answered) break;
        if (owner_ != nullptr) owner_->ParseConsoleReply(command.type, command.argument, reply);
        PopFront();
    }
    Close();
    return 0;
}

}  // namespace player
