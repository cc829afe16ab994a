/*
 * Converts a DVR stream into an AVI file piece by piece. Append collects input in a buffer, and
 * Parse takes whole chunks from it, which WriteChunk adds to the AVI along with an entry in a
 * separate index file. The first 512 bytes are reserved until Close calls Finish, which fills in
 * the headers, the saved state and the final index. Open reads that state back through TryResume,
 * and the caller must then continue the input at InputConsumed(). A write error sets failed_,
 * which stops all further work until the next Open.
 */
#include "devices/dravon/DvrAviWriter.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "common/AviFormat.h"
#include "common/DvrStream.h"

namespace dravon {

namespace {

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
std::uint32_t Read32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

// Sequential little-endian writer into a fixed block.
class Block {
public:
    explicit Block(std::uint8_t* at) : at_(at) {}
    // Copies exactly four characters and, like the other writers, does not check the end of the
    // block; the caller's layout has to fit.
    Block& Tag(const char* tag) {
        std::memcpy(at_, tag, 4);
        at_ += 4;
        return *this;
    }
    Block& U32(std::uint32_t v) {
        Put32(at_, v);
        at_ += 4;
        return *this;
    }
    Block& U16(std::uint16_t v) {
        Put16(at_, v);
        at_ += 2;
        return *this;
    }
    std::uint8_t* At() const { return at_; }

private:
    std::uint8_t* at_;
};

// Puts the file position back where it was. An error gives 0, which can never match the size
// TryResume expects.
std::uint64_t FileSize(std::FILE* file) {
    const long here = std::ftell(file);
    std::fseek(file, 0, SEEK_END);
    const long size = std::ftell(file);
    std::fseek(file, here, SEEK_SET);
    return size < 0 ? 0 : std::uint64_t(size);
}

}  // namespace

CDvrAviWriter::~CDvrAviWriter() { Close(); }

// A file still open from an earlier Open is finished first. An index file that cannot be created
// makes Open fail, since Finish would have nothing to build the AVI index from.
bool CDvrAviWriter::Open(const std::string& path, int channel) {
    Close();
    path_ = path;
    indexPath_ = path + ".indx";
    channel_ = std::clamp(channel, 0, 3);
    buffer_.assign(kInputBufferSize, 0);
    parse_ = filled_ = 0;
    failed_ = false;
    skipped_ = 0;
    resumed_ = false;
    // This mode opens an existing file without emptying it and fails when there is none, so a
    // resumable file survives until TryResume has judged it.
    avi_ = std::fopen(path.c_str(), "r+b");
    if (avi_ && TryResume()) {
        resumed_ = true;
        return true;
    }
    // TryResume can fail after it has opened the index and filled in counters, so both files are
    // closed here and the counters and parameters reset below.
    if (avi_) std::fclose(avi_);
    if (index_) std::fclose(index_);
    index_ = nullptr;
    avi_ = std::fopen(path.c_str(), "w+b");
    index_ = std::fopen(indexPath_.c_str(), "w+b");
    if (!avi_ || !index_) {
        Close();
        return false;
    }
    counters_ = {};
    std::memset(video_, 0, sizeof video_);
    std::memset(audio_, 0, sizeof audio_);
    videoSeen_ = false;
    headerPending_ = true;
    return true;
}

// Resumes only from a file this writer finished: RIFF header, state block
// and sizes must agree with the file.
bool CDvrAviWriter::TryResume() {
    std::uint8_t head[kDataOffset];
    if (std::fread(head, 1, sizeof head, avi_) != sizeof head) return false;
    if (std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "AVI ", 4) != 0 ||
        std::memcmp(head + kMoviOffset, "LIST", 4) != 0 || std::memcmp(head + kMoviOffset + 8, "movi", 4) != 0)
        return false;
    // The block is read in the order Finish writes it: 5 video words at 0, 9 audio words at 20,
    // then 5 counters from 56 to 76. A change on one side needs the same change on the other.
    const std::uint8_t* state = head + kStateOffset;
    for (int i = 0; i < 5; ++i) video_[i] = Read32(state + 4 * i);
    for (int i = 0; i < 9; ++i) audio_[i] = Read32(state + 20 + 4 * i);
    counters_.chunks = Read32(state + 56);
    counters_.audioChunks = Read32(state + 60);
    counters_.videoFrames = Read32(state + 64);
    counters_.dataBytes = Read32(state + 68);
    counters_.inputConsumed = Read32(state + 72);
    const std::uint64_t size = FileSize(avi_);
    // With 5000 data bytes and 10 chunks the index starts at 5512 and holds 160 bytes. The file
    // must then be 5680 bytes long, with 5672 in the RIFF size and 5004 in the movi size.
    const std::uint64_t indexAt = kDataOffset + std::uint64_t(counters_.dataBytes);
    const std::uint64_t indexBytes = 16ull * counters_.chunks;
    if (counters_.chunks != counters_.audioChunks + counters_.videoFrames || size != indexAt + 8 + indexBytes ||
        Read32(head + 4) != indexAt + indexBytes || Read32(head + kMoviOffset + 4) != counters_.dataBytes + 4 ||
        counters_.inputConsumed < common::kDvrHeaderSize)
        return false;
    std::uint8_t idx[8];
    std::fseek(avi_, long(indexAt), SEEK_SET);
    if (std::fread(idx, 1, 8, avi_) != 8 || std::memcmp(idx, "idx1", 4) != 0 || Read32(idx + 4) != indexBytes)
        return false;
    // Close removed the index file, so it is rebuilt from the index inside the AVI. New entries
    // then follow the old ones.
    index_ = std::fopen(indexPath_.c_str(), "w+b");
    if (!index_) return false;
    std::vector<std::uint8_t> entries(indexBytes);
    if (indexBytes && (std::fread(entries.data(), 1, entries.size(), avi_) != entries.size() ||
                       std::fwrite(entries.data(), 1, entries.size(), index_) != entries.size()))
        return false;
    for (std::size_t at = 0; at + 16 <= entries.size(); at += 16) {
        if (std::memcmp(entries.data() + at, "01wb", 4) == 0) counters_.audioBytes += Read32(entries.data() + at + 12);
    }
    // New chunks go where the old index begins and overwrite it; Finish writes a complete one
    // behind them. The seek is also required by stdio between reading and writing the same file.
    std::fseek(avi_, long(indexAt), SEEK_SET);
    headerPending_ = false;
    videoSeen_ = counters_.videoFrames > 0;
    return true;
}

