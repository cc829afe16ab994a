#pragma once
// A receiver with its own queue, for workers and tests that have no Qt event
// loop. The thread that owns it (the constructing thread, or the one that
// called BindToCurrentThread()) calls Receive() or Pump() to handle what has
// arrived; the handler runs there. An owner that waits on something else
// (an event loop) sets an arrival hook to be woken instead of polling.

#include "platform/MessageReceiver.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace platform {

class QueueReceiver final : public MessageReceiver {
public:
    using Handler = std::function<std::int64_t(const Message&)>;

    explicit QueueReceiver(Handler handler);
    ~QueueReceiver() override;

    // Makes the calling thread the one that handles this receiver.
    void BindToCurrentThread();

    // Owner thread: waits up to `timeout` (negative: without limit) for one
    // message and handles it; false when none came.
    bool Receive(std::chrono::milliseconds timeout);
    // Owner thread: handles everything queued now; returns how many.
    std::size_t Pump();

    // Messages waiting to be handled.
    std::size_t Pending() const;

    // Called on the sending thread after each arrival, under the queue's
    // lock: it must be quick and must not touch this receiver. An empty hook
    // removes it; once SetArrivalHook returns, the old hook is not running.
    using ArrivalHook = std::function<void()>;
    void SetArrivalHook(ArrivalHook hook);

    void Enqueue(MessageDelivery delivery) override;
    bool OnOwnThread() const override;
    std::int64_t HandleMessage(const Message& message) override;

private:
    Handler handler_;
    mutable std::mutex mutex_;
    std::condition_variable arrived_;
    std::deque<MessageDelivery> queue_;
    ArrivalHook arrivalHook_;
    std::atomic<std::thread::id> owner_;
};

}  // namespace platform
