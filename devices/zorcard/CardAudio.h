#pragma once
// The sound of a card session: a thread writes quarter-second blocks (2000
// samples of 16-bit mono at 8000 Hz) from the session's audio ring to the
// audio output, padded with silence; muted, it writes silence while the
// stream keeps flowing. Without an output the session runs without sound.

#include "devices/common/CardThread.h"
#include "devices/zorcard/CardRingBuffer.h"
#include "player/AudioOutput.h"

#include <atomic>
#include <functional>
#include <memory>

namespace zorcard {

using AudioOutputFactory = std::function<std::shared_ptr<player::CAudioOutput>()>;
// Tests and hosts choose the output; the default is the system's sound
// device.
void SetCardAudioOutputFactory(AudioOutputFactory factory);

class CCardAudio : public devices::CCardThread {
public:
    static constexpr int kBlockSamples = 2000;

    explicit CCardAudio(CardRingBuffer& ring);
    ~CCardAudio() override;

    // Opens the output and starts the thread; false (no sound) when there is
    // no output.
    bool Open();
    void SetMuted(bool muted) { muted_.store(muted); }
    bool Muted() const { return muted_.load(); }
    int Run() override;

protected:
    void Wake() override;

private:
    CardRingBuffer& ring_;
    std::shared_ptr<player::CAudioOutput> output_;
    std::atomic<bool> muted_{false};
};

}  // namespace zorcard
