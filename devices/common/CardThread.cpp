/*
 * Gives a worker thread its message queue: WaitMessage blocks for the first message, then pumps
 * the queue into OnThreadMessage, while the wake-up message ends the wait without reaching that
 * handler.
 */
#include "devices/common/CardThread.h"

namespace devices {

namespace {
constexpr std::uint32_t kWakeMessage = 0x7E02;
}

CCardThread::CCardThread()
    : queue_([this](const platform::Message& message) -> std::int64_t {
          if (message.number == kWakeMessage) return 0;
          return OnThreadMessage(message);
      }) {}

// Must join before queue_ is destroyed, because the worker waits on it.
CCardThread::~CCardThread() { Stop(); }

bool CCardThread::WaitMessage(std::chrono::milliseconds timeout) {
    if (!queue_.Receive(timeout)) return false;
    queue_.Pump();
    return true;
}

std::int64_t CCardThread::OnThreadMessage(const platform::Message&) { return 0; }

void CCardThread::Wake() { platform::PostMessage(queue_.Id(), platform::Message(kWakeMessage)); }

}  // namespace devices
