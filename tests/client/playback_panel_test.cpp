// The playback panel and its tile window over fake controls (offscreen):
// the tile grid and what a control's notification does to it (selection,
// drag swap, single tile, wheel, zoom menu, DVR and card messages, strays),
// the panel's buttons per play state, the speed list, the sync tick, the
// minute click, Exit, and the message when the player control is missing.

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QWheelEvent>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>

#include "client/ClientSettings.h"
#include "client/playback/PlaybackDlg.h"
#include "client/playback/TimeBarGrids.h"
#include "client/ui/ProSliderCtrl.h"
#include "player/PlayerMessages.h"
#include "tests/client/LiveViewFakes.h"

namespace {

namespace fs = std::filesystem;
using client::CPlaybackChannel;
using client::CPlaybackDlg;
using client::CVidrelCtrlPBDlg;
using live_test::WindowState;

// A player whose file clock the test sets: start of the file + seconds in.
struct ClockPlayer : live_test::FakePlayer {
    using FakePlayer::FakePlayer;
    // Both clock values come straight from the test, so a tile's file time is fileStart + offset
    // and stays put until the test changes it.
    int GetFileStartTime(const std::string&) override { return fileStart; }
    int GetCurPlaybackTime() override { return offset; }
    // The count goes up whether or not the play succeeds, then the comma expression returns
    // playResult. isPlaying becomes 1 only for a result of 1; any other result leaves the player
    // marked as not playing.
    int Play() override {
        state_.isPlaying = state_.playResult == 1 ? 1 : 0;
        return ++state_.plays, state_.playResult;
    }
    void Stop() override {
        ++state_.stops;
        state_.isPlaying = 0;
    }
    // A jump is recorded but does not move offset. The sync test can therefore read the requested
    // second without the clock shifting under the tiles it looks at next.
    void FileJump(int seconds) override { jumps.push_back(seconds); }
    void FilePause() override { ++pauses; }
    void FileContinue() override { ++continues; }
    int fileStart = 0, offset = 0, pauses = 0, continues = 0;
    std::vector<int> jumps;
};

// A card or DVR window with a day's record list: the card answers a posted
// request with its text, the DVR its file list.
struct ListDevice : live_test::FakeDevice {
    using FakeDevice::FakeDevice;
    // Only notes the day asked for. No answer follows by itself: the test fills cardText and sends
    // kMsgRecordListReady when it wants the list to arrive.
    void PostRecordList(int day) override { posted.push_back(day); }
    std::string GetRecordList() override { return cardText; }
    // Ignores the date and always succeeds. The counter lets a test prove that a second fill of
    // the same day does not search again.
    bool GetSearchAVFileList(int, int, int, std::vector<client::DvrFileEntry>& files) override {
        ++searches;
        files = dvrFiles;
        return true;
    }
    std::vector<int> posted;
    std::string cardText;
    std::vector<client::DvrFileEntry> dvrFiles;
    int searches = 0;
};

// Hands out one set of fake windows per id. The player uses the id itself, the pelvane window id +
// 200, the card id + 400 and the DVR id + 600, and each handle is 1000 above that number. The
// tests see tile 0's player at state 6000, so its DVR window is at 6600.
struct Controls : client::ILiveControlFactory {
    client::LiveControls Create(int id) override {
        client::LiveControls c;
        // With withPlayer false, c.player stays null and nothing is added to players, while the
        // other three windows are still made. The panel has to cope with exactly that mixture in
        // the missing-control test.
        if (withPlayer) {
            auto player = std::make_unique<ClockPlayer>(states[id], 1000 + id);
            players.push_back(player.get());
            c.player = std::move(player);
        }
        c.pelvane = std::make_unique<live_test::FakePelvane>(states[id + 200], 1000 + id + 200);
        auto card = std::make_unique<ListDevice>(states[id + 400], 1000 + id + 400);
        auto dvr = std::make_unique<ListDevice>(states[id + 600], 1000 + id + 600);
        // The raw pointer is taken before the unique_ptr is moved into the result; afterwards the
        // local pointers are empty.
        cards.push_back(card.get());
        dvrs.push_back(dvr.get());
        c.card = std::move(card);
        c.dvr = std::move(dvr);
        return c;
    }
    bool withPlayer = true;
    // The windows write their effects into these entries, which the tests read back by id. A map
    // keeps references to its elements valid while later ids are inserted; a vector that grew
    // would not.
    std::map<int, WindowState> states;
    // Observers only: the controls belong to whoever received the LiveControls, so these pointers
    // dangle once that panel is gone. Making a second panel appends to the vectors instead of
    // replacing the entries.
    std::vector<ClockPlayer*> players;  // in the order made: tile 0..3 at the start
    std::vector<ListDevice*> cards, dvrs;
};

// The source list: the calendar's day, and the tiles it was asked to search again.
struct FakeSourceList : client::IPlaybackSourceList {
    QWidget* Widget() override { return &widget; }
    // Fixed at 29 March 2026, the same day the time bar tests pass to FillTimeBar. When a card's
    // list for another day arrives, the panel is expected to ask for this one.
    client::CalendarDate ChosenDay() const override { return day; }
    void FillSourceTree() override {}
    void RemoveServer(const std::string&) override {}
    // Keeps the order of the calls, so a test can tell a refresh of the selected tile, {0}, from a
    // synchronised one, {0, 1, 2, 3}.
    void RefreshTileRecords(int tile) override { refreshed.push_back(tile); }
    void MarkRecordDays() override {}
    void SelectItemOfTile(int) override {}
    QWidget widget;
    client::CalendarDate day{2026, 3, 29};
    std::vector<int> refreshed;
};

// Fixture that builds the panel on request rather than in SetUp, so a test can first change the
// settings, the time zone or the presence of the player control. Messages are handed directly to
// the tile window, and told_, returns_ and sourceList_ catch what the panel does to the outside.
class PlaybackPanelTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id keeps test processes running side by side out of each other's folder; the
        // removal below clears what an earlier run with the same id may have left.
        folder_ = fs::temp_directory_path() / ("playback_panel_" + std::to_string(::getpid()));
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        settings_ = std::make_unique<client::CClientSettings>(folder_.string() + "/");
        data_ = std::make_unique<client::CServerData>(folder_.string() + "/");
        // Login server and port must be set before the panel is made: the download client test
        // expects one client for this pair right after initialisation.
        app_.login.serverAddress = "127.0.0.1";
        app_.login.commandPort = 10001;
    }
    void TearDown() override {
        // The panel goes first, while everything it points at still exists. Its callbacks write to
        // told_ and returns_, which are declared after panel_ and would otherwise be destroyed
        // before it.
        panel_.reset();
        fs::remove_all(folder_);
    }
    // May be called again in one test: the new panel is fully constructed before the assignment
    // destroys the old one. References to the old panel, its channels or its players are invalid
    // after that.
    CPlaybackDlg& MakePanel(bool withPlayer = true) {
        controls_.withPlayer = withPlayer;
        client::PlaybackPanelContext context;
        context.app = &app_;
        context.settings = settings_.get();
        context.data = data_.get();
        context.screenWidth = 1280;
        context.screenHeight = 800;
        context.makeControls = [this](QWidget*, platform::WindowId) {
            // The panel wants a factory it can own, but the test must go on reading controls_
            // afterwards. This thin object is given away in its place and passes each Create on to
            // the fixture's factory by reference.
            struct Forward : client::ILiveControlFactory {
                explicit Forward(Controls& c) : controls(c) {}
                client::LiveControls Create(int id) override { return controls.Create(id); }
                Controls& controls;
            };
            return std::make_unique<Forward>(controls_);
        };
        context.makeSourceList = [this](CPlaybackDlg&, QWidget*) {
            auto list = std::make_unique<FakeSourceList>();
            // The panel owns the list; the fixture keeps a plain pointer to read the refresh
            // requests, valid as long as this panel lives.
            sourceList_ = list.get();
            return list;
        };
        context.tell = [this](const std::string& text) { told_.push_back(text); };
        // Waiting is replaced by nothing, so the tests do not depend on real time here.
        context.startWait = [](int) {};
        context.timers = &timers_;
        context.returnToLive = [this] { ++returns_; };
        panel_ = std::make_unique<CPlaybackDlg>(context);
        // The result is kept, not asserted, because the missing-player test expects false and
        // still goes on to use the panel.
        initialised_ = panel_->OnInitDialog();
        panel_->resize(1280, 800);
        return *panel_;
    }
    // The player of the channel now on a tile.
    ClockPlayer& PlayerOn(int tile) {
        // The cast holds because Controls makes no other kind of player. Not to be called on a
        // panel made without players, where the pointer is null. The lookup goes through the
        // channel, so after a swap it finds the player that moved to the tile.
        return static_cast<ClockPlayer&>(*panel_->Channel(tile).Controls().player);
    }
    // Column 0 of a tile's row is its player window. The tests below also use column 2 for the
    // card window and column 3 for the DVR window as message senders.
    std::int64_t Handle(int tile) { return app_.playbackHandles[static_cast<std::size_t>(tile)][0]; }
    // Calls the handler directly, without an event loop, so the effects can be checked on the next
    // line. The sender's handle is what tells the tile window which channel is meant.
    void Send(std::uint32_t number, std::int64_t sender, std::int64_t lParam = 0) {
        panel_->Tiles().OnMessage(platform::Message(number, static_cast<platform::WindowId>(sender), lParam));
    }
    // A tile playing a server file: type 0, one record [start, start + 600].
    void PlayTile(int tile, std::int32_t fileStart, int offset) {
        CPlaybackChannel& channel = panel_->Channel(tile);
        // The type is set and the record list filled before the opening, since OpenFirstFile takes
        // its file from that list.
        channel.SetDeviceType(0);
        common::RecordFileEntry record;
        record.REC_FilePath = "a.av";
        record.REC_StartTime = fileStart;
        record.REC_EndTime = fileStart + 600;
        channel.RecordFiles() = {record};
        ClockPlayer& player = PlayerOn(tile);
        channel.OpenFirstFile();
        // The clock is set once the file is open. With fileStart 1700000000 and offset 102 the
        // tile stands at 1700000102, well inside the 600 second record.
        player.fileStart = fileStart;
        player.offset = offset;
    }

    fs::path folder_;
    client::LiveEnvironment environment_;
    // Takes the address of environment_, which therefore has to be declared before it.
    client::CTessariumApp app_{&environment_};
    std::unique_ptr<client::CClientSettings> settings_;
    std::unique_ptr<client::CServerData> data_;
    Controls controls_;
    live_test::FakeTimers timers_;
    std::unique_ptr<CPlaybackDlg> panel_;
    std::vector<std::string> told_;
    FakeSourceList* sourceList_ = nullptr;
    int returns_ = 0;
    // What OnInitDialog returned for the latest panel.
    bool initialised_ = false;
};

