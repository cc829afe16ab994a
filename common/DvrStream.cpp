/*
 * Writes and reads recorded DVR streams: a fixed header, then video and audio chunks padded to
 * multiples of 8 bytes, then a trailer with the start and end times. Writers and readers share the
 * byte offsets, so a change on one side must be made on the other. DvrChunkSpan recognises a chunk
 * head, and CDvrChunkReader uses it to walk the data, stepping byte by byte over what it does not
 * know. RepairDvrRecordFile runs that reader over a record file, cuts the file after the last
 * whole chunk and writes a fresh trailer.
 */
#include "common/DvrStream.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace common {

namespace {

// Built from single bytes, so the little-endian layout holds on any host and p needs no alignment.
std::uint32_t Read32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}
std::uint16_t Read16(const std::uint8_t* p) {
    return std::uint16_t(p[0] | p[1] << 8);
}
void Put32(std::uint8_t* p, std::uint32_t v) {
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
    p[2] = std::uint8_t(v >> 16);
    p[3] = std::uint8_t(v >> 24);
}
void Put16(std::uint8_t* p, std::uint16_t v) {
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
}
// 34 becomes 41 and, with the low three bits cleared, 40; a multiple of 8 stays as it is.
std::size_t RoundUp8(std::size_t n) { return (n + 7) & ~std::size_t(7); }

constexpr char kVideoTag[] = "dcH264";

}  // namespace

DvrPictureSize DvrResolution(int code) {
    switch (code) {
    case 0: return {720, 576};
    case 1: return {720, 288};
    case 2: return {352, 288};
    case 3: return {176, 144};
    default: return {0, 0};
    }
}

std::vector<std::uint8_t> MakeDvrHeader(const DvrStreamInfo& info, int channels) {
    std::vector<std::uint8_t> header(kDvrHeaderSize, 0);
    for (int c = 0; c < std::clamp(channels, 0, 4); ++c) {
        // The entries lie 40 bytes apart, from 101 for channel 0 to 221 for channel 3. The frame
        // rate has only the low 5 bits, so it must be below 32.
        header[40 * c + 101] = std::uint8_t(info.frameRate & 0x1F);
        header[40 * c + 102] = std::uint8_t(info.resolutionCode);
    }
    header[56] = std::uint8_t(info.audioChannels);
    header[57] = std::uint8_t(info.audioBits);
    Put32(&header[60], info.audioBitRate);
    Put32(&header[64], info.audioSampleRate);
    return header;
}

DvrStreamInfo ReadDvrHeader(std::span<const std::uint8_t> header, int channel) {
    DvrStreamInfo info;
    // A short header gives the default info, with no other sign of failure.
    if (header.size() < kDvrHeaderSize) return info;
    const int c = std::clamp(channel, 0, 3);
    info.frameRate = header[40 * c + 101] & 0x1F;
    info.resolutionCode = header[40 * c + 102];
    info.audioChannels = header[56];
    info.audioBits = header[57];
    info.audioSampleRate = Read32(&header[64]);
    info.audioBitRate = Read32(&header[60]);
    // A stored bit rate of zero is replaced by one worked out from the format: 1 channel of 16
    // bits at 8000 samples gives 128000.
    if (info.audioBitRate == 0)
        info.audioBitRate = std::uint32_t(info.audioChannels) * std::uint32_t(info.audioBits) *
                            info.audioSampleRate;
    return info;
}

std::vector<std::uint8_t> MakeDvrVideoChunk(int channel, bool keyFrame,
                                            std::span<const std::uint8_t> payload,
                                            std::span<const std::uint8_t> extension) {
    const std::size_t span = RoundUp8(kDvrVideoHeadSize + extension.size() + payload.size());
    std::vector<std::uint8_t> chunk(span, 0);
    chunk[0] = std::uint8_t('0' + (channel & 3));
    chunk[1] = keyFrame ? '0' : '1';
    std::memcpy(&chunk[2], kVideoTag, 6);
    // The head stores lengths without the padding, so a reader can tell payload from filler. The
    // extension length has 16 bits, so an extension must not exceed 65535 bytes.
    Put32(&chunk[8], std::uint32_t(payload.size()));
    Put16(&chunk[12], std::uint16_t(extension.size()));
    if (!extension.empty()) std::memcpy(&chunk[kDvrVideoHeadSize], extension.data(), extension.size());
    if (!payload.empty())
        std::memcpy(&chunk[kDvrVideoHeadSize + extension.size()], payload.data(), payload.size());
    return chunk;
}

std::vector<std::uint8_t> MakeDvrAudioChunk(int channel, std::span<const std::uint8_t> payload,
                                            int codeDigit) {
    const std::size_t span = RoundUp8(kDvrAudioHeadSize + payload.size());
    std::vector<std::uint8_t> chunk(span, 0);
    chunk[0] = std::uint8_t('0' + (channel & 3));
    // The digit 1 can also stand in a video head; the "wb" or "dcH264" after it tells the two
    // apart.
    chunk[1] = std::uint8_t('0' + std::clamp(codeDigit, 1, 3));
    chunk[2] = 'w';
    chunk[3] = 'b';
    Put16(&chunk[4], std::uint16_t(payload.size()));
    if (!payload.empty()) std::memcpy(&chunk[kDvrAudioHeadSize], payload.data(), payload.size());
    return chunk;
}

