/*
 * Holds the bytes in one fixed vector and describes the filled part by its start, readAt_, and its
 * length, fill_; where writing goes on is worked out from the two. Every method takes the same
 * mutex, so a copy and its counters change as one step for the other thread. Init must have given
 * storage before Write can keep anything.
 */
#include "devices/zorcard/CardRingBuffer.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace zorcard {

int CardRingBuffer::Init(std::size_t capacity) {
    std::lock_guard lock(mutex_);
    try {
        storage_.assign(capacity, 0);
    } catch (const std::bad_alloc&) {
        storage_.clear();
        return -1;
    }
    fill_ = readAt_ = 0;
    return 0;
}

void CardRingBuffer::Free() {
    std::lock_guard lock(mutex_);
    storage_.clear();
    // clear() alone keeps the vector's memory; this asks for it to be given back.
    storage_.shrink_to_fit();
    fill_ = readAt_ = 0;
}

void CardRingBuffer::Reset() {
    std::lock_guard lock(mutex_);
    fill_ = readAt_ = 0;
}

int CardRingBuffer::Write(const void* data, std::size_t size) {
    std::lock_guard lock(mutex_);
    const std::size_t capacity = storage_.size();
    const std::size_t taken = std::min(size, capacity - fill_);
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    // With capacity 10, readAt_ 7 and fill_ 2, writing starts at 9, and 4 bytes go as 1 at the end
    // and 3 at the front. The zero test avoids a division by zero.
    std::size_t writeAt = capacity == 0 ? 0 : (readAt_ + fill_) % capacity;
    for (std::size_t done = 0; done < taken;) {
        const std::size_t piece = std::min(taken - done, capacity - writeAt);
        std::memcpy(storage_.data() + writeAt, bytes + done, piece);
        done += piece;
        writeAt = (writeAt + piece) % capacity;
    }
    fill_ += taken;
    if (taken > 0) changed_.notify_all();
    return taken == size ? 0 : -1;
}

int CardRingBuffer::Read(void* buffer, std::size_t* length) {
    std::lock_guard lock(mutex_);
    if (fill_ == 0) {
        *length = 0;
        return -1;
    }
    const std::size_t capacity = storage_.size();
    const std::size_t taken = std::min(*length, fill_);
    auto* out = static_cast<std::uint8_t*>(buffer);
    for (std::size_t done = 0; done < taken;) {
        const std::size_t piece = std::min(taken - done, capacity - readAt_);
        std::memcpy(out + done, storage_.data() + readAt_, piece);
        done += piece;
        readAt_ = (readAt_ + piece) % capacity;
    }
    fill_ -= taken;
    *length = taken;
    return 0;
}

std::size_t CardRingBuffer::Skip(std::size_t size) {
    std::lock_guard lock(mutex_);
    const std::size_t taken = std::min(size, fill_);
    // Without storage the remainder would divide by zero.
    if (!storage_.empty()) readAt_ = (readAt_ + taken) % storage_.size();
    fill_ -= taken;
    return taken;
}

std::size_t CardRingBuffer::Size() const {
    std::lock_guard lock(mutex_);
    return fill_;
}

std::size_t CardRingBuffer::Capacity() const {
    std::lock_guard lock(mutex_);
    return storage_.size();
}

void CardRingBuffer::WaitForData(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    // Only a Notify made after this point ends the wait; an earlier one is already in the count.
    // Data already present return at once.
    const std::uint64_t seen = notifications_;
    changed_.wait_for(lock, timeout, [&] { return fill_ > 0 || notifications_ != seen; });
}

void CardRingBuffer::Notify() {
    std::lock_guard lock(mutex_);
    ++notifications_;
    changed_.notify_all();
}

}  // namespace zorcard
