#include "platform/qt/QueuePump.h"

namespace platform {

namespace {
constexpr std::uint32_t kMsgQueueArrived = 1;
}  // namespace

QueuePump::QueuePump(QueueReceiver& queue)
    : queue_(queue), waker_([this](const Message&) {
          // Cleared before pumping: a message that arrives during the pump
          // posts the next wake-up, so none is left waiting.
          pending_.store(false);
          ++wakes_;
          queue_.Pump();
          return std::int64_t{0};
      }) {
    const WindowId waker = waker_.Id();
    queue_.SetArrivalHook([this, waker] {
        if (!pending_.exchange(true)) PostMessage(waker, Message{kMsgQueueArrived});
    });
    // Whatever came before the hook was set.
    if (queue_.Pending() > 0 && !pending_.exchange(true)) PostMessage(waker, Message{kMsgQueueArrived});
}

QueuePump::~QueuePump() { queue_.SetArrivalHook({}); }

}  // namespace platform
