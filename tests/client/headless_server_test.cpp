// The client core against the real recording server: a data folder made
// with kelvasto's own options (two groups, two cameras on a simulated camera,
// a guard allowed one group) and its data layer (two e-maps with pictures),
// then `kelvasto --headless` on it. The client logs in on 127.0.0.2, fetches
// the tables, and plays a fetched camera with the real player control,
// straight from the camera and through the server's relay.

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "client/LiveChannel.h"
#include "client/ServerData.h"
#include "client/ui/LivePlayerAdapter.h"
#include "platform/Socket.h"
#include "server/AdoConnection.h"
#include "server/ServerSettings.h"
#include "sim/SimCameraHttp.h"
#include "tests/player/PlayerTestSupport.h"
#include "tests/server/ServerTestSupport.h"

// Runs the built server as a separate process and checks the client classes against it from login
// to painted picture. Simulated cameras serve a forged stream, command runs and direct database
// writes fill a temporary home folder, and only then is the server spawned on it. CServerData logs
// in, fetches the tables and cuts them down by permission. One fetched row becomes the record that
// drives CLiveChannel, whose painted frames are compared with the forged source, once per route.
extern char** environ;

namespace {

using namespace player_test;
using client::CServerData;
using client::LoginContext;

// Used as the key interval, for forging the stream and as BestMatch's loop length, so all three
// stay in step.
constexpr int kLoop = 10;

// Fills the control slots this test does not exercise. Its Play gives 0 while the test asserts 1
// from the channel, so a stub's result cannot pass for the player's.
struct Inert : client::IPelvaneWindow, client::ITrunixWindow, client::IDeviceWindow {
    void Show(bool) override {}
    std::int64_t Handle() const override { return 0; }
    void SetSource(const std::string&) override {}
    void SetAccountsPassword(const std::string&, const std::string&) override {}
    int Play(int) override { return 0; }
    int Play() override { return 0; }
    void Stop() override {}
    int SnapShot(int, int, int, const std::string&) override { return 0; }
    void ShowOSD(int, const std::string&) override {}
    int GetDecFps() override { return 0; }
    int GetRcvBps() override { return 0; }
    int Open(const std::string&) override { return 0; }
    int Close(int) override { return 0; }
    int SetAudio(int) override { return 0; }
    void SetEnableAudio(int) override {}
    void PtzControl(int, int) override {}
};

struct PlayerFactory : client::ILiveControlFactory {
    explicit PlayerFactory(QWidget* parent) : parent_(parent) {}
    client::LiveControls Create(int) override {
        client::LiveControls controls;
        auto control = client::CreatePlayerControl(parent_, VIDREL_LIBRARY);
        if (control) {
            control->resize(720, 576);
            // Read before std::move empties the pointer. This copy does not own the control and is
            // usable only while the adapter keeps it alive.
            player = control.get();
            controls.player = std::make_unique<client::CLivePlayerAdapter>(std::move(control));
        }
        controls.pelvane = std::make_unique<Inert>();
        controls.card = std::make_unique<Inert>();
        controls.dvr = std::make_unique<Inert>();
        controls.trunix = std::make_unique<Inert>();
        return controls;
    }
    QWidget* parent_;
    player::CVidrelcontrolctrl1* player = nullptr;
};

// Goes through the shell, which splits arguments into words while the quotes keep home whole. The
// result is std::system's wait status; 0 means the command ran and exited with 0.
int Kelvasto(const std::string& home, const std::string& arguments) {
    const std::string command = std::string(KELVASTO) + " --home '" + home + "' " + arguments;
    return std::system(command.c_str());
}

// A port nobody listens on just now (for the server's relay).
int FreePort() {
    // Port 0 lets the kernel choose, and LocalPort reads the choice back.
    platform::Socket probe = platform::Socket::Listen(htonl(INADDR_LOOPBACK), 0, 1);
    return probe.LocalPort();
}

class HeadlessServer {
  public:
    // Starts kelvasto --headless; Port() is 0 when it did not come up.
    explicit HeadlessServer(const std::string& home) {
        int out[2];
        if (::pipe(out) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The child's standard output becomes the pipe's write end, which is how the port it chose
        // for "--port 0" gets back here.
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        const char* argv[] = {KELVASTO, "--headless", "--home", home.c_str(), "--port", "0", nullptr};
        const bool spawned =
            posix_spawn(&pid_, KELVASTO, &actions, nullptr, const_cast<char**>(argv), environ) == 0;
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        // The parent's own write end is closed by now. Were it still open, the fgets loop below
        // would never see end of file if the server exited early, and the test would hang.
        lines_ = ::fdopen(out[0], "r");
        if (!spawned) return;
        char line[256];
        // Blocks until the announcement arrives or output ends; in the latter case port_ keeps its
        // 0.
        while (std::fgets(line, sizeof line, lines_)) {
            if (std::sscanf(line, "remote access listening on port %d", &port_) == 1) break;
        }
    }
    ~HeadlessServer() {
        // The guard matters: kill with pid -1 would signal every process this user may signal. The
        // pipe is closed only after the wait, so the server can still write while shutting down
        // without hitting a broken pipe.
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
        if (lines_) std::fclose(lines_);
    }
    int Port() const { return port_; }

  private:
    pid_t pid_ = -1;
    FILE* lines_ = nullptr;
    int port_ = 0;
};

TEST(HeadlessServer, LoginFetchesAndLiveCameraDirectAndThroughTheRelay) {
    // Two cameras (a camera address is one row of the table).
    sim::ForgeOptions options;
    options.resolutionIndex = 2;  // 720 x 576: the time overlay covers little of it
    options.keyInterval = kLoop;
    const auto stream = sim::CSimCameraHttp::ForgeFramed(options, kLoop);
    sim::CSimCameraHttp camera, second;
    for (auto* c : {&camera, &second}) {
        c->SetAccount("admin", "admin");
        c->SetFrameRate(25);
        c->SetFramedStream(stream);
        ASSERT_TRUE(c->Start());
    }
    const std::string cameraAt = "127.0.0.1:" + std::to_string(camera.Port());
    const std::string secondAt = "127.0.0.1:" + std::to_string(second.Port());

    servertest::TempDir home, clientDir;
    // Child processes inherit these variables, so secrets stay out of the command lines. The
    // logins further down use the same first-admin and watch-only.
    setenv("KELVASTO_ADMIN_PASSWORD", "first-admin", 1);
    setenv("KELVASTO_CAMERA_USER", "admin", 1);
    setenv("KELVASTO_CAMERA_PASSWORD", "admin", 1);
    setenv("KELVASTO_USER_PASSWORD", "watch-only", 1);
    ASSERT_EQ(Kelvasto(home.Path(), "--add-group Yard"), 0);
    // Door is added without a group and Gate goes into Yard, so a guard granted only Yard must
    // later see Gate and not Door.
    ASSERT_EQ(Kelvasto(home.Path(), "--add-camera 0 " + cameraAt + " Door --mac 00:11:22:33:44:01"), 0);
    ASSERT_EQ(
        Kelvasto(home.Path(), "--add-camera 0 " + secondAt + " Gate --group Yard --mac 00:11:22:33:44:02"),
        0);
    ASSERT_EQ(Kelvasto(home.Path(), "--add-user guard 1"), 0);
    ASSERT_EQ(Kelvasto(home.Path(), "--grant guard Yard"), 0);
    {
        // E-maps have no option: the data layer writes them.
        server::CAdoConnection db;
        ASSERT_TRUE(db.Open(home.File("Tessarium.db")));
        for (const char* name : {"Site", "Floor"})
            ASSERT_TRUE(db.Execute(
                "INSERT INTO VIEW_EMap (ParentID, EMapName, EMapLevel, EMapX, EMapY) VALUES (?, ?, ?, ?, ?)",
                {std::int64_t{0}, std::string(name), std::int64_t{1}, std::int64_t{0}, std::int64_t{0}}));
        std::filesystem::create_directories(home.File("EMap"));
        // The explicit length carries the embedded zero byte; built from a plain C string, the
        // content would end after six bytes.
        servertest::WriteFile(home.File("EMap/1.jpg"), std::string("\xFF\xD8site\0map\xFF\xD9", 13));
        std::string big(300000, '\0');
        // i * 7 alone repeats every 256 bytes; the i / 251 term shifts each round, so byte 0 is 0
        // but byte 256 is 1 (1793 mod 256). A lost or swapped block therefore shows up in the
        // comparison.
        for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 + i / 251);
        servertest::WriteFile(home.File("EMap/2.jpg"), big);
        // The relay on a free port rather than the usual one.
        server::CServerSettings settings(home.Path(), nullptr);
        // Reading first keeps the other settings as they were when the file is written back with
        // the new port.
        settings.ReadFile();
        settings.transferPort = FreePort();
        ASSERT_TRUE(settings.WriteFile());
    }

