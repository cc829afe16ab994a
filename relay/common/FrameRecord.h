#pragma once
// The unit that passes through a frame queue: where a frame's bytes lie in the
// queue's ring and what they are.

#include <cstdint>

namespace relay {

// Video frame types.
namespace frame_type {
inline constexpr std::uint32_t kNone = 0;         // never queued: the queues ignore it
inline constexpr std::uint32_t kEndOfStream = 1;  // zero-length record at the end of a file
inline constexpr std::uint32_t kConfig = 16;      // configuration record ("VOL")
inline constexpr std::uint32_t kKey = 17;         // key frame ("I-VOP")
inline constexpr std::uint32_t kNonKey = 18;      // non-key frame ("P-VOP")
inline constexpr std::uint32_t kNonKeyOther = 19;
inline constexpr std::uint32_t kGroupOfPictures = 20;
inline constexpr std::uint32_t kUserData = 21;
inline constexpr std::uint32_t kJpeg = 80;
}  // namespace frame_type

struct FrameRecord {
    // Start of the frame in the ring; while a source fills it, the current
    // write position (the bytes gathered so far lie at data..data+length).
    std::uint8_t* data = nullptr;
    std::uint32_t length = 0;
    // Video: frame type; audio: the audio format code.
    std::uint32_t type = 0;
    std::int32_t rate = 0;  // frames a second for pacing (video)
    // Configuration record: display-rate correction bit; file sources: the
    // playback speed; else 0.
    std::int32_t aux = 0;
    // Seconds since 1970; a configuration record carries its resolution index.
    std::uint32_t time = 0;
};

// The relay's name for the same record.
using QueuedFrame = FrameRecord;

}  // namespace relay
