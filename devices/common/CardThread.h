#pragma once
// Worker base of the device libraries: a relay::CMyThread with a message
// queue of its own. Other threads post commands to QueueId(); the worker takes
// them with WaitMessage(), which Stop() wakes. Stop() joins: a worker is never
// left running or terminated.

#include "platform/Message.h"
#include "platform/QueueReceiver.h"
#include "relay/common/MyThread.h"

#include <chrono>
#include <cstdint>

namespace devices {

class CCardThread : public relay::CMyThread {
public:
    CCardThread();
    ~CCardThread() override;

    // The id to post commands to; messages to a stopped worker wait in the
    // queue until it runs again.
    platform::WindowId QueueId() const { return queue_.Id(); }
    // Joins the thread (the running flag is cleared first).
    void Join() { Stop(); }

protected:
    // Worker thread: handles every queued message, waiting up to `timeout`
    // for the first (negative: until one comes or Stop). False when none came.
    // Stop's wake-up is a message too: a worker that handled messages must
    // look at Running() again before it blocks without limit.
    bool WaitMessage(std::chrono::milliseconds timeout);
    // Worker thread: one queued message, handled by OnThreadMessage.
    virtual std::int64_t OnThreadMessage(const platform::Message& message);
    // Call first in Run(): makes the worker the queue's thread.
    void BindQueue() { queue_.BindToCurrentThread(); }
    void Wake() override;

private:
    platform::QueueReceiver queue_;
};

}  // namespace devices
