/*
 * Passes audio records from a writer to a consumer under the queue's lock, with waiting and waking
 * done after that lock is released. Push() may hold back a blocking writer, which Pop() signals
 * once the queue is less than half full. A separate mutex and condition serve a consumer that only
 * drains.
 */
#include "player/ABuffer.h"

namespace player {

bool CABuffer::Push(FrameRecord& record) {
    bool wait = false;
    std::size_t size = 0;
    {
        std::lock_guard lock(lock_);
        const int maxCount = maxCount_.load();
        // The test is "greater than", so with a maximum of 32 the 33rd record still goes in and
        // the 34th is dropped.
        if (maxCount < 0 || Size() > static_cast<std::size_t>(maxCount)) {
            record.length = 0;
        } else {
            Append(record);
        }
        record.length = 0;
        size = Size();
        wait = Blocking() && size >= FullCount() / 2;
    }
    const std::size_t drainAt = drainAt_.load();
    if (drainAt != 0 && size >= drainAt) {
        { std::lock_guard drain(drainMutex_); }  // the waiter is asleep, or sees the count
        drainCondition_.notify_all();
    }
    if (wait) WaitEvent();
    return true;
}

bool CABuffer::Pop(FrameRecord& record) {
    bool got = false;
    bool wake = false;
    {
        std::lock_guard lock(lock_);
        got = BasePop(record);
        wake = Blocking() && Size() < FullCount() / 2;
    }
    if (wake) SignalEvent();
    return got;
}

void CABuffer::DropForJump(FrameRecord& writePos) {
    std::lock_guard lock(lock_);
    BaseGetWritePos(writePos);
    NoteJumpDrop();
}

void CABuffer::WaitForRecords(std::size_t count) {
    std::unique_lock drain(drainMutex_);
    // A count of 0 becomes 1, since 0 in drainAt_ tells Push() that nobody waits.
    drainAt_.store(count == 0 ? 1 : count);
    drainCondition_.wait(drain, [&] { return drainWoken_ || Count() >= drainAt_.load(); });
    drainAt_.store(0);
    drainWoken_ = false;
}

void CABuffer::WakeDrainer() {
    {
        std::lock_guard drain(drainMutex_);
        drainWoken_ = true;
    }
    drainCondition_.notify_all();
}

}  // namespace player
