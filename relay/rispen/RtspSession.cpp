/*
 * Runs one RTSP control connection on its own thread: Run() polls the control socket and the two
 * UDP sockets, cuts the received bytes into requests and hands each to Serve(), which answers it.
 * DESCRIBE attaches the session to a camera source and waits for its VOL, SETUP opens the UDP
 * pair, and PLAY lets the source send; SETUP without a source and PLAY without a SETUP are
 * refused. The source's thread then calls SendFrame() while it holds the source's lock. Sockets,
 * client port and RTP counters are shared with that thread, so the session must detach before it
 * closes the sockets.
 */
#include "relay/rispen/RtspSession.h"

#include <arpa/inet.h>
#include <poll.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <random>

#include <sodium.h>

#include "relay/common/CameraPull.h"
#include "relay/common/StreamUrl.h"
#include "relay/rispen/RtspServer.h"
#include "relay/rispen/RtspSource.h"

namespace rispen {

namespace {

// DESCRIBE blocks this session's thread for up to this long, because the SDP cannot be written
// before the VOL is known.
constexpr int kVolWaitMs = 5000;
// The origin line's address: any fixed text serves, players do not use it.
constexpr const char* kOriginAddress = "192.0.2.10";

// The header block is left open: the caller adds its own lines and the empty line that ends it.
std::string Head(int cseq) { return "RTSP/1.0 200 OK\r\nServer: Quorel RTSP\r\nCseq: " + std::to_string(cseq) + "\r\n"; }

// The names come from fixed tables because strftime() would follow the process locale, while the
// header needs English ones. gmtime_r() fills a local struct, so session threads do not share a
// static result.
std::string DateText() {
    static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[64];
    std::snprintf(text, sizeof text, "%s, %02d %s %d %02d:%02d:%02d GMT", kDays[utc.tm_wday], utc.tm_mday,
                  kMonths[utc.tm_mon], utc.tm_year + 1900, utc.tm_hour, utc.tm_min, utc.tm_sec);
    return text;
}

const char* Reason(int status) {
    switch (status) {
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 414: return "Request-URI Too Large";
    case 454: return "Session Not Found";
    case 455: return "Method Not Valid in This State";
    case 461: return "Unsupported Transport";
    case 505: return "RTSP Version Not Supported";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 503: return "Service Unavailable";
    default: return "Error";
    }
}

// The stream path: the URL after the first "/" that follows its seventh
// character; npos when there is none.
std::size_t StreamPathStart(const std::string& url) {
    if (url.size() <= 7) return std::string::npos;
    const std::size_t slash = url.find('/', 7);
    return slash == std::string::npos ? slash : slash + 1;
}

// 64 random bits as 16 hex digits: a session cannot be named by anyone who
// did not set it up.
std::string NewSessionId() {
    std::uint8_t bytes[8];
    randombytes_buf(bytes, sizeof bytes);
    static const char kDigits[] = "0123456789ABCDEF";
    std::string id;
    // Two digits for each byte, the high half first: 0x3A becomes "3A".
    for (const std::uint8_t byte : bytes) {
        id.push_back(kDigits[byte >> 4]);
        id.push_back(kDigits[byte & 15]);
    }
    return id;
}

}  // namespace

// The session keeps a reference to the server, which must outlive it. The peer address is kept
// because RTP and RTCP go to that host, whatever the client asks for in SETUP.
CRtspSession::CRtspSession(CRtspServer& server, platform::Socket socket, const sockaddr_in& peer)
    : server_(server), peer_(peer) {
    relay::CMyTcp::Attach(std::move(socket));
}

// The thread must have ended before the members go, since Run() uses them to its last step. Inside
// this body a virtual call still reaches this class's Wake().
CRtspSession::~CRtspSession() { Stop(kWaitForever); }

// The mutex is the one Run() holds around its final Close(), so the abort cannot overlap the
// closing of the socket.
void CRtspSession::Wake() {
    std::lock_guard lock(socketMutex_);
    Abort();
}

// Runs on the source's thread with the source's lock held, so it must not wait for the session's
// thread, which needs that lock to detach. It marks the state and aborts the connection; Run()
// then wakes and does the cleaning up itself.
void CRtspSession::Drop() {
    state_.store(kTornDown);
    std::lock_guard lock(socketMutex_);
    Abort();
}

bool CRtspSession::Reply(const std::string& text) { return SendAll(text.data(), text.size()); }

// The result tells whether the reply went out, not whether the request succeeded. An error status
// therefore leaves the connection open for the next request.
bool CRtspSession::Status(int status) {
    // A request without a usable CSeq gets none back.
    const std::string cseq = cseq_ < 0 ? std::string() : "Cseq: " + std::to_string(cseq_) + "\r\n";
    return Reply("RTSP/1.0 " + std::to_string(status) + " " + Reason(status) + "\r\nServer: Quorel RTSP\r\n" + cseq +
                 "\r\n");
}

// Empty until the first SETUP, so replies can add it without a test.
std::string CRtspSession::SessionLine() const {
    return sessionId_.empty() ? std::string() : "Session: " + sessionId_ + "\r\n";
}

// The caller holds the source's lock. The counters move on after a successful send, so a failed
// one uses up no sequence number. Octets count the payload without the RTP header, as sender
// reports require.
bool CRtspSession::SendRtp(bool marker, const std::uint8_t* payload, std::size_t length) {
    const std::vector<std::uint8_t> packet = RtpPacket(rtpState_, marker, payload, length);
    if (!rtp_.SendTo(packet.data(), packet.size(), peer_.sin_addr.s_addr, static_cast<std::uint16_t>(clientPort_))) {
        return false;
    }
    ++rtpState_.sequence;
    ++rtpState_.packets;
    rtpState_.octets += static_cast<std::uint32_t>(length);
    return true;
}

bool CRtspSession::SendReport() {
    // NTP counts seconds from 1900 and Unix time from 1970; 2208988800 is the distance between
    // them. The cast keeps the low 32 bits, the width of the NTP seconds field.
    const auto ntpSeconds = static_cast<std::uint32_t>(std::time(nullptr) + 2208988800LL);
    const auto report = RtcpReport(rtpState_, ntpSeconds);
    return rtcp_.SendTo(report.data(), report.size(), peer_.sin_addr.s_addr,
                        static_cast<std::uint16_t>(clientPort_ + 1));
}

// False means that a send failed, and the source then drops the session. A frame that is held back
// returns true, so the player stays in the list.
bool CRtspSession::SendFrame(const std::uint8_t* frame, std::uint32_t length, std::uint32_t rate,
                             const std::vector<std::uint8_t>& vol) {
    // No octets sent marks the start of a stream. The VOL packet raises the count, so this block
    // is passed once after each new RtpState.
    if (rtpState_.octets == 0) {
        // A player starts at a key picture, after the VOL and a report.
        if (length < 5 || frame[0] != 0 || frame[1] != 0 || frame[2] != 1 || frame[3] != 0xB6 || frame[4] > 63) {
            return true;
        }
        if (!SendRtp(false, vol.data(), vol.size()) || !SendReport()) return false;
    }
    // Cuts the frame into packets of at most kMaxRtpPayload bytes. A frame two and a half times
    // that size gives three packets, and the last one alone carries the marker that tells the
    // player the picture is complete.
    for (std::uint32_t at = 0; at < length; at += static_cast<std::uint32_t>(kMaxRtpPayload)) {
        const std::size_t n = std::min<std::size_t>(kMaxRtpPayload, length - at);
        // A sender report goes out ahead of the packets numbered 49, 99, 149 and so on, which is
        // about one for every 50 packets.
        if (rtpState_.sequence % 50 == 49 && !SendReport()) return false;
        if (!SendRtp(at + n == length, frame + at, n)) return false;
    }
    // Moved on after the loop, because all packets of one picture must carry the same timestamp.
    // Frames held back before the first key picture do not advance it.
    rtpState_.timestamp += TimestampStep(rate);
    return true;
}

bool CRtspSession::Describe(const RtspRequest& request) {
    const std::string& url = request.url;
    if (url.size() > kMaxUrl) return Status(414);
    const std::size_t pathStart = StreamPathStart(url);
    // An empty path is refused here too. Past this test the URL is longer than seven characters,
    // so the substr(7) below stays in range.
    if (pathStart == std::string::npos || pathStart >= url.size()) return Status(404);
    // rtsp://server[:port]/[user:password@]camera-host[:port][/path]
    std::string credentials = "admin:";
    relay::CameraAddress camera;
    std::string path = camera.path;
    if (!relay::ParseStreamUrl(std::string_view(url).substr(7), credentials, camera.host, camera.port, &path) ||
        camera.host.empty()) {
        return Status(404);
    }
    // The URL is copied into the SDP and the Content-Base header, where a CR or LF would start a
    // new line. The cast matters: with a signed char, bytes from 0x80 up would be negative and be
    // refused as control characters.
    for (const char c : url) {
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) return Status(400);
    }
    if (path == "/") path = "/vdata.v";
    camera.path = path;
    // Split at the first colon, so a password may hold colons itself: "a:b:c" gives user "a" and
    // password "b:c". Without a colon the whole text is the user.
    const std::size_t colon = credentials.find(':');
    camera.user = credentials.substr(0, colon);
    camera.password = colon == std::string::npos ? std::string() : credentials.substr(colon + 1);
    // Asked before a source is attached, so a refused camera is not contacted for this request.
    if (!server_.AllowList().Allows(camera.host, camera.port)) return Status(403);