// Returns 0 when the data is too short for a head, starts no known chunk or claims more than
// kDvrMaxChunkSize. A non-zero span may still exceed data.size(), so the caller must compare them;
// kind counts only with a non-zero result.
std::size_t DvrChunkSpan(std::span<const std::uint8_t> data, DvrChunkKind* kind) {
    if (data.size() < kDvrAudioHeadSize) return 0;
    const std::uint8_t* p = data.data();
    if (p[0] < '0' || p[0] > '3') return 0;
    std::size_t span = 0;
    if (data.size() >= kDvrVideoHeadSize && (p[1] == '0' || p[1] == '1') &&
        std::memcmp(p + 2, kVideoTag, 6) == 0) {
        const std::uint32_t length = Read32(p + 8);
        const std::uint32_t extension = Read16(p + 12);
        if (length > kDvrMaxChunkSize) return 0;
        span = RoundUp8(kDvrVideoHeadSize + std::size_t(extension) + length);
        if (kind) *kind = DvrChunkKind::Video;
    } else if (p[1] >= '1' && p[1] <= '3' && p[2] == 'w' && p[3] == 'b') {
        span = RoundUp8(kDvrAudioHeadSize + std::size_t(Read16(p + 4)));
        if (kind) *kind = DvrChunkKind::Audio;
    } else {
        return 0;
    }
    return span > kDvrMaxChunkSize ? 0 : span;
}

std::optional<DvrChunk> CDvrChunkReader::Next() {
    while (position_ + kDvrAudioHeadSize <= data_.size()) {
        const auto rest = data_.subspan(position_);
        const std::uint8_t* p = rest.data();
        // A video head needs 24 bytes before it can be judged.
        const bool maybeVideo = p[0] >= '0' && p[0] <= '3' && (p[1] == '0' || p[1] == '1') &&
                                p[2] == 'd';
        if (maybeVideo && rest.size() < kDvrVideoHeadSize) return std::nullopt;
        DvrChunkKind kind{};
        const std::size_t span = DvrChunkSpan(rest, &kind);
        if (span == 0) {
            ++position_;
            ++skipped_;
            continue;
        }
        // position_ stays at the incomplete chunk, so a repeated call ends here again.
        if (span > rest.size()) return std::nullopt;
        DvrChunk chunk;
        chunk.kind = kind;
        chunk.channel = p[0] - '0';
        chunk.offset = position_;
        chunk.size = span;
        if (kind == DvrChunkKind::Video) {
            chunk.keyFrame = p[1] == '0';
            const std::size_t extension = Read16(p + 12);
            // Both parts lie inside rest, since the span checked above covers head, extension and
            // payload.
            chunk.payload = rest.subspan(kDvrVideoHeadSize + extension, Read32(p + 8));
        } else {
            chunk.audioCodeDigit = p[1] - '0';
            chunk.payload = rest.subspan(kDvrAudioHeadSize, Read16(p + 4));
        }
        position_ += span;
        return chunk;
    }
    return std::nullopt;
}

std::vector<std::uint8_t> MakeDvrTrailer(std::uint32_t startTime, std::uint32_t endTime) {
    std::vector<std::uint8_t> trailer(kDvrTrailerSize);
    Put32(&trailer[0], startTime);
    Put32(&trailer[4], endTime);
    std::memcpy(&trailer[8], "ENDINDEX", 8);
    return trailer;
}

// fd must be open for reading and writing, and it stays open. When no whole chunk is found the
// file is left unchanged and *end is 0; once one is found, *end is set even if a later step fails.
bool RepairDvrRecordFile(int fd, std::uint32_t startTime, std::uint32_t endTime, std::uint64_t* end) {
    if (end) *end = 0;
    struct stat st{};
    if (fd < 0 || ::fstat(fd, &st) != 0 || st.st_size <= static_cast<off_t>(kDvrHeaderSize)) return false;
    const auto size = static_cast<std::size_t>(st.st_size);
    void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
    if (mapped == MAP_FAILED) return false;
    const auto* bytes = static_cast<const std::uint8_t*>(mapped);
    // What was written ends at the last byte that is not zero.
    std::size_t written = size;
    while (written > kDvrHeaderSize && bytes[written - 1] == 0) --written;
    // A chunk's padding (up to 7 zeros) may lie past that.
    const std::size_t window = std::min(size, written + 7) - kDvrHeaderSize;
    // A chunk of 34 bytes padded to 40 leaves at least 6 zeros past written; without the extra 7
    // bytes the reader would take it as incomplete.
    CDvrChunkReader reader(std::span<const std::uint8_t>(bytes + kDvrHeaderSize, window));
    std::size_t wholeEnd = 0;
    while (const auto chunk = reader.Next()) {
        const std::size_t contentEnd =
            static_cast<std::size_t>(chunk->payload.data() + chunk->payload.size() - bytes);
        if (contentEnd > written) break;  // cut by the crash
        wholeEnd = kDvrHeaderSize + chunk->offset + chunk->size;
    }
    ::munmap(mapped, size);
    if (end) *end = wholeEnd;
    if (wholeEnd == 0) return false;
    // Truncating first removes a cut chunk and the trailing zeros, so the trailer becomes the very
    // end of the file.
    if (::ftruncate(fd, static_cast<off_t>(wholeEnd)) != 0) return false;
    const auto trailer = MakeDvrTrailer(startTime, endTime);
    std::size_t done = 0;
    while (done < trailer.size()) {
        // pwrite may write only a part, so done advances until the whole trailer is out.
        const ssize_t n = ::pwrite(fd, trailer.data() + done, trailer.size() - done, static_cast<off_t>(wholeEnd + done));
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return ::fsync(fd) == 0;
}

}  // namespace common
