// The live channel with fake controls: source strings and console address,
// relay forms, what each kind plays with, captions, snapshots; and its
// console thread against the simulated camera: GPIO, the newest command
// winning, the reply only after success, and stops that never wait out a
// connect or a login.

#include <gtest/gtest.h>

#include <algorithm>
#include <netinet/in.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "client/LiveChannel.h"
#include "platform/QueueReceiver.h"
#include "sim/SimCameraConsole.h"
#include "sim/SimStarDot.h"

namespace {

using client::CLiveChannel;
using Clock = std::chrono::steady_clock;
using Log = std::vector<std::string>;

// Base of the fakes. They all append to one log held by reference, so a test can check the order
// of calls across different controls, and the log has to outlive them. The interface base of each
// fake has no state to set up here, so the inherited constructor is the only one needed.
struct FakeWindow {
    explicit FakeWindow(Log& log, std::string name, std::int64_t handle)
        : log_(log), name_(std::move(name)), handle_(handle) {}
    // An entry is the control's name, a dot and the call, such as "dvr.Hide". The name is what
    // tells the card and the dvr apart, because both are FakeDevice objects.
    void Note(const std::string& call) { log_.push_back(name_ + "." + call); }
    Log& log_;
    std::string name_;
    std::int64_t handle_;
    // Handed back by the fakes' Play, where 1 means playing. It is a plain member, so a test could
    // make a single control fail.
    int playResult = 1;
};

struct FakePlayer : client::ILivePlayer, FakeWindow {
    using FakeWindow::FakeWindow;
    void Show(bool s) override { Note(s ? "Show" : "Hide"); }
    std::int64_t Handle() const override { return handle_; }
    void SetSource(const std::string& s) override { Note("SetSource(" + s + ")"); }
    void SetAccountsPassword(const std::string& u, const std::string& p) override {
        Note("Account(" + u + ":" + p + ")");
    }
    int Play() override {
        Note("Play");
        return playResult;
    }
    void Stop() override { Note("Stop"); }
    void SetStopState(int s) override { Note("SetStopState(" + std::to_string(s) + ")"); }
    void ShowOcx(int s) override { Note("ShowOcx(" + std::to_string(s) + ")"); }
    void ShowTime2(int, int, int, std::uint32_t, int) override { Note("ShowTime2"); }
    void ShowOSD(int, int, int, std::uint32_t, int, const std::string& t) override {
        Note("ShowOSD(" + t + ")");
    }
    void ShowMDRegion(int m) override { Note("ShowMDRegion(" + std::to_string(m) + ")"); }
    void StartEventChannel() override { Note("StartEventChannel"); }
    void StopEventChannel() override { Note("StopEventChannel"); }
    // The snapshot results differ by class (7 here, 3 for the pelvane, 5 for the devices), so the
    // number a channel returns shows which kind of control took the picture.
    int SnapShot(int, int, int, const std::string& n) override {
        Note("SnapShot(" + n + ")");
        return 7;
    }
    void SetEnableRescaleColor(int) override { Note("EnableRescaleColor"); }
    void SetDisconnectionTimeOut(int ms) override {
        Note("DisconnectionTimeOut(" + std::to_string(ms) + ")");
    }
    void SetEnableAudio(int on) override { Note("EnableAudio(" + std::to_string(on) + ")"); }
    int FrameRate() override { return 25; }
    int BitRate() override { return 1000; }
    void PtzControl(const std::string& t) override { Note("PtzControl(" + t + ")"); }
};

struct FakePelvane : client::IPelvaneWindow, FakeWindow {
    using FakeWindow::FakeWindow;
    void Show(bool s) override { Note(s ? "Show" : "Hide"); }
    std::int64_t Handle() const override { return handle_; }
    void SetSource(const std::string& s) override { Note("SetSource(" + s + ")"); }
    void SetAccountsPassword(const std::string& u, const std::string& p) override {
        Note("Account(" + u + ":" + p + ")");
    }
    int Play(int rate) override {
        Note("Play(" + std::to_string(rate) + ")");
        return playResult;
    }
    void Stop() override { Note("Stop"); }
    int SnapShot(int, int, int, const std::string&) override { return 3; }
    void ShowOSD(int, const std::string& t) override { Note("ShowOSD(" + t + ")"); }
    // Differs from the player's 25, so a channel that reports 12 must have asked this control and
    // not the player.
    int GetDecFps() override { return 12; }
    int GetRcvBps() override { return 34; }
};

struct FakeDevice : client::IDeviceWindow, FakeWindow {
    using FakeWindow::FakeWindow;
    void Show(bool s) override { Note(s ? "Show" : "Hide"); }
    std::int64_t Handle() const override { return handle_; }
    void SetSource(const std::string& s) override { Note("SetSource(" + s + ")"); }
    void SetAccountsPassword(const std::string& u, const std::string& p) override {
        Note("Account(" + u + ":" + p + ")");
    }
    int Play() override {
        Note("Play");
        return playResult;
    }
    void Stop() override { Note("Stop"); }
    int SnapShot(int, int, int, const std::string&) override { return 5; }
    void ShowOSD(int, const std::string& t) override { Note("ShowOSD(" + t + ")"); }
    void SetEnableAudio(int) override {}
    void PtzControl(int c, int p) override {
        Note("Ptz(" + std::to_string(c) + "," + std::to_string(p) + ")");
    }
    void SetVideoSource(std::int64_t w) override { Note("SetVideoSource(" + std::to_string(w) + ")"); }
    void SetDeviceType(int t) override { Note("SetDeviceType(" + std::to_string(t) + ")"); }
    void SetTransfer(const std::string& a, int p) override {
        Note("SetTransfer(" + a + ":" + std::to_string(p) + ")");
    }
    void StartAlarm() override { Note("StartAlarm"); }
};

struct FakeTrunix : client::ITrunixWindow, FakeWindow {
    using FakeWindow::FakeWindow;
    void Show(bool s) override { Note(s ? "Show" : "Hide"); }
    std::int64_t Handle() const override { return handle_; }
    // The return of 0 goes with a channel Play of 1 in the kind 7 tests, so here 0 is the good
    // result, unlike the Play of the other fakes.
    int Open(const std::string& s) override {
        Note("Open(" + s + ")");
        return 0;
    }
    int Close(int) override {
        Note("Close");
        return 0;
    }
    int SetAudio(int) override { return 0; }
};

// Owns the log that its controls write to, so a test declares the factory before the channel:
// locals are destroyed in reverse order, and the channel with its controls goes first.
struct FakeFactory : client::ILiveControlFactory {
    client::LiveControls Create(int id) override {
        // Records the id of each Create call. The handles are the id plus a fixed step per
        // control, so that no two controls of one channel share one: id 6003 gives the pelvane
        // 6203, the card 6403, the dvr 6603 and the trunix 6803.
        ids.push_back(id);
        client::LiveControls c;
        // With noPlayer set the pointer stays null while the other four controls exist, so the
        // test shows that the player alone decides whether Create fails.
        if (!noPlayer) c.player = std::make_unique<FakePlayer>(log, "player", id);
        c.pelvane = std::make_unique<FakePelvane>(log, "pelvane", id + 200);
        c.card = std::make_unique<FakeDevice>(log, "card", id + 400);
        c.dvr = std::make_unique<FakeDevice>(log, "dvr", id + 600);
        c.trunix = std::make_unique<FakeTrunix>(log, "trunix", id + 800);
        return c;
    }
    Log log;
    std::vector<int> ids;
    bool noPlayer = false;
};

// Compares whole entries, arguments included, so "dvr.SetSource" alone would not match
// "dvr.SetSource(...)". An absence check with this function needs the exact full text too.
bool Contains(const Log& log, const std::string& entry) {
    return std::find(log.begin(), log.end(), entry) != log.end();
}

TEST(LiveChannel, PrivateAddresses) {
    struct {
        const char* address;
        bool isPrivate;
    } cases[] = {{"10.0.0.0", true},
                 {"10.255.255.255", true},
                 {"172.16.0.0", true},
                 {"172.31.255.255", true},
                 {"172.32.0.1", false},
                 {"192.168.1.20", true},
                 {"192.169.0.1", false},
                 {"127.0.0.1", true},
                 {"127.0.0.2", false},
                 {"localhost", false},
                 {"", false},
                 {"203.0.113.7", false}};
    for (const auto& c : cases) EXPECT_EQ(client::IsPrivateAddress(c.address), c.isPrivate) << c.address;
}

TEST(LiveChannel, CreateSetsUpThePlayerAndFailsWithoutIt) {
    client::LiveEnvironment environment;
    FakeFactory factory;
    CLiveChannel channel(&environment);
    ASSERT_EQ(channel.Create(factory, 6003), CLiveChannel::CreateResult::Ok);
    EXPECT_EQ(factory.ids, std::vector<int>{6003});
    EXPECT_EQ(channel.Controls().trunix->Handle(), 6803);
    // Only this entry is tied to a position: it must be the very first call on any control. The
    // two checks after it accept any place in the log.
    EXPECT_EQ(factory.log[0], "player.EnableRescaleColor");
    EXPECT_TRUE(Contains(factory.log, "player.SetStopState(1)"));
    EXPECT_TRUE(Contains(factory.log, "player.DisconnectionTimeOut(20000)"));

    FakeFactory none;
    none.noPlayer = true;
    CLiveChannel broken(&environment);
    EXPECT_EQ(broken.Create(none, 6000), CLiveChannel::CreateResult::NoPlayer);
}

TEST(LiveChannel, SourceStringsConsoleAddressAndRelay) {
    struct {
        int kind;
        int channel;
        const char* url;
        const char* serverAddress;
        int ipTransfer;
        const char* user;
        const char* source;
        const char* host;
        int port;
    } cases[] = {
        {0, 0, "10.0.0.5:8080", "10.0.0.1", 0, "admin", "http://10.0.0.5:8080/vdata.v", "10.0.0.5", 8080},
        {0, 0, "http://10.0.0.5/", "10.0.0.1", 0, "admin", "http://10.0.0.5/vdata.v", "10.0.0.5", 80},
        {0, 0, "  10.0.0.5  ", "10.0.0.1", 0, "admin", "http://10.0.0.5/vdata.v", "10.0.0.5", 80},
        {1, 0, "10.0.0.6", "10.0.0.1", 0, "admin", "http://10.0.0.6/nph-mjpeg.cgi?0", "10.0.0.6", 80},
        {1, 0, "10.0.0.6/nph-mjpeg.cgi?0", "10.0.0.1", 0, "admin", "http://10.0.0.6/nph-mjpeg.cgi?0",
         "10.0.0.6", 80},
        {2, 3, "10.0.0.7:80", "10.0.0.1", 0, "admin", "http://10.0.0.7:80/vdata3.v", "10.0.0.7", 80},
        {2, 3, "10.0.0.7:80/live.v", "10.0.0.1", 0, "admin", "http://10.0.0.7:80/live.v", "10.0.0.7", 80},
        {0, 0, "192.168.1.20:80", "203.0.113.7", 0, "admin",
         "http://203.0.113.7:10002/admin:@192.168.1.20:80/vdata.v", "192.168.1.20", 80},
        {0, 0, "192.168.1.20:80", "192.168.1.2", 0, "admin", "http://192.168.1.20:80/vdata.v", "192.168.1.20",
         80},
        {0, 0, "192.168.1.20:80", "192.168.1.2", 1, "admin",
         "http://192.168.1.2:10002/admin:@192.168.1.20:80/vdata.v", "192.168.1.20", 80},
        {2, 1, "192.168.1.20:80", "203.0.113.7", 0, "admin",
         "http://203.0.113.7:10002/admin:@192.168.1.20:80/vdata1.v", "192.168.1.20", 80},
        {2, 1, "192.168.1.20:80", "192.168.1.2", 1, "admin", "http://192.168.1.20:80/vdata1.v",
         "192.168.1.20", 80},
    };
    // Every row gets a new environment, factory and channel, so nothing a former URL left behind
    // can reach the next row.
    for (const auto& c : cases) {
        client::LiveEnvironment environment;
        environment.ipCameraTransfer = c.ipTransfer;
        FakeFactory factory;
        CLiveChannel channel(&environment);
        ASSERT_EQ(channel.Create(factory, 6000), CLiveChannel::CreateResult::Ok);
        channel.sourceKind = c.kind;
        channel.channelNumber = c.channel;
        channel.user = c.user;
        channel.camera.serverAddress = c.serverAddress;
        // The relayed rows expect this port next to the server's address, followed by "admin:@"
        // and the camera. The part after the colon is empty because no row sets a password.
        channel.camera.transferPort = 10002;
        channel.camera.address = "192.168.1.20";
        channel.camera.cameraPort = 80;
        // Called after the other fields are filled in, because kind, account and server address
        // all go into the source string that is checked next.
        channel.SetUrl(c.url);
        EXPECT_EQ(channel.SourceString(), c.source) << c.url << " kind " << c.kind;
        // The console host and port are the camera's own even in rows where the picture goes
        // through the relay, so a change to the relay form must leave them alone.
        EXPECT_EQ(channel.ConsoleHost(), c.host) << c.url;
        EXPECT_EQ(channel.ConsolePort(), c.port) << c.url;
    }
}

TEST(LiveChannel, RefusedRelayLeavesTheWindowStopped) {
    // An account the relay cannot tell apart, and a server that announced no
    // relay port (its relay could not listen): nothing is played.
    struct Case {
        const char* user;
        std::int32_t transferPort;
    };
    // The relay form puts the account in front of an "@" and the camera address behind it. With
    // "ad@min" there would be two of them, and the account could no longer be told from the
    // address. The second case has a good account but relay port 0.
    for (const Case c : {Case{"ad@min", 10002}, Case{"admin", 0}}) {
        client::LiveEnvironment environment;
        FakeFactory factory;
        CLiveChannel channel(&environment);
        ASSERT_EQ(channel.Create(factory, 6000), CLiveChannel::CreateResult::Ok);
        channel.sourceKind = 0;
        channel.user = c.user;
        channel.camera.serverAddress = "203.0.113.7";
        channel.camera.transferPort = c.transferPort;
        channel.camera.address = "192.168.1.20";
        channel.camera.cameraPort = 80;
        channel.SetUrl("192.168.1.20:80");
        // Zero is the not-playing result, against the 1 that the fakes return when they are asked
        // to play.
        EXPECT_EQ(channel.Play(), 0) << c.user;
        // The log is not cleared after Create, so this also covers setup and SetUrl: at no point
        // may a control have been given a source.
        for (const auto& entry : factory.log) EXPECT_EQ(entry.find("SetSource"), std::string::npos) << entry;

        // A new source the relay can carry plays: the refusal was the old one's.
        channel.user = "admin";
        channel.camera.transferPort = 10002;
        channel.camera.address = "192.168.1.21";
        channel.SetUrl("192.168.1.21:80");
        channel.Play();
        // Searches for parts of an entry because only two things matter: some control got a
        // source, and that source goes through the relay's address and port.
        const bool played = std::any_of(factory.log.begin(), factory.log.end(), [](const std::string& entry) {
            return entry.find("SetSource") != std::string::npos && entry.find("203.0.113.7:10002") != std::string::npos;
        });
        EXPECT_TRUE(played) << c.user;
    }
}

TEST(LiveChannel, KindsPlayWithTheirControls) {
    client::LiveEnvironment environment;
    // These two hooks stand in for looking up a card's video source and for asking the camera's
    // page for a stream name. Their fixed answers, 42 and "rtsp-name", come back in the log below.
    environment.cardSource = [](const client::ClientCameraRecord&) { return std::int64_t{42}; };
    environment.webStreamName = [](const client::ClientCameraRecord&) { return std::string("rtsp-name"); };
    FakeFactory factory;
    CLiveChannel channel(&environment);
    ASSERT_EQ(channel.Create(factory, 6000), CLiveChannel::CreateResult::Ok);
    channel.camera.name = "Gate";
    channel.camera.position = 2;
    channel.camera.dvrChannel = 1;

    // Kind 3 plays the card stream of the same path.
    channel.sourceKind = 3;
    // The path ends up as "ddata2.v" where the URL has "vdata2.v", so only the first letter of the
    // file name changes and the number stays.
    channel.channelNumber = 2;
    channel.SetUrl("http://10.0.0.8:5566/vdata2.v");
    factory.log.clear();
    EXPECT_EQ(channel.Play(), 1);
    EXPECT_TRUE(Contains(factory.log, "card.SetSource(http://10.0.0.8:5566/ddata2.v)"));
    EXPECT_TRUE(Contains(factory.log, "card.SetVideoSource(42)"));
    channel.ShowOSD();
    // The position is counted from zero in the record and from one in the caption, so position 2
    // is shown as NO-03. Both numbers are padded to two digits.
    EXPECT_EQ(channel.captionText, "NO-03-CH-02-Gate");
    EXPECT_EQ(channel.SnapShot(), 5);

    // Kind 4 from outside the camera's network: through the server's DVR port.
    channel.sourceKind = 4;
    // The server is public and the camera private, so the dvr control gets the server as its
    // source and the camera's own address through SetTransfer. channelNumber is still 2 from the
    // kind 3 part, so the 1 in "vdata1.v" comes from dvrChannel.
    channel.camera.serverAddress = "203.0.113.7";
    channel.camera.transferPort = 10003;
    channel.camera.address = "192.168.1.30";
    channel.camera.cameraPort = 9000;
    channel.SetUrl("192.168.1.30:9000");
    factory.log.clear();
    EXPECT_EQ(channel.Play(), 1);
    EXPECT_TRUE(Contains(factory.log, "dvr.SetDeviceType(0)"));
    EXPECT_TRUE(Contains(factory.log, "dvr.SetSource(http://203.0.113.7:10003/vdata1.v)"));
    EXPECT_TRUE(Contains(factory.log, "dvr.SetTransfer(192.168.1.30:9000)"));
    EXPECT_FALSE(Contains(factory.log, "dvr.StartAlarm"));

    // Kind 7: the web page's stream name; no snapshot, no caption.
    channel.sourceKind = 7;
    // The address in the URL does not show up in the Open call, since this kind opens the name
    // given by the webStreamName hook.
    channel.SetUrl("10.0.0.9");
    factory.log.clear();
    EXPECT_EQ(channel.Play(), 1);
    EXPECT_TRUE(Contains(factory.log, "trunix.Open(rtsp-name)"));
    EXPECT_EQ(channel.SnapShot(), -1);
    factory.log.clear();
    channel.ShowOSD();
    EXPECT_TRUE(factory.log.empty());

    // Kind 1 with its frame rate; shown alone.
    channel.sourceKind = 1;
    channel.ipCameraPlayParameter = 15;
    channel.SetUrl("10.0.0.6");
    // Made before the log is cleared, so the Show and Hide entries checked below must come from
    // Play itself.
    channel.ShowActive(1, false);
    factory.log.clear();
    EXPECT_EQ(channel.Play(), 1);
    EXPECT_TRUE(Contains(factory.log, "pelvane.Play(15)"));
    EXPECT_TRUE(Contains(factory.log, "pelvane.Show"));
    EXPECT_TRUE(Contains(factory.log, "dvr.Hide"));
    EXPECT_EQ(channel.GetFrameRate(), 12);

    // An empty URL clears the source and sets the stop state; the shown
    // window without a camera is the black player, no device window.
    factory.log.clear();
    // The whole log is compared, so both the calls and their order are fixed: stop state first,
    // then the black player, then the four other windows hidden. There is no Stop entry among
    // them, and playState is still expected to be 1 afterwards.
    channel.SetUrl("");
    EXPECT_EQ(channel.SourceString(), "");
    EXPECT_EQ(factory.log, (Log{"player.SetStopState(0)", "player.ShowOcx(1)", "pelvane.Hide", "card.Hide",
                                "dvr.Hide", "trunix.Hide"}));
    EXPECT_EQ(channel.playState, 1);

    // Hiding a hidden window does nothing.
    channel.ShowActive(0, false);
    factory.log.clear();
    // The same call was just made with the log cleared after it, so anything logged now would come
    // from hiding a window a second time.
    channel.ShowActive(0, false);
    EXPECT_TRUE(factory.log.empty());
}

TEST(LiveChannel, TrunixKindOpensTheStreamNamedOnTheCameraPage) {
    sim::CSimStarDot camera;
    ASSERT_TRUE(camera.Start());
    camera.AddPage("/ini.htm",
                   "<html><body>\nwebstreamname1=user@PSIA/Streaming/channels/1<br>\n</body></html>");
    client::LiveEnvironment environment;  // no injected name: the web probe asks the camera
    FakeFactory factory;
    CLiveChannel channel(&environment);
    ASSERT_EQ(channel.Create(factory, 6000), CLiveChannel::CreateResult::Ok);
    channel.sourceKind = 7;
    // The probe needs the camera's address, port and account from the record, because the
    // simulated camera listens on a port known only after Start.
    channel.camera.address = "127.0.0.1";
    channel.camera.cameraPort = camera.Port();
    channel.camera.user = "admin";
    channel.camera.password = "admin";
    channel.SetUrl("127.0.0.1:" + std::to_string(camera.Port()));
    factory.log.clear();
    EXPECT_EQ(channel.Play(), 1);
    // The page's value is "user@PSIA/Streaming/channels/1" followed by a line break tag. The
    // expected name leaves out everything up to the "@" and stops before the tag.
    EXPECT_TRUE(Contains(factory.log, "trunix.Open(PSIA/Streaming/channels/1)"));
}

// Console thread.

class ConsoleChannelTest : public ::testing::Test {
  protected:
    // The receiver is bound to the test thread, so replies from the console thread are collected
    // when that thread pumps it in WaitReply. The account is set up before any command is posted,
    // because the console thread needs it to log in.
    void SetUp() override {
        ASSERT_TRUE(camera_.Start());
        camera_.SetLoginReply("Login OK");
        environment_.consoleTimeoutSeconds = 10;
        receiver_.BindToCurrentThread();
        ASSERT_EQ(channel_.Create(factory_, 6000), CLiveChannel::CreateResult::Ok);
        channel_.sourceKind = 0;
        channel_.user = "admin";
        channel_.password = "admin";
        channel_.SetUrl("127.0.0.1:" + std::to_string(camera_.Port()));
    }
    std::vector<std::string> Sent() { return camera_.Lines(sim::CSimCameraConsole::Channel::Console); }
    // Waits for one reply message (false after the hang bound).
    bool WaitReply() {
        // Pumps in slices of 50 ms until a reply is there. It returns at once if replies_ already
        // holds one, so a test must clear replies_ before it waits for another. The 20 s bound is
        // longer than the 10 s console timeout set above.
        const auto deadline = Clock::now() + std::chrono::seconds(20);
        while (replies_.empty() && Clock::now() < deadline) receiver_.Receive(std::chrono::milliseconds(50));
        return !replies_.empty();
    }

