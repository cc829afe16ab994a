#pragma once
// Writes a RIFF AVI 1.0 file with one video stream and an optional 16-bit PCM
// audio stream (layout in AviFormat.h). Chunks go to disk as they come; the
// headers and the index are completed by Close(), or by Checkpoint() while
// writing goes on, so a file is playable once closed or checkpointed. Not
// thread-safe: one owner writes.

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "common/AviFormat.h"

namespace common {

class CAviWriter {
public:
    // RIFF AVI 1.0 offsets are 32-bit; we stop well before.
    static constexpr std::uint64_t kMaxFileSize = 0x7F000000ull;

    CAviWriter() = default;
    ~CAviWriter();
    CAviWriter(const CAviWriter&) = delete;
    CAviWriter& operator=(const CAviWriter&) = delete;

    // Creates (or replaces) the file. False when it cannot be created or the
    // format is unusable (no size, no rate).
    bool Open(const std::string& path, const AviVideoFormat& video, const std::optional<AviAudioFormat>& audio);
    // Completes headers and index and closes; false when that failed.
    bool Close();
    // Writes the headers and the index of what is written so far and flushes
    // them, so the file on disk is complete; later chunks go over that index,
    // which is written again (longer) by the next Checkpoint or Close.
    bool Checkpoint();
    bool IsOpen() const { return file_ != nullptr; }

    // One video frame as one chunk. False on a write failure or when the file
    // would pass kMaxFileSize (nothing is written then).
    bool WriteVideo(const std::uint8_t* data, std::size_t size, bool keyFrame = true);
    // PCM bytes (whole samples) as one chunk; false without an audio stream.
    bool WriteAudio(const std::uint8_t* data, std::size_t size);
    // Changes the video rate written into the headers at Close().
    void SetVideoRate(std::uint32_t rate, std::uint32_t scale);

    std::uint32_t VideoFrames() const { return videoFrames_; }
    std::uint64_t AudioBytes() const { return audioBytes_; }
    // Bytes of the file so far (headers, chunks; the index comes at Close()).
    std::uint64_t FileSize() const { return fileSize_; }

private:
    // The index and the completed headers; the file position is left after
    // the index.
    bool WriteTail();
    bool WriteChunk(std::uint32_t id, const std::uint8_t* data, std::size_t size, std::uint32_t flags);
    // The headers up to the 'movi' fourcc; `complete` fills in the sizes of
    // the finished file.
    std::vector<std::uint8_t> BuildHeaders(bool complete) const;

    std::FILE* file_ = nullptr;
    AviVideoFormat video_;
    std::optional<AviAudioFormat> audio_;
    std::vector<std::uint8_t> index_;
    std::uint64_t fileSize_ = 0;
    std::uint64_t moviStart_ = 0;  // offset of the 'movi' fourcc
    std::uint32_t videoFrames_ = 0;
    std::uint64_t audioBytes_ = 0;
    std::uint32_t maxChunk_ = 0;
    bool failed_ = false;
};

}  // namespace common
