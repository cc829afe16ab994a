// The player's HTTP sources read a whole reply from a camera served over
// loopback: the first input byte picks the framed stream (type 4) or MJPEG
// with embedded headers (type 8), the rest is the camera's reply. Promises:
// no record in the queues is larger than its queue's largest record, and
// every record lies inside its ring.

#include "platform/Clock.h"
#include "player/DataPathState.h"
#include "player/HttpSource.h"
#include "player/MjpegHttpSource.h"
#include "player/ABuffer.h"
#include "player/VBuffer2.h"
#include "tests/fuzz/FuzzSupport.h"

#include <memory>

namespace {

void DrainChecked(player::CBuffer& queue) {
    const std::uint8_t* base = queue.RingBase();
    player::FrameRecord r;
    while (queue.Pop(r)) {
        FUZZ_CHECK(r.length <= queue.LargestRecord());
        if (r.length > 0) FUZZ_CHECK(r.data >= base && r.data + r.length <= base + queue.RingSize());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const bool mjpeg = (data[0] & 1) != 0;
    fuzz::Server().SetReply(data + 1, size - 1);

    player::DataPathState state;
    state.sourceType = mjpeg ? 8 : 4;
    player::CVBuffer2 video;
    player::CABuffer audio;
    if (!video.Init(256u << 10, 64u << 10, false) || !audio.Init(64u << 10, 8u << 10, false)) std::abort();
    player::SourceSettings settings;
    settings.host = "127.0.0.1";
    settings.port = static_cast<std::uint16_t>(fuzz::Server().Port());
    settings.path = mjpeg ? "/nph-mjpeg.cgi?0" : "/vdata.v";
    settings.disconnectionTimeoutMs = 5000;
    settings.liveViewRetry = false;
    std::unique_ptr<player::CHttpSource> source;
    if (mjpeg) source = std::make_unique<player::CMjpegHttpSource>(state, video, audio, nullptr, settings);
    else source = std::make_unique<player::CHttpSource>(state, video, audio, nullptr, settings);

    const std::size_t served = fuzz::Server().Served();
    if (!source->Start()) std::abort();
    // The source reads until the reply ends and closes; the guard only bounds a hang.
    FUZZ_CHECK(fuzz::Server().WaitServed(served, std::chrono::seconds(20)));
    source->Stop();
    DrainChecked(video);
    DrainChecked(audio);
    return 0;
}
