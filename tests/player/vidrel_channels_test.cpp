// The player control's text channels against the simulated camera, through
// the host wrapper: Play's device-state questions and the camera's variant
// forms, region editing sent to the camera, a region reply re-arming local
// motion, the event channel's alarm lines reaching the host, the record
// console with its list and download, PTZ paths, and Stop against a camera
// whose channels stall. Settings and records live in a temporary folder.

#include "platform/QueueReceiver.h"
#include "platform/SettingsStore.h"
#include "player/MotionRegions.h"
#include "player/PlayerMessages.h"
#include "player/StreamSourceFactory.h"
#include "player/VidrelDispatch.h"
#include "player/host/Vidrelcontrolctrl1.h"
#include "sim/SimCameraHttp.h"
#include "sim/SimRecordServer.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

using namespace player;
namespace fs = std::filesystem;
using Channel = sim::CSimCameraConsole::Channel;

namespace {

// Made in main with mkdtemp and removed there once the tests have run. HOME and XDG_CONFIG_HOME
// point into it, so the settings written by the tests stay apart from the user's own.
fs::path g_root;
// The login line of the command channel, with user and password as "user:password". It has to
// agree with the account given to the camera in the fixture and with the password stored in main,
// because Commands() drops lines by exact comparison with it.
constexpr const char* kCommandLogin = "OCX CLI motion:camera-events";

// The stream is forged on the first call and shared by the fixtures after that, so a new camera
// per test costs no new forging.
const sim::SimStreamContent& Content() {
    static const sim::SimStreamContent content = [] {
        sim::ForgeOptions o;
        o.resolutionIndex = 2;  // 720 x 576
        o.keyInterval = 25;
        return sim::CSimCameraHttp::ForgeFramed(o, 25);
    }();
    return content;
}

// A copy of one message posted to the host. bytes stays empty when the payload is of another type
// or absent.
struct Note {
    std::uint32_t number;
    std::int64_t lParam;
    std::vector<std::uint8_t> bytes;
};

class ChannelsTest : public ::testing::Test {
protected:
    // The camera is started before the control exists, and the host queue and the event handler
    // are set before Create, so what the control posts or raises from then on is recorded in
    // notes_ and events_.
    ChannelsTest()
        : host_([this](const platform::Message& m) {
              Note note{m.number, m.lParam, {}};
              if (const auto* b = m.payload.As<std::vector<std::uint8_t>>()) note.bytes = *b;
              notes_.push_back(note);
              return std::int64_t{0};
          }) {
        camera_.SetFrameRate(25);
        camera_.SetFramedStream(Content());
        // The password is the one main puts into the settings. With another one here, the login
        // the tests expect would not match the camera's account.
        camera_.Console().SetEventAccount("motion", "camera-events");
        EXPECT_TRUE(camera_.Start());
        wrapper_ = std::make_unique<CVidrelcontrolctrl1>();
        wrapper_->resize(400, 300);
        wrapper_->SetNotifyWindow(host_.Id());
        wrapper_->onEvent = [this](int dispid, const std::vector<Variant>& args) { events_.push_back({dispid, args}); };
        EXPECT_EQ(wrapper_->Create(VIDREL_LIBRARY), CVidrelcontrolctrl1::CreateStatus::Ok);
        wrapper_->show();
    }
    ~ChannelsTest() override {
        // The control goes first, while the camera and the lists its callbacks write to are still
        // there. A test may already have reset it; a second reset does nothing.
        wrapper_.reset();
        camera_.Stop();
    }

