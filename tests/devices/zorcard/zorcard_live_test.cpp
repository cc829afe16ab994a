/*
 * Runs real card windows against the simulated server and checks both ends: what a window draws,
 * plays and returns, and which records the server got. A window starts with Play, or with
 * PlayZORCard when it is bound to another window as its source, and progress is awaited by pumping
 * the event loop. The fixture gives each test its own server and captured sound output, while the
 * facade tests install a silent one. The audio factory is shared by the process, so it is set
 * before a window plays.
 */
#include "ZorcardTestKit.h"

#include "common/CardRecord.h"
#include "devices/zorcard/CardLiveSessions.h"
#include "player/AudioOutput.h"
#include "server/device/CardServerClient.h"
#include "sim/Mpeg4Encoder.h"

#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>

using namespace zorcard_test;
using namespace std::chrono_literals;
using zorcard::CZORCardControlCtrl;

namespace {

// Handed out by the factory and read by the test. SetUp replaces it, so each fixture test starts
// with no samples.
std::shared_ptr<player::CCaptureAudioOutput> capture;

// Studio-range BT.601 RGB of an I420 picture, as the decoder shows it.
QImage ToRgb(const std::vector<std::uint8_t>& i420, int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    // I420 holds the full luma plane, then U, then V, both at half width and height. For 352×288,
    // U starts at 101376 and V at 126720. Width and height must be even.
    const std::uint8_t* u = i420.data() + w * h;
    const std::uint8_t* v = u + (w / 2) * (h / 2);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Luma 16 becomes 0 and 235 becomes 255 (1.164 × 219 = 254.9); clip holds the sums
            // with colour to 0..255.
            const double Y = 1.164 * (i420[static_cast<size_t>(y * w + x)] - 16);
            const double U = u[(y / 2) * (w / 2) + x / 2] - 128.0, V = v[(y / 2) * (w / 2) + x / 2] - 128.0;
            const auto clip = [](double c) { return std::clamp(static_cast<int>(std::lround(c)), 0, 255); };
            image.setPixel(x, y, qRgb(clip(Y + 1.596 * V), clip(Y - 0.392 * U - 0.813 * V), clip(Y + 2.017 * U)));
        }
    return image;
}

// Peak signal-to-noise ratio in dB over the three colours; higher is closer. Equal pictures give
// 99 instead of a division by zero, and a mean squared error of 65 gives about 30. Both images
// need the same size and 32-bit pixels.
double Psnr(const QImage& a, const QImage& b) {
    double sum = 0;
    for (int y = 0; y < a.height(); ++y) {
        const auto* p = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* q = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            const int d[3] = {qRed(p[x]) - qRed(q[x]), qGreen(p[x]) - qGreen(q[x]), qBlue(p[x]) - qBlue(q[x])};
            for (int c : d) sum += c * c;
        }
    }
    const double mse = sum / (3.0 * a.width() * a.height());
    return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

class ZorcardLive : public ::testing::Test {
protected:
    void SetUp() override {
        capture = std::make_shared<player::CCaptureAudioOutput>();
        zorcard::SetCardAudioOutputFactory([] { return capture; });
        ASSERT_TRUE(server.Start());
    }
    // Runs after the test body, when the windows local to it are already destroyed. The empty
    // factory replaces the one that hands out capture.
    void TearDown() override {
        server.Stop();
        zorcard::SetCardAudioOutputFactory({});
    }
    sim::CSimCardServer server;
    Parent parent;
};

}  // namespace

