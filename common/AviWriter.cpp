/*
 * Streams chunks to disk while collecting their index entries in memory, then puts the index
 * behind the chunks and rewrites the headers with the final counts and sizes. Open writes
 * provisional headers, WriteVideo and WriteAudio both go through WriteChunk, and Checkpoint and
 * Close both complete the file through WriteTail. They share fileSize_, the end of the chunks
 * without the index, which is where the next chunk or the index goes. After a failed chunk write
 * or checkpoint, failed_ blocks further writing until the next Open.
 */
#include "common/AviWriter.h"

#include <algorithm>

namespace common {

namespace {

// Appends little-endian values to a vector it only refers to, so that vector must outlive it. A
// size not yet known is written as 0 and its position, taken from Size beforehand, is handed to
// PatchU32 later.
class Bytes {
public:
    explicit Bytes(std::vector<std::uint8_t>& out) : out_(out) {}
    void U32(std::uint32_t v) {
        for (int i = 0; i < 4; ++i) out_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
    void U16(std::uint16_t v) {
        out_.push_back(static_cast<std::uint8_t>(v));
        out_.push_back(static_cast<std::uint8_t>(v >> 8));
    }
    std::size_t Size() const { return out_.size(); }
    void PatchU32(std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) out_[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    }

private:
    std::vector<std::uint8_t>& out_;
};

// The digits are stream numbers and must match the order in which BuildHeaders writes the stream
// lists: video first, audio second.
constexpr std::uint32_t kVideoChunk = FourCC('0', '0', 'd', 'c');
constexpr std::uint32_t kAudioChunk = FourCC('0', '1', 'w', 'b');

}  // namespace

// Completes a file still open, but the result is lost; call Close to learn whether it worked.
CAviWriter::~CAviWriter() { Close(); }

bool CAviWriter::Open(const std::string& path, const AviVideoFormat& video,
                      const std::optional<AviAudioFormat>& audio) {
    Close();
    // Checked before fopen, whose "wb" mode empties an existing file. Rate and scale are also
    // divisors in BuildHeaders.
    if (video.width <= 0 || video.height <= 0 || video.rate == 0 || video.scale == 0) return false;
    if (audio && (audio->channels == 0 || audio->bitsPerSample == 0 || audio->samplesPerSecond == 0)) return false;
    file_ = std::fopen(path.c_str(), "wb");
    if (file_ == nullptr) return false;
    video_ = video;
    audio_ = audio;
    index_.clear();
    videoFrames_ = 0;
    audioBytes_ = 0;
    maxChunk_ = 0;
    failed_ = false;
    // Holds the place at the front of the file; WriteTail later writes headers of the same length
    // over it.
    const std::vector<std::uint8_t> headers = BuildHeaders(false);
    if (std::fwrite(headers.data(), 1, headers.size(), file_) != headers.size()) {
        std::fclose(file_);
        file_ = nullptr;
        return false;
    }
    fileSize_ = headers.size();
    // The headers end with the 'movi' fourcc. Without audio they take 224 bytes, so it lies at
    // 220.
    moviStart_ = headers.size() - 4;
    return true;
}

// The length depends only on whether there is audio, not on the counts or on complete. This must
// stay so, or the rewritten headers would run into the first chunk.
std::vector<std::uint8_t> CAviWriter::BuildHeaders(bool complete) const {
    std::vector<std::uint8_t> out;
    Bytes b(out);
    const bool withAudio = audio_.has_value();
    const std::uint32_t frames = videoFrames_;
    const std::uint32_t bytesPerSecond =
        withAudio ? audio_->samplesPerSecond * audio_->BlockAlign() : 0;

    b.U32(FourCC("RIFF"));
    const std::size_t riffSize = b.Size();
    b.U32(0);
    b.U32(FourCC("AVI "));

    b.U32(FourCC("LIST"));
    const std::size_t hdrlSize = b.Size();
    b.U32(0);
    b.U32(FourCC("hdrl"));

    b.U32(FourCC("avih"));
    b.U32(kAviMainHeaderSize);
    // 25000 / 1000 gives 40000. The product is 64-bit because a scale above 4294 would overflow 32
    // bits.
    b.U32(static_cast<std::uint32_t>(1000000ull * video_.scale / video_.rate));  // microseconds a frame
    // The division drops any fraction, so one frame is added: 30000 / 1001 gives 29 and counts as
    // 30 chunks of the largest size.
    b.U32(bytesPerSecond + maxChunk_ * (video_.rate / video_.scale + 1));
    b.U32(0);                // padding granularity
    b.U32(0x10 | 0x100);     // has index, interleaved
    b.U32(frames);
    b.U32(0);                // initial frames
    b.U32(withAudio ? 2 : 1);
    b.U32(maxChunk_);
    b.U32(static_cast<std::uint32_t>(video_.width));
    b.U32(static_cast<std::uint32_t>(video_.height));
    for (int i = 0; i < 4; ++i) b.U32(0);

    // Video stream.
    b.U32(FourCC("LIST"));
    // The list type, then two chunk headers with their bodies: 4 + 8 + 56 + 8 + 40 = 116. Must
    // change along with the fields below.
    b.U32(4 + 8 + kAviStreamHeaderSize + 8 + kAviBitmapHeaderSize);
    b.U32(FourCC("strl"));
    b.U32(FourCC("strh"));
    b.U32(kAviStreamHeaderSize);
    b.U32(FourCC("vids"));
    b.U32(video_.handler);
    b.U32(0);  // flags
    b.U16(0);  // priority
    b.U16(0);  // language
    b.U32(0);  // initial frames
    b.U32(video_.scale);
    b.U32(video_.rate);
    b.U32(0);  // start
    b.U32(frames);
    b.U32(maxChunk_);
    b.U32(0xFFFFFFFFu);  // quality: default
    b.U32(0);            // sample size: varies
    b.U16(0);
    b.U16(0);
    b.U16(static_cast<std::uint16_t>(video_.width));
    b.U16(static_cast<std::uint16_t>(video_.height));
    b.U32(FourCC("strf"));
    b.U32(kAviBitmapHeaderSize);
    b.U32(kAviBitmapHeaderSize);
    b.U32(static_cast<std::uint32_t>(video_.width));
    b.U32(static_cast<std::uint32_t>(video_.height));
    b.U16(1);   // planes
    b.U16(24);  // bits a pixel
    b.U32(video_.compression);
    // Rows of 24-bit pixels are rounded up to a multiple of 4 bytes: a width of 5 needs 15 and
    // takes 16.
    const std::uint32_t stride = (static_cast<std::uint32_t>(video_.width) * 3 + 3) & ~3u;
    b.U32(stride * static_cast<std::uint32_t>(video_.height));
    b.U32(0);
    b.U32(0);
    b.U32(0);
    b.U32(0);

    if (withAudio) {
        const std::uint16_t align = audio_->BlockAlign();
        b.U32(FourCC("LIST"));
        b.U32(4 + 8 + kAviStreamHeaderSize + 8 + kAviWaveFormatSize);
        b.U32(FourCC("strl"));
        b.U32(FourCC("strh"));
        b.U32(kAviStreamHeaderSize);
        b.U32(FourCC("auds"));
        b.U32(0);
        b.U32(0);
        b.U16(0);
        b.U16(0);
        b.U32(0);
        // Rate divided by scale gives samples a second: 8000 Hz mono with 16 bits has align 2 and
        // rate 16000. The length below counts in the same unit, so 16000 bytes are 8000.
        b.U32(align);                              // scale
        b.U32(audio_->samplesPerSecond * align);   // rate: bytes a second
        b.U32(0);
        b.U32(static_cast<std::uint32_t>(audioBytes_ / align));
        b.U32(bytesPerSecond);
        b.U32(0xFFFFFFFFu);
        b.U32(align);  // sample size
        b.U16(0);
        b.U16(0);
        b.U16(0);
        b.U16(0);
        b.U32(FourCC("strf"));
        b.U32(kAviWaveFormatSize);
        b.U16(audio_->formatTag);
        b.U16(audio_->channels);
        b.U32(audio_->samplesPerSecond);
        b.U32(bytesPerSecond);
        b.U16(align);
        b.U16(audio_->bitsPerSample);
        b.U16(0);  // no extra bytes
    }
    // A size field counts neither itself nor the id before it, hence the 4.
    b.PatchU32(hdrlSize, static_cast<std::uint32_t>(b.Size() - hdrlSize - 4));

    b.U32(FourCC("LIST"));
    // The 4 is the 'movi' fourcc, the rest the chunks. One 5-byte frame after 224 header bytes
    // ends at 238, which gives 4 + 14 = 18.
    b.U32(static_cast<std::uint32_t>(4 + (complete ? fileSize_ - moviStart_ - 4 : 0)));
    b.U32(FourCC("movi"));
    // The finished file also holds the 'idx1' header and the entries: 238 + 8 + 16 = 262, stored
    // as 254 because the first 8 bytes do not count.
    const std::uint64_t total = complete ? fileSize_ + 8 + index_.size() : out.size();
    b.PatchU32(riffSize, static_cast<std::uint32_t>(total - 8));
    return out;
}

bool CAviWriter::WriteChunk(std::uint32_t id, const std::uint8_t* data, std::size_t size, std::uint32_t flags) {
    if (file_ == nullptr || failed_) return false;
    const std::uint64_t padded = size + (size & 1u);
    const std::uint64_t indexAfter = index_.size() + kAviIndexEntrySize;
    // Counts the index too, including the entry for this chunk, so the tail still fits after the
    // last accepted one. A refusal leaves failed_ alone, and the file can still be closed
    // properly.
    if (fileSize_ + 8 + padded + 8 + indexAfter > kMaxFileSize) return false;
    std::uint8_t head[8];
    const auto put = [](std::uint8_t* p, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    put(head, id);
    put(head + 4, static_cast<std::uint32_t>(size));
    const std::uint8_t pad = 0;
    if (std::fwrite(head, 1, 8, file_) != 8 || (size != 0 && std::fwrite(data, 1, size, file_) != size) ||
        ((size & 1u) && std::fwrite(&pad, 1, 1, file_) != 1)) {
        // Part of the chunk may be on disk and the file position is no longer known, so nothing
        // more may follow.
        failed_ = true;
        return false;
    }
    std::uint8_t entry[kAviIndexEntrySize];
    put(entry, id);
    put(entry + 4, flags);
    // Relative to the 'movi' fourcc and pointing at the chunk header; the first chunk gets 224 -
    // 220 = 4. The size stored next leaves out the pad byte.
    put(entry + 8, static_cast<std::uint32_t>(fileSize_ - moviStart_));
    put(entry + 12, static_cast<std::uint32_t>(size));
    index_.insert(index_.end(), entry, entry + kAviIndexEntrySize);
    fileSize_ += 8 + padded;
    maxChunk_ = std::max(maxChunk_, static_cast<std::uint32_t>(size));
    return true;
}

bool CAviWriter::WriteVideo(const std::uint8_t* data, std::size_t size, bool keyFrame) {
    if (!WriteChunk(kVideoChunk, data, size, keyFrame ? kAviKeyFrameFlag : 0)) return false;
    ++videoFrames_;
    return true;
}

bool CAviWriter::WriteAudio(const std::uint8_t* data, std::size_t size) {
    if (!audio_) return false;
    const std::size_t align = audio_->BlockAlign();
    size -= size % align;  // whole samples only
    // Less than one whole sample writes nothing and still counts as success.
    if (size == 0) return true;
    // PCM needs no earlier chunk to be decoded, so each audio chunk is flagged as a key frame.
    if (!WriteChunk(kAudioChunk, data, size, kAviKeyFrameFlag)) return false;
    audioBytes_ += size;
    return true;
}

void CAviWriter::SetVideoRate(std::uint32_t rate, std::uint32_t scale) {
    // A zero would end up as a divisor in BuildHeaders, so such a call keeps the previous rate.
    if (rate != 0 && scale != 0) {
        video_.rate = rate;
        video_.scale = scale;
    }
}

bool CAviWriter::WriteTail() {
    std::uint8_t head[8];
    const auto put = [](std::uint8_t* p, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    put(head, FourCC("idx1"));
    put(head + 4, static_cast<std::uint32_t>(index_.size()));
    // Starts at the end of the chunks and so covers the index of an earlier Checkpoint, which
    // began no later and was no longer. kMaxFileSize keeps the offset within a 32-bit long.
    if (std::fseek(file_, static_cast<long>(fileSize_), SEEK_SET) != 0 || std::fwrite(head, 1, 8, file_) != 8 ||
        (!index_.empty() && std::fwrite(index_.data(), 1, index_.size(), file_) != index_.size()))
        return false;
    const std::vector<std::uint8_t> headers = BuildHeaders(true);
    // Leaves the file position behind the headers, so a caller that goes on writing must seek
    // first.
    return std::fseek(file_, 0, SEEK_SET) == 0 &&
           std::fwrite(headers.data(), 1, headers.size(), file_) == headers.size();
}

bool CAviWriter::Checkpoint() {
    if (file_ == nullptr || failed_) return false;
    // The next chunk goes where the index now starts.
    const bool ok = WriteTail() && std::fflush(file_) == 0 &&
                    std::fseek(file_, static_cast<long>(fileSize_), SEEK_SET) == 0;
    if (!ok) failed_ = true;
    return ok;
}

// Closing with no file open succeeds. After a failure the tail is left out but the file is still
// closed. The frame, byte and size counters stay readable until the next Open.
bool CAviWriter::Close() {
    if (file_ == nullptr) return true;
    bool ok = !failed_ && WriteTail();
    // Buffered data may reach the disk only here, so a failure counts against the result.
    if (std::fclose(file_) != 0) ok = false;
    file_ = nullptr;
    index_.clear();
    return ok;
}

}  // namespace common
