/*
 * Supplies blocks of 16-bit mono samples from an ALSA capture device or from a WAV file played at
 * real speed. Open() comes first and clears an earlier abort, then Read() fills whole blocks until
 * Abort() or a failure makes it return false. The ALSA reader polls an atomic flag, while the file
 * reader sleeps on a condition variable under the mutex that guards its position and clock.
 */
#include "player/AudioInput.h"
#include "player/AudioOutput.h"

#include <alsa/asoundlib.h>

#include <cstring>
#include <fstream>
#include <iterator>

namespace player {

CAlsaAudioInput::CAlsaAudioInput(std::string device) : device_(std::move(device)) {}

CAlsaAudioInput::~CAlsaAudioInput() { Close(); }

bool CAlsaAudioInput::Open(int rate) {
    if (pcm_ != nullptr) return true;
    aborted_ = false;
    snd_pcm_t* pcm = nullptr;
    // Non-blocking throughout: Read waits in short polls so Abort is seen.
    QuietAlsaErrors();
    if (snd_pcm_open(&pcm, device_.c_str(), SND_PCM_STREAM_CAPTURE, SND_PCM_NONBLOCK) < 0) return false;
    const unsigned latencyUs = static_cast<unsigned>(1000000ull * kPeriod * kPeriods / static_cast<unsigned>(rate));
    if (rate <= 0 || snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, 1,
                                        static_cast<unsigned>(rate), 1, latencyUs) < 0 ||
        snd_pcm_start(pcm) < 0) {
        snd_pcm_close(pcm);
        return false;
    }
    // Stored only after every step has succeeded, so a failed Open() leaves the input closed and
    // it can be tried again.
    pcm_ = pcm;
    return true;
}

void CAlsaAudioInput::Close() {
    if (pcm_ == nullptr) return;
    auto* pcm = static_cast<snd_pcm_t*>(pcm_);
    snd_pcm_drop(pcm);
    snd_pcm_close(pcm);
    pcm_ = nullptr;
}

bool CAlsaAudioInput::Read(std::int16_t* samples, std::size_t count) {
    auto* pcm = static_cast<snd_pcm_t*>(pcm_);
    if (pcm == nullptr) return false;
    while (count > 0) {
        if (aborted_) return false;
        const snd_pcm_sframes_t n = snd_pcm_readi(pcm, samples, count);
        if (n == -EAGAIN) {
            // The 50 ms limit bounds how long an Abort() goes unnoticed while no sound arrives.
            snd_pcm_wait(pcm, 50);
            continue;
        }
        if (n < 0) {
            // An overrun: recover once and go on.
            if (snd_pcm_recover(pcm, static_cast<int>(n), 1) < 0 || snd_pcm_start(pcm) < 0) return false;
            continue;
        }
        samples += n;
        count -= static_cast<std::size_t>(n);
    }
    return true;
}

CFileAudioInput::CFileAudioInput(std::string path) : path_(std::move(path)) {}

// Walks the chunks after the 12-byte header. With a 16-byte format chunk at 12, the next chunk
// starts at 36 and its data at 44. The format must come before the data, and an unreadable file
// gives no bytes and fails the first size test.
bool CFileAudioInput::LoadWav(const std::string& path, std::vector<std::int16_t>& samples, int& rate) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<std::uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto word = [&](size_t at) {
        return static_cast<std::uint32_t>(file[at]) | static_cast<std::uint32_t>(file[at + 1]) << 8 |
               static_cast<std::uint32_t>(file[at + 2]) << 16 | static_cast<std::uint32_t>(file[at + 3]) << 24;
    };
    auto half = [&](size_t at) { return static_cast<std::uint16_t>(file[at] | file[at + 1] << 8); };
    if (file.size() < 12 || std::memcmp(file.data(), "RIFF", 4) != 0 || std::memcmp(file.data() + 8, "WAVE", 4) != 0)
        return false;
    bool haveFormat = false;
    for (size_t at = 12; at + 8 <= file.size();) {
        const std::uint32_t size = word(at + 4);
        const size_t body = at + 8;
        // The loop condition keeps body within the file, so the subtraction cannot wrap, and a
        // chunk that claims more than is left is refused.
        if (size > file.size() - body) return false;
        if (std::memcmp(file.data() + at, "fmt ", 4) == 0 && size >= 16) {
            if (half(body) != 1 || half(body + 2) != 1 || half(body + 14) != 16) return false;
            rate = static_cast<int>(word(body + 4));
            haveFormat = true;
        } else if (std::memcmp(file.data() + at, "data", 4) == 0 && haveFormat) {
            samples.resize(size / 2);
            std::memcpy(samples.data(), file.data() + body, samples.size() * 2);
            return !samples.empty() && rate > 0;
        }
        // Chunks are padded to an even length: a size of 5 moves on by 6.
        at = body + size + (size & 1);
    }
    return false;
}

bool CFileAudioInput::Open(int rate) {
    // The file is loaded into a local vector without the lock, so a failed Open() leaves the
    // samples and position as they were.
    std::vector<std::int16_t> samples;
    int fileRate = 0;
    if (!LoadWav(path_, samples, fileRate) || fileRate != rate) return false;
    std::lock_guard lock(mutex_);
    samples_ = std::move(samples);
    rate_ = rate;
    position_ = 0;
    delivered_ = 0;
    aborted_ = false;
    start_ = std::chrono::steady_clock::now();
    return true;
}

void CFileAudioInput::Close() {
    std::lock_guard lock(mutex_);
    samples_.clear();
}

// The flag stays set until the next Open(), so later reads fail too, not just the one waiting now.
void CFileAudioInput::Abort() {
    std::lock_guard lock(mutex_);
    aborted_ = true;
    abort_.notify_all();
}

bool CFileAudioInput::Read(std::int16_t* samples, std::size_t count) {
    std::unique_lock lock(mutex_);
    if (samples_.empty()) return false;
    // A block is there once its last sample has been "captured".
    const auto due = start_ + std::chrono::microseconds((delivered_ + count) * 1000000ull / static_cast<unsigned>(rate_));
    if (abort_.wait_until(lock, due, [&] { return aborted_; })) return false;
    for (std::size_t i = 0; i < count; ++i) {
        samples[i] = samples_[position_];
        // The position wraps within a block as well, so a file shorter than one block simply
        // repeats.
        position_ = (position_ + 1) % samples_.size();
    }
    delivered_ += count;
    return true;
}

}  // namespace player
