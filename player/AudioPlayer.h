#pragma once
// The audio player thread: takes the audio records of the audio queue,
// decodes them to 16-bit PCM (8000 samples a second, mono) and plays them in
// blocks of 768 bytes (48 ms), one block ahead of the device. Without a
// device it only drains the queue. After a drop for a jump the rest of the
// record in hand is not played. While the hold flag is set, or audio is
// switched off, it plays silence (and still drains the queue).

#include <atomic>
#include <cstdint>
#include <memory>

#include "common/DecodeAudio.h"
#include "player/ABuffer.h"
#include "player/AudioOutput.h"
#include "player/DataPathState.h"
#include "relay/common/MyThread.h"

namespace player {

class CAudioPlayer final : public relay::CMyThread {
public:
    static constexpr std::size_t kBlockBytes = 768;

    // `output` null: the default device (ALSA, or none), always opened only
    // once the sound is on (OpenWhen::SoundOn), so a player with sound off
    // holds no device.
    enum class OpenWhen { Start, SoundOn };
    CAudioPlayer(CABuffer& queue, DataPathState& state, std::unique_ptr<CAudioOutput> output = nullptr,
                 OpenWhen openWhen = OpenWhen::Start);
    ~CAudioPlayer() override;

    // Opens the device when it is not open (the default device only with the
    // sound on), clears the hold flag and starts the thread.
    bool Start() override;
    // Stops the thread, then drops what the device still holds.
    bool Stop(int waitMs = kWaitForever) override;
    int Run() override;

    // Attenuation in hundredths of a decibel: 0 loudest, -10000 silent.
    void SetVolume(int attenuation);
    int Volume() const { return volume_.load(); }

private:
    void Wake() override;
    void Scale(std::int16_t* samples, std::size_t count) const;
    // The default device, once per start while the sound is on.
    void OpenDeviceIfWanted();

    CABuffer& queue_;
    DataPathState& state_;
    std::unique_ptr<CAudioOutput> output_;
    bool deviceOnDemand_ = false;  // opened once the sound is on
    std::atomic<bool> deviceTried_{false};
    std::atomic<int> volume_{0};
};

}  // namespace player
