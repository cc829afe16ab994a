#include "player/AudioOutput.h"

#include <alsa/asoundlib.h>

#include <atomic>
#include <cstdio>
#include <mutex>

namespace player {

namespace {

void Quiet(const char*, int, const char*, int, const char*, ...) {}

}  // namespace

void QuietAlsaErrors() {
    // The library prints every step of a failed open (eight lines on a
    // machine without sound); the caller says what it means in one line.
    static std::once_flag once;
    std::call_once(once, [] { snd_lib_error_set_handler(Quiet); });
}

CAlsaAudioOutput::CAlsaAudioOutput() = default;

CAlsaAudioOutput::~CAlsaAudioOutput() { Close(); }

bool CAlsaAudioOutput::Open() {
    std::lock_guard lock(mutex_);
    if (pcm_ != nullptr) return true;
    snd_pcm_t* pcm = nullptr;
    // Opened without blocking so a busy device fails at once; writes block.
    QuietAlsaErrors();
    if (snd_pcm_open(&pcm, "default", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0) {
        static std::atomic<bool> told{false};
        if (!told.exchange(true)) std::fputs("no sound device: sound stays off\n", stderr);
        return false;
    }
    // 96 ms of buffer: two blocks of 48 ms ahead of the play position.
    if (snd_pcm_nonblock(pcm, 0) < 0 ||
        snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, 1, kRate, 1, 96000) < 0) {
        snd_pcm_close(pcm);
        return false;
    }
    pcm_ = pcm;
    return true;
}

void CAlsaAudioOutput::Close() {
    std::lock_guard lock(mutex_);
    if (pcm_ == nullptr) return;
    auto* pcm = static_cast<snd_pcm_t*>(pcm_);
    snd_pcm_drop(pcm);
    snd_pcm_close(pcm);
    pcm_ = nullptr;
}

bool CAlsaAudioOutput::IsOpen() const {
    std::lock_guard lock(mutex_);
    return pcm_ != nullptr;
}

bool CAlsaAudioOutput::Write(const std::int16_t* samples, std::size_t count) {
    // Only the player thread writes; Close() happens after it has stopped.
    auto* pcm = static_cast<snd_pcm_t*>(pcm_);
    if (pcm == nullptr) return false;
    while (count > 0) {
        const snd_pcm_sframes_t n = snd_pcm_writei(pcm, samples, count);
        if (n < 0) {
            // An underrun or a suspend: recover once and go on.
            if (snd_pcm_recover(pcm, static_cast<int>(n), 1) < 0) return false;
            continue;
        }
        samples += n;
        count -= static_cast<std::size_t>(n);
    }
    return true;
}

void CAlsaAudioOutput::Reset() {
    std::lock_guard lock(mutex_);
    if (pcm_ == nullptr) return;
    auto* pcm = static_cast<snd_pcm_t*>(pcm_);
    snd_pcm_drop(pcm);
    snd_pcm_prepare(pcm);
}

void CAlsaAudioOutput::Abort() {
    // A blocked write ends within the 96 ms of buffer; nothing to cut.
}

bool CCaptureAudioOutput::Open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    aborted_ = false;
    return true;
}

void CCaptureAudioOutput::Close() {
    std::lock_guard lock(mutex_);
    open_ = false;
}

bool CCaptureAudioOutput::IsOpen() const {
    std::lock_guard lock(mutex_);
    return open_;
}

bool CCaptureAudioOutput::Write(const std::int16_t* samples, std::size_t count) {
    std::unique_lock lock(mutex_);
    if (!open_) return false;
    samples_.insert(samples_.end(), samples, samples + count);
    ++blocks_;
    changed_.notify_all();
    changed_.wait_for(lock, blockTime_, [this] { return aborted_; });
    aborted_ = false;
    return true;
}

void CCaptureAudioOutput::Reset() {
    std::lock_guard lock(mutex_);
    ++resets_;
}

void CCaptureAudioOutput::Abort() {
    std::lock_guard lock(mutex_);
    aborted_ = true;
    changed_.notify_all();
}

std::vector<std::int16_t> CCaptureAudioOutput::Samples() const {
    std::lock_guard lock(mutex_);
    return samples_;
}

std::size_t CCaptureAudioOutput::Blocks() const {
    std::lock_guard lock(mutex_);
    return blocks_;
}

int CCaptureAudioOutput::Resets() const {
    std::lock_guard lock(mutex_);
    return resets_;
}

bool CCaptureAudioOutput::WaitForSamples(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return samples_.size() >= count; });
}

std::unique_ptr<CAudioOutput> MakeDefaultAudioOutput() {
    auto alsa = std::make_unique<CAlsaAudioOutput>();
    if (alsa->Open()) return alsa;
    return std::make_unique<CNullAudioOutput>();
}

}  // namespace player
