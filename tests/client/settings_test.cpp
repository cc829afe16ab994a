// The client's settings files: config.ini readings, lumivard.ser and
// lumivard.view byte layouts (checked by an independent Python reader), the
// bounds that keep a damaged file from being trusted, paging and file names.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

#include "client/ClientSettings.h"

namespace {

namespace fs = std::filesystem;
using client::CClientSettings;
using client::GridPaging;
using client::SavedViewRecord;

// These tests put files into a folder, build a CClientSettings on that folder, read them and
// compare the members that come out. WriteConfig and WriteViews are checked the other way round:
// the files they leave are read by a fresh settings object, and in one test by a Python script
// first, so the values checked have passed through the disk. Paging works on a GridPaging and the
// channel limits alone. The fixture gives each test its own empty folder and removes it
// afterwards.
class SettingsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Process id and test name together keep tests that run at the same time out of each
        // other's folder. An id can come round again, so leftovers of a run that broke off are
        // removed before the folder is made.
        folder_ =
            fs::temp_directory_path() / ("client_settings_" + std::to_string(::getpid()) + "_" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }
    // The stream is a temporary that closes at the end of the statement, so the bytes are in the
    // file before the test goes on to read it. A name may hold a subfolder, which must exist
    // already.
    void WriteFile(const std::string& name, const std::string& bytes) {
        std::ofstream(folder_ / name, std::ios::binary) << bytes;
    }
    // Copies the four bytes as they lie in memory, so the number is in the byte order of the
    // machine running the test.
    static std::string Int32(int32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); }

    fs::path folder_;
};

TEST_F(SettingsTest, MissingFilesGiveDefaults) {
    CClientSettings settings(folder_.string(), "/opt/tessarium/tessarium");
    settings.ReadConfig();
    ASSERT_EQ(settings.servers.size(), 1u);
    EXPECT_EQ(settings.currentServer, (client::ServerRecord{"127.0.0.1", 10001, 10002}));
    EXPECT_EQ(settings.currentLogin.user, "admin");
    EXPECT_EQ(settings.currentLogin.password, "");
    EXPECT_EQ(settings.maxChannels, 16);
    // Sixteen windows make a grid of 4 x 4, and the flip range ends at 15 because windows count
    // from zero.
    EXPECT_EQ(settings.GridSide(), 4);
    EXPECT_EQ(settings.flipRangeLast, 15);
    EXPECT_EQ(settings.moveLogText, "Welcome to Tessarium");
    EXPECT_EQ(settings.motionSoundFile, folder_.string() + "/MOTION.wav");
    EXPECT_EQ(settings.snapshotFolder, folder_.string());
}

TEST_F(SettingsTest, IntegerKeysReadAsDecimalAndMaxChannelsClamped) {
    // Reading skips leading blanks and stops at the first character that is no digit: " 9z" gives
    // 9, while "0x10" gives 0 and is raised to 1. At the top 400 comes down to 144, which is 12 x
    // 12. The side is the largest whose square fits: 10 windows give 3, since 4 x 4 would need 16.
    struct {
        const char* value;
        int maxch;  // as read, then clamped to the bank
        int gridSide;
    } cases[] = {{"16", 16, 4}, {"10", 10, 3}, {"abc", 1, 1},    {"0x10", 1, 1},  {" 9z", 9, 3},
                 {"0", 1, 1},   {"-4", 1, 1},  {"400", 144, 12}, {"144", 144, 12}};
    for (const auto& c : cases) {
        WriteFile("config.ini", std::string("[Live_Set]\nMAXCH=") + c.value + "\nFlipTime=abc\n");
        CClientSettings settings(folder_.string(), "");
        // FlipTime stands in the file with a value that is no number, so this 7 must be
        // overwritten by 0, unlike the key below that the file lacks.
        settings.flipTime = 7;
        settings.turnBackStyle = 5;  // absent key: kept
        settings.ReadConfig();
        EXPECT_EQ(settings.maxChannels, c.maxch) << c.value;
        EXPECT_EQ(settings.GridSide(), c.gridSide) << c.value;
        EXPECT_EQ(settings.flipTime, 0) << "a value that is no number reads as 0";
        EXPECT_EQ(settings.turnBackStyle, 5);
    }
    WriteFile("config.ini", "[Live_Set]\nMove Log Information=" + std::string(300, 'm') + "\n");
    CClientSettings settings(folder_.string(), "");
    settings.ReadConfig();
    // The text is cut to 259 characters, not refused.
    EXPECT_EQ(settings.moveLogText, std::string(259, 'm'));
}

