// Drives the playback source tree and the four playback tiles offscreen
// against a recording server, one command a line on stdin, one reply a line
// on stdout ("! reason" when a command is refused).
//
//   playback_probe --server HOST:PORT --user U [--size WxH] [--home DIR]
//     The password comes from TESSARIUM_PASSWORD (never the command line).
//     --home holds the snapshots (default: a new folder under /tmp).
//
//   cameras               "camera ID KIND NAME" per camera, then "end"
//   assign TILE ID [server]   start a camera on a tile   -> "files N"
//   drop TILE ID          drag a camera from the tree onto a tile -> "files N"
//   day YYYY-MM-DD        the calendar's day -> "hours " and 24 digits (the
//                         selected tile's hour marks, 0 none, 1 recorded,
//                         2 between recordings)
//   days YYYY-MM          the calendar's month -> "days" and the marked days
//   time TILE             -> "time TILE EPOCH STATE INDEX"
//   snapshot TILE         -> "snapshot PATH RESULT"
//   select TILE | minute HH:MM | jump TILE EPOCH | play | pause | stop |
//   speed TEXT ("4X", "-1X") | sync on|off | wait MS | grab F.png   -> "ok"
//   exit                  stops every tile and ends
// Commands act on the selected tile, or on all four while sync is on.
// Exit status: 0 after exit or the end of input, 2 bad arguments or an
// unknown command, 3 failed login.

#include <QApplication>
#include <QElapsedTimer>
#include <QWidget>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "client/ServerData.h"
#include "client/playback/MonthCalCtrlEx.h"
#include "client/playback/PlaybackChannel.h"
#include "client/playback/ServerListPBDlg.h"
#include "client/playback/TimeBarMarks.h"
#include "client/ui/LiveControlFactory.h"
#include "platform/qt/QtMessageReceiver.h"
#include "player/PlayerMessages.h"

namespace {

using namespace client;

// Builds a window with the source tree on the left and four tiles on the right, then lets commands
// act on them. ProbeTiles stands between the two sides: it maps a tile number to its channel,
// frame, player handle and controls, and carries out the tree's requests to select, hover, swap
// and lay out. There is no running Qt event loop; Pump handles events during waits, and that is
// when a player's end-of-stream message reaches its channel. The channels have to be added before
// the tree and the commands use the tiles, and the selected tile is shared through CServerData.
void Usage(std::FILE* out) {
    std::fprintf(out,
                 "usage: playback_probe --server HOST:PORT --user U [--size WxH] [--home DIR]\n"
                 "The password is read from TESSARIUM_PASSWORD. Commands on stdin, one a line:\n"
                 "  cameras | assign TILE ID [server] | drop TILE ID | day YYYY-MM-DD | days YYYY-MM\n"
                 "  time TILE | snapshot TILE | select TILE | minute HH:MM | jump TILE EPOCH\n"
                 "  play | pause | stop | speed TEXT | sync on|off | wait MS | grab F.png | exit\n");
}

int BadArguments(const std::string& why) {
    std::fprintf(stderr, "playback_probe: %s\n", why.c_str());
    Usage(stderr);
    return 2;
}

bool ParseInt(const std::string& text, long long low, long long high, long long& value) {
    // strtoll would turn empty text into 0 and stop on its ending null, which the test below would
    // accept.
    if (text.empty()) return false;
    char* end = nullptr;
    errno = 0;
    // value is written even when the result is false: "7" with the range 0 to 3 leaves 7 behind.
    // Callers have to go by the result.
    value = std::strtoll(text.c_str(), &end, 10);
    return errno == 0 && *end == '\0' && value >= low && value <= high;
}

// Handles events for at least ms milliseconds, and once even for 0. The channels wait through this
// too, so a message or a repaint can run in the middle of a channel's call.
void Pump(int ms) {
    QElapsedTimer timer;
    timer.start();
    do {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    } while (timer.elapsed() < ms);
}

// The tiles: a 2 x 2 grid right of the tree. Each channel's controls live in
// a frame of their own, so that swapping two channels moves their frames.
class ProbeTiles final : public IPlaybackTiles {
  public:
    ProbeTiles(CServerData& data, QWidget* area) : data_(data), area_(area) {}

