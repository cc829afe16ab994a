#include "server/FairMutex.h"

namespace server {

void CFairMutex::lock() {
    const auto me = std::this_thread::get_id();
    std::unique_lock lock(mutex_);
    if (depth_ > 0 && owner_ == me) {
        ++depth_;
        return;
    }
    if (depth_ == 0 && waiters_.empty()) {
        owner_ = me;
        depth_ = 1;
        return;
    }
    Waiter waiter;
    waiter.thread = me;
    waiters_.push_back(&waiter);
    // unlock() makes us the owner before it wakes us.
    waiter.woken.wait(lock, [&] { return waiter.granted; });
}

void CFairMutex::unlock() {
    std::lock_guard lock(mutex_);
    if (--depth_ > 0) return;
    if (waiters_.empty()) {
        owner_ = std::thread::id();
        return;
    }
    // Handed over directly, so no thread can slip in ahead of the waiter.
    Waiter* next = waiters_.front();
    waiters_.pop_front();
    owner_ = next->thread;
    depth_ = 1;
    next->granted = true;
    // Under the lock: the waiter cannot leave (and take its condition
    // variable with it) before we are done with it.
    next->woken.notify_one();
}

}  // namespace server
