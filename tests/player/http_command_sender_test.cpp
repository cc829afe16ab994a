// The HTTP command sender against a camera that logs each request with its
// connection and arrival time: exact bytes, one connection a request, the
// pause after a reply, refused paths, Stop during a pause.

#include "player/HttpCommandSender.h"

#include "platform/Socket.h"
#include "sim/SimCameraHttp.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

using namespace player;
using Clock = std::chrono::steady_clock;

namespace {

// Accepts connections one after the other; reads each request head, answers
// "HTTP/1.1 200 OK" and closes.
class LoggingCamera {
public:
    // One request as the camera saw it. The bytes hold the request line and headers with each line
    // ended by a bare newline, so the expected strings in the tests contain no carriage returns.
    struct Logged {
        std::string bytes;
        Clock::time_point arrival;
        Clock::time_point replied;
    };
    // Port 0 lets the system choose a free port, which Port() reports. The thread starts in the
    // body, not the initializer list, because it uses the mutex, condition and log, which are
    // declared after it and must be constructed first.
    LoggingCamera() : listener_(platform::Socket::Listen(htonl(INADDR_LOOPBACK), 0, 8)) {
        thread_ = std::thread([this] {
            for (;;) {
                platform::Socket c = listener_.Accept();
                if (!c.Valid()) return;
                std::string head, line;
                Clock::time_point arrival{};
                while (c.ReadLine(line, 4096, platform::Milliseconds(5000)) == platform::IoStatus::Ok) {
                    // The head is empty only before the first line, since even a blank line adds a
                    // newline, so this stamps the moment the first line was read.
                    if (head.empty()) arrival = Clock::now();
                    head += line + "\n";
                    if (line.empty()) break;
                }
                // Timed before the send: the sender may read the reply (and
                // start its pause) before this thread runs again.
                const auto replied = Clock::now();
                c.SendAll(std::string("HTTP/1.1 200 OK\r\n\r\n"), platform::Milliseconds(5000));
                // Logging comes after the reply is sent, so once WaitFor(n) succeeds the camera
                // has already tried to answer those n requests.
                std::lock_guard lock(mutex_);
                logged_.push_back({head, arrival, replied});
                changed_.notify_all();
            }
        });
    }
    // Abort must come before the join: the thread leaves its loop only when Accept returns an
    // invalid socket.
    ~LoggingCamera() {
        listener_.Abort();
        thread_.join();
    }
    std::uint16_t Port() const { return listener_.LocalPort(); }
    // The predicate looks at the log size, so requests logged before the call count too. Returns
    // false if the time runs out first.
    bool WaitFor(size_t count, int ms = 10000) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return logged_.size() >= count; });
    }
    // Returns a copy made under the lock, because the camera thread may still be appending.
    std::vector<Logged> Logged_() {
        std::lock_guard lock(mutex_);
        return logged_;
    }

private:
    platform::Socket listener_;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Logged> logged_;
};

class HttpCommandSenderTest : public ::testing::Test {
protected:
    HttpCommandSenderTest() {
        endpoint.host = "127.0.0.1";
        endpoint.port = camera.Port();
    }
    // Declared before the endpoint and owned by the fixture, so it outlives the sender each test
    // creates locally.
    LoggingCamera camera;
    ChannelEndpoint endpoint;
};

