#pragma once
// Frame queue: a ring of bytes into which a source thread reads frames in
// place, and the list of records that describe them, in arrival order. One
// source thread pushes and one player thread pops.
//
// The front record of the list is the one the consumer took last and still
// works on: its bytes are never written over until the next Pop(). Every
// write position has at least "largest record" bytes free before the ring's
// end and before the front record, so a source may read up to that many bytes
// at a write position without checking the ring itself.
//
// Every public operation runs under the queue's lock; CVBuffer2 (video) and
// CABuffer (audio) add their admission rules. A blocking Push() waits outside
// the lock.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "relay/common/CritSecs.h"
#include "relay/common/FrameRecord.h"

namespace relay {

class CBuffer {
public:
    explicit CBuffer(int maxCount);
    virtual ~CBuffer();
    CBuffer(const CBuffer&) = delete;
    CBuffer& operator=(const CBuffer&) = delete;

    // Keeps the ring when it is large enough, else allocates one of ringSize
    // bytes. The ring must hold at least three largest records. Empties the
    // list and ends a Release(). False when the sizes are unusable or the
    // ring cannot be allocated.
    virtual bool Init(std::size_t ringSize, std::size_t largestRecord, bool blocking);
    // Lets a writer that waits in a blocking Push() go on once.
    virtual void Wake();
    // Drops every record but the consumer's front record.
    virtual void Clear();
    // Drops every record but the front one and gives the write position after
    // it (the ring's start when the list is empty).
    virtual void GetWritePos(FrameRecord& record);
    // Appends a record whose bytes lie at record.data; on success record.data
    // becomes the next write position; record.length is 0 afterwards either way.
    // A record longer than the largest record is refused: the room behind a
    // write position is only promised up to that size.
    virtual bool Push(FrameRecord& record);
    // Gives the consumer's front record back and copies the next one into
    // `record` (it stays in the list as the new front). False when none.
    virtual bool Pop(FrameRecord& record);

    // Makes every blocking Push() return at once, now and until the next
    // Init(): used when the source stops, so its thread can be joined even
    // when no player pops any more.
    void Release();

    void SetMaxCount(int maxCount);
    int MaxCount() const;
    // Records in the list, the consumer's front record included.
    std::size_t Count() const;
    std::size_t RingSize() const { return ringSize_; }
    std::size_t LargestRecord() const { return largest_; }
    bool Blocking() const { return blocking_; }
    const std::uint8_t* RingBase() const { return ring_.get(); }
    // "Full" for the blocking writer: ring size / largest record.
    std::size_t FullCount() const { return largest_ == 0 ? 0 : ringSize_ / largest_; }
    // Records the admission rules or the ring's room refused since Init().
    std::uint64_t Dropped() const { return dropped_.load(std::memory_order_relaxed); }
    // True when a variant's drop for a jump ran since the consumer's last
    // Pop: the record it holds is from before the jump and is not to be used.
    bool DroppedSincePop() const;
    // How many such drops came before the consumer's last Pop: a change
    // marks the first record after a jump.
    std::uint64_t JumpsAtPop() const;
    // Called by each such drop, under the queue's lock (it must not take
    // it): a consumer waiting to show a record the drop made stale is woken.
    void SetJumpWaker(std::function<void()> waker);

protected:
    // The unlocked list operations shared by the variants.
    bool Append(FrameRecord& record);
    void DropAllButFront();
    void BaseGetWritePos(FrameRecord& record);
    bool BasePop(FrameRecord& record);
    void TruncateAfter(std::size_t keep);  // keeps the first `keep` records
    // Keeps the front record and the one at `index` (none but the front when
    // index is 0 or past the list) and gives the write position after the
    // last one kept.
    void KeepFrontAnd(std::size_t index, FrameRecord& writePos);
    const FrameRecord& RecordAt(std::size_t index) const;
    std::size_t Size() const { return count_; }
    // Marks a drop for a jump (DroppedSincePop until the next Pop).
    void NoteJumpDrop();

    // The auto-reset wake event (only meaningful when blocking).
    void SignalEvent();
    void WaitEvent();

    mutable CCritSecs lock_;
    std::atomic<int> maxCount_;
    std::atomic<std::uint64_t> dropped_{0};

private:
    void PushBack(const FrameRecord& record);

    std::unique_ptr<std::uint8_t[]> ring_;
    std::size_t ringSize_ = 0;
    std::size_t largest_ = 0;
    bool blocking_ = false;

    // The list as a circular array that grows and never shrinks, so steady
    // running allocates nothing per frame.
    std::vector<FrameRecord> slots_;
    std::size_t head_ = 0;
    std::size_t count_ = 0;
    std::uint64_t jumps_ = 0;       // guarded by lock_
    std::uint64_t jumpsAtPop_ = 0;  // guarded by lock_
    std::function<void()> jumpWaker_;  // guarded by lock_

    std::mutex eventMutex_;
    std::condition_variable eventCondition_;
    bool signalled_ = false;  // guarded by eventMutex_
    bool released_ = false;   // guarded by eventMutex_
};

}  // namespace relay
