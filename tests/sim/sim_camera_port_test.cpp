// The simulated camera's one port, driven by raw sockets: console, event and
// HTTP connections told apart by their first line, camera time in the
// stream, talk-back, recordings that end, and running numbers.

#include "common/StreamFrame.h"
#include "sim/SimCameraHttp.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <ctime>
#include <string>
#include <vector>

namespace {

using sim::CSimCameraConsole;
using sim::CSimCameraHttp;
// Opens raw sockets to the simulated camera's single port and checks how it treats each kind of
// first line. Open, Line, Get and ReadPiece form the client side: Get consumes a reply's header,
// after which ReadPiece takes the stream apart piece by piece. The fixture starts a new camera for
// each test with a small forged stream at 10 pictures a second, and the expected picture times are
// worked out from that rate. The camera works alongside the test, so its logs are read only after
// a reply or a wait shows that the event has happened.
constexpr platform::Milliseconds kWait{5000};

sim::ForgeOptions SmallStream() {
    sim::ForgeOptions o;
    o.resolutionIndex = 6;  // 176 x 144
    o.keyInterval = 5;
    return o;
}

// Uses EXPECT because the fatal ASSERT macros work only in functions returning void. After a
// failed connect the caller still gets a socket, and its own checks fail next.
platform::Socket Open(const CSimCameraHttp& camera) {
    platform::Socket socket;
    EXPECT_TRUE(socket.Connect(htonl(INADDR_LOOPBACK), camera.Port(), kWait));
    return socket;
}

// Any failure, be it a close or a timeout, becomes the placeholder. An empty string therefore
// means a real blank line, which Get relies on to find the end of a header.
std::string Line(const platform::Socket& socket) {
    std::string line;
    return socket.ReadLine(line, 1024, kWait) == platform::IoStatus::Ok ? line : "<none>";
}

// Sends a GET and returns the status line; the reply's header is read.
std::string Get(const platform::Socket& socket, const std::string& path) {
    EXPECT_EQ(socket.SendAll("GET " + path + " HTTP/1.1\r\nHost: camera\r\n\r\n", kWait), platform::IoStatus::Ok);
    const std::string status = Line(socket);
    // Stopping at the blank line leaves the socket at the first byte of the stream, where
    // ReadPiece must begin. The placeholder also ends the loop, so a lost connection cannot trap
    // it.
    for (std::string line = status; !line.empty() && line != "<none>";) line = Line(socket);
    return status;
}

struct Piece {
    common::StreamFrameHeader header;
    std::vector<std::uint8_t> payload;
};

// The next stream piece; false at the end of the stream.
bool ReadPiece(const platform::Socket& socket, Piece& piece) {
    std::uint8_t head[common::kStreamFrameHeaderSize];
    if (socket.ReceiveExact(head, sizeof head, kWait) != platform::IoStatus::Ok) return false;
    piece.header = common::StreamFrameHeader::Decode(head);
    // The payload has to be read in full even when a test ignores it, or the next header would be
    // decoded from the middle of this piece. A length of 0 is valid and needs no further read.
    piece.payload.resize(piece.header.PayloadLength());
    return piece.payload.empty() ||
           socket.ReceiveExact(piece.payload.data(), piece.payload.size(), kWait) == platform::IoStatus::Ok;
}

// Counts each picture once: later pieces of the same frame are not frame starts, and configuration
// records are ruled out by their content.
bool IsPictureStart(const Piece& p) {
    return p.header.IsVideo() && p.header.IsFrameStart() &&
           !common::IsConfigRecord(p.payload.data(), p.payload.size());
}

class SimCameraPortTest : public ::testing::Test {
protected:
    // A failed ASSERT here makes googletest skip the test body, so no test runs against a camera
    // that did not start.
    void SetUp() override {
        camera_.SetFramedStream(CSimCameraHttp::ForgeFramed(SmallStream(), 5));
        camera_.SetFrameRate(10);
        ASSERT_TRUE(camera_.Start());
    }
    CSimCameraHttp camera_;
};

TEST_F(SimCameraPortTest, ConsoleEventAndHttpShareThePort) {
    camera_.Console().Script("module show recordlist 0", "4 100 200 300 400");
    platform::Socket console = Open(camera_);
    ASSERT_EQ(console.SendAll("IPCAM CONSOLE admin:admin\r\nmodule show recordlist 0\r\n", kWait),
              platform::IoStatus::Ok);
    EXPECT_EQ(Line(console), "OK");
    EXPECT_EQ(Line(console), "4 100 200 300 400");

    platform::Socket events = Open(camera_);
    ASSERT_EQ(events.SendAll("EVENT CHANNEL motion:motion\r\n", kWait), platform::IoStatus::Ok);
    // The event must not be sent before the camera has taken the login, or there would be no
    // channel to count and SendEvent would not return 1.
    ASSERT_TRUE(camera_.Console().WaitForLines(CSimCameraConsole::Channel::Event, 1, 5000));
    EXPECT_EQ(camera_.Console().SendEvent("MOTION 1 2\r\n"), 1u);
    EXPECT_EQ(Line(events), "MOTION 1 2");

    // HTTP on the same port while both channels stay open.
    platform::Socket http = Open(camera_);
    EXPECT_EQ(Get(http, "/vdata.v"), "HTTP/1.1 200 OK");
    Piece piece;
    ASSERT_TRUE(ReadPiece(http, piece));
    EXPECT_TRUE(piece.header.HasMagic());
    EXPECT_EQ(Get(Open(camera_), "/nothing.cgi"), "HTTP/1.1 404 Not Found");

    // An unknown first line is the console's to refuse: it closes.
    platform::Socket stranger = Open(camera_);
    ASSERT_EQ(stranger.SendAll("HELLO\r\n", kWait), platform::IoStatus::Ok);
    std::string rest;
    EXPECT_EQ(stranger.ReadLine(rest, 1024, kWait), platform::IoStatus::Closed);

    const auto requests = camera_.Requests();
    // Only the two HTTP connections are logged as requests. The console, the event channel and the
    // refused stranger leave no entry here.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].path, "/vdata.v");
    EXPECT_EQ(requests[1].status, 404);
    EXPECT_LE(requests[0].arrival, requests[1].arrival);
    EXPECT_EQ(camera_.Console().Lines(CSimCameraConsole::Channel::Console),
              (std::vector<std::string>{"IPCAM CONSOLE admin:admin", "module show recordlist 0"}));
}

TEST_F(SimCameraPortTest, FramesCarryCameraTimeFromTheConnectionsStart) {
    // Brackets the connection between two clock readings, as the second may change while it is
    // being set up.
    const auto before = static_cast<std::uint32_t>(std::time(nullptr));
    platform::Socket http = Open(camera_);
    ASSERT_EQ(Get(http, "/vdata.v"), "HTTP/1.1 200 OK");
    const auto after = static_cast<std::uint32_t>(std::time(nullptr));
    // 12 pictures at 10 a second: the first ten in the start second, then the next.
    std::vector<std::uint32_t> pictureTimes;
    Piece piece;
    // Every piece of an interval (configuration record, picture, audio) has its time.
    std::vector<std::uint32_t> intervalTimes;
    while (pictureTimes.size() < 13 && ReadPiece(http, piece)) {
        if (IsPictureStart(piece)) pictureTimes.push_back(piece.header.time);
        // A record arrives before its picture, so its time is kept until that picture can be
        // compared with it.
        if (common::IsConfigRecord(piece.payload.data(), piece.payload.size())) {
            intervalTimes.push_back(piece.header.time);  // ahead of its picture
        } else if (!pictureTimes.empty()) {
            // For a picture start this holds trivially, as its time was stored just above. The
            // check matters for the audio and the later pieces of a frame, which must share the
            // time of the picture before them.
            EXPECT_EQ(piece.header.time, pictureTimes.back());
            if (!intervalTimes.empty() && IsPictureStart(piece)) {
                EXPECT_EQ(intervalTimes.back(), piece.header.time);
            }
        }
    }
    EXPECT_GE(intervalTimes.size(), 2u);
    ASSERT_EQ(pictureTimes.size(), 13u);
    const std::uint32_t start = pictureTimes[0];
    EXPECT_GE(start, before);
    EXPECT_LE(start, after);
    // Integer division gives the whole seconds since the start: pictures 0 to 9 carry the start
    // second, 10 to 12 the one after.
    for (size_t i = 0; i < pictureTimes.size(); ++i) EXPECT_EQ(pictureTimes[i], start + i / 10) << i;
}

// Talk-back can be opened by a plain line, type 0, or by an HTTP GET, type 1. Each form is tried
// with a good login, a scripted refusal and a wrong password. Even the HTTP form is answered with
// a bare line such as OK instead of a status line.
TEST_F(SimCameraPortTest, TalkBackAcceptsRecordsAndRefuses) {
    struct Case {
        std::string login;  // what the client sends first
        int type;
        std::string refusal;  // scripted
        std::string reply;    // expected
    };
    // Ends without the blank line, so that each case can add its own authorization header and
    // close the request.
    const std::string http = "GET /2way.a HTTP/1.1\r\nAccept: text/*\r\nHost: camera\r\nCache-Control: no-cache\r\n";
    const Case cases[] = {
        {"TWOWAYAUDIO motion:motion\r\n", 0, "", "OK"},
        {http + "Authorization: motion:motion\r\n\r\n", 1, "", "OK"},
        {"TWOWAYAUDIO motion:motion\r\n", 0, "BUSY", "BUSY"},
        {http + "Authorization: motion:motion\r\n\r\n", 1, "BUSY", "BUSY"},
        {"TWOWAYAUDIO motion:wrong\r\n", 0, "", "ERROR: bad account"},
        {http + "Authorization: motion:wrong\r\n\r\n", 1, "", "ERROR: bad account"},
    };
    size_t sessions = 0, bytes = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.login);
        // Set for every case because a refusal stays in force: the empty one clears BUSY, so that
        // the wrong password gets its own answer.
        camera_.SetTalkBackRefusal(c.refusal);
        platform::Socket socket = Open(camera_);
        ASSERT_EQ(socket.SendAll(c.login, kWait), platform::IoStatus::Ok);
        EXPECT_EQ(Line(socket), c.reply);
        // Refused attempts count as sessions too, so the total rises by one with every case.
        ASSERT_TRUE(camera_.WaitForTalkBackSessions(++sessions, 5000));
        const auto session = camera_.TalkBackSessions().back();
        EXPECT_EQ(session.type, c.type);
        EXPECT_EQ(session.user, "motion");
        EXPECT_EQ(session.accepted, c.reply == "OK");
        if (c.reply != "OK") {
            std::string rest;
            EXPECT_EQ(socket.ReadLine(rest, 1024, kWait), platform::IoStatus::Closed);
            continue;
        }
        // Two blocks of sound, one after the other, arrive whole and in order.
        const std::string first(1024, '\x11'), second(512, '\x22');
        ASSERT_EQ(socket.SendAll(first, kWait), platform::IoStatus::Ok);
        // The totals run across all sessions: the first accepted case waits for 1024 and then 1536
        // bytes, the second for 2560 and then 3072.
        ASSERT_TRUE(camera_.WaitForTalkBackBytes(bytes + first.size(), 5000));
        ASSERT_EQ(socket.SendAll(second, kWait), platform::IoStatus::Ok);
        bytes += first.size() + second.size();
        ASSERT_TRUE(camera_.WaitForTalkBackBytes(bytes, 5000));
        std::string received;
        CSimCameraHttp::TimePoint last = session.arrival;
        for (const auto& chunk : camera_.TalkBackChunks()) {
            // Sessions are numbered from 0, so the latest has the count less one. Its bytes may
            // come in any number of chunks, and only the joined result is compared.
            if (chunk.session != sessions - 1) continue;
            received += chunk.bytes;
            EXPECT_GE(chunk.arrival, last);
            last = chunk.arrival;
        }
        EXPECT_EQ(received, first + second);
    }
    // The HTTP form is also a logged request, answered by its account.
    const auto requests = camera_.Requests();
    // Three of the six cases use HTTP, in the order accepted, busy and wrong password, which makes
    // the 401 the last entry.
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].path, "/2way.a");
    EXPECT_EQ(requests[0].authorization, "motion:motion");
    EXPECT_EQ(requests[0].status, 200);
    EXPECT_EQ(requests[2].status, 401);
}

