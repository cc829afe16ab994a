#pragma once
// The alarm sound: a WAVE file played once, asynchronously, on the audio
// output (8000 samples a second, 16-bit mono). A new sound replaces the one
// playing; a file that cannot be read or has no PCM or G.711 data is ignored,
// as the system's sound call ignores it. Stop wakes the player and joins it.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "player/AudioOutput.h"

namespace client {

// The samples of a RIFF WAVE file converted to 8000 Hz 16-bit mono (PCM 8 or
// 16 bits, A-law or mu-law, any channel count and rate). nullopt when the
// bytes are no such file. At most kMaxWaveSeconds are kept.
inline constexpr int kMaxWaveSeconds = 60;
std::optional<std::vector<std::int16_t>> DecodeWaveFile(std::span<const std::uint8_t> bytes);

class CAlarmSound {
  public:
    using OutputFactory = std::function<std::unique_ptr<player::CAudioOutput>()>;
    explicit CAlarmSound(OutputFactory factory = player::MakeDefaultAudioOutput);
    ~CAlarmSound();
    CAlarmSound(const CAlarmSound&) = delete;
    CAlarmSound& operator=(const CAlarmSound&) = delete;

    // Returns at once; false when the file was not playable.
    bool Play(const std::string& path);
    void Stop();
    // Files handed to Play and found playable (tests).
    std::vector<std::string> Played() const;

  private:
    void Loop();

    OutputFactory factory_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<std::int16_t> pending_;
    bool hasPending_ = false;
    bool stopping_ = false;
    std::vector<std::string> played_;
    player::CAudioOutput* output_ = nullptr;  // the worker's, while it plays
    std::thread worker_;
};

}  // namespace client
