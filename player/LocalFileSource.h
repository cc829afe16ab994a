#pragma once
// Playback of a file of JPEG pictures one after another (.jpg, .jpeg,
// .mjpg): each picture from FF D8 to FF D9 goes to the player at 30 a second.

#include "player/StreamSource.h"

#include <string>

namespace player {

class CLocalFileSource final : public CStreamSource {
public:
    CLocalFileSource(DataPathState& state, CVBuffer2& video, CABuffer& audio, CRecorder* recorder, std::string path,
                     const platform::Clock& clock = platform::SystemClock::Instance());
    ~CLocalFileSource() override;

    bool Start() override;
    bool Stop(int waitMs = kWaitForever) override;
    int Run() override;

private:
    std::string path_;
    int fd_ = -1;
};

}  // namespace player