TEST_F(SettingsTest, WrittenSetMatchesIndependentReader) {
    // The set stays in the build folder for inspection.
    const fs::path keep = fs::current_path() / "settings_written";
    // This folder lies outside folder_, so TearDown leaves it. Emptying it first keeps files of an
    // earlier run from passing the checks below.
    fs::remove_all(keep);
    fs::create_directories(keep);
    const std::string secret = "Zebra-Secret-42";
    {
        CClientSettings settings(keep.string(), "");
        settings.ReadConfig();  // defaults: 127.0.0.1 and admin in the lists
        settings.languageIndex = 5;
        settings.selectLanguage = 1;
        settings.selectionColour = 65280;
        settings.maxChannels = 9;
        settings.moveLogText = "Lobby watch";
        settings.snapshotFolder = "/srv/snaps";
        settings.motionSoundEnabled = 1;
        settings.ipCameraTransfer = 1;
        settings.autoLogin = 1;
        // A login to a server that was not in the list: both come first.
        settings.currentServer = {"127.0.0.2", 20001, 20002};
        settings.currentLogin = {"operator", secret, 1, 1};
        // Longer than the name field: of these 60 characters 49 come back below.
        settings.currentViewName = std::string(60, 'v');
        ASSERT_TRUE(settings.WriteConfig());
        // Two views may share a name when their servers differ. The second sits at the upper edge:
        // a page of 3 x 3 starting at 135 ends on window 143, the last of 144.
        ASSERT_TRUE(settings.WriteViews(
            {{"Lobby", "127.0.0.1", 3, 0, 0, 2}, {"Lobby", "127.0.0.2", 7, 143, 135, 3}}));
    }
    // A mistake made alike in writing and reading would cancel out in a round trip through
    // CClientSettings, so a separate reader judges the bytes. It gets the folder and the password,
    // and exit code 0 means it agrees.
    const std::string command =
        std::string("python3 ") + CHECK_SETTINGS_SCRIPT + " " + keep.string() + " " + secret;
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    struct stat info {};
    ASSERT_EQ(::stat((keep / "lumivard.key").c_str(), &info), 0);
    // The mask drops the file type bits; what remains must be read and write for the owner and
    // nothing for others.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_FALSE(fs::exists(keep / "lumivard.ser.new"));

    // Read back: the password opens again, the first records are current.
    CClientSettings again(keep.string(), "");
    again.ReadConfig();
    EXPECT_EQ(again.currentServer.address, "127.0.0.2");
    EXPECT_EQ(again.currentLogin.user, "operator");
    EXPECT_EQ(again.currentLogin.password, secret);
    // The list held admin before the write, so the login that was current goes in front and admin
    // moves to second place.
    ASSERT_EQ(again.logins.size(), 2u);
    EXPECT_EQ(again.logins[1].user, "admin");
    std::vector<SavedViewRecord> views;
    again.ReadViews(views);
    EXPECT_EQ(again.currentViewName, std::string(49, 'v'));
    EXPECT_EQ(views.size(), 2u);
}

TEST_F(SettingsTest, WritingUnchangedSettingsLeavesTheFileAlone) {
    CClientSettings settings(folder_.string(), "");
    settings.ReadConfig();
    // The first write creates the file, so that the second one has something equal to compare
    // with.
    ASSERT_TRUE(settings.WriteConfig());
    // A second name for the file as it is: a write replaces the file, so the
    // first name then leads elsewhere.
    const fs::path file = settings.ConfigPath();
    const fs::path kept = folder_ / "config.kept";
    fs::create_hard_link(file, kept);
    ASSERT_TRUE(settings.WriteConfig());
    // A rewrite with the same contents would pass a comparison of bytes; comparing the file's
    // identity shows that no new file was put in place.
    EXPECT_TRUE(fs::equivalent(file, kept));

    settings.flipTime = 17;
    settings.moveLogText = "Night shift";
    ASSERT_TRUE(settings.WriteConfig());
    EXPECT_FALSE(fs::equivalent(file, kept));
    CClientSettings again(folder_.string(), "");
    again.ReadConfig();
    EXPECT_EQ(again.flipTime, 17);
    EXPECT_EQ(again.moveLogText, "Night shift");
    // A setting that was not touched must survive the replacement of the file.
    EXPECT_EQ(again.maxChannels, settings.maxChannels);
}

