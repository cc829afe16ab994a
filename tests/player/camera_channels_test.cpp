// The camera's command, console and event channels against the simulated
// camera: logins, resends across drops, console formats and empty replies,
// the motion-region query forms, refused injections, heartbeats, alarm lines
// put together across receives, and Stop during a stalled exchange.

#include "platform/QueueReceiver.h"
#include "player/ConsoleChannel.h"
#include "player/DeviceCommandChannel.h"
#include "player/EventChannel.h"
#include "player/PlayerMessages.h"
#include "sim/SimCameraConsole.h"
#include "sim/SimCameraHttp.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <algorithm>
#include <functional>
#include <mutex>
#include <random>
#include <thread>

using namespace player;
using Channel = sim::CSimCameraConsole::Channel;

namespace {

// One recorded callback. The defaulted comparison lets a test check a whole vector of replies at
// once, order included.
struct Reply {
    int type;
    int argument;
    std::string text;
    bool operator==(const Reply&) const = default;
};

// Takes the replies of both channel kinds into one list, so a test can wait on either or both. The
// channels are threads of their own, hence the lock around replies_.
class FakeControl : public IDeviceCommandOwner, public IConsoleReplySink {
public:
    void ParseConsoleReply(int type, int argument, const std::string& reply) override { Add({type, argument, reply}); }
    // This callback carries no argument, so 0 is recorded; console replies therefore compare as
    // {type, 0, text}.
    void OnCtrlReply(int type, const std::string& reply) override { Add({type, 0, reply}); }
    int RegionQueryForm() const override { return form; }
    int DeviceChannel() const override { return channel; }

    // Waits for a total since construction, not for new replies: after WaitFor(1), the next reply
    // is awaited with WaitFor(2). The condition is tested under the lock before sleeping, so a
    // reply that came earlier is counted too. False means the time ran out.
    bool WaitFor(size_t count, int ms = 10000) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return replies_.size() >= count; });
    }
    // Returns a copy made under the lock, so a test can index and compare it while a channel is
    // still adding.
    std::vector<Reply> Replies() {
        std::lock_guard lock(mutex_);
        return replies_;
    }

    // Read by the callbacks without the lock, so set both before starting a channel. A channel of
    // -1 means none is known.
    int form = 0;
    int channel = -1;

private:
    void Add(Reply r) {
        std::lock_guard lock(mutex_);
        replies_.push_back(std::move(r));
        changed_.notify_all();
    }
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Reply> replies_;
};

// A fresh camera, reply sink and control window for each test. Channels are locals of the test
// bodies, so they are destroyed before these members, whose addresses and window id they were
// given.
class CameraChannelsTest : public ::testing::Test {
protected:
    void SetUp() override {
        camera.SetConsoleAccount("admin", "secret");
        camera.SetEventAccount("motion", "tavrim847");
        ASSERT_TRUE(camera.Start());
        endpoint.host = "127.0.0.1";
        endpoint.port = camera.Port();
        endpoint.disconnectionTimeoutMs = 5000;
        // A short pause between connections keeps the tests that drop the camera well inside their
        // 10-second waits.
        endpoint.reconnectionMs = 100;
    }
    void TearDown() override { camera.Stop(); }

