/*
 * Reads a file in 1024-byte blocks directly into the video queue's write position and cuts it into
 * JPEG pictures at their start and end markers. Start opens the file and then the base class runs
 * Run, which pushes each picture and carries the leftover bytes over to the next write position.
 * At the end of the file it either rewinds, when looping is on, or pushes an end of stream.
 */
#include "player/LocalFileSource.h"

#include "player/PlayerMessages.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <utility>

namespace player {

CLocalFileSource::CLocalFileSource(DataPathState& state, CVBuffer2& video, CABuffer& audio, CRecorder* recorder,
                                   std::string path, const platform::Clock& clock)
    : CStreamSource(state, video, audio, recorder, clock), path_(std::move(path)) {}

CLocalFileSource::~CLocalFileSource() { Stop(); }

bool CLocalFileSource::Start() {
    if (fd_ < 0) fd_ = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) return false;
    const auto now = static_cast<std::uint32_t>(clock_.NowTime());
    SetFirstTime(now);
    SetLastTime(now);
    PostToControl(kMsgPlayerFileBegin);
    ::lseek(fd_, 0, SEEK_SET);
    return CStreamSource::Start();
}

// The base class's Stop goes first because Run reads from fd_. A later Start opens the file again.
bool CLocalFileSource::Stop(int waitMs) {
    const bool inTime = CStreamSource::Stop(waitMs);
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    return inTime;
}

int CLocalFileSource::Run() {
    FrameRecord video, audio;
    GetWritePos(video, audio);
    const std::size_t largest = videoQueue_.LargestRecord();
    std::size_t held = 0;       // bytes at video.data
    bool inPicture = false;
    std::size_t scan = 0;       // where the marker search goes on
    while (Running()) {
        // A read needs 1024 bytes of room within one record. A picture that outgrows it is
        // dropped, and the search goes on at the next start marker.
        if (held + 1024 > largest) {
            // No picture end in sight: the bytes are given up.
            held = 0;
            inPicture = false;
            scan = 0;
        }
        const ssize_t n = ::read(fd_, video.data + held, 1024);
        if (n <= 0) {
            // Covers a read error as well as the end of the file; the pause keeps an empty file
            // from spinning the loop.
            if (state_.playbackLoop.load()) {
                ::lseek(fd_, 0, SEEK_SET);
                held = 0;
                inPicture = false;
                scan = 0;
                Sleep(10);
                continue;
            }
            break;
        }
        state_.receivedBytes.fetch_add(static_cast<std::uint64_t>(n), std::memory_order_relaxed);
        held += static_cast<std::size_t>(n);
        for (;;) {
            std::uint8_t* p = video.data;
            if (!inPicture) {
                std::size_t i = scan;
                while (i + 1 < held && !(p[i] == 0xFF && p[i + 1] == 0xD8)) ++i;
                if (i + 1 >= held) {
                    // Keep a last FF that may begin a marker.
                    const std::size_t keep = held > 0 && p[held - 1] == 0xFF ? 1 : 0;
                    if (keep) p[0] = 0xFF;
                    held = keep;
                    scan = 0;
                    break;
                }
                // The picture must begin exactly at video.data, since that is where the pushed
                // record starts.
                std::memmove(p, p + i, held - i);
                held -= i;
                inPicture = true;
                scan = 2;
            }
            std::size_t j = scan;
            while (j + 1 < held && !(p[j] == 0xFF && p[j + 1] == 0xD9)) ++j;
            if (j + 1 >= held) {
                // Resumes on the last byte, which may be the FF of a split end marker: with 1024
                // bytes held, the search goes on at 1023 and pairs it with the next byte read.
                scan = held > 2 ? held - 1 : 2;
                break;
            }
            const std::size_t length = j + 2;
            const std::size_t rest = held - length;
            video.length = static_cast<std::uint32_t>(length);
            video.type = frame_type::kJpeg;
            video.rate = 30;
            video.aux = 0;
            video.time = static_cast<std::uint32_t>(clock_.NowTime());
            SetLastTime(video.time);
            // Taken before Push, which moves video.data to a new write position while the leftover
            // bytes stay behind the old picture.
            std::uint8_t* const after = p + length;
            if (!videoQueue_.Push(video)) return 0;
            // The new write position has room for a largest record.
            if (rest != 0) std::memmove(video.data, after, rest);
            held = rest;
            inPicture = false;
            scan = 0;
        }
    }
    // Still running here means the file ended by itself; after a Stop no end of stream is sent.
    if (Running()) PushEndOfStream(video);
    return 0;
}

}  // namespace player