    std::string Url(const char* path = "/vdata.v") {
        return "http://127.0.0.1:" + std::to_string(camera_.Port()) + path;
    }
    // A failed Invoke marks the test as failed, with the dispid, but does not end it: the value is
    // still returned and compared by the caller.
    Variant Call(int dispid, std::vector<Variant> args = {}) {
        const InvokeResult r = wrapper_->Invoke(dispid, InvokeKind::Method, args);
        EXPECT_EQ(r.status, DispStatus::Ok) << dispid;
        return r.value;
    }
    // Unlike Call and Put this does not check the status, so a failed read shows up only in the
    // value the caller compares.
    Variant Get(int dispid) {
        std::vector<Variant> none;
        return wrapper_->Invoke(dispid, InvokeKind::Get, none).value;
    }
    void Put(int dispid, Variant value) {
        std::vector<Variant> args{std::move(value)};
        EXPECT_EQ(wrapper_->Invoke(dispid, InvokeKind::Put, args).status, DispStatus::Ok) << dispid;
    }
    // Runs the UI loop until done() holds; false after the limit.
    bool Until(const std::function<bool()>& done, int ms = 15000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            // Pumping comes before the test of done(), so a condition on notes_ sees what has
            // arrived by now. The deadline is looked at after done(), so the condition is tried at
            // least once.
            host_.Pump();
            if (done()) return true;
            if (std::chrono::steady_clock::now() > end) return false;
            // The 5 ms are an upper bound, not a wait: with nothing pending the call returns at
            // once and the loop polls.
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        }
    }
    // Nothing is consumed: each call returns the matching notes since the start of the test, so
    // callers compare running totals.
    std::vector<Note> Notes(std::uint32_t number) {
        host_.Pump();
        std::vector<Note> out;
        for (const Note& n : notes_)
            if (n.number == number) out.push_back(n);
        return out;
    }
    // Running totals as with Notes(), but without pumping the host queue, since events arrive
    // through onEvent directly.
    std::vector<std::vector<Variant>> Events(int dispid) {
        std::vector<std::vector<Variant>> out;
        for (const auto& [id, args] : events_)
            if (id == dispid) out.push_back(args);
        return out;
    }
    // The command lines the camera received, without the logins (the
    // channel logs in again whenever commands wait after its queue emptied).
    std::vector<std::string> Commands() {
        std::vector<std::string> out;
        for (const auto& line : camera_.Console().Lines(Channel::Command))
            if (line != kCommandLogin) out.push_back(line);
        return out;
    }
    // Waits for at least count lines. The exact list is compared afterwards, so one line too many
    // fails that comparison instead of the wait.
    bool UntilCommands(std::size_t count) {
        return Until([&] { return Commands().size() >= count; });
    }
    // Sends the event synchronously to the inner control, not the wrapper. On a release the held
    // buttons are empty, as Qt reports the state after the event; for a move the caller passes
    // Qt::NoButton and none are held either.
    void Mouse(QEvent::Type type, Qt::MouseButton button, QPoint pos) {
        QWidget* control = wrapper_->ControlWidget();
        const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
        QMouseEvent event(type, QPointF(pos), control->mapToGlobal(QPointF(pos)), button, held, Qt::NoModifier);
        QApplication::sendEvent(control, &event);
    }

    sim::CSimCameraHttp camera_;
    platform::QueueReceiver host_;
    std::vector<Note> notes_;
    std::vector<std::pair<int, std::vector<Variant>>> events_;
    std::unique_ptr<CVidrelcontrolctrl1> wrapper_;
};

// The questions expected right after Play, in order: the two reply settings, then one line per
// region. With the suffix " 2", region 5 is asked for as "GET MOTION REGION 5 2".
std::vector<std::string> RegionQueries(const std::string& suffix) {
    std::vector<std::string> lines{"GET MOTION REPLY", "GET GPIO REPLY"};
    for (int i = 0; i < kMotionRegionCount; ++i) lines.push_back("GET MOTION REGION " + std::to_string(i) + suffix);
    return lines;
}

}  // namespace

