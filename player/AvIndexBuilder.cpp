/*
 * Walks the file from header to header and notes, for key frames, the offset, the time since the
 * key frame before and how many other frames follow. The walk ends at the first short read or bad
 * header, and what was found by then goes to CAvFileSource::IndexReady, called on this thread.
 */
#include "player/AvIndexBuilder.h"

#include "common/StreamFrame.h"
#include "player/AvFileSource.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <utility>

namespace player {

CAvIndexBuilder::CAvIndexBuilder(CAvFileSource& source, std::string path, std::uint32_t firstTime)
    : source_(source), path_(std::move(path)), firstTime_(firstTime) {}

CAvIndexBuilder::~CAvIndexBuilder() { Stop(); }

int CAvIndexBuilder::Run() {
    const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    std::vector<common::AvIndexEntry> entries;
    std::uint64_t offset = 0;
    std::uint32_t previousKey = firstTime_;
    std::uint32_t lastStart = 0;
    std::array<std::uint8_t, common::kStreamFrameHeaderSize> head{};
    std::array<std::uint8_t, 4> start{};
    while (Running()) {
        if (::pread(fd, head.data(), head.size(), static_cast<off_t>(offset)) != static_cast<ssize_t>(head.size()))
            break;
        const common::StreamFrameHeader h = common::StreamFrameHeader::Decode(head.data());
        const std::uint32_t length = h.PayloadLength();
        if (!h.HasMagic() || length > common::kMaxCameraPiece) break;
        bool frameStart = h.IsVideo() && h.IsFrameStart();
        if (h.IsVideo() && !frameStart && h.IsLastPiece() && length >= 4 &&
            ::pread(fd, start.data(), 4, static_cast<off_t>(offset + head.size())) == 4) {
            frameStart = start[0] == 0 && start[1] == 0 && start[2] == 1 &&
                         (start[3] == 0x41 || start[3] == 0x65 || start[3] == 0xB6);
        }
        if (frameStart) {
            if (h.IsNonKey()) {
                if (!entries.empty() && entries.back().nonKeyCount < 0xFFFF) ++entries.back().nonKeyCount;
            } else if (offset <= 0xFFFFFFFFu) {
                common::AvIndexEntry e;
                // Offsets are kept in 32 bits, so a key frame beyond 4 GiB gets no entry.
                e.offset = static_cast<std::uint32_t>(offset);
                // With a first time of 100, key frames at 100, 102 and 105 give 0, 2 and 3. A time
                // that steps back gives 0, and a long gap is held at 65535.
                e.seconds = static_cast<std::uint16_t>(h.time >= previousKey ? std::min<std::uint32_t>(h.time - previousKey, 0xFFFF) : 0);
                previousKey = h.time;
                entries.push_back(e);
            }
            lastStart = h.time;
        }
        offset += head.size() + length;
    }
    ::close(fd);
    // A stop throws the unfinished list away. A last time of zero is passed as 1, because a zero
    // word means no index to the source.
    if (Running() && !entries.empty()) source_.IndexReady(std::move(entries), lastStart != 0 ? lastStart : 1);
    return 0;
}

}  // namespace player
