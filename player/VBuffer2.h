#pragma once
// The video frame queue. Its admission rules keep the decoder fed with
// decodable frames only: after a (re)connection nothing but JPEG pictures and
// end records pass until a configuration record arrives; non-key frames pass
// only behind an admitted key frame, and once a frame is dropped the non-key
// frames that depend on it are dropped up to the next key frame.

#include "player/Buffer.h"

namespace player {

class CVBuffer2 final : public CBuffer {
public:
    static constexpr int kDefaultMaxCount = 24;  // VideoMaxQueue

    explicit CVBuffer2(int maxCount = kDefaultMaxCount) : CBuffer(maxCount) {}

    // Also waits for a configuration record again.
    bool Init(std::size_t ringSize, std::size_t largestRecord, bool blocking) override;
    // Keeps records up to the newest configuration record (the consumer's
    // front record at least).
    void Clear() override;
    // Waits for a configuration record again, then as the base.
    void GetWritePos(FrameRecord& record) override;
    // Admits or drops the record by its type (the record's type and length
    // are 0 afterwards); a blocking queue then waits while it is full.
    // Always true.
    bool Push(FrameRecord& record) override;
    bool Pop(FrameRecord& record) override;

    // -1 while waiting for a configuration record, else the count of queued
    // key frames (0 while non-key frames are dropped).
    int KeyFrameCount() const;

private:
    int keyFrames_ = -1;  // guarded by lock_
};

}  // namespace player
