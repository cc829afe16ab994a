// Camera console client against the simulated camera: the exact lines of each
// operation, reply parsing, refusals before sending, and aborts.

#include "platform/Socket.h"
#include "server/device/ConsoleClient.h"
#include "sim/SimCameraConsole.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <functional>
#include <thread>

namespace {

using server::CConsoleClient;
using sim::CSimCameraConsole;
using Lines = std::vector<std::string>;

// Gives each test its own simulated camera and a client that is connected but not logged in, since
// the login line is itself under test. Most tests call LogIn first, then run operations and
// compare Sent() with the exact lines expected. The camera is declared before the client and so
// outlives it when the fixture is destroyed.
class ConsoleTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(camera_.Start());
        ASSERT_TRUE(client_.ConnectHost("127.0.0.1", camera_.Port(), 10));
    }
    // Clears the recorded lines after the login, so that Sent() afterwards holds only what the
    // operations under test have sent.
    void LogIn() {
        ASSERT_TRUE(client_.Login("admin", "admin"));
        camera_.ClearLines();
    }
    Lines Sent() { return camera_.Lines(CSimCameraConsole::Channel::Console); }

    CSimCameraConsole camera_;
    CConsoleClient client_;
};

TEST(ConsoleParse, ValueTables) {
    struct {
        const char* reply;
        // -1 means unknown, because 0 is a real code (D1). The match is case-sensitive, so "qcif"
        // is unknown while "QCIF" is 3.
        int code;
    } resolutions[] = {{"QCIF", 3}, {"QVGA", 5}, {"D1", 0}, {"", -1}, {"CIF", 1}, {"FIELD", 2}, {"VGA", 4}, {"qcif", -1}};
    for (const auto& c : resolutions) EXPECT_EQ(CConsoleClient::ResolutionCode(c.reply), c.code) << c.reply;

    struct {
        const char* reply;
        // Replies come as a size with a unit or as a plain number, and both lead to one index:
        // "1.5Mb" and "1536" give 6. Trailing letters are ignored in "384k". A number outside the
        // table gives -1, as 1024 does (the 1Mb entry answers to 1048), but text without a number
        // reads as 0 and gives index 0.
        int index;
    } rates[] = {{"1.5Mb", 6}, {"1Mb", 5}, {"2Mb", 7}, {"2048", 7}, {"1048", 5}, {"1024", -1},
                 {"0", 0},     {"128", 1}, {"384k", 3}, {"3Mb", 8},  {"x", 0},     {"1536", 6}};
    for (const auto& c : rates) EXPECT_EQ(CConsoleClient::BitRateIndex(c.reply), c.index) << c.reply;

    EXPECT_EQ(CConsoleClient::MotionActionCode("FTP_AV"), 16);
    EXPECT_EQ(CConsoleClient::MotionActionCode("EMAIL_JPG"), 1);
    // An unknown action name gives 0, not -1 as an unknown resolution does.
    EXPECT_EQ(CConsoleClient::MotionActionCode("whatever"), 0);
}

TEST_F(ConsoleTest, LoginSendsAccountLineAndNeedsOk) {
    ASSERT_TRUE(client_.Login("admin", "admin"));
    // User and password share one line, joined by a colon, which is why a user name holding a
    // colon has to be refused.
    EXPECT_EQ(Sent(), Lines{"IPCAM CONSOLE admin:admin"});

    // Each further attempt starts on a new connection, so that the login is again the first line
    // the camera gets.
    ASSERT_TRUE(client_.ConnectHost("127.0.0.1", camera_.Port(), 10));
    EXPECT_FALSE(client_.Login("admin", "wrong"));

    // Any other first line, even "ok" in lower case, is not a login.
    camera_.SetLoginReply("ok");
    ASSERT_TRUE(client_.ConnectHost("127.0.0.1", camera_.Port(), 10));
    EXPECT_FALSE(client_.Login("admin", "admin"));
}

