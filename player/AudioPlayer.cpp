#include "player/AudioPlayer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace player {

CAudioPlayer::CAudioPlayer(CABuffer& queue, DataPathState& state, std::unique_ptr<CAudioOutput> output,
                           OpenWhen openWhen)
    : queue_(queue), state_(state), output_(std::move(output)), deviceOnDemand_(openWhen == OpenWhen::SoundOn) {
    if (!output_) {
        output_ = std::make_unique<CAlsaAudioOutput>();
        deviceOnDemand_ = true;
    }
}

void CAudioPlayer::OpenDeviceIfWanted() {
    if (output_->IsOpen() || !state_.enableAudio.load() || deviceTried_.exchange(true)) return;
    output_->Open();  // no device: one line says so, the thread drains the queue
}

CAudioPlayer::~CAudioPlayer() {
    Stop();
    output_->Close();
}

bool CAudioPlayer::Start() {
    if (deviceOnDemand_) {
        deviceTried_.store(false);
        OpenDeviceIfWanted();
    } else if (!output_->IsOpen()) {
        output_->Open();  // no device: the thread drains the queue
    }
    state_.audioHold.store(false);
    return relay::CMyThread::Start();
}

bool CAudioPlayer::Stop(int waitMs) {
    const bool inTime = relay::CMyThread::Stop(waitMs);
    output_->Reset();
    return inTime;
}

void CAudioPlayer::Wake() {
    output_->Abort();
    queue_.WakeDrainer();
}

void CAudioPlayer::SetVolume(int attenuation) {
    volume_.store(attenuation > 0 ? 0 : (attenuation < -10000 ? -10000 : attenuation));
}

void CAudioPlayer::Scale(std::int16_t* samples, std::size_t count) const {
    const int attenuation = volume_.load();
    if (attenuation == 0) return;
    const double gain = attenuation <= -10000 ? 0.0 : std::pow(10.0, attenuation / 2000.0);
    for (std::size_t i = 0; i < count; ++i) samples[i] = static_cast<std::int16_t>(std::lround(samples[i] * gain));
}

int CAudioPlayer::Run() {
    common::AudioDecodeState decoder;
    FrameRecord record;
    bool haveRecord = false;
    std::uint32_t used = 0;
    std::uint8_t block[kBlockBytes];
    std::int16_t samples[kBlockBytes / 2];
    while (Running()) {
        if (!output_->IsOpen() && deviceOnDemand_) OpenDeviceIfWanted();
        if (!output_->IsOpen()) {
            // No device: take the records away so the source never waits on
            // us. A live queue drops what does not fit anyway, so it is
            // emptied in one go whenever it is half full (a stream without
            // audio never wakes this thread); a file's queue, whose source
            // waits for room, a record every 10 ms.
            FrameRecord dropped;
            while (queue_.Pop(dropped) && !queue_.Blocking()) {
            }
            haveRecord = false;
            if (queue_.Blocking()) {
                Sleep(10);
            } else if (Running()) {
                queue_.WaitForRecords(static_cast<std::size_t>(std::max(1, queue_.MaxCount() / 2)));
            }
            continue;
        }
        std::size_t filled = 0;
        while (kBlockBytes - filled > 1) {
            if (queue_.DroppedSincePop()) {
                // The source jumped: the rest of the record in hand is from
                // before the jump, and the coder's state does not carry over.
                used = record.length;
                decoder.Reset();
            }
            if (!haveRecord || used >= record.length) {
                const bool next = queue_.Pop(record);
                used = 0;
                haveRecord = next;
                if (next && record.length == 0) continue;  // a format record: nothing to play
            }
            const bool play = haveRecord && !state_.audioHold.load() && state_.enableAudio.load();
            if (!play) {
                // Silence for the rest of the block; a held record is used up.
                std::memset(block + filled, 0, kBlockBytes - filled);
                filled = kBlockBytes;
                if (haveRecord) used = record.length;
                break;
            }
            std::size_t space = kBlockBytes - filled;
            const std::size_t n = common::DecodeAudio(block + filled, space, record.data + used, record.length - used,
                                                      static_cast<int>(record.type), decoder);
            filled += space;
            used += static_cast<std::uint32_t>(n);
            if (n == 0 && space == 0) used = record.length;  // an incomplete word at the end
        }
        for (std::size_t i = 0; i < kBlockBytes / 2; ++i) {
            samples[i] = static_cast<std::int16_t>(block[2 * i] | (block[2 * i + 1] << 8));
        }
        Scale(samples, kBlockBytes / 2);
        if (!output_->Write(samples, kBlockBytes / 2) && Running()) Sleep(10);
    }
    return 0;
}

}  // namespace player
