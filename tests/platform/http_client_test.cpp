#include "platform/HttpClient.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using platform::HttpClient;
using platform::HttpGet;
using platform::HttpLimits;
using platform::HttpStatus;
using platform::HttpTimeouts;
using platform::Milliseconds;
using platform::Socket;
using Clock = std::chrono::steady_clock;

const uint32_t kLoopback = htonl(INADDR_LOOPBACK);

// A scripted HTTP peer on 127.0.0.1: takes one connection at a time, keeps the
// request head it received and lets a handler answer. A handler that stalls
// waits in WaitRelease until the test releases it or the server stops.
class LoopbackServer {
public:
    using Handler = std::function<void(LoopbackServer&, const Socket&)>;

    explicit LoopbackServer(Handler handler) : handler_(std::move(handler)) {
        listener_ = Socket::Listen(kLoopback, 0, 8);
        port_ = listener_.LocalPort();
        thread_ = std::thread([this] { Run(); });
    }
    ~LoopbackServer() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
            listener_.Abort();
            if (connection_ != nullptr) connection_->Abort();
        }
        changed_.notify_all();
        thread_.join();
    }

    uint16_t Port() const { return port_; }

    // The first request head received (empty if none came within 5 s).
    std::string Request() {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, 5s, [this] { return !requests_.empty(); });
        return requests_.empty() ? std::string() : requests_.front();
    }

    void Release() {
        {
            std::lock_guard lock(mutex_);
            ++releases_;
        }
        changed_.notify_all();
    }
    // Handler side: false when the server stops instead.
    bool WaitRelease() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return stopping_ || releases_ > 0; });
        if (stopping_) return false;
        --releases_;
        return true;
    }

    // Sends text whole, or one byte at a time so that every parser state meets
    // a piece boundary.
    static void Send(const Socket& socket, const std::string& text, bool bytewise) {
        if (!bytewise) {
            socket.SendAll(text, 2000ms);
            return;
        }
        for (char c : text) {
            if (socket.SendAll(&c, 1, 2000ms) != platform::IoStatus::Ok) return;
            std::this_thread::sleep_for(200us);
        }
    }

private:
    void Run() {
        for (;;) {
            Socket connection = listener_.Accept();
            if (!connection.Valid()) return;
            connection.SetNoDelay(true);
            {
                std::lock_guard lock(mutex_);
                if (stopping_) return;
                connection_ = &connection;
            }
            std::string head;
            char buffer[1024];
            while (head.find("\r\n\r\n") == std::string::npos) {
                size_t got = 0;
                if (connection.ReceiveSome(buffer, sizeof buffer, &got, 5000ms) != platform::IoStatus::Ok) break;
                head.append(buffer, got);
            }
            {
                std::lock_guard lock(mutex_);
                requests_.push_back(head);
            }
            changed_.notify_all();
            handler_(*this, connection);
            std::lock_guard lock(mutex_);
            connection_ = nullptr;
        }
    }

    Handler handler_;
    Socket listener_;
    uint16_t port_ = 0;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool stopping_ = false;
    int releases_ = 0;
    const Socket* connection_ = nullptr;
    std::vector<std::string> requests_;
    std::thread thread_;
};

// A reply sent, then the connection closed or held open.
LoopbackServer::Handler Reply(std::string text, bool closeAfter, bool bytewise = false) {
    return [text = std::move(text), closeAfter, bytewise](LoopbackServer& server, const Socket& socket) {
        LoopbackServer::Send(socket, text, bytewise);
        if (!closeAfter) server.WaitRelease();
    };
}

HttpTimeouts Timeouts(Milliseconds receive) { return HttpTimeouts{2000ms, 2000ms, receive}; }

const HttpGet kGet{"/vdata.v", "", ""};