    // controls: the channel's four control windows (null: not made), which
    // fill its frame.
    void Add(CPlaybackChannel* channel, QWidget* frame, std::int64_t playerHandle,
             std::array<IShownWindow*, 4> controls) {
        // Tiles are numbered in the order of the calls, and there is room for four. The pointers
        // are borrowed, not owned.
        const std::size_t at = count_++;
        channels_[at] = channel;
        frames_[at] = frame;
        handles_[at] = playerHandle;
        controls_[at] = controls;
    }
    // Set after construction because the tree takes the tiles in its own constructor; until then
    // tree_ is null and SelectChannel leaves the tree alone.
    void SetTree(CServerListPBDlg* tree) { tree_ = tree; }

    CPlaybackChannel* TileChannel(int tile) override { return Valid(tile) ? channels_[Index(tile)] : nullptr; }
    void SelectChannel(int tile) override {
        // Selecting the selected tile again changes nothing, so its sound is not switched off and
        // on.
        if (!Valid(tile) || tile == data_.playbackSelectedTile) return;
        // The old tile falls silent before the new one sounds, which keeps the sound with the
        // selection.
        if (Valid(data_.playbackSelectedTile)) channels_[Index(data_.playbackSelectedTile)]->EnableAudio(false);
        channels_[Index(tile)]->EnableAudio(true);
        data_.playbackSelectedTile = tile;
        if (tree_) {
            tree_->MarkRecordDays();
            FillTimeBar(tree_->ChosenDay());
        }
    }
    void HoverAt(const QPoint& globalPoint) override { hovered_ = HitTest(globalPoint); }
    // Works in the area's coordinates. A point on the border or in the gap between tiles belongs
    // to no tile and gives -1, which HoverAt stores as no hover.
    int HitTest(const QPoint& globalPoint) override {
        const QPoint at = area_->mapFromGlobal(globalPoint);
        for (int tile = 0; tile < 4; ++tile)
            if (TileRect(tile).contains(at)) return tile;
        return -1;
    }
    void SetHovered(int tile) override { hovered_ = tile; }
    void SwapWithHovered(int tile) override {
        if (!Valid(tile) || !Valid(hovered_)) return;
        // The four arrays share the tile number as index and have to be swapped together. If the
        // handles stayed behind, TileOfPlayer would send the end of a file to the other channel.
        // The selected tile number is left as it is.
        std::swap(channels_[Index(tile)], channels_[Index(hovered_)]);
        std::swap(frames_[Index(tile)], frames_[Index(hovered_)]);
        std::swap(handles_[Index(tile)], handles_[Index(hovered_)]);
        std::swap(controls_[Index(tile)], controls_[Index(hovered_)]);
        // The frames have changed places in the array but not on the screen; this moves them.
        LayoutTiles(false, false);
    }
    void SelectHovered() override {
        if (Valid(hovered_) && hovered_ != data_.playbackSelectedTile) SelectChannel(hovered_);
        // The hover ends even when no tile was under the mouse or the selected one was.
        hovered_ = -1;
    }
    void LayoutTiles(bool force, bool) override {
        for (int tile = 0; tile < 4; ++tile) {
            // A tile not added yet has neither frame nor channel, so both uses below depend on
            // this test.
            if (!frames_[Index(tile)]) continue;
            const QRect rect = TileRect(tile);
            frames_[Index(tile)]->setGeometry(rect);
            // The controls are placed relative to their frame, so they start at 0, 0 and all four
            // cover it.
            for (IShownWindow* control : controls_[Index(tile)])
                if (control) control->SetGeometry(0, 0, rect.width(), rect.height());
            frames_[Index(tile)]->show();
            channels_[Index(tile)]->ShowActive(true, force);
        }
    }
    // There is no time bar to draw here; the day is passed on to the channels as the day to
    // search.
    void FillTimeBar(const CalendarDate& day) override {
        for (CPlaybackChannel* channel : channels_)
            if (channel) channel->SetSearchDay(day);
    }
    void OfferCameraToBackup(const ClientCameraRecord&) override {}

