/*
 * Turns an AVI file into two lists of chunk positions, from which video frames and audio chunks
 * are then read by number. Open walks the top-level chunks and lets ParseHeaders and ParseStream
 * take the formats and stream numbers. Only then does it fill the lists through ParseIndex or,
 * failing that, ScanMovi, because both sort chunks by those stream numbers. File contents are read
 * through ReadAt, which keeps to the file size taken in Open, so ReadVideo and ReadAudio give data
 * only after a successful Open.
 */
#include "common/AviReader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

namespace common {

namespace {

// Built byte by byte, so it needs no alignment and gives the same value on any host. FourCC also
// puts the first character in the low byte, so a chunk id read this way compares directly with it.
std::uint32_t Le32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint16_t Le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

// Two-digit stream number of a chunk id such as "01wb"; -1 when not one.
int StreamOfChunk(std::uint32_t id) {
    // The first character sits in the low byte: "01wb" gives '0' and '1', hence stream 1.
    const char c0 = static_cast<char>(id & 0xFF);
    const char c1 = static_cast<char>((id >> 8) & 0xFF);
    if (c0 < '0' || c0 > '9' || c1 < '0' || c1 > '9') return -1;
    return (c0 - '0') * 10 + (c1 - '0');
}

}  // namespace

CAviReader::~CAviReader() { Close(); }

// Returns every field to its initial state, so Open can start from here and a second call does
// nothing harmful.
void CAviReader::Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    video_.reset();
    audio_.reset();
    videoChunks_.clear();
    audioChunks_.clear();
    videoStream_ = audioStream_ = -1;
    videoLength_ = 0;
    moviFourcc_ = moviEnd_ = fileSize_ = 0;
}