TEST_F(ChannelsTest, PlayAsksTheCameraAndSpeaksItsVariant) {
    struct Case {
        const char* motionReply;  // teaches the variant
        const char* path;         // /vdata2.v is device channel 2
        std::string suffix;       // of the variant's region and mask lines
        bool masks;               // the variant takes the region mask
    };
    // The first variant's lines end after the numbers. The other two append the device channel: 0
    // for /vdata.v and 2 for /vdata2.v.
    const Case cases[] = {
        {"144", "/vdata.v", "", false},
        {"TRX712K", "/vdata.v", " 0", true},
        {"TRX68W", "/vdata2.v", " 2", true},
    };
    auto& console = camera_.Console();
    console.Script("GET GPIO REPLY", "ON");
    console.Script("GET OBRAL VARIANT", "3");
    const std::string wholePicture = "0 0 720 576";
    // The question for region 5 has a different text in each variant, so the reply is scripted
    // under all three forms.
    for (const std::string suffix : {"", " 0", " 2"}) console.Script("GET MOTION REGION 5" + suffix, wholePicture);
    // The width differs from the 720 of the picture on purpose: horizontal positions must be
    // scaled, while the height of 576 maps one to one.
    wrapper_->resize(704, 576);
    Put(108, Variant::UI4(1));  // NotifyMousePosToServer
    Put(117, Variant::UI4(1));  // NotifyKeyEventToServer

    for (std::size_t n = 0; n < std::size(cases); ++n) {
        const Case& c = cases[n];
        SCOPED_TRACE(c.motionReply);
        // The same camera serves the three rounds. Without clearing, the lines of the round before
        // would count towards this one's expected list.
        console.ClearLines();
        // Scripted before Play, because the answer decides the form of the region questions that
        // follow it.
        console.Script("GET MOTION REPLY", c.motionReply);
        const bool reference = n == 0;  // OpenRefRegionMD adds three questions
        Put(116, Variant::UI4(reference ? 1 : 0));
        Put(dispid::kSource, Variant::Text(Url(c.path)));
        ASSERT_EQ(Call(dispid::kPlay), Variant::I4(1));
        std::vector<std::string> expected = RegionQueries(c.suffix);
        if (reference) expected.insert(expected.end(), {"GET REFERENCE ON", "GET REFERENCE INDEX", "GET REFERENCE TIME"});
        // The list is compared only after the whole set has arrived; the channel works while the
        // UI loop runs, so comparing at once could see half of it.
        ASSERT_TRUE(UntilCommands(expected.size()));
        EXPECT_EQ(console.Lines(Channel::Command).front(), kCommandLogin);  // the event account from the settings
        EXPECT_EQ(Commands(), expected);
        EXPECT_EQ(Get(dispid::kIsPlaying), Variant::I4(1));
        EXPECT_EQ(Call(76), Variant::UI4(1));  // GetGPIOReply: "ON"

        // An empty region is still sent, in the variant's form.
        EXPECT_EQ(Call(93, {Variant::I4(3), Variant::I4(100), Variant::I4(100), Variant::I4(100), Variant::I4(300)}),
                  Variant::I4(1));
        // Region 16 is refused. Nothing is added to expected for it, so a line sent all the same
        // would fail the comparison below.
        EXPECT_EQ(Call(93, {Variant::I4(16), Variant::I4(0), Variant::I4(0), Variant::I4(1), Variant::I4(1)}),
                  Variant::I4(0));
        expected.push_back("SET MOTION REGION 3 100 100 100 300" + c.suffix);
        // The drag from (500, 400) to (100, 50) on a 704 x 576 control.
        Call(68, {Variant::UI4(255)});
        // Picks region 4 as the one the drag fills; the line expected below carries that number.
        Call(69, {Variant::I4(4)});
        Mouse(QEvent::MouseButtonPress, Qt::LeftButton, {500, 400});
        Mouse(QEvent::MouseMove, Qt::NoButton, {100, 50});
        Mouse(QEvent::MouseButtonRelease, Qt::LeftButton, {100, 50});
        Call(71);
        // The press is reported as it happens, in control pixels followed by the control's size,
        // so it precedes the region line that the finished drag causes. The move and the release
        // add no button line.
        expected.push_back("LEFT BUTTON DOWN 500 400 704 576");
        // Corners are sorted and scaled to the 720 x 576 picture: x 100 * 720 / 704 = 102 and 500
        // * 720 / 704 = 511, both rounded down; y 50 and 400 stay as they are.
        expected.push_back("SET MOTION REGION 4 102 50 511 400" + c.suffix);
        // Region 5 came from the camera: the whole picture, every block.
        if (c.masks) expected.push_back("SET MOTION MASK " + std::string(96, 'F') + c.suffix);
        if (n == 0) {
            Call(73, {Variant::UI4(3)});
            Call(75, {Variant::UI4(0)});
            // A position outside the control is reported unchanged, with its negative x.
            Mouse(QEvent::MouseButtonPress, Qt::RightButton, {-3, 7});
            Mouse(QEvent::MouseButtonRelease, Qt::RightButton, {-3, 7});
            // The camera is told the Windows virtual key code, 37 for the left arrow, not Qt's own
            // key value.
            QKeyEvent key(QEvent::KeyPress, Qt::Key_Left, Qt::NoModifier);
            QApplication::sendEvent(wrapper_->ControlWidget(), &key);
            expected.insert(expected.end(), {"SET MOTION REPLY NONE", "SET GPIO REPLY OFF", "RIGHT BUTTON DOWN -3 7 704 576",
                                             "KEY DOWN 37"});
        }
        ASSERT_TRUE(UntilCommands(expected.size()));
        EXPECT_EQ(Commands(), expected);
        if (n == 0) {
            // Asked after Commands() has been compared, so its question needs no place in
            // expected.
            EXPECT_EQ(Call(118, {Variant::I4(10)}), Variant::I4(3));  // SpecialGetObralVariant
            // The values set by calls 73 and 75 above must come back here; the GPIO one was 1
            // after Play, from the scripted "ON".
            EXPECT_TRUE(Until([&] { return Call(74) == Variant::UI4(3) && Call(76) == Variant::UI4(0); }));
        }
        Call(dispid::kStop);
        // Stopped, the channel takes nothing: the region stays here.
        EXPECT_EQ(Call(93, {Variant::I4(3), Variant::I4(0), Variant::I4(0), Variant::I4(9), Variant::I4(9)}), Variant::I4(0));
        EXPECT_EQ(Call(118, {Variant::I4(10)}), Variant::I4(-1));
    }
}

