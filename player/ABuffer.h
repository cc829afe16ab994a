#pragma once
// The audio frame queue: records are admitted while no more than the maximum
// count are queued; audio does not depend on key frames. A blocking queue
// makes the writer wait at half the video queue's fullness rule.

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
};

}  // namespace player
