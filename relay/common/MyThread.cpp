#include "relay/common/MyThread.h"

#include <chrono>

namespace relay {

CMyThread::~CMyThread() {
    // Derived classes stop first; this only catches a forgotten Stop so that
    // no thread outlives the object.
    Stop(kWaitForever);
}

bool CMyThread::Start() {
    if (IsRunning()) return false;
    {
        std::lock_guard lock(stateMutex_);
        finished_ = false;
    }
    running_.store(1, std::memory_order_release);
    try {
        thread_ = std::thread(&CMyThread::Entry, this);
    } catch (const std::system_error&) {
        running_.store(0, std::memory_order_release);
        std::lock_guard lock(stateMutex_);
        finished_ = true;
        return false;
    }
    hasThread_.store(true, std::memory_order_release);
    return true;
}

void CMyThread::RequestStop() {
    running_.store(0, std::memory_order_release);
    {
        std::lock_guard lock(stateMutex_);
        sleepCondition_.notify_all();
    }
    if (IsRunning() && thread_.get_id() != std::this_thread::get_id()) Wake();
}

void CMyThread::Entry() {
    Run();
    std::lock_guard lock(stateMutex_);
    finished_ = true;
    finishedCondition_.notify_all();
}

bool CMyThread::Stop(int waitMs) {
    running_.store(0, std::memory_order_release);
    {
        std::lock_guard lock(stateMutex_);
        sleepCondition_.notify_all();
    }
    if (!IsRunning()) return true;
    if (thread_.get_id() == std::this_thread::get_id()) return true;  // the owner joins later
    Wake();

    bool inTime = true;
    if (waitMs >= 0) {
        std::unique_lock lock(stateMutex_);
        inTime = finishedCondition_.wait_for(lock, std::chrono::milliseconds(waitMs), [this] { return finished_; });
    }
    // Joining even a late thread: leaving it running on an object that may be
    // freed next is worse than waiting.
    thread_.join();
    hasThread_.store(false, std::memory_order_release);
    return inTime;
}

void CMyThread::Sleep(int ms) {
    std::unique_lock lock(stateMutex_);
    sleepCondition_.wait_for(lock, std::chrono::milliseconds(ms < 0 ? 0 : ms), [this] { return !Running(); });
}

}  // namespace relay
