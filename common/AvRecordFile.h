#pragma once
// The .av record file: the stream's configuration record (a stream piece whose
// time is the file's start time), the stream pieces as received, and, when the
// file holds a key frame, the index trailer:
//
//   offset        size  content
//        0          10  "BEGININDEX"
//       10      8 x N   N AvIndexEntry, in file order
//   10 + 8N          4  u32 N
//   14 + 8N          4  u32 start time (seconds since 1970)
//   18 + 8N          4  u32 time of the last frame start written
//   22 + 8N          8  "ENDINDEX"
//
// All integers little-endian. A reader takes the last 20 bytes first.
//
// AvIndexEntry (one per key-frame start):
//   offset  size  content
//        0     4  u32 file offset of the key frame's first piece (its header)
//        4     2  u16 non-key frame starts that follow it, up to 65535
//        6     2  u16 seconds since the previous entry (first: since the start)

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace common {

inline constexpr char kAvIndexBegin[] = "BEGININDEX";  // 10 bytes on disk, no terminator
inline constexpr char kAvIndexEnd[] = "ENDINDEX";      // 8 bytes on disk
inline constexpr std::size_t kAvIndexBeginSize = 10;
inline constexpr std::size_t kAvIndexEndSize = 8;
inline constexpr std::size_t kAvTrailerTailSize = 20;  // N, start time, last time, "ENDINDEX"
inline constexpr std::size_t kAvTrailerFixedSize = 30;

struct AvIndexEntry {
    std::uint32_t offset = 0;
    std::uint16_t nonKeyCount = 0;
    std::uint16_t seconds = 0;

    static constexpr std::size_t kSize = 8;
    void Encode(std::uint8_t* out) const;
    static AvIndexEntry Decode(const std::uint8_t* in);
    bool operator==(const AvIndexEntry&) const = default;
};

struct AvIndex {
    std::vector<AvIndexEntry> entries;
    std::uint32_t startTime = 0;
    std::uint32_t lastTime = 0;
};

// Appends the trailer for `index` to `out`.
void AppendAvTrailer(std::vector<std::uint8_t>& out, const AvIndex& index);

// The time of the first recorded piece when the file starts with a
// configuration record (payload below 129 bytes) followed by a piece of at
// most 1024 payload bytes; nullopt otherwise.
std::optional<std::uint32_t> ProbeAvFile(const std::string& path);

// The index trailer of a file; nullopt when the file has none, it is cut, or
// its count does not fit the file.
std::optional<AvIndex> ReadAvIndex(const std::string& path);
// The same on an open descriptor (read with pread: its position stays).
std::optional<AvIndex> ReadAvIndex(int fd);

// The last 16 bytes of a finished record file: u32 first time, u32 last
// time, "ENDINDEX". The .av trailer ends so, and the DVR library's .264 files
// carry the same tail.
inline constexpr std::size_t kRecordTailSize = 16;
struct RecordTail {
    std::uint32_t firstTime = 0;
    std::uint32_t lastTime = 0;
};
std::optional<RecordTail> ReadRecordTail(int fd);

// One walk over the pieces of a record file without a trailer (headers only;
// payloads are skipped). It stops at the first piece that is cut, lacks the
// magic or runs past `length` (a crash leaves such a tail, or the zeros of a
// preallocated file).
struct AvRecordScan {
    std::uint64_t wholeRecordsEnd = 0;  // end of the last piece that lies whole in the file
    std::uint64_t wholeFramesEnd = 0;   // end of the last whole frame (or of the audio after it)
    std::uint32_t wholeFrames = 0;      // video frames whose every piece is in the file
    AvIndex index;                      // entries of the whole frames; times of the first piece and last frame
    std::uint32_t lastKeyTime = 0;      // time of the last whole key frame, where a later scan goes on from
};
AvRecordScan ScanAvRecords(int fd, std::uint64_t length);
// The scan of a file that has grown since `before` was scanned from it: it
// goes on from the end of the last whole frame, so its cost is what the
// file grew by. Gives what ScanAvRecords(fd, length) gives.
AvRecordScan ScanAvRecords(int fd, std::uint64_t length, const AvRecordScan& before);

// Finishes a file whose writer died: cuts it after its last whole frame and
// appends the trailer (when a key frame is in it). False, leaving the file
// as it was, when it holds no whole frame or a write fails; `scan` receives
// what was found either way.
bool RepairAvFile(int fd, AvRecordScan& scan);

}  // namespace common