// Checks the geometry first, then a drag from tile 0 to tile 3. Channels, handles and selection
// have to move together: if one stayed behind, a later message from the moved player would act on
// the wrong tile.
TEST_F(PlaybackPanelTest, TilesAreLaidOutUnstretchedAndFollowTheirChannelsThroughADragSwap) {
    CPlaybackDlg& panel = MakePanel();
    ASSERT_TRUE(initialised_);
    CVidrelCtrlPBDlg& tiles = panel.Tiles();
    tiles.resize(403, 303);  // leaves a remainder the last tile must not take
    tiles.LayoutTiles(false, false);
    for (int tile = 0; tile < 4; ++tile) {
        const client::CellRectangle cell = tiles.TileRect(tile);
        // Six pixels go to borders and the gap: (403 - 6) / 2 = 198 and (303 - 6) / 2 = 148 in
        // whole numbers. Two tiles across use 396 of the 397 pixels left, so one is spare in each
        // direction.
        EXPECT_EQ(cell.Width(), (403 - 6) / 2);
        EXPECT_EQ(cell.Height(), (303 - 6) / 2);
        const WindowState& player = controls_.states[6000 + tile];
        EXPECT_EQ(player.x, cell.left);
        EXPECT_EQ(player.width, cell.Width());
        EXPECT_TRUE(panel.Channel(tile).Shown());
    }
    EXPECT_EQ(tiles.HitTest(402, 302), -1);  // the unstretched remainder

    // A press on tile 0's player arms the drag; a move over tile 3 and the
    // release swap the two channels, handles included; the selection follows.
    CPlaybackChannel* first = &panel.Channel(0);
    CPlaybackChannel* last = &panel.Channel(3);
    // Remembered before the swap, because Handle(0) names another player afterwards.
    const std::int64_t firstHandle = Handle(0);
    Send(player::kMsgPlayerLButtonDown, firstHandle);
    const client::CellRectangle target = tiles.TileRect(3);
    // Five pixels in from the corner lies clearly inside the tile. The last argument says the
    // button is held, and the green frame then marks the tile as the drop target.
    tiles.OnMouseMove(target.left + 5, target.top + 5, true);
    EXPECT_EQ(tiles.FrameColour(3), CVidrelCtrlPBDlg::kGreen);
    tiles.OnButtonRelease();
    EXPECT_EQ(&panel.Channel(3), first);
    EXPECT_EQ(&panel.Channel(0), last);
    EXPECT_EQ(Handle(3), firstHandle);
    EXPECT_EQ(data_->playbackSelectedTile, 3);
    EXPECT_EQ(app_.FindPlaybackIndexOrNone(firstHandle), 3);
    // States are keyed by the id a control was made with, not by its present tile. Entry 6000 is
    // thus still the first player, now placed at tile 3's left edge.
    EXPECT_EQ(controls_.states[6000].x, target.left);  // its controls moved with it
}

