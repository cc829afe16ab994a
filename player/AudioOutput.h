#pragma once
// Where the audio player's sound goes: 16-bit mono PCM at 8000 samples a
// second, written in blocks. Write() blocks until the device has taken the
// block, which paces the player; Abort() makes a waiting Write() return so a
// stop never waits for the device.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace player {

class CAudioOutput {
public:
    static constexpr int kRate = 8000;

    virtual ~CAudioOutput() = default;

    // Opens the device for the output format; false when there is none.
    virtual bool Open() = 0;
    virtual void Close() = 0;
    virtual bool IsOpen() const = 0;
    // Plays `count` samples; false when the device failed.
    virtual bool Write(const std::int16_t* samples, std::size_t count) = 0;
    // Drops what is queued in the device (the player stopped).
    virtual void Reset() = 0;
    // Makes a Write() that waits return at once.
    virtual void Abort() = 0;
};

// The default ALSA playback device.
class CAlsaAudioOutput final : public CAudioOutput {
public:
    CAlsaAudioOutput();
    ~CAlsaAudioOutput() override;
    bool Open() override;
    void Close() override;
    bool IsOpen() const override;
    bool Write(const std::int16_t* samples, std::size_t count) override;
    void Reset() override;
    void Abort() override;

private:
    mutable std::mutex mutex_;
    void* pcm_ = nullptr;  // snd_pcm_t
};

// No device: Open() fails, so the player only drains its queue.
class CNullAudioOutput final : public CAudioOutput {
public:
    bool Open() override { return false; }
    void Close() override {}
    bool IsOpen() const override { return false; }
    bool Write(const std::int16_t*, std::size_t) override { return false; }
    void Reset() override {}
    void Abort() override {}
};

// Keeps what is played, for tests; each block takes `blockTime` to play.
class CCaptureAudioOutput final : public CAudioOutput {
public:
    explicit CCaptureAudioOutput(std::chrono::milliseconds blockTime = std::chrono::milliseconds(2))
        : blockTime_(blockTime) {}
    bool Open() override;
    void Close() override;
    bool IsOpen() const override;
    bool Write(const std::int16_t* samples, std::size_t count) override;
    void Reset() override;
    void Abort() override;

    std::vector<std::int16_t> Samples() const;
    std::size_t Blocks() const;
    int Resets() const;
    // Waits until at least `count` samples were played; false on time-out.
    bool WaitForSamples(std::size_t count, std::chrono::milliseconds timeout) const;

private:
    const std::chrono::milliseconds blockTime_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    bool open_ = false;
    bool aborted_ = false;
    std::vector<std::int16_t> samples_;
    std::size_t blocks_ = 0;
    int resets_ = 0;
};

// The ALSA device when one opens, else the null output.
std::unique_ptr<CAudioOutput> MakeDefaultAudioOutput();
// Keeps the sound library's own error lines off the error output (once per process).
void QuietAlsaErrors();

}  // namespace player
