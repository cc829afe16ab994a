// The simulated camera's HTTP service as a client sees it: which paths it
// serves, its Basic authorisation, and the bytes of its two stream kinds.

#include "common/Base64.h"
#include "common/StreamFrame.h"
#include "platform/HttpClient.h"
#include "sim/SimCameraHttp.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Requests the simulated camera's streams through the platform's HTTP client and checks status
// codes, stream headers and recovery after faults. Both tests forge their streams from these small
// options and hand them to the camera before it starts. The first test runs a table of paths and
// credentials, while the second leads one connection through a stall and a drop and then connects
// afresh. The camera's request log shows what reached it.
sim::ForgeOptions SmallStream() {
    sim::ForgeOptions o;
    o.resolutionIndex = 6;  // 176 x 144
    o.keyInterval = 5;
    return o;
}

}  // namespace

// The table pairs each accepted path with a near miss: digits may follow vdata but a letter may
// not, and the MJPEG path works with or without a query but not with an extra letter. Wrong or
// absent credentials give 401, an unknown path with good ones 404.
TEST(SimCameraHttp, PathsAndAuthorisation) {
    sim::CSimCameraHttp camera;
    camera.SetAccount("admin", "secret");
    camera.SetFramedStream(sim::CSimCameraHttp::ForgeFramed(SmallStream(), 5));
    camera.SetMjpegStream(sim::CSimCameraHttp::ForgeMjpeg(SmallStream(), 5));
    ASSERT_TRUE(camera.Start());
    const std::string good = common::BasicAuthorization("admin", "secret");
    struct Case {
        std::string path;
        std::string authorization;
        int status;
    };
    const Case cases[] = {
        {"/vdata.v", good, 200},
        {"/vdata12.v", good, 200},
        {"/nph-mjpeg.cgi?0", good, 200},
        {"/nph-mjpeg.cgi", good, 200},
        {"/vdata.v", "", 401},
        {"/vdata.v", common::BasicAuthorization("admin", "guess"), 401},
        {"/vdatax.v", good, 404},
        {"/nph-mjpeg.cgix", good, 404},
    };
    for (const Case& c : cases) {
        platform::HttpClient client(platform::HttpTimeouts{std::chrono::milliseconds(2000),
                                                           std::chrono::milliseconds(2000),
                                                           std::chrono::milliseconds(2000)});
        platform::HttpGet get;
        get.path = c.path;
        get.authorization = c.authorization;
        // Ok here means only that a reply came back, so it holds for the 401 and 404 cases too.
        // The status code is checked separately.
        ASSERT_TRUE(client.Get("127.0.0.1", camera.Port(), get).Ok()) << c.path;
        EXPECT_EQ(client.Response().code, c.status) << c.path << " " << c.authorization;
        if (c.status != 200) continue;
        // The first bytes: a stream header for the framed stream and for the
        // MJPEG stream (its picture header), then the picture.
        std::vector<std::uint8_t> head(16);
        size_t got = 0;
        // One Read may return fewer bytes than asked for, so the header is collected piece by
        // piece before it is decoded.
        while (got < head.size()) {
            const auto r = client.Read(head.data() + got, head.size() - got);
            ASSERT_EQ(r.status, platform::HttpStatus::Ok);
            got += r.size;
        }
        const auto header = common::StreamFrameHeader::Decode(head.data());
        EXPECT_TRUE(header.HasMagic()) << c.path;
        EXPECT_TRUE(header.IsVideo()) << c.path;
    }
    const auto requests = camera.Requests();
    // Refused requests are logged as well, in the order they were made. Entry 4 is therefore the
    // case sent without credentials.
    ASSERT_EQ(requests.size(), std::size(cases));
    EXPECT_EQ(requests[4].authorization, "");
    camera.Stop();
}

TEST(SimCameraHttp, StallDropAndComeBack) {
    sim::CSimCameraHttp camera;
    // No account is set in this test, and the requests below carry no credentials yet are expected
    // to succeed.
    camera.SetFramedStream(sim::CSimCameraHttp::ForgeFramed(SmallStream(), 5));
    camera.SetFrameRate(50);
    ASSERT_TRUE(camera.Start());
    platform::HttpClient client(platform::HttpTimeouts{std::chrono::milliseconds(2000),
                                                       std::chrono::milliseconds(2000),
                                                       std::chrono::milliseconds(300)});
    ASSERT_TRUE(client.Get("127.0.0.1", camera.Port(), platform::HttpGet{"/vdata.v", "", ""}).Ok());
    std::vector<std::uint8_t> buffer(4096);
    ASSERT_EQ(client.Read(buffer.data(), buffer.size()).status, platform::HttpStatus::Ok);
    camera.SetStalled(true);
    // Drain what was sent before the stall; then nothing comes.
    platform::HttpStatus status = platform::HttpStatus::Ok;
    // The cap of 200 reads makes a camera that ignores the stall fail the check below instead of
    // looping forever.
    for (int i = 0; i < 200 && status == platform::HttpStatus::Ok; ++i)
        status = client.Read(buffer.data(), buffer.size()).status;
    EXPECT_EQ(status, platform::HttpStatus::TimedOut);
    // Going down before the drop leaves no moment in which a new connection would be served. The
    // stall is lifted as well, or the last client below would connect and then read nothing.
    camera.SetDown(true);
    camera.DropConnections();
    camera.SetStalled(false);
    status = platform::HttpStatus::Ok;
    for (int i = 0; i < 200 && status == platform::HttpStatus::Ok; ++i)
        status = client.Read(buffer.data(), buffer.size()).status;
    // How a cut connection shows up depends on where in the reply it is noticed, so three statuses
    // are accepted. A timeout is not among them, since it would mean the connection was still
    // open.
    EXPECT_TRUE(status == platform::HttpStatus::End || status == platform::HttpStatus::Closed ||
                status == platform::HttpStatus::ReadFailed)
        << platform::HttpStatusText(status);
    // While down, a new connection gets no reply; back up, it streams again.
    platform::HttpClient refused;
    EXPECT_FALSE(refused.Get("127.0.0.1", camera.Port(), platform::HttpGet{"/vdata.v", "", ""}).Ok());
    camera.SetDown(false);
    platform::HttpClient again;
    ASSERT_TRUE(again.Get("127.0.0.1", camera.Port(), platform::HttpGet{"/vdata.v", "", ""}).Ok());
    EXPECT_EQ(again.Response().code, 200);
    // Reading stream data proves more than the 200 does, as a stalled camera could still send a
    // reply header.
    EXPECT_EQ(again.Read(buffer.data(), buffer.size()).status, platform::HttpStatus::Ok);
    camera.Stop();
}
