#pragma once
// Base of everything that receives platform messages.
//
// A derived class calls Register() at the end of its constructor, once it can
// take messages, and Unregister() first thing in its destructor: after
// Unregister() returns no thread is inside Enqueue() any more and no new
// message can arrive, so the rest of the object can be torn down. Posts to the
// id are dropped from then on; sends return Gone.
//
// A receiver is handled and destroyed on its own thread (OnOwnThread()).

#include "platform/Message.h"
#include "platform/MessageDelivery.h"

#include <atomic>
#include <cstdint>

namespace platform {

class MessageReceiver {
public:
    MessageReceiver() = default;
    virtual ~MessageReceiver();
    MessageReceiver(const MessageReceiver&) = delete;
    MessageReceiver& operator=(const MessageReceiver&) = delete;

    // kNoWindow before Register() and after Unregister().
    WindowId Id() const { return id_; }

    // Called by PostMessage/SendMessage while the registry holds this receiver
    // alive: from any thread, quick, never blocking on the receiver's thread.
    // The receiver later calls Dispatch() with it on its own thread.
    virtual void Enqueue(MessageDelivery delivery) = 0;

    // True when the calling thread is the one that handles this receiver.
    // Called under the registry's hold, from any thread.
    virtual bool OnOwnThread() const = 0;

    // Handles one message on the receiver's thread; the value answers a send.
    virtual std::int64_t HandleMessage(const Message& message) = 0;

protected:
    void Register();
    void Unregister();

    // Runs one queued delivery: handles it and answers a waiting sender.
    void Dispatch(MessageDelivery& delivery);

private:
    std::atomic<WindowId> id_{kNoWindow};
};

}  // namespace platform