    // Member order matters here: members are destroyed from the last to the first, so channel_
    // with its console thread goes before the receiver, the reply list, the factory, the
    // environment and the camera it works with.
    sim::CSimCameraConsole camera_;
    client::LiveEnvironment environment_;
    FakeFactory factory_;
    std::vector<platform::Message> replies_;
    platform::QueueReceiver receiver_{[this](const platform::Message& m) {
        replies_.push_back(m);
        return std::int64_t{0};
    }};
    CLiveChannel channel_{&environment_};
};

TEST_F(ConsoleChannelTest, GpioReadAndSetWithReplyOnlyAfterSuccess) {
    // Pin 0 answers differently from pins 5 and 4, so a value stored under the wrong pin would
    // show up in the checks below.
    camera_.Script("gpio show value 5", "1");
    camera_.Script("gpio show value 0", "0");
    camera_.Script("gpio show value 4", "1");
    channel_.PostConsoleCommand(client::CmdGetGpio, receiver_.Id());
    ASSERT_TRUE(WaitReply());
    EXPECT_EQ(replies_[0].number, client::MsgChannelReply);
    // The sender is the id given to Create, which lets one receiver tell the replies of several
    // channels apart.
    EXPECT_EQ(replies_[0].sender, 6000u);
    EXPECT_EQ(replies_[0].lParam, 1);
    EXPECT_TRUE(channel_.gpioLoaded);
    EXPECT_EQ(channel_.gpioPin5, 1);
    EXPECT_EQ(channel_.gpioPin0, 0);
    EXPECT_EQ(channel_.gpioPin4, 1);

    replies_.clear();
    camera_.Script("gpio set value 0 1", "ERR");
    channel_.gpioPin = 0;
    channel_.gpioValue = 1;
    channel_.PostConsoleCommand(client::CmdSetGpio, receiver_.Id());
    // Six lines are the four of the read (login and three pins) plus the login and the set command
    // of this turn. Waiting for them makes sure the first set has reached the camera; otherwise
    // the second post could replace it, since the newest command wins.
    ASSERT_TRUE(camera_.WaitForLines(sim::CSimCameraConsole::Channel::Console, 6, 20000));
    // A failed command posts nothing; the next one that succeeds does.
    camera_.Script("gpio set value 0 1", "OK");
    channel_.PostConsoleCommand(client::CmdSetGpio, receiver_.Id());
    ASSERT_TRUE(WaitReply());
    // One reply for two set commands, while the count below shows that both were really sent: the
    // one answered with "ERR" stayed silent.
    EXPECT_EQ(replies_.size(), 1u);
    const auto lines = Sent();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "gpio set value 0 1"), 2);
}

