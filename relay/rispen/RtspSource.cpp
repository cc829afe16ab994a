/*
 * Pulls one camera's stream on its own thread and hands it to the sessions listed with it. Run()
 * connects, reads the VOL, then reads and sends frame after frame until a read fails, the last
 * session leaves or the thread is stopped, and End() releases whoever still waits. Session threads
 * enter through AddSession(), WaitForVol() and RemoveSession(). lock_ guards the session list and
 * closing_, volMutex_ the VOL, and socketMutex_ keeps aborts apart from opening and closing the
 * socket. closing_ is not reset, so an ended source cannot be used again.
 */
#include "relay/rispen/RtspSource.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <new>

#include "common/StreamFrame.h"
#include "relay/rispen/RtspServer.h"
#include "relay/rispen/RtspSession.h"

namespace rispen {

namespace {

// A VOL begins with a video object (00 00 01 00-1F) or video object layer
// (00 00 01 20-2F) start code.
bool BeginsLikeVol(const std::uint8_t* bytes, std::size_t length) {
    return length >= 4 && bytes[0] == 0 && bytes[1] == 0 && bytes[2] == 1 && bytes[3] <= 0x2F;
}

}  // namespace

CRtspSource::CRtspSource(std::string url, relay::CameraAddress camera)
    : url_(std::move(url)), camera_(std::move(camera)) {}

// Waits for the thread, which uses the members until End() has run.
CRtspSource::~CRtspSource() { Stop(kWaitForever); }

void CRtspSource::Wake() {
    std::lock_guard lock(socketMutex_);
    Abort();
}

bool CRtspSource::AddSession(CRtspSession* session) {
    std::lock_guard lock(lock_);
    // Tested under the lock RemoveSession() uses to set closing_, so no session can join a source
    // that has begun to end.
    if (closing_ || ended_.load()) return false;
    // A session already listed is not added twice, or it would get each frame twice.
    if (std::find(sessions_.begin(), sessions_.end(), session) == sessions_.end()) sessions_.push_back(session);
    return true;
}

// Waits while a frame is being sent, so on return the source's thread no longer uses the session
// and it may be destroyed.
void CRtspSource::RemoveSession(CRtspSession* session) {
    std::lock_guard lock(lock_);
    std::erase(sessions_, session);
    if (sessions_.empty() && !closing_) {
        closing_ = true;  // the last player left: the camera connection ends
        // Locks are nested here as lock_, then socketMutex_; taking them the other way round
        // elsewhere could deadlock. The abort wakes a thread that is blocked reading from the
        // camera.
        std::lock_guard socket(socketMutex_);
        Abort();
    }
}

bool CRtspSource::WaitForVol(int timeoutMs, const std::function<bool()>& cancelled) {
    std::unique_lock lock(volMutex_);
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (vol_.empty() && !ended_.load() && !cancelled()) {
        // Sleeps at most 100 ms at a time, because nothing signals volArrived_ when `cancelled`
        // turns true. The callback runs with volMutex_ held, so it must not call Vol().
        if (volArrived_.wait_until(lock, std::min(until, std::chrono::steady_clock::now() +
                                                              std::chrono::milliseconds(100))) ==
                std::cv_status::timeout &&
            std::chrono::steady_clock::now() >= until) {
            break;
        }
    }
    return !vol_.empty();
}

std::vector<std::uint8_t> CRtspSource::Vol() {
    std::lock_guard lock(volMutex_);
    return vol_;
}

// The first piece of the stream must be the VOL; anything else ends the source. An empty payload
// fails too, as the start code test needs four bytes.
bool CRtspSource::ReadVol() {
    std::uint8_t head[common::kStreamFrameHeaderSize];
    if (!ReceiveAll(head, sizeof head)) return false;
    const common::StreamFrameHeader header = common::StreamFrameHeader::Decode(head);
    if (!header.HasMagic() || header.lengthKind >= 262400) return false;
    const std::size_t length = header.PayloadLength();
    std::vector<std::uint8_t> vol(length);
    if (length != 0 && !ReceiveAll(vol.data(), length)) return false;
    if (!BeginsLikeVol(vol.data(), vol.size())) return false;
    // The size test keeps the index in range. A VOL of 12 bytes has byte 9 changed and nothing
    // else.
    if (vol.size() > 9 && vol[9] == 0xC8) {
        vol[9] = 0xC4;
        // Bytes 17 and 18 only where the VOL reaches them.
        if (vol.size() > 18) {
            vol[17] = 0x46;
            vol[18] = 0x3F;
        }
    }
    // The VOL is read and adjusted in a local vector and published whole, so a waiting session
    // cannot see a partial one.
    std::lock_guard lock(volMutex_);
    vol_ = std::move(vol);
    volArrived_.notify_all();
    return true;
}

// Gathers the video pieces of one frame; audio pieces are read over. A frame
// that would pass the buffer is dropped and assembly starts again.
bool CRtspSource::ReadFrame(std::uint32_t& length, bool& video) {
    length = 0;
    bool overflow = false;
    for (;;) {
        std::uint8_t head[common::kStreamFrameHeaderSize];
        if (!ReceiveAll(head, sizeof head)) return false;
        const common::StreamFrameHeader header = common::StreamFrameHeader::Decode(head);
        if (!header.HasMagic() || header.lengthKind > 262399) return false;
        // A header without a rate leaves the last known one in force.
        if (header.FrameRate() != 0) rate_ = header.FrameRate();
        const std::uint32_t payload = header.PayloadLength();
        std::uint8_t* const buffer = frame_.get();
        // With 200000 bytes gathered, a piece of 70000 would pass the 262144 of the buffer, so
        // length returns to 0 and the piece is read to the start instead.
        if (length + payload > kFrameBufferSize) {
            overflow = true;
            length = 0;
        }
        // Audio must be read as well to reach the next header. It lands behind the video gathered
        // so far, and as length does not grow, the next piece overwrites it.
        if (payload != 0 && !ReceiveAll(buffer + length, payload)) return false;
        video = header.IsVideo();
        if (video) length += payload;
        if ((header.flags & common::frame_flags::kLastPiece) != 0 && length <= kMaxFrameLength) {
            if (!overflow) return true;
            overflow = false;  // the dropped frame ended: start again
            length = 0;
        }
    }
}

void CRtspSource::SendFrame(std::uint32_t length) {
    // Copied before lock_ is taken, so the two locks are not held together.
    const std::vector<std::uint8_t> vol = Vol();
    std::lock_guard lock(lock_);
    for (auto it = sessions_.begin(); it != sessions_.end();) {
        CRtspSession* session = *it;
        if (session->Playing() && !session->SendFrame(frame_.get(), length, rate_, vol)) {
            // Delivery to this player failed: it leaves the list and its
            // thread ends.
            session->Drop();
            // erase() returns the next element, so the step at the end of the loop is skipped.
            it = sessions_.erase(it);
            continue;
        }
        ++it;
    }
    // No abort is needed here: this is the reading thread itself, and Run() tests closing_ before
    // the next frame.
    if (sessions_.empty() && !closing_) closing_ = true;
}

int CRtspSource::Run() {
    // A failed allocation gives null instead of an exception, so the thread still reaches End().
    frame_.reset(new (std::nothrow) std::uint8_t[kFrameBufferSize]);
    bool opened = false;
    if (frame_) {
        {
            std::lock_guard lock(socketMutex_);
            opened = Create();
        }
        // Running() is asked again after Create(), because a stop that came earlier had no socket
        // to abort.
        opened = opened && Running() && relay::OpenCameraStream(*this, camera_, kConnectSeconds, kSocketTimeoutMs);
    }
    if (opened && ReadVol()) {
        std::uint32_t length = 0;
        bool video = false;
        while (Running()) {
            {
                std::lock_guard lock(lock_);
                if (closing_) break;
            }
            if (!ReadFrame(length, video)) break;
            if (video && length != 0) SendFrame(length);
        }
    }
    End();
    return 0;
}

void CRtspSource::End() {
    {
        std::lock_guard lock(lock_);
        closing_ = true;
        sessions_.clear();
        // Set before the notification below, so a woken WaitForVol() finds the source ended. The
        // listed sessions are not dropped; they keep their control connections.
        ended_.store(true);
    }
    {
        // Holding the mutex keeps the notification from falling between a waiter's test of ended_
        // and its sleep.
        std::lock_guard lock(volMutex_);
        volArrived_.notify_all();
    }
    {
        std::lock_guard lock(socketMutex_);
        Close();
    }
    // Sessions may hold the source for some time yet, so the large buffer is freed now.
    frame_.reset();
}

}  // namespace rispen
