#include "player/RecordFileTimes.h"

#include "common/AviReader.h"
#include "common/AvRecordFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>

namespace player {

namespace {

// The time of the last video record header in the file, searched backwards
// in 1040-byte blocks that overlap by 16 bytes, each from its end.
std::optional<std::uint32_t> LastVideoTime(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return std::nullopt;
    const std::int64_t size = st.st_size;
    std::array<std::uint8_t, 1040> block{};
    for (std::int64_t back = 1040; back <= size; back += 1024) {
        if (::pread(fd, block.data(), block.size(), size - back) != static_cast<ssize_t>(block.size())) break;
        // The last header of the block is the latest record in it.
        for (std::size_t i = 1024; i-- > 0;) {
            if (block[i] == 0 && block[i + 1] == 0 && block[i + 2] == 1 && block[i + 3] == 0xA5 &&
                (block[i + 4] & 0x3u) == 0) {
                return static_cast<std::uint32_t>(block[i + 12]) | static_cast<std::uint32_t>(block[i + 13]) << 8 |
                       static_cast<std::uint32_t>(block[i + 14]) << 16 | static_cast<std::uint32_t>(block[i + 15]) << 24;
            }
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::int64_t> AvFileSeconds(const std::string& path) {
    const auto start = common::ProbeAvFile(path);
    if (!start) return std::nullopt;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::optional<std::uint32_t> end;
    if (const auto index = common::ReadAvIndex(fd)) end = index->lastTime;
    else end = LastVideoTime(fd);
    ::close(fd);
    if (!end) return std::nullopt;
    const std::int64_t seconds = static_cast<std::int64_t>(*end) - static_cast<std::int64_t>(*start);
    // A corrupt file can put an earlier time at its end; no length is known then.
    if (seconds < 0) return std::nullopt;
    return seconds;
}

std::int32_t AviFileSeconds(const std::string& path) {
    common::CAviReader reader;
    if (!reader.Open(path) || !reader.HasVideo()) return 0;
    const auto& video = *reader.Video();
    if (video.scale == 0 || video.rate / video.scale == 0) return 0;
    return static_cast<std::int32_t>(reader.VideoFrameCount() / (video.rate / video.scale));
}

}  // namespace player