TEST_F(ChannelsTest, CameraRegionReplyRearmsLocalMotion) {
    // The camera holds back its replies while local motion fires region 3
    // once; its reply for region 3 then arms the region again.
    auto& console = camera_.Console();
    console.SetStall(true);
    // The reply holds the same rectangle that is set locally below, so a second alarm cannot come
    // from a changed area.
    console.Script("GET MOTION REGION 3", "0 400 720 576");
    Put(25, Variant::I4(1500));  // the channel gives up on a silent camera sooner
    Put(26, Variant::I4(100));
    Put(dispid::kSource, Variant::Text(Url()));
    Call(11, {Variant::UI4(1), Variant::UI4(10), Variant::UI4(0), Variant::UI4(0)});
    // The result is not checked: no channel runs before Play to take the region, but the control
    // keeps it for its local motion.
    Call(93, {Variant::I4(3), Variant::I4(0), Variant::I4(400), Variant::I4(720), Variant::I4(576)});
    ASSERT_EQ(Call(dispid::kPlay), Variant::I4(1));
    auto fired = [&] { return Notes(kMsgPlayerLocalMotion).size(); };
    ASSERT_TRUE(Until([&] { return fired() >= 1; }));
    // Shows that the channel has connected and is facing the silent camera. Region 3 must still
    // have fired just once, since no reply has armed it again.
    ASSERT_TRUE(Until([&] { return !console.Lines(Channel::Command).empty(); }));
    EXPECT_EQ(fired(), 1u);
    console.SetStall(false);
    // A longer limit than usual, as the channel may first have to give up on the silent connection
    // before it gets its answers.
    ASSERT_TRUE(Until([&] { return fired() >= 2; }, 30000));
    for (const Note& n : Notes(kMsgPlayerLocalMotion)) EXPECT_EQ(n.lParam, 3);
    const auto commands = Commands();
    EXPECT_NE(std::find(commands.begin(), commands.end(), "GET MOTION REGION 3"), commands.end());
    Call(dispid::kStop);
}