    // Pumps the control window until done() holds.
    bool Pump(const std::function<bool()>& done, int ms = 10000) {
        // The messages are handled inside window.Pump(), so a test has to wait for posted through
        // this loop; sleeping alone would not fill it. The condition is checked after each pump
        // and before the deadline, so it is tested at least once.
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            window.Pump();
            if (done()) return true;
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    sim::CSimCameraConsole camera;
    ChannelEndpoint endpoint;
    const ChannelAccount eventAccount{"motion", "tavrim847"};
    const ChannelAccount consoleAccount{"admin", "secret"};
    FakeControl control;
    std::vector<platform::Message> posted;
    platform::QueueReceiver window{[this](const platform::Message& m) {
        posted.push_back(m);
        return std::int64_t{0};
    }};
};

TEST_F(CameraChannelsTest, LowerCaseOkLogsTheCommandChannelInButNotTheConsole) {
    // The same lower-case answer is given to both logins: the command channel takes it as success,
    // the console channel as a refusal.
    camera.SetLoginReply("ok");
    camera.Script("GET MOTION REPLY", "16");
    CDeviceCommandChannel command(endpoint, eventAccount, &control);
    ASSERT_TRUE(command.Start());
    ASSERT_TRUE(command.Queue(4, "GET MOTION REPLY\r\n", 0));
    ASSERT_TRUE(control.WaitFor(1));
    EXPECT_EQ(control.Replies()[0], (Reply{4, 0, "16"}));
    EXPECT_EQ(camera.Lines(Channel::Command),
              (std::vector<std::string>{"OCX CLI motion:tavrim847", "GET MOTION REPLY"}));

    CConsoleChannel console(endpoint, consoleAccount, &control, window.Id());
    ASSERT_TRUE(console.Start());
    ASSERT_TRUE(console.Queue(2, "all", 0));
    // Two in total: the command channel's reply above and this one. A refused login still
    // completes the queued command, with an empty text.
    ASSERT_TRUE(control.WaitFor(2));
    EXPECT_EQ(control.Replies()[1], (Reply{2, 0, ""}));
    // Just the login line: the query for type 2 was not sent after the refusal.
    EXPECT_EQ(camera.Lines(Channel::Console), (std::vector<std::string>{"IPCAM CONSOLE admin:secret"}));
    // The command channel has no window id, so of the two replies so far only the console's is
    // announced by a message.
    ASSERT_TRUE(Pump([&] { return posted.size() == 1; }));
    EXPECT_EQ(posted[0].number, kMsgCtrlDeviceReply);
}

TEST_F(CameraChannelsTest, CommandIsResentAcrossDropsUntilAReplyLineComes) {
    camera.SetStall(true);
    CDeviceCommandChannel command(endpoint, eventAccount, &control);
    ASSERT_TRUE(command.Start());
    ASSERT_TRUE(command.Queue(6, "GET GPIO REPLY\r\n", 7));
    // Two lines are one login and one command, so the command has gone out unanswered when the
    // connection is dropped. Four lines then mean that the whole exchange was repeated.
    ASSERT_TRUE(camera.WaitForLines(Channel::Command, 2, 10000));
    camera.DropConnections();
    ASSERT_TRUE(camera.WaitForLines(Channel::Command, 4, 10000));
    // The stall ends before the drop, so that the next connection finds a camera that answers. In
    // the other order the resent command could meet the stall again.
    camera.SetStall(false);
    camera.DropConnections();
    ASSERT_TRUE(control.WaitFor(1));
    const auto lines = camera.Lines(Channel::Command);
    // Two stalled exchanges and one answered make 3 x 2 = 6 lines; more are allowed, as long as
    // logins and commands alternate. Despite the resends there is a single reply, with the
    // argument 7 given to Queue().
    ASSERT_GE(lines.size(), 6u);
    for (size_t i = 0; i < lines.size(); ++i)
        EXPECT_EQ(lines[i], i % 2 == 0 ? "OCX CLI motion:tavrim847" : "GET GPIO REPLY") << i;
    EXPECT_EQ(control.Replies(), (std::vector<Reply>{{6, 7, "OK"}}));
    // The connection is held only while commands wait.
    ASSERT_TRUE(Pump([&] { return !command.Connected() && command.Pending() == 0; }));
}

TEST_F(CameraChannelsTest, ConsoleFormatsAndTheTypesThatSendNothing) {
    camera.Script("module show recordlist 0", "4 100 200 300 400");
    CConsoleChannel console(endpoint, consoleAccount, &control, window.Id());
    ASSERT_TRUE(console.Start());
    // The first five types have no console line, yet each must give an empty reply and a message.
    // Type 5 gets the scripted answer and type 13 the simulator's plain OK. Replies are expected
    // in the order of queueing.
    const int types[] = {6, 8, 0, 14, -1, 5, 13};
    for (const int type : types) ASSERT_TRUE(console.Queue(type, "0", 0));
    ASSERT_TRUE(control.WaitFor(7));
    EXPECT_EQ(control.Replies(), (std::vector<Reply>{{6, 0, ""},
                                                     {8, 0, ""},
                                                     {0, 0, ""},
                                                     {14, 0, ""},
                                                     {-1, 0, ""},
                                                     {5, 0, "4 100 200 300 400"},
                                                     {13, 0, "OK"}}));
    EXPECT_EQ(camera.Lines(Channel::Console),
              (std::vector<std::string>{"IPCAM CONSOLE admin:secret", "module show recordlist 0",
                                        "module show recordtypelist 0"}));
    ASSERT_TRUE(Pump([&] { return posted.size() == 7; }));
    for (const auto& m : posted) EXPECT_EQ(m.number, kMsgCtrlDeviceReply);
}

// The data goes before the line end. Types 6, 7 and 8 inside the range, and 0, 14 and -5 outside
// it, give an empty string, which the channel takes as nothing to send.
TEST(ConsoleCommandFormat, EveryType) {
    const std::pair<int, const char*> table[] = {
        {1, "module set recordtype D\r\n"},        {2, "module show recordtype D\r\n"},
        {3, "module set recordschedule D\r\n"},    {4, "module show recordschedule D\r\n"},
        {5, "module show recordlist D\r\n"},       {6, ""},
        {7, ""},                                   {8, ""},
        {9, "module set recordinit D\r\n"},        {10, "module show recordinit D\r\n"},
        {11, "module show eventgpiolist D\r\n"},   {12, "module show eventmotionlist D\r\n"},
        {13, "module show recordtypelist D\r\n"},  {0, ""},
        {14, ""},                                  {-5, ""},
    };
    for (const auto& [type, line] : table) EXPECT_EQ(CConsoleChannel::ConsoleCommandFormat(type, "D"), line) << type;
}

// The arguments are the query, its region, the form and the device channel. Form 0 leaves the
// query alone, form 2 appends 0, and form 3 appends the channel: region 5 on channel 2 becomes "5
// 2". With channel -1, form 3 has nothing to append.
TEST(RegionQueryForms, AdaptTheMotionRegionQuery) {
    const std::string plain = "GET MOTION REGION 5\r\n";
    EXPECT_EQ(CDeviceCommandChannel::AdaptRegionQuery(plain, 5, 0, 2), plain);
    EXPECT_EQ(CDeviceCommandChannel::AdaptRegionQuery(plain, 5, 2, -1), "GET MOTION REGION 5 0\r\n");
    EXPECT_EQ(CDeviceCommandChannel::AdaptRegionQuery(plain, 5, 3, 2), "GET MOTION REGION 5 2\r\n");
    EXPECT_EQ(CDeviceCommandChannel::AdaptRegionQuery(plain, 5, 3, -1), plain);
}

TEST_F(CameraChannelsTest, RegionQueryGoesOutInTheCamerasForm) {
    // Set before Start(), since the channel asks its owner for both values when it adapts the
    // query.
    control.form = 3;
    control.channel = 1;
    CDeviceCommandChannel command(endpoint, eventAccount, &control);
    ASSERT_TRUE(command.Start());
    ASSERT_TRUE(command.Queue(CDeviceCommandChannel::kMotionRegionQuery, "GET MOTION REGION 4\r\n", 4));
    ASSERT_TRUE(control.WaitFor(1));
    EXPECT_EQ(camera.Lines(Channel::Command).back(), "GET MOTION REGION 4 1");
}

TEST_F(CameraChannelsTest, InjectionsAreRefusedBeforeAnyByteIsSent) {
    // The explicit length 3 keeps the text after the null byte. "a\x01" and "b" are separate
    // literals because b is a hex digit and would otherwise be read as part of the escape.
    const std::string bad[] = {"a\rb", "a\nb", std::string("a\0b", 3), "a\x01" "b", "a\x7f", "\r\nmodule set recordinit 1"};
    {
        CConsoleChannel console(endpoint, consoleAccount, &control, window.Id());
        ASSERT_TRUE(console.Start());
        CDeviceCommandChannel command(endpoint, eventAccount, &control);
        ASSERT_TRUE(command.Start());
        for (const auto& data : bad) {
            EXPECT_FALSE(console.Queue(5, data, 0));
            EXPECT_FALSE(command.Queue(4, "GET " + data + "\r\n", 0));
        }
    }
    // The login line joins user and password with a colon, so a colon in the user would move the
    // boundary between them. Control characters are refused in either part, and the refusal comes
    // from Start() itself.
    struct Account {
        std::string user, password;
    } accounts[] = {{"mo:tion", "x"}, {"mo\rtion", "x"}, {"motion", "x\ny"}, {std::string("m\0", 2), "x"},
                    {"motion", "x\x1b"}};
    for (const auto& a : accounts) {
        const ChannelAccount account{a.user, a.password};
        EXPECT_FALSE(CDeviceCommandChannel(endpoint, account, &control).Start());
        EXPECT_FALSE(CConsoleChannel(endpoint, account, &control, window.Id()).Start());
        EXPECT_FALSE(CEventChannel(endpoint, account, window.Id()).Start());
    }
    // Not even a login line has arrived on any channel, although two of them were started with a
    // good account.
    for (const Channel c : {Channel::Console, Channel::Command, Channel::Event}) EXPECT_TRUE(camera.Lines(c).empty());
    EXPECT_TRUE(control.Replies().empty());
}

// A line ends at LF, and a CR before it is removed. 1023 characters still pass while 1024 are
// dropped; the limit holds across receives, so 1000 + 1000 count as one dropped line. Reading
// resumes with the next line, and an unfinished line is not reported.
TEST(EventLineAssembler, LinesAcrossReceivesAndTheLengthLimit) {
    struct Case {
        std::vector<std::string> receives;
        std::vector<std::string> lines;
        size_t dropped;
    } cases[] = {
        {{"MOTION 1\r\nGPIO 2\r\n"}, {"MOTION 1", "GPIO 2"}, 0},
        {{"MOT", "ION 1 2", " 3\r", "\n"}, {"MOTION 1 2 3"}, 0},
        {{"A\nB\r\n\r\n"}, {"A", "B", ""}, 0},
        {{std::string(1023, 'x') + "\r\n"}, {std::string(1023, 'x')}, 0},
        {{std::string(1024, 'x') + "\r\nGPIO 1\r\n"}, {"GPIO 1"}, 1},
        {{std::string(1000, 'y'), std::string(1000, 'y'), "\r\nMOTION 9\r\n"}, {"MOTION 9"}, 1},
        {{"partial"}, {}, 0},
    };
    for (const Case& c : cases) {
        // A new assembler for each case, so that an unfinished line or a dropped count does not
        // carry over.
        CEventLineAssembler assembler;
        std::vector<std::string> lines;
        for (const auto& r : c.receives) assembler.Add(r, [&](const std::string& l) { lines.push_back(l); });
        EXPECT_EQ(lines, c.lines);
        EXPECT_EQ(assembler.DroppedLines(), c.dropped);
    }
}

TEST_F(CameraChannelsTest, EventLinesArePostedOneByOneAndHeartbeatsAnswered) {
    CEventChannel events(endpoint, eventAccount, window.Id());
    ASSERT_TRUE(events.Start());
    ASSERT_TRUE(camera.WaitForLines(Channel::Event, 1, 10000));
    EXPECT_EQ(camera.Lines(Channel::Event).front(), "EVENT CHANNEL motion:tavrim847");
    ASSERT_TRUE(Pump([&] { return camera.EventConnections() == 1; }));

    camera.SendEvent("HEART\r\n");
    ASSERT_TRUE(Pump([&] { return camera.HeartbeatAnswers() == 1; }));
    camera.SendEvent("MOTION 1 0 1\r\nGPIO 1 1\r\n");
    // Sent without a line end, so the count must stop at two; the " 5" of the next send completes
    // it to "MOTION 2 5".
    camera.SendEvent("MOTION 2");
    ASSERT_TRUE(Pump([&] { return posted.size() == 2; }));
    // Of these four lines two are posted: the 2000-character line is over the limit, and OTHER is
    // neither a motion nor a GPIO line.
    camera.SendEvent(" 5\r\n" + std::string(2000, 'M') + "\r\nOTHER\r\nGPIO 0 0\r\n");
    ASSERT_TRUE(Pump([&] { return posted.size() == 4; }));
    const std::pair<std::uint32_t, std::string> expected[] = {
        {kMsgPlayerMotion, "MOTION 1 0 1"},
        {kMsgPlayerGpio, "GPIO 1 1"},
        {kMsgPlayerMotion, "MOTION 2 5"},
        {kMsgPlayerGpio, "GPIO 0 0"},
    };
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(posted[i].number, expected[i].first);
        ASSERT_NE(posted[i].payload.As<std::string>(), nullptr);
        EXPECT_EQ(*posted[i].payload.As<std::string>(), expected[i].second);
    }
    // The camera drops the channel: it logs in again after the pause.
    camera.DropConnections();
    ASSERT_TRUE(camera.WaitForLines(Channel::Event, 3, 10000));
    EXPECT_EQ(camera.Lines(Channel::Event).back(), "EVENT CHANNEL motion:tavrim847");
}

