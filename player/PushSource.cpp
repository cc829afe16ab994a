/*
 * Accepts framed pieces from the caller and passes them into the base class's queues. A push is
 * checked, copied to the place reserved for it and then delivered, all under one lock, and it is
 * refused outside Start and Stop.
 */
#include "player/PushSource.h"

#include <cstring>

namespace player {

CPushSource::~CPushSource() { CPushSource::Stop(); }

bool CPushSource::Start() {
    std::lock_guard lock(mutex_);
    GetWritePos(video_, audio_);
    video_.length = 0;
    pushing_ = true;
    return true;
}

bool CPushSource::Stop(int waitMs) {
    {
        std::lock_guard lock(mutex_);
        // Cleared under the lock, so a push already under way finishes first; the lock is released
        // before the base Stop may wait.
        pushing_ = false;
    }
    return CStreamSource::Stop(waitMs);
}

bool CPushSource::PushFrame(const std::uint8_t* bytes, std::size_t size) {
    std::lock_guard lock(mutex_);
    if (!pushing_ || bytes == nullptr || size < common::kStreamFrameHeaderSize) return false;
    common::StreamFrameHeader header = common::StreamFrameHeader::Decode(bytes);
    if (!header.HasMagic() || size != header.PayloadLength() + common::kStreamFrameHeaderSize) return false;
    std::uint8_t* target = PieceTarget(header, video_, audio_);
    if (target == nullptr) return false;
    if (header.PayloadLength() != 0)
        std::memcpy(target, bytes + common::kStreamFrameHeaderSize, header.PayloadLength());
    return DeliverFrame(header, video_, audio_);
}

}  // namespace player
