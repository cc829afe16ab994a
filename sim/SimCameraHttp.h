#pragma once
// A simulated camera's HTTP stream service on loopback:
//   "/vdata.v", "/vdata<n>.v"   the framed stream (16-byte headers and payloads)
//   "/nph-mjpeg.cgi[?...]"      MJPEG: multipart JPEG pictures, with audio
//                               pieces between them in their framed form
// An account, when set, is checked as HTTP Basic authorisation (401
// otherwise). Each connection gets the stream's head (its configuration
// record) and then its frames in a loop at the frame rate. A test can make the
// camera send an empty frame, a bad magic or an oversized piece, stall, drop
// every connection and refuse new ones until it comes back.

#include "relay/common/MyServer.h"
#include "sim/SimConnections.h"
#include "sim/StreamForge.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace sim {

// The bytes a camera sends for one kind of stream.
struct SimStreamContent {
    std::string head;                 // once at the start of every connection
    std::vector<std::string> frames;  // one per frame interval, in a loop
};

class CSimCameraHttp : public relay::CMyServer {
public:
    static constexpr const char* kBoundary = "simcameraboundary";

    // `frames` picture intervals of a forged stream as a camera sends them
    // on "/vdata.v": every piece with its header.
    static SimStreamContent ForgeFramed(const ForgeOptions& options, int frames);
    // The same as an MJPEG stream: each JPEG picture as a multipart part,
    // after a video header that gives its rate, time and audio coding, and
    // followed by that interval's audio pieces with their headers. The
    // options' video kind is taken as JPEG.
    static SimStreamContent ForgeMjpeg(ForgeOptions options, int frames);

    enum class Fault { EmptyFrame, BadMagic, OversizedPiece };

    struct Request {
        std::string path;
        std::string authorization;  // the header's value, empty when none came
        int status = 0;             // what the camera answered
    };

    CSimCameraHttp();
    ~CSimCameraHttp() override;

    // Listens on 127.0.0.1 (or the address set), port 0 unless SetPort was called.
    bool Start() override;
    bool Stop(int waitMs = kWaitForever) override;

    // Empty user: no authorisation asked for.
    void SetAccount(const std::string& user, const std::string& password);
    void SetFramedStream(SimStreamContent content);
    void SetMjpegStream(SimStreamContent content);
    void SetFrameRate(int fps);

    // Every open stream sends this instead of its next frame, then goes on
    // (the player is expected to hang up).
    void InjectFault(Fault fault);
    // While stalled, open streams send nothing and keep the connection.
    void SetStalled(bool stalled);
    // Drops every open connection now; while down new connections are
    // closed as soon as they are accepted.
    void DropConnections();
    void SetDown(bool down);

    std::vector<Request> Requests();
    size_t OpenStreams();
    // Waits until at least count requests have been answered.
    bool WaitForRequests(size_t count, int timeoutMs);
    // Frames sent on all connections so far.
    std::uint64_t FramesSent();

protected:
    void OnAccept(platform::Socket socket, const sockaddr_in& peer) override;

private:
    void Serve(CSimConnections::Connection& connection);
    // `seenFault`: the fault serial when the request was answered; a fault
    // injected after the client got its answer reaches this stream.
    void Stream(CSimConnections::Connection& connection, bool mjpeg, std::uint64_t seenFault);
    void Record(Request request);

    CSimConnections connections_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::string user_, password_;
    SimStreamContent framed_, mjpeg_;
    int fps_ = 25;
    bool stalled_ = false;
    bool down_ = false;
    bool stopping_ = false;
    std::uint64_t faultSerial_ = 0;
    Fault fault_ = Fault::EmptyFrame;
    std::vector<Request> requests_;
    std::uint64_t framesSent_ = 0;
};

}  // namespace sim