// Each case performs a press, a move and a release that looks like a drag, then compares the four
// channel pointers with those noted beforehand.
TEST_F(PlaybackPanelTest, ReleasesThatMustNotSwap) {
    MakePanel();
    CVidrelCtrlPBDlg& tiles = panel_->Tiles();
    tiles.resize(400, 300);
    tiles.LayoutTiles(false, false);
    struct Case {
        const char* name;
        int overTile;  // -1: outside every tile
        bool doubleClick;
    };
    for (const Case& c : {Case{"over the selected tile", 0, false}, Case{"outside every tile", -1, false},
                          Case{"after a double click", 1, true}}) {
        SCOPED_TRACE(c.name);
        // Every case starts from the same selection and the four-tile grid, whatever the case
        // before it left behind.
        data_->playbackSelectedTile = 0;
        data_->playbackGridSide = 2;
        data_->playbackFirstTile = 0;
        CPlaybackChannel* before[4] = {&panel_->Channel(0), &panel_->Channel(1), &panel_->Channel(2),
                                       &panel_->Channel(3)};
        Send(player::kMsgPlayerLButtonDown, Handle(0));
        // Two double clicks lead to the single tile and back, so the grid is whole again when the
        // move begins. The last press is followed by a double click, which must disarm the drag:
        // the move over tile 1 and the release then swap nothing.
        if (c.doubleClick) {
            Send(player::kMsgPlayerLButtonDblClk, Handle(0));
            tiles.OnButtonRelease();
            Send(player::kMsgPlayerLButtonDown, Handle(0));
            Send(player::kMsgPlayerLButtonDblClk, Handle(0));  // back to four tiles
        }
        // For the case outside every tile, overTile is -1; max turns it into a valid index, and
        // the rectangle is then not used.
        const client::CellRectangle cell = tiles.TileRect(std::max(c.overTile, 0));
        if (c.overTile >= 0)
            tiles.OnMouseMove(cell.left + 3, cell.top + 3, true);
        else
            tiles.OnMouseMove(1, 1, true);  // the border
        tiles.OnButtonRelease();
        for (int i = 0; i < 4; ++i) EXPECT_EQ(&panel_->Channel(i), before[i]) << i;
        EXPECT_EQ(data_->playbackGridSide, 2);
    }
}

