#pragma once
// One worker thread that runs tasks one at a time in the order they were
// posted, so slow device questions (probes, MAC reads, channel counts; up to
// 10 s each) never block the window that posts them. Stop wakes the thread,
// drops what is still queued and joins.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace server {

class COrderedWorker {
public:
    COrderedWorker();
    ~COrderedWorker();
    COrderedWorker(const COrderedWorker&) = delete;
    COrderedWorker& operator=(const COrderedWorker&) = delete;

    void Post(std::function<void()> task);
    // Drops queued tasks and waits for the running one.
    void Stop();
    // No task queued or running.
    bool Idle() const;

private:
    void Run();

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> tasks_;
    bool running_ = false;
    bool stop_ = false;
    std::thread thread_;
};

}  // namespace server
