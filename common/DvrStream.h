#pragma once
// The DVR stream format: a 512-byte header, then chunks. One reader and one
// writer serve the simulated DVR, the DVR control library's recorder and AVI
// converter, and the record-server tools.
//
// Header: for channel c a 40-byte block whose byte 40*c + 101 holds the frame
// rate (low 5 bits) and byte 40*c + 102 the resolution code; audio at bytes
// 56 (channels), 57 (bits per sample), 60..63 (bit rate, 0 = computed) and
// 64..67 (sample rate).
// Chunks start with the channel digit '0'..'3':
//   video: "0dcH264" (key) / "1dcH264", 24-byte head, 32-bit length at byte 8,
//          16-bit extension length at byte 12, extension, payload;
//   audio: "1wb"/"2wb"/"3wb", 8-byte head, 16-bit length at byte 4, payload.
// A chunk spans its head, the extension and the payload rounded up to a
// multiple of 8. Record files of a live channel end with a 16-byte trailer:
// start time, end time (32-bit little-endian) and "ENDINDEX".

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace common {

inline constexpr std::size_t kDvrHeaderSize = 512;
inline constexpr std::size_t kDvrVideoHeadSize = 24;
inline constexpr std::size_t kDvrAudioHeadSize = 8;
inline constexpr std::size_t kDvrTrailerSize = 16;
// The largest chunk the converter's input buffer can hold; anything claiming
// more is corrupt.
inline constexpr std::size_t kDvrMaxChunkSize = 262144;

struct DvrStreamInfo {
    int frameRate = 25;       // low 5 bits in the header
    int resolutionCode = 2;   // 0 720x576, 1 720x288, 2 352x288, 3 176x144
    int audioChannels = 1;
    int audioBits = 16;
    std::uint32_t audioBitRate = 0;  // 0: channels * bits * sampleRate
    std::uint32_t audioSampleRate = 8000;
};

// Width and height of a resolution code; 0 x 0 for an unknown code.
struct DvrPictureSize {
    int width = 0;
    int height = 0;
};
DvrPictureSize DvrResolution(int code);

// Builds a header describing `channels` channels (at most 4) alike.
std::vector<std::uint8_t> MakeDvrHeader(const DvrStreamInfo& info, int channels = 4);
// Reads channel `channel`'s video block and the audio block of a header.
DvrStreamInfo ReadDvrHeader(std::span<const std::uint8_t> header, int channel);

enum class DvrChunkKind { Video, Audio };

struct DvrChunk {
    DvrChunkKind kind = DvrChunkKind::Video;
    int channel = 0;
    bool keyFrame = false;
    int audioCodeDigit = 1;                  // the '1'/'2'/'3' of "Nwb"
    std::span<const std::uint8_t> payload;   // within the parsed buffer
    std::size_t offset = 0;                  // chunk start in the buffer
    std::size_t size = 0;                    // bytes to the next chunk
};

std::vector<std::uint8_t> MakeDvrVideoChunk(int channel, bool keyFrame,
                                            std::span<const std::uint8_t> payload,
                                            std::span<const std::uint8_t> extension = {});
std::vector<std::uint8_t> MakeDvrAudioChunk(int channel, std::span<const std::uint8_t> payload,
                                            int codeDigit = 1);

// Walks the chunks of a buffer (the part after the header). Bytes that do not
// start a chunk, and chunks too large to be real, are skipped one by one and
// counted. A chunk not yet complete ends the walk; Consumed() says where.
class CDvrChunkReader {
public:
    explicit CDvrChunkReader(std::span<const std::uint8_t> data) : data_(data) {}

    // The next complete chunk, or nothing when the rest is incomplete.
    std::optional<DvrChunk> Next();
    std::size_t Consumed() const { return position_; }
    std::size_t SkippedBytes() const { return skipped_; }

private:
    std::span<const std::uint8_t> data_;
    std::size_t position_ = 0;
    std::size_t skipped_ = 0;
};

// Size of the chunk starting at `data` when its head is complete: 0 when the
// bytes do not start a chunk (or claim more than kDvrMaxChunkSize).
std::size_t DvrChunkSpan(std::span<const std::uint8_t> data, DvrChunkKind* kind = nullptr);

// The trailer of a record file; ReadRecordTail (AvRecordFile.h) reads it.
std::vector<std::uint8_t> MakeDvrTrailer(std::uint32_t startTime, std::uint32_t endTime);

// Finishes a record file whose writer died, preallocated (zeros after what
// was written) or not: cuts it after its last whole chunk and appends the
// trailer with the given times. A chunk counts as whole when its content ends
// before the trailing zeros, so a chunk cut by the crash is dropped (and a
// last chunk whose payload itself ends in zeros with it). False, leaving the
// file as it was, when no whole chunk follows the header or a write fails;
// `end` receives the end of the last whole chunk either way (0: none).
bool RepairDvrRecordFile(int fd, std::uint32_t startTime, std::uint32_t endTime, std::uint64_t* end = nullptr);

}  // namespace common