TEST_F(SettingsTest, PasswordsRememberedOnlyWhenAskedAndShortEnough) {
    CClientSettings settings(folder_.string(), "");
    settings.ReadConfig();
    // The third member decides whether the password is kept: 0 here, 1 in the two logins below.
    // The 26 characters of the next one are too many despite its 1.
    settings.logins.push_back({"clear", "notkept", 0, 0});
    settings.logins.push_back({"long", std::string(26, 'L'), 1, 0});
    settings.currentLogin = {"viewer", "kept", 1, 0};
    ASSERT_TRUE(settings.WriteConfig());
    CClientSettings again(folder_.string(), "");
    again.ReadConfig();
    // Looked up by user, because writing moves the current login to the front and positions say
    // little.
    std::map<std::string, std::string> passwords;
    for (const auto& login : again.logins) passwords[login.user] = login.password;
    EXPECT_EQ(passwords["viewer"], "kept");
    EXPECT_EQ(passwords["clear"], "");
    EXPECT_EQ(passwords["long"], "") << "a password the field cannot hold protected is not remembered";
}

TEST_F(SettingsTest, OldClearTextPasswordStillReads) {
    // A login takes 108 bytes: the user at 0, the password at 50, and two four-byte numbers at 100
    // and 104. The second number stays zero here.
    std::string login(108, '\0');
    login.replace(0, 5, "guard");
    login.replace(50, 6, "plain1");
    login.replace(100, 4, Int32(1));
    // The file is a server count, the servers, a login count, the logins, and the automatic login
    // value at the end; here there are no servers and one login.
    WriteFile("lumivard.ser", Int32(0) + Int32(1) + login + Int32(0));
    CClientSettings settings(folder_.string(), "");
    settings.ReadConfig();
    EXPECT_EQ(settings.currentLogin.user, "guard");
    EXPECT_EQ(settings.currentLogin.password, "plain1");
}

TEST_F(SettingsTest, DamagedFilesAreBoundedByTheirSize) {
    // A server takes 60 bytes with the address at the front; the ports stay zero.
    std::string server(60, '\0');
    server.replace(0, 8, "10.0.0.9");
    // Claims a million servers, holds one, then nothing more.
    WriteFile("lumivard.ser", Int32(1000000) + server);
    CClientSettings settings(folder_.string(), "");
    settings.autoLogin = 1;
    settings.ReadConfig();
    // A million servers would need 60 million bytes, but 60 follow the count, so one record is
    // read and the login falls back to the default.
    ASSERT_EQ(settings.servers.size(), 1u);
    EXPECT_EQ(settings.currentServer.address, "10.0.0.9");
    EXPECT_EQ(settings.currentLogin.user, "admin");
    EXPECT_EQ(settings.autoLogin, 1) << "no stored value: config.ini's stays";

    // Negative counts stand for no records and take up no bytes beyond their own four, so the zero
    // after them is still found as the automatic login value.
    WriteFile("lumivard.ser", Int32(-5) + Int32(-1) + Int32(0));
    settings.ReadConfig();
    EXPECT_EQ(settings.currentServer.address, "127.0.0.1");
    EXPECT_EQ(settings.autoLogin, 0) << "the file's value wins";

    // Views: out-of-range window, page start or side are dropped.
    std::vector<uint8_t> record(SavedViewRecord::kSize);
    // The view file starts with a count, too high here as five records follow, and a 50-byte field
    // for the current view name.
    std::string views = Int32(1000) + std::string(50, '\0');
    // The last three numbers are window, page start and side. Records b, c and d each break one
    // limit: window 144, start -1, side 13. Record e has each at its highest, 143, 143 and 12, and
    // stays, so the limits are tested singly and not as a page that must fit.
    for (const SavedViewRecord& r : std::vector<SavedViewRecord>{{"a", "h", 1, 0, 0, 1},
                                                                 {"b", "h", 1, 144, 0, 2},
                                                                 {"c", "h", 1, 3, -1, 2},
                                                                 {"d", "h", 1, 3, 0, 13},
                                                                 {"e", "h", 1, 143, 143, 12}}) {
        // A span of fixed size needs exactly kSize bytes behind it, which is why the buffer is
        // sized once and reused.
        r.Encode(std::span<uint8_t, SavedViewRecord::kSize>(record.data(), record.size()));
        views.append(record.begin(), record.end());
    }
    WriteFile("lumivard.view", views);
    std::vector<SavedViewRecord> read;
    settings.ReadViews(read);
    ASSERT_EQ(read.size(), 2u);
    // A name field without its zero byte reads as the 49 bytes a field holds.
    std::string unterminated = views;
    // Offset 4 skips the count; the 50 letters fill the name field to its last byte.
    unterminated.replace(4, 50, std::string(50, 'n'));
    WriteFile("lumivard.view", unterminated);
    std::vector<SavedViewRecord> again;
    settings.ReadViews(again);
    EXPECT_EQ(settings.currentViewName, std::string(49, 'n'));
    // These are the records of the first read, in file order with the bad ones left out.
    EXPECT_EQ(read[0].viewName, "a");
    EXPECT_EQ(read[1].viewName, "e");
}

