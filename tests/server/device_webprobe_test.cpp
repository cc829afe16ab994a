// Camera web probe: stream names from the simulated camera's /ini.htm and
// from a plain python3 http.server serving a fixture page.

#include "server/device/CameraWebProbe.h"
#include "sim/SimStarDot.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

using server::CCameraWebProbe;

// A new probe is built on every call, so no host, account or earlier answer carries over between
// cases. An empty result can mean a refused account as well as a page without a usable name.
std::string Probe(uint16_t port, const std::string& user = "admin", const std::string& password = "admin") {
    CCameraWebProbe probe;
    probe.SetHost("127.0.0.1", port);
    probe.SetAccount(user, password);
    return probe.GetStreamName();
}

TEST(WebProbe, StreamNameFromTheSimulatedCamera) {
    sim::CSimStarDot camera;
    ASSERT_TRUE(camera.Start());
    struct {
        const char* name;
        std::string page;
        std::string want;
    } cases[] = {
        {"after the at sign", "<html><body>\nwebstreamname1=user@PSIA/Streaming/channels/1<br>\n</body></html>",
         "PSIA/Streaming/channels/1"},
        {"a stream key without PSIA is skipped",
         "<p>streamname1=h264@main</p><p>streamname2=x@PSIA/Streaming/channels/2</p>", "PSIA/Streaming/channels/2"},
        {"no stream with PSIA at all", "<p>streamname1=h264@main</p><p>PSIA alone</p>", ""},
        {"no at sign: the piece whole", "<p>streamname3=PSIA/s3</p>", "streamname3=PSIA/s3"},
        {"text after the last tag is never read", "<html>streamname1=a@PSIA/tail", ""},
        {"text inside a tag is no piece", "<a title=\"streamname1=a@PSIA/x\">b</a>", ""},
    };
    // The pages are registered under one path while the camera keeps running, so the cases rely on
    // the latest AddPage being the one served.
    for (const auto& c : cases) {
        camera.AddPage("/ini.htm", c.page);
        EXPECT_EQ(Probe(camera.Port()), c.want) << c.name;
    }
    // A wrong account gets 401 and so no name.
    camera.AddPage("/ini.htm", "<p>streamname1=PSIA/s1</p>");
    EXPECT_EQ(Probe(camera.Port(), "admin", "wrong"), "");
    ASSERT_FALSE(camera.Requests().empty());
    const std::string head = camera.Requests().back();
    // A reverse search that starts at position 0 can match only there, so this checks the
    // beginning of the request.
    EXPECT_EQ(head.rfind("GET /ini.htm HTTP/1.1\r\n", 0), 0u) << head;
    EXPECT_NE(head.find("Authorization: Basic YWRtaW46d3Jvbmc=\r\n"), std::string::npos) << head;
}

TEST(WebProbe, KeysDifferPerCamera) {
    CCameraWebProbe a, b, c;
    a.SetHost("10.0.0.5", 80);
    b.SetHost("10.0.0.6", 80);
    c.SetHost("10.0.0.5", 8080);
    EXPECT_EQ(a.GetMacAddress(), "WEBMAC10.0.0.5:80");
    EXPECT_NE(a.GetMacAddress(), b.GetMacAddress());
    // The port is part of the key: a and c share an address and still need different keys.
    EXPECT_NE(a.GetMacAddress(), c.GetMacAddress());
}

// python3 -m http.server on loopback, port 0, serving one folder.
class PythonServer {
public:
    // Starts the server in a child process whose standard output is a pipe, then blocks until the
    // first line arrives. Once the constructor returns, the port is known, or it is still 0
    // because the pipe, the fork or python3 failed.
    explicit PythonServer(const std::string& folder) {
        int fds[2];
        if (::pipe(fds) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            // The request log goes to stderr; a closed pipe there would break
            // the server's replies.
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(fds[1], 1);
            ::dup2(null, 2);
            ::close(fds[0]);
            ::close(fds[1]);
            ::execlp("python3", "python3", "-u", "-m", "http.server", "0", "--bind", "127.0.0.1", "--directory",
                     folder.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        if (pid_ < 0) {
            ::close(fds[0]);
            return;
        }
        // "Serving HTTP on 127.0.0.1 port 43210 (http://127.0.0.1:43210/) ..."
        out_ = ::fdopen(fds[0], "r");
        char line[512];
        // The parent has closed its own write end by now, so a child that dies early gives end of
        // file here instead of a wait without end.
        if (out_ && std::fgets(line, sizeof line, out_)) {
            const std::string text(line);
            const size_t at = text.find(" port ");
            // The 6 skips " port " itself, and atoi stops at the blank after the digits, so the
            // sample line gives 43210.
            if (at != std::string::npos) port_ = static_cast<uint16_t>(std::atoi(text.c_str() + at + 6));
        }
    }
    ~PythonServer() {
        // The test for a positive pid matters: kill with -1 would signal every process this user
        // may signal. Waiting for the child leaves no zombie behind.
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
        if (out_) std::fclose(out_);
    }
    uint16_t Port() const { return port_; }

private:
    pid_t pid_ = -1;
    FILE* out_ = nullptr;
    uint16_t port_ = 0;
};

TEST(WebProbe, StreamNameFromAPlainHttpServer) {
    if (std::system("python3 -c 'import http.server' >/dev/null 2>&1") != 0) GTEST_SKIP() << "python3 missing";
    // The process id in the name keeps test programs that run at the same time out of one
    // another's folder.
    const auto folder = std::filesystem::temp_directory_path() / ("webprobe-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    {
        // The inner block closes the stream, so the page is flushed to disk before the server can
        // be asked for it.
        std::ofstream page(folder / "ini.htm");
        page << "<html>\n<head><title>camera</title></head>\n<body>\n"
                "<p>vendor=any</p>\n"
                "<p>streamname1=stream1</p>\n"
                "<p>webstreamname2=viewer@PSIA/Streaming/channels/102</p>\n"
                "</body>\n</html>\n";
    }
    {
        // This block ends the server before its folder is removed.
        PythonServer server(folder.string());
        ASSERT_NE(server.Port(), 0) << "http.server did not start";
        EXPECT_EQ(Probe(server.Port()), "PSIA/Streaming/channels/102");
    }
    std::filesystem::remove_all(folder);
}

}  // namespace