TEST_F(ConsoleChannelTest, NewestCommandWins) {
    // The stalled camera keeps the first command busy, so the second one is posted while the
    // console thread is still waiting on the old one.
    camera_.SetStall(true);
    channel_.PostConsoleCommand(client::CmdSetGpio, receiver_.Id());
    ASSERT_TRUE(camera_.WaitForLines(sim::CSimCameraConsole::Channel::Console, 2, 20000));
    camera_.SetStall(false);
    // Clears the login and set command of the first turn. The count of zero below then proves that
    // the replaced command was not sent again.
    camera_.ClearLines();
    channel_.PostConsoleCommand(client::CmdGetGpio, receiver_.Id());
    ASSERT_TRUE(WaitReply());
    const auto lines = Sent();
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[1], "gpio show value 5");
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "gpio set value 0 0"), 0);
}

TEST_F(ConsoleChannelTest, AccountWithLineBreakNeverReachesTheCamera) {
    // Sent as it stands, the text after the line break would reach the camera as a command line of
    // its own. The password is changed without another SetUrl, so the console turn has to check
    // the current field.
    channel_.password = "x\r\ngpio set value 0 1";
    channel_.PostConsoleCommand(client::CmdGetGpio, receiver_.Id());
    // Give the refused turn time to run; the checks hold either way.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    channel_.password = "admin";
    // The next command runs; the camera saw only its login.
    channel_.PostConsoleCommand(client::CmdGetImage, receiver_.Id());
    ASSERT_TRUE(WaitReply());
    for (const auto& line : Sent()) EXPECT_EQ(line.find("x"), std::string::npos) << line;
    // Shows that the reply belongs to the second command, and that a refused turn does not keep
    // the console thread from running later ones.
    EXPECT_TRUE(channel_.imageLoaded);
}

