/*
 * Hands posted tasks through a mutex-guarded queue to one background thread, which leaves its loop
 * for good once the stop flag is set.
 */
#include "server/OrderedWorker.h"

namespace server {

// Run may start at once, so thread_ must stay the last member declared: the mutex, queue and flags
// it uses are then already built.
COrderedWorker::COrderedWorker() : thread_([this] { Run(); }) {}

COrderedWorker::~COrderedWorker() { Stop(); }

void COrderedWorker::Post(std::function<void()> task) {
    {
        std::lock_guard lock(mutex_);
        if (stop_) return;
        tasks_.push_back(std::move(task));
    }
    wake_.notify_one();
}

void COrderedWorker::Stop() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
        tasks_.clear();
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

bool COrderedWorker::Idle() const {
    std::lock_guard lock(mutex_);
    return tasks_.empty() && !running_;
}

void COrderedWorker::Run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stop_ || !tasks_.empty(); });
        if (stop_) return;
        std::function<void()> task = std::move(tasks_.front());
        tasks_.pop_front();
        running_ = true;
        lock.unlock();
        // Called unlocked, so Post and Idle need not wait for a slow task; running_ keeps Idle
        // false meanwhile.
        task();
        lock.lock();
        running_ = false;
    }
}

}  // namespace server