TEST_F(ConsoleTest, EveryOperationSendsItsLinesInOrder) {
    LogIn();
    // One operation and the full list of lines it must send, in order. The client is passed in as
    // an argument; rows that write settings also capture the structs below by reference, because a
    // successful call sets their valid flag.
    struct Case {
        const char* name;
        std::function<bool(CConsoleClient&)> run;
        Lines lines;
    };
    // The fields are filled by position: 0, 5, 25, 3 and 30 go out as resolution, cbr, framerate,
    // compression and piratio. The struct holds seven numbers but the operation sends six lines,
    // so one of them is not sent.
    server::ConsoleAVSettings av{0, 5, 25, 3, 30, 1, 1, false};
    server::ConsolePPPoESettings pppoe;
    pppoe.enabled = 1;
    pppoe.notifyOnChange = 1;
    // A space is allowed here and goes out unchanged, unlike in a network address, where it would
    // start a new word of the command.
    pppoe.user = "isp user";
    pppoe.password = "secret";
    // Left at its defaults this is slot 0, which sends the single line that disables the service.
    // Slot 1 sends its type, host, user and password under the keyword dyndns.
    server::ConsoleDDNSSettings ddns0;
    server::ConsoleDDNSSettings ddns1{1, "cam.example.org", "me", "pw", "", false};
    server::ConsoleFTPSettings ftp{"ftp.example.org", "up", "pw", 21, "/incoming", false};
    server::ConsoleSMTPSettings smtp{"mail", "cam@x", "me@x", 1, "u", "p", false};
    server::ConsoleMotionSettings motion{1, 16, 7, false};
    // The comparison is exact, down to the trailing space after "type dyndns". Order counts as
    // well: SetFTP sends the port before the path, while GetFTP asks for the path first. A volume
    // of 0 also turns the sound off, and any change of volume sends the on/off line before the
    // volume itself.
    const Case cases[] = {
        {"SendSystem", [](auto& c) { return c.SendSystem("reboot"); }, {"system reboot"}},
        {"QueryMac", [](auto& c) { std::string m; return c.QueryMac(m); }, {"net show mac"}},
        {"QueryVersion", [](auto& c) { server::ConsoleVersionInfo v; return c.QueryVersion(v); },
         {"video show cameratype", "system show version"}},
        {"GetImageSettings", [](auto& c) { server::ConsoleImageSettings s; return c.GetImageSettings(s); },
         {"video show resolution", "video show brightness", "video show contrast", "video show saturation",
          "video show hue", "audio show volume"}},
        {"SetResolution", [](auto& c) { return c.SetResolution(3); }, {"video set resolution 3"}},
        {"SetBrightness", [](auto& c) { return c.SetBrightness(-4); }, {"video set brightness -4"}},
        {"SetContrast", [](auto& c) { return c.SetContrast(10); }, {"video set contrast 10"}},
        {"SetSaturation", [](auto& c) { return c.SetSaturation(11); }, {"video set saturation 11"}},
        {"SetHue", [](auto& c) { return c.SetHue(12); }, {"video set hue 12"}},
        {"SetAudioVolume 0", [](auto& c) { return c.SetAudioVolume(0); }, {"audio set onoff 0", "audio set volume 0"}},
        {"SetAudioVolume 7", [](auto& c) { return c.SetAudioVolume(7); }, {"audio set onoff 1", "audio set volume 7"}},
        {"GetAVSettings", [](auto& c) { server::ConsoleAVSettings s; return c.GetAVSettings(s); },
         {"video show resolution", "video show cbr", "video show framerate", "video show compression",
          "video show piratio", "audio show onoff"}},
        {"SetAVSettings", [&](auto& c) { return c.SetAVSettings(av); },
         {"video set resolution 0", "video set cbr 5", "video set framerate 25", "video set compression 3",
          "video set piratio 30", "audio set onoff 1"}},
        {"GetNetwork", [](auto& c) { server::ConsoleNetworkSettings s; return c.GetNetwork(s); },
         {"net show dhcp enable", "net show fixip", "net show fixnetmask", "net show fixgateway",
          "net show dns enable", "net show dns server 0", "net show dns server 1", "net show httpport"}},
        {"SetPPPoE", [&](auto& c) { return c.SetPPPoE(pppoe); },
         {"net set pppoe notify 1", "net set pppoe enable 1", "net set pppoe user isp user",
          "net set pppoe password secret"}},
        {"SetDDNS slot 0", [&](auto& c) { return c.SetDDNS(ddns0); }, {"net set ddns type disable"}},
        {"SetDDNS slot 1", [&](auto& c) { return c.SetDDNS(ddns1); },
         {"net set ddns type dyndns ", "net set ddns dyndns host cam.example.org", "net set ddns dyndns user me",
          "net set ddns dyndns password pw"}},
        {"UpdateDDNS", [](auto& c) { return c.UpdateDDNS(); }, {"net set ddns update"}},
        {"GetFTP", [](auto& c) { server::ConsoleFTPSettings s; return c.GetFTP(s); },
         {"net show ftp server 0", "net show ftp user 0", "net show ftp password 0", "net show ftp path 0",
          "net show ftp port 0"}},
        {"SetFTP", [&](auto& c) { return c.SetFTP(ftp); },
         {"net set ftp server 0 ftp.example.org", "net set ftp user 0 up", "net set ftp password 0 pw",
          "net set ftp port 0 21", "net set ftp path 0 /incoming"}},
        {"GetSMTP", [](auto& c) { server::ConsoleSMTPSettings s; return c.GetSMTP(s); },
         {"net show smtp server 0", "net show smtp sender 0", "net show smtp receiver 0",
          "net show smtp authentication 0", "net show smtp user 0", "net show smtp password 0"}},
        {"SetSMTP", [&](auto& c) { return c.SetSMTP(smtp); },
         {"net set smtp server 0 mail", "net set smtp sender 0 cam@x", "net set smtp receiver 0 me@x",
          "net set smtp authentication 0 1", "net set smtp user 0 u", "net set smtp password 0 p"}},
        {"GetMotion", [](auto& c) { server::ConsoleMotionSettings s; return c.GetMotion(s); },
         {"emd show detection", "module show motionaction", "emd show sensitivity"}},
        {"SetMotion", [&](auto& c) { return c.SetMotion(motion); },
         {"emd set detection 1", "module set motionaction 16", "emd set sensitivity 7"}},
    };
    // All rows share one login and one connection; clearing the lines before each row keeps its
    // list apart from the one before.
    for (const auto& c : cases) {
        camera_.ClearLines();
        EXPECT_TRUE(c.run(client_)) << c.name;
        EXPECT_EQ(Sent(), c.lines) << c.name;
    }
    // These structs started with valid false, so the flag can only have been set by the calls in
    // the table.
    EXPECT_TRUE(ddns1.valid);
    EXPECT_TRUE(ftp.valid);
    EXPECT_TRUE(motion.valid);
}

