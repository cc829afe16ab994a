/*
 * Writes, reads and rebuilds the index trailer at the end of a recording, which is otherwise a run
 * of stream frame records. Reading goes backwards: the fixed-size tail gives the entry count, and
 * that gives the place where the trailer begins. The scan instead walks the record headers
 * forwards and derives the same index from the frames it finds whole. Repair joins the two: it
 * scans, cuts the file after the last whole frame and appends a new trailer. Reads and writes name
 * their offsets, so the descriptor's file position is neither used nor moved.
 */
#include "common/AvRecordFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "common/StreamFrame.h"

namespace common {

// The sizeof of each marker includes a closing null that does not go to disk.
static_assert(sizeof(kAvIndexBegin) - 1 == kAvIndexBeginSize);
static_assert(sizeof(kAvIndexEnd) - 1 == kAvIndexEndSize);
// The 12 bytes are three 32-bit values: entry count, start time and last time.
static_assert(kAvTrailerFixedSize == kAvIndexBeginSize + 12 + kAvIndexEndSize);
static_assert(sizeof(AvIndexEntry) == AvIndexEntry::kSize, "an entry is 8 bytes on disk");

namespace {

// Low byte first whatever the host's byte order: 0x01020304 is stored as 04 03 02 01.
void PutLe32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
std::uint32_t GetLe32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// Reads exactly `size` bytes at `offset`.
bool ReadAt(int fd, std::uint64_t offset, void* buffer, std::size_t size) {
    auto* p = static_cast<std::uint8_t*>(buffer);
    while (size > 0) {
        const ssize_t n = ::pread(fd, p, size, static_cast<off_t>(offset));
        // A short read just continues the loop; 0 means the end of the file, so a range that runs
        // past it fails as a whole.
        if (n <= 0) return false;
        p += n;
        offset += static_cast<std::uint64_t>(n);
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Owns a descriptor and closes it on every return path. Copying is deleted because two owners
// would close the same number twice; a failed open (negative) is held but not closed.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int Get() const { return fd_; }

private:
    int fd_;
};

}  // namespace

// Offset in bytes 0 to 3, non-key count in 4 and 5, seconds in 6 and 7, low byte first: 300
// seconds become 2C 01. Decode must mirror any change here.
void AvIndexEntry::Encode(std::uint8_t* out) const {
    PutLe32(out, offset);
    out[4] = static_cast<std::uint8_t>(nonKeyCount);
    out[5] = static_cast<std::uint8_t>(nonKeyCount >> 8);
    out[6] = static_cast<std::uint8_t>(seconds);
    out[7] = static_cast<std::uint8_t>(seconds >> 8);
}

AvIndexEntry AvIndexEntry::Decode(const std::uint8_t* in) {
    AvIndexEntry e;
    e.offset = GetLe32(in);
    e.nonKeyCount = static_cast<std::uint16_t>(in[4] | (in[5] << 8));
    e.seconds = static_cast<std::uint16_t>(in[6] | (in[7] << 8));
    return e;
}

void AppendAvTrailer(std::vector<std::uint8_t>& out, const AvIndex& index) {
    const std::size_t start = out.size();
    out.resize(start + kAvTrailerFixedSize + AvIndexEntry::kSize * index.entries.size());
    // Taken after the resize, which may move the buffer.
    std::uint8_t* p = out.data() + start;
    std::memcpy(p, kAvIndexBegin, kAvIndexBeginSize);
    p += kAvIndexBeginSize;
    for (const AvIndexEntry& e : index.entries) {
        e.Encode(p);
        p += AvIndexEntry::kSize;
    }
    PutLe32(p, static_cast<std::uint32_t>(index.entries.size()));
    PutLe32(p + 4, index.startTime);
    PutLe32(p + 8, index.lastTime);
    std::memcpy(p + 12, kAvIndexEnd, kAvIndexEndSize);
}

// Checks only the headers of the first two records and returns the second one's time. The first
// must be small, with a payload of at most 128 bytes; its length locates the second.
std::optional<std::uint32_t> ProbeAvFile(const std::string& path) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.Get() < 0) return std::nullopt;
    std::uint8_t raw[kStreamFrameHeaderSize];
    if (!ReadAt(fd.Get(), 0, raw, sizeof raw)) return std::nullopt;
    const StreamFrameHeader config = StreamFrameHeader::Decode(raw);
    if (!config.HasMagic() || config.PayloadLength() >= 129) return std::nullopt;
    const std::uint64_t second = kStreamFrameHeaderSize + config.PayloadLength();
    if (!ReadAt(fd.Get(), second, raw, sizeof raw)) return std::nullopt;
    const StreamFrameHeader piece = StreamFrameHeader::Decode(raw);
    if (!piece.HasMagic() || piece.PayloadLength() > kMaxCameraPiece) return std::nullopt;
    return piece.time;
}

