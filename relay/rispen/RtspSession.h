#pragma once
// One RTSP control connection: answers OPTIONS, DESCRIBE, SETUP, PLAY and
// TEARDOWN with the server's canned replies, and receives RTP from its
// source while playing. The session belongs to its thread; TEARDOWN or the
// connection's end takes it out of its source's list.

#include <netinet/in.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "platform/Socket.h"
#include "relay/common/MyTcp.h"
#include "relay/common/MyThread.h"
#include "relay/rispen/RtpPackets.h"
#include "relay/rispen/RtspRequest.h"

namespace rispen {

class CRtspServer;
class CRtspSource;

class CRtspSession final : public relay::CMyTcp, public relay::CMyThread {
public:
    enum State { kNew = 0, kDescribed = 1, kSetUp = 2, kPlaying = 3, kTornDown = 4 };
    static constexpr int kSilenceMs = 3000;        // a client that has not set up
    static constexpr int kSessionTimeoutSeconds = 60;  // announced in SETUP's Session header

    CRtspSession(CRtspServer& server, platform::Socket socket, const sockaddr_in& peer);
    ~CRtspSession() override;

    int Run() override;

    // Called by the source thread under the source's lock.
    bool Playing() const { return state_.load() == kPlaying; }
    bool SendFrame(const std::uint8_t* frame, std::uint32_t length, std::uint32_t rate,
                   const std::vector<std::uint8_t>& vol);
    // The source dropped the session after a failed send: end it.
    void Drop();

protected:
    void Wake() override;

private:
    bool Serve(const std::string& head);
    bool Reply(const std::string& text);
    bool Status(int status);
    std::string SessionLine() const;
    void TearDown();
    bool Describe(const RtspRequest& request);
    bool Setup(const RtspRequest& request);
    bool Play(const RtspRequest& request);
    void Detach();
    void CloseUdp();
    bool SendRtp(bool marker, const std::uint8_t* payload, std::size_t length);
    bool SendReport();

    CRtspServer& server_;
    sockaddr_in peer_{};
    std::atomic<int> state_{kNew};
    int cseq_ = -1;
    std::string sessionId_;  // made at the first SETUP; this thread only
    std::shared_ptr<CRtspSource> source_;  // this thread only

    // Guarded by the source's lock once attached.
    platform::Socket rtp_, rtcp_;
    int clientPort_ = 0;
    RtpState rtpState_;

    std::mutex socketMutex_;
};

}  // namespace rispen