TEST_F(ConsoleTest, ReadsValuesFromReplies) {
    LogIn();
    // Script sets the reply to one exact command. The replies below are deliberately untidy, with
    // extra words, trailing letters or no number, to show how much of each line the client uses.
    camera_.Script("video show cameratype", "IPCAM-X2 (two words)");
    camera_.Script("system show version", "v1.2.3");
    camera_.Script("video show resolution", "QCIF 176x144");
    camera_.Script("video show brightness", "55abc");
    camera_.Script("video show contrast", "none");
    camera_.Script("video show saturation", "-3");
    camera_.Script("video show hue", "9");
    camera_.Script("audio show volume", "4");
    camera_.Script("video show cbr", "1.5Mb");
    camera_.Script("video show framerate", "30");
    camera_.Script("video show compression", "2");
    camera_.Script("video show piratio", "15");
    camera_.Script("audio show onoff", "off");
    camera_.Script("module show motionaction", "motion action: FTP_AV");
    camera_.Script("emd show detection", "1");
    camera_.Script("emd show sensitivity", "80");

    server::ConsoleVersionInfo version;
    ASSERT_TRUE(client_.QueryVersion(version));
    // Text values keep the whole reply line, spaces included.
    EXPECT_EQ(version.cameraType, "IPCAM-X2 (two words)");
    EXPECT_EQ(version.version, "v1.2.3");
    EXPECT_TRUE(version.valid);

    server::ConsoleImageSettings image;
    ASSERT_TRUE(client_.GetImageSettings(image));
    // The resolution is recognised although "176x144" follows it. Numbers are read from the front
    // of the reply: "55abc" gives 55, "-3" gives -3, and "none" gives 0 without failing the
    // operation.
    EXPECT_EQ(image.resolution, 3);
    EXPECT_EQ(image.brightness, 55);
    EXPECT_EQ(image.contrast, 0);
    EXPECT_EQ(image.saturation, -3);
    EXPECT_EQ(image.audioVolume, 4);

    server::ConsoleAVSettings av;
    ASSERT_TRUE(client_.GetAVSettings(av));
    EXPECT_EQ(av.bitRateIndex, 6);
    EXPECT_EQ(av.frameRate, 30);
    EXPECT_EQ(av.pIRatio, 15);
    EXPECT_EQ(av.cameraAudioOn, 0);  // "off": the test is case-sensitive
    // Replaces the earlier reply to the same command. The upper-case ON is found behind another
    // word.
    camera_.Script("audio show onoff", "audio ON");
    ASSERT_TRUE(client_.GetAVSettings(av));
    EXPECT_EQ(av.cameraAudioOn, 1);

    server::ConsoleMotionSettings motion;
    ASSERT_TRUE(client_.GetMotion(motion));
    // The action name is found inside the longer reply "motion action: FTP_AV" and gives 16, as in
    // the value table.
    EXPECT_EQ(motion.action, 16);
    EXPECT_EQ(motion.sensitivity, 80);
    EXPECT_TRUE(motion.valid);
}