    // Spawned only after the block above has closed its database connection and written the
    // settings.
    HeadlessServer kelvasto(home.Path());
    ASSERT_GT(kelvasto.Port(), 0) << "kelvasto --headless did not come up";
    LoginContext login;
    login.serverAddress = "127.0.0.2";
    login.commandPort = kelvasto.Port();
    CServerData data(clientDir.Path());
    data.FetchGroups(login);
    EXPECT_TRUE(data.groupRows.empty()) << "nothing before a login";

    common::UserRow user;
    login.user = "admin";
    login.password = "wrong";
    EXPECT_FALSE(data.Login(login, user));
    login.password = "first-admin";
    ASSERT_TRUE(data.Login(login, user));
    EXPECT_EQ(user.USER_Group, 0);
    data.FetchGroups(login);
    data.FetchCameras(login);
    data.FetchPermissions(login);
    data.FetchEMaps(login);
    // Comes after the fetches because it works on the rows they brought in; for the guard below it
    // leaves one group and one camera.
    data.ApplyPermissions();
    // Only Yard was added above, so the second group is one the server's data already had.
    EXPECT_EQ(data.groupRows.size(), 2u);
    ASSERT_EQ(data.cameraRows.size(), 2u);
    ASSERT_EQ(data.emapRows.size(), 2u);
    // Ids 1 and 2 are the two rows inserted above and also name the picture files; cmp exits with
    // 0 only when the bytes are identical.
    for (int id : {1, 2}) {
        const std::string cmp = "cmp " + data.EMapPicturePath("127.0.0.2", id) + " " +
                                home.File("EMap/" + std::to_string(id) + ".jpg");
        EXPECT_EQ(std::system(cmp.c_str()), 0) << cmp;
    }
    const auto door = std::find_if(data.cameraRows.begin(), data.cameraRows.end(),
                                   [](const common::CameraRow& row) { return row.CameraName == "Door"; });
    ASSERT_NE(door, data.cameraRows.end());
    const client::ClientCameraRecord record = data.CameraRowToRecord(*door, login);

