#pragma once
// One message on its way through a receiver's queue: a posted message, or a
// sent one whose sender may be waiting for the answer. Move-only; a delivery
// dropped without an answer (the receiver went away with it still queued)
// tells a waiting sender Gone.

#include "platform/Message.h"

#include <cstdint>
#include <memory>

namespace platform {

class MessageReply;

class MessageDelivery {
public:
    // A posted message.
    explicit MessageDelivery(Message message);
    // A sent message whose answer goes to `reply`.
    MessageDelivery(Message message, std::shared_ptr<MessageReply> reply);
    ~MessageDelivery();
    MessageDelivery(MessageDelivery&&) noexcept;
    MessageDelivery& operator=(MessageDelivery&&) noexcept;
    MessageDelivery(const MessageDelivery&) = delete;
    MessageDelivery& operator=(const MessageDelivery&) = delete;

    const Message& Get() const { return message_; }
    bool IsSend() const { return reply_ != nullptr; }
    // Answers a send (no-op for a post or when already answered).
    void Reply(std::int64_t value);

private:
    void Abandon();

    Message message_;
    std::shared_ptr<MessageReply> reply_;
};

}  // namespace platform
