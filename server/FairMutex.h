#pragma once
// A recursive mutex that hands itself to waiters in the order they came. The
// database connection serves up to 144 recording threads and the client
// sessions at once; with a plain mutex one thread could take the lock again
// and again while another waits for a long time behind it.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <thread>

namespace server {

class CFairMutex {
public:
    CFairMutex() = default;
    CFairMutex(const CFairMutex&) = delete;
    CFairMutex& operator=(const CFairMutex&) = delete;

    void lock();
    void unlock();

private:
    struct Waiter {
        std::thread::id thread;
        std::condition_variable woken;
        bool granted = false;
    };

    std::mutex mutex_;
    std::thread::id owner_;
    std::size_t depth_ = 0;
    std::deque<Waiter*> waiters_;
};

}  // namespace server
