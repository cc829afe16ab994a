/*
 * Holds one result under a mutex, where the first of an answer, a cancel, a drop or a time-out
 * wins.
 */
#include "platform/MessageReply.h"

namespace platform {

bool MessageReply::Settle(SendStatus status, std::int64_t value) {
    {
        std::lock_guard lock(mutex_);
        if (settled_) return false;
        settled_ = true;
        result_ = SendResult{status, value};
    }
    settledSignal_.notify_all();
    return true;
}

SendResult MessageReply::Wait(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    if (timeout.count() < 0) {
        settledSignal_.wait(lock, [this] { return settled_; });
    } else if (!settledSignal_.wait_for(lock, timeout, [this] { return settled_; })) {
        // Still under the lock, this claims the slot: an answer arriving later gets false from
        // Settle() and changes nothing.
        settled_ = true;
        result_ = SendResult{SendStatus::TimedOut, 0};
    }
    return result_;
}

}  // namespace platform
