#pragma once
// Reads RIFF AVI 1.0 files of the kind CAviWriter writes (and the common
// variants): the main header, the first video and first audio stream with
// their formats, and the chunks by number through the 'idx1' index, or by a
// scan of 'movi' when there is no index. Every size and offset is checked
// against the file.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/AviFormat.h"

namespace common {

class CAviReader {
public:
    // Chunks larger than this are refused as damaged.
    static constexpr std::uint32_t kMaxChunk = 64u << 20;

    struct Chunk {
        std::uint64_t offset = 0;  // of the chunk's data
        std::uint32_t size = 0;
        bool keyFrame = false;
    };

    CAviReader() = default;
    ~CAviReader();
    CAviReader(const CAviReader&) = delete;
    CAviReader& operator=(const CAviReader&) = delete;

    bool Open(const std::string& path);
    void Close();
    bool IsOpen() const { return fd_ >= 0; }

    bool HasVideo() const { return video_.has_value(); }
    bool HasAudio() const { return audio_.has_value(); }
    // Handler, compression, size and rate of the video stream.
    const std::optional<AviVideoFormat>& Video() const { return video_; }
    const std::optional<AviAudioFormat>& Audio() const { return audio_; }
    std::uint32_t VideoLengthHeader() const { return videoLength_; }  // strh dwLength

    std::size_t VideoFrameCount() const { return videoChunks_.size(); }
    std::size_t AudioChunkCount() const { return audioChunks_.size(); }
    const std::vector<Chunk>& VideoChunks() const { return videoChunks_; }
    const std::vector<Chunk>& AudioChunks() const { return audioChunks_; }

    // The bytes of video frame / audio chunk `index`; false when out of range
    // or unreadable.
    bool ReadVideo(std::size_t index, std::vector<std::uint8_t>& out) const;
    bool ReadAudio(std::size_t index, std::vector<std::uint8_t>& out) const;

private:
    bool ParseHeaders(std::uint64_t offset, std::uint64_t end);
    bool ParseStream(std::uint64_t offset, std::uint64_t end, int stream);
    bool ParseIndex(std::uint64_t offset, std::uint32_t size);
    bool ScanMovi();
    bool ReadChunk(const Chunk& chunk, std::vector<std::uint8_t>& out) const;
    bool ReadAt(std::uint64_t offset, void* buffer, std::size_t size) const;

    int fd_ = -1;
    std::uint64_t fileSize_ = 0;
    std::uint64_t moviFourcc_ = 0;
    std::uint64_t moviEnd_ = 0;
    std::optional<AviVideoFormat> video_;
    std::optional<AviAudioFormat> audio_;
    std::uint32_t videoLength_ = 0;
    int videoStream_ = -1;
    int audioStream_ = -1;
    std::vector<Chunk> videoChunks_;
    std::vector<Chunk> audioChunks_;
};

}  // namespace common
