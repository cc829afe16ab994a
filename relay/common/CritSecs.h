#pragma once
// The lock of a frame queue and of the relays' lists: a plain mutex with the
// Lock/Unlock names the relay code uses. It also meets BasicLockable, so
// std::lock_guard and std::unique_lock take it.

#include <mutex>

namespace relay {

class CCritSecs {
public:
    CCritSecs() = default;
    virtual ~CCritSecs() = default;
    CCritSecs(const CCritSecs&) = delete;
    CCritSecs& operator=(const CCritSecs&) = delete;

    void Lock() { mutex_.lock(); }
    void Unlock() { mutex_.unlock(); }
    void lock() { mutex_.lock(); }
    void unlock() { mutex_.unlock(); }

private:
    std::mutex mutex_;
};

}  // namespace relay