TEST_F(HttpCommandSenderTest, ExactBytesOneConnectionEachAndThePauseAfterTheReply) {
    CHttpCommandSender sender(endpoint);
    ASSERT_TRUE(sender.Queue("cgi-bin/ptz.cgi?move=left&speed=5", 0, 500));
    ASSERT_TRUE(sender.Queue("cgi-bin/ptz.cgi?move=stop", 0, 0));
    ASSERT_TRUE(camera.WaitFor(2));
    const auto logged = camera.Logged_();
    // Each head arrived on a connection of its own (the camera reads one a connection).
    EXPECT_EQ(logged[0].bytes, "GET /cgi-bin/ptz.cgi?move=left&speed=5 HTTP/1.1\nUser-Agent: VidrelControl\n\n");
    EXPECT_EQ(logged[1].bytes, "GET /cgi-bin/ptz.cgi?move=stop HTTP/1.1\nUser-Agent: VidrelControl\n\n");
    // Since the reply is stamped before it is sent, the gap can only exceed the pause: stamped at
    // 10 ms, read at 12, paused until 512, the gap is at least 502.
    const auto gap = std::chrono::duration_cast<std::chrono::milliseconds>(logged[1].arrival - logged[0].replied);
    std::printf("second request %lld ms after the first reply\n", static_cast<long long>(gap.count()));
    EXPECT_GE(gap.count(), 500);
    EXPECT_EQ(CHttpCommandSender::RequestText("a b"), "GET /a%20b HTTP/1.1\r\nUser-Agent: VidrelControl\r\n\r\n");
}

TEST_F(HttpCommandSenderTest, PathsWithControlCharactersAreRefused) {
    CHttpCommandSender sender(endpoint);
    // The explicit length 3 keeps the embedded NUL; without it the string would end after "x" and
    // be a valid path.
    for (const std::string& path : {std::string("x\r\nHost: elsewhere"), std::string("x\n"), std::string("x\0y", 3), std::string("x\ty")})
        EXPECT_FALSE(sender.Queue(path, 0, 0));
    // An accepted request sent after the refused ones: had one of them been queued, it would show
    // up in the log beside this marker.
    ASSERT_TRUE(sender.Queue("marker", 0, 0));
    ASSERT_TRUE(camera.WaitFor(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_EQ(camera.Logged_().size(), 1u);
    EXPECT_EQ(camera.Logged_()[0].bytes.substr(0, 12), "GET /marker ");
}

TEST_F(HttpCommandSenderTest, StopEndsALongPauseAndQueueStartsAgain) {
    CHttpCommandSender sender(endpoint);
    ASSERT_TRUE(sender.Queue("first", 0, 60000));
    ASSERT_TRUE(sender.Queue("never", 0, 0));
    ASSERT_TRUE(camera.WaitFor(1));
    // The first request has been answered by now, so the sender has its 60 second pause ahead and
    // Stop must cut it short to return true within 2 seconds.
    const auto start = Clock::now();
    EXPECT_TRUE(sender.Stop(2000));
    std::printf("stop during a pause: %lld ms\n",
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count()));
    EXPECT_EQ(sender.Pending(), 0u);
    ASSERT_TRUE(sender.Queue("again", 0, 0));
    // The two requests are "first" and "again"; had "never" survived the stop, it could take index
    // 1 instead.
    ASSERT_TRUE(camera.WaitFor(2));
    EXPECT_EQ(camera.Logged_()[1].bytes.substr(0, 11), "GET /again ");
}

// The camera logs the requests as they arrive: the pause is timed by it.
TEST(HttpCommandSenderCamera, PauseTimedByTheCamera) {
    sim::CSimCameraHttp camera;
    ASSERT_TRUE(camera.Start());
    CHttpCommandSender sender({"127.0.0.1", camera.Port(), 5000, 100});
    ASSERT_TRUE(sender.Queue("cgi-bin/ptz.cgi?move=up", 0, 500));
    ASSERT_TRUE(sender.Queue("cgi-bin/ptz.cgi?move=stop", 0, 0));
    ASSERT_TRUE(camera.WaitForRequests(2, 10000));
    const auto requests = camera.Requests();
    EXPECT_EQ(requests[0].path, "/cgi-bin/ptz.cgi?move=up");
    EXPECT_EQ(requests[1].path, "/cgi-bin/ptz.cgi?move=stop");
    // Measured between arrivals, so it also includes the first reply's time; 500 ms is therefore a
    // lower bound, with no upper limit checked.
    const auto gap = std::chrono::duration_cast<std::chrono::milliseconds>(requests[1].arrival - requests[0].arrival);
    std::printf("camera saw the second request %lld ms after the first\n", static_cast<long long>(gap.count()));
    EXPECT_GE(gap.count(), 500);
}

}  // namespace