    // A repeated DESCRIBE keeps its source if the URL is the same and the stream still runs.
    // Otherwise the session leaves the old source first, as it can be listed with one at a time.
    if (source_ && (source_->Url() != url || source_->Ended())) Detach();
    if (!source_) source_ = server_.AttachSession(url, camera, this);
    if (!source_) return Status(503);
    // The callback ends the wait early when this session is being stopped, so a shutdown need not
    // sit out the full time. On failure the session detaches, which lets a source without other
    // viewers close.
    if (!source_->WaitForVol(kVolWaitMs, [this] { return !Running(); })) {
        Detach();
        return Status(503);
    }
    std::string hex;
    static const char kDigits[] = "0123456789ABCDEF";
    for (const std::uint8_t byte : source_->Vol()) {
        hex.push_back(kDigits[byte >> 4]);
        hex.push_back(kDigits[byte & 15]);
    }
    // The m= line gives port 0 because the real ports are agreed in SETUP. Payload type 96 is tied
    // to MP4V-ES by the rtpmap line, and the config value hands the player the VOL as hex digits.
    const std::string sdp = std::string("v=0\r\no=DuzovazovAvizud 3395166558 1186169404000 IN IP4 ") + kOriginAddress +
                            "\r\ns=/" + url.substr(pathStart) +
                            "\r\nu=http:///\r\ne=admin@\r\nc=IN IP4 0.0.0.0\r\nb=AS:50\r\nt=0 0\r\n"
                            "a=control:*\r\na=range:npt=0-\r\nm=video 0 RTP/AVP 96\r\na=control:trackID=2\r\n"
                            "a=rtpmap:96 MP4V-ES/30000\r\na=mpeg4-esid:1\r\na=fmtp:96 profile-level-id=3;config=" +
                            hex + "\r\n";
    if (!Reply(Head(cseq_) + "Content-length: " + std::to_string(sdp.size()) + "\r\nDate: " + DateText() +
               "\r\nContent-Type: application/sdp\r\nContent-Base: " + url + "/\r\n\r\n" + sdp)) {
        return false;
    }
    // The state is only raised here: a DESCRIBE sent after SETUP must not take the session back to
    // kDescribed.
    if (state_.load() < kDescribed) state_.store(kDescribed);
    return true;
}

