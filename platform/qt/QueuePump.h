#pragma once
// Handles a QueueReceiver's messages in the Qt event loop of the thread that
// makes the pump (the receiver's owner): each arrival posts one wake-up while
// none is pending, and the wake-up pumps everything that has arrived. The
// loop sleeps while nothing comes; no timer looks at the queue.

#include "platform/QueueReceiver.h"
#include "platform/qt/QtMessageReceiver.h"

#include <atomic>
#include <cstddef>

namespace platform {

class QueuePump {
public:
    explicit QueuePump(QueueReceiver& queue);
    // Removes the arrival hook first: no wake-up is posted from then on.
    ~QueuePump();
    QueuePump(const QueuePump&) = delete;
    QueuePump& operator=(const QueuePump&) = delete;

    // Wake-ups handled so far (owner thread).
    std::size_t Wakes() const { return wakes_; }

private:
    QueueReceiver& queue_;
    std::atomic<bool> pending_{false};
    std::size_t wakes_ = 0;
    QtMessageReceiver waker_;
};

}  // namespace platform