// Input may be cut at any point, even inside a chunk head; what Parse cannot use yet stays in the
// buffer. Input larger than the free space goes through in several rounds.
bool CDvrAviWriter::Append(const std::uint8_t* data, std::size_t length) {
    if (!avi_ || failed_) return false;
    while (length > 0) {
        if (filled_ == buffer_.size() || buffer_.size() - filled_ < length) {
            // Move the unparsed bytes to the front.
            std::memmove(buffer_.data(), buffer_.data() + parse_, filled_ - parse_);
            filled_ -= parse_;
            parse_ = 0;
        }
        const std::size_t take = std::min(length, buffer_.size() - filled_);
        std::memcpy(buffer_.data() + filled_, data, take);
        filled_ += take;
        data += take;
        length -= take;
        Parse();
        if (failed_) return false;
    }
    return true;
}

void CDvrAviWriter::Parse() {
    if (headerPending_) {
        if (filled_ - parse_ < common::kDvrHeaderSize) return;
        const std::span<const std::uint8_t> header(buffer_.data() + parse_, common::kDvrHeaderSize);
        const auto info = common::ReadDvrHeader(header, channel_);
        const auto size = common::DvrResolution(info.resolutionCode);
        const std::uint32_t rate = info.frameRate > 0 ? std::uint32_t(info.frameRate) : 25;  // never 0
        const std::uint32_t v[5] = {0, std::uint32_t(size.height), std::uint32_t(size.width), 0, rate};
        const std::uint32_t a[9] = {8, info.audioSampleRate, std::uint32_t(info.audioBits), info.audioBitRate,
                                    2, std::uint32_t(info.audioChannels), 0, 0, 0};
        std::memcpy(video_, v, sizeof v);
        std::memcpy(audio_, a, sizeof a);
        // Placeholder for the headers Finish writes.
        std::fseek(avi_, 0, SEEK_SET);
        // Chunks follow directly behind these bytes, while Finish counts from kDataOffset, so the
        // stream header and the reserved area must have the same size.
        if (std::fwrite(header.data(), 1, header.size(), avi_) != header.size()) {
            failed_ = true;
            return;
        }
        parse_ += common::kDvrHeaderSize;
        counters_.inputConsumed += std::uint32_t(common::kDvrHeaderSize);
        headerPending_ = false;
    }
    while (parse_ < filled_) {
        const std::span<const std::uint8_t> rest(buffer_.data() + parse_, filled_ - parse_);
        if (rest.size() < common::kDvrAudioHeadSize) return;
        // A video head is longer than an audio head. If the first bytes look like video, parsing
        // waits for the longer one, so that the span is not judged from a partial head.
        const bool maybeVideo = rest[0] >= '0' && rest[0] <= '3' && (rest[1] == '0' || rest[1] == '1') && rest[2] == 'd';
        if (maybeVideo && rest.size() < common::kDvrVideoHeadSize) return;
        common::DvrChunkKind kind{};
        const std::size_t span = common::DvrChunkSpan(rest, &kind);
        if (span == 0) {
            // No chunk starts here, so the search moves on by one byte. Skipped bytes count as
            // consumed too, because InputConsumed() has to stay a true offset in the DVR file.
            ++parse_;
            ++skipped_;
            ++counters_.inputConsumed;
            continue;
        }
        if (span > rest.size()) return;  // wait for the rest of the chunk
        common::CDvrChunkReader reader(rest.first(span));
        const auto chunk = reader.Next();
        if (chunk && kind == common::DvrChunkKind::Video) {
            if (!WriteChunk("00dc", chunk->payload.data(), std::uint32_t(chunk->payload.size()),
                            chunk->keyFrame ? common::kAviKeyFrameFlag : 0))
                return;
            ++counters_.videoFrames;
            videoSeen_ = true;
        } else if (chunk) {
            if (!audioDecoder_) audioDecoder_ = std::make_unique<CDvrAudioDecoder>();
            std::vector<std::uint8_t> pcm;
            // A frame the decoder refuses is dropped.
            if (audioDecoder_->Decode(chunk->payload, pcm) && videoSeen_) {
                if (!WriteChunk("01wb", pcm.data(), std::uint32_t(pcm.size()), common::kAviKeyFrameFlag)) return;
                ++counters_.audioChunks;
                counters_.audioBytes += pcm.size();
            }
        }
        parse_ += span;
        // Counted only once the chunk has been dealt with. A chunk still incomplete in the buffer
        // at Close is not included, so a resumed download fetches it again from its start.
        counters_.inputConsumed += std::uint32_t(span);
    }
}