// Needs the source that a successful DESCRIBE attached, since its lock guards the fields set here.
bool CRtspSession::Setup(const RtspRequest& request) {
    if (!source_) return Status(455);
    if (!request.transportOk) return Status(461);
    if (request.clientPort < 0) return Status(400);
    // A repeated SETUP keeps the existing sockets and counters and is answered again. Another
    // client port is refused, because packets may already be going to the first one.
    if (state_.load() >= kSetUp) {
        std::lock_guard lock(source_->Lock());
        if (request.clientPort != clientPort_) return Status(455);
    } else {
        // An even server port from 1024 to 65534 for RTP, the next odd one for RTCP.
        static thread_local std::mt19937 random(std::random_device{}());
        std::uniform_int_distribution<int> pick(512, 32767);
        platform::Socket rtp, rtcp;
        bool bound = false;
        for (int attempt = 0; attempt < 32 && !bound; ++attempt) {
            // Doubling makes the port even: 512 gives 1024 and 1025, 32767 gives 65534 and 65535.
            const int port = pick(random) * 2;
            // Each try takes new sockets: if only the first port of a pair was free, that socket
            // is already bound and cannot be bound again.
            rtp = platform::Socket::Udp();
            rtcp = platform::Socket::Udp();
            bound = rtp.Valid() && rtcp.Valid() && rtp.Bind(server_.BindAddress(), static_cast<std::uint16_t>(port)) &&
                    rtcp.Bind(server_.BindAddress(), static_cast<std::uint16_t>(port + 1));
        }
        if (!bound) return Status(500);
        // The lock is taken once the ports are bound, so the tries do not hold up the source while
        // it sends to other sessions.
        std::lock_guard lock(source_->Lock());
        rtp_ = std::move(rtp);
        rtcp_ = std::move(rtcp);
        clientPort_ = request.clientPort;
        // Fresh counters make SendFrame() begin again with the VOL, a report and a key picture.
        rtpState_ = RtpState{};
        rtpState_.timestamp = static_cast<std::uint32_t>(std::time(nullptr));
        state_.store(kSetUp);
    }
    // Made once and then kept, so a repeated SETUP returns the same id.
    if (sessionId_.empty()) sessionId_ = NewSessionId();
    const int serverPort = rtp_.LocalPort();
    return Reply(Head(cseq_) + "Session: " + sessionId_ + ";timeout=" + std::to_string(kSessionTimeoutSeconds) +
                 "\r\nDate: " + DateText() +
                 "\r\nTransport: RTP/AVP;unicast;client_port=" + std::to_string(clientPort_) + "-" +
                 std::to_string(clientPort_ + 1) + ";server_port=" + std::to_string(serverPort) + "-" +
                 std::to_string(serverPort + 1) + "\r\n\r\n");
}

