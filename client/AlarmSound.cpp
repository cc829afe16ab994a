/*
 * Reads and decodes sound files on the caller's thread and plays them on one worker thread. Play
 * leaves the decoded samples in pending_ under the mutex and wakes Loop, which takes them and
 * writes them to the output in short blocks. While the worker is playing, output_ points at its
 * output, so that Play and Stop can abort a write in progress. Once Stop has run, the worker is
 * gone and Play refuses further sounds.
 */
#include "client/AlarmSound.h"

#include <fstream>
#include <iterator>

#include "common/G711.h"

namespace client {

namespace {

// Assembles the bytes explicitly, so the host's byte order does not matter: 44 AC 00 00 gives
// 44100. The top byte is widened to unsigned first, because shifting it as an int could reach the
// sign bit.
std::uint32_t Le32(const std::uint8_t* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint16_t Le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

constexpr std::uint16_t kFormatPcm = 1, kFormatAlaw = 6, kFormatMulaw = 7;

}  // namespace

std::optional<std::vector<std::int16_t>> DecodeWaveFile(std::span<const std::uint8_t> bytes) {
    // The length in bytes 4 to 7 is not checked; the chunk walk relies on the real size of the
    // buffer.
    if (bytes.size() < 12 || std::string_view(reinterpret_cast<const char*>(bytes.data()), 4) != "RIFF" ||
        std::string_view(reinterpret_cast<const char*>(bytes.data() + 8), 4) != "WAVE")
        return std::nullopt;
    std::uint16_t format = 0, channels = 0, bits = 0;
    std::uint32_t rate = 0;
    bool haveFormat = false;
    std::span<const std::uint8_t> data;
    std::size_t at = 12;
    while (at + 8 <= bytes.size()) {
        const std::string_view id(reinterpret_cast<const char*>(bytes.data() + at), 4);
        const std::uint64_t size = Le32(bytes.data() + at + 4);
        const std::size_t body = at + 8;
        const std::size_t available = std::min<std::uint64_t>(size, bytes.size() - body);
        // The fields read here end at offset 15, hence the 16-byte minimum. The format must
        // precede the data chunk, because the walk stops there.
        if (id == "fmt " && available >= 16) {
            format = Le16(bytes.data() + body);
            channels = Le16(bytes.data() + body + 2);
            rate = Le32(bytes.data() + body + 4);
            bits = Le16(bytes.data() + body + 14);
            haveFormat = true;
        } else if (id == "data") {
            data = bytes.subspan(body, available);  // a cut file plays what it has
            break;
        }
        // Chunks are padded to an even length: a body at 20 with size 5 puts the next header at
        // 26. A size past the end of the buffer ends the loop.
        at = body + size + (size & 1);
    }
    // These bounds also keep the divisions by rate and channels below from dividing by zero.
    if (!haveFormat || data.empty() || channels == 0 || channels > 8 || rate < 1000 || rate > 192000) return std::nullopt;
    int sampleBytes = 0;
    if (format == kFormatPcm && (bits == 8 || bits == 16))
        sampleBytes = bits / 8;
    else if ((format == kFormatAlaw || format == kFormatMulaw) && bits == 8)
        sampleBytes = 1;
    else
        return std::nullopt;
    const std::size_t frameBytes = static_cast<std::size_t>(sampleBytes) * channels;
    // An incomplete frame at the end is dropped by the integer division.
    const std::size_t frames = data.size() / frameBytes;
    auto sampleAt = [&](std::size_t frame, int channel) -> int {
        const std::uint8_t* p = data.data() + frame * frameBytes + static_cast<std::size_t>(channel) * sampleBytes;
        if (format == kFormatAlaw) return common::AlawToLinear(*p);
        if (format == kFormatMulaw) return common::MuLawToLinear(*p);
        // 8-bit PCM is unsigned with silence at 128: 255 becomes 32512 and 0 becomes -32768.
        if (sampleBytes == 1) return (static_cast<int>(*p) - 128) << 8;
        return static_cast<std::int16_t>(Le16(p));
    };
    // Nearest-sample rate change to the output's rate, channels averaged.
    const std::uint64_t outCount = std::min<std::uint64_t>(
        static_cast<std::uint64_t>(frames) * player::CAudioOutput::kRate / rate,
        static_cast<std::uint64_t>(kMaxWaveSeconds) * player::CAudioOutput::kRate);
    std::vector<std::int16_t> samples;
    samples.reserve(outCount);
    for (std::uint64_t i = 0; i < outCount; ++i) {
        // At 44100 Hz, output sample 1 takes frame 5. Because outCount is rounded down, the last
        // index stays below frames.
        const std::size_t frame = static_cast<std::size_t>(i * rate / player::CAudioOutput::kRate);
        int sum = 0;
        for (int c = 0; c < channels; ++c) sum += sampleAt(frame, c);
        samples.push_back(static_cast<std::int16_t>(sum / channels));
    }
    if (samples.empty()) return std::nullopt;
    return samples;
}

CAlarmSound::CAlarmSound(OutputFactory factory) : factory_(std::move(factory)) {
    // The thread starts in the body, after all members are initialised, since Loop uses them at
    // once.
    worker_ = std::thread([this] { Loop(); });
}

CAlarmSound::~CAlarmSound() { Stop(); }

void CAlarmSound::Stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        if (output_) output_->Abort();
    }
    wake_.notify_all();
    // The destructor calls Stop again after an explicit Stop; joinable makes the second call
    // harmless.
    if (worker_.joinable()) worker_.join();
}