bool CAviReader::ReadAt(std::uint64_t offset, void* buffer, std::size_t size) const {
    // Compares with what is left after offset instead of adding the two, so a huge size cannot
    // wrap around and pass.
    if (offset > fileSize_ || size > fileSize_ - offset) return false;
    auto* p = static_cast<std::uint8_t*>(buffer);
    while (size > 0) {
        const ssize_t n = ::pread(fd_, p, size, static_cast<off_t>(offset));
        // A short read continues with the rest; an error or an unexpected end of file fails the
        // whole request.
        if (n <= 0) return false;
        p += n;
        offset += static_cast<std::uint64_t>(n);
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool CAviReader::Open(const std::string& path) {
    Close();
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) return false;
    struct stat st{};
    if (::fstat(fd_, &st) != 0) {
        Close();
        return false;
    }
    fileSize_ = static_cast<std::uint64_t>(st.st_size);
    std::uint8_t riff[12];
    if (!ReadAt(0, riff, sizeof riff) || Le32(riff) != FourCC("RIFF") || Le32(riff + 8) != FourCC("AVI ")) {
        Close();
        return false;
    }
    // The smaller of the declared and the real end counts: a declared size of 1000 gives 1008, but
    // a file cut at 600 bytes ends the walk at 600. Bytes after the declared end are ignored.
    const std::uint64_t end = std::min<std::uint64_t>(fileSize_, 8ull + Le32(riff + 4));
    std::uint64_t pos = 12;
    // Only remembered during the walk, since its entries can be resolved only once the 'movi'
    // position and the stream numbers are known.
    std::optional<std::pair<std::uint64_t, std::uint32_t>> idx1;
    bool headers = false;
    while (pos + 8 <= end) {
        std::uint8_t head[12];
        if (!ReadAt(pos, head, 8)) break;
        const std::uint32_t id = Le32(head);
        const std::uint32_t size = Le32(head + 4);
        const std::uint64_t body = pos + 8;
        // A LIST carries a four-byte type at the start of its body; it is read into the last third
        // of head.
        const bool list = id == FourCC("LIST") && size >= 4 && ReadAt(body, head + 8, 4);
        if (list && Le32(head + 8) == FourCC("movi")) {
            // A cut recording keeps the chunks that lie inside the file.
            moviFourcc_ = body;
            // When the list runs past the end, nothing can follow it, so the walk stops with the
            // end of the file as the end of 'movi'.
            moviEnd_ = size > end - body ? end : body + size;
            if (size > end - body) break;
        }
        if (size > end - body) break;
        if (list && Le32(head + 8) == FourCC("hdrl")) {
            headers = ParseHeaders(body + 4, body + size);
        } else if (id == FourCC("idx1")) {
            idx1.emplace(body, size);
        }
        // Chunks start at even offsets but the size field leaves out the pad byte: a size of 5
        // moves on by 8 + 6.
        pos = body + size + (size & 1u);
    }
    if (!headers || !video_ || moviFourcc_ == 0) {
        Close();
        return false;
    }
    // An absent, empty or inconsistent index is no reason to refuse the file; the chunks are then
    // found by walking 'movi'.
    if (!(idx1 && ParseIndex(idx1->first, idx1->second)) && !ScanMovi()) {
        Close();
        return false;
    }
    return true;
}

// Numbers the 'strl' lists in file order from 0; chunk ids in 'movi' refer to streams by that
// number. Other header chunks are stepped over, and one that runs past the list fails the parse.
bool CAviReader::ParseHeaders(std::uint64_t pos, std::uint64_t end) {
    int stream = 0;
    while (pos + 8 <= end) {
        std::uint8_t head[8];
        if (!ReadAt(pos, head, 8)) return false;
        const std::uint32_t id = Le32(head);
        const std::uint32_t size = Le32(head + 4);
        const std::uint64_t body = pos + 8;
        if (size > end - body) return false;
        std::uint8_t type[4];
        if (id == FourCC("LIST") && size >= 4 && ReadAt(body, type, 4) && Le32(type) == FourCC("strl")) {
            if (!ParseStream(body + 4, body + size, stream)) return false;
            ++stream;
        }
        pos = body + size + (size & 1u);
    }
    return true;
}

// Needs 'strh' before 'strf', because the stream type read from the first decides how the second
// is understood. Only the first usable video and the first usable audio stream are kept; later
// ones leave the fields untouched.
bool CAviReader::ParseStream(std::uint64_t pos, std::uint64_t end, int stream) {
    std::uint32_t streamType = 0, handler = 0, scale = 0, rate = 0, length = 0;
    while (pos + 8 <= end) {
        std::uint8_t head[8];
        if (!ReadAt(pos, head, 8)) return false;
        const std::uint32_t id = Le32(head);
        const std::uint32_t size = Le32(head + 4);
        const std::uint64_t body = pos + 8;
        if (size > end - body) return false;
        if (id == FourCC("strh") && size >= 36) {
            std::uint8_t h[36];
            if (!ReadAt(body, h, sizeof h)) return false;
            streamType = Le32(h);
            handler = Le32(h + 4);
            scale = Le32(h + 20);
            rate = Le32(h + 24);
            length = Le32(h + 32);
        } else if (id == FourCC("strf")) {
            if (streamType == FourCC("vids") && !video_ && size >= 40) {
                std::uint8_t f[40];
                if (!ReadAt(body, f, sizeof f)) return false;
                AviVideoFormat v;
                v.handler = handler;
                v.width = static_cast<std::int32_t>(Le32(f + 4));
                v.height = static_cast<std::int32_t>(Le32(f + 8));
                v.compression = Le32(f + 16);
                v.rate = rate;
                v.scale = scale;
                video_ = v;
                videoLength_ = length;
                videoStream_ = stream;
            } else if (streamType == FourCC("auds") && !audio_ && size >= 16) {
                std::uint8_t f[16];
                if (!ReadAt(body, f, sizeof f)) return false;
                AviAudioFormat a;
                a.formatTag = Le16(f);
                a.channels = Le16(f + 2);
                a.samplesPerSecond = Le32(f + 4);
                a.bitsPerSample = Le16(f + 14);
                audio_ = a;
                audioStream_ = stream;
            }
        }
        pos = body + size + (size & 1u);
    }
    return true;
}

bool CAviReader::ParseIndex(std::uint64_t offset, std::uint32_t size) {
    const std::uint32_t count = size / kAviIndexEntrySize;
    std::vector<std::uint8_t> raw(static_cast<std::size_t>(count) * kAviIndexEntrySize);
    if (count == 0 || !ReadAt(offset, raw.data(), raw.size())) return false;
    // Offsets are usually from the 'movi' fourcc; a few writers use file offsets.
    const std::uint32_t first = Le32(raw.data() + 8);
    // The first entry decides for the whole index. With 'movi' at 220, a first offset of 4 is
    // relative and gets base 220, while 224 can only be a file offset and gets base 0.
    const std::uint64_t base = first >= moviFourcc_ ? 0 : moviFourcc_;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint8_t* e = raw.data() + i * kAviIndexEntrySize;
        const int stream = StreamOfChunk(Le32(e));
        // Entries point at the chunk header, so 8 is added to reach the data: base 220 and offset
        // 4 give 232.
        const std::uint64_t at = base + Le32(e + 8) + 8;
        const std::uint32_t chunkSize = Le32(e + 12);
        // One entry outside 'movi' or above kMaxChunk rejects the whole index. Chunks already
        // added stay in the lists until ScanMovi clears them.
        if (at < moviFourcc_ + 4 || at > moviEnd_ || chunkSize > moviEnd_ - at || chunkSize > kMaxChunk) return false;
        const Chunk chunk{at, chunkSize, (Le32(e + 4) & kAviKeyFrameFlag) != 0};
        // 'rec ', 'JUNK', 'ix00' … carry no stream number (-1, as a missing stream).
        if (stream >= 0 && stream == videoStream_) videoChunks_.push_back(chunk);
        if (stream >= 0 && stream == audioStream_) audioChunks_.push_back(chunk);
    }
    return true;
}