bool CRtspSession::Play(const RtspRequest& request) {
    if (request.url.size() > kMaxUrl) return Status(414);
    if (state_.load() < kSetUp || !source_) return Status(455);
    std::uint16_t sequence = 0;
    std::uint32_t timestamp = 0;
    {
        // The numbers are read under the same lock that switches the session to playing. Otherwise
        // the source could send a frame in between, and RTP-Info would not name the first packet.
        std::lock_guard lock(source_->Lock());
        sequence = rtpState_.sequence;
        timestamp = rtpState_.timestamp;
        state_.store(kPlaying);
    }
    return Reply(Head(cseq_) + SessionLine() + "Range: npt=0-\r\nRTP-Info: url=" +
                 request.url + "/trackID=2;seq=" + std::to_string(sequence) +
                 ";rtptime=" + std::to_string(static_cast<std::int32_t>(timestamp)) + "\r\n\r\n");
}

// Does nothing without a source, so it can be called again at the end of Run(). Once it returns,
// the source's thread no longer reaches this session.
void CRtspSession::Detach() {
    if (!source_) return;
    {
        // This lock is given up before RemoveSession(), which takes it itself.
        std::lock_guard lock(source_->Lock());
        if (state_.load() == kPlaying) state_.store(kSetUp);
    }
    source_->RemoveSession(this);
    source_.reset();
}

// Call after Detach(): until then the source's thread may be sending through these sockets.
void CRtspSession::CloseUdp() {
    rtp_.Close();
    rtcp_.Close();
}

// Returns false only when a reply could not be sent, which ends the connection. CSeq is checked
// first so that the later error replies can carry it.
bool CRtspSession::Serve(const std::string& head) {
    const RtspRequest request = ParseRequest(head);
    cseq_ = request.cseq;
    if (cseq_ < 0) return Status(400);
    if (request.version == RtspRequest::Version::None) return Status(400);
    if (request.version == RtspRequest::Version::Other) return Status(505);
    if (request.method == Method::Unknown) return Status(501);
    // Only the session this connection set up may be named; PLAY and
    // TEARDOWN must name it.
    if (request.hasSession && (sessionId_.empty() || request.session != sessionId_)) return Status(454);
    if (!request.hasSession && (request.method == Method::Play || request.method == Method::Teardown)) {
        return Status(454);
    }
    switch (request.method) {
    case Method::Options:
        return Reply(Head(cseq_) + "Public: DESCRIBE, SETUP, TEARDOWN, PLAY, OPTIONS\r\n\r\n");
    case Method::Describe:
        return Describe(request);
    case Method::Setup:
        return Setup(request);
    case Method::Play:
        return Play(request);
    case Method::Teardown: {
        // Torn down before the answer, so no RTP packet is sent after it. The session id survives
        // and can still be named in the reply.
        TearDown();
        return Reply(Head(cseq_) + SessionLine() + "Connection: Close\r\n\r\n");
    }
    case Method::Plain:
        return Reply(Head(cseq_) + SessionLine() + "\r\n");
    case Method::Unknown:
        break;
    }
    return Status(501);
}

void CRtspSession::TearDown() {
    Detach();
    state_.store(kTornDown);
    CloseUdp();
}

