// The e-map's camera view and group window on recording controls: which
// control plays each kind, the group's binding and grid, selection, drag
// swaps and the single view.

#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <filesystem>
#include <memory>
#include <unistd.h>

#include "client/LiveChannel.h"
#include "client/TessariumApp.h"
#include "client/emap/EMapShowViewDlg.h"
#include "client/emap/VidrelEMapCtrlDlg.h"

using namespace client;
namespace fs = std::filesystem;

namespace {

using Log = std::vector<std::string>;

// What every recording control keeps: its log, name, handle and visibility.
struct Shown {
    // The log is held by reference and shared by the controls, so their calls land in one list in
    // true order. The log must outlive them.
    Shown(Log& log, std::string name, std::int64_t handle) : log_(log), name_(std::move(name)), handle_(handle) {}
    virtual ~Shown() = default;
    // Not virtual: the recording controls below override their interface's Show and Handle and
    // forward here, which also settles the name clash between their two bases.
    void Show(bool show) { visible = show; }
    std::int64_t Handle() const { return handle_; }
    void Note(const std::string& call) { log_.push_back(name_ + " " + call); }
    Log& log_;
    std::string name_;
    std::int64_t handle_;
    bool visible = false;
};

struct RecPlayer : ILivePlayer, Shown {
    using Shown::Shown;
    void Show(bool show) override { Shown::Show(show); }
    std::int64_t Handle() const override { return Shown::Handle(); }
    void SetSource(const std::string& s) override { Note("source " + s); }
    // Only the user name is logged, so the expected lists hold "account op" and the password goes
    // unchecked.
    void SetAccountsPassword(const std::string& u, const std::string&) override { Note("account " + u); }
    // The comma operator logs the call first and then returns 1 as the result.
    int Play() override { return Note("play"), 1; }
    void Stop() override { Note("stop"); }
    // Calls with an empty body stay out of the log, so the exact comparisons in the tests do not
    // depend on them.
    void SetStopState(int) override {}
    void ShowOcx(int) override {}
    void ShowTime2(int, int, int, std::uint32_t, int) override { Note("time"); }
    void ShowOSD(int, int, int, std::uint32_t, int, const std::string& t) override { Note("osd " + t); }
    void ShowMDRegion(int m) override { Note("md " + std::to_string(m)); }
    void StartEventChannel() override { Note("events"); }
    void StopEventChannel() override {}
    int SnapShot(int, int, int, const std::string&) override { return 0; }
    void SetEnableRescaleColor(int) override {}
    void SetDisconnectionTimeOut(int) override {}
    void SetEnableAudio(int) override {}
    int FrameRate() override { return 0; }
    int BitRate() override { return 0; }
    void PtzControl(const std::string&) override {}
};

struct RecPelvane : IPelvaneWindow, Shown {
    using Shown::Shown;
    void Show(bool show) override { Shown::Show(show); }
    std::int64_t Handle() const override { return Shown::Handle(); }
    void SetSource(const std::string& s) override { Note("source " + s); }
    void SetAccountsPassword(const std::string& u, const std::string&) override { Note("account " + u); }
    // The rate is part of the entry, so the test sees the 30 that is passed for kind 1.
    int Play(int rate) override { return Note("play " + std::to_string(rate)), 1; }
    void Stop() override { Note("stop"); }
    int SnapShot(int, int, int, const std::string&) override { return 0; }
    void ShowOSD(int, const std::string& t) override { Note("osd " + t); }
    int GetDecFps() override { return 0; }
    int GetRcvBps() override { return 0; }
    void PictureOperation(int command) override { Note("operation " + std::to_string(command)); }
};

// Stands in for both the card and the DVR window; the name given by the factory tells their
// entries apart.
struct RecDevice : IDeviceWindow, Shown {
    using Shown::Shown;
    void Show(bool show) override { Shown::Show(show); }
    std::int64_t Handle() const override { return Shown::Handle(); }
    void SetSource(const std::string& s) override { Note("source " + s); }
    void SetAccountsPassword(const std::string& u, const std::string&) override { Note("account " + u); }
    int Play() override { return Note("play"), 1; }
    void Stop() override { Note("stop"); }
    int SnapShot(int, int, int, const std::string&) override { return 0; }
    void ShowOSD(int, const std::string& t) override { Note("osd " + t); }
    void SetEnableAudio(int) override {}
    void PtzControl(int, int) override {}
    void SetVideoSource(std::int64_t w) override { Note("video source " + std::to_string(w)); }
    void SetDeviceType(int t) override { Note("type " + std::to_string(t)); }
};

// Logs nothing and has no Shown base, so the tests cannot see calls made on it.
struct RecTrunix : ITrunixWindow {
    void Show(bool) override {}
    std::int64_t Handle() const override { return 0; }
    int Open(const std::string&) override { return 0; }
    int Close(int) override { return 0; }
    int SetAudio(int) override { return 0; }
};

struct RecFactory : ILiveControlFactory {
    explicit RecFactory(Log& log) : log_(log) {}
    // The offsets keep the handles of one channel's controls apart: id 3 gives player 3, pelvane
    // 203, card 403 and dvr 603. They stay unique across channels while ids are below 200, which
    // lets a press be traced to its tile by handle.
    LiveControls Create(int id) override {
        LiveControls c;
        c.player = std::make_unique<RecPlayer>(log_, "player", id);
        c.pelvane = std::make_unique<RecPelvane>(log_, "pelvane", id + 200);
        c.card = std::make_unique<RecDevice>(log_, "card", id + 400);
        c.dvr = std::make_unique<RecDevice>(log_, "dvr", id + 600);
        c.trunix = std::make_unique<RecTrunix>();
        return c;
    }
    Log& log_;
};

// Position and channel are zero-based, so 4 and 2 appear in the on-screen text as NO-05 and CH-03.
ClientCameraRecord Camera(int kind, int group = 1, const std::string& name = "Gate") {
    ClientCameraRecord camera;
    camera.sourceKind = kind;
    camera.groupId = group;
    camera.position = 4;
    camera.dvrChannel = 2;
    camera.name = name;
    camera.address = "10.0.0.9";
    camera.cameraPort = 8080;
    camera.user = "op";
    camera.serverAddress = "127.0.0.1";
    return camera;
}

TEST(EMapCameraView, EachKindPlaysOnItsOwnControlAndKindSevenStartsNothing) {
    // Declared before the view, so it is still there when the view and its controls are destroyed.
    Log log;
    EMapWindowsContext context;
    context.makeFactory = [&log](QWidget*, platform::WindowId) { return std::make_unique<RecFactory>(log); };
    // A fixed value that must come back in the card's "video source 77" entry, between account and
    // play.
    context.cardSource = [](const ClientCameraRecord&) { return std::int64_t{77}; };
    CEMapShowViewDlg view(context);
    const struct {
        int kind;
        const char* shown;
        Log calls;
    } cases[] = {
        {0, "player", {"player source http://10.0.0.9:8080/vdata.v", "player account op", "player play", "player time",
                       "player md 2", "player events", "player osd NO-05-Gate"}},
        {2, "player", {"player source http://10.0.0.9:8080/vdata2.v", "player account op", "player play", "player time",
                       "player md 2", "player events", "player osd NO-05-CH-03-Gate"}},
        {1, "pelvane", {"pelvane source http://10.0.0.9:8080/nph-mjpeg.cgi?0", "pelvane account op", "pelvane play 30",
                        "pelvane osd NO-05-Gate"}},
        {3, "card", {"card source http://10.0.0.9:8080/ddata2.v", "card account op", "card video source 77", "card play",
                     "card osd NO-05-Gate"}},
        {5, "dvr", {"dvr type 1", "dvr source http://10.0.0.9:8080/vdata2.v", "dvr account op", "dvr play",
                    "dvr osd NO-05-CH-03-Gate"}},
        {7, "dvr", {}},  // nothing starts; the DVR window stays shown from before
    };
    // One view serves all the cases, so each also checks the change from the kind before; kind 7
    // relies on following kind 5.
    for (const auto& c : cases) {
        log.clear();
        view.ShowCamera(Camera(c.kind));
        // The bound of 4 keeps the copy inside a log that turns out shorter.
        const Log stops(log.begin(), log.begin() + std::min<std::ptrdiff_t>(4, std::ssize(log)));
        // Each change of camera first stops all four controls, whichever of them was playing.
        EXPECT_EQ(stops, (Log{"player stop", "pelvane stop", "card stop", "dvr stop"})) << c.kind;
        EXPECT_EQ(Log(log.begin() + 4, log.end()), c.calls) << c.kind;
        auto& controls = view.Controls();
        // A cast across from the interface to the recorder's other base; the reference form throws
        // if the control is of another type.
        EXPECT_EQ(dynamic_cast<Shown&>(*controls.player).visible, std::string(c.shown) == "player") << c.kind;
        EXPECT_EQ(dynamic_cast<Shown&>(*controls.pelvane).visible, std::string(c.shown) == "pelvane") << c.kind;
        EXPECT_EQ(dynamic_cast<Shown&>(*controls.dvr).visible, std::string(c.shown) == "dvr") << c.kind;
    }
    // The IP-camera window's menu only for kind 1; its items are the picture
    // operations, each labelled with what it does.
    EXPECT_EQ(view.PelvaneMenu(), nullptr);
    view.ShowCamera(Camera(1));
    const std::unique_ptr<QMenu> menu = view.PelvaneMenu();
    ASSERT_NE(menu, nullptr);
    std::vector<QString> texts;
    for (const QAction* action : menu->actions()) texts.push_back(action->text());
    EXPECT_EQ(texts, (std::vector<QString>{"Zoom In", "Zoom Out", "Move", "Pointer", "Original"}));
    log.clear();
    // A menu entry and a direct command must both end in the control's picture operation.
    menu->actions().at(0)->trigger();
    view.OnCommand(CEMapShowViewDlg::kMove);
    EXPECT_EQ(log, (Log{"pelvane operation 10001", "pelvane operation 10003"}));
}

class EMapGroup : public ::testing::Test {
  protected:
    // The context is filled in before the window is built from it. The size of 402x302 is chosen
    // so that a 4 x 4 grid divides into whole pixels.
    EMapGroup()
        : folder_(fs::temp_directory_path() / ("emap_group_" + std::to_string(::getpid()))),
          settings_((fs::create_directories(folder_), folder_.string()), ""),
          app_(&environment_),
          data_(folder_.string()) {
        context_.app = &app_;
        context_.data = &data_;
        context_.settings = &settings_;
        context_.controls.makeFactory = [this](QWidget*, platform::WindowId) {
            return std::make_unique<RecFactory>(log_);
        };
        context_.liveTimers = [this] { return &timers_; };
        // A null camera is noted as "(default)", so that case can be told from a named selection.
        context_.selectCamera = [this](const ClientCameraRecord* camera) {
            selected_.push_back(camera ? camera->name : "(default)");
        };
        window_ = std::make_unique<CVidrelEMapCtrlDlg>(context_);
        window_->resize(402, 302);
        window_->OnInitDialog();
    }
    ~EMapGroup() override {
        // The window goes first, while the app, data, timers and log it reaches are still whole;
        // the channels stop next, and the folder is removed last.
        window_.reset();
        app_.StopAllChannels();
        fs::remove_all(folder_);
    }
    // Appends to the list, with names starting again at C0 on each call, so C0 is the first camera
    // of the group in list order.
    void Cameras(int count, int group) {
        for (int i = 0; i < count; ++i) data_.liveCameras.push_back(Camera(0, group, "C" + std::to_string(i)));
    }
    ClientGroupRecord Group(int id) {
        ClientGroupRecord group;
        group.row.ID = id;
        group.serverAddress = "127.0.0.1";
        return group;
    }

