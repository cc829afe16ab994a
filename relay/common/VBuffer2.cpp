/*
 * Puts the key-frame admission rules on top of the base class's record ring. Push() stores or
 * drops a record by its type, Pop() hands records out, and keyFrames_ carries the state between
 * them under lock_. Waiting and signalling come after the lock is released, so the other side can
 * get in.
 */
#include "relay/common/VBuffer2.h"

namespace relay {

bool CVBuffer2::Init(std::size_t ringSize, std::size_t largestRecord, bool blocking) {
    const bool ok = CBuffer::Init(ringSize, largestRecord, blocking);
    std::lock_guard lock(lock_);
    keyFrames_ = -1;
    return ok;
}

int CVBuffer2::KeyFrameCount() const {
    std::lock_guard lock(lock_);
    return keyFrames_;
}

void CVBuffer2::ResumeWithoutConfig() {
    std::lock_guard lock(lock_);
    if (keyFrames_ < 0) keyFrames_ = 0;
}

void CVBuffer2::DropForJump(FrameRecord& writePos) {
    std::lock_guard lock(lock_);
    // A configuration record the consumer has not read yet stays: the
    // pictures after the jump need it.
    std::size_t config = 0;
    // Searches from the newest record down to index 1; the front record at index 0 is kept anyway,
    // so config 0 means none was found. With configurations at 1 and 3 of five records, 3 is kept.
    for (std::size_t i = Size(); i > 1 && config == 0; --i)
        if (RecordAt(i - 1).type == frame_type::kConfig) config = i - 1;
    KeepFrontAnd(config, writePos);
    if (keyFrames_ > 0) keyFrames_ = 0;
    NoteJumpDrop();
}

void CVBuffer2::GetWritePos(FrameRecord& record) {
    std::lock_guard lock(lock_);
    keyFrames_ = -1;
    BaseGetWritePos(record);
}

void CVBuffer2::Clear() {
    std::lock_guard lock(lock_);
    std::size_t keep = Size() > 0 ? 1 : 0;
    // Here keep is a count, not an index: a configuration at index 2 keeps three records.
    for (std::size_t i = Size(); i > 1; --i) {
        if (RecordAt(i - 1).type == frame_type::kConfig) {
            keep = i;
            break;
        }
    }
    TruncateAfter(keep);
    keyFrames_ = keyFrames_ >= 0 ? 0 : -1;
}

bool CVBuffer2::Push(FrameRecord& record) {
    bool wait = false;
    {
        std::lock_guard lock(lock_);
        const std::size_t count = Size();
        const auto maxCount = static_cast<std::size_t>(maxCount_.load() < 0 ? 0 : maxCount_.load());
        // A full ring counts as a refusal too.
        const bool refused = RefusedByKeyFrameRules(
            rules_, keyFrames_, record.type, count, maxCount, FullCount(), [&] { return Append(record); },
            [&] { DropAllButFront(); });
        if (refused && record.length != 0) dropped_.fetch_add(1, std::memory_order_relaxed);
        record.type = frame_type::kNone;
        record.length = 0;
        wait = Blocking() && Size() >= FullCount();
    }
    if (wait) WaitEvent();
    return true;
}

bool CVBuffer2::Pop(FrameRecord& record) {
    bool got = false;
    bool wake = false;
    {
        std::lock_guard lock(lock_);
        got = BasePop(record);
        // The count stops at 1 when the last key frame is taken, since non-key frames that follow
        // it are admitted only while the count is above 0.
        if (got && record.type == frame_type::kKey && keyFrames_ > 1) --keyFrames_;
        wake = Blocking() && Size() < FullCount();
    }
    if (wake) SignalEvent();
    return got;
}

}  // namespace relay