TEST(HttpClientTest, BodyFramings) {
    struct Case {
        const char* name;
        std::string reply;
        bool closeAfter;
        int code;
        std::string reason;
        std::string body;
    };
    const std::vector<Case> cases = {
        // Bytes after Content-Length are not body; the connection stays open.
        {"content-length", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nX-Camera:  cam 1 \r\n\r\nhelloEXTRA", false,
         200, "OK", "hello"},
        // Extensions ignored, trailers skipped, the end found without a close.
        {"chunked",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nX-Camera: cam 1\r\n\r\n"
         "4;name=v\r\nWiki\r\n5\r\npedia\r\nE \r\n in\r\n\r\nchunks.\r\n0\r\nExpires: never\r\n\r\n",
         false, 200, "OK", "Wikipedia in\r\n\r\nchunks."},
        {"until close", "HTTP/1.0 200 OK\r\nX-Camera: cam 1\r\n\r\nframes until close", true, 200, "OK",
         "frames until close"},
        {"no content", "HTTP/1.1 204 No Content\r\nX-Camera: cam 1\r\n\r\n", false, 204, "No Content", ""},
        {"no reason", "HTTP/1.1 200\r\nx-camera: cam 1\r\nContent-Length: 2\r\n\r\nok", false, 200, "", "ok"},
    };
    for (const Case& c : cases) {
        for (bool bytewise : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (bytewise ? " bytewise" : " whole"));
            LoopbackServer server(Reply(c.reply, c.closeAfter, bytewise));
            HttpClient client(Timeouts(5000ms));
            const platform::HttpResult head = client.Get("127.0.0.1", server.Port(), kGet);
            ASSERT_TRUE(head.Ok()) << head.message;
            const platform::HttpResponse& response = client.Response();
            EXPECT_EQ(response.code, c.code);
            EXPECT_EQ(response.reason, c.reason);
            EXPECT_EQ(response.versionMajor, 1);
            EXPECT_EQ(response.versionMinor, c.reply[7] - '0');
            ASSERT_TRUE(response.Header("X-CAMERA").has_value());
            EXPECT_EQ(*response.Header("x-Camera"), "cam 1");
            EXPECT_FALSE(response.Header("X-Cam").has_value());

            // Small pieces, so that pieces end inside chunks and across them.
            std::string body;
            char piece[3];
            platform::HttpReadResult read;
            for (int guard = 0; guard < 1000; ++guard) {
                read = client.Read(piece, sizeof piece);
                if (read.status != HttpStatus::Ok) break;
                ASSERT_GT(read.size, 0u);
                ASSERT_LE(read.size, sizeof piece);
                body.append(piece, read.size);
            }
            EXPECT_EQ(read.status, HttpStatus::End) << read.message;
            EXPECT_EQ(body, c.body);
            EXPECT_EQ(client.Read(piece, sizeof piece).status, HttpStatus::End);
        }
    }
}

