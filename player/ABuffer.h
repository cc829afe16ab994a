#pragma once
// The audio frame queue: records are admitted while no more than the maximum
// count are queued; audio does not depend on key frames. A blocking queue
// makes the writer wait at half the video queue's fullness rule.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>

#include "player/Buffer.h"

namespace player {

class CABuffer final : public CBuffer {
public:
    static constexpr int kDefaultMaxCount = 4096 * 16 / 2048;  // AudioMaxQueue x 16 / 2048

    explicit CABuffer(int maxCount = kDefaultMaxCount) : CBuffer(maxCount) {}

    // Admits the record (its type stays) or drops it (length 0); a blocking
    // queue then waits while half full. Always true.
    bool Push(FrameRecord& record) override;
    bool Pop(FrameRecord& record) override;

    // A jump: every record but the consumer's front one goes (its bytes may
    // be in use); writePos becomes the write position after it, its type
    // cleared. DroppedSincePop() is true until the next Pop.
    void DropForJump(FrameRecord& writePos);

    // For a consumer that only drains a live queue (no device): waits until
    // the queue holds `count` records or WakeDrainer() is called. A push
    // wakes it only at that count, so a stream without audio costs it no
    // wake-up at all.
    void WaitForRecords(std::size_t count);
    void WakeDrainer();

private:
    std::mutex drainMutex_;
    std::condition_variable drainCondition_;
    bool drainWoken_ = false;  // guarded by drainMutex_
    // The count a waiter wants (0: none waits), read by Push without the lock.
    std::atomic<std::size_t> drainAt_{0};
};

}  // namespace player
