// Group talk-back for real: three simulated cameras, two of them open in live
// windows made by the program's own control factory (the real player
// control), all three chosen on the server. Start talks to the two open ones
// in list order, half a second apart, carrying the captured tone (a WAV file
// as the capture device); the third gets nothing; Stop ends both. What each
// camera received is kept in the build folder's tests/client/talkback/.

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "client/ClientSettings.h"
#include "client/LiveChannel.h"
#include "client/ServerData.h"
#include "client/ui/Broadcast.h"
#include "client/ui/LiveControlFactory.h"
#include "client/ui/LiveViewInterfaces.h"
#include "common/G711.h"
#include "platform/QueueReceiver.h"
#include "platform/SettingsStore.h"
#include "player/StreamSourceFactory.h"
#include "sim/SimCameraHttp.h"
#include "tests/common/MediaTools.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

bool WaitFor(const std::function<bool()>& done, int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

std::string Bytes(sim::CSimCameraHttp& camera) {
    std::string all;
    for (const auto& chunk : camera.TalkBackChunks()) all += chunk.bytes;
    return all;
}

TEST(GroupTalkBack, OpenChosenCamerasGetTheToneInListOrderHalfASecondApart) {
    const fs::path keep = fs::current_path() / "talkback";
    fs::remove_all(keep);
    fs::create_directories(keep);
    const auto tone = media_test::WriteTone((keep / "input.wav").string(), 48000, 1000.0, 1.0);
    platform::SettingsStore(platform::SettingsStore::UserFolder())
        .SetString(player::kPlayerSettingsKey, "TalkBackDevice", "wav:" + (keep / "input.wav").string());

    std::array<sim::CSimCameraHttp, 3> cameras;
    client::CServerData data(keep.string());
    client::ClientGroupRecord group;
    group.row.ID = 1;
    group.row.GroupName = "Gate";
    group.serverAddress = "127.0.0.1";
    data.groups = {group};
    const char* names[] = {"North", "South", "West"};
    for (int i = 0; i < 3; ++i) {
        auto& camera = cameras[static_cast<size_t>(i)];
        camera.SetAccount("admin", "secret");
        camera.Console().SetEventAccount(player::EventAccount{}.user, player::EventAccount{}.password);
        sim::ForgeOptions options;
        options.keyInterval = 10;
        camera.SetFramedStream(sim::CSimCameraHttp::ForgeFramed(options, 10));
        ASSERT_TRUE(camera.Start());
        client::ClientCameraRecord record;
        record.id = i + 1;
        record.groupId = 1;
        record.position = i;
        record.name = names[i];
        record.address = "127.0.0.1";
        record.cameraPort = camera.Port();
        record.serverAddress = "127.0.0.1";
        record.sourceKind = 0;
        record.user = "admin";
        record.password = "secret";
        record.talkBackChosen = 1;
        data.liveCameras.push_back(record);
    }

    // North and South play in two live windows; West is not open.
    QWidget area;
    area.resize(704, 288);
    platform::QueueReceiver notices{[](const platform::Message&) { return std::int64_t{0}; }};
    client::CLiveControlFactory factory(&area, notices.Id(), VIDREL_LIBRARY);
    client::LiveEnvironment environment;
    std::vector<std::unique_ptr<client::CLiveChannel>> channels;
    for (int i = 0; i < 2; ++i) {
        auto channel = std::make_unique<client::CLiveChannel>(&environment);
        ASSERT_EQ(channel->Create(factory, 100 + i), client::CLiveChannel::CreateResult::Ok);
        client::AssignCamera(*channel, data.liveCameras[static_cast<size_t>(i)]);
        data.liveCameras[static_cast<size_t>(i)].liveChannel = channel.get();
        channels.push_back(std::move(channel));
    }
    for (int i = 0; i < 2; ++i) EXPECT_EQ(channels[static_cast<size_t>(i)]->playState, 1) << names[i];

    const fs::path settingsFolder = keep / "client";
    fs::create_directories(settingsFolder);
    client::CClientSettings settings(settingsFolder.string(), "");
    client::BroadcastContext context;
    context.data = &data;
    context.settings = &settings;
    context.serverAddresses = [] { return std::vector<std::string>{"127.0.0.1"}; };
    client::CTalkBackService service(context, nullptr);

    Clock::time_point pressed{};
    QTimer::singleShot(0, [&] {
        ASSERT_TRUE(service.Open());
        service.Open()->grab().save(QString::fromStdString((keep / "talkback_dialog.png").string()));
        pressed = Clock::now();
        service.Open()->OnStartStop();
        service.Open()->reject();
    });
    service.DoModal();
    const auto bytesOf = [&](int i) { return cameras[static_cast<size_t>(i)].TalkBackBytes(); };
    ASSERT_TRUE(WaitFor([&] { return bytesOf(0) >= 48000 && bytesOf(1) >= 48000; }, 20000))
        << bytesOf(0) << " and " << bytesOf(1) << " bytes";

    // Stop from the reopened dialog ends both.
    QTimer::singleShot(0, [&service] {
        EXPECT_EQ(service.Open()->Button(client::CBroadcast::kStartStop)->text(), "Stop");
        service.Open()->OnStartStop();
        service.Open()->reject();
    });
    service.DoModal();
    EXPECT_EQ(settings.talkBackRunning, 0);
    // Once stopped, what is still in flight arrives and the counts hold
    // still; a camera still talked to grows by 48000 bytes a second.
    std::size_t last = 0;
    QElapsedTimer still;
    still.start();
    EXPECT_TRUE(WaitFor(
        [&] {
            const std::size_t now = bytesOf(0) + bytesOf(1);
            if (now != last) last = now, still.restart();
            return still.elapsed() >= 300;
        },
        10000))
        << "talk-back goes on after Stop";

    // The log: "<camera> <first byte ms after Start> <bytes> <type>".
    std::ofstream log(keep / "log.txt");
    Clock::time_point first[2];
    for (int i = 0; i < 3; ++i) {
        auto& camera = cameras[static_cast<size_t>(i)];
        const auto sessions = camera.TalkBackSessions();
        const auto chunks = camera.TalkBackChunks();
        const std::string bytes = Bytes(camera);
        std::ofstream(keep / ("camera-" + std::to_string(i + 1) + ".raw"), std::ios::binary) << bytes;
        if (i == 2) {
            EXPECT_TRUE(sessions.empty()) << "a camera that is not open got talk-back";
            continue;
        }
        ASSERT_EQ(sessions.size(), 1u) << names[i];
        EXPECT_EQ(sessions[0].type, 0);
        EXPECT_TRUE(sessions[0].accepted);
        ASSERT_FALSE(chunks.empty());
        first[i] = chunks.front().arrival;
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(first[i] - pressed).count();
        log << i + 1 << ' ' << ms << ' ' << bytes.size() << ' ' << sessions[0].type << '\n';

        std::vector<double> decoded;
        for (const char byte : bytes) decoded.push_back(common::MuLawToLinear(static_cast<std::uint8_t>(byte)));
        const auto match = media_test::MatchTone(decoded, tone, 48000);
        std::printf("%s: first byte %lld ms after Start, %zu bytes, tone %.1f Hz, SNR %.1f dB\n", names[i],
                    static_cast<long long>(ms), bytes.size(), match.hz, match.snrDb);
        EXPECT_NEAR(match.hz, 1000, 5) << names[i];
        EXPECT_GT(match.snrDb, 30) << names[i];
    }
    // North first; South's start waited half a second after North's, so its
    // first byte cannot come sooner than that after the button.
    EXPECT_LT(first[0], first[1]);
    EXPECT_GE(first[1] - pressed, std::chrono::milliseconds(client::CTalkBackChain::kGapMs));

    for (auto& channel : channels) {
        channel->Stop();
        channel->WakeToStop();
        channel->JoinConsole();
    }
    for (auto& camera : cameras) camera.Stop();
}

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // The player control's settings (the capture device) stay in the build folder.
    setenv("XDG_CONFIG_HOME", (fs::current_path() / "talkback_config").c_str(), 1);
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
