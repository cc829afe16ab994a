// StarDot CGI client against the simulated camera's CGI.

#include "server/device/StarDotClient.h"
#include "sim/SimStarDot.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <chrono>
#include <thread>

namespace {

using server::CStarDotClient;
using sim::CSimStarDot;

// Runs the StarDot client against a camera simulated on loopback and checks both ends: the
// settings the client decodes and the exact request text the camera recorded. The fixture starts
// the camera, connects and sets the account before each body, so a test can issue requests at
// once, and Head rebuilds the expected request for comparison. Tests replace reply bodies or
// stored values in the camera to drive the parser. The last test leaves the fixture aside and uses
// a bare listener to show that Close ends a pending reply from another thread.
class StarDotTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(camera_.Start());
        Connect();
        client_.SetAccount("admin", "admin");
    }
    // A failed ASSERT returns from this helper only, so SetUp still goes on to set the account;
    // GoogleTest then skips the test body because a fatal failure was recorded.
    void Connect() { ASSERT_TRUE(client_.ConnectHost("127.0.0.1", camera_.Port(), 10)); }
    // The text is compared as a whole, so header order, line ends and the closing blank line all
    // count. The default base64 is "admin:admin"; the port is read from the camera because Host
    // must match it.
    std::string Head(const std::string& requestLine, const std::string& base64 = "YWRtaW46YWRtaW4=") {
        return requestLine + "\r\nAuthorization: Basic " + base64 +
               "\r\nUser-Agent: UNTRUSTED/1.0\r\nContent-Length: 0\r\nHost: 127.0.0.1:" +
               std::to_string(camera_.Port()) + "\r\n\r\n";
    }
    // Declared before the client so that it is destroyed after it.
    CSimStarDot camera_;
    CStarDotClient client_;
};

TEST_F(StarDotTest, ReadsInfoWithTheExactRequest) {
    server::StarDotInfo info;
    ASSERT_TRUE(client_.GetInfo(info));
    EXPECT_EQ(info.cameraType, "StarDot/NetCam/SC");
    EXPECT_EQ(info.version, "1.0.8(2009-01-01)");
    EXPECT_TRUE(info.valid);
    // A list of one also proves that connecting and setting the account sent no request of their
    // own.
    EXPECT_EQ(camera_.Requests(), std::vector<std::string>{Head("GET /info.cgi HTTP/1.1")});

    // Keys in any case; the version-date key sets only the date.
    camera_.SetBody("/info.cgi", "HTTP junk\nVENDOR=Big\ntype=T\nsubtype=S\nversion_date=D\nversion=V\n");
    // The junk line is skipped. Vendor, type and subtype join with slashes into "Big/T/S", and the
    // date goes in parentheses after the version, giving "V(D)".
    ASSERT_TRUE(client_.GetInfo(info));  // a second request on the same object
    EXPECT_EQ(info.cameraType, "Big/T/S");
    EXPECT_EQ(info.version, "V(D)");

    // Only the version date is absent, yet the read fails as a whole. Resetting info first shows
    // that no partial camera type is written.
    camera_.SetBody("/info.cgi", "vendor=a\ntype=b\nsubtype=c\nversion=d\n");
    info = {};
    EXPECT_FALSE(client_.GetInfo(info));
    EXPECT_EQ(info.cameraType, "");
    EXPECT_FALSE(info.valid);
}

TEST_F(StarDotTest, ResolutionRoundTrip) {
    server::StarDotImageSettings image;
    image.resolution = 3;
    ASSERT_TRUE(client_.SetResolution(image));
    EXPECT_TRUE(image.valid);
    EXPECT_EQ(camera_.Value("resolution"), "3");
    // Cleared so that the 3 read below can only come from the camera's reply.
    image = {};
    ASSERT_TRUE(client_.GetResolution(image));
    EXPECT_EQ(image.resolution, 3);
    const auto requests = camera_.Requests();
    ASSERT_GE(requests.size(), 2u);
    EXPECT_EQ(requests[0], Head("GET /admin.cgi?image&resolution=3 HTTP/1.1"));
    EXPECT_EQ(requests[1], Head("GET /admin.cgi?image&_ HTTP/1.1"));
}