TEST(ConsoleStop, StopsDoNotWaitOutConnectsOrLogins) {
    // A listener that never accepts, its queue full: connects hang.
    platform::Socket full = platform::Socket::Listen(htonl(INADDR_LOOPBACK), 0, 0);
    // Keeps the sockets open until the end of the test. If they were closed after each attempt,
    // the listener's queue could drain and later connects would get through.
    std::vector<platform::Socket> fillers;
    for (int i = 0; i < 8; ++i) {
        platform::Socket filler = platform::Socket::Tcp();
        // The result is ignored, because once the queue is full these attempts are meant to run
        // into their 200 ms limit.
        filler.Connect(htonl(INADDR_LOOPBACK), full.LocalPort(), platform::Milliseconds(200));
        fillers.push_back(std::move(filler));
    }
    // A listener that accepts and never answers: logins hang.
    platform::Socket silent = platform::Socket::Listen(htonl(INADDR_LOOPBACK), 0, 200);

    client::LiveEnvironment environment;
    environment.consoleTimeoutSeconds = 30;
    FakeFactory factory;
    std::vector<std::unique_ptr<CLiveChannel>> channels;
    std::vector<CLiveChannel*> pointers;
    for (int i = 0; i < 160; ++i) {
        // Held by pointer because the raw addresses are collected in a second list. Growing the
        // vector moves the unique_ptrs but leaves the channels where they are.
        channels.push_back(std::make_unique<CLiveChannel>(&environment));
        auto& channel = *channels.back();
        ASSERT_EQ(channel.Create(factory, 6000 + i), CLiveChannel::CreateResult::Ok);
        channel.sourceKind = 0;
        // Even channels go to the silent listener and odd ones to the full one, 80 each. That is
        // below the 200 the silent listener is opened with, so its connects complete and the hang
        // comes at the login.
        const int port = i % 2 ? full.LocalPort() : silent.LocalPort();
        channel.SetUrl("127.0.0.1:" + std::to_string(port));
        channel.PostConsoleCommand(client::CmdGetGpio, platform::kNoWindow);
        pointers.push_back(&channel);
    }
    // Gives the console threads time to get into their connects and logins; stopping idle threads
    // would prove nothing.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto start = Clock::now();
    client::StopChannels(pointers);
    const auto took = Clock::now() - start;
    // The limit lies below the 30 s console timeout, so a single channel that waits out its
    // connect or login fails the test. Waiting for all 160 in turn would take up to 80 minutes.
    EXPECT_LT(took, std::chrono::seconds(20)) << "a stop waited out a 30 s connect or login";
    // The addresses in the pointer list dangle from here on, so nothing may use that list
    // afterwards.
    channels.clear();
}

}  // namespace