TEST_F(ZorcardLive, ModeZeroShowsTheLivePictureAndPlaysItsSound) {
    auto window = MakeWindow(parent, Source(server, "vdata3.v"));
    ASSERT_EQ(window->Play(), 1);
    EXPECT_EQ(window->IsLogin(), 0);  // only the multi-channel sessions set it
    ASSERT_TRUE(PumpUntil([&] { return window->IsRunning() && window->Player()->Renderer()->Drawn() >= 20; }));
    EXPECT_EQ(window->IsLogin(), 0);
    ASSERT_GE(server.Records().size(), 3u);
    EXPECT_EQ(server.Records()[0], "101^admin^admin");
    EXPECT_EQ(server.Records()[1], "103^3");
    EXPECT_EQ(server.Records()[2], "108^3");

    // The painted window against the server's pictures: the best match among
    // the pictures it made.
    const QImage shown = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(shown.size(), QSize(352, 288));
    // The shown picture is one of the last the server sent.
    double best = 0;
    // The window lags the server by an unknown number of pictures, so the latest 60 or so are all
    // compared and the best match counts.
    const int sent = server.Sent(206);
    for (int i = std::max(0, sent - 60); i <= sent; ++i)
        best = std::max(best, Psnr(shown, ToRgb(sim::SyntheticPicture(352, 288, i), 352, 288)));
    RecordProperty("psnr", std::to_string(best));
    std::printf("mode 0 PSNR %.2f dB\n", best);
    EXPECT_GT(best, 30.0);

    // The tone reaches the output; muted, silence flows instead.
    window->SetEnableAudio(1);
    ASSERT_TRUE(capture->WaitForSamples(4000, 10s));
    const auto samples = capture->Samples();
    const auto loudest = *std::max_element(samples.begin(), samples.end());
    EXPECT_GT(loudest, 7000);
    window->SetEnableAudio(0);
    // capture is not cleared, so this length marks where muting began. The first 2000 samples
    // after it may still be sound on its way; waiting for 6000 leaves at least 4000 that must be
    // silent.
    const size_t before = capture->Samples().size();
    ASSERT_TRUE(capture->WaitForSamples(before + 6000, 10s));
    const auto after = capture->Samples();
    EXPECT_TRUE(std::all_of(after.begin() + static_cast<long>(before) + 2000, after.end(), [](std::int16_t s) { return s == 0; }));

    // Snapshot of the last picture.
    const std::string path = ::testing::TempDir() + "zorcard_snap/sub/shot";
    // With the folders gone, the save below has to create them, and it adds .jpg to the name.
    std::filesystem::remove_all(::testing::TempDir() + "zorcard_snap");
    EXPECT_EQ(window->SnapShot(0, 0, 0, path), 1);
    QImage saved(QString::fromStdString(path + ".jpg"));
    EXPECT_EQ(saved.size(), QSize(352, 288));
    window->Stop();
    EXPECT_FALSE(window->IsRunning());
    EXPECT_EQ(window->SnapShot(0, 0, 0, path), -1);
}

// Two windows show one channel of the source window. 103^4 and 108^4 go out once for both, and
// 104^4 follows 109^4 only when the last of them has left.
TEST_F(ZorcardLive, OneChannelForTwoBoundWindowsStartsOnceAndStopsAfterBoth) {
    // Made first so that it is destroyed last, after the windows that were given its pointer.
    auto source = MakeWindow(parent, Source(server, "cdata0.v"));
    auto first = MakeWindow(parent, Source(server, "ddata4.v"));
    auto second = MakeWindow(parent, Source(server, "ddata4.v"));
    first->SetVideoSource(source.get());
    second->SetVideoSource(source.get());
    // The bound windows start before the source has logged in: they wait.
    ASSERT_EQ(first->PlayZORCard(), 1);
    ASSERT_EQ(source->Play(), 1);
    ASSERT_EQ(second->PlayZORCard(), 1);
    ASSERT_TRUE(PumpUntil([&] {
        return first->IsRunning() && second->IsRunning() && first->Player()->Renderer()->Drawn() >= 5 &&
               second->Player()->Renderer()->Drawn() >= 5;
    }));
    EXPECT_EQ(source->IsLogin(), 1);
    EXPECT_EQ(CountRecords(server, "103^4"), 1);
    EXPECT_EQ(CountRecords(server, "108^4"), 1);
    // PTZ: type 14 through the bound window is 168; on the source's own
    // channel it is 156.
    first->PtzControl(14, 0);
    source->PtzControl(14, 0);
    source->PtzControl(12, 9);
    // Type 12 with 9 was given last, so once its record is in, the two before it are counted
    // without a wait.
    ASSERT_TRUE(PumpUntil([&] { return CountRecords(server, "163^0^9") == 1; }));
    EXPECT_EQ(CountRecords(server, "168^4"), 1);
    EXPECT_EQ(CountRecords(server, "156^0"), 1);

    first->StopZORCard();
    // That something is not sent cannot be awaited, so a wrongly sent 104^4 gets 300 ms to show
    // up.
    PumpFor(300ms);
    EXPECT_EQ(CountRecords(server, "104^4"), 0);
    // The second window is destroyed without StopZORCard: it leaves all the same.
    second.reset();
    ASSERT_TRUE(PumpUntil([&] { return CountRecords(server, "104^4") == 1; }));
    const auto records = server.Records();
    const auto at109 = std::find(records.begin(), records.end(), "109^4");
    const auto at104 = std::find(records.begin(), records.end(), "104^4");
    ASSERT_NE(at109, records.end());
    EXPECT_LT(at109, at104);
}