TEST_F(CameraChannelsTest, AMillionRandomEventBytes) {
    CEventChannel events(endpoint, eventAccount, window.Id());
    ASSERT_TRUE(events.Start());
    ASSERT_TRUE(Pump([&] { return camera.EventConnections() == 1; }));
    // A fixed seed gives the same bytes on each run, so a failure can be repeated.
    std::mt19937 random(14);
    std::string bytes;
    for (int i = 0; i < 1000000; ++i) {
        bytes.push_back(static_cast<char>(random() & 0xFF));
        // Some real lines among the noise.
        if (random() % 5000 == 0) bytes += "\r\nMOTION 1\r\n";
    }
    // Cutting at 4096 bytes pays no heed to line ends, so real lines may be split between sends.
    for (size_t at = 0; at < bytes.size(); at += 4096) camera.SendEvent(bytes.substr(at, 4096));
    // The leading line end closes whatever noise is still open. Lines are posted in order, so once
    // this one arrives all the bytes before it have been handled.
    camera.SendEvent("\r\nGPIO end\r\n");
    ASSERT_TRUE(Pump([&] {
        return !posted.empty() && posted.back().payload.As<std::string>() != nullptr &&
               *posted.back().payload.As<std::string>() == "GPIO end";
    }));
    for (const auto& m : posted) {
        const auto* line = m.payload.As<std::string>();
        ASSERT_NE(line, nullptr);
        EXPECT_LE(line->size(), CEventLineAssembler::kMaxLine);
        EXPECT_EQ(line->find('\n'), std::string::npos);
    }
    // About 1000000 / 5000 = 200 real lines are mixed in; half of that leaves room for chance.
    EXPECT_GT(posted.size(), 100u);
}