// The grid side and first tile in the shared data must follow the view: side 1 starting at tile 2,
// then side 2 starting at tile 0 again.
TEST_F(PlaybackPanelTest, DoubleClickFillsTheWindowWithOneTileAndASecondRestoresTheGrid) {
    MakePanel();
    CVidrelCtrlPBDlg& tiles = panel_->Tiles();
    tiles.resize(400, 300);
    Send(player::kMsgPlayerLButtonDown, Handle(2));
    Send(player::kMsgPlayerLButtonDblClk, Handle(2));
    EXPECT_TRUE(tiles.SingleTile());
    EXPECT_EQ(data_->playbackGridSide, 1);
    EXPECT_EQ(data_->playbackFirstTile, 2);
    EXPECT_TRUE(panel_->Channel(2).Shown());
    for (int other : {0, 1, 3}) EXPECT_FALSE(panel_->Channel(other).Shown()) << other;
    // A single tile loses only the outer border, 4 pixels, against 6 for two tiles side by side:
    // 400 - 4 = 396.
    EXPECT_EQ(controls_.states[6002].width, 400 - 4);
    EXPECT_FALSE(tiles.OnWheel());  // one tile of four: the wheel passes on
    // Ends the first press before the next double click, as a real mouse would.
    tiles.OnButtonRelease();
    Send(player::kMsgPlayerLButtonDblClk, Handle(2));
    EXPECT_FALSE(tiles.SingleTile());
    EXPECT_EQ(data_->playbackGridSide, 2);
    EXPECT_EQ(data_->playbackFirstTile, 0);
    EXPECT_TRUE(tiles.OnWheel());  // every tile shown: swallowed
}

