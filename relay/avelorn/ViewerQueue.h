#pragma once
// A viewer's queue in the HTTP relay. It holds references to the units its
// camera connection read: every viewer of that camera shares each unit, none
// is copied per viewer. The relay's key-frame rules decide what is queued,
// and a cap on the bytes queued makes a slow viewer drop its own units
// instead of holding memory. The viewer's thread sleeps on the queue's
// condition until units are published and then takes everything queued at
// once.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

namespace avelorn {

// One unit as the camera sent it (frame header and payload); never changed
// once it is shared.
struct RelayUnit {
    std::uint32_t type = 0;  // relay::frame_type, or 51 for audio
    std::vector<std::uint8_t> bytes;
};
using RelayUnitRef = std::shared_ptr<const RelayUnit>;

class CViewerQueue {
public:
    static constexpr std::size_t kDefaultByteCap = 2u << 20;

    explicit CViewerQueue(std::size_t byteCap = kDefaultByteCap) : byteCap_(byteCap) {}

    // Empties the queue, forgets an interruption and waits for a
    // configuration record again (a new viewer). Also frees what it held.
    void Reset();
    // Queues the unit when the key-frame rules and the byte cap let it in;
    // else it counts as dropped. A sleeping reader is not woken: Publish
    // does that once for everything pushed since the last call.
    void Push(const RelayUnitRef& unit);
    void Publish();
    // Appends every queued unit to `out`, waiting up to `timeout` while none
    // is queued and the queue was not interrupted.
    void TakeAll(std::vector<RelayUnitRef>& out, std::chrono::milliseconds timeout);
    // Wakes a waiting TakeAll, and every later one until Reset.
    void Interrupt();

    // -1 while waiting for a configuration record, else the count of queued
    // key frames (0 while non-key frames are dropped).
    int KeyFrameCount() const;
    // A stream without a configuration: take the next key frame.
    void ResumeWithoutConfig();
    std::uint64_t Dropped() const { return dropped_.load(std::memory_order_relaxed); }
    std::size_t QueuedBytes() const;

private:
    const std::size_t byteCap_;
    mutable std::mutex mutex_;
    std::condition_variable arrived_;
    std::deque<RelayUnitRef> units_;  // guarded by mutex_
    std::size_t bytes_ = 0;           // guarded by mutex_
    int keyFrames_ = -1;              // guarded by mutex_
    bool interrupted_ = false;        // guarded by mutex_
    bool waiting_ = false;            // guarded by mutex_: a TakeAll sleeps
    std::atomic<std::uint64_t> dropped_{0};
};

}  // namespace avelorn