    // Keeps only id and interval and never fires, so the tests can set running timers by hand and
    // see which ones were stopped or started.
    struct Timers : ITimerSet {
        void Start(int id, int ms) override { running[id] = ms; }
        void Stop(int id) override { running.erase(id); }
        bool Running(int id) const override { return running.count(id) != 0; }
        int Interval(int id) const override { return running.count(id) ? running.at(id) : 0; }
        std::map<int, int> running;
    };

    fs::path folder_;
    // Making the folder here, inside the initialiser, means it exists before the settings and the
    // data object that use it.
    CClientSettings settings_;
    LiveEnvironment environment_;
    CTessariumApp app_;
    CServerData data_;
    Log log_;
    Timers timers_;
    std::vector<std::string> selected_;
    GroupWindowContext context_;
    // Declared last, because it is built from the context and reaches the members above through
    // it.
    std::unique_ptr<CVidrelEMapCtrlDlg> window_;
};

TEST_F(EMapGroup, AGroupFillsTheFirstChannelsOnTheSmallestSquareAndOnlyItsOwnCameras) {
    // The side is the smallest n with n * n at least the camera count, up to 4: 5 cameras need 3,
    // 10 need 4, and of 17 only 16 are bound.
    const struct {
        int cameras;
        int side;
        int bound;
    } cases[] = {{1, 1, 1}, {2, 2, 2}, {5, 3, 5}, {9, 3, 9}, {10, 4, 10}, {17, 4, 16}};
    for (const auto& c : cases) {
        data_.liveCameras.clear();
        Cameras(c.cameras, 7);
        data_.liveCameras.push_back(Camera(0, 8, "other group"));
        ClientCameraRecord elsewhere = Camera(0, 7, "other server");
        elsewhere.serverAddress = "127.0.0.2";
        // Put at the front, so a match on the group number alone would place this camera in
        // channel 0 instead of C0.
        data_.liveCameras.insert(data_.liveCameras.begin(), elsewhere);
        window_->ShowGroup(Group(7));
        EXPECT_EQ(window_->Side(), c.side) << c.cameras;
        EXPECT_EQ(data_.emapVideoCount, c.bound) << c.cameras;
        EXPECT_EQ(window_->Channel(0).camera.name, "C0");
        EXPECT_EQ(window_->Channel(c.bound - 1).camera.name, "C" + std::to_string(c.bound - 1));
        // With 16 bound there is no following channel to look at.
        if (c.bound < 16) {
            EXPECT_EQ(window_->Channel(c.bound).GivenUrl(), "") << c.cameras;
        }
    }
    // Tiles: (402 - 2*4 - 2) / 4 = 98 wide, (302 - 10) / 4 = 73 high.
    EXPECT_EQ(window_->TileRect(5), QRect(102, 77, 98, 73));
    EXPECT_EQ(window_->TileAt(102, 77), 5);
    EXPECT_EQ(window_->TileAt(200, 77), -1);  // the right edge belongs to the gap
    EXPECT_EQ(window_->TileAt(202, 77), 6);
    EXPECT_EQ(window_->TileAt(1, 1), -1);
}

TEST_F(EMapGroup, DragSwapsTwoTilesUnlessItEndsOnTheSelectedOneAndSingleViewComesBack) {
    Cameras(4, 3);
    window_->ShowGroup(Group(3));
    ASSERT_EQ(window_->Side(), 2);
    // Pointers follow the channel objects, since a swap exchanges the objects between tiles and
    // does not copy cameras.
    CLiveChannel* first = &window_->Channel(0);
    CLiveChannel* third = &window_->Channel(2);
    const QRect target = window_->TileRect(2);

    // Press on tile 0's player, move over tile 2, release: swapped.
    window_->OnPress(first->Controls().player->Handle());
    EXPECT_EQ(selected_.back(), "C0");
    window_->OnMove(target.center().x(), target.center().y(), true);
    window_->OnRelease();
    EXPECT_EQ(&window_->Channel(2), first);
    EXPECT_EQ(&window_->Channel(0), third);
    // The selection moves with the dragged channel to the tile where it was dropped.
    EXPECT_EQ(window_->Selected(), 2);

    // A drag that ends on the selected tile swaps nothing.
    window_->OnPress(first->Controls().player->Handle());
    window_->OnMove(target.center().x(), target.center().y(), true);
    window_->OnRelease();
    EXPECT_EQ(&window_->Channel(2), first);

    // Single view on the selected tile stops the live timers; back restores the grid.
    settings_.flipTime = 5;
    timers_.running = {{2, 5000}, {3, 9000}};
    window_->ToggleSingleView();
    EXPECT_TRUE(window_->SingleView());
    EXPECT_EQ(window_->Side(), 1);
    EXPECT_EQ(window_->PageStart(), 2);
    EXPECT_TRUE(timers_.running.empty());
    // A release between the two toggles must leave the single view on, or the second toggle would
    // not bring the grid back.
    window_->OnRelease();
    window_->ToggleSingleView();
    EXPECT_FALSE(window_->SingleView());
    EXPECT_EQ(window_->Side(), 2);
    EXPECT_EQ(window_->PageStart(), 0);
    // Only timer 2 returns, with 5 s from flipTime as 5000 ms; timer 3 and its 9000 ms are not
    // restored.
    EXPECT_EQ(timers_.running, (std::map<int, int>{{2, 5000}}));
}

}  // namespace

int main(int argc, char** argv) {
    // Must exist before the first widget, and the tests build theirs inside RUN_ALL_TESTS.
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