bool CAlarmSound::Play(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return false;
    // A sound file is small; anything past a few megabytes is not one.
    constexpr std::size_t kMaxFile = 32u << 20;
    std::vector<std::uint8_t> bytes;
    char buffer[65536];
    // Stops at most one buffer past the limit, so an oversized file is rejected without being read
    // whole.
    while (file && bytes.size() <= kMaxFile) {
        file.read(buffer, sizeof buffer);
        bytes.insert(bytes.end(), buffer, buffer + file.gcount());
    }
    if (bytes.size() > kMaxFile) return false;
    auto samples = DecodeWaveFile(bytes);
    if (!samples) return false;
    {
        std::lock_guard lock(mutex_);
        if (stopping_) return false;
        // There is one slot, not a queue: if two sounds arrive before the worker wakes, only the
        // later one plays.
        pending_ = std::move(*samples);
        hasPending_ = true;
        played_.push_back(path);
        if (output_) output_->Abort();  // the new sound replaces the old one
    }
    wake_.notify_all();
    return true;
}

std::vector<std::string> CAlarmSound::Played() const {
    std::lock_guard lock(mutex_);
    return played_;
}

void CAlarmSound::Loop() {
    std::unique_ptr<player::CAudioOutput> output;
    for (;;) {
        std::vector<std::int16_t> samples;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || hasPending_; });
            if (stopping_) break;
            samples = std::move(pending_);
            hasPending_ = false;
            // Created at the first sound and kept for later ones. The factory runs with the mutex
            // held, so it must not call back into this object.
            if (!output) output = factory_();
            output_ = output.get();
        }
        // An output that failed to open drops this sound, but is tried again for the next.
        if (output && (output->IsOpen() || output->Open())) {
            constexpr std::size_t kBlock = 800;  // 100 ms
            for (std::size_t at = 0; at < samples.size(); at += kBlock) {
                {
                    std::lock_guard lock(mutex_);
                    // Leaves hasPending_ set, so the next wait returns at once with the new sound.
                    if (stopping_ || hasPending_) break;
                }
                if (!output->Write(samples.data() + at, std::min(kBlock, samples.size() - at))) break;
            }
        }
        std::lock_guard lock(mutex_);
        // The pointer is cleared and the output reset under one lock, so an Abort from Play or
        // Stop cannot fall between them or hit an idle output.
        output_ = nullptr;
        if (output) output->Reset();
    }
    if (output) output->Close();
}

}  // namespace client
