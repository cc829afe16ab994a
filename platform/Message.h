#pragma once
// Platform messages: the stand-in for window handles, PostMessage and
// SendMessage. A receiver (a window, a worker with a queue) registers and gets
// an opaque WindowId; anyone may post or send to that id from any thread. A
// message to a receiver that is gone is dropped, never delivered to freed
// memory.
//
// Posts are queued and handled on the receiver's own thread, in order. A send
// made on the receiver's thread is a direct call; from another thread it is
// handed to the receiver's thread and the sender waits for the answer, up to
// its time-out or until its SendCancel is cancelled. The receiver works on its
// own copy of the message and answers into a shared-owned slot, so a sender
// that stopped waiting has nothing left that the receiver could write into.
// A send whose sender stopped waiting is still handled when the receiver gets
// to it; only the answer is thrown away.
//
// Two threads that send to each other at the same time wait for each other
// until their time-outs: send across threads only with a time-out, and cancel
// pending sends before joining a worker that may be sending.

#include "platform/MessagePayload.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace platform {

// Opaque id of a live receiver; ids are never reused within a process.
using WindowId = std::uint64_t;
inline constexpr WindowId kNoWindow = 0;

struct Message {
    Message() = default;
    // Message{number}, Message{number, sender, lParam, payload}: the fields
    // left out are empty.
    explicit Message(std::uint32_t number_, WindowId sender_ = kNoWindow, std::int64_t lParam_ = 0,
                     MessagePayload payload_ = {})
        : number(number_), sender(sender_), lParam(lParam_), payload(std::move(payload_)) {}

    std::uint32_t number = 0;
    WindowId sender = kNoWindow;  // the window the message speaks for, if any
    std::int64_t lParam = 0;
    MessagePayload payload;
};

enum class SendStatus {
    Delivered,  // the receiver handled it; `value` is its answer
    TimedOut,   // the time-out ran out before the answer came
    Cancelled,  // the sender's SendCancel was cancelled
    Gone,       // no such receiver, or it went away before answering
};

const char* SendStatusText(SendStatus status);

struct SendResult {
    SendStatus status = SendStatus::Gone;
    std::int64_t value = 0;

    bool Delivered() const { return status == SendStatus::Delivered; }
};

class MessageReply;

// Lets the owner of a sending thread stop its waits: Cancel() makes every
// send waiting on this token return Cancelled at once, and every later send
// with it too, until Reset(). The token must outlive the sends that use it.
class SendCancel {
public:
    SendCancel() = default;
    ~SendCancel();
    SendCancel(const SendCancel&) = delete;
    SendCancel& operator=(const SendCancel&) = delete;

    void Cancel();
    // For a worker that is started again after a stop.
    void Reset();
    bool IsCancelled() const;

private:
    friend SendResult SendMessage(WindowId, Message, std::chrono::milliseconds, SendCancel*);
    bool Watch(const std::shared_ptr<MessageReply>& slot);
    void Unwatch(const std::shared_ptr<MessageReply>& slot);

    mutable std::mutex mutex_;
    bool cancelled_ = false;
    std::vector<std::shared_ptr<MessageReply>> waiting_;
};

// Queues `message` for the receiver `to`. False (and the message dropped) when
// there is no such receiver.
bool PostMessage(WindowId to, Message message);

// Delivers `message` to `to` and returns its answer. A negative time-out waits
// without limit (use it only on the receiver's own thread, where the call is
// direct); `cancel` may be null.
SendResult SendMessage(WindowId to, Message message, std::chrono::milliseconds timeout,
                       SendCancel* cancel = nullptr);

// True while `id` names a registered receiver.
bool IsWindow(WindowId id);

}  // namespace platform
