#include "platform/Message.h"

#include "platform/MessageReceiver.h"
#include "platform/MessageReply.h"
#include "platform/WindowRegistry.h"

#include <algorithm>
#include <utility>

namespace platform {

const char* SendStatusText(SendStatus status) {
    switch (status) {
        case SendStatus::Delivered: return "delivered";
        case SendStatus::TimedOut: return "timed out";
        case SendStatus::Cancelled: return "cancelled";
        case SendStatus::Gone: return "gone";
    }
    return "unknown";
}

SendCancel::~SendCancel() {
    // A token that dies first must not leave a sender waiting on it.
    Cancel();
}

void SendCancel::Cancel() {
    std::vector<std::shared_ptr<MessageReply>> waiting;
    {
        std::lock_guard lock(mutex_);
        cancelled_ = true;
        waiting.swap(waiting_);
    }
    for (auto& reply : waiting) reply->Settle(SendStatus::Cancelled);
}

void SendCancel::Reset() {
    std::lock_guard lock(mutex_);
    cancelled_ = false;
}

bool SendCancel::IsCancelled() const {
    std::lock_guard lock(mutex_);
    return cancelled_;
}

bool SendCancel::Watch(const std::shared_ptr<MessageReply>& slot) {
    std::lock_guard lock(mutex_);
    if (cancelled_) return false;
    waiting_.push_back(slot);
    return true;
}

void SendCancel::Unwatch(const std::shared_ptr<MessageReply>& slot) {
    std::lock_guard lock(mutex_);
    waiting_.erase(std::remove(waiting_.begin(), waiting_.end(), slot), waiting_.end());
}

bool PostMessage(WindowId to, Message message) {
    return WindowRegistry::Instance().With(
        to, [&](MessageReceiver& receiver) { receiver.Enqueue(MessageDelivery(std::move(message))); });
}

SendResult SendMessage(WindowId to, Message message, std::chrono::milliseconds timeout,
                       SendCancel* cancel) {
    auto reply = std::make_shared<MessageReply>();
    // Watched before it is queued, so a Cancel() at any later moment wakes us.
    if (cancel != nullptr && !cancel->Watch(reply)) return SendResult{SendStatus::Cancelled, 0};

    MessageReceiver* direct = nullptr;
    const bool found = WindowRegistry::Instance().With(to, [&](MessageReceiver& receiver) {
        if (receiver.OnOwnThread()) {
            // Handled outside the registry's hold: the handler may post to
            // itself or destroy its window, and nothing else can destroy it
            // meanwhile, since receivers die on their own thread.
            direct = &receiver;
        } else {
            receiver.Enqueue(MessageDelivery(std::move(message), reply));
        }
    });

    SendResult result;
    if (!found) {
        result = SendResult{SendStatus::Gone, 0};
    } else if (direct != nullptr) {
        result = SendResult{SendStatus::Delivered, direct->HandleMessage(message)};
    } else {
        result = reply->Wait(timeout);
    }
    if (cancel != nullptr) cancel->Unwatch(reply);
    return result;
}

bool IsWindow(WindowId id) { return WindowRegistry::Instance().Contains(id); }

}  // namespace platform