// A recording's path names its first and last second, optionally with digits after sdata. From
// 1000 to 1002 at 10 pictures a second gives 20 pictures, stamped 1000 and 1001, so the end second
// is not included. An end that is not later than the start, a letter or extra numbers give 404.
TEST_F(SimCameraPortTest, RecordingsAreFiniteAndStampedWithTheirOwnTimes) {
    struct Case {
        std::string path;
        std::string status;
        std::uint32_t start;
        size_t pictures;
    };
    // Cuts recordings to 2 seconds, so the 600 seconds asked for from 3000 shrink to 20 pictures.
    camera_.SetRecordingLimit(2);
    const Case cases[] = {
        {"/sdata0_1000_1002.v", "HTTP/1.1 200 OK", 1000, 20},
        {"/sdata_2000_2001.v", "HTTP/1.1 200 OK", 2000, 10},
        {"/sdata3_3000_3600.v", "HTTP/1.1 200 OK", 3000, 20},  // cut to the limit
        {"/sdata_5_5.v", "HTTP/1.1 404 Not Found", 0, 0},
        {"/sdata_9_5.v", "HTTP/1.1 404 Not Found", 0, 0},
        {"/sdata_x_5.v", "HTTP/1.1 404 Not Found", 0, 0},
        {"/sdata_1_2_3_4.v", "HTTP/1.1 404 Not Found", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        platform::Socket socket = Open(camera_);
        ASSERT_EQ(Get(socket, c.path), c.status);
        std::vector<std::uint32_t> times;
        Piece piece;
        // A recording ends by itself, so this loop runs until ReadPiece fails. After a 404 no
        // picture is found, matching the expected 0.
        while (ReadPiece(socket, piece))
            if (IsPictureStart(piece)) times.push_back(piece.header.time);
        ASSERT_EQ(times.size(), c.pictures);
        for (size_t i = 0; i < times.size(); ++i) EXPECT_EQ(times[i], c.start + i / 10) << i;
    }
}

TEST_F(SimCameraPortTest, SerialNumbersRunThroughEveryPiece) {
    camera_.SetSerialNumbers(true);
    camera_.SetFrameRate(31);
    platform::Socket socket = Open(camera_);
    ASSERT_EQ(Get(socket, "/vdata.v"), "HTTP/1.1 200 OK");
    Piece piece;
    // No kind of piece is filtered out, because video, audio and configuration records share one
    // count that starts at 0 for this connection.
    for (std::uint32_t expected = 0; expected < 20; ++expected) {
        ASSERT_TRUE(ReadPiece(socket, piece));
        ASSERT_GE(piece.payload.size(), 4u);
        // The number lies in the first four payload bytes, lowest first, so 19 arrives as 19, 0,
        // 0, 0. The top byte is widened to unsigned before the shift, since a value of 128 or more
        // would not fit in a signed int.
        const std::uint32_t serial = piece.payload[0] | piece.payload[1] << 8 | piece.payload[2] << 16 |
                                     static_cast<std::uint32_t>(piece.payload[3]) << 24;
        EXPECT_EQ(serial, expected);
    }
}

}  // namespace
