#pragma once
// Where talk-back sound comes from: 16-bit mono PCM at the rate the caller
// opens with, read in blocks. Read() waits until a block has been captured;
// Abort() makes a waiting Read() return false at once (Stop).
//
// Backends: ALSA capture; none (Open fails, so talk-back does not start); a
// 16-bit mono WAV file played in real time and looped (tests, the probe).

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace player {

class CAudioInput {
public:
    virtual ~CAudioInput() = default;

    virtual bool Open(int rate) = 0;
    virtual void Close() = 0;
    // Reads `count` samples; false when the device failed or Abort was called.
    virtual bool Read(std::int16_t* samples, std::size_t count) = 0;
    virtual void Abort() = 0;
};

// An ALSA capture device ("default" unless named).
class CAlsaAudioInput final : public CAudioInput {
public:
    // Four periods of 512 samples, as the talk-back sends them.
    static constexpr unsigned kPeriod = 512;
    static constexpr unsigned kPeriods = 4;

    explicit CAlsaAudioInput(std::string device = "default");
    ~CAlsaAudioInput() override;
    bool Open(int rate) override;
    void Close() override;
    bool Read(std::int16_t* samples, std::size_t count) override;
    void Abort() override { aborted_ = true; }

private:
    const std::string device_;
    std::atomic<bool> aborted_{false};
    void* pcm_ = nullptr;  // snd_pcm_t; owned by the capturing thread between Open and Close
};

class CNullAudioInput final : public CAudioInput {
public:
    bool Open(int) override { return false; }
    void Close() override {}
    bool Read(std::int16_t*, std::size_t) override { return false; }
    void Abort() override {}
};

class CFileAudioInput final : public CAudioInput {
public:
    explicit CFileAudioInput(std::string path);
    // Fails unless the file is a 16-bit mono PCM WAV at `rate`.
    bool Open(int rate) override;
    void Close() override;
    bool Read(std::int16_t* samples, std::size_t count) override;
    void Abort() override;

    // The samples of a 16-bit mono PCM WAV file and its rate; false otherwise.
    static bool LoadWav(const std::string& path, std::vector<std::int16_t>& samples, int& rate);

private:
    const std::string path_;
    std::vector<std::int16_t> samples_;
    int rate_ = 0;
    std::size_t position_ = 0;
    std::uint64_t delivered_ = 0;
    std::chrono::steady_clock::time_point start_{};
    std::mutex mutex_;
    std::condition_variable abort_;
    bool aborted_ = false;
};

}  // namespace player
