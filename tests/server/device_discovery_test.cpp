// Device discovery: the two reply grammars, datagram limits, scans against a
// simulated responder on loopback, restarts, set-command wire forms, and (as
// root) a real broadcast between two network namespaces.

#include "platform/QueueReceiver.h"
#include "server/device/DeviceSearch.h"
#include "sim/SimDiscovery.h"
#include "tests/support/FreePort.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <cstdlib>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>

namespace {

using server::CDeviceSearch;
using server::DiscoveredDevice;

TEST(DiscoveryParse, ReplyGrammars) {
    struct Case {
        const char* name;
        std::string datagram;
        bool ok;
        DiscoveredDevice want;
    };
    auto device = [](int type, std::string name, std::string mac, std::string address, std::string netmask,
                     std::string gateway, std::string extra1, std::string extra2, int port, int commandPort,
                     int channels) {
        DiscoveredDevice d;
        d.type = type;
        d.name = std::move(name);
        d.mac = std::move(mac);
        d.address = std::move(address);
        d.netmask = std::move(netmask);
        d.gateway = std::move(gateway);
        d.extraText1 = std::move(extra1);
        d.extraText2 = std::move(extra2);
        d.port = port;
        d.commandPort = commandPort;
        d.channelCount = channels;
        return d;
    };
    const Case cases[] = {
        {"keyword only", "QUORELREPLY", true, DiscoveredDevice{}},
        {"type 0, spaced MAC", "QUORELREPLY,0,00 11 22 33 44 55,192.168.1.20:80,255.255.255.0,192.168.1.1,cam1,e7,e8",
         true,
         device(0, "cam1", "00011022033044055", "192.168.1.20", "255.255.255.0", "192.168.1.1", "", "e7", 80, 8000,
                0)},
        {"type 8 keeps both extras", "QUORELREPLY,8,M,10.0.0.2:81,m,g,n,e7,e8,nine,ten,eleven", true,
         device(8, "n", "M", "10.0.0.2", "m", "g", "e7", "e8", 81, 8000, 0)},
        {"other type keeps the first extra", "QUORELREPLY,3,M,10.0.0.2:81,m,g,n,e7,e8", true,
         device(3, "n", "M", "10.0.0.2", "m", "g", "e7", "", 81, 8000, 0)},
        {"brax, ten fields", "BRAXREPLY,4,AA-BB,10.0.0.5:99,8080,9000,255.0.0.0,10.0.0.1,dvr1,16", true,
         device(4, "dvr1", "AA-BB", "10.0.0.5", "255.0.0.0", "10.0.0.1", "", "", 8080, 9000, 16)},
        {"brax ending after the port", "BRAXREPLY,4,AA-BB,10.0.0.5,8080", true,
         device(4, "", "AA-BB", "10.0.0.5", "", "", "", "", 8080, 8000, 0)},
        {"numbers read like atoi", "BRAXREPLY, -5x,M,a,+7,zz", true,
         device(-5, "", "M", "a", "", "", "", "", 7, 0, 0)},
        {"no colon in the address field", "QUORELREPLY,1,M,10.0.0.9", true,
         device(1, "", "M", "10.0.0.9", "", "", "", "", 0, 8000, 0)},
        {"text before the keyword", "XQUORELREPLY,0,M", false, {}},
        {"text after the keyword", "QUORELREPLY2,0,M", false, {}},
        {"keyword in a later field", "BRAXREPLY,0,QUORELREPLY", false, {}},
        {"no keyword", "HELLO,0,M", false, {}},
        {"empty", "", false, {}},
    };
    for (const auto& c : cases) {
        DiscoveredDevice got;
        ASSERT_EQ(CDeviceSearch::ParseReply(c.datagram, got), c.ok) << c.name;
        if (!c.ok) continue;
        EXPECT_EQ(got.type, c.want.type) << c.name;
        EXPECT_EQ(got.name, c.want.name) << c.name;
        EXPECT_EQ(got.mac, c.want.mac) << c.name;
        EXPECT_EQ(got.address, c.want.address) << c.name;
        EXPECT_EQ(got.netmask, c.want.netmask) << c.name;
        EXPECT_EQ(got.gateway, c.want.gateway) << c.name;
        EXPECT_EQ(got.extraText1, c.want.extraText1) << c.name;
        EXPECT_EQ(got.extraText2, c.want.extraText2) << c.name;
        EXPECT_EQ(got.port, c.want.port) << c.name;
        EXPECT_EQ(got.commandPort, c.want.commandPort) << c.name;
        EXPECT_EQ(got.channelCount, c.want.channelCount) << c.name;
    }
}

TEST(DiscoveryParse, SetCommandWireForm) {
    EXPECT_EQ(CDeviceSearch::SetNetworkCommand("00-11", "10.0.0.7", "255.0.0.0", "10.0.0.1", "admin", "x\x01y"),
              "QUORELQUERY,1,00-11,10.0.0.7,255.0.0.0,10.0.0.1,admin,x\x01y");
    EXPECT_EQ(CDeviceSearch::SetNameCommand("00-11", "lobby", "admin", ""), "QUORELQUERY,3,00-11,lobby,admin,");
    EXPECT_EQ(CDeviceSearch::SetPortCommand("00-11", 8081, "admin", std::string("ab\0cd", 5)),
              "QUORELQUERY,4,00-11,8081,admin,ab");
    // The scrambled password is any bytes up to its terminating zero: control
    // and high bytes go out as they are. The command is comma-separated text
    // without escaping, so the device splits the password field at a comma:
    // a password whose scrambled form holds a comma cannot be sent.
    std::string binary;
    for (int b = 1; b < 0x1F; ++b) binary += static_cast<char>(b);  // with 0xFF: 31 bytes, the most
    binary += '\xFF';
    EXPECT_EQ(CDeviceSearch::SetPortCommand("00-11", 80, "admin", binary), "QUORELQUERY,4,00-11,80,admin," + binary);
    EXPECT_FALSE(CDeviceSearch::SetPortCommand("00-11", 80, "admin", binary + "x"));  // 33 bytes
    // A comma would move every later field; a line break or an over-long
    // field is no text the device can take.
    EXPECT_FALSE(CDeviceSearch::SetNameCommand("00-11", "a,b", "admin", "p"));
    EXPECT_FALSE(CDeviceSearch::SetNameCommand("00-11", "lobby", "admin", "p,q"));
    EXPECT_FALSE(CDeviceSearch::SetNetworkCommand("00-11", "10.0.0.7\n", "m", "g", "admin", "p"));
    EXPECT_FALSE(CDeviceSearch::SetPortCommand(std::string(32, 'm'), 1, "admin", "p"));
    EXPECT_TRUE(CDeviceSearch::SetPortCommand(std::string(31, 'm'), 1, "admin", "p"));
}

size_t ThreadCount() {
    size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++count;
    return count;
}

std::uint16_t FreeUdpPort() { return testsupport::FreeUdpPortBelowEphemeral(); }

class DiscoveryTest : public ::testing::Test {
protected:
    void SetUp() override {
        replyPort_ = FreeUdpPort();
        ASSERT_NE(replyPort_, 0);
        responder_.SetReplyPort(replyPort_);
    }
    void StartResponder() { ASSERT_TRUE(responder_.Start()); }
    server::DiscoveryEndpoints Endpoints() const {
        server::DiscoveryEndpoints endpoints;
        endpoints.queryAddress = htonl(INADDR_LOOPBACK);
        endpoints.queryPort = responder_.Port();
        endpoints.replyBindAddress = htonl(INADDR_LOOPBACK);
        endpoints.replyPort = replyPort_;
        return endpoints;
    }
    // Handles posted messages until count devices arrived or time ran out.
    void Collect(size_t count, int timeoutMs = 5000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (found_.size() < count && std::chrono::steady_clock::now() < end)
            window_.Receive(std::chrono::milliseconds(50));
    }