TEST_F(StarDotTest, NetworkReadWriteAndMac) {
    server::StarDotNetworkSettings network;
    ASSERT_TRUE(client_.GetNetwork(network));
    EXPECT_EQ(network.dhcpOn, 0);
    EXPECT_EQ(network.address, "192.168.1.30");
    EXPECT_EQ(network.nameServer2, "8.8.8.8");
    EXPECT_EQ(network.httpPort, 80);
    std::string mac;
    ASSERT_TRUE(client_.GetMacAddress(mac));
    EXPECT_EQ(mac, "00-30-F4-12-34-56");

    // Here dhcpOn 1 becomes "dhcp" in the query, and the empty second name server is still sent,
    // as a key without a value.
    network = {1, "10.0.0.5", "255.0.0.0", "10.0.0.1", "10.0.0.2", "", 8080, false};
    ASSERT_TRUE(client_.SetNetwork(network));
    EXPECT_EQ(camera_.Requests().back(),
              Head("GET /admin.cgi?network&eth0_BOOTPROTO=dhcp&eth0_IPADDR=10.0.0.5&eth0_NETMASK=255.0.0.0"
                   "&GATEWAY=10.0.0.1&NAMESERVER1=10.0.0.2&NAMESERVER2=&http_port=8080 HTTP/1.1"));
    EXPECT_EQ(camera_.Value("eth0_BOOTPROTO"), "dhcp");
    EXPECT_EQ(camera_.Value("http_port"), "8080");

    // The mode is read without regard to case: "DHCP" gives 1, while "static" gives 0.
    camera_.SetValue("eth0_BOOTPROTO", "DHCP");
    camera_.SetValue("NAMESERVER2", "1.1.1.1");
    ASSERT_TRUE(client_.GetNetwork(network));
    EXPECT_EQ(network.dhcpOn, 1);
    camera_.SetValue("eth0_BOOTPROTO", "static");
    ASSERT_TRUE(client_.GetNetwork(network));
    EXPECT_EQ(network.dhcpOn, 0);
    // A reply with an empty gateway makes the read fail.
    camera_.SetValue("GATEWAY", "");
    EXPECT_FALSE(client_.GetNetwork(network));

    camera_.SetBody("/admin.cgi?network&_", "eth0_MACADDR=1:2\n");
    ASSERT_TRUE(client_.GetMacAddress(mac));
    EXPECT_EQ(mac, "eth0_MACADDR=1-2");
    camera_.SetBody("/admin.cgi?network&_", "nothing here\n");
    EXPECT_FALSE(client_.GetMacAddress(mac));
}

// An ampersand would start another query parameter and a line break would end the request line, so
// such values must be refused. The unchanged request count shows that the refusal comes before
// anything is sent.
TEST_F(StarDotTest, NetworkValuesAreCheckedBeforeTheyGoIntoTheQuery) {
    const size_t before = camera_.Requests().size();
    const server::StarDotNetworkSettings bad[] = {
        {0, "10.0.0.5&GATEWAY=1.2.3.4", "255.0.0.0", "10.0.0.1", "", "", 80, false},
        {0, "10.0.0.5", "255.0.0.0 HTTP/1.1\r\nX: y", "10.0.0.1", "", "", 80, false},
        {0, "", "255.0.0.0", "10.0.0.1", "", "", 80, false},  // a fixed address needs one
        {0, "10.0.0.5", "255.0.0.0", "10.0.0.1", "dns.example", "", 80, false},
        {1, "", "", "", "", "", 0, false},
    };
    for (auto settings : bad) EXPECT_FALSE(client_.SetNetwork(settings)) << settings.address << settings.netmask;
    EXPECT_EQ(camera_.Requests().size(), before);
}

TEST_F(StarDotTest, AWrongAccountFailsSetAndGet) {
    client_.SetAccount("admin", "");
    server::StarDotImageSettings image;
    image.resolution = 1;
    EXPECT_FALSE(client_.SetResolution(image));  // 401
    EXPECT_FALSE(image.valid);
    EXPECT_EQ(camera_.Value("resolution"), "2");
    // An empty password still sends the name and the colon.
    const auto requests = camera_.Requests();
    ASSERT_FALSE(requests.empty()) << "the set reached the camera";
    EXPECT_EQ(requests[0], Head("GET /admin.cgi?image&resolution=1 HTTP/1.1", "YWRtaW46"));
    server::StarDotInfo info;
    EXPECT_FALSE(client_.GetInfo(info));
}

TEST(StarDotAbort, CloseFromAnotherThreadEndsAWaitForTheReply) {
    // A peer that accepts and never answers.
    platform::Socket listener = platform::Socket::Listen(htonl(INADDR_LOOPBACK), 0, 4);
    ASSERT_TRUE(listener.Valid());
    CStarDotClient client;
    client.SetAccount("admin", "admin");
    ASSERT_TRUE(client.ConnectHost("127.0.0.1", listener.LocalPort(), 30));
    // Starts true so that the final false can only have been written by the worker.
    bool result = true;
    std::thread worker([&] {
        server::StarDotInfo info;
        result = client.GetInfo(info);
    });
    // Gives the worker time to get into its wait before the Close.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const auto start = std::chrono::steady_clock::now();
    client.Close();
    // The join comes before result is read, so the two threads never touch it at once.
    worker.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_FALSE(result);
}

}  // namespace