// Messages are matched to a channel by the sender's handle. An unknown handle must not fall back
// to tile 0, so selection, DVR length and grid are checked to be untouched after each stray has
// sent three kinds of message.
TEST_F(PlaybackPanelTest, NotificationsActOnTheSendersChannelAndStraysDoNothing) {
    CPlaybackDlg& panel = MakePanel();
    // A stray sender (0 would be tile 0 by the old lookup) changes nothing.
    for (std::int64_t stray : {std::int64_t{0}, std::int64_t{424242}}) {
        Send(player::kMsgPlayerLButtonDown, stray);
        Send(CVidrelCtrlPBDlg::kMsgPlaybackLength, stray, 77);
        Send(player::kMsgPlayerLButtonDblClk, stray);
    }
    EXPECT_EQ(data_->playbackSelectedTile, 0);
    EXPECT_EQ(panel.Channel(0).DvrLength(), 0);
    EXPECT_FALSE(panel.Tiles().SingleTile());

    // DVR messages from tile 1's DVR window: the slider follows only the
    // selected tile; file times lParam > 0 start, else end = -lParam.
    const std::int64_t dvr1 = app_.playbackHandles[1][3];
    // Tile 0 is still selected here. The length is stored in channel 1 while the slider limit
    // remains 0, and it reaches the slider only when tile 1 is pressed further down.
    Send(CVidrelCtrlPBDlg::kMsgPlaybackLength, dvr1, 900);
    Send(CVidrelCtrlPBDlg::kMsgPlaybackFileTimes, dvr1, 5000);
    Send(CVidrelCtrlPBDlg::kMsgPlaybackFileTimes, dvr1, -6000);
    EXPECT_EQ(panel.Channel(1).DvrLength(), 900);
    EXPECT_EQ(panel.Slider().limit, 0);
    EXPECT_EQ(panel.Channel(1).DvrFileStart(), 5000);
    EXPECT_EQ(panel.Channel(1).DvrFileEnd(), 6000);
    // Zero is not greater than 0, so it counts as an end time: it clears the end and leaves the
    // start at 5000.
    Send(CVidrelCtrlPBDlg::kMsgPlaybackFileTimes, dvr1, 0);
    EXPECT_EQ(panel.Channel(1).DvrFileEnd(), 0);
    Send(player::kMsgPlayerLButtonDown, app_.playbackHandles[1][0]);
    EXPECT_EQ(data_->playbackSelectedTile, 1);
    EXPECT_EQ(panel.Slider().limit, 900);
    // Tile 1 is now the selected one, so its position moves the slider: 450 within the limit of
    // 900.
    Send(CVidrelCtrlPBDlg::kMsgPlaybackPosition, dvr1, 450);
    EXPECT_EQ(panel.Slider().value(), 450);
    // Audio moved with the selection.
    EXPECT_EQ(controls_.states[6001].audio, 1);
    EXPECT_EQ(controls_.states[6000].audio, 0);

    // The zoom menu only for an IP-camera library tile; its commands reach
    // that window.
    EXPECT_TRUE(panel.Tiles().ZoomMenu().empty());
    // The same tile without a change of selection: the menu depends on the device type at the
    // moment it is asked for.
    panel.Channel(1).SetDeviceType(1);
    ASSERT_EQ(panel.Tiles().ZoomMenu().size(), 6u);
    panel.Tiles().OnMenuCommand(10003);
    // 6201 is tile 1's id 6001 plus 200, its pelvane window. The vector has exactly one entry, so
    // the command arrived once.
    EXPECT_EQ(controls_.states[6201].pictureOperations, std::vector<int>{10003});
}

// Covers three things in turn: the mapping between list items and speed codes, the play and pause
// buttons in each state, and the way a tile's speed returns to the list.
TEST_F(PlaybackPanelTest, PlayPausesAndContinuesByStateAndTheSpeedListMapsBothWays) {
    CPlaybackDlg& panel = MakePanel();
    struct Speed {
        int item, code;
    };
    // Items 0 to 10 are the codes 1 to 11, that is item + 1; items 11 to 16 are -1 to -6, that is
    // 10 - item. Item 12 gives -2. The cases take both ends of each range.
    for (const Speed& s : {Speed{0, 1}, Speed{5, 6}, Speed{10, 11}, Speed{11, -1}, Speed{12, -2}, Speed{16, -6}}) {
        EXPECT_EQ(CPlaybackDlg::SpeedCodeOfItem(s.item), s.code) << s.item;
        EXPECT_EQ(CPlaybackDlg::ItemOfSpeedCode(s.code), s.item) << s.code;
    }
    // Codes just outside the two ranges, the unused 0 and a far one all fall back to the first
    // item.
    for (int unknown : {0, 12, -7, 99}) EXPECT_EQ(CPlaybackDlg::ItemOfSpeedCode(unknown), 0) << unknown;
    EXPECT_STREQ(CPlaybackDlg::SpeedTexts()[12], "-2X");
    EXPECT_STREQ(CPlaybackDlg::SpeedTexts()[10], "Step By Step");

    // Stopped: Play opens the day's first file; playing: nothing; paused: continue.
    PlayTile(0, 1000000, 0);
    CPlaybackChannel& channel = panel.Channel(0);
    // PlayTile leaves the tile playing, so it is stopped to reach the first state under test.
    channel.Stop();
    ASSERT_EQ(channel.State(), CPlaybackChannel::kStopped);
    // Opening the file has already counted plays, so the checks use the difference.
    const int playsBefore = controls_.states[6000].plays;
    panel.OnCommand(CPlaybackDlg::kPlay);
    EXPECT_EQ(channel.State(), CPlaybackChannel::kPlaying);
    EXPECT_EQ(controls_.states[6000].plays, playsBefore + 1);
    panel.OnCommand(CPlaybackDlg::kPlay);
    EXPECT_EQ(controls_.states[6000].plays, playsBefore + 1);
    panel.OnCommand(CPlaybackDlg::kPause);
    EXPECT_EQ(channel.State(), CPlaybackChannel::kPaused);
    panel.OnCommand(CPlaybackDlg::kPause);  // paused: nothing more
    EXPECT_EQ(PlayerOn(0).pauses, 1);
    panel.OnCommand(CPlaybackDlg::kPlay);
    EXPECT_EQ(channel.State(), CPlaybackChannel::kPlaying);
    EXPECT_EQ(PlayerOn(0).continues, 1);

    // The speed list's choice goes to the selected tile; its speed comes back
    // when the tile is selected again.
    panel.OnSpeedChosen(12);
    EXPECT_EQ(channel.SpeedCode(), -2);
    // Moves the list away from item 12, so that only ShowSpeed can bring it back there.
    panel.SpeedList().setCurrentIndex(0);
    panel.ShowSpeed(channel.SpeedCode());
    EXPECT_EQ(panel.SpeedList().currentIndex(), 12);
}

