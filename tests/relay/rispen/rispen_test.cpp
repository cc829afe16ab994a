// The RTSP server's threads against the simulated camera on loopback:
// sessions that play, leave and are stopped mid-stream; one camera
// connection per URL; the source ends with its last session; stop joins
// every thread. Also run under ThreadSanitizer.

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <atomic>
#include <regex>
#include <string>
#include <thread>

#include "relay/rispen/RtpPackets.h"
#include "relay/rispen/RtspRequest.h"
#include "relay/rispen/RtspServer.h"
#include "sim/SimCameraHttp.h"
#include "tests/relay/avelorn/RelayTestSupport.h"

namespace {

using namespace relaytest;
using namespace std::chrono_literals;

// Plays the part of RTSP clients against a running server and a simulated camera, then checks the
// packet and parser functions with no sockets at all. A Player pairs a control connection with one
// UDP socket. Open must come first, then Play, which learns the session id and the server's RTCP
// port that Session and Report rely on. The threaded tests read the server's and the camera's
// counts after steps by the players, polling where the change happens on another thread. The last
// two tests feed fixed bytes and compare the results.
class Player {
public:
    // Binding to port 0 lets the system pick a free port, which Play reads back with LocalPort and
    // announces to the server. True needs both the connection and the bind.
    bool Open(std::uint16_t port) {
        return control_.Connect(htonl(INADDR_LOOPBACK), port, 5s) && rtp_.Bind(htonl(INADDR_LOOPBACK), 0);
    }
    // Sends a request and returns the reply head (and its body, when any).
    std::string Ask(const std::string& request) {
        // A request that cannot be sent gives an empty reply, which fails the callers' status
        // checks like any refusal.
        if (control_.SendAll(request, 5s) != platform::IoStatus::Ok) return {};
        std::string head;
        char c = 0;
        // Reads one byte at a time so that nothing after the blank line is taken: a body or the
        // next reply stays in the socket. If a byte fails to come within 15 s, the part read so
        // far is returned.
        while (head.find("\r\n\r\n") == std::string::npos) {
            if (control_.ReceiveExact(&c, 1, 15s) != platform::IoStatus::Ok) return head;
            head.push_back(c);
        }
        // The match is case-sensitive, and 16 is the length of "Content-length: ". With
        // "Content-length: 120" the number starts at at + 16, and stoi stops at the line end,
        // giving 120.
        const std::size_t at = head.find("Content-length: ");
        if (at != std::string::npos) {
            // The string is sized first because ReceiveExact fills it in place. Leaving the body
            // unread would make its bytes the start of the next reply.
            std::string body(static_cast<std::size_t>(std::stoi(head.substr(at + 16))), '\0');
            if (control_.ReceiveExact(body.data(), body.size(), 15s) != platform::IoStatus::Ok) return {};
            head += body;
        }
        return head;
    }
    // Runs DESCRIBE, SETUP and PLAY in that order and gives up at the first reply that is not a
    // 200. The rfind with position 0 is a plain "starts with" test.
    bool Play(const std::string& url) {
        if (Ask("DESCRIBE " + url + " RTSP/1.0\r\nCSeq: 1\r\n\r\n").rfind("RTSP/1.0 200", 0) != 0) return false;
        // The transport line announces the bound port and the one above it as the RTP and RTCP
        // pair. Just the first is held by a socket here.
        const std::string setup = Ask("SETUP " + url + "/trackID=2 RTSP/1.0\r\nCSeq: 2\r\nTransport: RTP/AVP;unicast;" +
                                      "client_port=" + std::to_string(rtp_.LocalPort()) + "-" +
                                      std::to_string(rtp_.LocalPort() + 1) + "\r\n\r\n");
        if (setup.rfind("RTSP/1.0 200", 0) != 0) return false;
        std::smatch match;
        // The pattern wants the Session line before server_port. [^]* crosses line ends, which a
        // dot would not. The reply must say timeout=60 even in the test that sets the server's own
        // limit to 2 s.
        static const std::regex kSetup("Session: ([^;\r]*);timeout=60\r\n[^]*server_port=(\\d+)-");
        if (!std::regex_search(setup, match, kSetup)) return false;
        session_ = match[1];
        // RTCP uses the port above RTP: server_port=6000-6001 captures 6000 and stores 6001.
        serverRtcpPort_ = static_cast<std::uint16_t>(std::stoi(match[2]) + 1);
        return Ask("PLAY " + url + " RTSP/1.0\r\nCSeq: 3\r\nSession: " + session_ + "\r\n\r\n")
                   .rfind("RTSP/1.0 200", 0) == 0;
    }
    const std::string& Session() const { return session_; }
    // A receiver report's worth of bytes to the server's RTCP port.
    void Report() {
        // The smallest receiver report: 0x80 is version 2 with no report blocks, 201 the packet
        // type, then a length of 1, which counts 32-bit words less one and so means 8 bytes. The
        // last four bytes are the sender's id.
        const std::uint8_t report[8] = {0x80, 201, 0, 1, 0, 0, 0, 1};
        // Sent from the RTP socket, so it reaches the server from the first announced port and not
        // from the one above it.
        rtp_.SendTo(report, sizeof report, htonl(INADDR_LOOPBACK), serverRtcpPort_);
    }
    // True once the server closed the control connection.
    bool Closed() {
        char c = 0;
        // Bytes still waiting are read and dropped until the close shows up. The 30 s bound starts
        // afresh with every byte; a timeout or another error returns false.
        for (;;) {
            const platform::IoStatus status = control_.ReceiveExact(&c, 1, 30s);
            if (status != platform::IoStatus::Ok) return status == platform::IoStatus::Closed;
        }
    }
    // RTP packets received within the bound.
    int Packets(int wanted, std::chrono::milliseconds bound) {
        int count = 0;
        const auto until = std::chrono::steady_clock::now() + bound;
        std::uint8_t datagram[2048];
        // Ends at the wanted count or at the bound, whichever comes first. One receive waits at
        // most 200 ms, so a silent stream overruns the bound by little more than that.
        while (count < wanted && std::chrono::steady_clock::now() < until) {
            std::size_t n = 0;
            // Counts datagrams that hold a full RTP header and start with 0x80, which is version 2
            // with no padding, extension or contributing sources.
            if (rtp_.ReceiveFrom(datagram, sizeof datagram, &n, nullptr, 200ms) == platform::IoStatus::Ok &&
                n >= rispen::kRtpHeaderSize && datagram[0] == 0x80) {
                ++count;
            }
        }
        return count;
    }
    // Drops the control connection without a TEARDOWN, so the server has to notice the departure
    // itself.
    void Close() { control_.Close(); }

private:
    platform::Socket control_;
    platform::Socket rtp_ = platform::Socket::Udp();
    std::string session_;
    // Zero until Play has read the SETUP reply, so Report has no port to send to before that.
    std::uint16_t serverRtcpPort_ = 0;
};

// With no line end, find gives npos and the whole reply is returned; an empty reply stays empty
// and matches no status.
std::string StatusLine(const std::string& reply) { return reply.substr(0, reply.find("\r\n")); }

TEST(RispenThreads, SessionsShareSourcesAndStopJoinsEverything) {
    // A sanitizer's runtime starts its helper thread with the process's
    // first thread: start one before counting.
    std::thread([] {}).join();
    // The baseline is taken before the camera and the server start, so the check at the end covers
    // the threads of both.
    const int threads = Threads();
    sim::ForgeOptions options;
    options.resolutionIndex = 8;
    options.keyInterval = 5;
    sim::CSimCameraHttp camera;
    camera.SetFramedStream(sim::CSimCameraHttp::ForgeFramed(options, 10));
    camera.SetFrameRate(50);
    ASSERT_TRUE(camera.Start());
    {
        // The inner scope destroys the players and the server before the threads are counted
        // again.
        rispen::CRtspServer server;
        server.SetAddress(htonl(INADDR_LOOPBACK));
        // Port 0 asks for a free port, so server.Port() is read after Start to build the URLs.
        server.SetPort(0);
        ASSERT_EQ(server.AllowList().Set("127.0.0.1:" + std::to_string(camera.Port())), 1);
        ASSERT_TRUE(server.Start());
        const std::string base = "rtsp://127.0.0.1:" + std::to_string(server.Port()) + "/127.0.0.1:" +
                                 std::to_string(camera.Port());
        Player a, b, c;
        ASSERT_TRUE(a.Open(server.Port()) && b.Open(server.Port()) && c.Open(server.Port()));
        ASSERT_TRUE(a.Play(base + "/vdata.v"));
        ASSERT_TRUE(b.Play(base + "/vdata.v"));
        ASSERT_TRUE(c.Play(base + "/vdata1.v"));
        // Three players on two URLs: a and b share one source and c has the other, so the camera
        // must have seen two requests and not three.
        EXPECT_EQ(server.Sources(), 2);
        EXPECT_EQ(camera.Requests().size(), 2u);
        EXPECT_GT(a.Packets(20, 10s), 10);
        EXPECT_GT(b.Packets(20, 10s), 10);
        EXPECT_GT(c.Packets(20, 10s), 10);
        // The only player of the second URL leaves: its source ends.
        c.Close();
        // The server sees the closed connection on its own threads, so both counts are polled
        // instead of read once.
        EXPECT_TRUE(WaitFor([&] { return server.Sources() == 1; }));
        EXPECT_TRUE(WaitFor([&] { return camera.OpenStreams() == 1; }));
        // One of the two others tears down: the shared source goes on.
        a.Ask("TEARDOWN " + base + "/vdata.v RTSP/1.0\r\nCSeq: 4\r\n\r\n");
        EXPECT_GT(b.Packets(10, 10s), 5);
        EXPECT_EQ(server.Sources(), 1);
        // Stop with a session playing and another connected.
        server.Stop();
        // Read without polling: by the time Stop returns, the sessions and sources must already be
        // gone.
        EXPECT_EQ(server.Sessions(), 0);
        EXPECT_EQ(server.Sources(), 0);
    }
    camera.Stop();
    // Fewer threads than the baseline is fine; only leftovers fail. The last counts are printed to
    // help with a failure.
    EXPECT_TRUE(WaitFor([&] { return Threads() <= threads; })) << Threads() << " " << threads;
}

TEST(RispenThreads, SessionsAreTheirOwnAndASilentOneIsTornDown) {
    sim::ForgeOptions options;
    options.resolutionIndex = 8;
    options.keyInterval = 5;
    sim::CSimCameraHttp camera;
    camera.SetFramedStream(sim::CSimCameraHttp::ForgeFramed(options, 10));
    camera.SetFrameRate(50);
    ASSERT_TRUE(camera.Start());
    rispen::CRtspServer server;
    server.SetAddress(htonl(INADDR_LOOPBACK));
    server.SetPort(0);
    // Short enough for the silent session to end well within the 30 s that Closed waits.
    server.SetSessionTimeoutMs(2000);
    ASSERT_EQ(server.AllowList().Set("127.0.0.1:" + std::to_string(camera.Port())), 1);
    ASSERT_TRUE(server.Start());
    // Stops right after the camera's address so that a port can be appended: the real one for urlA
    // and urlB, or 1 for a camera that is not on the list.
    const std::string base = "rtsp://127.0.0.1:" + std::to_string(server.Port()) + "/127.0.0.1:";
    const std::string urlA = base + std::to_string(camera.Port()) + "/vdata.v";
    const std::string urlB = base + std::to_string(camera.Port()) + "/vdata1.v";
    Player a, b;
    ASSERT_TRUE(a.Open(server.Port()) && b.Open(server.Port()));

    // A camera off the allow-list is refused before anything is pulled.
    EXPECT_EQ(StatusLine(b.Ask("DESCRIBE " + base + "1/vdata.v RTSP/1.0\r\nCSeq: 1\r\n\r\n")),
              "RTSP/1.0 403 Forbidden");
    EXPECT_EQ(camera.Requests().size(), 0u);

    // b keeps its session alive with reports only, from before a is set up.
    std::atomic<bool> reporting{true};
    ASSERT_TRUE(b.Play(urlB));
    // Starts after b.Play has stored the RTCP port that Report reads. While this thread runs, b
    // must not Play again, as that would write the field under it.
    std::thread reporter([&] {
        while (reporting.load()) {
            b.Report();
            // About twenty reports fit into the 2 s limit, so a few late ones do not end the
            // session.
            std::this_thread::sleep_for(100ms);
        }
    });
    ASSERT_TRUE(a.Play(urlA));
    EXPECT_EQ(a.Session().size(), 16u);
    EXPECT_NE(a.Session(), b.Session());

    // b may not name a's session, nor act without naming its own.
    for (const char* method : {"PLAY ", "TEARDOWN "}) {
        // The id is valid but belongs to another connection, so it must be refused just like an
        // unknown one.
        EXPECT_EQ(StatusLine(b.Ask(method + urlA + " RTSP/1.0\r\nCSeq: 4\r\nSession: " + a.Session() + "\r\n\r\n")),
                  "RTSP/1.0 454 Session Not Found");
        EXPECT_EQ(StatusLine(b.Ask(method + urlB + " RTSP/1.0\r\nCSeq: 5\r\n\r\n")),
                  "RTSP/1.0 454 Session Not Found");
    }
    // Packets still arriving show that b's TEARDOWN with a's id left a's session alone. Receiving
    // them sends nothing back, so a counts as silent from here on.
    EXPECT_GT(a.Packets(20, 10s), 10);

    // a goes quiet: its session ends, its camera connection with it, while
    // b, which only reports, plays on.
    EXPECT_TRUE(a.Closed());
    EXPECT_TRUE(WaitFor([&] { return server.Sources() == 1 && camera.OpenStreams() == 1; }));
    EXPECT_GT(b.Packets(20, 10s), 10);
    // The reports are what keeps b alive, so they must have ended for good before its close is
    // awaited.
    reporting.store(false);
    reporter.join();
    EXPECT_TRUE(b.Closed());
    EXPECT_TRUE(WaitFor([&] { return server.Sources() == 0 && camera.OpenStreams() == 0; }));
    server.Stop();
    camera.Stop();
}

TEST(RtpPacketsTest, HeaderIsInNetworkOrderAndTheMarkerEndsAPicture) {
    rispen::RtpState state;
    state.sequence = 0x1234;
    state.timestamp = 0x89ABCDEF;
    const std::uint8_t payload[3] = {1, 2, 3};
    const std::vector<std::uint8_t> middle = rispen::RtpPacket(state, false, payload, sizeof payload);
    const std::vector<std::uint8_t> last = rispen::RtpPacket(state, true, payload, sizeof payload);
    ASSERT_EQ(middle.size(), rispen::kRtpHeaderSize + 3);
    EXPECT_EQ(middle[0], 0x80);
    EXPECT_EQ(middle[1], 96);
    // The marker is the top bit of the payload type byte: 96 | 0x80 is 0xE0.
    EXPECT_EQ(last[1], 96 | 0x80);
    // Bytes 2 to 7 hold the 16-bit sequence and then the 32-bit timestamp, high byte first. The
    // payload follows the 12-byte header, so its first byte is at index 12.
    EXPECT_EQ((std::vector<std::uint8_t>(middle.begin() + 2, middle.begin() + 8)),
              (std::vector<std::uint8_t>{0x12, 0x34, 0x89, 0xAB, 0xCD, 0xEF}));
    EXPECT_EQ(middle[12], 1);
}

TEST(RtspRequestParsing, FramingAndFields) {
    using rispen::Framing;
    // The length is given because the bytes contain a zero, which would otherwise end the text
    // after two. They are the '$' mark, channel 1 and the length 0x0010: 4 + 16 = 20 bytes to
    // skip, known before the data itself has come.
    const std::string_view interleaved("$\x01\x00\x10", 4);
    EXPECT_EQ(rispen::FrameNext(interleaved).kind, Framing::Kind::Skip);
    EXPECT_EQ(rispen::FrameNext(interleaved).totalLength, 20u);
    EXPECT_EQ(rispen::FrameNext("OPTIONS * RTSP/1.0\r\n").kind, Framing::Kind::NeedMore);
    // A head without its blank line normally means waiting for more, but 1200 such bytes are too
    // many and the framing gives up.
    EXPECT_EQ(rispen::FrameNext(std::string(1200, 'x')).kind, Framing::Kind::Bad);
    const Framing body = rispen::FrameNext("ANNOUNCE x RTSP/1.0\r\nContent-Length: 5\r\n\r\nhello");
    EXPECT_EQ(body.kind, Framing::Kind::Request);
    // The body is what lies between the two lengths, here the 5 bytes of "hello".
    EXPECT_EQ(body.totalLength - body.headLength, 5u);
    EXPECT_EQ(rispen::FrameNext("A x RTSP/1.0\r\nContent-Length: -1\r\n\r\n").kind, Framing::Kind::Bad);

    using Version = rispen::RtspRequest::Version;
    // Expected parse of one head. A cseq of -1 means none, 6970 is the client port when the
    // request names none, and an empty session means that the header is absent.
    struct Case {
        const char* head;
        rispen::Method method;
        int cseq;
        Version version;
        const char* url;
        int clientPort;
        bool transportOk;
        const char* session;
    };
    // Beyond the plain fields, the rows pin that header names ignore case, a trailing slash leaves
    // the URL and a session id ends at its semicolon. Unicast RTP/AVP over UDP is the accepted
    // transport, and the port of a multicast line is not taken for a client port. Without an RTSP
    // version the method and URL are dropped, but the CSeq is still read.
    const Case cases[] = {
        {"OPTIONS * RTSP/1.0\r\nCSeq: 7\r\n\r\n", rispen::Method::Options, 7, Version::V1_0, "*", 6970, false, ""},
        {"DESCRIBE rtsp://a/b/ RTSP/1.0\r\ncseq:9\r\n\r\n", rispen::Method::Describe, 9, Version::V1_0, "rtsp://a/b",
         6970, false, ""},
        // A CSeq that is missing, not a number or negative is none at all.
        {"PLAY rtsp://a/b RTSP/1.0\r\n\r\n", rispen::Method::Play, -1, Version::V1_0, "rtsp://a/b", 6970, false, ""},
        {"PLAY rtsp://a/b RTSP/1.0\r\nCSeq: -1\r\n\r\n", rispen::Method::Play, -1, Version::V1_0, "rtsp://a/b", 6970,
         false, ""},
        {"PLAY rtsp://a/b RTSP/1.0\r\nCSeq: 5x\r\n\r\n", rispen::Method::Play, -1, Version::V1_0, "rtsp://a/b", 6970,
         false, ""},
        {"PLAY rtsp://a/b RTSP/1.0\r\nCSeq: 99999999999\r\n\r\n", rispen::Method::Play, -1, Version::V1_0,
         "rtsp://a/b", 6970, false, ""},
        {"SETUP rtsp://a/b RTSP/1.0\r\nCSeq: 1\r\nTransport: RTP/AVP;unicast;client_port=5000-5001\r\n\r\n",
         rispen::Method::Setup, 1, Version::V1_0, "rtsp://a/b", 5000, true, ""},
        {"SETUP rtsp://a/b RTSP/1.0\r\nCSeq: 1\r\nTransport: RTP/AVP/UDP;unicast\r\n\r\n", rispen::Method::Setup, 1,
         Version::V1_0, "rtsp://a/b", 6970, true, ""},
        {"SETUP rtsp://a/b RTSP/1.0\r\nCSeq: 1\r\nTransport: RTP/AVP/TCP;interleaved=0-1\r\n\r\n",
         rispen::Method::Setup, 1, Version::V1_0, "rtsp://a/b", 6970, false, ""},
        {"SETUP rtsp://a/b RTSP/1.0\r\nCSeq: 1\r\nTransport: RTP/AVP;multicast;port=5000-5001\r\n\r\n",
         rispen::Method::Setup, 1, Version::V1_0, "rtsp://a/b", 6970, false, ""},
        {"SETUP rtsp://a/b RTSP/1.0\r\nCSeq: 1\r\nTransport: RTP/AVPF;unicast\r\n\r\n", rispen::Method::Setup, 1,
         Version::V1_0, "rtsp://a/b", 6970, false, ""},
        {"TEARDOWN rtsp://a/b RTSP/1.0\r\nCSeq: 2\r\nSession: 0123456789ABCDEF\r\n\r\n", rispen::Method::Teardown,
         2, Version::V1_0, "rtsp://a/b", 6970, false, "0123456789ABCDEF"},
        {"PAUSE rtsp://a/b RTSP/1.0\r\nCSeq: 2\r\nSession: 12;timeout=60\r\n\r\n", rispen::Method::Plain, 2,
         Version::V1_0, "rtsp://a/b", 6970, false, "12"},
        {"GET_PARAMETER rtsp://a/b RTSP/1.0\r\nCSeq: 2\r\n\r\n", rispen::Method::Unknown, 2, Version::V1_0,
         "rtsp://a/b", 6970, false, ""},
        // Not RTSP, or another version of it.
        {"GET / HTTP/1.1\r\nCSeq: 2\r\n\r\n", rispen::Method::Unknown, 2, Version::None, "", 6970, false, ""},
        {"OPTIONS *\r\nCSeq: 2\r\n\r\n", rispen::Method::Unknown, 2, Version::None, "", 6970, false, ""},
        {"OPTIONS * RTSP/2.0\r\nCSeq: 2\r\n\r\n", rispen::Method::Options, 2, Version::Other, "*", 6970, false, ""},
    };
    for (const Case& c : cases) {
        const rispen::RtspRequest r = rispen::ParseRequest(c.head);
        EXPECT_EQ(r.method, c.method) << c.head;
        EXPECT_EQ(r.cseq, c.cseq) << c.head;
        EXPECT_EQ(r.version, c.version) << c.head;
        EXPECT_EQ(r.url, c.url) << c.head;
        EXPECT_EQ(r.clientPort, c.clientPort) << c.head;
        EXPECT_EQ(r.transportOk, c.transportOk) << c.head;
        EXPECT_EQ(r.session, c.session) << c.head;
        EXPECT_EQ(r.hasSession, c.session[0] != '\0') << c.head;
    }
}

}  // namespace
