// The RTSP server's threads against the simulated camera on loopback:
// sessions that play, leave and are stopped mid-stream; one camera
// connection per URL; the source ends with its last session; stop joins
// every thread. Also run under ThreadSanitizer.

#include <gtest/gtest.h>

#include <arpa/inet.h>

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

class Player {
public:
    bool Open(std::uint16_t port) {
        return control_.Connect(htonl(INADDR_LOOPBACK), port, 5s) && rtp_.Bind(htonl(INADDR_LOOPBACK), 0);
    }
    // Sends a request and returns the reply head (and its body, when any).
    std::string Ask(const std::string& request) {
        if (control_.SendAll(request, 5s) != platform::IoStatus::Ok) return {};
        std::string head;
        char c = 0;
        while (head.find("\r\n\r\n") == std::string::npos) {
            if (control_.ReceiveExact(&c, 1, 15s) != platform::IoStatus::Ok) return head;
            head.push_back(c);
        }
        const std::size_t at = head.find("Content-length: ");
        if (at != std::string::npos) {
            std::string body(static_cast<std::size_t>(std::stoi(head.substr(at + 16))), '\0');
            if (control_.ReceiveExact(body.data(), body.size(), 15s) != platform::IoStatus::Ok) return {};
            head += body;
        }
        return head;
    }
    bool Play(const std::string& url) {
        if (Ask("DESCRIBE " + url + " RTSP/1.0\r\nCSeq: 1\r\n\r\n").rfind("RTSP/1.0 200", 0) != 0) return false;
        const std::string setup = Ask("SETUP " + url + "/trackID=2 RTSP/1.0\r\nCSeq: 2\r\nTransport: RTP/AVP;unicast;" +
                                      "client_port=" + std::to_string(rtp_.LocalPort()) + "-" +
                                      std::to_string(rtp_.LocalPort() + 1) + "\r\n\r\n");
        if (setup.rfind("RTSP/1.0 200", 0) != 0) return false;
        return Ask("PLAY " + url + " RTSP/1.0\r\nCSeq: 3\r\n\r\n").rfind("RTSP/1.0 200", 0) == 0;
    }
    // RTP packets received within the bound.
    int Packets(int wanted, std::chrono::milliseconds bound) {
        int count = 0;
        const auto until = std::chrono::steady_clock::now() + bound;
        std::uint8_t datagram[2048];
        while (count < wanted && std::chrono::steady_clock::now() < until) {
            std::size_t n = 0;
            if (rtp_.ReceiveFrom(datagram, sizeof datagram, &n, nullptr, 200ms) == platform::IoStatus::Ok &&
                n >= rispen::kRtpHeaderSize && datagram[0] == 0x80) {
                ++count;
            }
        }
        return count;
    }
    void Close() { control_.Close(); }

private:
    platform::Socket control_;
    platform::Socket rtp_ = platform::Socket::Udp();
};

TEST(RispenThreads, SessionsShareSourcesAndStopJoinsEverything) {
    // A sanitizer's runtime starts its helper thread with the process's
    // first thread: start one before counting.
    std::thread([] {}).join();
    const int threads = Threads();
    sim::ForgeOptions options;
    options.resolutionIndex = 8;
    options.keyInterval = 5;
    sim::CSimCameraHttp camera;
    camera.SetFramedStream(sim::CSimCameraHttp::ForgeFramed(options, 10));
    camera.SetFrameRate(50);
    ASSERT_TRUE(camera.Start());
    {
        rispen::CRtspServer server;
        server.SetAddress(htonl(INADDR_LOOPBACK));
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
        EXPECT_EQ(server.Sources(), 2);
        EXPECT_EQ(camera.Requests().size(), 2u);
        EXPECT_GT(a.Packets(20, 10s), 10);
        EXPECT_GT(b.Packets(20, 10s), 10);
        EXPECT_GT(c.Packets(20, 10s), 10);
        // The only player of the second URL leaves: its source ends.
        c.Close();
        EXPECT_TRUE(WaitFor([&] { return server.Sources() == 1; }));
        EXPECT_TRUE(WaitFor([&] { return camera.OpenStreams() == 1; }));
        // One of the two others tears down: the shared source goes on.
        a.Ask("TEARDOWN " + base + "/vdata.v RTSP/1.0\r\nCSeq: 4\r\n\r\n");
        EXPECT_GT(b.Packets(10, 10s), 5);
        EXPECT_EQ(server.Sources(), 1);
        // Stop with a session playing and another connected.
        server.Stop();
        EXPECT_EQ(server.Sessions(), 0);
        EXPECT_EQ(server.Sources(), 0);
    }
    camera.Stop();
    EXPECT_TRUE(WaitFor([&] { return Threads() <= threads; })) << Threads() << " " << threads;
}