// Rebuilds both lists from the chunk headers, ending quietly at the first chunk that does not fit,
// so a cut recording keeps what comes before. An empty 'movi' still counts as success.
bool CAviReader::ScanMovi() {
    videoChunks_.clear();
    audioChunks_.clear();
    std::uint64_t pos = moviFourcc_ + 4;
    while (pos + 8 <= moviEnd_) {
        std::uint8_t head[8];
        if (!ReadAt(pos, head, 8)) break;
        const std::uint32_t size = Le32(head + 4);
        const std::uint64_t body = pos + 8;
        if (size > moviEnd_ - body || size > kMaxChunk) break;
        const int stream = StreamOfChunk(Le32(head));
        // Chunk headers carry no key-frame flag, so each chunk found by the scan is marked as one.
        if (stream >= 0 && stream == videoStream_) videoChunks_.push_back({body, size, true});
        if (stream >= 0 && stream == audioStream_) audioChunks_.push_back({body, size, true});
        pos = body + size + (size & 1u);
    }
    return true;
}

bool CAviReader::ReadChunk(const Chunk& chunk, std::vector<std::uint8_t>& out) const {
    // The buffer is resized before the read, so after a false result its contents mean nothing.
    out.resize(chunk.size);
    return chunk.size == 0 || ReadAt(chunk.offset, out.data(), chunk.size);
}

bool CAviReader::ReadVideo(std::size_t index, std::vector<std::uint8_t>& out) const {
    return fd_ >= 0 && index < videoChunks_.size() && ReadChunk(videoChunks_[index], out);
}

bool CAviReader::ReadAudio(std::size_t index, std::vector<std::uint8_t>& out) const {
    return fd_ >= 0 && index < audioChunks_.size() && ReadChunk(audioChunks_[index], out);
}

}  // namespace common
