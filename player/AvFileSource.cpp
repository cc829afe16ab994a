/*
 * Feeds the player queues from a record file, one record at a time. Start takes the index from the
 * trailer or lets a background builder make it; Run then reads at position_, tracks groups and
 * speed, and delivers, so a jump is a new position_ with a matching entry count. The builder's
 * thread shares index_ with the reader: the list may be read only once indexWord_ is seen nonzero,
 * and is filled before that word is stored.
 */
#include "player/AvFileSource.h"

#include "player/AvIndexBuilder.h"
#include "player/PlayerMessages.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <utility>

namespace player {

namespace ff = common::frame_flags;

CAvFileSource::CAvFileSource(DataPathState& state, CVBuffer2& video, CABuffer& audio, CRecorder* recorder,
                             std::string path, const platform::Clock& clock)
    : CStreamSource(state, video, audio, recorder, clock), path_(std::move(path)) {}

CAvFileSource::~CAvFileSource() { Stop(); }

// Reads the header at each entry's offset and checks its magic. One bad entry rejects the whole
// list, and so does an empty list.
bool CAvFileSource::IndexFitsFile(int fd, const std::vector<common::AvIndexEntry>& entries) {
    struct stat st {};
    if (entries.empty() || ::fstat(fd, &st) != 0) return false;
    std::array<std::uint8_t, common::kStreamFrameHeaderSize> head{};
    for (const common::AvIndexEntry& e : entries) {
        // Added in 64 bits, because a 32-bit offset near 0xFFFFFFFF plus the header size would
        // wrap to a small number and pass.
        if (static_cast<std::uint64_t>(e.offset) + head.size() > static_cast<std::uint64_t>(st.st_size)) return false;
        if (::pread(fd, head.data(), head.size(), e.offset) != static_cast<ssize_t>(head.size())) return false;
        if (!common::StreamFrameHeader::Decode(head.data()).HasMagic()) return false;
    }
    return true;
}

bool CAvFileSource::Start() {
    if (fd_ < 0) fd_ = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) return false;
    const auto probed = common::ProbeAvFile(path_);
    if (!probed) {
        PostToControl(kMsgPlayerBadFile);
        return false;
    }
    auto trailer = common::ReadAvIndex(fd_);
    if (trailer && IndexFitsFile(fd_, trailer->entries)) {
        SetFirstTime(trailer->startTime);
        index_ = std::move(trailer->entries);
        // Zero means no index, so the start time stands in for a missing last time. The release
        // store follows the list, for readers that acquire the word in IndexWord.
        indexWord_.store(trailer->lastTime != 0 ? trailer->lastTime : trailer->startTime, std::memory_order_release);
        PostToControl(kMsgPlayerCanRewind);
    } else {
        // Reverse play starts at the end, which needs the index now.
        if (state_.jumpToEnd.load()) return false;
        SetFirstTime(*probed);
        index_.clear();
        // The word may still be set from an earlier run; at zero it makes SeekEntry refuse until
        // IndexReady is called.
        indexWord_.store(0);
        builder_ = std::make_unique<CAvIndexBuilder>(*this, path_, *probed);
        if (!builder_->Start()) return false;
    }
    SetLastTime(FirstTime());
    PostToControl(kMsgPlayerFileBegin);
    position_ = 0;
    return CStreamSource::Start();
}

bool CAvFileSource::Stop(int waitMs) {
    bool inTime = true;
    // The builder goes first because it calls back into this object; the descriptor is closed last
    // because ReadRecord uses it.
    if (builder_) inTime = builder_->Stop(waitMs);
    // The base Stop stands left of the && so that it runs even when the builder was late.
    inTime = CStreamSource::Stop(waitMs) && inTime;
    builder_.reset();
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    return inTime;
}

void CAvFileSource::IndexReady(std::vector<common::AvIndexEntry> entries, std::uint32_t lastTime) {
    // The reader looks at the list only after it sees the word.
    index_ = std::move(entries);
    indexWord_.store(lastTime, std::memory_order_release);
    PostToControl(kMsgPlayerCanRewind);
}

bool CAvFileSource::SeekEntry(int entry) {
    if (IndexWord() == 0 || entry < 0 || static_cast<std::size_t>(entry) >= index_.size()) return false;
    position_ = index_[static_cast<std::size_t>(entry)].offset;
    return true;
}