// Records add up over both connections, so a count of two means that the login and both requests
// were repeated after the drop.
TEST_F(ZorcardLive, ADroppedConnectionComesBackWithANewLoginAndPictures) {
    auto window = MakeWindow(parent, Source(server, "vdata1.v"));
    ASSERT_EQ(window->Play(), 1);
    ASSERT_TRUE(PumpUntil([&] { return window->Player()->Renderer()->Drawn() >= 5; }));
    server.DropConnections();
    ASSERT_TRUE(PumpUntil([&] { return CountRecords(server, "101^admin^admin") == 2; }));
    // Pictures of the first connection are in this count, so the wait asks for 10 more than are
    // drawn by now.
    const auto drawn = window->Player()->Renderer()->Drawn();
    ASSERT_TRUE(PumpUntil([&] { return window->Player()->Renderer()->Drawn() >= drawn + 10; }));
    EXPECT_EQ(CountRecords(server, "103^1"), 2);
    EXPECT_EQ(CountRecords(server, "108^1"), 2);
}

TEST_F(ZorcardLive, BadRepliesAreDroppedAndCountedWhilePicturesGoOn) {
    sim::SimCardFaults faults;
    faults.badReplies = true;
    faults.oversizedRecord = true;
    faults.channelOutOfRange = true;
    faults.coalesceRecords = true;
    // Set before the window connects, so the faults are in place for its first reply.
    server.SetFaults(faults);
    auto& drops = zorcard::CardDrops();
    // The counters belong to the process and may hold drops from earlier tests.
    drops.Reset();
    auto window = MakeWindow(parent, Source(server, "vdata2.v"));
    ASSERT_EQ(window->Play(), 1);
    ASSERT_TRUE(PumpUntil([&] { return window->Player()->Renderer()->Drawn() >= 30; }));
    using common::CardDrop;
    EXPECT_GE(drops.Get(CardDrop::Oversized), 2u);          // 150000-byte record, 300 KB without terminator
    EXPECT_GE(drops.Get(CardDrop::Unparsable), 3u);         // "201^1^2", "abc^1", "206^x^zz"
    EXPECT_GE(drops.Get(CardDrop::ChannelOutOfRange), 2u);  // 206 for channel 99
    EXPECT_GE(drops.Get(CardDrop::UnknownCode), 3u);        // 208, 209 and 235 in a live session, 999
    EXPECT_EQ(CZORCardControlCtrl::DroppedRecords(), drops.Total());
}

// Records cut into pieces have to be joined again, and the login reply comes 300 ms late; ten
// drawn pictures show that the session got past both.
TEST_F(ZorcardLive, SplitRecordsAndALateLoginStillGivePictures) {
    sim::SimCardFaults faults;
    faults.splitRecords = true;
    faults.loginDelayMs = 300;
    server.SetFaults(faults);
    auto window = MakeWindow(parent, Source(server, "vdata0.v"));
    ASSERT_EQ(window->Play(), 1);
    ASSERT_TRUE(PumpUntil([&] { return window->Player()->Renderer()->Drawn() >= 10; }));
}

TEST_F(ZorcardLive, RecordingServerClientListsChannelsWhileAMultiChannelWindowIsConnected) {
    server.SetChannels({{0, "Gate"}, {1, "Yard"}});
    // Both windows are made before anything runs: Qt's own event lists are
    // locked with futexes the thread checker cannot see.
    auto window = MakeWindow(parent, Source(server, "cdata0.v"));
    auto bound = MakeWindow(parent, Source(server, "ddata1.v"));
    ASSERT_EQ(window->Play(), 1);
    bound->SetVideoSource(window.get());
    ASSERT_EQ(bound->PlayZORCard(), 1);
    ASSERT_TRUE(PumpUntil([&] { return bound->Player()->Renderer()->Drawn() >= 3; }));
    std::string login, list;
    // Atomic because the client thread writes them while this thread polls listed. channels is
    // plain and so is read only after join().
    std::atomic<bool> loggedIn{false}, listed{false};
    server::CardChannelList channels;
    std::thread client([&] {
        server::CCardServerClient card;
        // Leaving early keeps listed false: the pump then runs out its 20 s and the assertion on
        // listed fails.
        if (!card.ConnectHost("127.0.0.1", server.Port(), 10)) return;
        loggedIn = card.Login("admin", "admin");
        listed = card.ListChannels(channels);
    });
    // The window keeps running its event loop meanwhile.
    PumpUntil([&] { return listed.load(); }, 20s);
    client.join();
    EXPECT_TRUE(loggedIn);
    ASSERT_TRUE(listed);
    EXPECT_EQ(channels.count, 2);
    EXPECT_EQ(channels.names[1], "Yard");
    const auto drawn = bound->Player()->Renderer()->Drawn();
    ASSERT_TRUE(PumpUntil([&] { return bound->Player()->Renderer()->Drawn() > drawn + 3; }));
}

