#include "player/ABuffer.h"

namespace player {

bool CABuffer::Push(FrameRecord& record) {
    bool wait = false;
    {
        std::lock_guard lock(lock_);
        const int maxCount = maxCount_.load();
        if (maxCount < 0 || Size() > static_cast<std::size_t>(maxCount)) {
            record.length = 0;
        } else {
            Append(record);
        }
        record.length = 0;
        wait = Blocking() && Size() >= FullCount() / 2;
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

}  // namespace player
