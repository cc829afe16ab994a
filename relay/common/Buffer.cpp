/*
 * A source asks for a write position, fills bytes there and pushes the record; Append lists it and
 * hands back the next position. Pop retires the front record and exposes the next one in place, so
 * frame bytes are never copied. Init must succeed first, because Append refuses everything while
 * there is no ring. The list is guarded by lock_, while the wake flags have their own mutex, so
 * Wake and Release work even while another thread holds the queue's lock.
 */
#include "relay/common/Buffer.h"

#include <new>

namespace relay {

CBuffer::CBuffer(int maxCount) : maxCount_(maxCount) {}

CBuffer::~CBuffer() { Release(); }

bool CBuffer::Init(std::size_t ringSize, std::size_t largestRecord, bool blocking) {
    std::lock_guard lock(lock_);
    // Three largest records at least: the one the consumer holds, the one
    // being written and room to wrap between them.
    if (largestRecord == 0 || ringSize / largestRecord < 3) return false;
    // A ring that is kept also keeps its real size, so ringSize_ may exceed the request and
    // FullCount follows the larger value.
    if (!ring_ || ringSize_ < ringSize) {
        // The old ring goes first so that both never occupy memory together; the zero size matches
        // the null ring if allocation fails.
        ring_.reset();
        ringSize_ = 0;
        ring_.reset(new (std::nothrow) std::uint8_t[ringSize]);
        if (!ring_) return false;
        ringSize_ = ringSize;
    }
    largest_ = largestRecord;
    blocking_ = blocking;
    {
        std::lock_guard event(eventMutex_);
        signalled_ = false;
        released_ = false;
    }
    head_ = count_ = 0;
    dropped_.store(0, std::memory_order_relaxed);
    return true;
}

void CBuffer::Wake() { SignalEvent(); }

void CBuffer::Release() {
    {
        std::lock_guard event(eventMutex_);
        released_ = true;
    }
    eventCondition_.notify_all();
}

void CBuffer::SignalEvent() {
    {
        std::lock_guard event(eventMutex_);
        signalled_ = true;
    }
    eventCondition_.notify_all();
}

// The flag remembers a signal that comes before the wait, and one wait consumes it. released_ is
// left set, so after Release each wait returns at once until Init clears it.
void CBuffer::WaitEvent() {
    std::unique_lock event(eventMutex_);
    eventCondition_.wait(event, [this] { return signalled_ || released_; });
    signalled_ = false;  // auto-reset
}

void CBuffer::SetMaxCount(int maxCount) { maxCount_.store(maxCount); }
int CBuffer::MaxCount() const { return maxCount_.load(); }

bool CBuffer::DroppedSincePop() const {
    std::lock_guard lock(lock_);
    // With jumps_ at 3, a Pop copies 3; a later drop makes it 4, and this stays true until the
    // next Pop copies 4.
    return jumps_ != jumpsAtPop_;
}

std::uint64_t CBuffer::JumpsAtPop() const {
    std::lock_guard lock(lock_);
    return jumpsAtPop_;
}

void CBuffer::SetJumpWaker(std::function<void()> waker) {
    std::lock_guard lock(lock_);
    jumpWaker_ = std::move(waker);
}

void CBuffer::NoteJumpDrop() {
    ++jumps_;
    if (jumpWaker_) jumpWaker_();
}

std::size_t CBuffer::Count() const {
    std::lock_guard lock(lock_);
    return count_;
}

// The index is not checked against count_, and slots_ must not be empty, or the modulo would
// divide by zero.
const FrameRecord& CBuffer::RecordAt(std::size_t index) const { return slots_[(head_ + index) % slots_.size()]; }

void CBuffer::PushBack(const FrameRecord& record) {
    if (count_ == slots_.size()) {
        std::vector<FrameRecord> grown(slots_.empty() ? 64 : slots_.size() * 2);
        // Copying in list order unwraps the array: with 64 slots and head_ at 60, slot 60 moves to
        // 0 and slot 0 to 4, which is why head_ restarts at 0.
        for (std::size_t i = 0; i < count_; ++i) grown[i] = RecordAt(i);
        slots_.swap(grown);
        head_ = 0;
    }
    slots_[(head_ + count_) % slots_.size()] = record;
    ++count_;
}

void CBuffer::DropAllButFront() {
    if (count_ > 1) count_ = 1;
}

void CBuffer::TruncateAfter(std::size_t keep) {
    if (count_ > keep) count_ = keep;
}

bool CBuffer::Append(FrameRecord& record) {
    std::uint8_t* const base = ring_.get();
    std::uint8_t* const end = base + ringSize_;
    // The pointer comparisons come first, so the difference cast to an unsigned size cannot be
    // negative.
    if (base == nullptr || record.data < base || record.data > end ||
        static_cast<std::size_t>(end - record.data) < record.length || record.length > largest_) {
        // Not bytes of this ring, or more than a write position promises:
        // never listed.
        record.length = 0;
        dropped_.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    std::uint8_t* const recordEnd = record.data + record.length;
    std::uint8_t* next = nullptr;
    if (count_ == 0) {
        PushBack(record);  // the first copy stands for the record the consumer holds
        PushBack(record);
        next = recordEnd;
        // Wrapping cannot hit the record just listed. With a ring of 300 and a largest record of
        // 100, it happens only when the record ends past 200, so it starts past 100 and the first
        // 100 bytes are free.
        if (static_cast<std::size_t>(end - next) < largest_) next = base;
    } else {
        std::uint8_t* const front = RecordAt(0).data;
        if (front > record.data) {
            // The writer has wrapped behind the reader.
            if (static_cast<std::size_t>(front - recordEnd) >= largest_) next = recordEnd;
        } else if (static_cast<std::size_t>(end - recordEnd) >= largest_) {
            next = recordEnd;
        } else if (static_cast<std::size_t>(front - base) >= largest_) {
            // Only the bytes before the front are free here. With a largest record of 100, a front
            // at offset 150 allows the wrap and one at 60 does not.
            next = base;
        }
        // The record itself fits, but accepting it would leave no valid position for the next one.
        // record.data is unchanged, so the source reuses the same place.
        if (next == nullptr) {
            record.length = 0;  // dropped: the next frame is written over it
            dropped_.fetch_add(1, std::memory_order_relaxed);
            return false;
        }
        PushBack(record);
    }
    record.data = next;
    record.length = 0;
    return true;
}

void CBuffer::BaseGetWritePos(FrameRecord& record) {
    record = FrameRecord{};
    if (count_ == 0) {
        record.data = ring_.get();
        return;
    }
    DropAllButFront();
    const FrameRecord& front = RecordAt(0);
    std::uint8_t* next = front.data + front.length;
    if (static_cast<std::size_t>(ring_.get() + ringSize_ - next) < largest_) next = ring_.get();
    record.data = next;
}

void CBuffer::KeepFrontAnd(std::size_t index, FrameRecord& writePos) {
    if (index == 0 || index >= count_) {
        BaseGetWritePos(writePos);
        return;
    }
    // The kept record lies after the front in the ring, as every listed
    // record does: writing on after it never reaches the front's bytes
    // without the room check in Append.
    slots_[(head_ + 1) % slots_.size()] = RecordAt(index);
    // The records in between vanish from the list only; the kept record's bytes stay where they
    // are.
    count_ = 2;
    const FrameRecord& kept = RecordAt(1);
    writePos = FrameRecord{};
    std::uint8_t* next = kept.data + kept.length;
    // This repeats the choice Append made when it accepted the kept record. The front has only
    // moved on since, so the promised room is still there.
    if (static_cast<std::size_t>(ring_.get() + ringSize_ - next) < largest_) next = ring_.get();
    writePos.data = next;
}

bool CBuffer::BasePop(FrameRecord& record) {
    // Taken even when the list is empty, so any Pop ends the stale state.
    jumpsAtPop_ = jumps_;
    if (count_ == 0) return false;
    head_ = (head_ + 1) % slots_.size();
    --count_;
    // The old front is already given up here, so a false result also means that the consumer's
    // previous record may be overwritten.
    if (count_ == 0) return false;
    record = RecordAt(0);
    return true;
}

void CBuffer::Clear() {
    std::lock_guard lock(lock_);
    DropAllButFront();
}

void CBuffer::GetWritePos(FrameRecord& record) {
    std::lock_guard lock(lock_);
    BaseGetWritePos(record);
}

bool CBuffer::Push(FrameRecord& record) {
    std::lock_guard lock(lock_);
    return Append(record);
}

bool CBuffer::Pop(FrameRecord& record) {
    std::lock_guard lock(lock_);
    return BasePop(record);
}

}  // namespace relay
