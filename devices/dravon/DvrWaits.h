#pragma once
// Every wait of the DVR control (retry pauses, reconnect periods, alarm polls)
// goes through this, so tests run them on virtual time.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace dravon {

class IDvrWaits {
public:
    virtual ~IDvrWaits() = default;
    // Waits up to `duration` for `done` (checked under `lock`); returns done().
    virtual bool WaitFor(std::unique_lock<std::mutex>& lock, std::condition_variable& wake,
                         std::chrono::milliseconds duration, const std::function<bool()>& done) = 0;
};

class CRealWaits final : public IDvrWaits {
public:
    bool WaitFor(std::unique_lock<std::mutex>& lock, std::condition_variable& wake,
                 std::chrono::milliseconds duration, const std::function<bool()>& done) override {
        return wake.wait_for(lock, duration, done);
    }
    static CRealWaits& Instance() {
        static CRealWaits waits;
        return waits;
    }
};

// Virtual time: a wait passes at once (after a short real pause so other
// threads run) and adds its duration to the total.
class CVirtualWaits final : public IDvrWaits {
public:
    bool WaitFor(std::unique_lock<std::mutex>& lock, std::condition_variable& wake,
                 std::chrono::milliseconds duration, const std::function<bool()>& done) override {
        {
            std::lock_guard guard(mutex_);
            total_ += duration;
            ++waits_;
        }
        return wake.wait_for(lock, std::chrono::milliseconds(2), done);
    }
    std::chrono::milliseconds Total() const {
        std::lock_guard guard(mutex_);
        return total_;
    }
    int Waits() const {
        std::lock_guard guard(mutex_);
        return waits_;
    }

private:
    mutable std::mutex mutex_;
    std::chrono::milliseconds total_{0};
    int waits_ = 0;
};

}  // namespace dravon