TEST_F(ChannelsTest, EventChannelAlarmsReachTheHost) {
    EXPECT_EQ(Call(78), Variant::UI4(0));  // no Source, no camera
    Put(dispid::kSource, Variant::Text(Url()));
    ASSERT_EQ(Call(78), Variant::UI4(1));
    EXPECT_EQ(Call(78), Variant::UI4(1));  // already running
    auto& console = camera_.Console();
    // A line sent before the channel is connected would reach nobody, so the connection is awaited
    // before the first SendEvent.
    ASSERT_TRUE(Until([&] { return console.EventConnections() == 1; }));
    EXPECT_EQ(console.Lines(Channel::Event).front(), "EVENT CHANNEL motion:camera-events");

    // Each layout: only its last block moves; region 2 lies on that block's
    // point, region 5 on the first block's.
    const char* words[] = {"PCF ", "NCF ", "PFD ", "NFD ", "PD1 ", "ND1 ", "QCF ", "QVG ", "VGA "};
    std::size_t seen = 0;
    for (const char* word : words) {
        SCOPED_TRACE(word);
        const MotionLayout* layout = FindMotionLayout(word);
        ASSERT_NE(layout, nullptr);
        const auto points = MotionLayoutPoints(*layout);
        // Puts a small region around a layout point, scaled to the reference picture. On a layout
        // half the reference width, x = 100 becomes 200 and the region spans 196 to 204.
        // Multiplying before dividing keeps the integer division from losing the position.
        auto around = [&](int region, std::pair<int, int> point) {
            const int x = point.first * kReferenceWidth / layout->width;
            const int y = point.second * kReferenceHeight / layout->height;
            Call(93, {Variant::I4(region), Variant::I4(x - 4), Variant::I4(y - 4), Variant::I4(x + 4), Variant::I4(y + 4)});
        };
        around(2, points.back());
        around(5, points.front());
        std::string flags(static_cast<std::size_t>(layout->blocks), '0');
        flags.back() = '1';
        console.SendEvent("MOTION " + std::string(word) + std::to_string(layout->blocks) + " " + flags + "\r\n");
        // Events() gives the running total, so a new alarm shows as a count above seen. The note
        // count must then equal seen: one message per line.
        ASSERT_TRUE(Until([&] { return Events(event_id::kEmdMotion).size() > seen; }));
        ++seen;
        EXPECT_EQ(Events(event_id::kEmdMotion).back(), std::vector<Variant>{Variant::Text("2")});
        const auto motion = Notes(kMsgPlayerMotion);
        ASSERT_EQ(motion.size(), seen);
        EXPECT_EQ(motion.back().lParam, 1);
        // The first byte is the number of regions hit, then come their numbers: one region, number
        // 2. Region 5 lies on an unset block and must be absent.
        EXPECT_EQ(motion.back().bytes, (std::vector<std::uint8_t>{1, 2}));
    }

    // A wrong block count is no alarm; a MOTION and a GPIO line in one
    // receive are two alarms; the end of a GPIO alarm is lParam 100.
    Call(70, {Variant::I4(2)});
    // Regions 2 and 5 are taken out, or the line with every block set would report them beside 0
    // and 9.
    Call(70, {Variant::I4(5)});
    Call(93, {Variant::I4(0), Variant::I4(0), Variant::I4(0), Variant::I4(720), Variant::I4(576)});
    Call(93, {Variant::I4(9), Variant::I4(0), Variant::I4(0), Variant::I4(720), Variant::I4(576)});
    const std::string pd1(144, '1');
    console.SendEvent("MOTION ND1 143 " + pd1 + "\r\n");
    console.SendEvent("MOTION PD1 144 " + pd1 + "\r\nGPIO ASSERT 0100 LEVEL 0100 GEND\r\n");
    // The GPIO line comes after both MOTION lines, so once its event is here they have been
    // handled too. That makes the motion count below proof that the line with 143 blocks raised
    // nothing.
    ASSERT_TRUE(Until([&] { return Events(event_id::kEmdGpio).size() == 1; }));
    console.SendEvent("GPIO ASSERT 1010 LEVEL 1000 GEND\r\nGPIO ALARM END\r\n");
    ASSERT_TRUE(Until([&] {
        const auto gpio = Notes(kMsgPlayerGpio);
        return !gpio.empty() && gpio.back().lParam == 100;
    }));
    EXPECT_EQ(Events(event_id::kEmdMotion).size(), seen + 1);
    const auto motion = Notes(kMsgPlayerMotion);
    ASSERT_EQ(motion.size(), seen + 1);
    // Two regions hit, 0 and 9. The event carries the same numbers as text, without the count.
    EXPECT_EQ(motion.back().bytes, (std::vector<std::uint8_t>{2, 0, 9}));
    EXPECT_EQ(Events(event_id::kEmdMotion).back(), std::vector<Variant>{Variant::Text("0,9")});
    const auto gpio = Notes(kMsgPlayerGpio);
    ASSERT_EQ(gpio.size(), 3u);
    EXPECT_EQ(gpio[0].lParam, 1);
    // ASSERT 0100 names input 1, counting from the left and from 0, and LEVEL 0100 gives it level
    // 1: one entry, the pair 1, 1.
    EXPECT_EQ(gpio[0].bytes, (std::vector<std::uint8_t>{1, 1, 1}));
    // ASSERT 1010 names inputs 0 and 2, and LEVEL 1000 gives them levels 1 and 0: two entries, the
    // pairs 0, 1 and 2, 0.
    EXPECT_EQ(gpio[1].bytes, (std::vector<std::uint8_t>{2, 0, 1, 2, 0}));
    EXPECT_EQ(gpio[2].lParam, 100);
    const auto gpioEvents = Events(event_id::kEmdGpio);
    // The end of the alarm reaches the host as a message only: three notes, but two events.
    ASSERT_EQ(gpioEvents.size(), 2u);
    EXPECT_EQ(gpioEvents[0], std::vector<Variant>{Variant::Text("1,1")});
    EXPECT_EQ(gpioEvents[1], std::vector<Variant>{Variant::Text("0,1,2,0")});

    // Stop leaves the event channel running; StopEventChannel ends it.
    Call(dispid::kStop);
    EXPECT_EQ(console.EventConnections(), 1u);
    Call(79);
    ASSERT_TRUE(Until([&] { return console.EventConnections() == 0; }));
    EXPECT_EQ(console.SendEvent("GPIO ASSERT 1 LEVEL 1 GEND\r\n"), 0u);
}