bool CDvrAviWriter::WriteChunk(const char tag[4], const std::uint8_t* payload, std::uint32_t length,
                               std::uint32_t flags) {
    std::uint8_t head[8];
    std::memcpy(head, tag, 4);
    Put32(head + 4, length);
    const std::uint8_t pad = 0;
    std::uint8_t entry[16];
    std::memcpy(entry, tag, 4);
    Put32(entry + 4, flags);
    // Index offsets count from the "movi" tag at 508. The first chunk starts at 512, so its entry
    // says 4.
    Put32(entry + 8, counters_.dataBytes + 4);
    Put32(entry + 12, length);
    // Chunks start at even offsets, so an odd length gets a zero byte behind it. The length in the
    // chunk head and in the index stays the real one.
    if (std::fwrite(head, 1, 8, avi_) != 8 || (length && std::fwrite(payload, 1, length, avi_) != length) ||
        ((length & 1) && std::fwrite(&pad, 1, 1, avi_) != 1) || std::fwrite(entry, 1, 16, index_) != 16) {
        failed_ = true;
        return false;
    }
    // Head, payload and padding: a payload of 101 bytes adds 8 + 102 = 110.
    counters_.dataBytes += 8 + ((length + 1) & ~1u);
    ++counters_.chunks;
    return true;
}

