#pragma once
// Playback of an AVI file as the recorder writes them (MPEG-4 with its
// configuration in the first frame, or MJPEG; 16-bit PCM audio): each video
// frame goes to the players as one piece, followed by its share of audio.

#include "common/AviReader.h"
#include "player/StreamSource.h"

#include <string>
#include <vector>

namespace player {

class CAviFileSource final : public CStreamSource {
public:
    CAviFileSource(DataPathState& state, CVBuffer2& video, CABuffer& audio, CRecorder* recorder, std::string path,
                   const platform::Clock& clock = platform::SystemClock::Instance());
    ~CAviFileSource() override;

    bool Start() override;
    bool Stop(int waitMs = kWaitForever) override;
    int Run() override;

    // Where the first frame's configuration ends: at its first picture start
    // (00 00 01 B6), 0 when it has none.
    static std::size_t ConfigLength(const std::uint8_t* frame, std::size_t length);

private:
    bool DeliverBytes(common::StreamFrameHeader header, const std::uint8_t* bytes, std::size_t length,
                      FrameRecord& video, FrameRecord& audio);

    std::string path_;
    common::CAviReader reader_;
};

}  // namespace player