TEST_F(ChannelsTest, RecordListAndDownloadThroughTheControl) {
    auto& console = camera_.Console();
    // The leading 4 counts the numbers that follow; they form the pairs 100 to 200 and 300 to 400,
    // in seconds since 1970.
    console.Script("module show recordlist all", "4 100 200 300 400");
    Put(dispid::kSource, Variant::Text(Url()));
    Call(77, {Variant::Text("admin"), Variant::Text("admin")});  // the console's account
    ASSERT_EQ(Call(138, {Variant::Text("5"), Variant::Text("all")}), Variant::I4(1));
    ASSERT_TRUE(Until([&] { return !Events(event_id::kCtrlDeviceEvents).empty(); }));
    EXPECT_EQ(console.Lines(Channel::Console),
              (std::vector<std::string>{"IPCAM CONSOLE admin:admin", "module show recordlist all"}));
    EXPECT_EQ(Call(139), Variant::Text("4 100 200 300 400"));
    EXPECT_EQ(Call(140), Variant::Text("5"));
    // Page 1 with ten entries a page. The answer starts with the total and the page number, then
    // lists the latest record first. Times are local: 300 s is 00:05:00 UTC, which is 01:05:00 in
    // the time zone set by main.
    EXPECT_EQ(Call(141, {Variant::I4(1), Variant::I4(10)}),
              Variant::Text("2|1|1970-01-01 01:05:00,1970-01-01 01:06:40;1970-01-01 01:01:40,1970-01-01 01:03:20"));
    // With one entry a page, page 2 holds the older record, 100 to 200.
    EXPECT_EQ(Call(141, {Variant::I4(2), Variant::I4(1)}), Variant::Text("2|2|1970-01-01 01:01:40,1970-01-01 01:03:20"));
    // Pairs carry no record type: the type picks nothing out.
    EXPECT_EQ(Call(148, {Variant::I4(7), Variant::I4(2), Variant::I4(1)}),
              Variant::Text("2|2|1970-01-01 01:01:40,1970-01-01 01:03:20"));
    // A data text with a line break is refused before anything is sent.
    EXPECT_EQ(Call(138, {Variant::Text("5"), Variant::Text("all\r\nmodule set recordinit 1")}), Variant::I4(0));

    // Code 7: the camera's stretch into RecordPath, record-only.
    const fs::path records = g_root / "records";
    Put(dispid::kRecordPath, Variant::Text(records.string()));
    ASSERT_EQ(Call(138, {Variant::Text("7"), Variant::Text("2024-03-05 10:00:00,2024-03-05 10:05:00,0")}),
              Variant::I4(1));
    // The download replaces Source. The local times become seconds since 1970: 10:00:00 is
    // 09:00:00 UTC on that day, 1709629200, and the end lies 300 s later.
    EXPECT_EQ(Get(dispid::kSource), Variant::Text(Url("/sdata0_1709629200_1709629500.v")));
    EXPECT_EQ(Call(52, {Variant::Text("")}), Variant::I4(300));  // GetFileRecTime of the download
    // This value and the retry flag below change for the length of the download; both are checked
    // again after it has ended.
    EXPECT_EQ(Get(85), Variant::I4(0));
    EXPECT_EQ(Get(dispid::kEnableLiveViewRetry), Variant::Bool(false));
    EXPECT_EQ(Get(dispid::kIsPlaying), Variant::I4(0));
    // A second download is refused while the first one runs.
    EXPECT_EQ(Call(138, {Variant::Text("7"), Variant::Text("2024-03-05 11:00:00,2024-03-05 11:05:00")}), Variant::I4(0));
    // The camera closes after the stretch: the download ends with its file.
    ASSERT_TRUE(Until([&] { return !Events(event_id::kDownloadFinish).empty(); }, 30000));
    // The file is named after the local start and end of the stretch, not after the seconds in the
    // request path.
    const std::string file = (records / "20240305100000-20240305100500-ch1.av").string();
    EXPECT_EQ(Events(event_id::kDownloadFinish).front(), std::vector<Variant>{Variant::Text(file)});
    EXPECT_EQ(Notes(kMsgPlayerStreamStopped).size(), 1u);
    EXPECT_EQ(Get(85), Variant::I4(1));
    EXPECT_EQ(Get(dispid::kEnableLiveViewRetry), Variant::Bool(true));
    std::size_t pictures = 0;
    for (const auto& frame : sim::CSimRecordServer::FramesOf(file))
        if (common::StreamFrameHeader::Decode(frame.data()).IsVideo()) ++pictures;
    EXPECT_GE(pictures, 25u);
    const auto requests = camera_.Requests();
    // Neither the refused second download nor the camera's closing of the connection has led to
    // another request.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].path, "/sdata0_1709629200_1709629500.v");
}