TEST(HttpClientTest, MalformedOrOversizedRepliesAreRefused) {
    struct Case {
        const char* name;
        std::string reply;
        bool closeAfter;
        HttpStatus headStatus;
        HttpStatus bodyStatus;  // of ReadAll, when the head was read
        std::string bodyKept;
        size_t cap = 1000;
    };
    const std::string chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    // The peer holds the connection open after these, so waiting for more
    // would end in TimedOut rather than the status expected.
    const std::vector<Case> cases = {
        {"bad chunk size", chunked + "3\r\nabc\r\nzz\r\n", false, HttpStatus::Ok, HttpStatus::BadResponse, "abc"},
        {"chunk size with junk", chunked + "3x\r\nabc\r\n", false, HttpStatus::Ok, HttpStatus::BadResponse, ""},
        {"chunk without line end", chunked + "3\r\nabcX\r\n0\r\n\r\n", false, HttpStatus::Ok,
         HttpStatus::BadResponse, "abc"},
        {"closed inside chunk", chunked + "5\r\nab", true, HttpStatus::Ok, HttpStatus::Closed, "ab"},
        {"closed before length", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc", true, HttpStatus::Ok,
         HttpStatus::Closed, "abc"},
        {"body over cap", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n0123456789", false, HttpStatus::Ok,
         HttpStatus::TooLarge, "0123", 4},
        {"body at cap", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n0123456789", false, HttpStatus::Ok,
         HttpStatus::Ok, "0123456789", 10},
        {"bad length", "HTTP/1.1 200 OK\r\nContent-Length: 12a\r\n\r\n", false, HttpStatus::BadResponse,
         HttpStatus::Ok, ""},
        {"conflicting lengths", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Length: 6\r\n\r\n", false,
         HttpStatus::BadResponse, HttpStatus::Ok, ""},
        {"bad status code", "HTTP/1.1 2x0 OK\r\n\r\n", false, HttpStatus::BadResponse, HttpStatus::Ok, ""},
        {"another major version", "HTTP/2.0 200 OK\r\nContent-Length: 0\r\n\r\n", false, HttpStatus::BadResponse,
         HttpStatus::Ok, ""},
        {"folded header", "HTTP/1.1 200 OK\r\nA: b\r\n c\r\n\r\n", false, HttpStatus::BadResponse, HttpStatus::Ok,
         ""},
        {"raw stream", std::string("\x00\x00\x01\xA5\x10\x00\x00\x00", 8), false, HttpStatus::NotHttp,
         HttpStatus::Ok, ""},
        {"other protocol", "RTSP/1.0 200 OK\r\n\r\n", false, HttpStatus::NotHttp, HttpStatus::Ok, ""},
        {"long status line", "HTTP/1.1 200 " + std::string(100, 'x'), false, HttpStatus::TooLarge, HttpStatus::Ok,
         ""},
        {"long header line", "HTTP/1.1 200 OK\r\nX: " + std::string(100, 'y'), false, HttpStatus::TooLarge,
         HttpStatus::Ok, ""},
        {"too many headers", "HTTP/1.1 200 OK\r\nA: 1\r\nB: 2\r\nC: 3\r\nD: 4\r\nE: 5\r\n\r\n", false,
         HttpStatus::TooLarge, HttpStatus::Ok, ""},
        {"too many trailers", chunked + "0\r\nA: 1\r\nB: 2\r\nC: 3\r\nD: 4\r\nE: 5\r\n\r\n", false, HttpStatus::Ok,
         HttpStatus::TooLarge, ""},
        {"closed before reply", "", true, HttpStatus::Closed, HttpStatus::Ok, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackServer server(Reply(c.reply, c.closeAfter));
        HttpClient client(Timeouts(5000ms), HttpLimits{64, 4});
        const platform::HttpResult head = client.Get("127.0.0.1", server.Port(), kGet);
        EXPECT_EQ(head.status, c.headStatus) << head.message;
        if (!head.Ok()) {
            EXPECT_FALSE(head.message.empty());
            continue;
        }
        std::string body;
        const platform::HttpResult all = client.ReadAll(body, c.cap);
        EXPECT_EQ(all.status, c.bodyStatus) << all.message;
        EXPECT_EQ(body, c.bodyKept);
    }
}

// A connection reset inside the body is a failure, also where the body runs
// until the peer closes: the reader must not take it for the clean end.
TEST(HttpClientTest, ResetInsideTheBodyIsAnError) {
    for (const std::string head : {"HTTP/1.0 200 OK\r\n\r\n", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n"}) {
        SCOPED_TRACE(head);
        LoopbackServer server([head](LoopbackServer& self, const Socket& socket) {
            LoopbackServer::Send(socket, head + "partial", false);
            if (!self.WaitRelease()) return;
            // Closed here with linger 0: a reset instead of the end of the
            // stream (the fixture would shut the socket down in order first).
            const int fd = const_cast<Socket&>(socket).Release();
            const linger reset{1, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
            ::close(fd);
        });
        HttpClient client(Timeouts(5000ms));
        ASSERT_TRUE(client.Get("127.0.0.1", server.Port(), kGet).Ok());
        server.Release();
        std::string body;
        const platform::HttpResult all = client.ReadAll(body, 1000);
        EXPECT_EQ(all.status, HttpStatus::ReadFailed) << all.message;
    }
}

TEST(HttpClientTest, UnauthorizedIsReportedWithItsCode) {
    LoopbackServer server(Reply(
        "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"camera\"\r\nContent-Length: 0\r\n\r\n", false));
    HttpClient client(Timeouts(5000ms));
    const platform::HttpResult head = client.Get("127.0.0.1", server.Port(), kGet);
    ASSERT_TRUE(head.Ok()) << head.message;
    EXPECT_EQ(client.Response().code, 401);
    EXPECT_EQ(client.Response().reason, "Unauthorized");
    EXPECT_EQ(client.Response().Header("www-authenticate").value_or(""), "Basic realm=\"camera\"");
    std::string body;
    EXPECT_TRUE(client.ReadAll(body, 100).Ok());
    EXPECT_EQ(body, "");
}

TEST(HttpClientTest, GetSendsExactRequestBytes) {
    LoopbackServer server(Reply("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", false));
    HttpClient client(Timeouts(5000ms));
    const HttpGet get{"/vdata.v", "Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==", "quorel ocx"};
    ASSERT_TRUE(client.Get("127.0.0.1", server.Port(), get).Ok());
    EXPECT_EQ(server.Request(), "GET /vdata.v HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.Port()) +
                                    "\r\nAuthorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==\r\n"
                                    "User-Agent: quorel ocx\r\nConnection: close\r\n\r\n");
}

TEST(HttpClientTest, RequestSendsCallerBytesUnchanged) {
    // A camera CGI that answers key lines and closes.
    LoopbackServer server(Reply("HTTP/1.0 200 OK\r\n\r\nvendor=cam\r\ntype=x\r\n", true));
    const std::string request =
        "GET /info.cgi HTTP/1.1\r\nAuthorization: Basic dXNlcjo=\r\nUser-Agent: UNTRUSTED/1.0\r\n"
        "Content-Length: 0\r\nHost: 127.0.0.1:" + std::to_string(server.Port()) + "\r\n\r\n";
    HttpClient client(Timeouts(5000ms));
    ASSERT_TRUE(client.Request("127.0.0.1", server.Port(), request).Ok());
    EXPECT_EQ(server.Request(), request);
    std::string body;
    EXPECT_TRUE(client.ReadAll(body, 4096).Ok());
    EXPECT_EQ(body, "vendor=cam\r\ntype=x\r\n");
}

TEST(HttpClientTest, BuildGetChecksItsFields) {
    struct Case {
        const char* name;
        std::string host;
        uint16_t port;
        HttpGet get;
        bool ok;
        std::string request;
    };
    const std::vector<Case> cases = {
        {"port 80 left out", "cam.local", 80, {"/ini.htm", "", ""}, true,
         "GET /ini.htm HTTP/1.1\r\nHost: cam.local\r\nConnection: close\r\n\r\n"},
        {"space escaped", "10.0.0.5", 8080, {"/pdata1 2.v", "", "HttpGetData"}, true,
         "GET /pdata1%202.v HTTP/1.1\r\nHost: 10.0.0.5:8080\r\nUser-Agent: HttpGetData\r\nConnection: close\r\n\r\n"},
        {"relative path", "cam", 80, {"ini.htm", "", ""}, false, ""},
        {"line end in path", "cam", 80, {"/a\r\nX: y", "", ""}, false, ""},
        {"line end in authorization", "cam", 80, {"/", "Basic x\r\nX: y", ""}, false, ""},
        {"line end in agent", "cam", 80, {"/", "", "a\nb"}, false, ""},
        {"blank in host", "cam x", 80, {"/", "", ""}, false, ""},
        {"empty host", "", 80, {"/", "", ""}, false, ""},
        {"port 0", "cam", 0, {"/", "", ""}, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string request = "stale";
        const platform::HttpResult result = HttpClient::BuildGet(c.host, c.port, c.get, request);
        EXPECT_EQ(result.Ok(), c.ok) << result.message;
        if (!c.ok) {
            EXPECT_EQ(result.status, HttpStatus::InvalidRequest);
        }
        EXPECT_EQ(request, c.request);
    }
}

TEST(HttpClientTest, ReceiveTimeOutLeavesConnectionUsable) {
    LoopbackServer server([](LoopbackServer& s, const Socket& socket) {
        LoopbackServer::Send(socket, "HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\nabc", false);
        if (!s.WaitRelease()) return;
        LoopbackServer::Send(socket, "def", false);
        s.WaitRelease();
    });
    HttpClient client(Timeouts(100ms));
    ASSERT_TRUE(client.Get("127.0.0.1", server.Port(), kGet).Ok());
    char piece[16];
    platform::HttpReadResult read = client.Read(piece, sizeof piece);
    ASSERT_EQ(read.status, HttpStatus::Ok);
    EXPECT_EQ(std::string(piece, read.size), "abc");
    EXPECT_EQ(client.Read(piece, sizeof piece).status, HttpStatus::TimedOut);
    server.Release();
    read = client.Read(piece, sizeof piece);
    ASSERT_EQ(read.status, HttpStatus::Ok) << read.message;
    EXPECT_EQ(std::string(piece, read.size), "def");
    EXPECT_EQ(client.Read(piece, sizeof piece).status, HttpStatus::End);
}

TEST(HttpClientTest, CancelEndsBlockedCallsAtOnce) {
    enum class Stall { BeforeReply, InsideBody, NeverAccepted };
    for (Stall stall : {Stall::BeforeReply, Stall::InsideBody, Stall::NeverAccepted}) {
        SCOPED_TRACE(static_cast<int>(stall));
        std::unique_ptr<LoopbackServer> server;
        Socket silent;  // a listener that never accepts
        uint16_t port = 0;
        if (stall == Stall::NeverAccepted) {
            silent = Socket::Listen(kLoopback, 0, 0);
            port = silent.LocalPort();
        } else {
            server = std::make_unique<LoopbackServer>(
                Reply(stall == Stall::InsideBody ? "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nabc" : "", false));
            port = server->Port();
        }
        // Every time-out far beyond the bound checked below.
        HttpClient client(HttpTimeouts{30000ms, 30000ms, 30000ms});
        std::thread canceller([&client] {
            std::this_thread::sleep_for(100ms);
            client.Cancel();
        });
        const auto start = Clock::now();
        HttpStatus status = HttpStatus::Ok;
        const platform::HttpResult head = client.Get("127.0.0.1", port, kGet);
        if (head.Ok()) {
            std::string body;
            status = client.ReadAll(body, 1000).status;
        } else {
            status = head.status;
        }
        const auto elapsed = Clock::now() - start;
        canceller.join();
        EXPECT_EQ(status, HttpStatus::Cancelled);
        EXPECT_LT(elapsed, 2s);
        // Cancelled stays cancelled, so a worker cannot reconnect past its stop.
        EXPECT_TRUE(client.Cancelled());
        EXPECT_EQ(client.Get("127.0.0.1", port, kGet).status, HttpStatus::Cancelled);
    }
}

TEST(HttpClientTest, ConnectToClosedPortFailsFast) {
    uint16_t port = 0;
    {
        const Socket listener = Socket::Listen(kLoopback, 0, 1);
        port = listener.LocalPort();
    }
    ASSERT_NE(port, 0);
    HttpClient client(HttpTimeouts{10000ms, 10000ms, 10000ms});
    const auto start = Clock::now();
    const platform::HttpResult result = client.Get("127.0.0.1", port, kGet);
    EXPECT_EQ(result.status, HttpStatus::ConnectFailed);
    EXPECT_NE(result.message.find(std::to_string(port)), std::string::npos) << result.message;
    EXPECT_LT(Clock::now() - start, 2s);
    char piece[4];
    EXPECT_EQ(client.Read(piece, sizeof piece).status, HttpStatus::InvalidRequest);
}

}  // namespace
