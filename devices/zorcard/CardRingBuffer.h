#pragma once
// A byte ring shared by the user-interface thread (writing what the card
// server sent) and a worker (reading). Writes take what fits and drop the
// rest; a reader can block until data come or it is woken.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace zorcard {

inline constexpr std::size_t kLiveVideoRing = 524288;
inline constexpr std::size_t kLiveAudioRing = 64000;
inline constexpr std::size_t kPlaybackVideoRing = 10485760;
inline constexpr std::size_t kPlaybackAudioRing = 1120000;

class CardRingBuffer {
public:
    // 0, or -1 when the storage cannot be had.
    int Init(std::size_t capacity);
    void Free();
    void Reset();
    // 0 when everything was stored; -1 when it did not all fit (the free space
    // is filled, the rest dropped).
    int Write(const void* data, std::size_t size);
    // 0 with *length set to the bytes copied (at most *length), or -1 and
    // *length 0 when empty.
    int Read(void* buffer, std::size_t* length);
    // Drops up to size bytes from the front; returns how many.
    std::size_t Skip(std::size_t size);
    std::size_t Size() const;
    std::size_t Capacity() const;
    // Blocks until data are there, Notify() is called, or the time passed.
    void WaitForData(std::chrono::milliseconds timeout);
    // Wakes a reader blocked in WaitForData.
    void Notify();

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::uint8_t> storage_;
    std::size_t fill_ = 0;
    std::size_t readAt_ = 0;
    std::uint64_t notifications_ = 0;
};

}  // namespace zorcard