// One tick compares the tiles' absolute file times and pulls the others to the earliest playing
// one. The small tolerance keeps tiles that are nearly level from jumping on each tick.
TEST_F(PlaybackPanelTest, SyncTickJumpsTilesTwoSecondsOrMoreAwayAndLeavesOneSecondAlone) {
    CPlaybackDlg& panel = MakePanel();
    const std::int32_t base = 1700000000;
    PlayTile(0, base, 100);  // earliest: t = base + 100
    PlayTile(1, base, 101);  // 1 s later: left alone
    PlayTile(2, base, 102);  // 2 s later: jumps back
    PlayTile(3, base, 0);
    PlayerOn(3).state_.isPlaying = 0;  // between files: time 0, brought back too
    // Drops jumps that may have been recorded while the files were opened, so that what follows
    // comes from the tick alone.
    for (int tile = 0; tile < 4; ++tile) PlayerOn(tile).jumps.clear();
    panel.OnTimer(CPlaybackDlg::kSyncTimer);  // not synchronised: nothing
    for (int tile = 0; tile < 4; ++tile) EXPECT_TRUE(PlayerOn(tile).jumps.empty()) << tile;

    panel.OnCommand(CPlaybackDlg::kRefresh);  // the selected tile only
    EXPECT_EQ(sourceList_->refreshed, std::vector<int>{0});
    panel.OnCommand(CPlaybackDlg::kSync);
    ASSERT_TRUE(panel.Synchronised());
    sourceList_->refreshed.clear();
    panel.OnCommand(CPlaybackDlg::kRefresh);  // synchronised: all four
    EXPECT_EQ(sourceList_->refreshed, (std::vector<int>{0, 1, 2, 3}));
    panel.OnTimer(CPlaybackDlg::kSyncTimer);
    EXPECT_TRUE(PlayerOn(0).jumps.empty());
    EXPECT_TRUE(PlayerOn(1).jumps.empty());
    // The jump is given in seconds from the start of the tile's own file: base + 100 minus the
    // file start, base, is 100. Tile 3 counts as time 0 while it is not playing, far from the
    // target, and must not itself be taken as the earliest.
    EXPECT_EQ(PlayerOn(2).jumps, std::vector<int>{100});
    EXPECT_EQ(PlayerOn(3).jumps, std::vector<int>{100});

    // All at 0: nothing to follow.
    for (int tile = 0; tile < 4; ++tile) {
        PlayerOn(tile).state_.isPlaying = 0;
        PlayerOn(tile).jumps.clear();
    }
    panel.OnTimer(CPlaybackDlg::kSyncTimer);
    for (int tile = 0; tile < 4; ++tile) EXPECT_TRUE(PlayerOn(tile).jumps.empty()) << tile;
}

