/*
 * Ties a message to the slot its sender may be waiting on, and settles that slot when the delivery
 * is answered, overwritten or destroyed.
 */
#include "platform/MessageDelivery.h"

#include "platform/MessageReply.h"

#include <utility>

namespace platform {

MessageDelivery::MessageDelivery(Message message) : message_(std::move(message)) {}

MessageDelivery::MessageDelivery(Message message, std::shared_ptr<MessageReply> reply)
    : message_(std::move(message)), reply_(std::move(reply)) {}

MessageDelivery::~MessageDelivery() { Abandon(); }

// Moving the pointer leaves the source without a slot, so its destructor settles nothing.
MessageDelivery::MessageDelivery(MessageDelivery&& other) noexcept
    : message_(std::move(other.message_)), reply_(std::move(other.reply_)) {}

MessageDelivery& MessageDelivery::operator=(MessageDelivery&& other) noexcept {
    if (this != &other) {
        // The slot held until now is about to be replaced, so its sender is told Gone first.
        Abandon();
        message_ = std::move(other.message_);
        reply_ = std::move(other.reply_);
    }
    return *this;
}

void MessageDelivery::Reply(std::int64_t value) {
    if (reply_) {
        reply_->Settle(SendStatus::Delivered, value);
        // With the slot released, neither a second Reply() nor the destructor settles it again.
        reply_.reset();
    }
}

void MessageDelivery::Abandon() {
    // Dropped unanswered: the sender must not wait out its whole time-out.
    if (reply_) {
        reply_->Settle(SendStatus::Gone);
        reply_.reset();
    }
}

}  // namespace platform
