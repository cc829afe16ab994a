/*
 * Hands deliveries from sending threads to one owner thread through a mutex-guarded deque.
 * Enqueue() appends and signals; Receive() and Pump() take from the front and run the handler
 * through Dispatch(), which also answers a waiting sender. The stored owner id decides whether
 * SendMessage() queues or calls the handler directly.
 */
#include "platform/QueueReceiver.h"

#include <utility>

namespace platform {

QueueReceiver::QueueReceiver(Handler handler)
    : handler_(std::move(handler)), owner_(std::this_thread::get_id()) {
    // Comes last, because from here on other threads may call Enqueue().
    Register();
}

QueueReceiver::~QueueReceiver() {
    Unregister();
    // What is still queued is dropped with the queue; waiting senders hear Gone.
}

void QueueReceiver::BindToCurrentThread() { owner_.store(std::this_thread::get_id()); }

bool QueueReceiver::Receive(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    const auto ready = [this] { return !queue_.empty(); };
    if (timeout.count() < 0) {
        arrived_.wait(lock, ready);
    } else if (!arrived_.wait_for(lock, timeout, ready)) {
        return false;
    }
    MessageDelivery delivery = std::move(queue_.front());
    queue_.pop_front();
    // Released before the handler runs, since a handler that posts to this receiver locks the same
    // mutex in Enqueue().
    lock.unlock();
    Dispatch(delivery);
    return true;
}

std::size_t QueueReceiver::Pump() {
    std::size_t count;
    {
        std::lock_guard lock(mutex_);
        count = queue_.size();
    }
    // Only what was there: a handler that posts to itself must not keep
    // this loop going for ever.
    std::size_t handled = 0;
    for (; handled < count; ++handled) {
        std::unique_lock lock(mutex_);
        // A handler may have emptied the queue itself through a nested Receive() or Pump().
        if (queue_.empty()) break;
        MessageDelivery delivery = std::move(queue_.front());
        queue_.pop_front();
        lock.unlock();
        Dispatch(delivery);
    }
    return handled;
}

std::size_t QueueReceiver::Pending() const {
    std::lock_guard lock(mutex_);
    return queue_.size();
}

void QueueReceiver::SetArrivalHook(ArrivalHook hook) {
    std::lock_guard lock(mutex_);
    arrivalHook_ = std::move(hook);
}

void QueueReceiver::Enqueue(MessageDelivery delivery) {
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(delivery));
        // Holding the lock here makes SetArrivalHook() wait until a running hook has finished.
        if (arrivalHook_) arrivalHook_();
    }
    arrived_.notify_one();
}

bool QueueReceiver::OnOwnThread() const { return owner_.load() == std::this_thread::get_id(); }

std::int64_t QueueReceiver::HandleMessage(const Message& message) {
    return handler_ ? handler_(message) : 0;
}

}  // namespace platform