// The day chosen has only 23 hours in this zone. Adding 9 × 3600 to midnight would land on 10:00,
// so hours and minutes have to be found by local calendar time for the marks and the jump to be
// right.
TEST_F(PlaybackPanelTest, MinuteClickJumpsToThatMinuteOfTheDayAndTheTimeBarMarksTheRecords) {
    // Set before the first time conversion, since both mktime here and the panel's own day
    // arithmetic depend on the zone.
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
    CPlaybackDlg& panel = MakePanel();
    std::tm at{};
    at.tm_year = 2026 - 1900;
    at.tm_mon = 2;
    at.tm_mday = 29;  // the spring change: 02:00 does not exist
    at.tm_hour = 9;
    // A value of -1 lets mktime work out whether summer time holds; at 09:00 on this day it does.
    at.tm_isdst = -1;
    const auto nine = static_cast<std::int32_t>(std::mktime(&at));
    CPlaybackChannel& channel = panel.Channel(0);
    channel.SetSearchDay({2026, 3, 29});
    PlayTile(0, nine, 0);
    // A second file an hour later, 10:00 to 10:05. Together with the first, 09:00 to 09:10, it
    // leaves a gap inside the day for the time bar to show.
    channel.RecordFiles().push_back({});
    channel.RecordFiles().back().REC_FilePath = "b.av";
    channel.RecordFiles().back().REC_StartTime = nine + 3600;
    channel.RecordFiles().back().REC_EndTime = nine + 3600 + 300;
    PlayerOn(0).jumps.clear();
    panel.FillTimeBar({2026, 3, 29});
    // One digit per hour, starting at midnight: positions 9 and 10 hold a 1 because each of these
    // hours contains part of a file.
    EXPECT_EQ(panel.Marks().HourDigits(), "000000000110000000000000");
    EXPECT_EQ(panel.Marks().Minute(9, 5), 1);
    EXPECT_EQ(panel.Marks().Minute(9, 30), 2);  // the gap between the files
    EXPECT_EQ(panel.Marks().Minute(10, 6), 0);
    panel.OnHourClicked(9);
    panel.OnMinuteClicked(7);
    // The hour click chooses 9, the minute click 7. 09:07 is 420 seconds into the file that starts
    // at 09:00.
    EXPECT_EQ(PlayerOn(0).jumps, std::vector<int>{7 * 60});
    EXPECT_EQ(panel.MinuteGrid().Hour(), 9);
    unsetenv("TZ");
    tzset();
}

// Runs both kinds of device through the same FillTimeBar call: the card answers later by message,
// the DVR at once through its search.
TEST_F(PlaybackPanelTest, CardAndDvrTilesMarkTheirDevicesDayLists) {
    // In UTC each day has 86400 seconds, so the day before is simply dayStart - 86400.
    setenv("TZ", "UTC", 1);
    tzset();
    CPlaybackDlg& panel = MakePanel();
    const client::CalendarDate day{2026, 3, 29};  // the source list's day
    const int dayStart = static_cast<int>(client::CTimeBarMarks::DayStart(2026, 3, 29));

    // A card tile: nothing until its first list arrives; the list of another
    // day is asked for; the answer (1324 with the day) marks its minutes.
    CPlaybackChannel& card = panel.Channel(0);
    card.SetDeviceType(3);
    // A usable source is needed before the device can be asked; the assertion below makes sure
    // that the address was accepted.
    card.SetSource("192.0.2.7:8000");
    ASSERT_FALSE(card.DeviceSource().empty());
    panel.FillTimeBar(day);
    EXPECT_TRUE(controls_.cards[0]->posted.empty());
    EXPECT_EQ(panel.Marks().HourDigits(), std::string(24, '0'));
    // The card's text has 120 characters an hour, two for each minute. 05:10 starts at 5 × 120 +
    // 10 × 2 = 620.
    std::string text(24 * 120, '0');
    text[5 * 120 + 10 * 2] = '2';  // 05:10
    controls_.cards[0]->cardText = text;
    // The first list carries 28 March. It is stored with that day, but the bar shows the 29th, so
    // the panel posts a request for dayStart and the marks wait for the next message.
    Send(CVidrelCtrlPBDlg::kMsgRecordListReady, app_.playbackHandles[0][2], dayStart - 86400);
    EXPECT_EQ(card.CardListDay(), (client::CalendarDate{2026, 3, 28}));
    EXPECT_EQ(controls_.cards[0]->posted, std::vector<int>{dayStart});  // the time bar asked for its day
    // The same text now comes labelled with the day on show, so its marks count. Minute 10 is set
    // and minute 11 is not, which fixes the two-character step.
    Send(CVidrelCtrlPBDlg::kMsgRecordListReady, app_.playbackHandles[0][2], dayStart);
    EXPECT_EQ(panel.Marks().Hour(5), 1);
    EXPECT_EQ(panel.Marks().Minute(5, 10), 1);
    EXPECT_EQ(panel.Marks().Minute(5, 11), 0);

    // A DVR tile without server files: the day is searched once, an entry
    // with an impossible time is skipped, span and files marked.
    Send(player::kMsgPlayerLButtonDown, app_.playbackHandles[1][0]);
    CPlaybackChannel& dvr = panel.Channel(1);
    dvr.SetDeviceType(4);
    dvr.SetSource("192.0.2.8:5000");
    // The first six numbers are start and end time: 01:00 to 01:30 and 03:00 to 03:05. Hour 25 in
    // the third entry cannot exist.
    controls_.dvrs[1]->dvrFiles = {{1, 0, 0, 1, 30, 0, 100, 0, "a"}, {3, 0, 0, 3, 5, 0, 100, 0, "b"},
                                   {25, 0, 0, 26, 0, 0, 100, 0, "bogus"}};
    panel.FillTimeBar(day);
    // The second fill has to work from the records already stored in the channel; the search
    // counter must stay at 1.
    panel.FillTimeBar(day);
    EXPECT_EQ(controls_.dvrs[1]->searches, 1);
    EXPECT_EQ(dvr.RecordFiles().size(), 2u);
    // Hours 1 and 3 contain files and read 1. Hour 2 lies wholly between them and reads 2, the
    // same value the minutes use for a gap.
    EXPECT_EQ(panel.Marks().HourDigits(), "012100000000000000000000");
    EXPECT_EQ(panel.Marks().Minute(1, 45), 2);  // between the two files
    unsetenv("TZ");
    tzset();
}

