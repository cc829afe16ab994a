// The HTTP relay against the simulated camera on loopback: the stream as a
// viewer sees it, shared camera connections, late viewers, the camera's end,
// refused requests, slow viewers, and start/stop through the C exports.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <poll.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "relay/avelorn/Avelorn.h"
#include "relay/avelorn/RelayRequest.h"
#include "relay/avelorn/TransferServer.h"
#include "relay/avelorn/ViewerQueue.h"
#include "sim/SimCameraHttp.h"
#include "tests/relay/avelorn/RelayTestSupport.h"

namespace {

using namespace relaytest;
using namespace std::chrono_literals;

// 100 picture intervals: a picture (a key picture every 10th) and an audio
// unit each, every unit numbered.
sim::SimStreamContent NumberedStream(std::size_t pictureSize = 1000, int keyEvery = 10) {
    sim::SimStreamContent content;
    content.head = Vol();
    std::uint32_t serial = 1;
    for (int i = 0; i < 100; ++i) {
        const std::uint32_t video = ff::kFrameStart | ff::kLastPiece | (i % keyEvery == 0 ? 0 : ff::kNonKey);
        std::string frame = Unit(0, video, Serial(serial++, pictureSize + static_cast<std::size_t>(i) * 10));
        frame += Unit(1, ff::kLastPiece, Serial(serial++, 320));
        content.frames.push_back(std::move(frame));
    }
    return content;
}

class AvelornTest : public ::testing::Test {
protected:
    void SetUp() override {
        threadsBefore_ = Threads();
        camera_.SetFramedStream(NumberedStream());
        camera_.SetFrameRate(200);
        ASSERT_TRUE(camera_.Start());
        relay_ = std::make_unique<avelorn::CTransferServer>();
        relay_->SetBindAddress(htonl(INADDR_LOOPBACK));
        relay_->SetPort(0);
        relay_->SetNoticeSink([this](const avelorn::RelayNotice& notice) {
            std::lock_guard lock(noticeMutex_);
            notices_.push_back(notice);
        });
        ASSERT_EQ(relay_->AllowList().Set("127.0.0.1:" + std::to_string(camera_.Port())), 1);
        ASSERT_TRUE(relay_->Start());
    }
    void TearDown() override {
        relay_->Stop();
        camera_.Stop();
    }
    std::string CameraPath(const std::string& account = "admin:secret", const std::string& path = "/vdata.v") {
        return "/" + account + "@127.0.0.1:" + std::to_string(camera_.Port()) + path;
    }
    std::vector<avelorn::RelayNotice> Notices() {
        std::lock_guard lock(noticeMutex_);
        return notices_;
    }

