// The live view with fake controls and timers the test ticks: the grid's
// arithmetic, the video area's selection, drag, single view, paging, lost
// video and GPIO alarm, and the live panel's grid buttons, timers, PTZ pad,
// GPIO buttons, capture-card connections and information texts.

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "client/AlarmSound.h"
#include "client/LiveGrid.h"
#include "client/ui/LiveViewDlg.h"
#include "player/PlayerMessages.h"
#include "tests/client/LiveViewFakes.h"

namespace {

namespace fs = std::filesystem;
using namespace live_test;
using client::CellRectangle;

// ---- the grid's arithmetic -------------------------------------------------

TEST(LiveGrid, CellsOfASideThreeGridIn300By300) {
    // cell (300 - 6 - 2) / 3 = 97; page start 5.
    struct Case {
        // Window index, not position on the page: the page starts at 5 and a 3 x 3 grid shows nine
        // windows, so 5 to 13 have a cell. 4 and 14 are the neighbours just outside and must give
        // an empty rectangle.
        int index;
        CellRectangle cell;
    } cases[] = {
        {5, {2, 2, 99, 99}},        {6, {101, 2, 198, 99}},      {9, {101, 101, 198, 198}},
        {7, {200, 2, 298, 99}},     {11, {2, 200, 99, 298}},     {13, {200, 200, 298, 298}},
        {4, {}},                    {14, {}},
    };
    // A column starts at 2 + column * (97 + 2), so 2, 101 and 200. The first two are 97 wide; the
    // last would end at 297 but is stretched to 298, which leaves the same border of 2 at the
    // right and at the bottom.
    for (const auto& c : cases) EXPECT_EQ(client::GridCellRect(300, 300, 3, 5, c.index), c.cell) << c.index;
    // The point lies in row 1, column 1, the fifth cell of the page: 5 + 4 = 9. The result is a
    // window index, so the page start is included.
    EXPECT_EQ(client::GridHitTest(300, 300, 3, 5, 150, 150), 9);
    EXPECT_EQ(client::GridHitTest(300, 300, 3, 5, 100, 150), -1);  // the gap
    EXPECT_EQ(client::GridHitTest(300, 300, 3, 5, 297, 10), -1);   // the enlarged last column
    // The left and top edges belong to the cell, so its first pixel already hits.
    EXPECT_EQ(client::GridHitTest(300, 300, 3, 5, 2, 2), 5);
}

TEST(LiveGrid, GridSidePagingAndButtons) {
    // wantSide is the asked side, cut down until its square fits into maxChannels and raised to at
    // least 1. wantPage is the selected window, pulled back so that the page stays full: 10
    // selected, side 3, 16 channels gives 16 - 9 = 7.
    struct Case {
        int side, maxChannels, selected, wantSide, wantPage;
    } cases[] = {
        {3, 16, 10, 3, 7},  {3, 16, 2, 3, 2},    {4, 16, 10, 4, 0},  {12, 16, 5, 4, 0},
        {12, 144, 3, 12, 0}, {0, 16, 3, 1, 3},   {5, 10, 9, 3, 1},   {1, 1, 0, 1, 0},
    };
    for (const auto& c : cases) {
        // The order is page start, selected window, side. Page and side begin with values the call
        // has to replace; only the selection is an input.
        client::GridPaging paging{0, c.selected, 1};
        client::SetGridSidePaging(paging, c.side, c.maxChannels);
        EXPECT_EQ(paging.gridSide, c.wantSide) << c.side << " of " << c.maxChannels;
        EXPECT_EQ(paging.pageStart, c.wantPage) << c.side << " of " << c.maxChannels;
        // The rule behind all the cases: a page never reaches past the last channel, so code that
        // walks a page needs no bounds check of its own for maxChannels.
        EXPECT_LE(paging.pageStart + paging.gridSide * paging.gridSide, c.maxChannels);
    }
    const auto sixteen = client::GridButtonsEnabled(16);
    // The array counts from 0 and the sides from 1, hence side - 1. With 16 channels side 4 is the
    // last one on, as 4 * 4 = 16.
    for (int side = 1; side <= 12; ++side) EXPECT_EQ(sixteen[side - 1], side <= 4) << side;
    // With 10 channels no button is on, not even those of sides 1 to 3, whose pages would fit.
    for (bool on : client::GridButtonsEnabled(10)) EXPECT_FALSE(on);
    for (bool on : client::GridButtonsEnabled(144)) EXPECT_TRUE(on);
}

TEST(LiveGrid, EconomyFlipStopsTheOldPageAlsoAfterTheWrap) {
    // Half open: range(8, 12) is 8, 9, 10, 11.
    auto range = [](int from, int to) {
        std::vector<int> r;
        for (int i = from; i < to; ++i) r.push_back(i);
        return r;
    };
    // old and now are page starts, page is the number of windows on a page and max the channel
    // count. Three pages matter: the old one, the shown one and the next one, which is started
    // ahead. stop is the old page without the other two; start is the next page without windows
    // that play already.
    struct Case {
        int old, now, page, max;
        std::vector<int> stop, start;
    } cases[] = {
        {0, 4, 4, 16, range(0, 4), range(8, 12)},
        {4, 8, 4, 16, range(4, 8), range(12, 16)},
        {8, 12, 4, 16, range(8, 12), range(0, 4)},
        // The wrap: the old last page stops as well (it kept streaming before).
        {12, 0, 4, 16, range(12, 16), range(4, 8)},
        // MAXCH 10 with 4 a page: 4 -> 6 keeps 6, 7 shown and plays 0..3 next.
        {4, 6, 4, 10, range(4, 6), range(0, 4)},
        // The next page overlaps the old one: its pre-started windows 2, 3
        // play on (neither stopped nor started again).
        {2, 6, 4, 10, range(4, 6), range(0, 2)},
        // The next page overlaps the shown one: 6, 7 started before stay.
        {0, 4, 4, 10, range(0, 4), range(8, 10)},
    };
    for (const auto& c : cases) {
        const auto plan = client::EconomyFlipPlan(c.old, c.now, c.page, c.max);
        EXPECT_EQ(plan.stop, c.stop) << c.old << " -> " << c.now;
        EXPECT_EQ(plan.start, c.start) << c.old << " -> " << c.now;
    }
}

TEST(LiveGrid, AddressTextBreaksAfter24Characters) {
    const std::string thirty = "192.168.100.200:8080/abcdefghi";  // 24 characters end at "/abc"
    ASSERT_EQ(thirty.size(), 30u);
    // The break goes in by count alone, wherever character 24 falls, here in the middle of the
    // path.
    EXPECT_EQ(client::BreakAddressText(thirty), thirty.substr(0, 24) + "\r\n" + thirty.substr(24));
    EXPECT_EQ(client::BreakAddressText("10.0.0.1:80"), "10.0.0.1:80");
    // The boundary: exactly 24 characters fit on the line, so no break and no empty second line.
    EXPECT_EQ(client::BreakAddressText(std::string(24, 'a')), std::string(24, 'a'));
}

// ---- the alarm sound --------------------------------------------------------

std::vector<std::uint8_t> Wave(int format, int channels, int rate, int bits, const std::vector<std::uint8_t>& data) {
    // Builds a whole WAVE file in memory: a 44-byte header, then the data as given. The format
    // fields are not checked against the data, so a test can also describe files the decoder has
    // to refuse.
    std::vector<std::uint8_t> out;
    auto put32 = [&](std::uint32_t v) {
        // Lowest byte first, as RIFF wants it, whatever the byte order of the machine.
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    auto put16 = [&](std::uint16_t v) {
        out.push_back(static_cast<std::uint8_t>(v));
        out.push_back(static_cast<std::uint8_t>(v >> 8));
    };
    out.insert(out.end(), {'R', 'I', 'F', 'F'});
    // The RIFF size leaves out its own first 8 bytes. What remains of the header is 4 for "WAVE",
    // 8 + 16 for the format chunk and 8 for the head of the data chunk, together 36.
    put32(static_cast<std::uint32_t>(36 + data.size()));
    out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put32(16);
    put16(static_cast<std::uint16_t>(format));
    put16(static_cast<std::uint16_t>(channels));
    put32(static_cast<std::uint32_t>(rate));
    // Bytes per second, then bytes per frame: 16 kHz stereo with 16 bits gives 64000 and 4.
    put32(static_cast<std::uint32_t>(rate * channels * bits / 8));
    put16(static_cast<std::uint16_t>(channels * bits / 8));
    put16(static_cast<std::uint16_t>(bits));
    out.insert(out.end(), {'d', 'a', 't', 'a'});
    put32(static_cast<std::uint32_t>(data.size()));
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

std::vector<std::uint8_t> Pcm16(const std::vector<std::int16_t>& samples) {
    // Turns samples into the bytes of a 16-bit data chunk, low byte first: -200 is 0xFF38 and
    // becomes 38 FF.
    std::vector<std::uint8_t> out;
    for (std::int16_t s : samples) {
        out.push_back(static_cast<std::uint8_t>(s & 0xFF));
        out.push_back(static_cast<std::uint8_t>((s >> 8) & 0xFF));
    }
    return out;
}

TEST(AlarmSound, WaveFilesBecome8kHzMono) {
    // 8 kHz mono is already the target format, so each sample has to come through unchanged, the
    // negative one and the largest one included.
    const auto mono = client::DecodeWaveFile(Wave(1, 1, 8000, 16, Pcm16({100, -200, 300, 32767})));
    ASSERT_TRUE(mono);
    EXPECT_EQ(*mono, (std::vector<std::int16_t>{100, -200, 300, 32767}));
    // 16 kHz stereo: every second frame, the channels averaged.
    const auto stereo = client::DecodeWaveFile(Wave(1, 2, 16000, 16, Pcm16({10, 30, 0, 0, 50, 70, 0, 0})));
    ASSERT_TRUE(stereo);
    // The frames are (10, 30), (0, 0), (50, 70), (0, 0). The zero frames show that every second
    // frame is dropped and not mixed in: averaging over time as well would give 10 and 30.
    EXPECT_EQ(*stereo, (std::vector<std::int16_t>{20, 60}));
    EXPECT_FALSE(client::DecodeWaveFile(Wave(85, 1, 8000, 16, Pcm16({1, 2}))));  // MP3 in a WAVE
    // A correct header without a single sample counts as a failure, not as an empty sound.
    EXPECT_FALSE(client::DecodeWaveFile(Wave(1, 1, 8000, 16, {})));
    const std::vector<std::uint8_t> text = {'h', 'e', 'l', 'l', 'o'};
    EXPECT_FALSE(client::DecodeWaveFile(text));
}

// ---- the video area and the live panel ------------------------------------------

struct FakeFrame : client::ILiveFrame {
    // Does what the panel relies on when it asks the frame for a side: the paging arithmetic on
    // the shared live state first, then the windows placed by it. Arranging before the paging
    // would lay out the old page.
    void SetGridSide(int side) override {
        sides.push_back(side);
        client::SetGridSidePaging(data->live, side, settings->maxChannels);
        // The pointer stays null until Build has constructed the panel.
        if (panel) panel->VideoArea().ArrangeWindows(false);
    }
    void ToggleFullScreen() override { ++fullScreens; }
    void MinimiseFrame() override { ++minimised; }
    void OpenExitDialog() override { ++exits; }
    void ShowAbout() override { ++abouts; }
    void StartFrameDrag(const QPoint&) override { ++drags; }
    // Borrowed pointers into the fixture, set by Build.
    client::CServerData* data = nullptr;
    client::CClientSettings* settings = nullptr;
    client::CLiveViewDlg* panel = nullptr;
    // Each side as it was asked for, before SetGridSidePaging cuts it down; the side in force is
    // data.live.gridSide.
    std::vector<int> sides;
    int fullScreens = 0, minimised = 0, exits = 0, abouts = 0, drags = 0;
};

class LiveViewTest : public ::testing::Test {
  protected:
    // The folder carries the process id and the test's name, so test programs running side by side
    // do not share files. PrepareFolder runs while the members are being initialised, because the
    // settings and the server data already need the folder.
    LiveViewTest()
        : folder_(fs::temp_directory_path() /
                  ("client_live_view_" + std::to_string(::getpid()) + "_" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name())),
          settings(PrepareFolder(folder_)),
          data(folder_.string()),
          app(&environment),
          sound([this] { return std::make_unique<Capture>(captured); }) {}
    ~LiveViewTest() override { fs::remove_all(folder_); }

    static std::string PrepareFolder(const fs::path& folder) {
        // Clears what an earlier run with the same process id may have left, so that no old
        // settings are read.
        fs::remove_all(folder);
        fs::create_directories(folder);
        return folder.string();
    }

    // Makes the panel as the program would and brings it to a known page. Settings that decide
    // which timers start, such as flipTime, must be set before this call; cameras can be assigned
    // only after it, as the channels do not exist earlier.
    void Build(int maxChannels = 16, int gridSide = 4) {
        settings.maxChannels = maxChannels;
        // Page start 0, window 0 selected, then the side.
        data.live = {0, 0, gridSide};
        frame.data = &data;
        frame.settings = &settings;
        client::LivePanelContext context;
        context.app = &app;
        context.settings = &settings;
        context.data = &data;
        context.frame = &frame;
        context.sound = &sound;
        context.panelTimers = &panelTimers;
        context.areaTimers = &areaTimers;
        context.services.cameraTree = &tree;
        context.services.emapView = &emapView;
        // Records instead of sending. Codes and targets go to two vectors; the PTZ test clears
        // only ptzSent, so the two do not stay in step by index.
        context.ptzCommand = [this](client::IPtzTarget* target, int code, int parameter) {
            ptzSent.push_back({code, parameter});
            ptzTargets.push_back(target);
        };
        // The fake device works on an entry of cardStates, which the test reads and changes later
        // by the same id. A std::map keeps its entries in place when others are added, so a second
        // card does not disturb the first.
        context.makeCardWindow = [this](int id) {
            cardIds.push_back(id);
            return std::make_unique<FakeDevice>(cardStates[id], 9000 + id);
        };
        panel = std::make_unique<client::CLiveViewDlg>(context);
        // Must come before the set-up calls below: the layout can ask the frame for a side, and
        // the frame then arranges the windows through this pointer.
        frame.panel = panel.get();
        // A failed ASSERT leaves only Build; the test body that called it would run on.
        ASSERT_EQ(panel->VideoArea().CreateChannels(controls), client::CLiveChannel::CreateResult::Ok);
        panel->resize(1024, 768);
        panel->OnInitDialog();
        panel->LayOut(1024, 768);
        // A square area, so cells are easy to reason about.
        panel->VideoArea().resize(300, 300);
        // The layout applies the side of MAXCH; the test's side comes after.
        if (gridSide != data.live.gridSide) frame.SetGridSide(gridSide);
        // Needed after the resize even when the side was right already, since SetGridSide, which
        // also arranges, is then skipped.
        panel->VideoArea().ArrangeWindows(false);
    }

    client::CVIDRELCtrlDlg& Area() { return panel->VideoArea(); }
    // Looks up by window position, not by identity: after a drag has swapped two windows the same
    // index gives another channel. Tests that follow a channel through a swap keep its address.
    client::CLiveChannel& Channel(int i) { return *app.liveChannels[static_cast<std::size_t>(i)]; }
    // The player handle of the channel now at window index i.
    std::int64_t PlayerOf(int i) { return Channel(i).Controls().player->Handle(); }
    // The fake handles start at 1000, so handle minus 1000 is the index of the control's state.
    // Going through PlayerOf makes this follow the channel when windows are swapped.
    WindowState& PlayerState(int i) { return controls.states[static_cast<int>(PlayerOf(i)) - 1000]; }
    // The control that reports an event is named by its handle in the first message parameter. The
    // tests check the result on the next line, so the message has to be handled before this
    // returns.
    void Send(std::uint32_t number, std::int64_t sender, std::int64_t lParam = 0) {
        platform::SendMessage(Area().WindowId(), platform::Message(number, static_cast<platform::WindowId>(sender), lParam),
                              std::chrono::milliseconds(-1));
    }
    // A camera for window i with e-map data and a URL (no camera answers:
    // nothing is played unless the test plays it).
    void Assign(int i, int cameraId, int kind = 0) {
        auto& c = Channel(i);
        c.camera.id = cameraId;
        c.camera.groupId = 1;
        c.camera.serverAddress = "127.0.0.1";
        c.sourceKind = kind;
        c.SetUrl("127.0.0.1:1");
    }

    // An audio output that keeps the samples instead of playing them. The alarm sound writes to it
    // from a thread of its own, so the vector is touched only under the mutex.
    struct Capture : player::CAudioOutput {
        explicit Capture(std::vector<std::int16_t>& out) : out_(out) {}
        bool Open() override { return open_ = true; }
        void Close() override { open_ = false; }
        bool IsOpen() const override { return open_; }
        bool Write(const std::int16_t* s, std::size_t n) override {
            std::lock_guard lock(mutex);
            out_.insert(out_.end(), s, s + n);
            return true;
        }
        void Reset() override {}
        void Abort() override {}
        std::vector<std::int16_t>& out_;
        bool open_ = false;
        // Static, because CapturedSound must take the same lock without having a Capture object at
        // hand, and because each output the factory makes writes into the one vector.
        static inline std::mutex mutex;
    };
    // Returns a copy, so the caller can look at the samples while the sound goes on writing.
    std::vector<std::int16_t> CapturedSound() {
        std::lock_guard lock(Capture::mutex);
        return captured;
    }

    // The order of the members matters: they are initialised from top to bottom and destroyed from
    // bottom to top. The folder has to come before the settings and data that use it.
    fs::path folder_;
    client::CClientSettings settings;
    client::CServerData data;
    // Before app, which is given its address.
    client::LiveEnvironment environment;
    client::CTessariumApp app;
    // Before sound, so that the vector outlives the outputs that write into it.
    std::vector<std::int16_t> captured;
    client::CAlarmSound sound;
    FakeControls controls;
    FakeTimers panelTimers, areaTimers;
    RecordingCameraTree tree;
    client::CIdleEMapView emapView;
    FakeFrame frame;
    std::vector<std::pair<int, int>> ptzSent;
    std::vector<client::IPtzTarget*> ptzTargets;
    std::vector<int> cardIds;
    std::map<int, WindowState> cardStates;
    // Last, so it is destroyed first, while the frame, timers, controls and app it holds pointers
    // to are still there.
    std::unique_ptr<client::CLiveViewDlg> panel;
};

TEST_F(LiveViewTest, CreatesEveryWindowAndLaysThePageOut) {
    Build();
    // All 144 windows are made at once, although MAXCH is 16 here; a later change of MAXCH only
    // changes which are shown.
    ASSERT_EQ(controls.ids.size(), 144u);
    EXPECT_EQ(controls.ids.front(), 6000);
    EXPECT_EQ(controls.ids.back(), 6143);
    // The second argument of Of picks the control of the window: 3 is the DVR window, none is the
    // player.
    for (int i = 0; i < 144; ++i) EXPECT_EQ(controls.Of(i, 3).initDvr, 1) << "DVR library of window " << i;
    EXPECT_EQ(Area().OcxVersion(), "3.1.7");
    EXPECT_TRUE(areaTimers.Running(101));
    // The lost video count goes up by one on each tick of timer 101, so with 1000 ms the
    // disconnection time-out is in seconds.
    EXPECT_EQ(areaTimers.Interval(101), 1000);
    EXPECT_EQ(Area().LostPicture().size(), QSize(320, 240));
    // Side 4 in 300 x 300: cell (300 - 8 - 2) / 4 = 72; window 5 is row 1, column 1.
    EXPECT_EQ(Area().CellRect(5), (CellRectangle{76, 76, 148, 148}));
    const WindowState& five = controls.Of(5);
    // The cell is given by its edges, the control by position and size: 148 - 76 = 72.
    EXPECT_EQ((std::vector<int>{five.x, five.y, five.width, five.height}), (std::vector<int>{76, 76, 72, 72}));
    EXPECT_TRUE(five.shown);                 // the player's host window is placed
    // No camera: the black player shows, not the DVR window of the default kind 4
    // (it would cover the page with nothing to paint); every window follows the cell.
    EXPECT_EQ(five.ocxShown, 1);
    EXPECT_FALSE(controls.Of(5, 3).shown);
    EXPECT_EQ((std::vector<int>{controls.Of(5, 3).x, controls.Of(5, 3).y, controls.Of(5, 3).width,
                                controls.Of(5, 3).height}),
              (std::vector<int>{76, 76, 72, 72}));
    EXPECT_FALSE(controls.Of(16).shown);     // off the page
    EXPECT_EQ(Channel(5).visible, 1);
    EXPECT_EQ(Channel(16).visible, 0);
    // Status texts and the selected window's texts.
    EXPECT_EQ(panel->Text(1272), "CH:Channel-01");
    // Windows count from 0, the texts from 1.
    EXPECT_EQ(panel->ChannelText(), "Channel-01");
    EXPECT_EQ(panel->Tooltip(1257), "Exit Tessarium");
    EXPECT_EQ(panel->Tooltip(1361), "144");
    EXPECT_TRUE(panelTimers.Running(0));
}

TEST_F(LiveViewTest, PressDragAndReleaseSwapsWindowsButNotAfterADoubleClick) {
    Build(16, 3);
    auto* first = &Channel(0);
    auto* fourth = &Channel(4);
    // A press selects the window and arms the drag; nothing moves until the mouse reaches another
    // cell and the button is released.
    Send(player::kMsgPlayerLButtonDown, PlayerOf(0));
    EXPECT_TRUE(Area().Pressed());
    EXPECT_EQ(data.live.selectedWindow, 0);
    // Side 3 in 300 x 300: window 4 is the middle cell.
    Area().OnMouseMove(150, 150, true);
    // The field holds the cell now under the mouse, the one the pressed window would change places
    // with: 150 lies between 101 and 198 in both directions, so window 4.
    EXPECT_EQ(data.liveDragSource, 4);
    EXPECT_EQ(Area().FrameColour(4), 0x00FF00);
    Area().OnButtonRelease();
    // The swap exchanges the channel objects themselves, so camera, controls and play state travel
    // together.
    EXPECT_EQ(&Channel(4), first);
    EXPECT_EQ(&Channel(0), fourth);
    // The selection goes with the dragged channel to its new place.
    EXPECT_EQ(data.live.selectedWindow, 4);
    EXPECT_EQ(data.liveDragSource, -1);
    EXPECT_FALSE(Area().Pressed());

    // A double click during a drag: the release after it swaps nothing.
    Send(player::kMsgPlayerLButtonDown, PlayerOf(4));
    // (20, 20) is in cell 0, so without the double click the release would swap windows 4 and 0.
    Area().OnMouseMove(20, 20, true);
    Send(player::kMsgPlayerLButtonDblClk, PlayerOf(4));
    EXPECT_TRUE(Area().SingleView());
    Area().OnButtonRelease();
    EXPECT_EQ(&Channel(4), first);
    // The release uses up the mark, so only this one release is ignored and the next drag works
    // again.
    EXPECT_FALSE(Area().DoubleClicked());
    // A stray sender selects window 0 and shows the last server's root.
    Send(player::kMsgPlayerRButtonDown, 424242);
    EXPECT_EQ(data.live.selectedWindow, 0);
    EXPECT_EQ(tree.selections.back(), -1);  // window 0 shows no camera
}

TEST_F(LiveViewTest, SingleViewStopsAndRestartsFlipAndTurnBack) {
    settings.flipTime = 5;
    settings.turnBackTime = 30;
    settings.turnBackStyle = 2;
    // Timer 2 of the panel is the flip and timer 3 the turn back. Both start here only because
    // their times were set before Build.
    Build(16, 4);
    EXPECT_TRUE(panelTimers.Running(2));
    EXPECT_TRUE(panelTimers.Running(3));
    // Press and release without a move between them: this selects window 6 and swaps nothing.
    // ToggleSingleView then enlarges the selected window.
    Send(player::kMsgPlayerLButtonDown, PlayerOf(6));
    Area().OnButtonRelease();
    Area().ToggleSingleView();
    EXPECT_EQ(data.live.pageStart, 6);
    EXPECT_EQ(data.live.gridSide, 1);
    // One cell with a border of 2 on each side: 300 - 2 - 2 = 296 wide.
    EXPECT_EQ(Area().CellRect(6), (CellRectangle{2, 2, 298, 298}));
    EXPECT_FALSE(panelTimers.Running(2));
    EXPECT_FALSE(panelTimers.Running(3));
    EXPECT_FALSE(panel->TimerFlags().flip);
    Area().ToggleSingleView();
    // The page and side from before the single view come back, not a page computed from the
    // selection; with side 4 of 16 only 0 would be possible anyway.
    EXPECT_EQ(data.live.pageStart, 0);
    EXPECT_EQ(data.live.gridSide, 4);
    EXPECT_TRUE(panelTimers.Running(2));
    EXPECT_EQ(panelTimers.Interval(2), 5000);
    EXPECT_TRUE(panelTimers.Running(3));
    EXPECT_EQ(panelTimers.Interval(3), 30000);
    // The menu's auto flip: with flip time 5 it stops and starts; with 0 nothing.
    Area().OnMenuCommand(10013);
    EXPECT_FALSE(panelTimers.Running(2));
    EXPECT_EQ(Area().WindowMenu()[2].text, "Auto Flip");
    Area().OnMenuCommand(10013);
    EXPECT_TRUE(panelTimers.Running(2));
    settings.flipTime = 0;
    // With flip time 0 the command does nothing at all: the timer that was running before is not
    // stopped either.
    Area().OnMenuCommand(10013);
    EXPECT_TRUE(panelTimers.Running(2));
}

TEST_F(LiveViewTest, WindowMenuFollowsThePlayStateAndTheKind) {
    Build();
    auto menu = Area().WindowMenu();
    ASSERT_EQ(menu.size(), 3u);
    EXPECT_EQ(menu[0].text, "Start to Live View");
    EXPECT_FALSE(menu[1].enabled);
    // Set by hand, without Play, so no connection is tried; the menu looks only at the state and
    // the kind.
    Channel(0).playState = 1;
    Channel(0).sourceKind = 1;
    menu = Area().WindowMenu();
    EXPECT_EQ(menu[0].text, "Stop to Live View");
    EXPECT_TRUE(menu[1].enabled);
    // An ASSERT, because the checks below index up to entry 9.
    ASSERT_EQ(menu.size(), 10u);
    EXPECT_EQ(menu[4].text, "Zoom Out");
    EXPECT_EQ(menu[9].command, 10005);
    Area().OnMenuCommand(10002);
    // The command number goes unchanged to the control of kind 1, the one that shows the picture
    // for this source kind.
    EXPECT_EQ(controls.Of(0, 1).pictureOperations, std::vector<int>{10002});
    Channel(0).playState = 0;
}

TEST_F(LiveViewTest, WheelPagesOnlyForKindZero) {
    Build(16, 2);
    // New channels have kind 4, for which the wheel does nothing.
    for (int i = 0; i < 16; ++i) Channel(i).sourceKind = 0;
    // One notch towards the user goes one page on, with side 2 from 0 to 4; a notch the other way
    // goes back.
    Area().OnWheel(-120);
    EXPECT_EQ(data.live.pageStart, 4);
    EXPECT_EQ(Channel(4).visible, 1);
    EXPECT_EQ(Channel(0).visible, 0);
    Area().OnWheel(120);
    EXPECT_EQ(data.live.pageStart, 0);
    EXPECT_EQ(data.live.selectedWindow, 0);
    // Changing the selected window alone is enough to switch the wheel off; the other windows keep
    // kind 0.
    Channel(0).sourceKind = 4;
    Area().OnWheel(-120);
    EXPECT_EQ(data.live.pageStart, 0);
}

TEST_F(LiveViewTest, LostVideoCountsWhilePlayingAndShowsThePicture) {
    settings.disconnectionTimeout = 3;
    Build();
    // Not playing: nothing starts.
    Send(player::kMsgPlayerVideoLost, PlayerOf(2));
    EXPECT_EQ(app.lostVideo[2], 0);
    // Switches the fake player to playing, which the same message needs to start a count.
    PlayerState(2).isPlaying = 1;
    // The capture-card window's record notice shares the number: ignored.
    Send(player::kMsgPlayerVideoLost, Channel(2).Controls().card->Handle());
    EXPECT_EQ(app.lostVideo[2], 0);
    Send(player::kMsgPlayerVideoLost, 424242);  // a stray sender acts on nothing
    EXPECT_EQ(app.lostVideo[0], 0);
    Send(player::kMsgPlayerVideoLost, PlayerOf(2));
    // The message starts the count at 1 and each tick adds one, so three ticks give 4, past the
    // time-out of 3.
    EXPECT_EQ(app.lostVideo[2], 1);
    for (int tick = 0; tick < 3; ++tick) Area().OnTimer(101);
    EXPECT_EQ(app.lostVideo[2], 4);
    EXPECT_TRUE(Area().LostPictureShown(2));
    EXPECT_EQ(PlayerState(2).stopState, 0);
    // The first frame of a new connection resets it; the DVR's restore is
    // for DVR windows only.
    Send(player::kMsgPlayerVideoRestored, PlayerOf(2));
    // A restore from the player leaves the count alone; only the motion message, sent with lParam
    // 0 for a first frame, clears it.
    EXPECT_EQ(app.lostVideo[2], 4);
    Send(player::kMsgPlayerMotion, PlayerOf(2));
    EXPECT_EQ(app.lostVideo[2], 0);
    EXPECT_FALSE(Area().LostPictureShown(2));
    // A stop from anywhere (a flip, a view, a removed server; here after a
    // swap put the channel at window 5) ends the count and the picture: a
    // stale count would make the window's next camera look lost at once.
    Send(player::kMsgPlayerVideoLost, PlayerOf(2));
    for (int tick = 0; tick < 3; ++tick) Area().OnTimer(101);
    ASSERT_TRUE(Area().LostPictureShown(2));
    // Exchanges the channels as a drag would. lostVideo is indexed by window and does not move
    // along.
    std::swap(app.liveChannels[2], app.liveChannels[5]);
    app.lostVideo[5] = 2;
    // Stop has to find the window its channel is in now: it clears entry 5, not entry 2 where the
    // channel was created.
    app.liveChannels[5]->Stop();
    EXPECT_EQ(app.lostVideo[5], 0);
    EXPECT_EQ(app.lostVideo[2], 4) << "the window the channel left keeps its count";
    std::swap(app.liveChannels[2], app.liveChannels[5]);
    app.liveChannels[2]->Stop();
    EXPECT_EQ(app.lostVideo[2], 0);
    // A count of 0 means not counting, so a tick must not raise it to 1.
    Area().OnTimer(101);
    EXPECT_EQ(app.lostVideo[2], 0);
    EXPECT_FALSE(Area().LostPictureShown(2));
    // A window off the page: stop state 1, no picture.
    PlayerState(20).isPlaying = 1;
    Send(player::kMsgPlayerVideoLost, Channel(15).Controls().dvr->Handle());
    EXPECT_EQ(app.lostVideo[15], 0);  // its player does not play
    // Disconnection time-out 0: lost video is ignored.
    settings.disconnectionTimeout = 0;
    Send(player::kMsgPlayerVideoLost, PlayerOf(2));
    EXPECT_EQ(app.lostVideo[2], 0);
}

TEST_F(LiveViewTest, GpioAlarmSoundsShowsTheWindowAloneAndSetsBlinkCounts) {
    const fs::path wave = folder_ / "gpio.wav";
    {
        // 800 samples are a tenth of a second at 8 kHz. The values climb from -8000 to 7000 in
        // steps of 1000, so sample 1 is -7000, which is looked for in the output below.
        std::vector<std::int16_t> tone(800);
        for (std::size_t i = 0; i < tone.size(); ++i) tone[i] = static_cast<std::int16_t>((i % 16) * 1000 - 8000);
        const auto bytes = Wave(1, 1, 8000, 16, Pcm16(tone));
        std::ofstream(wave, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                    static_cast<std::streamsize>(bytes.size()));
    }
    settings.gpioSoundFile = wave.string();
    settings.gpioSoundEnabled = 1;
    settings.motionTime = 10;
    // The blink count is five times this value, here 4 * 5 = 20.
    settings.emapAlarmTime = 4;
    settings.flipTime = 5;
    // Camera 7 of group 1 lies on map 30 (level 3) under 20 (level 2) under 10
    // (level 1); another server has the same ids.
    for (const char* server : {"127.0.0.1", "127.0.0.2"}) {
        // Both servers get the same ids, so a search by id alone would mark the wrong records.
        // Entries 0 to 2 of data.emaps belong to the first server, 3 to 5 to the second.
        client::ClientGroupRecord group;
        group.row.ID = 1;
        group.serverAddress = server;
        data.groups.push_back(group);
        client::ClientCameraRecord camera;
        camera.id = 7;
        camera.serverAddress = server;
        data.liveCameras.push_back(camera);
        for (auto [id, parent, level] : {std::tuple{10, 0, 1}, {20, 10, 2}, {30, 20, 3}}) {
            client::ClientEMapRecord map;
            map.row.ID = id;
            map.row.ParentID = parent;
            map.row.EMapLevel = level;
            map.serverAddress = server;
            data.emaps.push_back(map);
        }
    }
    Build(16, 4);
    Assign(5, 7);
    // Despite its name the field holds the id of the map, 30, not its level 3.
    Channel(5).camera.emapLevel = 30;

    // The end of an alarm is no alarm; a stray sender acts on nothing.
    Send(player::kMsgPlayerGpio, PlayerOf(5), 100);
    Send(player::kMsgPlayerGpio, 424242, 1);
    EXPECT_FALSE(Area().SingleView());
    EXPECT_EQ(data.groups[0].emapBlinkCount, 0);

    Send(player::kMsgPlayerGpio, PlayerOf(5), 1);
    EXPECT_TRUE(Area().SingleView());
    EXPECT_EQ(data.live.pageStart, 5);
    EXPECT_EQ(data.live.gridSide, 1);
    EXPECT_EQ(app.alarm[5], 1);
    EXPECT_TRUE(areaTimers.Running(0));
    // The alarm view lasts for the motion time: 10 seconds.
    EXPECT_EQ(areaTimers.Interval(0), 10000);
    EXPECT_FALSE(panelTimers.Running(2));
    EXPECT_EQ(data.groups[0].emapBlinkCount, 20);
    EXPECT_EQ(data.liveCameras[0].emapBlinkCount, 20);
    EXPECT_EQ(data.emaps[2].emapBlinkCount, 20);  // map 30
    EXPECT_EQ(data.emaps[1].emapBlinkCount, 20);  // its parent 20
    EXPECT_EQ(data.emaps[0].emapBlinkCount, 20);  // and 10, two parents up
    // The walk up through the parents has to compare the server at each step, not just the ids.
    for (int i = 3; i < 6; ++i) EXPECT_EQ(data.emaps[static_cast<std::size_t>(i)].emapBlinkCount, 0) << "other server";
    EXPECT_EQ(data.groups[1].emapBlinkCount, 0);
    // The sound reaches the audio output.
    for (int wait = 0; wait < 500 && CapturedSound().size() < 800; ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The sound is played on another thread, so the loop above polls for up to 500 * 10 ms and
    // stops as soon as all samples have arrived.
    const auto played = CapturedSound();
    ASSERT_GE(played.size(), 800u);
    EXPECT_EQ(played[1], -7000);
    EXPECT_EQ(sound.Played(), std::vector<std::string>{wave.string()});

    // A second alarm of that window within the motion time only sounds and blinks.
    data.live.pageStart = 5;
    Send(player::kMsgPlayerGpio, PlayerOf(5), 1);
    // The list of starts shows what Running cannot: a restart would leave the timer running too,
    // but would prolong the view.
    EXPECT_EQ(areaTimers.starts, (std::vector<int>{101, 0}));  // no second start of 0
    // The end of the alarm view brings the grid back and restarts the flip.
    Area().OnTimer(0);
    EXPECT_FALSE(Area().SingleView());
    EXPECT_EQ(data.live.gridSide, 4);
    EXPECT_EQ(data.live.pageStart, 0);
    EXPECT_EQ(app.alarm[5], 0);
    EXPECT_FALSE(areaTimers.Running(0));
    EXPECT_TRUE(panelTimers.Running(2));
}

TEST_F(LiveViewTest, AlarmShowsTheCamerasMapOrItsGroupsMap) {
    settings.emapDisplayAlarm = 1;
    client::ClientEMapRecord map;
    map.row.ID = 44;
    map.row.EMapLevel = 1;
    map.serverAddress = "127.0.0.1";
    data.emaps.push_back(map);
    client::ClientGroupRecord group;
    group.row.ID = 1;
    // Holds a map id as well: the group lies on map 44, at 70, 80.
    group.row.GroupEMapLevel = 44;
    group.row.GroupEMapX = 70;
    group.row.GroupEMapY = 80;
    group.serverAddress = "127.0.0.1";
    data.groups.push_back(group);
    Build();
    Assign(3, 9);
    Channel(3).camera.emapLevel = 44;
    Channel(3).camera.emapX = 11;
    Channel(3).camera.emapY = 12;
    Send(player::kMsgPlayerGpio, PlayerOf(3), 1);
    EXPECT_EQ(emapView.map.row.ID, 44);
    EXPECT_EQ(emapView.loads, 1);
    EXPECT_EQ(std::pair(emapView.alarmX, emapView.alarmY), std::pair(11, 12));
    // With -100 the camera is on no map of its own, so the map and the position of its group are
    // used.
    Channel(3).camera.emapLevel = -100;
    Send(player::kMsgPlayerGpio, PlayerOf(3), 1);
    EXPECT_EQ(emapView.loads, 1);  // the same map stays
    // The mark moves although the map is not loaded again, so the position must be set apart from
    // the loading.
    EXPECT_EQ(std::pair(emapView.alarmX, emapView.alarmY), std::pair(70, 80));
}

TEST_F(LiveViewTest, ADeviceMotionAlarmReactsAsAGpioAlarmWithTheMotionSound) {
    const fs::path motion = folder_ / "motion.wav";
    {
        const auto bytes = Wave(1, 1, 8000, 16, Pcm16(std::vector<std::int16_t>(800, 1000)));
        std::ofstream(motion, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                      static_cast<std::streamsize>(bytes.size()));
    }
    settings.motionSoundFile = motion.string();
    settings.motionSoundEnabled = 1;
    // Enabled too and a different path, so playing the GPIO sound by mistake would show in the
    // list of played files.
    settings.gpioSoundFile = "/nonexistent/gpio.wav";
    settings.gpioSoundEnabled = 1;
    settings.motionTime = 10;
    settings.emapAlarmTime = 3;
    client::ClientGroupRecord group;
    group.row.ID = 1;
    group.serverAddress = "127.0.0.1";
    data.groups.push_back(group);
    Build(16, 4);
    Assign(6, 7);
    // No map for the camera, and the group names none here, so the group's count is the blink to
    // check.
    Channel(6).camera.emapLevel = -100;
    // The first piece of a connection (lParam 0) is no alarm.
    Send(player::kMsgPlayerMotion, PlayerOf(6), 0);
    // The same message also reports the first frame, which must only clear a lost video count;
    // lParam tells the two apart.
    EXPECT_FALSE(Area().SingleView());
    EXPECT_EQ(app.alarm[6], 0);
    EXPECT_TRUE(sound.Played().empty());
    // A device's motion alarm: single view, blink, the motion sound.
    Send(player::kMsgPlayerMotion, PlayerOf(6), 1);
    EXPECT_TRUE(Area().SingleView());
    EXPECT_EQ(data.live.pageStart, 6);
    EXPECT_EQ(app.alarm[6], 1);
    // emapAlarmTime 3 times five.
    EXPECT_EQ(data.groups[0].emapBlinkCount, 15);
    EXPECT_EQ(sound.Played(), std::vector<std::string>{motion.string()});
}

TEST_F(LiveViewTest, GridButtonsFollowMaxChannels) {
    Build(16, 4);
    // The buttons have the ids 1350 to 1361 for the sides 1 to 12.
    for (int side = 1; side <= 12; ++side)
        EXPECT_EQ(panel->Control(1349 + side)->isEnabled(), side <= 4) << side;
    EXPECT_EQ(frame.sides.back(), 4);
    // The new count is passed while the settings still hold 16, so the buttons and the side must
    // come from the argument.
    panel->ApplySettings(10);
    settings.maxChannels = 10;
    for (int side = 1; side <= 12; ++side) EXPECT_FALSE(panel->Control(1349 + side)->isEnabled()) << side;
    // 3 * 3 = 9 is the largest square within 10.
    EXPECT_EQ(frame.sides.back(), 3);
    // Page 0 with side 3 shows windows 0 to 8; window 12 was visible with side 4 and must be
    // hidden again.
    EXPECT_EQ(Channel(12).visible, 0);
    // SetGridSide(3) with the selected window 10 starts the page at 7.
    settings.maxChannels = 16;
    data.live.selectedWindow = 10;
    frame.SetGridSide(3);
    EXPECT_EQ(data.live.pageStart, 7);
}

TEST_F(LiveViewTest, TurnBackTimerFollowsTheGridButtons) {
    settings.turnBackTime = 30;
    // The side the grid turns back to. A larger side starts the timer, a smaller one such as 2
    // stops it.
    settings.turnBackStyle = 3;
    Build(16, 3);
    panel->OnGridButton(4);
    EXPECT_TRUE(panelTimers.Running(3));
    EXPECT_EQ(panelTimers.Interval(3), 30000);
    panel->OnGridButton(2);
    EXPECT_FALSE(panelTimers.Running(3));
    panel->OnGridButton(4);
    panel->OnTimer(3);
    // The panel does not change the side itself but asks the frame, as a grid button does.
    EXPECT_EQ(frame.sides.back(), 3);
    EXPECT_EQ(data.live.gridSide, 3);
    EXPECT_TRUE(panel->TimerFlags().turnBack);
}

TEST_F(LiveViewTest, FlipTimerPlaysTheShownAndTheNextPage) {
    settings.flipTime = 5;
    // Here the flip also stops and starts windows; with 0 it only changes the page.
    settings.stopFlip = 1;
    Build(16, 2);
    for (int i = 0; i < 16; ++i) Assign(i, 100 + i);
    for (int wrap = 0; wrap < 3; ++wrap) panel->OnTimer(2);  // 0 -> 4 -> 8 -> 12
    // Every window plays, so any stop by the flip can be seen in the play states.
    for (int i = 0; i < 16; ++i) Channel(i).Play();
    auto playsOf = [&](int i) { return PlayerState(i).plays; };
    std::vector<int> before;
    // The ticks and the Play calls above have raised the counts already, so only the difference
    // counts.
    for (int i = 0; i < 16; ++i) before.push_back(playsOf(i));
    panel->OnTimer(2);  // the wrap 12 -> 0
    EXPECT_EQ(data.live.pageStart, 0);
    for (int i = 0; i < 16; ++i) {
        // The wrap leaves page 12 to 15, which stops, and starts 4 to 7, the page after the shown
        // one. Windows 0 to 3 must play on without a new start, and 8 to 11 are not touched.
        const bool stopped = i >= 12;
        const bool started = i >= 4 && i < 8;
        EXPECT_EQ(Channel(i).playState, stopped ? 0 : 1) << i;
        EXPECT_EQ(playsOf(i) - before[static_cast<std::size_t>(i)], started ? 1 : 0) << i;
    }
    // The automatic flip through the flip range only pages.
    settings.stopFlip = 0;
    settings.flipRangeFirst = 0;
    settings.flipRangeLast = 7;
    panel->OnTimer(2);
    // The range 0 to 7 holds two pages of four, so the flip goes to 4 and then back to 0 instead
    // of on to 8.
    EXPECT_EQ(data.live.pageStart, 4);
    panel->OnTimer(2);
    EXPECT_EQ(data.live.pageStart, 0);
    for (int i = 0; i < 16; ++i) Channel(i).Stop();
}

TEST_F(LiveViewTest, PtzPadSendsTheTablesCodes) {
    Build();
    struct Case {
        int id;
        // Each pair is code and parameter. Movements send their code on the press and a stop code
        // on the release, and nothing on the click: 0 stops the directions, 7 the pair 5 and 6, 10
        // the pair 8 and 9.
        std::vector<std::pair<int, int>> sent;  // press, release, click
    } cases[] = {
        {1306, {{1, 0}, {0, 0}}},  {1307, {{2, 0}, {0, 0}}},   {1308, {{3, 0}, {0, 0}}},
        {1309, {{4, 0}, {0, 0}}},  {1310, {{5, 0}, {7, 0}}},   {1311, {{6, 0}, {7, 0}}},
        {1312, {{8, 0}, {10, 0}}}, {1313, {{9, 0}, {10, 0}}},  {1314, {{0, 0}, {0, 0}, {0, 0}}},
        {1317, {{11, 3}, {11, 3}, {11, 3}}}, {1318, {{12, 3}, {12, 3}, {12, 3}}},
        // One cruise code a click: three would stop, start and stop it.
        {1319, {{14, 0}}},
    };
    // The list counts from 0 and the presets from 1, so index 2 is sent as parameter 3 by buttons
    // 1317 and 1318.
    static_cast<QComboBox*>(panel->Control(1316))->setCurrentIndex(2);  // preset "3"
    for (const auto& c : cases) {
        ptzSent.clear();
        // The notification codes of a button in the order of a real click: 2 pressed, 3 released,
        // 0 clicked.
        for (int code : {2, 3, 0}) panel->OnPtzNotify(c.id, code);
        EXPECT_EQ(ptzSent, c.sent) << c.id;
    }
    EXPECT_EQ(ptzTargets.back(), &Channel(0));
    ptzSent.clear();
    panel->OnPresetChosen(15);
    // Choosing entry 15 sends code 13 with the preset number, 15 + 1.
    EXPECT_EQ(ptzSent, (std::vector<std::pair<int, int>>{{13, 16}}));
}

TEST_F(LiveViewTest, GpioButtonsToggleThePinsOfAPlayingWindow) {
    Build();
    panel->OnGpioButton(1281);
    EXPECT_EQ(Channel(0).gpioPin5, 0);  // not playing: nothing
    Channel(0).playState = 1;
    // Pin 0 starts set, so that button 1282 is seen clearing a pin while 1281 sets one.
    Channel(0).gpioPin0 = 1;
    panel->OnGpioButton(1281);
    EXPECT_EQ(Channel(0).gpioPin5, 1);
    // The channel also keeps which pin was switched last and to what value.
    EXPECT_EQ(Channel(0).gpioPin, 5);
    EXPECT_EQ(Channel(0).gpioValue, 1);
    EXPECT_EQ(panel->GpioPicture(1281), 464);
    panel->OnGpioButton(1282);
    // Each button switches its own pin: pin 5 stays set, as picture 464 further down shows.
    EXPECT_EQ(Channel(0).gpioPin0, 0);
    EXPECT_EQ(panel->GpioPicture(1282), 467);
    panel->OnGpioButton(1283);
    EXPECT_EQ(panel->GpioPicture(1283), 468);
    // Loaded states show on selection; an unloaded window shows all clear.
    Channel(0).gpioLoaded = true;
    panel->UpdateSelectedChannel();
    EXPECT_EQ((std::vector<int>{panel->GpioPicture(1281), panel->GpioPicture(1282), panel->GpioPicture(1283)}),
              (std::vector<int>{464, 467, 468}));
    Channel(0).gpioLoaded = false;
    // The pins still have their values, but without gpioLoaded they are not shown: 465, 467 and
    // 469 are the clear pictures.
    panel->UpdateSelectedChannel();
    EXPECT_EQ((std::vector<int>{panel->GpioPicture(1281), panel->GpioPicture(1282), panel->GpioPicture(1283)}),
              (std::vector<int>{465, 467, 469}));
    Channel(0).playState = 0;
}

TEST_F(LiveViewTest, CardConnectionsAreSharedAndARefusedOneIsTriedAgain) {
    Build();
    // The first request for a server makes a card window and plays it; ids are given out from 6000
    // up.
    auto* first = panel->GetCardSource("10.1.1.5", 5566, "admin", "pw");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(cardStates[6000].source, "http://10.1.1.5:5566/cdata0.v");
    EXPECT_EQ(panel->GetCardSource("10.1.1.5", 5566, "admin", "pw"), first);
    // The second request got the same object without another play, so windows on one card share
    // one connection.
    EXPECT_EQ(cardStates[6000].plays, 1);
    // The port is part of what tells connections apart, so the same address with another port gets
    // its own window.
    auto* second = panel->GetCardSource("10.1.1.5", 5567, "admin", "pw");
    EXPECT_NE(second, first);
    EXPECT_EQ(cardIds, (std::vector<int>{6000, 6001}));
    // The card server refused: the next hand-out plays again.
    cardStates[6001].running = false;
    panel->GetCardSource("10.1.1.5", 5567, "admin", "pw");
    // Entry 6001 is played a second time, so the window is kept and only its connection is
    // renewed.
    EXPECT_EQ(cardStates[6001].plays, 2);
}

TEST_F(LiveViewTest, InformationTextsOfTheSelectedWindow) {
    // Stands still at a fixed time, so no text can depend on the moment of the run. It has to live
    // until the end of the test.
    platform::ManualClock clock(std::time_t{1700000000});
    ::setenv("TZ", "UTC", 1);
    Build();
    Channel(3).SetUrl("192.168.100.200:8080/abcdefghi");
    Send(player::kMsgPlayerLButtonDown, PlayerOf(3));
    Area().OnButtonRelease();
    // The 24 characters are counted on the address alone, without the label before it.
    EXPECT_EQ(panel->Text(1251), "IP Address:192.168.100.200:8080/abc\r\ndefghi");
    EXPECT_EQ(panel->Text(1272), "CH:Channel-04");
    EXPECT_EQ(panel->Text(1252), "FrameRate: 25 BitRate: 16kbps");
    // Sound follows the selection: the newly selected window gets it and the one selected before
    // loses it.
    EXPECT_EQ(PlayerState(3).audio, 1);
    EXPECT_EQ(PlayerState(0).audio, 0);
}

TEST_F(LiveViewTest, ViewAndPlaybackButtons) {
    Build();
    // A Qt window that was never shown counts as hidden, so without this the isHidden checks on
    // the panel below would prove nothing.
    panel->show();
    // The same button switches to the map and back; the camera tree is told each time, and the
    // video area is hidden meanwhile.
    panel->OnCommand(1320);
    EXPECT_TRUE(tree.emap);
    EXPECT_TRUE(Area().isHidden());
    panel->OnCommand(1320);
    EXPECT_FALSE(tree.emap);
    EXPECT_FALSE(Area().isHidden());
    Assign(2, 5);
    Channel(2).Play();
    panel->OnCommand(1247);
    // Going to playback stops the playing windows and marks them, so that the return knows which
    // to start again.
    EXPECT_EQ(Channel(2).resumeMark, 1);
    EXPECT_EQ(Channel(2).playState, 0);
    EXPECT_EQ(Channel(0).visible, 0);
    EXPECT_TRUE(panel->isHidden());
    // Back from playback: the marked window plays again and the panel shows.
    panel->ReturnFromPlayback();
    // The mark is cleared on the return, so a window stopped later by hand is not started by the
    // next one.
    EXPECT_EQ(Channel(2).resumeMark, 0);
    EXPECT_EQ(Channel(2).playState, 1);
    EXPECT_FALSE(panel->isHidden());
    panel->OnCommand(1257);
    panel->OnCommand(1258);
    panel->OnCommand(1275);
    EXPECT_EQ(std::vector<int>({frame.exits, frame.minimised, frame.fullScreens}), std::vector<int>({1, 1, 1}));
}

}  // namespace

int main(int argc, char** argv) {
    // Must be set before QApplication is constructed, which picks the platform plug-in. The last
    // argument 0 keeps a value already in the environment, so the tests can also be run on a real
    // display.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // Widgets can be created only while a QApplication exists, so one object serves all the tests.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