// The loop ends on a stop request, silence, a socket error, a closed connection, bad framing or a
// failed reply; all of them pass through the same clean-up below.
int CRtspSession::Run() {
    server_.Notify(kMsgRtspSessionStart, peer_.sin_addr.s_addr, ntohs(peer_.sin_port));
    std::string buffer;
    std::size_t skipping = 0;  // bytes of an interleaved frame or a body still to drop
    char chunk[kRequestBufferSize];
    using Clock = std::chrono::steady_clock;
    auto heard = Clock::now();  // the client's last request or RTCP report
    while (Running()) {
        // A client that never set up may stay silent for 3 s; one with a
        // session for the session time-out. Then it is taken for gone: its
        // session is torn down and the camera released with its last viewer.
        const bool setUp = rtp_.Valid() && rtcp_.Valid();
        const auto silence = std::chrono::milliseconds(setUp ? server_.SessionTimeoutMs() : kSilenceMs);
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(heard + silence - Clock::now());
        if (left.count() <= 0) break;
        pollfd waits[3] = {{Fd(), POLLIN, 0}, {rtp_.Fd(), POLLIN, 0}, {rtcp_.Fd(), POLLIN, 0}};
        // The remaining time was cut to whole milliseconds, so one is added: with 2999.6 ms left
        // it waits 3000 instead of waking just before the limit. The cap keeps the value within an
        // int.
        const int ready = poll(waits, 3, static_cast<int>(std::min<long long>(left.count() + 1, 1 << 30)));
        if (ready < 0) break;
        if (ready == 0) continue;
        // Datagrams on both ports are read and thrown away; left in the queue, they would make
        // every poll() return at once.
        for (int i = 1; i < 3; ++i) {
            if ((waits[i].revents & POLLIN) != 0) {
                std::uint8_t datagram[1199];
                std::size_t received = 0;
                sockaddr_in from{};
                const bool got = (i == 1 ? rtp_ : rtcp_).ReceiveFrom(datagram, sizeof datagram, &received, &from,
                                                                     platform::Milliseconds(0)) ==
                                 platform::IoStatus::Ok;
                // A report from the client's own address keeps the session.
                if (got && i == 2 && from.sin_addr.s_addr == peer_.sin_addr.s_addr) heard = Clock::now();
            }
        }
        if ((waits[0].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
        // Reads no more than the buffer has room for, but at least one byte: recv() with length 0
        // returns 0, which would look like a closed connection.
        const std::size_t room = kRequestBufferSize - std::min(buffer.size(), kRequestBufferSize);
        const ssize_t n = recv(Fd(), chunk, std::max<std::size_t>(room, 1), 0);
        if (n <= 0) break;
        buffer.append(chunk, static_cast<std::size_t>(n));
        bool keepGoing = true;
        // One read may bring several requests or part of one, so this goes on until the buffer is
        // empty or more bytes are needed.
        while (keepGoing && !buffer.empty()) {
            if (skipping != 0) {
                // The bytes to drop may be spread over several reads: with 100 to skip and 30 in
                // the buffer, 70 remain for the next one.
                const std::size_t drop = std::min(skipping, buffer.size());
                buffer.erase(0, drop);
                skipping -= drop;
                continue;
            }
            const Framing framing = FrameNext(buffer);
            if (framing.kind == Framing::Kind::NeedMore) break;
            if (framing.kind == Framing::Kind::Bad) {
                cseq_ = -1;  // nothing of it was read
                Status(400);
                keepGoing = false;
                break;
            }
            if (framing.kind == Framing::Kind::Skip) {
                skipping = framing.totalLength;
                continue;
            }
            const std::string head = buffer.substr(0, framing.headLength);
            buffer.erase(0, framing.headLength);
            // Only a complete request counts as a sign of life here, so single bytes sent slowly
            // do not put off the time-out.
            heard = Clock::now();
            // With a head of 200 bytes and a total of 250, the 50 bytes of body are dropped on the
            // next passes.
            skipping = framing.totalLength - framing.headLength;  // the body is never read as a request
            keepGoing = Serve(head);
        }
        if (!keepGoing) break;
    }
    // The order matters: after Detach() the source no longer sends here, and only then may the UDP
    // sockets close.
    Detach();
    server_.Notify(kMsgRtspSessionEnd, peer_.sin_addr.s_addr, ntohs(peer_.sin_port));
    CloseUdp();
    {
        // Keeps Wake() and Drop(), which run on other threads, from aborting a socket that is just
        // being closed.
        std::lock_guard lock(socketMutex_);
        Close();
    }
    // Comes last, since this hands the session back to the server; no member is used after it.
    server_.SessionFinished(this);
    return 0;
}

}  // namespace rispen