    uint16_t replyPort_ = 0;
    sim::CSimDiscovery responder_;
    std::vector<std::pair<int64_t, DiscoveredDevice>> found_;
    platform::QueueReceiver window_{[this](const platform::Message& message) -> int64_t {
        if (message.number == server::kMsgDeviceFound) {
            const auto* device = message.payload.As<DiscoveredDevice>();
            if (device) found_.emplace_back(message.lParam, *device);
        }
        return 0;
    }};
};

TEST_F(DiscoveryTest, FindsDevicesOfBothGrammars) {
    responder_.AddReply("QUORELQUERY,0", "QUORELREPLY,0,00-AA,127.0.0.1:80,255.0.0.0,127.0.0.254,cam1,x");
    responder_.AddReply("QUORELQUERY,0", "QUORELREPLY,0,00-AA,127.0.0.1:81,255.0.0.0,127.0.0.254,again");  // same MAC
    responder_.AddReply("QUORELQUERY,0", "QUORELREPLY,0,00-aa,127.0.0.1:82,255.0.0.0,127.0.0.254,lower");
    responder_.AddReply("BRAXQUERY,0", "BRAXREPLY,4,BR-01,192.0.2.50,8080,9000,255.255.255.0,192.0.2.1,dvr,8");
    StartResponder();
    CDeviceSearch search(platform::kNoWindow, Endpoints());
    ASSERT_TRUE(search.Start(window_.Id()));
    Collect(3);
    // Give a wrongly reported duplicate time to arrive, then check none did.
    ASSERT_TRUE(responder_.WaitForReceived(2, 2000));
    window_.Receive(std::chrono::milliseconds(200));
    ASSERT_EQ(found_.size(), 3u);
    EXPECT_EQ(responder_.Received(), (std::vector<std::string>{"QUORELQUERY,0", "BRAXQUERY,0"}));

    std::map<std::string, std::pair<int64_t, DiscoveredDevice>> byMac;
    for (const auto& entry : found_) byMac[entry.second.mac] = entry;
    ASSERT_EQ(byMac.count("00-AA"), 1u);
    EXPECT_EQ(byMac["00-AA"].second.name, "cam1");
    EXPECT_TRUE(byMac["00-AA"].second.addressMatchesSender);
    EXPECT_EQ(byMac["00-aa"].second.name, "lower");  // MACs differing in case are two devices
    const DiscoveredDevice& dvr = byMac["BR-01"].second;
    EXPECT_EQ(dvr.channelCount, 8);
    // It names an address its reply did not come from: listed, not trusted.
    EXPECT_FALSE(dvr.addressMatchesSender);
    EXPECT_EQ(dvr.senderAddress, "127.0.0.1");

    const auto results = search.Results();
    ASSERT_EQ(results.size(), 3u);
    for (const auto& [index, device] : found_) EXPECT_EQ(results[static_cast<size_t>(index)].mac, device.mac);

    // The set commands go out through the same sending socket.
    const auto command = CDeviceSearch::SetPortCommand("00-AA", 8081, "admin", "pw");
    ASSERT_TRUE(command);
    EXPECT_TRUE(search.Broadcast(command->data(), command->size()));
    ASSERT_TRUE(responder_.WaitForReceived(3, 2000));
    EXPECT_EQ(responder_.Received()[2], *command);
}

TEST_F(DiscoveryTest, Reads511ByteDatagramsAndRejects512) {
    auto padded = [](std::string text, size_t size) {
        text += ",";
        text.resize(size, 'p');
        return text;
    };
    // Fields past the eleventh are never looked at, so padding goes there.
    const std::string head = "QUORELREPLY,0,%s,127.0.0.1:80,m,g,n,e7,e8,e9,e10";
    auto withMac = [&](const char* mac) {
        std::string text = head;
        text.replace(text.find("%s"), 2, mac);
        return text;
    };
    responder_.AddReply("QUORELQUERY,0", padded(withMac("SIZE-511"), 511));
    responder_.AddReply("QUORELQUERY,0", padded(withMac("SIZE-512"), 512));
    responder_.AddReply("QUORELQUERY,0", padded(withMac("SIZE-1500"), 1500));
    responder_.AddReply("BRAXQUERY,0", "BRAXREPLY,0,LAST,127.0.0.1,1");
    StartResponder();
    CDeviceSearch search(window_.Id(), Endpoints());
    ASSERT_TRUE(search.Start());
    Collect(2);
    window_.Receive(std::chrono::milliseconds(200));
    ASSERT_EQ(found_.size(), 2u);
    std::vector<std::string> macs{found_[0].second.mac, found_[1].second.mac};
    std::sort(macs.begin(), macs.end());
    EXPECT_EQ(macs, (std::vector<std::string>{"LAST", "SIZE-511"}));
}

TEST_F(DiscoveryTest, StartStopAndRestartLeaveNoThreadAndMessagesKeepTheirCopy) {
    responder_.AddReply("QUORELQUERY,0", "QUORELREPLY,0,00-AA,127.0.0.1:80,m,g,cam1");
    StartResponder();
    const size_t threadsBefore = ThreadCount();

    CDeviceSearch idle(platform::kNoWindow, Endpoints());
    EXPECT_FALSE(idle.Start());  // no owner: nothing opened
    EXPECT_FALSE(idle.IsRunning());
    EXPECT_EQ(idle.ReplyPort(), 0);
    idle.Stop();

    CDeviceSearch search(platform::kNoWindow, Endpoints());
    ASSERT_TRUE(search.Start(window_.Id()));
    EXPECT_EQ(ThreadCount(), threadsBefore + 1);
    // Restart while the first scan's message is still queued: the queued copy
    // must stay readable after the results were cleared.
    ASSERT_TRUE(responder_.WaitForReceived(2, 2000));
    for (int i = 0; i < 200 && window_.Pending() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    ASSERT_TRUE(search.Start());
    EXPECT_EQ(ThreadCount(), threadsBefore + 1);
    Collect(2);
    ASSERT_EQ(found_.size(), 2u);
    EXPECT_EQ(found_[0].second.name, "cam1");
    EXPECT_EQ(found_[1].second.name, "cam1");  // the restart reports it again
    EXPECT_EQ(found_[1].first, 0);
    search.Stop();
    EXPECT_FALSE(search.IsRunning());
    EXPECT_EQ(search.Results().size(), 1u);  // stopping keeps the results
    EXPECT_EQ(ThreadCount(), threadsBefore);
    EXPECT_FALSE(search.Broadcast("x", 1));
    search.Stop();  // stopping an idle search is harmless
}

// --- a real broadcast between two network namespaces (root only) -----------

int RunQuiet(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

// Runs fn on a thread that has joined the named network namespace; sockets
// made there stay in that namespace.
bool InNamespace(const std::string& name, const std::function<bool()>& fn) {
    bool result = false;
    std::thread worker([&] {
        const int fd = ::open(("/run/netns/" + name).c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return;
        const bool joined = ::setns(fd, CLONE_NEWNET) == 0;
        ::close(fd);
        if (joined) result = fn();
    });
    worker.join();
    return result;
}

TEST_F(DiscoveryTest, RealBroadcastBetweenNamespaces) {
    if (::geteuid() != 0) GTEST_SKIP() << "not root: cannot create network namespaces";
    if (RunQuiet("ip netns list") != 0) GTEST_SKIP() << "ip netns is not available";
    const std::string id = std::to_string(::getpid());
    const std::string nsDevice = "dvsdev" + id, nsServer = "dvssrv" + id;
    const std::string vethDevice = "vd" + id, vethServer = "vs" + id;
    struct Cleanup {
        std::string a, b;
        ~Cleanup() {
            // A namespace still in use for a moment refuses to go; try again.
            for (const auto& name : {a, b})
                for (int attempt = 0; attempt < 5 && RunQuiet("ip netns del " + name) != 0 &&
                                      RunQuiet("test -e /run/netns/" + name) == 0;
                     ++attempt)
                    std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    } cleanup{nsDevice, nsServer};
    const std::string setup[] = {
        "ip netns add " + nsDevice,
        "ip netns add " + nsServer,
        "ip link add " + vethDevice + " netns " + nsDevice + " type veth peer name " + vethServer + " netns " +
            nsServer,
        "ip -n " + nsDevice + " addr add 10.200.0.1/24 dev " + vethDevice,
        "ip -n " + nsServer + " addr add 10.200.0.2/24 dev " + vethServer,
        "ip -n " + nsDevice + " link set " + vethDevice + " up",
        "ip -n " + nsServer + " link set " + vethServer + " up",
        // The limited broadcast needs a route out of the veth; nothing else
        // is reachable from inside these namespaces.
        "ip -n " + nsServer + " route add 255.255.255.255/32 dev " + vethServer,
    };
    for (const auto& command : setup) {
        if (RunQuiet(command) != 0) GTEST_SKIP() << "could not set up namespaces: " << command;
    }

    // The real ports, in namespaces of our own.
    sim::CSimDiscovery device;
    device.SetBindAddress(htonl(INADDR_ANY));
    device.SetPort(10000);
    device.SetReplyPort(9999);
    device.AddReply("QUORELQUERY,0", "QUORELREPLY,0,NS-01,10.200.0.1:80,255.255.255.0,10.200.0.254,nscam");
    ASSERT_TRUE(InNamespace(nsDevice, [&] { return device.Start(); }));

    CDeviceSearch search(window_.Id());
    ASSERT_TRUE(InNamespace(nsServer, [&] { return search.Start(); }));
    Collect(1);
    search.Stop();
    device.Stop();
    ASSERT_EQ(found_.size(), 1u);
    EXPECT_EQ(found_[0].second.name, "nscam");
    EXPECT_EQ(found_[0].second.senderAddress, "10.200.0.1");
    EXPECT_TRUE(found_[0].second.addressMatchesSender);
    ASSERT_FALSE(device.Received().empty());
    EXPECT_EQ(device.Received()[0], "QUORELQUERY,0");
}

}  // namespace
