// Group talk-back: the two trees, moving cameras, groups and servers, and the
// chain of starts 500 ms apart that outlives the dialog.

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <unistd.h>

#include "client/LiveChannel.h"
#include "client/ui/Broadcast.h"
#include "tests/client/LiveViewFakes.h"

using namespace client;
namespace fs = std::filesystem;

namespace {

// Runs the event loop until done() holds or timeoutMs pass.
bool WaitFor(const std::function<bool()>& done, int timeoutMs) {
    // The condition is tested before any event runs, so one that already holds returns at once.
    // Pumping events here is what lets timers on this thread fire; a plain sleep would stall the
    // chain being waited for.
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// What one camera's player was asked, with the time of each start.
struct TalkLog {
    // Both vectors grow together in StartInterPhone, so entry i of startMs is the time of entry i
    // of starts.
    std::vector<std::string> starts;
    std::vector<qint64> startMs;
    int stops = 0;
};

// Only the two interphone calls are recorded; the rest are empty or return a fixed number. The log
// and clock are held by reference and must outlive the player.
struct TalkPlayer : ILivePlayer {
    TalkPlayer(TalkLog& log, const QElapsedTimer& clock) : log_(log), clock_(clock) {}
    void Show(bool) override {}
    std::int64_t Handle() const override { return 0; }
    void SetSource(const std::string&) override {}
    void SetAccountsPassword(const std::string&, const std::string&) override {}
    int Play() override { return 1; }
    void Stop() override {}
    void SetStopState(int) override {}
    void ShowOcx(int) override {}
    void ShowTime2(int, int, int, std::uint32_t, int) override {}
    void ShowOSD(int, int, int, std::uint32_t, int, const std::string&) override {}
    void ShowMDRegion(int) override {}
    void StartEventChannel() override {}
    void StopEventChannel() override {}
    int SnapShot(int, int, int, const std::string&) override { return 0; }
    void SetEnableRescaleColor(int) override {}
    void SetDisconnectionTimeOut(int) override {}
    void SetEnableAudio(int) override {}
    int FrameRate() override { return 0; }
    int BitRate() override { return 0; }
    void PtzControl(const std::string&) override {}
    int StartInterPhone(const std::string& peer) override {
        log_.starts.push_back(peer);
        // All players read the same clock, so the times of different cameras can be subtracted
        // from each other.
        log_.startMs.push_back(clock_.elapsed());
        return 1;
    }
    // The comma expression counts the stop first and then returns 1.
    int StopInterPhone() override { return ++log_.stops, 1; }
    TalkLog& log_;
    const QElapsedTimer& clock_;
};

struct TalkFactory : ILiveControlFactory {
    TalkFactory(std::array<TalkLog, 4>& logs, const QElapsedTimer& clock) : logs_(logs), clock_(clock) {}
    // The id is also the index into logs_, so it must lie between 0 and 3. The first use of
    // others_[id] creates the window states for the other four controls.
    LiveControls Create(int id) override {
        LiveControls c;
        c.player = std::make_unique<TalkPlayer>(logs_[static_cast<std::size_t>(id)], clock_);
        c.pelvane = std::make_unique<live_test::FakePelvane>(others_[id][0], 0);
        c.card = std::make_unique<live_test::FakeDevice>(others_[id][1], 0);
        c.dvr = std::make_unique<live_test::FakeDevice>(others_[id][2], 0);
        c.trunix = std::make_unique<live_test::FakeTrunix>(others_[id][3], 0);
        return c;
    }
    std::array<TalkLog, 4>& logs_;
    const QElapsedTimer& clock_;
    // A std::map does not move its elements when others are added, so a reference to the states of
    // channel 0 stays valid after channels 1 and 3 are created.
    std::map<int, std::array<live_test::WindowState, 4>> others_;
};

// Address and port both follow from the id, so the peer string in a log names its camera: id 1
// gives port 8001.
ClientCameraRecord Camera(int id, int group, int pos, const std::string& name, const std::string& server) {
    ClientCameraRecord camera;
    camera.id = id;
    camera.groupId = group;
    camera.position = pos;
    camera.name = name;
    camera.address = "10.1.0." + std::to_string(id);
    camera.cameraPort = 8000 + id;
    camera.serverAddress = server;
    return camera;
}

// Group ids are unique only within one server: the fixture uses id 1 for both Gate and Hall, and
// the server address tells them apart.
ClientGroupRecord Group(int id, const std::string& name, const std::string& server) {
    ClientGroupRecord group;
    group.row.ID = id;
    group.row.GroupName = name;
    group.serverAddress = server;
    return group;
}

class TalkBack : public ::testing::Test {
  protected:
    // Members initialise in declaration order, so folder_ is ready for settings_, whose comma
    // expression creates the folder before passing on its path. The process id in the name keeps
    // parallel runs apart.
    TalkBack()
        : folder_(fs::temp_directory_path() / ("talkback_" + std::to_string(::getpid()))),
          settings_((fs::create_directories(folder_), folder_.string()), ""),
          data_(folder_.string()),
          factory_(logs_, clock_) {
        // The clock has to run before any player asks for the elapsed time, which is undefined for
        // a timer that was never started.
        clock_.start();
        data_.groups = {Group(1, "Gate", "127.0.0.1"), Group(2, "Empty", "127.0.0.1"), Group(1, "Hall", "127.0.0.2")};
        data_.liveCameras = {Camera(1, 1, 0, "North", "127.0.0.1"), Camera(2, 1, 1, "South", "127.0.0.1"),
                             Camera(3, 1, 2, "West", "127.0.0.1"), Camera(4, 1, 0, "Lift", "127.0.0.2")};
        // Cameras 1 and 2 play in the grid; 3 is not open; 4 is on the second server, open.
        for (int i : {0, 1, 3}) {
            // The index i serves as channel id, log index and position in liveCameras, so camera
            // id 4 (Lift) records into logs_[3].
            auto channel = std::make_unique<CLiveChannel>(&environment_);
            EXPECT_EQ(channel->Create(factory_, i), CLiveChannel::CreateResult::Ok);
            // Set by hand, so the camera counts as playing without any stream.
            channel->playState = 1;
            // liveCameras gets a plain pointer while channels_ owns the object. Moving the
            // unique_ptr into the vector does not change the object's address.
            data_.liveCameras[static_cast<std::size_t>(i)].liveChannel = channel.get();
            channels_.push_back(std::move(channel));
        }
        context_.data = &data_;
        context_.settings = &settings_;
        context_.serverAddresses = [] { return std::vector<std::string>{"127.0.0.1", "127.0.0.2"}; };
    }
    // Each channel is told to stop before it is joined, so the join does not wait for work nobody
    // ended. The folder goes last.
    ~TalkBack() override {
        for (auto& channel : channels_) {
            channel->WakeToStop();
            channel->JoinConsole();
        }
        fs::remove_all(folder_);
    }

    // The iterator visits each parent before its children, so the flat list shows the tree from
    // top to bottom. Each entry is "text:image", which checks label and icon together.
    static QStringList Texts(QTreeWidget* tree) {
        QStringList texts;
        for (QTreeWidgetItemIterator it(tree); *it; ++it)
            texts << QString("%1:%2").arg((*it)->text(0)).arg(CBroadcast::ImageOf(*it));
        return texts;
    }
    // Without the recursive flag only top-level rows would be searched, and groups and cameras lie
    // below them. The result is null when nothing matches.
    static QTreeWidgetItem* Find(QTreeWidget* tree, const QString& text) {
        const auto items = tree->findItems(text, Qt::MatchExactly | Qt::MatchRecursive);
        return items.isEmpty() ? nullptr : items.first();
    }

    fs::path folder_;
    CClientSettings settings_;
    CServerData data_;
    LiveEnvironment environment_;
    QElapsedTimer clock_;
    // Declared before channels_, so the players inside the channels are destroyed while the log
    // and clock they refer to still exist.
    std::array<TalkLog, 4> logs_;
    TalkFactory factory_;
    std::vector<std::unique_ptr<CLiveChannel>> channels_;
    BroadcastContext context_;
};

TEST_F(TalkBack, TreesListServersGroupsAndCamerasAndMovesFollowTheSelectedLevel) {
    // Declared before the dialog, which uses it through the context, so it is also destroyed after
    // the dialog.
    CTalkBackChain chain(&data_);
    context_.chain = &chain;
    CBroadcast dialog(context_);
    EXPECT_EQ(dialog.windowTitle(), "Group Broadcast");
    EXPECT_EQ(dialog.Button(CBroadcast::kStartStop)->text(), "Start");
    // The channel number is the position plus one, counted per group, so North and Lift are both
    // CH-01. West, which is not open, shows image 5 where open cameras show 2, and the group
    // without cameras shows 6 instead of 1.
    EXPECT_EQ(Texts(dialog.LeftTree()),
              QStringList({"127.0.0.1:0", "Gate:1", "CH-01-North:2", "CH-02-South:2", "CH-03-West:5", "Empty:6",
                           "127.0.0.2:0", "Hall:1", "CH-01-Lift:2"}));
    // No camera is chosen yet, but the right tree still lists each server and group, all groups
    // with the empty image.
    EXPECT_EQ(Texts(dialog.RightTree()), QStringList({"127.0.0.1:0", "Gate:6", "Empty:6", "127.0.0.2:0", "Hall:6"}));

    // Nothing selected: nothing moves.
    dialog.MoveRight();
    EXPECT_EQ(Texts(dialog.RightTree()).size(), 5);

    // One camera, then a whole server.
    dialog.LeftTree()->setCurrentItem(Find(dialog.LeftTree(), "CH-02-South"));
    // Clicking the real button also proves that it is connected to the move; the later moves call
    // the method directly.
    dialog.Button(CBroadcast::kMoveRight)->click();
    EXPECT_EQ(data_.liveCameras[1].talkBackChosen, 1);
    EXPECT_TRUE(Find(dialog.RightTree(), "CH-02-South"));
    // South has already moved, so the server row must bring over the remaining cameras, including
    // West, although it is not open.
    dialog.LeftTree()->setCurrentItem(Find(dialog.LeftTree(), "127.0.0.1"));
    dialog.MoveRight();
    for (int i : {0, 1, 2}) EXPECT_EQ(data_.liveCameras[static_cast<std::size_t>(i)].talkBackChosen, 1) << i;
    EXPECT_EQ(data_.liveCameras[3].talkBackChosen, 0);

    // A group back to the left: its cameras, not the other server's.
    dialog.RightTree()->setCurrentItem(Find(dialog.RightTree(), "Gate"));
    dialog.MoveLeft();
    for (int i : {0, 1, 2}) EXPECT_EQ(data_.liveCameras[static_cast<std::size_t>(i)].talkBackChosen, 0) << i;
    // The group row itself stays in the right tree after its last camera has left.
    EXPECT_EQ(Find(dialog.RightTree(), "Gate")->childCount(), 0);
}

TEST_F(TalkBack, StartsOpenChosenCamerasHalfASecondApartAndTheChainOutlivesTheDialog) {
    // The service holds the chain, while the dialog exists only during DoModal; that is why the
    // starts can go on after it closes.
    CTalkBackService service(context_, nullptr);
    for (auto& camera : data_.liveCameras)
        if (camera.serverAddress == "127.0.0.1") camera.talkBackChosen = 1;

    // The dialog is closed right after Start; the chain goes on without it,
    // and the user interface stays live between the starts.
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
    ticker.start(50);
    // DoModal blocks in its own event loop, so the steps are queued beforehand and run inside it,
    // when Open() has a dialog to return. The reject ends that loop and lets DoModal return.
    QTimer::singleShot(0, [&service] {
        ASSERT_TRUE(service.Open());
        service.Open()->OnStartStop();
        EXPECT_EQ(service.Open()->Button(CBroadcast::kStartStop)->text(), "Stop");
        service.Open()->reject();
    });
    service.DoModal();
    EXPECT_EQ(settings_.talkBackRunning, 1);
    // The first start happens within OnStartStop itself; only the following ones wait for the gap.
    ASSERT_EQ(logs_[0].starts.size(), 1u);
    EXPECT_EQ(logs_[0].starts[0], "10.1.0.1:8001");
    EXPECT_TRUE(logs_[1].starts.empty());
    EXPECT_TRUE(service.Chain().Pending());
    const int ticksBefore = ticks;
    ASSERT_TRUE(WaitFor([this] { return logs_[1].starts.size() == 1; }, 10000));
    // Only the lower bound is checked, since a timer may fire late on a busy machine but must not
    // fire early.
    EXPECT_GE(logs_[1].startMs[0] - logs_[0].startMs[0], CTalkBackChain::kGapMs);
    EXPECT_GT(ticks, ticksBefore);
    EXPECT_FALSE(service.Chain().Pending());
    EXPECT_EQ(service.Chain().Started(), 2);  // West is not open; Lift is not chosen
    EXPECT_TRUE(logs_[3].starts.empty());

    // Reopened: the button says Stop, and Stop stops every open chosen camera.
    QTimer::singleShot(0, [&service] {
        // This is a new dialog, so its label has to come from state kept outside it.
        EXPECT_EQ(service.Open()->Button(CBroadcast::kStartStop)->text(), "Stop");
        service.Open()->OnStartStop();
        EXPECT_EQ(service.Open()->Button(CBroadcast::kStartStop)->text(), "Start");
        service.Open()->reject();
    });
    service.DoModal();
    EXPECT_EQ(settings_.talkBackRunning, 0);
    EXPECT_EQ(logs_[0].stops, 1);
    EXPECT_EQ(logs_[1].stops, 1);
    // Lift is open but was never chosen, so Stop must leave it alone.
    EXPECT_EQ(logs_[3].stops, 0);
}

TEST_F(TalkBack, StopDuringTheChainCancelsTheRestAndNoneChosenStillSwitchesToStop) {
    CTalkBackChain chain(&data_);
    context_.chain = &chain;
    CBroadcast dialog(context_);
    dialog.OnStartStop();  // nothing chosen
    // The running flag and the label switch even though no camera was started, so the next press
    // counts as a Stop.
    EXPECT_EQ(settings_.talkBackRunning, 1);
    EXPECT_EQ(dialog.Button(CBroadcast::kStartStop)->text(), "Stop");
    EXPECT_EQ(chain.Started(), 0);
    dialog.OnStartStop();
    EXPECT_EQ(settings_.talkBackRunning, 0);

    data_.liveCameras[0].talkBackChosen = data_.liveCameras[1].talkBackChosen = 1;
    dialog.OnStartStop();
    // No events have run since the press, which shows that the first start needs no timer.
    EXPECT_EQ(logs_[0].starts.size(), 1u);
    dialog.OnStartStop();  // before the second start is due
    EXPECT_FALSE(chain.Pending());
    QElapsedTimer waited;
    waited.start();
    // The result is ignored on purpose: the call only runs the event loop 200 ms past the gap, so
    // a start left in the chain would have fired by then.
    WaitFor([&waited] { return waited.elapsed() > CTalkBackChain::kGapMs + 200; }, 5000);
    EXPECT_TRUE(logs_[1].starts.empty());
    // Exactly one stop: the earlier Stop, pressed with nothing chosen, did not reach this camera.
    EXPECT_EQ(logs_[0].stops, 1);
}

}  // namespace

int main(int argc, char** argv) {
    // Qt widgets need the application object before the first of them is built, so it is created
    // ahead of the tests and lives until they have all run.
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