TEST_F(SettingsTest, Paging) {
    CClientSettings settings(folder_.string(), "");
    settings.maxChannels = 16;
    settings.flipRangeFirst = 4;
    settings.flipRangeLast = 11;
    // With 16 windows a page of side 3 may start at 7 at the latest, since 7 + 9 = 16, so 0 goes
    // to 7 instead of 9 and 7 wraps to 0. Going back with side 2, 0 wraps to 12 and 3 stops at 0.
    // In the range 4 to 11, start 8 wraps to 4. Nine windows do not fit there, so the page starts
    // at 3 and ends on 11.
    struct {
        int side, start;
        bool flipRange, back;
        int next;
    } cases[] = {
        {3, 0, false, false, 7}, {3, 7, false, false, 0}, {4, 0, false, false, 0}, {4, 12, false, false, 0},
        {2, 0, false, true, 12}, {2, 3, false, true, 0},  {2, 8, false, true, 4},  {2, 4, true, false, 8},
        {2, 8, true, false, 4},  {3, 4, true, false, 3},
    };
    for (const auto& c : cases) {
        GridPaging paging{c.start, c.start, c.side};
        const bool moved = c.back ? settings.PageBack(paging) : settings.FlipPage(paging, c.flipRange);
        EXPECT_EQ(paging.pageStart, c.next) << c.side << " " << c.start << " " << c.back;
        EXPECT_EQ(paging.selectedWindow, c.next);
        // A page that already shows the whole bank, side 4 from 0, lands where it was and must
        // report no move.
        EXPECT_EQ(moved, c.next != c.start);
    }
}

TEST_F(SettingsTest, FileNamesAndTreeDeletion) {
    // The expected names hold the time in UTC, so the zone is fixed first; tzset makes the C
    // library take it up.
    setenv("TZ", "UTC0", 1);
    tzset();
    CClientSettings settings(folder_.string(), "");
    settings.snapshotFolder = "/snap";
    const std::time_t when = 1700000000;  // 2023-11-14 22:13:20 UTC
    // Snapshot names count channels from one, so index 4 becomes 05, whereas the camera number
    // below is used as given.
    EXPECT_EQ(settings.MakeSnapshotName(4, when), "/snap/Snapshot/Channel-05-2023-11-14-22-13-20");
    // The slash becomes an underscore so that a camera name cannot add a folder to the path. Dots
    // within a longer name stay, but a name that is just two dots is replaced whole.
    EXPECT_EQ(client::MakeCameraFileName("/snap", 3, "Gate/../x", when),
              "/snap/CH-03-Gate_.._x-2023-11-14-22-13-20");
    EXPECT_EQ(client::MakeCameraFileName("/snap", 12, "..", when), "/snap/CH-12-__-2023-11-14-22-13-20");

    const fs::path outside = folder_ / "outside";
    const fs::path tree = folder_ / "tree";
    fs::create_directories(outside);
    fs::create_directories(tree / "sub");
    WriteFile("outside/keep.txt", "keep");
    WriteFile("tree/sub/a.txt", "a");
    // The link leads out of the tree. Deletion must remove the link itself and leave the folder it
    // points to.
    fs::create_directory_symlink(outside, tree / "link");
    EXPECT_TRUE(client::DeleteDirectoryTree(tree.string()));
    EXPECT_FALSE(fs::exists(tree));
    EXPECT_TRUE(fs::exists(outside / "keep.txt")) << "the link was followed";
    EXPECT_FALSE(client::DeleteDirectoryTree((folder_ / "missing").string()));
}

}  // namespace
