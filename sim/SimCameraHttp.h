#pragma once
// A simulated camera on one loopback port, as real cameras serve everything
// on their stream port. The first line of a connection decides:
//   "GET /vdata.v", "/vdata<n>.v"  the framed stream (16-byte headers and payloads)
//   "GET /nph-mjpeg.cgi[?...]"     MJPEG: multipart JPEG pictures, with audio
//                                  pieces between them in their framed form
//   "GET /sdata_<start>_<end>.v",  a stretch of the camera's own recording:
//   "GET /sdata<ch>_<start>_<end>.v"  the framed stream from start to end
//                                  (seconds since 1970), sent at once, then closed
//   "TWOWAYAUDIO user:password",   talk-back: the event account is checked,
//   "GET /2way.a" with "Authorization: user:password"
//                                  "OK" (or a scripted refusal) is answered and
//                                  the sound bytes are recorded as they arrive
//   "GET /info.cgi", "/admin.cgi"  a StarDot camera's settings programs, when
//                                  a CSimStarDot was given (SetCgi)
//   any other HTTP request         404
//   a line that is not HTTP        the console, command and event channels
//                                  (CSimCameraConsole, reached through Console())
// An account, when set, is checked as HTTP Basic authorisation on the stream
// paths (401 otherwise). Each stream connection gets the stream's head and
// then its frames in a loop at the frame rate, stamped with camera time: the
// second the connection started plus frame number / frame rate. A test can
// make the camera send an empty frame, a bad magic or an oversized piece,
// stall, send garbage, answer 401 to everything, drop every connection and
// refuse new ones until it comes back, or change its picture size.

#include "relay/common/MyServer.h"
#include "sim/SimCameraConsole.h"
#include "sim/SimConnections.h"
#include "sim/StreamForge.h"

#include <chrono>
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
    // Where the pieces of each frame start (their 16-byte headers): their time
    // (and running number) is written as the frame is sent. A frame without
    // an entry is sent as it stands.
    std::vector<std::vector<std::size_t>> pieceStarts;
};

class CSimStarDot;

class CSimCameraHttp : public relay::CMyServer {
public:
    static constexpr const char* kBoundary = "simcameraboundary";
    using TimePoint = std::chrono::steady_clock::time_point;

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
        TimePoint arrival;          // when its first line had arrived
    };

    // Talk-back: type 0 is the "TWOWAYAUDIO" login, type 1 "GET /2way.a".
    struct TalkBackSession {
        int type = 0;
        std::string user;
        bool accepted = false;
        TimePoint arrival;
    };
    struct TalkBackChunk {
        size_t session = 0;  // index into TalkBackSessions()
        TimePoint arrival;
        std::string bytes;
    };

    CSimCameraHttp();
    ~CSimCameraHttp() override;

    // Listens on 127.0.0.1 (or the address set), port 0 unless SetPort was called.
    bool Start() override;
    bool Stop(int waitMs = kWaitForever) override;

    // Empty user: no authorisation asked for.
    void SetAccount(const std::string& user, const std::string& password);
    void SetFramedStream(SimStreamContent content);
    // A camera changing its picture size: open framed streams go on with
    // `content` from its first frame (a configuration record and a key
    // picture at the new size) at their next frame interval, their times
    // running on; new connections get it from the start.
    void ChangeFramedStream(SimStreamContent content);
    void SetMjpegStream(SimStreamContent content);
    void SetFrameRate(int fps);
    // The longest stretch a recording request gets, in seconds (default 30).
    void SetRecordingLimit(int seconds);
    // Framed streams: the first four payload bytes of every piece after the
    // head carry a little-endian running number (0, 1, ... per connection).
    void SetSerialNumbers(bool on);

    // The console, command and event channels behind the same port.
    CSimCameraConsole& Console() { return console_; }
    // Serves the settings programs with `cgi` (which must outlive this
    // camera's connections; null: 404).
    void SetCgi(CSimStarDot* cgi);
    // The line a talk-back login gets instead of "OK" (empty: accept).
    void SetTalkBackRefusal(const std::string& reply);
    std::vector<TalkBackSession> TalkBackSessions();
    std::vector<TalkBackChunk> TalkBackChunks();
    size_t TalkBackBytes();
    bool WaitForTalkBackSessions(size_t count, int timeoutMs);
    bool WaitForTalkBackBytes(size_t count, int timeoutMs);

    // Every open stream sends this instead of its next frame, then goes on
    // (the player is expected to hang up).
    void InjectFault(Fault fault);
    // While stalled, open streams send nothing and keep the connection.
    void SetStalled(bool stalled);
    // While on, open streams send random bytes instead of their frames.
    void SetGarbage(bool on);
    // While on, every stream request is answered 401.
    void SetRefuseAll(bool on);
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
    void ServeHttp(CSimConnections::Connection& connection, const std::string& requestLine, TimePoint arrival);
    void TalkBack(CSimConnections::Connection& connection, int type, const std::string& account, TimePoint arrival);
    // `seenFault`: the fault serial when the request was answered; a fault
    // injected after the client got its answer reaches this stream.
    void Stream(CSimConnections::Connection& connection, bool mjpeg, std::uint64_t seenFault);
    void StreamRecording(CSimConnections::Connection& connection, std::uint32_t start, std::uint32_t seconds);
    void Record(Request request);

    CSimConnections connections_;
    CSimCameraConsole console_;
    CSimStarDot* cgi_ = nullptr;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::string user_, password_;
    SimStreamContent framed_, mjpeg_;
    std::uint64_t framedChanges_ = 0;  // ChangeFramedStream calls
    int fps_ = 25;
    int recordingLimit_ = 30;
    bool serial_ = false;
    bool stalled_ = false;
    bool garbage_ = false;
    bool refuseAll_ = false;
    bool down_ = false;
    bool stopping_ = false;
    std::uint64_t faultSerial_ = 0;
    Fault fault_ = Fault::EmptyFrame;
    std::vector<Request> requests_;
    std::uint64_t framesSent_ = 0;
    std::string talkBackRefusal_;
    std::vector<TalkBackSession> talkBackSessions_;
    std::vector<TalkBackChunk> talkBackChunks_;
    size_t talkBackBytes_ = 0;
};

}  // namespace sim
