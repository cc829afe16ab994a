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

}  // namespace common