// Takes one window through three states, no player, a player without a session, and a session, and
// pins the results a caller gets in each.
TEST(ZorcardFacade, ResultsWithoutPlayerOrSession) {
    zorcard::SetCardAudioOutputFactory([] { return std::make_shared<player::CNullAudioOutput>(); });
    Parent parent;
    CZORCardControlCtrl window;
    window.Create(QRect(0, 0, 100, 80), &parent.widget, parent.Id(), 1);
    EXPECT_EQ(window.FileForward(1), -1);
    EXPECT_EQ(window.FileRewind(1), -1);
    EXPECT_EQ(window.SnapShot(0, 0, 0, ::testing::TempDir() + "never/x"), -1);
    // A snapshot with no picture must fail before it creates the folder.
    EXPECT_FALSE(std::filesystem::exists(::testing::TempDir() + "never"));
    EXPECT_FALSE(window.IsRunning());
    EXPECT_EQ(window.IsLogin(), 0);
    EXPECT_EQ(window.GetFileStartTime(), 0);
    EXPECT_EQ(window.OnFileForward(0, 1), 0);
    EXPECT_EQ(window.GetRecTotalTime(), 0);
    window.Stop();
    window.StopZORCard();
    // An empty source fails and leaves a player without a session.
    EXPECT_EQ(window.Play(), 0);
    EXPECT_NE(window.Player(), nullptr);
    EXPECT_EQ(window.Player()->Session(), nullptr);
    EXPECT_EQ(window.FileForward(10), -1);
    EXPECT_EQ(window.SnapShot(0, 0, 0, ::testing::TempDir() + "never/x"), -1);
    // A grab paints black.
    const QImage shown = window.grab().toImage();
    EXPECT_EQ(shown.pixel(50, 40), qRgb(0, 0, 0));
    // An account that would change the login record is refused before
    // anything is sent.
    window.SetSource("http://127.0.0.1:9/vdata0.v");
    // ^ separates the fields of a record, so this name would give 101^ad^min^x, with one field too
    // many.
    window.SetAccountsPassword("ad^min", "x");
    EXPECT_EQ(window.Play(), 0);
    // A session that ignores speed still answers 1 for steps 1 to 10.
    window.SetAccountsPassword("admin", "admin");
    // Play returns 1 without waiting for a connection: this test starts no server for that port.
    ASSERT_EQ(window.Play(), 1);
    EXPECT_EQ(window.FileForward(10), 1);
    EXPECT_EQ(window.FileForward(0), -1);
    EXPECT_EQ(window.FileForward(11), -1);
    EXPECT_EQ(window.FileRewind(3), -1);
    std::string list = "untouched";
    window.GetRecordList(&list);
    EXPECT_EQ(list, "untouched");
}

TEST(ZorcardFacade, MultiLiveWindowWith32DecodersIsDestroyedCleanly) {
    zorcard::SetCardAudioOutputFactory([] { return std::make_shared<player::CNullAudioOutput>(); });
    sim::CSimCardServer server;
    ASSERT_TRUE(server.Start());
    Parent parent;
    auto window = MakeWindow(parent, Source(server, "cdata0.v"));
    ASSERT_EQ(window->Play(), 1);
    ASSERT_TRUE(PumpUntil([&] { return window->IsLogin() == 1; }));
    // A null result would mean that cdata0 gave another kind of session. The pointer reaches into
    // the window and must not be used after the reset below.
    auto* session = dynamic_cast<zorcard::CCardMultiLiveSession*>(window->Player()->Session());
    ASSERT_NE(session, nullptr);
    for (int ch = 0; ch < 32; ++ch) ASSERT_NE(session->Decoder(ch), nullptr) << ch;
    // The time is only printed; there is no limit on it.
    const auto begin = std::chrono::steady_clock::now();
    window.reset();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begin);
    std::printf("destroyed a mode-2 window with 32 decoder threads in %lld ms\n", static_cast<long long>(ms.count()));
}

int main(int argc, char** argv) {
    // Must come before QApplication, which reads the platform name when it is built.
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