TEST_F(ChannelsTest, PtzPathsReachTheCamera) {
    Call(90, {Variant::Text("ptz.cgi?move=left")});  // no Source: no camera, nothing sent
    Put(dispid::kSource, Variant::Text(Url()));
    Call(90, {Variant::Text("ptz.cgi?move=left")});
    // Must not be sent: the line break would end the request line and add a header of its own. The
    // final list of paths shows that it is skipped and that the next path still goes out.
    Call(92, {Variant::Text("ptz.cgi?move=up\r\nX-Injected: 1"), Variant::I4(0), Variant::I4(0)});
    Call(92, {Variant::Text("ptz.cgi?move=stop"), Variant::I4(0), Variant::I4(0)});
    // Waits for the two valid paths before Stop, so that the third one tests sending after it.
    ASSERT_TRUE(camera_.WaitForRequests(2, 10000));
    Call(dispid::kStop);  // the sender outlives Stop
    Call(90, {Variant::Text("ptz.cgi?zoom=in")});
    ASSERT_TRUE(camera_.WaitForRequests(3, 10000));
    std::vector<std::string> paths;
    for (const auto& r : camera_.Requests()) paths.push_back(r.path);
    // Each path is given its leading slash, and the order of the calls is kept.
    EXPECT_EQ(paths, (std::vector<std::string>{"/ptz.cgi?move=left", "/ptz.cgi?move=stop", "/ptz.cgi?zoom=in"}));
}

