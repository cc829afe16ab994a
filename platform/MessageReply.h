#pragma once
// The answer slot of one send, shared by the waiting sender and the delivery
// on its way to the receiver. It is settled once: by the receiver's answer,
// by the sender giving up (time-out, cancel) or by the delivery being
// dropped. Whoever comes later finds it settled and writes nothing.

#include "platform/Message.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace platform {

class MessageReply {
public:
    // False when the slot was settled before.
    bool Settle(SendStatus status, std::int64_t value = 0);

    // Waits until settled; when the time-out (negative: none) runs out first
    // the slot is settled TimedOut. Returns the settled result.
    SendResult Wait(std::chrono::milliseconds timeout);

private:
    std::mutex mutex_;
    std::condition_variable settledSignal_;
    bool settled_ = false;
    SendResult result_;
};

}  // namespace platform