TEST_F(ConsoleTest, SetNetworkSequences) {
    LogIn();
    struct Case {
        const char* name;
        // What the camera reports about itself when asked. In the settings, the first number is
        // the DHCP state wanted and the 1 or 0 after the gateway says whether DNS is automatic.
        const char* cameraDhcp;
        server::ConsoleNetworkSettings settings;
        Lines lines;
    };
    // SetNetwork first asks for the camera's DHCP state and sends the switch only if it differs
    // from the one wanted. Automatic DNS holds only together with DHCP: "dhcp to fixed" asks for
    // it, yet sends "dns enable 0" and its servers. An empty second server leaves a trailing
    // space. The reboot or the new address comes last, since a reboot ends the session and nothing
    // could follow it.
    const Case cases[] = {
        {"to dhcp, camera already on dhcp", "1",
         {1, "10.0.0.9", "255.0.0.0", "10.0.0.1", 1, "", "", 80, false},
         {"net show dhcp enable", "net set dns enable 1", "net set httpport 80", "system reboot"}},
        {"to fixed, camera on fixed; dns 1 of 0.0.0.0 goes empty", "0",
         {0, "192.168.1.5", "255.255.255.0", "192.168.1.1", 0, "8.8.8.8", "0.0.0.0", 8080, false},
         {"net show dhcp enable", "net set dns enable 0", "net set dns server 8.8.8.8 ", "net set httpport 8080",
          "net set ir 192.168.1.5 netmask 255.255.255.0 gateway 192.168.1.1"}},
        {"dhcp to fixed", "1",
         {0, "192.168.1.5", "255.255.255.0", "192.168.1.1", 1, "1.1.1.1", "9.9.9.9", 80, false},
         {"net show dhcp enable", "net set dhcp enable disable", "net set dns enable 0",
          "net set dns server 1.1.1.1 9.9.9.9", "net set httpport 80",
          "net set ir 192.168.1.5 netmask 255.255.255.0 gateway 192.168.1.1"}},
        {"fixed to dhcp with own dns", "0",
         {1, "", "", "", 0, "1.1.1.1", "", 81, false},
         {"net show dhcp enable", "net set dhcp enable enable", "net set dns enable 0", "net set dns server 1.1.1.1 ",
          "net set httpport 81", "system reboot"}},
    };
    // Taken by copy because SetNetwork writes the valid flag into the settings and the table is
    // const.
    for (auto c : cases) {
        camera_.Script("net show dhcp enable", c.cameraDhcp);
        camera_.ClearLines();
        EXPECT_TRUE(client_.SetNetwork(c.settings)) << c.name;
        EXPECT_TRUE(c.settings.valid) << c.name;
        EXPECT_EQ(Sent(), c.lines) << c.name;
    }
}