    int threadsBefore_ = 0;
    sim::CSimCameraHttp camera_;
    std::unique_ptr<avelorn::CTransferServer> relay_;
    std::mutex noticeMutex_;
    std::vector<avelorn::RelayNotice> notices_;
};

TEST_F(AvelornTest, ViewerGetsTheHeadTheVolThenTheUnitsUnchanged) {
    Viewer viewer;
    ASSERT_TRUE(viewer.Get(relay_->Port(), CameraPath()));
    EXPECT_EQ(viewer.Head(), std::string(avelorn::kRelayOkHead));
    auto unit = viewer.NextUnit();
    ASSERT_TRUE(unit);
    EXPECT_EQ(*unit, Vol());
    // The camera's bytes follow unchanged, from its first picture on.
    const sim::SimStreamContent content = NumberedStream();
    std::string expected;
    for (int i = 0; i < 30; ++i) expected += content.frames[static_cast<std::size_t>(i)];
    std::string got;
    while (got.size() < expected.size()) {
        unit = viewer.NextUnit();
        ASSERT_TRUE(unit);
        got += *unit;
    }
    EXPECT_TRUE(got == expected);
    // The camera saw the account of the request, as Basic authorisation.
    ASSERT_TRUE(camera_.WaitForRequests(1, 5000));
    EXPECT_EQ(camera_.Requests()[0].path, "/vdata.v");
    EXPECT_EQ(camera_.Requests()[0].authorization, "Basic YWRtaW46c2VjcmV0");
    // Notices: viewer connected, device started with the path but no account.
    bool sawDevice = false;
    for (const auto& notice : Notices()) {
        EXPECT_EQ(notice.text.find("secret"), std::string::npos);
        if ((notice.wParam & 0xFFFF) == avelorn::kRelayDeviceStarted) {
            sawDevice = true;
            EXPECT_EQ(notice.text, "/127.0.0.1:" + std::to_string(camera_.Port()) + "/vdata.v");
        }
    }
    EXPECT_TRUE(sawDevice);
    const auto first = Notices().front();
    EXPECT_EQ(first.wParam & 0xFFFF, avelorn::kRelayClientConnected);
    EXPECT_EQ(static_cast<std::uint32_t>(first.lParam), htonl(INADDR_LOOPBACK));
}

TEST_F(AvelornTest, ViewersShareACameraByPathAndALateViewerStartsAtAKeyPicture) {
    Viewer first, second, third;
    ASSERT_TRUE(first.Get(relay_->Port(), CameraPath()));
    first.Head();
    for (int i = 0; i < 25; ++i) ASSERT_TRUE(first.NextUnit());
    // The same camera, account and path: the same camera connection.
    ASSERT_TRUE(second.Get(relay_->Port(), CameraPath()));
    EXPECT_EQ(second.Head(), std::string(avelorn::kRelayOkHead));
    auto unit = second.NextUnit();
    ASSERT_TRUE(unit);
    EXPECT_EQ(*unit, Vol());
    // Audio at once, no picture before the next key picture, then everything.
    std::uint32_t last = 0;
    bool keySeen = false;
    for (int i = 0; i < 40; ++i) {
        unit = second.NextUnit();
        ASSERT_TRUE(unit);
        if (!keySeen) {
            keySeen = IsKey(*unit);
            if (!keySeen) {
                EXPECT_TRUE(HeaderOf(*unit).IsAudio()) << i;
            }
        } else {
            EXPECT_EQ(SerialOf(*unit), last + 1);
        }
        last = SerialOf(*unit);
    }
    EXPECT_TRUE(keySeen);
    EXPECT_EQ(camera_.Requests().size(), 1u);
    EXPECT_EQ(relay_->ActiveDevices(), 1);
    // Another path: a second camera connection.
    ASSERT_TRUE(third.Get(relay_->Port(), CameraPath("admin:secret", "/vdata1.v")));
    third.Head();
    ASSERT_TRUE(third.NextUnit());
    EXPECT_EQ(camera_.Requests().size(), 2u);
    EXPECT_EQ(relay_->ActiveDevices(), 2);
}

// A viewer joins a running camera connection only with the very same account
// and path; its status is the camera's answer to it, never 200 before that.
TEST_F(AvelornTest, ViewerStatusFollowsTheCameraAndTheAccountIsComparedExactly) {
    camera_.SetAccount("admin", "secret");
    platform::Socket closed = platform::Socket::Listen(htonl(INADDR_LOOPBACK), 0, 1);
    const int closedPort = closed.LocalPort();
    closed.Close();  // allowed, but nobody listens there
    ASSERT_EQ(relay_->AllowList().Set("127.0.0.1:" + std::to_string(camera_.Port()) + ",127.0.0.1:" +
                                      std::to_string(closedPort)),
              2);
    Viewer streaming;
    ASSERT_TRUE(streaming.Get(relay_->Port(), CameraPath()));
    ASSERT_EQ(streaming.Head(), std::string(avelorn::kRelayOkHead));
    ASSERT_TRUE(streaming.NextUnit());
    struct Case {
        std::string path;
        const char* status;
    };
    const Case cases[] = {
        {CameraPath("admin:SECRET"), "HTTP/1.0 401 Unauthorized\r\n"},
        {CameraPath("ADMIN:secret"), "HTTP/1.0 401 Unauthorized\r\n"},
        {CameraPath("admin:wrong"), "HTTP/1.0 401 Unauthorized\r\n"},
        {"/admin:secret@127.0.0.1:" + std::to_string(closedPort) + "/vdata.v", "HTTP/1.0 502 Bad Gateway\r\n"},
        // Paths compare exactly: this one is asked of the camera, which has none.
        {CameraPath("admin:secret", "/VDATA.v"), "HTTP/1.0 502 Bad Gateway\r\n"},
        {CameraPath("admin:secret", "/vdata1.v"), "HTTP/1.1 200 OK\r\n"},
    };
    for (const Case& c : cases) {
        Viewer viewer;
        ASSERT_TRUE(viewer.Get(relay_->Port(), c.path));
        const std::string head = viewer.Head();
        EXPECT_EQ(head.substr(0, std::string(c.status).size()), c.status) << c.path;
        if (head.starts_with("HTTP/1.0")) {
            EXPECT_FALSE(viewer.NextUnit()) << c.path;
        }
    }
    // Each account went to the camera itself; the running stream went on.
    EXPECT_EQ(camera_.Requests().size(), 6u);
    EXPECT_TRUE(streaming.NextUnit());
}

TEST_F(AvelornTest, CameraConnectionEndsAfterTheLastViewerLeaves) {
    {
        Viewer viewer;
        ASSERT_TRUE(viewer.Get(relay_->Port(), CameraPath()));
        viewer.Head();
        ASSERT_TRUE(viewer.NextUnit());
        ASSERT_EQ(camera_.OpenStreams(), 1u);
    }
    // The next unit after the viewer left ends the device and its connection.
    EXPECT_TRUE(WaitFor([&] { return relay_->ActiveDevices() == 0 && camera_.OpenStreams() == 0; }));
    // A new viewer for that path starts a new camera connection.
    Viewer again;
    ASSERT_TRUE(again.Get(relay_->Port(), CameraPath()));
    again.Head();
    ASSERT_TRUE(again.NextUnit());
    EXPECT_EQ(camera_.Requests().size(), 2u);
}

// A camera whose first unit is larger than a VOL: viewers start at the
// next key picture without one.
TEST_F(AvelornTest, StreamWithoutAVolStartsAtAKeyPicture) {
    sim::SimStreamContent content = NumberedStream();
    content.head.clear();
    std::rotate(content.frames.begin(), content.frames.begin() + 3, content.frames.end());  // begins mid-group
    camera_.SetFramedStream(content);
    Viewer viewer;
    ASSERT_TRUE(viewer.Get(relay_->Port(), CameraPath()));
    EXPECT_EQ(viewer.Head(), std::string(avelorn::kRelayOkHead));
    std::optional<std::string> unit;
    do {
        unit = viewer.NextUnit();
        ASSERT_TRUE(unit);
        ASSERT_FALSE(HeaderOf(*unit).IsVideo() && !IsKey(*unit)) << "a picture before the key picture";
    } while (!IsKey(*unit));
    const std::uint32_t key = SerialOf(*unit);
    unit = viewer.NextUnit();
    ASSERT_TRUE(unit);
    EXPECT_EQ(SerialOf(*unit), key + 1);
}

// The largest unit a camera may send is relayed whole; one byte more ends
// the camera connection and its viewers.
TEST_F(AvelornTest, LargestUnitIsRelayedAndALargerOneEndsTheDevice) {
    for (const std::uint32_t lengthWord : {0x3FFF0FFu, 0x3FFF100u}) {
        sim::SimStreamContent content;
        content.head = Vol();
        common::StreamFrameHeader header;
        header.lengthKind = lengthWord;
        header.flags = ff::kFrameStart | ff::kLastPiece;
        const auto bytes = header.Encode();
        std::string unit(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        unit += Serial(7, header.PayloadLength());
        content.frames.push_back(unit);
        camera_.SetFramedStream(content);
        Viewer viewer;
        ASSERT_TRUE(viewer.Get(relay_->Port(), CameraPath("admin:", "/vdata" + std::to_string(lengthWord) + ".v")));
        viewer.Head();
        ASSERT_TRUE(viewer.NextUnit());  // the VOL
        if (lengthWord == 0x3FFF0FFu) {
            const auto got = viewer.NextUnit();
            ASSERT_TRUE(got);
            EXPECT_EQ(got->size(), 262144u);
            EXPECT_TRUE(*got == unit);
        } else {
            EXPECT_TRUE(viewer.ClosedWithin(20s));
            EXPECT_TRUE(WaitFor([&] { return relay_->ActiveDevices() == 0; }));
        }
    }
}

TEST_F(AvelornTest, RefusedRequestsGetAStatusAndLeaveNothingBehind) {
    // A listener that must never see the relay connect.
    platform::Socket forbidden = platform::Socket::Listen(htonl(INADDR_LOOPBACK), 0, 4);
    ASSERT_TRUE(forbidden.Valid());
    const std::string forbiddenPath = "/admin:pw@127.0.0.1:" + std::to_string(forbidden.LocalPort()) + "/vdata.v";
    const int descriptorsBefore = Descriptors();
    const int threads = Threads();
    struct Case {
        std::string request;
        int status;
    };
    const std::string endless(20000, 'x');
    const Case cases[] = {
        {"POST " + CameraPath() + " HTTP/1.1\r\n\r\n", 405},
        {"GET " + CameraPath() + " HTTP/2.0\r\n\r\n", 505},
        {"GETNOSPACES\r\n\r\n", 400},
        {"GET /x\r\n\r\n", 400},
        {"GET " + std::string(2000, 'a') + " HTTP/1.1\r\n\r\n", 414},
        {"GET /" + std::string(600, 'a') + " HTTP/1.1\r\n\r\n", 414},
        {std::string(200, 'G') + " / HTTP/1.1\r\n\r\n", 414},
        {"GET /admin:@127.0.0.1:80/a\x01" "b HTTP/1.1\r\n\r\n", 400},
        {"GET /admin:@127.0.0.1:99999/vdata.v HTTP/1.1\r\n\r\n", 400},
        {"GET " + forbiddenPath + " HTTP/1.1\r\n\r\n", 403},
        {"GET " + CameraPath() + " HTTP/1.1\r\nX: " + endless + "\r\n", 400},  // headers past the bound
        {"get " + CameraPath() + " http/1.0\r\nA: b\r\n\r\n", 200},
    };
    for (const Case& c : cases) {
        Viewer viewer;
        ASSERT_TRUE(viewer.Open(relay_->Port(), c.request)) << c.request.substr(0, 60);
        const std::string head = viewer.Head();
        if (c.status == 200) {
            EXPECT_EQ(head, std::string(avelorn::kRelayOkHead));
            continue;
        }
        EXPECT_EQ(head.substr(0, 12), "HTTP/1.0 " + std::to_string(c.status)) << c.request.substr(0, 60);
        EXPECT_NE(head.find("Connection: close\r\n"), std::string::npos);
        EXPECT_EQ(head.find("Allow: GET\r\n") != std::string::npos, c.status == 405);
        EXPECT_TRUE(viewer.ClosedWithin(10s)) << c.status;
    }
    // Over the viewer cap.
    relay_->SetMaxViewers(0);
    {
        Viewer capped;
        ASSERT_TRUE(capped.Get(relay_->Port(), CameraPath()));
        EXPECT_EQ(capped.Head().substr(0, 12), "HTTP/1.0 503");
    }
    relay_->SetMaxViewers(avelorn::CTransferServer::kDefaultMaxViewers);
    // The forbidden camera never saw a connection.
    pollfd waiting{forbidden.Fd(), POLLIN, 0};
    EXPECT_EQ(poll(&waiting, 1, 0), 0);
    // Every thread and descriptor of those viewers is gone (the simulated
    // camera keeps its ended connections until its next accept: stop it).
    EXPECT_TRUE(WaitFor([&] { return relay_->ClientsInUse() == 0 && relay_->ActiveDevices() == 0; }));
    camera_.Stop();
    EXPECT_TRUE(WaitFor([&] { return Threads() <= threads && Descriptors() <= descriptorsBefore; }))
        << Threads() << " threads (" << threads << "), " << Descriptors() << " fds (" << descriptorsBefore << ")"
        << DescriptorList() << " camera streams " << camera_.OpenStreams();
}

// Random request lines over the socket: each one is answered or closed, and
// nothing is left running.
TEST_F(AvelornTest, RandomRequestLinesLeaveNothingBehind) {
    const int threads = Threads();
    const int descriptors = Descriptors();
    std::uint32_t seed = 12345;
    auto next = [&] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    for (int i = 0; i < 300; ++i) {
        std::string line;
        const std::size_t length = next() % 1500;
        for (std::size_t k = 0; k < length; ++k) {
            const char alphabet[] = "GET /:@.HTTP/1.0 \t\r\x01\x7f\xff" "abc12";
            line.push_back(alphabet[next() % (sizeof alphabet - 1)]);
        }
        Viewer viewer;
        ASSERT_TRUE(viewer.Open(relay_->Port(), line + "\n\r\n\r\n"));
        EXPECT_TRUE(viewer.ClosedWithin(15s)) << i;
        viewer.Close();
    }
    EXPECT_TRUE(WaitFor([&] { return relay_->ClientsInUse() == 0; }));
    EXPECT_TRUE(WaitFor([&] { return Threads() <= threads && Descriptors() <= descriptors; }))
        << Threads() << " " << Descriptors();
}

// A viewer that takes nothing costs its own units only: the other viewer
// gets every unit, the stalled one drops units and is ended.
TEST_F(AvelornTest, StalledViewerDropsItsOwnUnitsAndIsEnded) {
    // About 1 MB/s: the fast viewer's ring holds two seconds of stream.
    camera_.SetFramedStream(NumberedStream(5000, 10));
    // The fast viewer starts the camera connection, so it gets the stream
    // from its first picture; the stalled one joins that connection.
    Viewer fast, stalled;
    ASSERT_TRUE(fast.Get(relay_->Port(), CameraPath()));
    fast.Head();
    ASSERT_TRUE(fast.NextUnit());  // the VOL
    ASSERT_TRUE(stalled.Open(relay_->Port(), "GET " + CameraPath() + " HTTP/1.1\r\n\r\n", 4096));
    // Until the stalled viewer is ended, the fast one misses nothing from
    // its first key picture on (a viewer that joins late starts there).
    bool keySeen = false;
    bool bothStreaming = false;
    std::uint32_t last = 0;
    int received = 0;
    while (received < 20000) {
        const int streaming = relay_->StreamingViewers();
        bothStreaming = bothStreaming || streaming > 1;
        if (bothStreaming && streaming <= 1) break;
        auto unit = fast.NextUnit();
        ASSERT_TRUE(unit);
        const std::uint32_t serial = SerialOf(*unit);
        if (!keySeen) {
            keySeen = IsKey(*unit);
        } else if (serial != 1) {  // 1: the camera's loop starts again
            EXPECT_EQ(serial, last + 1) << received;
        }
        last = serial;
        ++received;
    }
    EXPECT_TRUE(keySeen);
    EXPECT_TRUE(bothStreaming);
    EXPECT_EQ(relay_->StreamingViewers(), 1);
    EXPECT_TRUE(stalled.ClosedWithin(10s));
    EXPECT_GT(relay_->DroppedUnits(), 0u);
    // The ended viewer's notice says how many units it lost.
    bool reported = false;
    for (const auto& notice : Notices()) {
        if ((notice.wParam & 0xFFFF) == avelorn::kRelayClientDisconnected &&
            notice.text.find(" dropped ") != std::string::npos && notice.text.find(" dropped 0") == std::string::npos) {
            reported = true;
        }
    }
    EXPECT_TRUE(reported);
}

// A viewer's queue holds the very units its device read (no copy), admits
// them by the relay's key-frame rules within its byte cap, and wakes its
// sleeping reader when units are published or it is interrupted.
TEST(ViewerQueue, SharesUnitsCapsBytesAndWakesItsReader) {
    auto unit = [](std::uint32_t type, std::size_t size) {
        auto made = std::make_shared<avelorn::RelayUnit>();
        made->type = type;
        made->bytes.assign(size, static_cast<std::uint8_t>(type));
        return avelorn::RelayUnitRef(made);
    };
    avelorn::CViewerQueue queue(1000);
    const auto config = unit(16, 100), key = unit(17, 400), p1 = unit(18, 400), p2 = unit(18, 400);
    const auto audio = unit(51, 50);
    queue.Push(unit(18, 10));  // before the configuration: dropped
    for (const auto& u : {config, key, p1, p2, audio}) queue.Push(u);
    // p2 would pass the cap: dropped, and the pictures after it wait for a key picture.
    queue.Push(unit(18, 10));
    EXPECT_EQ(queue.Dropped(), 3u);
    EXPECT_EQ(queue.QueuedBytes(), 950u);
    std::vector<avelorn::RelayUnitRef> taken;
    queue.TakeAll(taken, 0ms);
    ASSERT_EQ(taken.size(), 4u);
    EXPECT_EQ(taken[0].get(), config.get());
    EXPECT_EQ(taken[1].get(), key.get());
    EXPECT_EQ(taken[2].get(), p1.get());
    EXPECT_EQ(taken[3].get(), audio.get());
    EXPECT_EQ(queue.QueuedBytes(), 0u);
    queue.Push(unit(18, 10));
    EXPECT_EQ(queue.Dropped(), 4u);

    // A sleeping reader wakes for published units, then for an interruption.
    for (const bool interrupt : {false, true}) {
        std::atomic<bool> done{false};
        std::vector<avelorn::RelayUnitRef> got;
        std::thread reader([&] {
            queue.TakeAll(got, 600s);
            done.store(true);
        });
        std::this_thread::sleep_for(20ms);  // most likely asleep by now; either way it must return
        if (interrupt) {
            queue.Interrupt();
        } else {
            queue.Push(unit(17, 10));
            queue.Push(unit(18, 10));
            queue.Publish();
        }
        const bool woke = WaitFor([&] { return done.load(); });
        if (!woke) queue.Interrupt();
        reader.join();
        EXPECT_TRUE(woke) << interrupt;
        EXPECT_EQ(got.size(), interrupt ? 0u : 2u);
    }
}

// Start twice, stop, start again on the same port, and no thread is left.
TEST(AvelornExports, StartStopAndNoThreadLeft) {
    // A thread started and joined first: a sanitizer's runtime starts its own
    // helper thread with the process's first thread.
    std::thread([] {}).join();
    const int threads = Threads();
    ASSERT_EQ(avelorn_set_bind_address("127.0.0.1"), 1);
    EXPECT_EQ(avelorn_set_bind_address("not an address"), 0);
    EXPECT_EQ(avelorn_allow_cameras("127.0.0.1:1,bad"), -1);
    ASSERT_EQ(avelorn_start(0, 0, 1536), 1);
    const std::uint16_t port = avelorn_port();
    ASSERT_NE(port, 0);
    EXPECT_EQ(avelorn_start(0, 0, 1536), 1);  // already runs
    EXPECT_EQ(avelorn_port(), port);
    Viewer viewer;
    ASSERT_TRUE(viewer.Get(port, "/admin:@127.0.0.1:1/vdata.v"));
    EXPECT_EQ(viewer.Head().substr(0, 12), "HTTP/1.0 403");  // nothing allowed yet
    EXPECT_EQ(avelorn_stop(), 1);
    EXPECT_EQ(avelorn_port(), 0);
    EXPECT_EQ(Threads(), threads);
    ASSERT_EQ(avelorn_start(port, 0, 1536), 1);  // listens again
    Viewer again;
    EXPECT_TRUE(again.Get(port, "/admin:@127.0.0.1:1/vdata.v"));
    EXPECT_EQ(again.Head().substr(0, 12), "HTTP/1.0 403");
    EXPECT_EQ(avelorn_stop(), 1);
    EXPECT_EQ(Threads(), threads);
}

TEST(RelayRequestLine, ParsesBothPathForms) {
    struct Case {
        const char* line;
        int status;
        const char* user;
        const char* password;
        const char* host;
        int port;
        const char* path;
    };
    const Case cases[] = {
        {"GET /admin:pw@192.168.1.5:8080/vdata2.v HTTP/1.1", 200, "admin", "pw", "192.168.1.5", 8080, "/vdata2.v"},
        {"GET /192.168.1.10/vdata.v HTTP/1.0", 200, "admin", "", "192.168.1.10", 80, "/vdata.v"},
        {"get http://u:p@cam:81/x.v HTTP/1.1", 200, "u", "p", "cam", 81, "/x.v"},
        {"GET /cam HTTP/1.1", 200, "admin", "", "cam", 80, "/vdata.v"},
        {"GET /a b HTTP/1.1", 400, "", "", "", 0, ""},
        {"GET / HTTP/1.1", 400, "", "", "", 0, ""},
        {"GET /:80/x HTTP/1.1", 400, "", "", "", 0, ""},
        {"GET  HTTP/1.1", 400, "", "", "", 0, ""},
        {"PUT /cam HTTP/1.1", 405, "", "", "", 0, ""},
        {"GET /cam HTTP/1.2", 505, "", "", "", 0, ""},
    };
    for (const Case& c : cases) {
        const avelorn::RelayRequest r = avelorn::ParseRelayRequestLine(c.line);
        EXPECT_EQ(r.status, c.status) << c.line;
        if (c.status != 200) continue;
        EXPECT_EQ(r.user, c.user) << c.line;
        EXPECT_EQ(r.password, c.password) << c.line;
        EXPECT_EQ(r.host, c.host) << c.line;
        EXPECT_EQ(r.port, c.port) << c.line;
        EXPECT_EQ(r.cameraPath, c.path) << c.line;
    }
    EXPECT_NE(avelorn::ParseRelayRequestLine("GET /" + std::string(510, 'a') + " HTTP/1.1").status, 414);
    EXPECT_EQ(avelorn::ParseRelayRequestLine("GET /" + std::string(511, 'a') + " HTTP/1.1").status, 414);
    EXPECT_EQ(avelorn::ParseRelayRequestLine(std::string(1024, 'G')).status, 414);
    // 10^5 random lines: no crash, and every refusal is one of the statuses.
    std::uint32_t seed = 99;
    for (int i = 0; i < 100000; ++i) {
        std::string line;
        seed = seed * 1664525u + 1013904223u;
        const std::size_t length = (seed >> 20) % 1100;
        for (std::size_t k = 0; k < length; ++k) {
            seed = seed * 1664525u + 1013904223u;
            line.push_back(static_cast<char>(seed >> 24));
        }
        const int status = avelorn::ParseRelayRequestLine(line).status;
        ASSERT_TRUE(status == 200 || status == 400 || status == 405 || status == 414 || status == 505) << status;
    }
}

}  // namespace