// Builds the 512 reserved bytes in memory, writes them over the placeholder, then adds the index
// behind the data. Streams without chunks get no header list.
bool CDvrAviWriter::Finish() {
    if (headerPending_) return true;  // no stream header: no AVI headers either
    std::uint8_t head[kDataOffset] = {};
    const std::uint32_t width = video_[2], height = video_[1], rate = video_[4] ? video_[4] : 25;
    const std::uint32_t streams = (counters_.videoFrames > 0) + (counters_.audioChunks > 0);
    Block block(head);
    // The RIFF size leaves out its own 8 bytes, which cancel against the 8-byte head of the index;
    // that is why neither appears in the sum.
    block.Tag("RIFF").U32(kDataOffset + counters_.dataBytes + 16 * counters_.chunks).Tag("AVI ");
    block.Tag("LIST").U32(480).Tag("hdrl");
    block.Tag("avih").U32(56).U32(1000000 / rate).U32(0xFFFFFFFFu).U32(0).U32(0x910).U32(counters_.videoFrames);
    block.U32(0).U32(streams).U32(1000000).U32(width).U32(height).U32(0).U32(0).U32(0).U32(0);
    if (counters_.videoFrames > 0) {
        block.Tag("LIST").U32(116).Tag("strl");
        // The frame rate is the second value divided by the first: 25 frames give 25000 / 1000.
        // The main header above states the same as 40000 microseconds per frame.
        block.Tag("strh").U32(56).Tag("vids").Tag("H264").U32(0).U16(0).U16(0).U32(0).U32(1000).U32(rate * 1000);
        block.U32(0).U32(counters_.videoFrames).U32(1000000).U32(0xFFFFFFFFu).U32(0);
        block.U16(0).U16(0).U16(std::uint16_t(width)).U16(std::uint16_t(height));
        // The 40-byte bitmap header ends with four zero words after the image size.
        block.Tag("strf").U32(40).U32(40).U32(width).U32(height).U16(1).U16(24).Tag("H264").U32(width * height);
        block.U32(0).U32(0).U32(0).U32(0);
    }
    // Parse writes no sound before the first video frame, so the audio list comes second and
    // matches the stream number in "01wb".
    if (counters_.audioChunks > 0) {
        const std::uint32_t sampleRate = audio_[1], bits = audio_[2], bitRate = audio_[3], channels = audio_[5];
        block.Tag("LIST").U32(94).Tag("strl");
        // 16-bit PCM in blocks of 2 bytes: length and sample size count samples.
        const auto samples = static_cast<std::uint32_t>(counters_.audioBytes / 2);
        block.Tag("strh").U32(56).Tag("auds").U32(0).U32(0).U16(0).U16(0).U32(0).U32(1).U32(sampleRate);
        block.U32(0).U32(samples).U32(1000000).U32(0xFFFFFFFFu).U32(2).U32(0).U32(0);
        block.Tag("strf").U32(18).U16(1).U16(std::uint16_t(channels)).U32(sampleRate).U32(bitRate / 8);
        block.U16(2).U16(std::uint16_t(bits)).U16(0);
    }
    const std::uint32_t listEnd = std::uint32_t(block.At() - head);
    // Fills the gap up to the movi list at 500. With both streams the lists end at 314, so the
    // chunk holds 178 bytes from 322 on; without audio they end at 212 and it holds 280. The hdrl
    // size of 480 therefore stays right in both cases.
    block.Tag("JUNK").U32(492 - listEnd);
    // 19 words from 400 to 476, inside the JUNK chunk in either case, where players pass over
    // them.
    Block state(head + kStateOffset);
    for (std::uint32_t v : video_) state.U32(v);
    for (std::uint32_t a : audio_) state.U32(a);
    state.U32(counters_.chunks).U32(counters_.audioChunks).U32(counters_.videoFrames).U32(counters_.dataBytes);
    state.U32(counters_.inputConsumed);
    Block(head + kMoviOffset).Tag("LIST").U32(counters_.dataBytes + 4).Tag("movi");

    bool ok = std::fseek(avi_, 0, SEEK_SET) == 0 && std::fwrite(head, 1, sizeof head, avi_) == sizeof head;
    std::uint8_t idx[8];
    std::memcpy(idx, "idx1", 4);
    Put32(idx + 4, 16 * counters_.chunks);
    ok = ok && std::fseek(avi_, long(kDataOffset + counters_.dataBytes), SEEK_SET) == 0 &&
         std::fwrite(idx, 1, 8, avi_) == 8;
    // The index file has only been written so far; stdio needs the flush or seek before it can be
    // read from the start.
    std::fflush(index_);
    std::fseek(index_, 0, SEEK_SET);
    std::vector<std::uint8_t> copy(65536);
    while (ok) {
        const std::size_t n = std::fread(copy.data(), 1, copy.size(), index_);
        if (n == 0) break;
        ok = std::fwrite(copy.data(), 1, n, avi_) == n;
    }
    // ftruncate works on the descriptor below stdio's buffer, so buffered bytes have to reach the
    // file before it is cut.
    std::fflush(avi_);
    // A resumed file that was longer than what it holds now is cut.
    const long end = std::ftell(avi_);
    if (ok && end >= 0) ok = ftruncate(fileno(avi_), end) == 0;
    return ok;
}

// May be called repeatedly; a call with nothing open returns true. Headers are written only if
// both files are open and no write has failed, but the index file is removed in any case. The
// counters are kept, so InputConsumed() and the frame counts can still be read afterwards.
bool CDvrAviWriter::Close() {
    if (!avi_ && !index_) return true;
    bool ok = true;
    if (avi_ && index_ && !failed_) ok = Finish();
    if (avi_) std::fclose(avi_);
    if (index_) std::fclose(index_);
    avi_ = index_ = nullptr;
    std::error_code ignored;
    std::filesystem::remove(indexPath_, ignored);
    buffer_.clear();
    buffer_.shrink_to_fit();
    audioDecoder_.reset();
    return ok && !failed_;
}

}  // namespace dravon