TEST(RtspRequestParsing, FramingAndFields) {
    using rispen::Framing;
    const std::string_view interleaved("$\x01\x00\x10", 4);
    EXPECT_EQ(rispen::FrameNext(interleaved).kind, Framing::Kind::Skip);
    EXPECT_EQ(rispen::FrameNext(interleaved).totalLength, 20u);
    EXPECT_EQ(rispen::FrameNext("OPTIONS * RTSP/1.0\r\n").kind, Framing::Kind::NeedMore);
    EXPECT_EQ(rispen::FrameNext(std::string(1200, 'x')).kind, Framing::Kind::Bad);
    const Framing body = rispen::FrameNext("ANNOUNCE x RTSP/1.0\r\nContent-Length: 5\r\n\r\nhello");
    EXPECT_EQ(body.kind, Framing::Kind::Request);
    EXPECT_EQ(body.totalLength - body.headLength, 5u);
    EXPECT_EQ(rispen::FrameNext("A x RTSP/1.0\r\nContent-Length: -1\r\n\r\n").kind, Framing::Kind::Bad);

    struct Case {
        const char* head;
        rispen::Method method;
        int cseq;
        const char* url;
        int clientPort;
        bool transportOk;
        bool foreign;
    };
    const Case cases[] = {
        {"OPTIONS * RTSP/1.0\r\nCSeq: 7\r\n\r\n", rispen::Method::Options, 7, "*", 6970, true, false},
        {"DESCRIBE rtsp://a/b/ RTSP/1.0\r\ncseq:9\r\n\r\n", rispen::Method::Describe, 9, "rtsp://a/b", 6970, true, false},
        {"PLAY rtsp://a/b RTSP/1.0\r\n\r\n", rispen::Method::Play, 3, "rtsp://a/b", 6970, true, false},
        {"SETUP rtsp://a/b RTSP/1.0\r\nTransport: RTP/AVP;unicast;client_port=5000-5001\r\n\r\n",
         rispen::Method::Setup, 3, "rtsp://a/b", 5000, true, false},
        {"SETUP rtsp://a/b RTSP/1.0\r\nTransport: RTP/AVP/TCP;interleaved=0-1\r\n\r\n", rispen::Method::Setup, 3,
         "rtsp://a/b", 6970, false, false},
        {"TEARDOWN rtsp://a/b RTSP/1.0\r\nSession: 1729658337756192921\r\n\r\n", rispen::Method::Teardown, 3,
         "rtsp://a/b", 6970, true, false},
        {"PAUSE rtsp://a/b RTSP/1.0\r\nSession: 12;timeout=60\r\n\r\n", rispen::Method::Plain, 3, "rtsp://a/b", 6970,
         true, true},
        {"GET_PARAMETER rtsp://a/b RTSP/1.0\r\n\r\n", rispen::Method::Unknown, 3, "", 6970, true, false},
    };
    for (const Case& c : cases) {
        const rispen::RtspRequest r = rispen::ParseRequest(c.head, 3);
        EXPECT_EQ(r.method, c.method) << c.head;
        EXPECT_EQ(r.cseq, c.cseq) << c.head;
        EXPECT_EQ(r.url, c.url) << c.head;
        EXPECT_EQ(r.clientPort, c.clientPort) << c.head;
        EXPECT_EQ(r.transportOk, c.transportOk) << c.head;
        EXPECT_EQ(r.foreignSession, c.foreign) << c.head;
    }
}

}  // namespace
