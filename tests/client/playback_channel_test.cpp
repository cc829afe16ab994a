// The playback channel over recording fakes of its four controls: sources
// per device type, opening the day, forward and reverse starts, jumps with
// the next-file window, following on at the ends, captions, a missing control.

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "client/playback/PlaybackChannel.h"

namespace {

using client::CPlaybackChannel;

using Log = std::vector<std::string>;

// Builds the log entry that the fakes write and the tests look for, so both sides must go through
// it. An empty arg drops the parentheses: a call with an empty source is logged as
// "player.SetSource", the same text as a call without arguments.
std::string Call(const std::string& who, const std::string& what, const std::string& arg = "") {
    return who + "." + what + (arg.empty() ? "" : "(" + arg + ")");
}

// Player control that does nothing but note calls in the fixture's log and answer from plain
// fields. Play and Stop move the playing flag that IsPlaying reports, so the channel sees a
// consistent state without any video.
class FakePlayer final : public client::ILivePlayer {
  public:
    explicit FakePlayer(Log& log) : log_(log) {}
    // Not logged, like the other empty overrides here, so an expectation that the log is empty or
    // has one entry says nothing about these calls.
    void Show(bool) override {}
    std::int64_t Handle() const override { return 1; }
    void SetSource(const std::string& s) override { log_.push_back(Call("player", "SetSource", s)); }
    // Only the user name reaches the log; the password is dropped.
    void SetAccountsPassword(const std::string& u, const std::string&) override {
        log_.push_back(Call("player", "Account", u));
    }
    int Play() override {
        log_.push_back(Call("player", "Play"));
        // Only a result of 1 counts as started; with another playResult the player reports that it
        // is not playing.
        playing = playResult == 1;
        return playResult;
    }
    void Stop() override {
        log_.push_back(Call("player", "Stop"));
        playing = false;
    }
    void SetStopState(int) override {}
    void ShowOcx(int show) override { log_.push_back(Call("player", "ShowOcx", std::to_string(show))); }
    void ShowTime2(int, int, int, std::uint32_t, int) override {}
    void ShowOSD(int, int, int, std::uint32_t, int, const std::string& text) override {
        log_.push_back(Call("player", "ShowOSD", text));
    }
    void ShowMDRegion(int) override {}
    void StartEventChannel() override {}
    void StopEventChannel() override {}
    int SnapShot(int jpeg, int label, int colour, const std::string& name) override {
        log_.push_back(Call("player", "SnapShot",
                            std::to_string(jpeg) + "," + std::to_string(label) + "," + std::to_string(colour) + "," + name));
        return 1;
    }
    void SetEnableRescaleColor(int) override {}
    void SetDisconnectionTimeOut(int) override {}
    void SetEnableAudio(int) override {}
    int FrameRate() override { return 0; }
    int BitRate() override { return 0; }
    void PtzControl(const std::string&) override {}
    int IsPlaying() override { return playing ? 1 : 0; }
    void FileForward(int s) override { log_.push_back(Call("player", "FileForward", std::to_string(s))); }
    void FileRewind(int s) override { log_.push_back(Call("player", "FileRewind", std::to_string(s))); }
    void FilePause() override { log_.push_back(Call("player", "FilePause")); }
    void FileContinue() override { log_.push_back(Call("player", "FileContinue")); }
    void FileJump(int s) override { log_.push_back(Call("player", "FileJump", std::to_string(s))); }
    // Agrees with a.av in the reverse start, which runs from 1000 to 1100: 100 seconds long, so
    // its last second is offset 99.
    int GetFileRecTime(const std::string&) override { return 100; }
    // The base for jumps: with fileStart 1000, a jump to time 1050 has to reach the player as
    // offset 50.
    int GetFileStartTime(const std::string&) override { return fileStart; }
    int GetCurPlaybackTime() override { return 7; }

    bool playing = false;
    int playResult = 1;
    int fileStart = 0;