TEST_F(ConsoleTest, PPPoEAndDDNSReadBack) {
    LogIn();
    camera_.Script("net show pppoe enable", "0");
    camera_.Script("net show pppoe user", "someone");
    server::ConsolePPPoESettings pppoe;
    ASSERT_TRUE(client_.GetPPPoE(pppoe));
    // With PPPoE off, the camera's stored user is not reported: the field stays empty although
    // "someone" is scripted. The read still counts as valid.
    EXPECT_EQ(pppoe.state, "Disabled");
    EXPECT_EQ(pppoe.user, "");
    EXPECT_TRUE(pppoe.valid);

    camera_.Script("net show pppoe enable", "1");
    camera_.Script("net show ip", "100.64.0.7");
    camera_.Script("net show pppoe state", "7");
    camera_.ClearLines();
    ASSERT_TRUE(client_.GetPPPoE(pppoe));
    EXPECT_EQ(pppoe.user, "someone");
    EXPECT_EQ(pppoe.address, "100.64.0.7");
    // A state number without a text of its own gives this string, spelled exactly as the client
    // returns it.
    EXPECT_EQ(pppoe.state, "Unknow Status");
    EXPECT_EQ(Sent().size(), 9u);
    camera_.Script("net show pppoe state", "3");
    ASSERT_TRUE(client_.GetPPPoE(pppoe));
    EXPECT_EQ(pppoe.state, "Connected");

    server::ConsoleDDNSSettings ddns;
    camera_.Script("net show ddns type", "0");
    camera_.Script("net show ddns status", "idle");
    ASSERT_TRUE(client_.GetDDNS(ddns));
    // Type 0 means no provider, so the status stays empty even though the camera would answer
    // "idle".
    EXPECT_EQ(ddns.status, "");
    EXPECT_TRUE(ddns.valid);

    // Every provider slot reads with its own keyword.
    for (int slot = 1; slot <= 4; ++slot) {
        const std::string keyword = CConsoleClient::DdnsKeyword(slot);
        camera_.Script("net show ddns type", std::to_string(slot));
        // Only the command with this slot's keyword gets this host name, so a client that used
        // another slot's keyword would fail the check below.
        camera_.Script("net show ddns " + keyword + " host", keyword + ".example.org");
        camera_.ClearLines();
        ASSERT_TRUE(client_.GetDDNS(ddns)) << slot;
        EXPECT_EQ(ddns.host, keyword + ".example.org");
        EXPECT_EQ(ddns.status, "idle");
        EXPECT_EQ(Sent().back(), "net show ddns " + keyword + " password");
    }
    camera_.Script("net show ddns type", "5");
    EXPECT_FALSE(client_.GetDDNS(ddns));
    // The struct was valid after slot 4, so a failed read must clear the flag and not leave the
    // old one standing.
    EXPECT_FALSE(ddns.valid);
}

TEST_F(ConsoleTest, UnsafeValuesAreRefusedBeforeAnythingIsSent) {
    LogIn();
    // A line break inside a value would end the command early and make the camera run the rest as
    // a command of its own.
    server::ConsoleFTPSettings ftp{"ftp.example.org", "up", "pw\r\nsystem reboot", 21, "/in", false};
    EXPECT_FALSE(client_.SetFTP(ftp));
    // Here a space is enough: the address is put into one line with the netmask and gateway, so
    // extra words would change that command's meaning.
    server::ConsoleNetworkSettings network{0, "192.168.1.5 netmask 0.0.0.0", "255.255.255.0", "1.1.1.1",
                                           0, "", "", 80, false};
    EXPECT_FALSE(client_.SetNetwork(network));
    server::ConsoleDDNSSettings ddns{2, "host\n", "u", "p", "", false};
    EXPECT_FALSE(client_.SetDDNS(ddns));
    // The length is given because a string built from the bare literal would end at the zero byte.
    server::ConsoleSMTPSettings smtp{"mail", "a", "b", 0, "u", std::string("p\0x", 3), false};
    EXPECT_FALSE(client_.SetSMTP(smtp));
    EXPECT_FALSE(client_.SendSystem("reboot\nnet set ddns update"));
    std::string reply;
    // SendCommand takes one complete line: two lines in one text are refused, and so is a line
    // without its ending.
    EXPECT_FALSE(client_.SendCommand("net show mac\r\nsystem reboot\r\n", reply));
    EXPECT_FALSE(client_.SendCommand("net show mac", reply));
    // Not even SetNetwork's opening question about DHCP was sent, so the values are checked before
    // the first exchange.
    EXPECT_EQ(Sent(), Lines{});

    ASSERT_TRUE(client_.ConnectHost("127.0.0.1", camera_.Port(), 10));
    EXPECT_FALSE(client_.Login("admin\r\n", "admin"));
    EXPECT_FALSE(client_.Login("ad:min", "admin"));
    EXPECT_FALSE(client_.Login("admin", "ad\tmin"));
    // Nothing reached the camera on the new connection either.
    EXPECT_TRUE(client_.Login("admin", "admin"));
    EXPECT_EQ(Sent(), Lines{"IPCAM CONSOLE admin:admin"});

    // Values are cut to their fields, at a character boundary.
    camera_.ClearLines();
    server::ConsolePPPoESettings pppoe;
    pppoe.user = std::string(30, 'u') + "\xC3\xA9" + "tail";  // the two-byte character would cross byte 31
    ASSERT_TRUE(client_.SetPPPoE(pppoe));
    // The field holds 31 bytes. After 30 letters the two-byte character would end at byte 32, so
    // it is dropped whole, along with the text after it. Index 2 is the user line, behind notify
    // and enable.
    EXPECT_EQ(Sent()[2], "net set pppoe user " + std::string(30, 'u'));
}