std::optional<AvIndex> ReadAvIndex(int fd) {
    struct stat st{};
    // Refusing files shorter than an empty trailer also keeps the unsigned subtractions below from
    // wrapping.
    if (fd < 0 || ::fstat(fd, &st) != 0 || st.st_size < static_cast<off_t>(kAvTrailerFixedSize)) return std::nullopt;
    const auto size = static_cast<std::uint64_t>(st.st_size);
    std::uint8_t tail[kAvTrailerTailSize];
    if (!ReadAt(fd, size - kAvTrailerTailSize, tail, sizeof tail)) return std::nullopt;
    if (std::memcmp(tail + 12, kAvIndexEnd, kAvIndexEndSize) != 0) return std::nullopt;
    const std::uint64_t count = GetLe32(tail);
    // The count comes from the file: it must describe a trailer that fits.
    if (count == 0 || count > (size - kAvTrailerFixedSize) / AvIndexEntry::kSize) return std::nullopt;
    // Where the trailer starts, and so the end of the records; entry offsets are checked against
    // it.
    const std::uint64_t begin = size - kAvTrailerFixedSize - AvIndexEntry::kSize * count;
    std::vector<std::uint8_t> body(kAvIndexBeginSize + AvIndexEntry::kSize * count);
    if (!ReadAt(fd, begin, body.data(), body.size())) return std::nullopt;
    if (std::memcmp(body.data(), kAvIndexBegin, kAvIndexBeginSize) != 0) return std::nullopt;
    AvIndex index;
    index.startTime = GetLe32(tail + 4);
    index.lastTime = GetLe32(tail + 8);
    index.entries.reserve(count);
    for (std::uint64_t i = 0; i < count; ++i) {
        const AvIndexEntry entry = AvIndexEntry::Decode(body.data() + kAvIndexBeginSize + AvIndexEntry::kSize * i);
        if (entry.offset >= begin) return std::nullopt;  // points into or past the trailer
        index.entries.push_back(entry);
    }
    return index;
}

// Takes just the two times and the end marker from the end of the file, so the cost does not grow
// with the index. The count, the entries and the begin marker are not checked.
std::optional<RecordTail> ReadRecordTail(int fd) {
    struct stat st{};
    if (fd < 0 || ::fstat(fd, &st) != 0 || st.st_size < static_cast<off_t>(kRecordTailSize)) return std::nullopt;
    std::uint8_t tail[kRecordTailSize];
    if (!ReadAt(fd, static_cast<std::uint64_t>(st.st_size) - kRecordTailSize, tail, sizeof tail)) return std::nullopt;
    if (std::memcmp(tail + 8, kAvIndexEnd, kAvIndexEndSize) != 0) return std::nullopt;
    return RecordTail{GetLe32(tail), GetLe32(tail + 4)};
}