  private:
    // A reference to the fixture's log, which has to outlive the channel that owns this fake.
    Log& log_;
};

// Stands in for both the card and the DVR window. The name given at construction prefixes its
// entries, which keeps the two apart in the one shared log.
class FakeDevice final : public client::IDeviceWindow {
  public:
    FakeDevice(Log& log, std::string name) : log_(log), name_(std::move(name)) {}
    void Show(bool show) override { log_.push_back(Call(name_, "Show", show ? "1" : "0")); }
    std::int64_t Handle() const override { return 2; }
    void SetSource(const std::string& s) override { log_.push_back(Call(name_, "SetSource", s)); }
    void SetAccountsPassword(const std::string& u, const std::string&) override { log_.push_back(Call(name_, "Account", u)); }
    int Play() override {
        log_.push_back(Call(name_, "Play"));
        running = true;
        return 1;
    }
    void Stop() override {
        log_.push_back(Call(name_, "Stop"));
        running = false;
    }
    int SnapShot(int, int, int, const std::string&) override { return 1; }
    void ShowOSD(int, const std::string& text) override { log_.push_back(Call(name_, "ShowOSD", text)); }
    void SetEnableAudio(int) override {}
    void PtzControl(int, int) override {}
    void SetVideoSource(std::int64_t w) override { log_.push_back(Call(name_, "SetVideoSource", std::to_string(w))); }
    void SetDeviceType(int t) override { log_.push_back(Call(name_, "SetDeviceType", std::to_string(t))); }
    // True from the moment Play was called until Stop; there is no login or connection delay to
    // wait for.
    bool IsRunning() override { return running; }
    void FileForward(int s) override { log_.push_back(Call(name_, "FileForward", std::to_string(s))); }
    void FileJump(int t) override { log_.push_back(Call(name_, "FileJump", std::to_string(t))); }
    void SetSourceIPPortChn(const std::string& h, int p, int c) override {
        log_.push_back(Call(name_, "SetSourceIPPortChn", h + "," + std::to_string(p) + "," + std::to_string(c)));
    }
    bool running = false;

  private:
    Log& log_;
    std::string name_;
};

// Start and end are in seconds on the same scale as the times given to JumpToTime; the remaining
// fields keep their defaults.
common::RecordFileEntry Record(const std::string& path, std::int32_t start, std::int32_t end) {
    common::RecordFileEntry e;
    e.REC_FilePath = path;
    e.REC_StartTime = start;
    e.REC_EndTime = end;
    return e;
}

// Matches a whole entry, arguments included, but neither its position nor how often it occurs.
// Where order matters, a test compares a stretch of the log instead.
bool Has(const Log& log, const std::string& entry) { return std::find(log.begin(), log.end(), entry) != log.end(); }

class PlaybackChannel : public testing::Test {
  protected:
    void SetUp() override {
        // Day starts and snapshot names depend on local time, so the zone is fixed; tzset makes
        // the C library take up the changed variable.
        setenv("TZ", "Europe/Berlin", 1);
        tzset();
    }
    // Builds a channel over fresh fakes, already given its type, server flag, channel number and
    // camera. The caller owns the channel and the channel owns the fakes; player, card and dvr
    // only point at the latest ones and are valid as long as that channel lives.
    std::unique_ptr<CPlaybackChannel> Make(int type, int flag, bool withPlayer = true) {
        CPlaybackChannel::Environment env;
        env.wait = [this](int ms) { waits.push_back(ms); };
        env.cardSource = [](const std::string&, int, const std::string&, const std::string&) { return 77; };
        env.controlMissing = [this](const std::string& library) { missing.push_back(library); };
        env.snapshotFolder = "/snap";
        env.selectionColour = 200;
        // A fixed clock: 57600 seconds after the Berlin midnight of 2026-06-10, so 16:00:00 local
        // time, which the snapshot name must show.
        env.now = [] { return std::time_t{1781100000}; };
        auto channel = std::make_unique<CPlaybackChannel>(env);
        client::LiveControls controls;
        if (withPlayer) {
            auto p = std::make_unique<FakePlayer>(log);
            // The pointer is taken before the move, because afterwards the local unique_ptr is
            // empty.
            player = p.get();
            controls.player = std::move(p);
        }
        auto card = std::make_unique<FakeDevice>(log, "card");
        auto dvr = std::make_unique<FakeDevice>(log, "dvr");
        this->card = card.get();
        this->dvr = dvr.get();
        controls.card = std::move(card);
        controls.dvr = std::move(dvr);
        // Cleared just before Create, so the list holds only what this channel reports. waits is
        // not cleared and adds up over the channels of one test.
        missing.clear();
        channel->Create(std::move(controls));
        channel->SetDeviceType(type);
        channel->SetRecordedByServer(flag);
        // Chosen to differ from the camera's position and DVR channel, so that the 3 in "vdata3"
        // or "dvr,9000,3" can only be the channel number.
        channel->SetChannelNumber(3);
        client::ClientCameraRecord camera;
        camera.position = 2;
        camera.dvrChannel = 1;
        camera.name = "Gate";
        channel->SetCamera(camera);
        // Drops what the setup itself logged; a test starts from an empty log and sees only the
        // calls it causes.
        log.clear();
        return channel;
    }