TEST_F(CameraChannelsTest, StopDuringAStalledExchangeReturnsAtOnce) {
    camera.SetStall(true);
    CDeviceCommandChannel command(endpoint, eventAccount, &control);
    CConsoleChannel console(endpoint, consoleAccount, &control, window.Id());
    ASSERT_TRUE(command.Start());
    ASSERT_TRUE(console.Start());
    ASSERT_TRUE(command.Queue(4, "GET MOTION REPLY\r\n", 0));
    ASSERT_TRUE(console.Queue(4, "1", 0));
    // Login and command have both arrived, so each channel is now waiting for a reply that will
    // not come.
    ASSERT_TRUE(camera.WaitForLines(Channel::Command, 2, 10000));
    ASSERT_TRUE(camera.WaitForLines(Channel::Console, 2, 10000));
    // The cast gives the two channel classes one common pointer type for the list. The limit of
    // 2000 ms is below the endpoint's 5000 ms timeout, so a Stop() that sat out the timeout would
    // fail here.
    for (relay::CMyThread* channel : {static_cast<relay::CMyThread*>(&command), static_cast<relay::CMyThread*>(&console)}) {
        const auto start = std::chrono::steady_clock::now();
        EXPECT_TRUE(channel->Stop(2000));
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        std::printf("stop during a stalled exchange: %lld ms\n", static_cast<long long>(ms.count()));
    }
    // Stopping also discards the command that was still waiting for its answer.
    EXPECT_EQ(command.Pending(), 0u);
}

