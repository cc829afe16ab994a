// Stream pieces (16-byte header, then payload) through PieceTarget and
// DeliverFrame into the frame queues, as every source reads them. Promises:
// a header encodes back to its bytes; no record popped is larger than its
// queue's largest record; a popped record lies inside its ring.

#include <algorithm>
#include <cstring>

#include "common/StreamFrame.h"
#include "platform/Clock.h"
#include "tests/fuzz/FuzzSupport.h"
#include "tests/player/StreamFeed.h"

namespace {

constexpr std::size_t kVideoRing = 512u << 10, kVideoLargest = 128u << 10;
constexpr std::size_t kAudioRing = 64u << 10, kAudioLargest = 8u << 10;

void DrainChecked(player::CBuffer& queue, std::size_t largest) {
    player::FrameRecord r;
    while (queue.Pop(r)) {
        FUZZ_CHECK(r.length <= largest);
        if (r.length > 0) {
            FUZZ_CHECK(r.data != nullptr);
            // Touch the bytes: ASan reports a record reaching past the ring.
            volatile std::uint8_t sink = r.data[0] ^ r.data[r.length - 1];
            (void)sink;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    platform::ManualClock clock{std::time_t{1700000000}};
    player::DataPathState state;
    player::CVBuffer2 video;
    player::CABuffer audio;
    if (!video.Init(kVideoRing, kVideoLargest, false) || !audio.Init(kAudioRing, kAudioLargest, false)) std::abort();
    player_test::CFeedSource source{state, video, audio, nullptr, clock};
    source.Connect();

    std::size_t pos = 0;
    std::vector<std::uint8_t> payload;
    while (pos + common::kStreamFrameHeaderSize <= size) {
        common::StreamFrameHeader header = common::StreamFrameHeader::Decode(data + pos);
        std::uint8_t again[common::kStreamFrameHeaderSize];
        header.Encode(again);
        FUZZ_CHECK(std::memcmp(again, data + pos, sizeof again) == 0);
        pos += common::kStreamFrameHeaderSize;
        if (!header.HasMagic()) break;  // sources end the connection here
        // The payload is what follows, zero-filled where the input ends.
        const std::size_t length = header.PayloadLength();
        const std::size_t available = std::min(length, size - pos);
        if (length > (4u << 20)) break;  // far over any bound; sources stop too
        payload.assign(length, 0);
        if (available > 0) std::memcpy(payload.data(), data + pos, available);
        pos += available;
        if (!source.Feed(header, payload.data())) break;
        DrainChecked(video, kVideoLargest);
        DrainChecked(audio, kAudioLargest);
    }
    DrainChecked(video, kVideoLargest);
    DrainChecked(audio, kAudioLargest);
    return 0;
}