namespace {

// Walks from `offset` with `scan` holding what came before it; at a whole
// frame's end no frame is open, so that is where a scan can go on.
AvRecordScan ScanAvRecordsFrom(int fd, std::uint64_t length, AvRecordScan scan, std::uint64_t offset) {
    // A resumed walk must not take its first record for the file's head, or it would overwrite the
    // start time.
    bool first = offset == 0;
    // The frame being walked: it counts only once a later boundary shows it whole.
    bool inFrame = false;
    bool frameKey = false;
    std::uint32_t frameTime = 0;
    std::uint64_t frameOffset = 0;
    // A reference into the result, so a later resumed scan goes on from the last key frame's time.
    std::uint32_t& lastKeyTime = scan.lastKeyTime;
    auto closeFrame = [&](std::uint64_t end) {
        if (!inFrame) return;
        inFrame = false;
        if (frameKey) {
            // Seconds since the previous key frame, capped at 65535, or 0 if the time went back.
            // Key frames at 1000, 1002 and 995 give 2 for the second and 0 for the third, and the
            // next is measured from 995.
            const std::uint32_t seconds = frameTime >= lastKeyTime ? std::min<std::uint32_t>(frameTime - lastKeyTime, 0xFFFF) : 0;
            scan.index.entries.push_back({static_cast<std::uint32_t>(frameOffset), 0, static_cast<std::uint16_t>(seconds)});
            lastKeyTime = frameTime;
        } else if (!scan.index.entries.empty() && scan.index.entries.back().nonKeyCount < 0xFFFF) {
            // Counts towards the latest key frame and stops at 65535 instead of wrapping. Frames
            // before the first key frame get no entry but still count as whole frames.
            ++scan.index.entries.back().nonKeyCount;
        }
        ++scan.wholeFrames;
        scan.index.lastTime = frameTime;
        scan.wholeFramesEnd = end;
    };
    std::uint8_t raw[kStreamFrameHeaderSize];
    while (offset + kStreamFrameHeaderSize <= length && ReadAt(fd, offset, raw, sizeof raw)) {
        const StreamFrameHeader header = StreamFrameHeader::Decode(raw);
        const std::uint64_t end = offset + kStreamFrameHeaderSize + header.PayloadLength();
        // A record without the magic, or one cut off by the end of the range, ends the walk; what
        // was found before it stands.
        if (!header.HasMagic() || end > length) break;
        bool head = false;
        if (first) {
            // The file's head: the configuration record (or an MJPEG file's first frame) gives its start time.
            scan.index.startTime = lastKeyTime = header.time;
            std::uint8_t payload[kMaxConfigPayload];
            const std::uint32_t n = header.PayloadLength();
            // The size test comes first, so the read cannot overrun the payload buffer.
            head = header.IsVideo() && n <= sizeof payload && ReadAt(fd, offset + kStreamFrameHeaderSize, payload, n) &&
                   IsConfigRecord(payload, n);
        }
        if (header.IsVideo() && header.IsFrameStart() && !head) {
            closeFrame(offset);  // a frame without a last piece ends where the next one starts
            inFrame = true;
            frameKey = !header.IsNonKey();
            frameTime = header.time;
            frameOffset = offset;
        }
        scan.wholeRecordsEnd = end;
        // Audio inside an open frame does not move the whole-frame end, since a cut there would
        // leave part of that frame in the file. Outside a frame, audio and the head record extend
        // it at once.
        if (inFrame) {
            if (header.IsVideo() && header.IsLastPiece()) closeFrame(end);
        } else if (head || header.IsAudio()) {
            scan.wholeFramesEnd = end;
        }
        first = false;
        offset = end;
    }
    // A frame still open here is left out of the counts and the index.
    return scan;
}

}  // namespace

AvRecordScan ScanAvRecords(int fd, std::uint64_t length) { return ScanAvRecordsFrom(fd, length, {}, 0); }

// Goes on from an earlier result, provided the bytes up to its whole-frame end are unchanged. With
// that end at 5000, a length of 9000 walks only from 5000, while a length of 4000 starts over.
AvRecordScan ScanAvRecords(int fd, std::uint64_t length, const AvRecordScan& before) {
    if (before.wholeFrames == 0 || before.wholeFramesEnd > length) return ScanAvRecords(fd, length);
    AvRecordScan scan = before;
    scan.wholeRecordsEnd = before.wholeFramesEnd;  // the walk finds the pieces after it again
    return ScanAvRecordsFrom(fd, length, std::move(scan), before.wholeFramesEnd);
}

// Fills scan even when a later step fails. A file without a single whole frame is refused before
// anything in it is changed.
bool RepairAvFile(int fd, AvRecordScan& scan) {
    struct stat st{};
    if (fd < 0 || ::fstat(fd, &st) != 0) return false;
    scan = ScanAvRecords(fd, static_cast<std::uint64_t>(st.st_size));
    if (scan.wholeFrames == 0) return false;
    // Drops an unfinished frame and any old trailer, so the new one directly follows the last
    // whole frame.
    if (::ftruncate(fd, static_cast<off_t>(scan.wholeFramesEnd)) != 0) return false;
    if (scan.index.entries.empty()) return true;  // no key frame: no trailer, as the recorder writes it
    std::vector<std::uint8_t> trailer;
    AppendAvTrailer(trailer, scan.index);
    std::size_t done = 0;
    while (done < trailer.size()) {
        const ssize_t n = ::pwrite(fd, trailer.data() + done, trailer.size() - done,
                                   static_cast<off_t>(scan.wholeFramesEnd + done));
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return ::fsync(fd) == 0;
}

// Opens and closes the file itself; the descriptor overload leaves closing to its caller.
std::optional<AvIndex> ReadAvIndex(const std::string& path) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.Get() < 0) return std::nullopt;
    return ReadAvIndex(fd.Get());
}

}  // namespace common
