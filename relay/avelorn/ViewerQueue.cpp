/*
 * Hands camera units from the device's thread to one viewer's thread. Push queues under the
 * key-frame rules and the byte cap, Publish wakes a sleeping reader, and TakeAll empties the queue
 * in one go. All state but the drop counter is guarded by one mutex.
 */
#include "relay/avelorn/ViewerQueue.h"

#include <limits>

#include "relay/common/VBuffer2.h"

namespace avelorn {

void CViewerQueue::Reset() {
    std::deque<RelayUnitRef> old;
    {
        std::lock_guard lock(mutex_);
        // The old units are released after the mutex, since this may be the last reference to
        // them.
        old.swap(units_);
        bytes_ = 0;
        keyFrames_ = -1;
        interrupted_ = false;
    }
    dropped_.store(0, std::memory_order_relaxed);
}

void CViewerQueue::Push(const RelayUnitRef& unit) {
    std::lock_guard lock(mutex_);
    const std::size_t size = unit->bytes.size();
    auto append = [&] {
        // With 2,000,000 bytes queued under the 2,097,152 cap, a unit of 100,000 is refused.
        if (bytes_ + size > byteCap_) return false;
        units_.push_back(unit);
        bytes_ += size;
        return true;
    };
    // The consumer takes all it sends, so nothing queued is in its hands.
    auto dropAll = [&] {
        units_.clear();
        bytes_ = 0;
    };
    constexpr std::size_t kNoLimit = std::numeric_limits<std::size_t>::max();
    if (relay::RefusedByKeyFrameRules(relay::KeyFrameRules::Relay, keyFrames_, unit->type, units_.size(), kNoLimit,
                                      kNoLimit, append, dropAll)) {
        dropped_.fetch_add(1, std::memory_order_relaxed);
    }
}

void CViewerQueue::Publish() {
    bool wake = false;
    {
        std::lock_guard lock(mutex_);
        // Only a sleeping consumer is signalled: one that is sending takes
        // these units with its next batch without a wake-up.
        wake = waiting_ && !units_.empty();
    }
    // Signalled after unlocking, so the woken reader does not run straight into a held mutex.
    if (wake) arrived_.notify_one();
}

// A timeout adds nothing to the output; an interruption ends the wait but still hands over what is
// queued.
void CViewerQueue::TakeAll(std::vector<RelayUnitRef>& out, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    if (units_.empty() && !interrupted_) {
        waiting_ = true;
        arrived_.wait_for(lock, timeout, [this] { return !units_.empty() || interrupted_; });
        waiting_ = false;
    }
    for (RelayUnitRef& unit : units_) {
        // The count stops at 1, because 0 would make the rules drop the non-key units that follow
        // the key frame just taken: two queued keys go 2, 1, 1.
        if (unit->type == relay::frame_type::kKey && keyFrames_ > 1) --keyFrames_;
        out.push_back(std::move(unit));
    }
    units_.clear();
    bytes_ = 0;
}

void CViewerQueue::Interrupt() {
    {
        std::lock_guard lock(mutex_);
        interrupted_ = true;
    }
    arrived_.notify_all();
}

int CViewerQueue::KeyFrameCount() const {
    std::lock_guard lock(mutex_);
    return keyFrames_;
}

void CViewerQueue::ResumeWithoutConfig() {
    std::lock_guard lock(mutex_);
    if (keyFrames_ < 0) keyFrames_ = 0;
}

std::size_t CViewerQueue::QueuedBytes() const {
    std::lock_guard lock(mutex_);
    return bytes_;
}

}  // namespace avelorn