// The three channels on the stream port of the camera, beside a stream.
TEST(OnePortCamera, ChannelsShareTheStreamPort) {
    sim::CSimCameraHttp camera;
    camera.Console().SetConsoleAccount("admin", "secret");
    camera.Console().SetEventAccount("motion", "tavrim847");
    camera.Console().Script("module show recordtype 1", "2");
    ASSERT_TRUE(camera.Start());
    ChannelEndpoint endpoint{"127.0.0.1", camera.Port(), 5000, 100};
    FakeControl control;
    std::vector<platform::Message> posted;
    platform::QueueReceiver window([&](const platform::Message& m) {
        posted.push_back(m);
        return std::int64_t{0};
    });
    CDeviceCommandChannel command(endpoint, {"motion", "tavrim847"}, &control);
    CConsoleChannel console(endpoint, {"admin", "secret"}, &control, window.Id());
    CEventChannel events(endpoint, {"motion", "tavrim847"}, window.Id());
    ASSERT_TRUE(command.Start());
    ASSERT_TRUE(console.Start());
    ASSERT_TRUE(events.Start());
    ASSERT_TRUE(command.Queue(4, "GET MOTION REPLY\r\n", 0));
    ASSERT_TRUE(console.Queue(2, "1", 0));
    ASSERT_TRUE(control.WaitFor(2));
    auto replies = control.Replies();
    // The replies come from two independent threads in either order; sorting by descending type
    // puts the command's 4 before the console's 2.
    std::sort(replies.begin(), replies.end(), [](const Reply& a, const Reply& b) { return a.type > b.type; });
    EXPECT_EQ(replies, (std::vector<Reply>{{4, 0, "OK"}, {2, 0, "2"}}));
    ASSERT_TRUE(camera.Console().WaitForLines(Channel::Event, 1, 10000));
    // Events are sent once the camera counts the event connection. The loop gives up after about
    // 5000 x 2 ms = 10 s.
    for (int i = 0; i < 5000 && camera.Console().EventConnections() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    camera.Console().SendEvent("HEART\r\nGPIO 1 1\r\nMOTION 1");
    camera.Console().SendEvent(" 1 1\r\n");
    // Three messages are due: the console's reply notice and the two event lines. The heartbeat is
    // answered, not posted.
    for (int i = 0; i < 5000 && posted.size() < 3; ++i) {
        window.Pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    std::vector<std::string> lines;
    // The console's notice carries no string, so the null check leaves just the event lines.
    for (const auto& m : posted)
        if (const auto* line = m.payload.As<std::string>()) lines.push_back(*line);
    EXPECT_EQ(lines, (std::vector<std::string>{"GPIO 1 1", "MOTION 1 1 1"}));
    for (int i = 0; i < 5000 && camera.Console().HeartbeatAnswers() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_EQ(camera.Console().HeartbeatAnswers(), 1);
}

}  // namespace