    QRect TileRect(int tile) const {
        // Two columns leave 6 pixels for the left edge, the gap and the right edge, 2 each. An
        // area of 804 x 768 gives tiles of 399 x 381, and tile 3 starts at 2 + 401 = 403, 2 + 383
        // = 385. An odd size leaves one spare pixel at the right or bottom.
        const int w = (area_->width() - 6) / 2, h = (area_->height() - 6) / 2;
        return QRect(2 + (tile % 2) * (w + 2), 2 + (tile / 2) * (h + 2), w, h);
    }
    int TileOfPlayer(std::int64_t handle) const {
        // Handle 0 stands for a channel without a player and must not match, or a message without
        // a sender would find such a tile.
        for (int tile = 0; tile < 4; ++tile)
            if (handles_[Index(tile)] == handle && handle != 0) return tile;
        return -1;
    }
    static bool Valid(int tile) { return tile >= 0 && tile < 4; }

  private:
    static std::size_t Index(int tile) { return static_cast<std::size_t>(tile); }

    CServerData& data_;
    QWidget* area_;
    CServerListPBDlg* tree_ = nullptr;
    // Indexed by tile, as are the three arrays below. main owns the channels.
    std::array<CPlaybackChannel*, 4> channels_{};
    std::array<QWidget*, 4> frames_{};
    std::array<std::int64_t, 4> handles_{};
    std::array<std::array<IShownWindow*, 4>, 4> controls_{};
    std::size_t count_ = 0;
    // The tile under the drag, -1 for none.
    int hovered_ = -1;
};

struct Arguments {
    std::string host;
    int port = 0;
    std::string user;
    int width = 1024, height = 768;
    std::string home;
};

// 0: parsed; else the exit status.
int ParseArguments(int argc, char** argv, Arguments& args) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            Usage(stdout);
            // Help has to end the program here, because a return of 0 tells main to go on.
            std::exit(0);
        }
        if (i + 1 >= argc) return BadArguments(arg + " needs a value");
        const std::string value = argv[++i];
        if (arg == "--server") {
            // Splits at the last colon, so a host that contains colons itself stays whole:
            // "[::1]:9000" gives "[::1]" and 9000.
            const auto colon = value.rfind(':');
            long long port = 0;
            if (colon == std::string::npos || colon == 0 || !ParseInt(value.substr(colon + 1), 1, 65535, port))
                return BadArguments("--server needs HOST:PORT");
            args.host = value.substr(0, colon);
            args.port = static_cast<int>(port);
        } else if (arg == "--user") {
            args.user = value;
        } else if (arg == "--size") {
            const auto x = value.find('x');
            long long w = 0, h = 0;
            // The missing x is tested first, since the pieces are cut at its position.
            if (x == std::string::npos || !ParseInt(value.substr(0, x), 320, 8192, w) ||
                !ParseInt(value.substr(x + 1), 240, 8192, h))
                return BadArguments("--size needs WxH (at least 320x240)");
            args.width = static_cast<int>(w);
            args.height = static_cast<int>(h);
        } else if (arg == "--home") {
            args.home = value;
        } else {
            return BadArguments("unknown option " + arg);
        }
    }
    if (args.host.empty() || args.user.empty()) return BadArguments("--server and --user are needed");
    return 0;
}

bool ParseDay(const std::string& text, CalendarDate& day, bool withDay) {
    int y = 0, m = 0, d = 1;
    char tail = 0;
    // The extra %c catches a tail: "2024-05-01x" fills four fields instead of three and is
    // refused. Without a day, d keeps its 1, which passes the range test.
    const int n = withDay ? std::sscanf(text.c_str(), "%4d-%2d-%2d%c", &y, &m, &d, &tail)
                          : std::sscanf(text.c_str(), "%4d-%2d%c", &y, &m, &tail);
    // The month is checked before DaysInMonth is asked about it. On a refusal day is left
    // untouched.
    if (n != (withDay ? 3 : 2) || y < 1971 || y > 2037 || m < 1 || m > 12 || d < 1 || d > DaysInMonth(y, m))
        return false;
    day = {y, m, d};
    return true;
}