    Log log;
    std::vector<int> waits;
    std::vector<std::string> missing;
    FakePlayer* player = nullptr;
    FakeDevice* card = nullptr;
    FakeDevice* dvr = nullptr;
};

TEST_F(PlaybackChannel, DeviceAddressesBecomeSources) {
    struct Case {
        const char* address;
        const char* source;
        const char* host;
        int port;
    };
    // A bare address gets the scheme and the channel's path, with port 80 if none is given; blanks
    // and a closing slash are cut off, and a full URL with a path stays as it is. Ports 0 and
    // 70000 lie outside 1 to 65535: source and host stay empty and the port falls back to 80.
    for (const Case c : {Case{"10.0.0.5:8080", "http://10.0.0.5:8080/vdata3.v", "10.0.0.5", 8080},
                         Case{" cam:81/ ", "http://cam:81/vdata3.v", "cam", 81},
                         Case{"http://cam/rec/x.v", "http://cam/rec/x.v", "cam", 80},
                         Case{"cam", "http://cam/vdata3.v", "cam", 80},
                         Case{"cam:70000", "", "", 80}, Case{"cam:0", "", "", 80}}) {
        SCOPED_TRACE(c.address);
        auto channel = Make(2, 0);
        channel->SetSource(c.address);
        EXPECT_EQ(channel->DeviceSource(), c.source);
        EXPECT_EQ(channel->DeviceHost(), c.host);
        EXPECT_EQ(channel->DevicePort(), c.port);
        // Checks both directions: a valid address must reach the player, and a refused one must
        // not, not even as an empty source.
        EXPECT_EQ(Has(log, Call("player", "SetSource", c.source)), std::string(c.source) != "");
    }
    // The same address twice does nothing, even with another device type.
    auto channel = Make(4, 0);
    channel->SetSource("dvr:9000");
    EXPECT_TRUE(Has(log, Call("dvr", "SetSourceIPPortChn", "dvr,9000,3")));
    // The DVR control counts its types from 0 where the channel's start at 4, so type 4 arrives as
    // 0.
    EXPECT_TRUE(Has(log, Call("dvr", "SetDeviceType", "0")));
    log.clear();
    channel->SetDeviceType(6);
    channel->SetSource("dvr:9000");
    EXPECT_TRUE(log.empty());
}

TEST_F(PlaybackChannel, OpeningTheDayByTypeAndAnEmptyList) {
    // These combinations play from the record list. With no records, opening must not touch a
    // control at all, not even to stop it.
    for (const auto& [type, flag] : {std::pair{0, 0}, {1, 0}, {2, 1}, {2, 0}, {4, 1}, {6, 1}}) {
        auto channel = Make(type, flag);
        channel->OpenFirstFile();
        EXPECT_TRUE(log.empty()) << type << "/" << flag;
        EXPECT_EQ(channel->State(), CPlaybackChannel::kStopped);
    }
    // A card opens the day by time: its source asks for the whole search day.
    auto channel = Make(3, 0);
    channel->SetSource("card:5000");
    channel->SetSearchDay({2026, 6, 10});
    channel->OpenFirstFile();
    // The day's last second is dayStart + 86399, one less than the 86400 seconds of this day,
    // which has no clock change.
    const std::int32_t dayStart = 1781042400;  // 2026-06-10 00:00 in Berlin
    EXPECT_EQ(channel->SourceText(),
              "http://card:5000/ldata3 " + std::to_string(dayStart) + " " + std::to_string(dayStart + 86399) + ".v");
    // The card gets "pldata3" where SourceText keeps "ldata3"; the time span is the same in both.
    EXPECT_TRUE(Has(log, Call("card", "SetSource",
                              "http://card:5000/pldata3 " + std::to_string(dayStart) + " " +
                                  std::to_string(dayStart + 86399) + ".v")));
    // 77 is what the fixture's cardSource returned, handed on to the card window.
    EXPECT_TRUE(Has(log, Call("card", "SetVideoSource", "77")));
    EXPECT_EQ(channel->FileStart(), dayStart);
    // As waits adds up over the whole test, exactly one 300 also shows that the channels with
    // empty lists did not wait.
    EXPECT_EQ(waits, std::vector<int>{300});
    EXPECT_EQ(channel->State(), CPlaybackChannel::kPlaying);
    // A type-5 DVR whose records lie on the server never plays.
    auto five = Make(5, 1);
    // A record is present, so the missing Play comes from the type and flag and not from an empty
    // list.
    five->RecordFiles().push_back(Record("a.av", 100, 200));
    five->OpenFirstFile();
    EXPECT_FALSE(Has(log, Call("dvr", "Play")));
}

TEST_F(PlaybackChannel, ForwardAndReverseStarts) {
    auto channel = Make(0, 0);
    channel->RecordFiles() = {Record("a.av", 1000, 1100), Record("b.av", 1130, 1200)};
    channel->OpenFirstFile();
    EXPECT_TRUE(Has(log, Call("player", "SetSource", "a.av")));
    EXPECT_TRUE(Has(log, Call("player", "FileForward", "1")));
    EXPECT_EQ(channel->FileStart(), 1000);
    EXPECT_EQ(channel->FileEnd(), 1100);
    EXPECT_TRUE(Has(log, Call("player", "ShowOcx", "1")));
    // Reverse: the next file back starts at its last second and plays backwards.
    channel->SetPlaySpeed(-2);
    channel->PlayNextFile();  // index 0, reverse: the list's start ends it
    EXPECT_EQ(channel->State(), CPlaybackChannel::kStopped);
    // The stop at the list's start left the index at 0, so a forward step reaches b.av, from where
    // reverse has a file to go back to.
    channel->SetPlaySpeed(1);
    channel->PlayNextFile();
    EXPECT_EQ(channel->FileIndex(), 1);
    channel->SetPlaySpeed(-2);
    log.clear();
    channel->Stop();
    channel->PlayNextFile();
    EXPECT_EQ(channel->FileIndex(), 0);
    // The order counts: pause, set the rewind speed as a positive number, jump to the last second,
    // then continue. From offset 0 a backward run would have nothing left to play.
    const Log reverse = {Call("player", "FilePause"), Call("player", "FileRewind", "2"), Call("player", "FileJump", "99"),
                         Call("player", "FileContinue")};
    auto at = std::find(log.begin(), log.end(), reverse[0]);
    ASSERT_NE(at, log.end());
    // Compares from the first FilePause on, so the four calls must follow each other with no other
    // logged call between them.
    EXPECT_TRUE(std::equal(reverse.begin(), reverse.end(), at));
    // Forward past the last file stops.
    channel->SetPlaySpeed(1);
    // The first call moves from a.av to b.av, the second finds nothing after it.
    channel->PlayNextFile();
    channel->PlayNextFile();
    EXPECT_EQ(channel->State(), CPlaybackChannel::kStopped);
}

TEST_F(PlaybackChannel, JumpsFindTheFileOrTheNextWithinAMinute) {
    auto channel = Make(0, 0);
    channel->RecordFiles() = {Record("a.av", 1000, 1100), Record("b.av", 1130, 1200), Record("c.av", 1300, 1400)};
    struct Case {
        std::int32_t time;
        const char* source;
        int index;
    };
    // A file's end second still belongs to it, so 1100 gives a.av. In a gap the next file counts
    // if it starts less than 60 seconds later: 1241 is 59 seconds before c.av and finds it, 1240
    // is 60 before and finds nothing. 1401 has no later file.
    for (const Case c : {Case{1050, "a.av", 0}, Case{1100, "a.av", 0}, Case{1110, "b.av", 1},
                         Case{1241, "c.av", 2}, Case{1240, "", -1}, Case{1401, "", -1}}) {
        const std::string found = channel->FindFileForTime(c.time);
        EXPECT_EQ(found, c.source) << c.time;
        // FindFileForTime also moves the channel's index to the file it found; after a miss the
        // index is not checked.
        if (c.index >= 0) {
            EXPECT_EQ(channel->FileIndex(), c.index) << c.time;
        }
    }
    // The lookups above moved the index, so playing starts over from the first file before the
    // jumps.
    channel->OpenFirstFile();
    player->fileStart = 1000;
    channel->JumpToTime(1050);
    EXPECT_TRUE(Has(log, Call("player", "FileJump", "50")));
    log.clear();
    channel->JumpToTime(1110);  // before b.av, within its minute: b.av from its start
    EXPECT_TRUE(Has(log, Call("player", "SetSource", "b.av")));
    EXPECT_EQ(channel->State(), CPlaybackChannel::kPlaying);
    channel->JumpToTime(1220);  // a gap of 80 s: the channel stops
    EXPECT_EQ(channel->State(), CPlaybackChannel::kStopped);
}

TEST_F(PlaybackChannel, CaptionsSnapshotsAndAMissingControl) {
    struct Case {
        int type, flag;
        const char* caption;
    };
    // Type and flag decide the form: types 0 and 1 give the short caption, type 2 with the server
    // flag the one with "NO-", and type 4 without the flag adds "-HD".
    for (const Case c : {Case{0, 0, "CH-03-Gate"}, Case{1, 1, "CH-03-Gate"}, Case{2, 1, "NO-03-CH-02-Gate"},
                         Case{4, 0, "NO-03-CH-02-Gate-HD"}}) {
        EXPECT_EQ(Make(c.type, c.flag)->Caption(), c.caption);
    }
    auto channel = Make(0, 0);
    EXPECT_EQ(channel->SnapShot(), 1);
    // Stops here if nothing was logged, since the next check reads the first entry.
    ASSERT_EQ(log.size(), 1u);
    // The camera file name: its position, name and the local time.
    EXPECT_EQ(log[0], "player.SnapShot(1,1,200,/snap/CH-02-Gate-2026-06-10-16-00-00)");
    // For type 7 the snapshot gives -1 instead of a control's result.
    channel->SetDeviceType(7);
    EXPECT_EQ(channel->SnapShot(), -1);

    // Without a player control the process goes on: types 0 and 2 stay inert.
    auto inert = Make(0, 0, false);
    // Leaving out the one player control reports two library names, in this order.
    EXPECT_EQ(missing, (std::vector<std::string>{"VidrelControl", "Pelvane"}));
    inert->RecordFiles().push_back(Record("a.av", 1, 2));
    inert->OpenFirstFile();
    // The state follows the request to open, not a control: it reads playing although no player
    // exists, while visibility and snapshot show that nothing runs.
    EXPECT_EQ(inert->State(), CPlaybackChannel::kPlaying);
    EXPECT_FALSE(inert->IsAnyControlVisible());
    EXPECT_EQ(inert->SnapShot(), -1);
}

}  // namespace
