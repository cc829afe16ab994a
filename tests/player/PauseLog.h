#pragma once
// A worker that notes every pause it asks for (and still pauses): shows that
// a reconnection is waited out in one wait of the whole pause, not in steps.

#include <mutex>
#include <vector>

namespace player_test {

template <class Worker>
class PauseLog final : public Worker {
public:
    using Worker::Worker;
    ~PauseLog() override { Worker::Stop(); }
    void Sleep(int ms) override {
        {
            std::lock_guard lock(mutex_);
            pauses_.push_back(ms);
        }
        Worker::Sleep(ms);
    }
    std::vector<int> Pauses() const {
        std::lock_guard lock(mutex_);
        return pauses_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<int> pauses_;
};

}  // namespace player_test