// A short read, a wrong magic and an oversized length all return false, which Run takes as the end
// of the records. A record without a target is not read, but position_ still passes over it.
bool CAvFileSource::ReadRecord(common::StreamFrameHeader& header, FrameRecord& video, FrameRecord& audio,
                               bool& skipped) {
    std::array<std::uint8_t, common::kStreamFrameHeaderSize> head{};
    if (::pread(fd_, head.data(), head.size(), static_cast<off_t>(position_)) != static_cast<ssize_t>(head.size()))
        return false;
    header = common::StreamFrameHeader::Decode(head.data());
    const std::uint32_t length = header.PayloadLength();
    if (!header.HasMagic() || length > common::kMaxCameraPiece) return false;
    std::uint8_t* target = PieceTarget(header, video, audio);
    skipped = target == nullptr;
    if (target != nullptr && length > 0 &&
        ::pread(fd_, target, length, static_cast<off_t>(position_ + head.size())) != static_cast<ssize_t>(length))
        return false;
    position_ += head.size() + length;
    return true;
}

int CAvFileSource::Run() {
    FrameRecord video, audio;
    GetWritePos(video, audio);
    int entry = 0;     // key frames read (the index entry of the current group + 1)
    bool mark = true;  // reverse play: the next key frame ends a group
    int speed = 1;     // the speed stamp of the current group
    bool ended = false;
    while (Running() && !ended) {
        common::StreamFrameHeader header;
        bool skipped = false;
        if (!ReadRecord(header, video, audio, skipped)) {
            // The end of the records. Backwards, the end counts as the key
            // frame after the last group: the group before the one just
            // played comes next.
            if (speed < 0 && IndexWord() != 0 && mark) {
                // Here entry is one past the group just played: with five groups it is 5 after
                // group 4, and 5 - 2 leads to group 3.
                entry -= 2;
                if (entry < 0) break;
                mark = false;
                SeekEntry(entry);
                continue;
            }
            if (state_.playbackLoop.load()) {
                position_ = 0;
                entry = 0;
                continue;
            }
            break;
        }
        if (skipped) continue;
        if (header.IsAudio()) {
            if (speed != 1) continue;
        } else {
            const std::uint8_t* p = video.data + video.length;
            // A record without the start flag still opens a frame when no piece of the frame is
            // held yet and its payload begins with one of these codes. Setting the flag lets the
            // key frame test below see it.
            if (video.length == 0 && !header.IsFrameStart() && header.PayloadLength() >= 4 && p[0] == 0 &&
                p[1] == 0 && p[2] == 1 && (p[3] == 0xB6 || p[3] == 0x65 || p[3] == 0x41))
                header.SetFlag(ff::kFrameStart, true);
            if (header.IsFrameStart() && !header.IsNonKey()) {
                // The speed is read once per group, so a change waits for the next key frame.
                // Without an index, backward becomes forward: -2 gives 2.
                speed = state_.fileSpeed.load();
                if (speed < 0 && IndexWord() == 0) speed = -speed;
                ++entry;
                if (speed < 0 && mark) {
                    mark = false;
                    // The key frame just read lies after the group played. After group 2, key
                    // frame 3 makes entry 4, and 4 - 3 leads to group 1.
                    entry -= 3;
                    // Before the first group there is nothing more to show
                    // (entry -1 would show the first group twice).
                    if (entry < 0) {
                        ended = true;
                        break;
                    }
                    SeekEntry(entry);
                    continue;
                }
                // After a backward seek mark is false, so the group's own key frame gets through
                // to here and is played; the next one then ends the group.
                mark = true;
            }
        }
        if (header.IsVideo() && header.IsFrameStart()) video.aux = speed;
        if (!DeliverFrame(header, video, audio)) {
            ended = true;
            break;
        }
        if (state_.jumpToEnd.exchange(false) && IndexWord() != 0) {
            // Reverse play from the end: the last group first.
            const int last = static_cast<int>(index_.size()) - 1;
            SeekEntry(last);
            entry = last;
            mark = false;
            speed = state_.fileSpeed.load();
            continue;
        }
        while (Running() && pauseMs.load() > 0) {
            const int step = std::min(10, pauseMs.load());
            Sleep(step);
            // Subtracting keeps any pause added meanwhile. 25 ms is slept as 10, 10 and 5, with
            // Running() checked between steps.
            pauseMs.fetch_sub(step);
        }
        if (header.IsVideo() && header.IsLastPiece() && IndexWord() != 0) {
            // Taken only after a frame's last piece, so a jump does not cut a frame; without an
            // index the request stays pending.
            std::int64_t target = state_.jumpTarget.exchange(-1);
            if (target >= 0) {
                for (std::size_t i = 0; i < index_.size(); ++i) {
                    // Each entry holds the seconds since the key frame before it. With 0, 2, 2, 2
                    // and a target of 3 the remainder runs 3, 1, -1, so play goes on at entry 2. A
                    // target beyond the sum changes nothing.
                    target -= index_[i].seconds;
                    if (target <= 0) {
                        position_ = index_[i].offset;
                        entry = static_cast<int>(i);
                        // What was queued from before the jump is not played.
                        DropQueuedForJump(video, audio);
                        break;
                    }
                }
            }
        }
    }
    if (Running()) PushEndOfStream(video);
    return 0;
}

}  // namespace player
