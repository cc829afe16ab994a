#pragma once
// One camera stream of the RTSP server, shared by every session of the same
// URL (compared case-sensitively): pulls the camera's framed stream, keeps
// its VOL for the SDP, assembles each video frame and sends it to every
// playing session as RTP. Ends when the camera fails, when its last session
// leaves or when the server stops.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "relay/common/CameraPull.h"
#include "relay/common/MyTcp.h"
#include "relay/common/MyThread.h"
#include "relay/rispen/EventLock.h"

namespace rispen {

class CRtspSession;

class CRtspSource final : public relay::CMyTcp, public relay::CMyThread {
public:
    static constexpr std::size_t kFrameBufferSize = 256u << 10;
    static constexpr std::size_t kMaxVol = 1024;
    static constexpr std::uint32_t kMaxFrameLength = 261120;
    static constexpr int kConnectSeconds = 10;
    static constexpr int kSocketTimeoutMs = 10000;

    CRtspSource(std::string url, relay::CameraAddress camera);
    ~CRtspSource() override;

    int Run() override;

    const std::string& Url() const { return url_; }
    // Appends the session while the source serves; false once it ends.
    bool AddSession(CRtspSession* session);
    // Takes the session out; the last one leaving ends the camera connection.
    void RemoveSession(CRtspSession* session);
    // Waits up to timeoutMs for the VOL; false when it did not come (the
    // source failed or is too slow) or `cancelled` said so.
    bool WaitForVol(int timeoutMs, const std::function<bool()>& cancelled);
    std::vector<std::uint8_t> Vol();
    bool Ended() const { return ended_.load(); }
    // The source's lock, held while it sends to its sessions: a session
    // takes it to change its RTP state or its sockets.
    CEventLock& Lock() { return lock_; }

protected:
    void Wake() override;

private:
    bool ReadVol();
    bool ReadFrame(std::uint32_t& length, bool& video);
    void SendFrame(std::uint32_t length);
    void End();

    const std::string url_;
    const relay::CameraAddress camera_;
    std::unique_ptr<std::uint8_t[]> frame_;
    std::uint32_t rate_ = 0;

    std::mutex volMutex_;
    std::condition_variable volArrived_;
    std::vector<std::uint8_t> vol_;  // guarded by volMutex_
    std::atomic<bool> ended_{false};

    CEventLock lock_;
    std::vector<CRtspSession*> sessions_;  // guarded by lock_
    bool closing_ = false;                 // guarded by lock_
    std::mutex socketMutex_;
};

}  // namespace rispen