TEST_F(ConsoleTest, AnOperationStopsAtItsFirstFailure) {
    LogIn();
    camera_.Script("net show fixip", "10.1.1.1");
    // The reply has no line ending and the connection then closes, so the client never gets a full
    // line for the netmask.
    camera_.ScriptRaw("net show fixnetmask", "255.255", true);  // drops mid-line
    server::ConsoleNetworkSettings network;
    EXPECT_FALSE(client_.GetNetwork(network));
    EXPECT_FALSE(network.valid);
    // Values read before the failure stay in the struct, so a caller must go by the result or the
    // valid flag and not by filled fields. Only three of the eight questions were sent.
    EXPECT_EQ(network.address, "10.1.1.1");
    EXPECT_EQ(Sent(), (Lines{"net show dhcp enable", "net show fixip", "net show fixnetmask"}));
    std::string mac;
    EXPECT_FALSE(client_.QueryMac(mac));  // the connection is gone
}

TEST_F(ConsoleTest, ReplyLinesHaveALengthCap) {
    LogIn();
    std::string mac;
    // The cap counts the text without its line ending: a reply of exactly kMaxReplyLine characters
    // passes, and one more makes the operation fail.
    camera_.ScriptRaw("net show mac", std::string(CConsoleClient::kMaxReplyLine, 'a') + "\r\n", false);
    ASSERT_TRUE(client_.QueryMac(mac));
    EXPECT_EQ(mac.size(), CConsoleClient::kMaxReplyLine);
    camera_.ScriptRaw("net show mac", std::string(CConsoleClient::kMaxReplyLine + 1, 'a') + "\r\n", false);
    EXPECT_FALSE(client_.QueryMac(mac));
}

TEST_F(ConsoleTest, CloseFromAnotherThreadEndsABlockedExchange) {
    LogIn();
    camera_.SetStall(true);
    std::atomic<bool> done{false};
    // Starts as true so that the false checked below must come from the query. It needs no atomic,
    // because it is read only after the join.
    bool result = true;
    std::thread worker([&] {
        std::string mac;
        result = client_.QueryMac(mac);
        done = true;
    });
    // Waits until the camera has the command, so that Close meets an exchange already under way
    // and not one that has yet to begin.
    ASSERT_TRUE(camera_.WaitForLines(CSimCameraConsole::Channel::Console, 1, 5000));
    const auto start = std::chrono::steady_clock::now();
    client_.Close();
    worker.join();
    // Well under the connection's limit of 10, which shows that Close ended the wait and not the
    // time-out.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_TRUE(done);
    EXPECT_FALSE(result);

    // The same object serves the next session.
    camera_.SetStall(false);
    ASSERT_TRUE(client_.ConnectHost("127.0.0.1", camera_.Port(), 10));
    EXPECT_TRUE(client_.Login("admin", "admin"));
}

TEST(ConsoleConnect, FailsOnClosedPortAndBadHost) {
    // A bound socket that never listens: connects to its port are refused, and
    // no other test can take the port while it is held (no SO_REUSEADDR).
    platform::Socket holder(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    ASSERT_TRUE(holder.Valid());
    // The port is left at zero, so bind picks a free one and getsockname then tells which.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(holder.Fd(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    ASSERT_EQ(::getsockname(holder.Fd(), reinterpret_cast<sockaddr*>(&address), &length), 0);
    const int port = ntohs(address.sin_port);
    server::CConsoleClient client;
    EXPECT_FALSE(client.ConnectHost("127.0.0.1", port, 2));
    // The broadcast address cannot be a TCP peer. This call, the empty host and port 0 must each
    // return false like the refused port.
    EXPECT_FALSE(client.ConnectHost("255.255.255.255", port, 2));
    EXPECT_FALSE(client.ConnectHost("", port, 2));
    EXPECT_FALSE(client.ConnectHost("127.0.0.1", 0, 2));
    std::string mac;
    // A client that never connected fails at once, with no connection to wait on.
    EXPECT_FALSE(client.QueryMac(mac));
}

}  // namespace