    {
        // A separate object keeps the admin's rows intact, while user is overwritten by this
        // login.
        CServerData guardData(clientDir.Path());
        LoginContext guard = login;
        guard.user = "guard";
        guard.password = "watch-only";
        ASSERT_TRUE(guardData.Login(guard, user));
        EXPECT_EQ(user.USER_Group, 1);
        guardData.FetchGroups(guard);
        guardData.FetchCameras(guard);
        guardData.FetchPermissions(guard);
        guardData.ApplyPermissions();
        ASSERT_EQ(guardData.groupRows.size(), 1u);
        EXPECT_EQ(guardData.groupRows[0].GroupName, "Yard");
        ASSERT_EQ(guardData.cameraRows.size(), 1u);
        EXPECT_EQ(guardData.cameraRows[0].CameraName, "Gate");
    }

    // The fetched camera, straight from the camera as a login to the server
    // at 127.0.0.1 gives it, then as fetched from 127.0.0.2: a server that is
    // not a private address in front of a camera that is one plays the camera
    // through the server's relay.
    QWidget parent;
    parent.resize(720, 576);
    for (const bool relay : {false, true}) {
        PlayerFactory factory(&parent);
        client::LiveEnvironment environment;
        // Declared after the environment it points to, so it is destroyed first.
        client::CLiveChannel channel(&environment);
        ASSERT_EQ(channel.Create(factory, 6000), client::CLiveChannel::CreateResult::Ok);
        parent.show();
        channel.camera = record;
        if (!relay) channel.camera.serverAddress = "127.0.0.1";
        channel.sourceKind = record.sourceKind;
        channel.user = record.user;
        channel.password = record.password;
        channel.SetUrl(record.address + ":" + std::to_string(record.cameraPort));
        if (relay) {
            // rfind with position 0 can match only at the start, so this checks the prefix and
            // leaves the rest of the relay's path open.
            EXPECT_EQ(channel.SourceString().rfind(
                          "http://127.0.0.2:" + std::to_string(record.transferPort) + "/", 0),
                      0u)
                << "the relay's address and port";
        } else {
            EXPECT_EQ(channel.SourceString(), "http://" + cameraAt + "/vdata.v");
        }
        channel.ShowActive(1, true);
        ASSERT_EQ(channel.Play(), 1) << (relay ? "relay" : "direct");
        double psnr = 0;
        QImage shown;
        // Polls because decoding starts some time after Play. shown and psnr live outside the
        // lambda, so the last attempt feeds the failure message and the saved picture.
        ASSERT_TRUE(WaitFor(
            [&] {
                shown = GrabPainted(*factory.player->ControlWidget());
                return BestMatch(shown, 720, 576, kLoop, &psnr) >= 0 && psnr > 30.0;
            },
            30000))
            << (relay ? "relay" : "direct") << ": best PSNR " << psnr;
        shown.save(relay ? "headless_server_relay.png" : "headless_server_direct.png");
        std::printf("fetched camera %s: PSNR against the source %.2f dB\n",
                    relay ? "through the relay" : "direct", psnr);
        channel.Stop();
    }
    camera.Stop();
    second.Stop();
}

}  // namespace

int main(int argc, char** argv) {
    // The final 0 keeps a platform already set in the environment. It has to precede QApplication,
    // which picks its platform plugin on construction.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