// Both cases leave the panel the same way and differ in the setting alone. With an empty folder
// setting the PlayBack folder must survive, since there is no base path to build the deletion
// from.
TEST_F(PlaybackPanelTest, ExitStopsTheTilesGoesBackToLiveAndDeletesOnlyTheSnapshotPlayBackFolder) {
    struct Case {
        const char* name;
        bool folderSet;
    };
    for (const Case& c : {Case{"snapshot folder set", true}, Case{"no snapshot folder", false}}) {
        SCOPED_TRACE(c.name);
        const fs::path snapshots = folder_ / "shots";
        fs::create_directories(snapshots / "PlayBack" / "dvr");
        // A file two levels down makes the removal recursive; deleting an empty folder would not
        // be enough.
        std::ofstream(snapshots / "PlayBack" / "dvr" / "a.264") << "x";
        settings_->snapshotFolder = c.folderSet ? snapshots.string() : "";
        returns_ = 0;
        CPlaybackDlg& panel = MakePanel();
        panel.Tiles().resize(400, 300);
        panel.LayoutTiles(false, false);
        PlayTile(1, 1000000, 5);
        ASSERT_TRUE(panel.Channel(1).Shown());
        // Shown first, so that the later check for a hidden panel means something.
        panel.show();
        panel.OnCommand(CPlaybackDlg::kExit);
        EXPECT_EQ(panel.Channel(1).State(), CPlaybackChannel::kStopped);
        EXPECT_FALSE(panel.isVisible());
        EXPECT_FALSE(panel.Channel(1).Shown());
        EXPECT_FALSE(controls_.states[6001].shown);
        EXPECT_EQ(returns_, 1);
        EXPECT_EQ(fs::exists(snapshots / "PlayBack"), !c.folderSet);
        // The snapshot folder itself is the user's and has to remain in both cases.
        EXPECT_TRUE(fs::exists(snapshots));
        fs::remove_all(snapshots);
    }
}

// Clients are kept by server address. Adding the login server again must not make a second one,
// while another host on the same port does.
TEST_F(PlaybackPanelTest, OneDownloadClientPerServerAndTooltipsFromTheStringTable) {
    CPlaybackDlg& panel = MakePanel();
    EXPECT_EQ(panel.DownloadClientCount(), 1u);
    ASSERT_NE(panel.DownloadClient("127.0.0.1:10001"), nullptr);
    panel.AddDownloadClients("127.0.0.1:10001");
    panel.AddDownloadClients("127.0.0.2:10001");
    EXPECT_EQ(panel.DownloadClientCount(), 2u);
    EXPECT_EQ(panel.Tooltip(CPlaybackDlg::kSync), "Sync/ASync");
    EXPECT_EQ(panel.Tooltip(CPlaybackDlg::kSpeedList), "Play Speed");
    EXPECT_EQ(panel.Control(CPlaybackDlg::kPlay)->toolTip().toStdString(), "Play");
}

// Initialisation fails with one message, but the panel object and its channels remain usable for
// device types that need no player.
TEST_F(PlaybackPanelTest, AMissingPlayerControlIsToldAndLeavesNoPanel) {
    MakePanel(false);
    EXPECT_FALSE(initialised_);
    ASSERT_EQ(told_.size(), 1u);
    EXPECT_EQ(told_[0], "Sorry, Your system seems to no have VidrelControl.ocx!");
    // The other types still work: a DVR tile shows its window.
    panel_->Channel(0).SetDeviceType(4);
    panel_->Channel(0).ShowActive(true, true);
    // 6600 is tile 0's id 6000 plus 600, its DVR window.
    EXPECT_TRUE(controls_.states[6600].shown);
}

}  // namespace

int main(int argc, char** argv) {
    // Has to be in the environment before QApplication is constructed, which is when Qt picks its
    // platform plugin.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Stands for the whole run, as the tests create widgets and those need an application object.
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
