/*
 * Feeds a sound output from an audio ring at a fixed pace. Open picks the output under the factory
 * lock and starts the thread, whose Run writes one full block per 250 ms even when the ring is
 * empty. The destructor stops the thread before closing the output, because Run writes to it until
 * then.
 */
#include "devices/zorcard/CardAudio.h"

#include <chrono>
#include <mutex>
#include <vector>

namespace zorcard {

namespace {
std::mutex factoryMutex;
AudioOutputFactory& Factory() {
    static AudioOutputFactory factory;
    return factory;
}
}  // namespace

void SetCardAudioOutputFactory(AudioOutputFactory factory) {
    std::lock_guard lock(factoryMutex);
    Factory() = std::move(factory);
}

CCardAudio::CCardAudio(CardRingBuffer& ring) : ring_(ring) {}

CCardAudio::~CCardAudio() {
    Stop();
    if (output_) output_->Close();
}

bool CCardAudio::Open() {
    {
        std::lock_guard lock(factoryMutex);
        output_ = Factory() ? Factory()() : std::make_shared<player::CAlsaAudioOutput>();
    }
    if (!output_ || !output_->Open()) {
        output_.reset();
        return false;
    }
    return Start();
}

int CCardAudio::Run() {
    BindQueue();
    using namespace std::chrono;
    std::vector<std::int16_t> block(kBlockSamples);
    auto due = steady_clock::now();
    while (Running()) {
        // Bytes wanted going in, bytes read coming out: 1000 bytes are 500 samples, and the other
        // 1500 become silence.
        std::size_t length = block.size() * sizeof(std::int16_t);
        if (ring_.Read(block.data(), &length) != 0) length = 0;
        const std::size_t samples = length / sizeof(std::int16_t);
        std::fill(block.begin() + static_cast<std::ptrdiff_t>(samples), block.end(), 0);
        if (muted_.load()) std::fill(block.begin(), block.end(), 0);
        output_->Write(block.data(), block.size());
        // Advancing from the previous due time, not from now, keeps the time spent writing from
        // adding up as drift.
        due += milliseconds(250);
        const auto now = steady_clock::now();
        if (due < now - seconds(1)) due = now;  // fell far behind: do not burst
        if (due > now) WaitMessage(duration_cast<milliseconds>(due - now));
    }
    return 0;
}

void CCardAudio::Wake() {
    devices::CCardThread::Wake();
    if (output_) output_->Abort();
}

}  // namespace zorcard
