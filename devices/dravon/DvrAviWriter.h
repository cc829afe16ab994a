#pragma once
// Turns the DVR stream format into an AVI file while the data arrives (H.264
// video as it is, audio decoded to PCM), and resumes an interrupted
// conversion: the writer keeps its state in the JUNK chunk at offset 400 and
// its index in "<avi>.indx" until Close writes the headers and the index.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "devices/dravon/DvrAudioDecoder.h"

namespace dravon {

class CDvrAviWriter {
public:
    static constexpr std::size_t kInputBufferSize = 262144;
    static constexpr std::size_t kStateOffset = 400;
    static constexpr std::size_t kMoviOffset = 500;
    static constexpr std::size_t kDataOffset = 512;

    CDvrAviWriter() = default;
    ~CDvrAviWriter();
    CDvrAviWriter(const CDvrAviWriter&) = delete;
    CDvrAviWriter& operator=(const CDvrAviWriter&) = delete;

    // Opens or resumes the AVI at path for stream channel 0..3. A file whose
    // headers, state block and sizes do not agree with it starts afresh.
    bool Open(const std::string& path, int channel);
    bool Append(const std::uint8_t* data, std::size_t length);
    // Bytes of the DVR file already converted: where a download continues.
    std::uint64_t InputConsumed() const { return counters_.inputConsumed; }
    bool Resumed() const { return resumed_; }
    std::uint32_t VideoFrames() const { return counters_.videoFrames; }
    std::uint32_t AudioChunks() const { return counters_.audioChunks; }
    std::uint64_t SkippedBytes() const { return skipped_; }
    // Writes headers and index, closes and removes the index file.
    bool Close();

private:
    struct Counters {
        std::uint32_t chunks = 0;
        std::uint32_t audioChunks = 0;
        std::uint32_t videoFrames = 0;
        std::uint32_t dataBytes = 0;
        std::uint32_t inputConsumed = 0;
        // PCM bytes written: the audio header counts samples. Not kept in the
        // state block; a resume adds up the audio entries of the index.
        std::uint64_t audioBytes = 0;
    };
    bool TryResume();
    void Parse();
    bool WriteChunk(const char tag[4], const std::uint8_t* payload, std::uint32_t length, std::uint32_t flags);
    bool Finish();

    std::string path_;
    std::string indexPath_;
    int channel_ = 0;
    std::FILE* avi_ = nullptr;
    std::FILE* index_ = nullptr;
    std::vector<std::uint8_t> buffer_;
    std::size_t parse_ = 0;
    std::size_t filled_ = 0;
    bool headerPending_ = true;
    bool videoSeen_ = false;
    bool resumed_ = false;
    bool failed_ = false;
    std::uint64_t skipped_ = 0;
    // Stream parameters: video {0, height, width, 0, rate}, audio {8, rate,
    // bits, bit rate, 2, channels, 0, 0, 0}.
    std::uint32_t video_[5] = {};
    std::uint32_t audio_[9] = {};
    Counters counters_;
    std::unique_ptr<CDvrAudioDecoder> audioDecoder_;
};

}  // namespace dravon