TEST_F(ChannelsTest, StopReturnsWhileTheCamerasChannelsStall) {
    auto& console = camera_.Console();
    console.SetStall(true);
    // An hour's time-out: only waking the channels ends their waits in time
    // (a Stop that waits hangs the test past its limit).
    Put(25, Variant::I4(3600000));
    Put(dispid::kSource, Variant::Text(Url()));
    Call(77, {Variant::Text("admin"), Variant::Text("admin")});
    ASSERT_EQ(Call(dispid::kPlay), Variant::I4(1));
    // Opens the record console as well, so that it too is waiting on the silent camera when Stop
    // comes.
    ASSERT_EQ(Call(138, {Variant::Text("2"), Variant::Text("x")}), Variant::I4(1));
    ASSERT_EQ(Call(78), Variant::UI4(1));
    // Each of the three channels must have reached the camera first; otherwise Stop could come
    // before one of them has begun to wait for a reply.
    ASSERT_TRUE(Until([&] {
        return !console.Lines(Channel::Command).empty() && !console.Lines(Channel::Console).empty() &&
               console.EventConnections() == 1;
    }));
    using Clock = std::chrono::steady_clock;
    const auto before = Clock::now();
    Call(dispid::kStop);
    const auto stopped = Clock::now();
    EXPECT_EQ(Get(dispid::kIsPlaying), Variant::I4(0));
    wrapper_.reset();  // the event channel ends with the control
    const auto closed = Clock::now();
    const auto ms = [](auto d) { return std::chrono::duration_cast<std::chrono::milliseconds>(d).count(); };
    // The times are printed for information and not compared with a limit, so a slow machine does
    // not fail the test.
    std::printf("against stalled channels: Stop %lld ms, closing %lld ms\n", static_cast<long long>(ms(stopped - before)),
                static_cast<long long>(ms(closed - stopped)));
    // Until() needs only the host queue and the application, so it still works with the control
    // gone.
    EXPECT_TRUE(Until([&] { return console.EventConnections() == 0; }));
}

int main(int argc, char** argv) {
    // A platform chosen in the environment is kept; otherwise no display is needed. This has to be
    // set before the QApplication is made.
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Local times in the record list and file names.
    setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    ::tzset();
    // A writable array, because mkdtemp replaces the X characters in place with the name it has
    // created.
    char pattern[] = "/tmp/vidrel_channels_test.XXXXXX";
    if (::mkdtemp(pattern) == nullptr) return 1;
    g_root = pattern;
    // Set before the settings are first opened below, so that the store and the controls both use
    // the temporary folder.
    setenv("HOME", pattern, 1);
    setenv("XDG_CONFIG_HOME", (g_root / "config").c_str(), 1);
    ::signal(SIGPIPE, SIG_IGN);
    {
        // The event account the camera knows, as the player's setting.
        platform::SettingsStore store(platform::SettingsStore::UserFolder());
        // Written before any control is made, and the block closes the store again before the
        // tests run.
        store.SetString(kPlayerSettingsKey, kEventPasswordName, "camera-events");
    }
    // The fixtures make widgets, which need an application object, so it is created before the
    // tests and lives until main returns.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const int rc = RUN_ALL_TESTS();
    std::error_code ignored;
    // The form with an error code does not throw, so a folder that cannot be removed leaves the
    // test result as it is.
    fs::remove_all(g_root, ignored);
    return rc;
}
