#pragma once
// Test helpers for checks against the outside media tools (ffmpeg, ffprobe):
// a scratch folder per test, whole-file reads and writes, and a command run
// that captures its output.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numbers>
#include <string>
#include <vector>

namespace media_test {

// A fresh folder under the system temp folder, removed by the destructor.
class ScratchFolder {
public:
    explicit ScratchFolder(const std::string& name) {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        path_ = std::filesystem::temp_directory_path() /
                ("media_" + name + "_" + (info ? std::string(info->name()) : "x") + "_" +
                 std::to_string(::getpid()));
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~ScratchFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& Path() const { return path_; }
    std::string File(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

inline std::vector<std::uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

struct CommandResult {
    int status = -1;
    std::string output;  // standard output and standard error together
};

// Runs a shell command (its arguments are our own temp paths and constants).
inline CommandResult RunCommand(const std::string& command) {
    CommandResult result;
    std::FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) return result;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, n);
    result.status = ::pclose(pipe);
    return result;
}

inline std::vector<std::int16_t> ToSamples(const std::vector<std::uint8_t>& bytes) {
    std::vector<std::int16_t> samples(bytes.size() / 2);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        samples[i] = static_cast<std::int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    }
    return samples;
}

// Writes a 16-bit mono WAV of `seconds` of a sine of `hz`; returns its samples.
inline std::vector<std::int16_t> WriteTone(const std::string& path, int rate, double hz, double seconds) {
    std::vector<std::int16_t> samples(static_cast<size_t>(rate * seconds));
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<std::int16_t>(12000 * std::sin(2 * std::numbers::pi * hz * static_cast<double>(i) / rate));
    std::vector<std::uint8_t> file;
    auto put = [&](std::uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) file.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    auto tag = [&](const char* t) { file.insert(file.end(), t, t + 4); };
    const auto dataBytes = static_cast<std::uint32_t>(samples.size() * 2);
    tag("RIFF"); put(36 + dataBytes, 4); tag("WAVE");
    tag("fmt "); put(16, 4); put(1, 2); put(1, 2); put(static_cast<std::uint32_t>(rate), 4);
    put(static_cast<std::uint32_t>(rate * 2), 4); put(2, 2); put(16, 2);
    tag("data"); put(dataBytes, 4);
    for (const auto s : samples) put(static_cast<std::uint16_t>(s), 2);
    WriteBytes(path, file);
    return samples;
}

// How far `decoded` is from the looped `input`, sample for sample from the
// first one, in dB; the zero crossings give the tone's frequency.
struct ToneMatch {
    double snrDb = 0;
    double hz = 0;
};
inline ToneMatch MatchTone(const std::vector<double>& decoded, const std::vector<std::int16_t>& input, int rate) {
    double signal = 0, noise = 0;
    int crossings = 0;
    for (size_t i = 0; i < decoded.size(); ++i) {
        const double expected = input[i % input.size()];
        signal += expected * expected;
        noise += (decoded[i] - expected) * (decoded[i] - expected);
        if (i > 0 && (decoded[i - 1] < 0) != (decoded[i] < 0)) ++crossings;
    }
    ToneMatch match;
    match.snrDb = noise > 0 ? 10 * std::log10(signal / noise) : 200;
    match.hz = decoded.empty() ? 0 : crossings / 2.0 / (static_cast<double>(decoded.size()) / rate);
    return match;
}

}  // namespace media_test