// "4X" -> 4, "-1X" -> -1; 0 when the text is no speed.
int SpeedOf(const std::string& text) {
    static const struct {
        const char* text;
        int code;
    } speeds[] = {{"1X", 1}, {"2X", 2}, {"4X", 4}, {"8X", 8}, {"16X", 16}, {"-1X", -1}, {"-2X", -2}, {"-4X", -4}, {"-8X", -8}, {"-16X", -16}};
    // The text has to match exactly, so "4x" is refused. No speed has the code 0, which leaves 0
    // free to mean no match.
    for (const auto& s : speeds)
        if (text == s.text) return s.code;
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    Arguments args;
    if (const int status = ParseArguments(argc, argv, args)) return status;
    const char* password = std::getenv("TESSARIUM_PASSWORD");

    // QApplication reads this variable when it is built, so it has to be set before. A platform
    // chosen by the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);

    if (args.home.empty()) {
        // A writable array, because mkdtemp replaces the X characters in place with the name it
        // made.
        char folder[] = "/tmp/playback_probe.XXXXXX";
        if (!::mkdtemp(folder)) {
            std::fprintf(stderr, "playback_probe: no home folder\n");
            return 1;
        }
        args.home = folder;
    }
    std::error_code error;
    // A folder that exists already is no error, and the error_code form does not throw.
    std::filesystem::create_directories(args.home, error);

    CServerData data(args.home);
    LoginContext login;
    login.serverAddress = args.host;
    login.commandPort = args.port;
    login.user = args.user;
    login.password = password ? password : "";
    common::UserRow user;
    if (!data.Login(login, user)) {
        // Printed on stdout in the form of a refused command, so a driver reading the replies sees
        // it.
        std::printf("! login failed\n");
        return 3;
    }
    data.loggedInUser = user;
    data.FetchGroups(login);
    data.FetchCameras(login);
    data.FetchPermissions(login);
    data.ApplyPermissions();

    // Declared before the channels and the tree, so it is destroyed after them.
    QWidget window;
    window.resize(args.width, args.height);
    window.setWindowTitle(QStringLiteral("playback_probe"));
    constexpr int kTreeWidth = 220;
    // Owned by the window through Qt's parent link, as the frames below are owned by the area.
    QWidget* area = new QWidget(&window);
    area->setGeometry(kTreeWidth, 0, args.width - kTreeWidth, args.height);
    area->setAutoFillBackground(true);
    QPalette palette = area->palette();
    palette.setColor(QPalette::Window, Qt::black);
    area->setPalette(palette);

    ProbeTiles tiles(data, area);
    std::array<std::unique_ptr<CPlaybackChannel>, 4> channels;
    // The time the channels see as now. The snapshot command sets it, so that the name it works
    // out and the name the channel uses come from the same second.
    std::time_t snapshotTime = 0;
    // Control notifications: a file that ended plays the next one.
    platform::QtMessageReceiver receiver([&tiles](const platform::Message& message) -> std::int64_t {
        if (message.number != player::kMsgPlayerStreamStopped) return 0;
        // The tile is looked up when the message arrives, since a swap may have moved the player
        // to another tile. A sender that no tile knows is ignored.
        const int tile = tiles.TileOfPlayer(static_cast<std::int64_t>(message.sender));
        if (tile >= 0) tiles.TileChannel(tile)->PlayNextFile();
        return 0;
    });
    for (int i = 0; i < 4; ++i) {
        auto* frame = new QWidget(area);
        CPlaybackChannel::Environment env;
        env.wait = [](int ms) { Pump(ms); };
        env.controlMissing = [](const std::string& library) {
            std::fprintf(stderr, "playback_probe: no %s control\n", library.c_str());
        };
        env.snapshotFolder = args.home;
        env.now = [&snapshotTime] { return snapshotTime; };
        channels[static_cast<std::size_t>(i)] = std::make_unique<CPlaybackChannel>(env);
        CLiveControlFactory factory(frame, receiver.Id());
        LiveControls controls = factory.Create(6000 + i);
        // The record-server source logs in with the account of the server.
        if (controls.player) controls.player->SetAccountsPassword(login.user, login.password);
        // The handle and the plain pointers have to be taken before the controls are moved into
        // the channel, which leaves the unique_ptrs here empty. The pointers still name the same
        // objects afterwards. A control that was not made gives 0 or null.
        const std::int64_t handle = controls.player ? controls.player->Handle() : 0;
        const std::array<IShownWindow*, 4> windows{controls.player.get(), controls.pelvane.get(), controls.card.get(),
                                                   controls.dvr.get()};
        channels[static_cast<std::size_t>(i)]->Create(std::move(controls));
        tiles.Add(channels[static_cast<std::size_t>(i)].get(), frame, handle, windows);
    }
    SourceTreeOptions options;
    // A local object with a Qt parent: it is destroyed before the window, which then no longer
    // counts it among the children it deletes.
    CServerListPBDlg tree(data, login, tiles, options, &window);
    tree.setGeometry(0, 0, kTreeWidth, args.height);
    tiles.SetTree(&tree);
    tree.FillSourceTree();
    window.show();
    tiles.LayoutTiles(true, false);
    // Lets the show and layout events run before the first command is read.
    Pump(50);

    bool sync = false;
    // Built anew for each command, so it follows the current selection and sync state.
    const auto targets = [&]() {
        std::vector<CPlaybackChannel*> list;
        for (int tile = 0; tile < 4; ++tile)
            if (sync || tile == data.playbackSelectedTile) list.push_back(tiles.TileChannel(tile));
        return list;
    };
    // The camera record keeps its tree item as a number; an id that is not listed gives null,
    // which the callers refuse.
    const auto itemOf = [&](long long id) -> QTreeWidgetItem* {
        for (const auto& record : data.playbackCameras)
            if (record.id == id) return reinterpret_cast<QTreeWidgetItem*>(record.cameraTreeItem);
        return nullptr;
    };
    const auto reply = [](const std::string& text) {
        std::printf("%s\n", text.c_str());
        // Output to a pipe is held back in blocks, and a driver waiting for the reply before its
        // next command would wait forever.
        std::fflush(stdout);
    };

    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::vector<std::string> words;
        for (std::string word; in >> word;) words.push_back(word);
        // A blank line gets no reply.
        if (words.empty()) continue;
        const std::string& command = words[0];
        long long tile = -1, value = 0;
        // Worked out once for all commands; false when the word is missing, is not a number or
        // lies outside 0 to 3.
        const bool tileArg = words.size() >= 2 && ParseInt(words[1], 0, 3, tile);

        if (command == "cameras") {
            for (const auto& record : data.playbackCameras)
                reply("camera " + std::to_string(record.id) + " " + std::to_string(record.sourceKind) + " " +
                      record.name);
            reply("end");
        } else if (command == "assign" || command == "drop") {
            // With fewer than three words, a bad id or an unlisted camera the item is null, so one
            // test below covers all of them.
            QTreeWidgetItem* item = words.size() >= 3 && ParseInt(words[2], 0, INT32_MAX, value) ? itemOf(value) : nullptr;
            const bool server = words.size() == 4 && words[3] == "server";
            if (!tileArg || !item || (words.size() == 4 && !server) || words.size() > 4 || (command == "drop" && server)) {
                reply("! needs TILE ID" + std::string(command == "assign" ? " [server]" : "") + " of a listed camera");
                continue;
            }
            if (command == "assign") {
                tree.AssignCameraToTile(static_cast<int>(tile), item, server ? 1 : 0);
            } else {
                // A drop goes through the drag's own three steps, from the middle of the tree item
                // to the middle of the tile. The points are global because ProbeTiles maps them
                // back into the area.
                const QPoint from = tree.Tree()->viewport()->mapToGlobal(tree.Tree()->visualItemRect(item).center());
                const QPoint to = area->mapToGlobal(tiles.TileRect(static_cast<int>(tile)).center());
                tree.BeginDrag(item, from);
                tree.MoveDrag(to);
                tree.EndDrag(to);
            }
            reply("files " + std::to_string(tiles.TileChannel(static_cast<int>(tile))->RecordFiles().size()));
        } else if (command == "day" || command == "days") {
            CalendarDate day;
            if (words.size() != 2 || !ParseDay(words[1], day, command == "day")) {
                reply(command == "day" ? "! needs YYYY-MM-DD" : "! needs YYYY-MM");
                continue;
            }
            // The month command gives no day, so the chosen one is kept and cut to the month's
            // length: day 31 becomes 30 in April.
            if (command == "days") day.day = std::min(tree.ChosenDay().day, DaysInMonth(day.year, day.month));
            tree.Calendar()->SetCurrentDate(day, true);
            // Emitted here so that the slots connected to the calendar have run on the new date
            // before the reply is built.
            emit tree.Calendar()->dateChanged();
            if (command == "days") {
                tree.MarkRecordDays();
                std::string text = "days";
                for (int d = 1; d <= DaysInMonth(day.year, day.month); ++d)
                    if (tree.Calendar()->IsRecordDay({day.year, day.month, d})) text += " " + std::to_string(d);
                reply(text);
            } else {
                // Hour marks are worked out afresh from the selected tile's files, also while sync
                // is on.
                CTimeBarMarks marks;
                marks.SetDay(day.year, day.month, day.day);
                if (CPlaybackChannel* channel = tiles.TileChannel(data.playbackSelectedTile))
                    marks.MarkRecords(channel->RecordFiles());
                reply("hours " + marks.HourDigits());
            }
        } else if (command == "time") {
            if (!tileArg || words.size() != 2) {
                reply("! needs TILE (0-3)");
                continue;
            }
            CPlaybackChannel* channel = tiles.TileChannel(static_cast<int>(tile));
            // Has to come first, so that the reply carries the time of now and not that of the
            // last update.
            channel->UpdateCurrentTime();
            reply("time " + words[1] + " " + std::to_string(channel->CurrentTime()) + " " +
                  std::to_string(channel->State()) + " " + std::to_string(channel->FileIndex()));
        } else if (command == "snapshot") {
            if (!tileArg || words.size() != 2) {
                reply("! needs TILE (0-3)");
                continue;
            }
            CPlaybackChannel* channel = tiles.TileChannel(static_cast<int>(tile));
            // Set before the stem is built and before SnapShot, because the channel reads the same
            // value through env.now.
            snapshotTime = std::time(nullptr);
            const std::string stem = MakeCameraFileName(args.home, channel->Camera().position, channel->Camera().name,
                                                        snapshotTime);
            const int result = channel->SnapShot();
            // The control saves the next picture it shows, under a temporary
            // name first: the reply names the picture once it is whole.
            std::string path = stem;
            QElapsedTimer waited;
            waited.start();
            // Waits at most 30 seconds and only when the result is 1. If no picture turns up, path
            // is still the stem and the reply names that.
            while (result == 1 && path == stem && waited.elapsed() < 30000) {
                Pump(50);
                for (const auto& entry : std::filesystem::directory_iterator(args.home, error)) {
                    const std::string name = entry.path().string();
                    // The finished name begins with the stem and may go on after it, so the start
                    // is compared; a name ending in ".part" is still being written.
                    if (name.rfind(stem, 0) == 0 && !name.ends_with(".part")) path = name;
                }
            }
            reply("snapshot " + path + " " + std::to_string(result));
        } else if (command == "select") {
            if (!tileArg || words.size() != 2) {
                reply("! needs TILE (0-3)");
                continue;
            }
            tiles.SelectChannel(static_cast<int>(tile));
            reply("ok");
        } else if (command == "minute") {
            int h = -1, m = -1;
            char tail = 0;
            // Two fields mean a clean HH:MM; a tail as in "07:30x" makes three and is refused.
            // One-digit parts pass, so "7:5" means 07:05.
            if (words.size() != 2 || std::sscanf(words[1].c_str(), "%2d:%2d%c", &h, &m, &tail) != 2 || h < 0 ||
                h > 23 || m < 0 || m > 59) {
                reply("! needs HH:MM");
                continue;
            }
            const CalendarDate& day = tree.ChosenDay();
            // The minute counts from the start of the calendar's day: 07:30 jumps to start + 7 *
            // 3600 + 30 * 60 = start + 27000.
            const std::time_t start = CTimeBarMarks::DayStart(day.year, day.month, day.day);
            for (CPlaybackChannel* channel : targets())
                channel->JumpToTime(static_cast<std::int32_t>(start + h * 3600 + m * 60));
            reply("ok");
        } else if (command == "jump") {
            if (!tileArg || words.size() != 3 || !ParseInt(words[2], 0, INT32_MAX, value)) {
                reply("! needs TILE EPOCH");
                continue;
            }
            // Acts on the named tile alone, whatever the selection or sync says.
            tiles.TileChannel(static_cast<int>(tile))->JumpToTime(static_cast<std::int32_t>(value));
            reply("ok");
        } else if (command == "play" || command == "pause" || command == "stop") {
            // Each channel goes by its own state, so under sync a paused one continues while a
            // stopped one opens its first file. For play, a channel in another state is left as it
            // is.
            for (CPlaybackChannel* channel : targets()) {
                if (command == "pause")
                    channel->Pause();
                else if (command == "stop")
                    channel->Stop();
                else if (channel->State() == CPlaybackChannel::kPaused)
                    channel->Continue();
                else if (channel->State() == CPlaybackChannel::kStopped)
                    channel->OpenFirstFile();
            }
            reply("ok");
        } else if (command == "speed") {
            const int code = words.size() == 2 ? SpeedOf(words[1]) : 0;
            if (code == 0) {
                reply("! needs one of 1X 2X 4X 8X 16X -1X -2X -4X -8X -16X");
                continue;
            }
            for (CPlaybackChannel* channel : targets()) channel->SetPlaySpeed(code);
            reply("ok");
        } else if (command == "sync") {
            if (words.size() != 2 || (words[1] != "on" && words[1] != "off")) {
                reply("! needs on or off");
                continue;
            }
            sync = words[1] == "on";
            reply("ok");
        } else if (command == "wait") {
            if (words.size() != 2 || !ParseInt(words[1], 0, 600000, value)) {
                reply("! needs MS (0-600000)");
                continue;
            }
            // Playback goes on during the wait: the end of a file is noticed here and the next one
            // started.
            Pump(static_cast<int>(value));
            reply("ok");
        } else if (command == "grab") {
            if (words.size() != 2) {
                reply("! needs F.png");
                continue;
            }
            // Gives pending repaints a chance to finish before the window is drawn into the
            // picture, whose format follows the file name's ending.
            Pump(50);
            reply(window.grab().save(QString::fromStdString(words[1])) ? "ok" : "! cannot write " + words[1]);
        } else if (command == "exit") {
            // The tiles are stopped before the reply, so "ok" means that the calls to stop have
            // returned.
            for (int t = 0; t < 4; ++t) tiles.TileChannel(t)->Stop();
            reply("ok");
            return 0;
        } else {
            // Unlike a known command with wrong words, which is refused and passed over, an
            // unknown one ends the run.
            reply("! unknown command " + command);
            return 2;
        }
    }
    // The end of input stops the tiles just as exit does, but without a reply.
    for (int t = 0; t < 4; ++t) tiles.TileChannel(t)->Stop();
    return 0;
}
