// Record index: file naming, record paths and their rotation, index rows and
// the camera file lists, on an injected clock and injected free space.

#include "server/AdoConnection.h"
#include "server/AdoRecordset.h"
#include "server/DatabaseSchema.h"
#include "server/PasswordHasher.h"
#include "server/RecordIndex.h"
#include "tests/server/ServerTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

using namespace server;
using servertest::TempDir;

namespace {

// POSIX writes the offset the other way round, so CET-1 lies one hour east of UTC. Summer time
// starts on the last Sunday of March at 02:00 and ends on the last Sunday of October at 03:00
// local time.
constexpr const char* kCet = "CET-1CEST,M3.5.0,M10.5.0/3";

// timegm reads the fields as UTC whatever zone the process is pinned to. mktime would apply the
// pinned zone, and the expected values would shift with the code they are meant to check.
std::time_t Utc(int year, int month, int day, int hour, int minute, int second) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    return timegm(&tm);
}

// Gives each test its own database in a temporary folder, a clock that stands still until a test
// sets it, and free space answered from a map. Tests fill the index through Paths and Row, then
// steer it by changing freeMB or the clock between calls. Row takes local times as text and Local
// turns such text into the time expected back, so both depend on the zone pinned in SetUp.
class RecordIndexTest : public ::testing::Test {
protected:
    void SetUp() override {
        servertest::PinTimeZone(kCet);
        ASSERT_TRUE(CDatabaseSchema::CreateDatabase(db, dir.File(CDatabaseSchema::kFileName), hasher, "pw"));
        // The map is looked up on every call, so a test can change freeMB after this and the index
        // sees the new figure. A path that is not in the map reports 0 MB, which counts as full.
        index.SetFreeSpaceFunction([this](const std::string& path) {
            const auto found = freeMB.find(path);
            return found == freeMB.end() ? std::int64_t{0} : found->second;
        });
        // The figures in the tests are picked around this limit: 9000 qualifies a path to be
        // switched to, while 5000 and 500 do not.
        index.SetPathFreeSpaceMinimum(8192);
        camera.mac = "00:0F:7C:01:02:03";
    }

    // The free space is entered before LoadRecordPaths runs, so the index never loads a path whose
    // figure is still absent. A failed ASSERT_TRUE leaves only this helper, not the calling test,
    // and the load is then skipped.
    void Paths(std::initializer_list<std::pair<std::string, std::int64_t>> paths) {
        for (const auto& [path, free] : paths) {
            ASSERT_TRUE(index.AddRecordPath(path));
            freeMB[path] = free;
        }
        index.LoadRecordPaths();
    }

    // An index row with local start and end texts (nullptr: NULL).
    void Row(const std::string& path, const char* start, const char* end, std::int64_t size = 0,
             std::int64_t channel = 0, const std::string& mac = "00:0F:7C:01:02:03") {
        // The values follow the column list, not the order of Row's own parameters. A nullptr has
        // to arrive as NULL rather than as an empty text, because a NULL end is what marks a file
        // still being written.
        ASSERT_TRUE(db.Execute("INSERT INTO REC_RecordInfor (REC_DVRCH, REC_CameraMac, REC_StartTime, REC_EndTime, "
                               "REC_FilePath, REC_Size) VALUES (?, ?, ?, ?, ?, ?)",
                               {channel, mac, start ? DbValue{std::string(start)} : DbValue{DbNull{}},
                                end ? DbValue{std::string(end)} : DbValue{DbNull{}}, path, size}));
    }

    // Neither the parse nor the conversion is checked before it is dereferenced, so pass only
    // complete, valid date texts.
    std::time_t Local(const char* text) { return *DbDateTime::Parse(text)->ToTime(); }

    TempDir dir;
    CAdoConnection db;
    CPasswordHasher hasher{CPasswordHasher::Minimum()};
    platform::ManualClock clock{Utc(2024, 4, 6, 12, 5, 9)};  // 14:05:09 CEST
    // Must stay below db and clock: members are built in the order of declaration and destroyed in
    // reverse, so both exist for the whole life of the index.
    CRecordIndex index{db, clock};
    std::map<std::string, std::int64_t> freeMB;
    CameraEntry camera;
};

TEST_F(RecordIndexTest, FileNameHoldsPathMacLocalDateTimeAndChannel) {
    Paths({{"/rec", 50000}});
    // The colons of the MAC become dashes in the folder name, and the trailing 0 is the channel of
    // a camera that has none set.
    EXPECT_EQ(index.MakeRecordFileName(camera), "/rec/Record/00-0F-7C-01-02-03/2024-04-06/14-05-09-0.av");
    camera.dvrChannel = 3;
    // In UTC it is still 30 March, so the expected folder 2024-03-31 shows that the date is taken
    // from local time, like the time in the file name.
    clock.SetNow(Utc(2024, 3, 30, 23, 30, 0));  // 00:30 CET of the day the clocks go forward
    EXPECT_EQ(index.MakeRecordFileName(camera), "/rec/Record/00-0F-7C-01-02-03/2024-03-31/00-30-00-3.av");
    // 01:00 UTC is the very moment of the change: 02:00 CET does not exist that day and the name
    // jumps to 03-00-00.
    clock.SetNow(Utc(2024, 3, 31, 1, 0, 0));  // an hour later it is 03:00 CEST
    EXPECT_EQ(index.MakeRecordFileName(camera), "/rec/Record/00-0F-7C-01-02-03/2024-03-31/03-00-00-3.av");
}

TEST_F(RecordIndexTest, OnlyHexMacsBecomeFolders) {
    Paths({{"/rec/", 50000}});
    // The MAC becomes a folder name, so a text such as "../../etc" would lead out of the record
    // path. Colons and dashes are accepted between hex digits, but not a leading colon, a space or
    // an empty text.
    const std::pair<const char*, bool> cases[] = {
        {"00:0F:7C:01:02:03", true}, {"00-0f-7c-01-02-03", true}, {"000F7C010203", true},
        {"", false},                 {"../../etc", false},        {"00:0F/../x", false},
        {"ZORMAC10.0.0.9:5566", false}, {":00", false},           {"00 0F", false},
    };
    for (const auto& [mac, usable] : cases) {
        camera.mac = mac;
        EXPECT_EQ(CRecordIndex::IsUsableMac(mac), usable) << mac;
        EXPECT_EQ(index.MakeRecordFileName(camera).empty(), !usable) << mac;
    }
    camera.mac = "000F7C010203";
    // A MAC without separators is kept as it is, and the slash ending "/rec/" is not doubled.
    EXPECT_EQ(index.MakeRecordFileName(camera), "/rec/Record/000F7C010203/2024-04-06/14-05-09-0.av");
}

// Two limits are at work. The current path is kept while it has a modest amount left, so 5000 MB
// is still enough for it, but a path is only switched to when it has the full minimum of 8192 MB.
// With 500 and 5000 MB the first is given up and the second refused, which leaves -1 and no name.
TEST_F(RecordIndexTest, PathRotationByFreeSpace) {
    struct Case {
        const char* label;
        std::int64_t firstFree, secondFree;
        std::int32_t current;         // before
        const char* expectedFolder;   // nullptr: no name
        std::int32_t currentAfter;
    };
    const Case cases[] = {
        {"current has room", 50000, 50000, 0, "/a/", 0},
        {"first full, second above the minimum", 500, 9000, 0, "/b/", 1},
        {"none above the minimum", 500, 5000, 0, nullptr, -1},
        {"above the threshold but below the minimum is still used", 5000, 0, 0, "/a/", 0},
        {"second current and full, first has room", 9000, 100, 1, "/a/", 0},
        {"no path had room before, now one has", 500, 9000, -1, "/b/", 1},
        {"no path had room before, nor now", 500, 500, -1, nullptr, -1},
    };
    Paths({{"/a", 0}, {"/b", 0}});
    for (const auto& c : cases) {
        freeMB["/a"] = c.firstFree;
        freeMB["/b"] = c.secondFree;
        // MakeRecordFileName moves the current path itself, so each case has to set its own
        // starting point or it would inherit the result of the one before.
        index.SetCurrentRecordPath(c.current);
        const std::string name = index.MakeRecordFileName(camera);
        if (c.expectedFolder) {
            EXPECT_TRUE(name.starts_with(std::string(c.expectedFolder) + "Record/")) << c.label << ": " << name;
        } else {
            EXPECT_EQ(name, "") << c.label;
        }
        EXPECT_EQ(index.CurrentRecordPath(), c.currentAfter) << c.label;
    }
    freeMB.clear();
    index.SetCurrentRecordPath(0);
    EXPECT_EQ(index.MakeRecordFileName(camera), "");  // a volume that cannot be measured has no room
}

// The limit is a quarter of the volume divided by the cameras, held between 1 MiB and the size
// asked for. 200 MB among 16 cameras gives 3.125 MiB each. 2000000 MB would give 31250 MiB, so the
// requested 100 MiB stands, and 10 MB among 64 would give about 0.04 MiB, so the floor of 1 MiB
// applies.
TEST_F(RecordIndexTest, RecordFilesAreCutToAShareOfASmallVolumeACamera) {
    constexpr std::int64_t MiB = std::int64_t{1} << 20;
    std::int64_t volumeMB = 0;
    // Captures the local by reference, so the loop sets the volume size for each case by assigning
    // it.
    index.SetVolumeSizeFunction([&](const std::string&) { return volumeMB; });
    const struct {
        std::int64_t volumeMB;
        std::int32_t cameras;
        std::int64_t expected;
    } cases[] = {
        {200, 16, 200 * MiB / 4 / 16},  // a quarter of the volume among 16 cameras
        {200, 8, 200 * MiB / 4 / 8},
        {2000000, 16, 100 * MiB},       // a large disk keeps the size
        {10, 64, MiB},                  // never below 1 MiB
        {0, 16, 100 * MiB},             // size unknown
        {200, 0, 100 * MiB},            // no camera count
    };
    for (const auto& c : cases) {
        volumeMB = c.volumeMB;
        EXPECT_EQ(index.RecordFileBytesOn("/rec/x.av", 100 * MiB, c.cameras), c.expected)
            << c.volumeMB << " MB, " << c.cameras;
    }
}

TEST_F(RecordIndexTest, NoPathWithRoomHasTheOldestRecordsDeletedAtOnce) {
    Paths({{"/a", 0}, {"/b", 0}});
    freeMB["/a"] = 500;
    freeMB["/b"] = 500;
    int roomMade = 0;
    bool deletionHelps = true;
    // The room maker runs inside MakeRecordFileName, and the paths are measured again once it
    // returns. That is why raising /b to 9000 here is enough for the same call to give a name on
    // /b.
    index.SetRoomMaker([&] {
        ++roomMade;
        if (deletionHelps) freeMB["/b"] = 9000;  // as if the oldest files of /b went
    });
    EXPECT_TRUE(index.MakeRecordFileName(camera).starts_with("/b/Record/"));
    EXPECT_EQ(index.CurrentRecordPath(), 1);
    EXPECT_EQ(roomMade, 1);
    EXPECT_FALSE(index.MakeRecordFileName(camera).empty());  // room left: no deletion
    EXPECT_EQ(roomMade, 1);

    // Nothing left to delete: one try a name, no name, and the next name
    // asked for tries again.
    freeMB["/b"] = 500;
    deletionHelps = false;
    EXPECT_EQ(index.MakeRecordFileName(camera), "");
    EXPECT_EQ(index.MakeRecordFileName(camera), "");
    // One deletion from the first part and one for each of the two failed names. A current path of
    // -1 does not stop later calls from trying.
    EXPECT_EQ(roomMade, 3);
    EXPECT_EQ(index.CurrentRecordPath(), -1);
    camera.mac = "not a mac";  // no name for other reasons: nothing is deleted
    EXPECT_EQ(index.MakeRecordFileName(camera), "");
    // The count stays at 3 although both paths are still full, so the MAC is checked before room
    // is made.
    EXPECT_EQ(roomMade, 3);
}

TEST_F(RecordIndexTest, CurrentPathFollowsTheNewestRow) {
    Paths({{"/rec", 1}, {"/rec2", 1}, {"/srv/rec", 1}});
    EXPECT_EQ(index.FindCurrentRecordPath(), 0);  // empty index
    // These rows have neither start nor end, so the newest one cannot be found by its times. The
    // text "/rec" also begins this path, and only a comparison of whole folders picks "/rec2".
    Row("/rec2/Record/00-0F-7C-01-02-03/2024-04-06/10-00-00-0.av", nullptr, nullptr);
    EXPECT_EQ(index.FindCurrentRecordPath(), 1);  // "/rec" is not a folder of it
    Row("/srv/rec/Record/00-0F-7C-01-02-03/2024-04-06/11-00-00-0.av", nullptr, nullptr);
    EXPECT_EQ(index.FindCurrentRecordPath(), 2);
    // A newest file that lies under none of the paths falls back to the first path.
    Row("/elsewhere/x.av", nullptr, nullptr);
    EXPECT_EQ(index.FindCurrentRecordPath(), 0);
    index.LoadRecordPaths();
    EXPECT_EQ(index.CurrentRecordPath(), 0);
}

TEST_F(RecordIndexTest, AddAndDeletePathsKeepTheCurrentIndexValid) {
    std::vector<int> told;
    index.SetNotice([&](int id, const std::string&) { told.push_back(id); });
    EXPECT_EQ(index.CurrentRecordPath(), 0);
    index.LoadRecordPaths();
    // Index 0 is only the value before loading. With an empty list it becomes -1, so 0 is not used
    // to look up a path that does not exist.
    EXPECT_EQ(index.CurrentRecordPath(), -1);  // no path at all
    Paths({{"/a", 100}, {"/b", 9000}, {"/c", 9000}});
    EXPECT_FALSE(index.AddRecordPath("/b"));
    // The refused duplicate is the only call that sent a notice; the three successful adds sent
    // none.
    EXPECT_EQ(told, std::vector<int>{302});
    EXPECT_EQ(index.RecordPaths(), (std::vector<std::string>{"/a", "/b", "/c"}));

    index.SetCurrentRecordPath(2);
    EXPECT_TRUE(index.DeleteRecordPath("/a"));  // before the current: same folder stays current
    // Removing /a moves /c from index 2 to 1, so the folder is compared rather than the number.
    EXPECT_EQ(index.RecordPaths()[static_cast<std::size_t>(index.CurrentRecordPath())], "/c");
    EXPECT_TRUE(index.DeleteRecordPath("/c"));  // the current one: the first with room
    EXPECT_EQ(index.CurrentRecordPath(), 0);
    EXPECT_TRUE(index.DeleteRecordPath("/b"));
    EXPECT_EQ(index.CurrentRecordPath(), -1);
    // Deleting a path that is not in the list counts as success.
    EXPECT_TRUE(index.DeleteRecordPath("/nowhere"));
    index.LoadRecordPaths();
    EXPECT_TRUE(index.RecordPaths().empty());
}

TEST_F(RecordIndexTest, RowsAreMadeCompletedAndRemoved) {
    const std::string file = dir.File("one.av");
    servertest::WriteFile(file, std::string(3000, 'x'));
    std::map<std::string, CRecordIndex::FileTimes> onDisk;
    // Returning false stands for a file whose times cannot be read, which is the answer for each
    // path not entered in onDisk.
    index.SetFileTimesFunction([&](const std::string& path, CRecordIndex::FileTimes& times) {
        const auto found = onDisk.find(path);
        if (found == onDisk.end()) return false;
        times = found->second;
        return true;
    });
    ASSERT_TRUE(index.InsertRecordInfo(0, camera.mac, file, 0));
    ASSERT_TRUE(index.InsertRecordInfo(2, camera.mac, dir.File("dvr.264"), 4));
    CAdoRecordset rs(db);
    ASSERT_TRUE(rs.Open("SELECT REC_StartTime, REC_EndTime, REC_DVRCH FROM REC_RecordInfor ORDER BY ID"));
    std::string start;
    rs.GetFieldString("REC_StartTime", start);
    // The start is still NULL here, and UpdateRecordInfo later fills it from the times found in
    // the file.
    EXPECT_EQ(start, "");
    rs.MoveNext();
    rs.GetFieldString("REC_StartTime", start);
    EXPECT_EQ(start, "2024-04-06 14:05:09");  // DVR rows start when made

    onDisk[file] = {Local("2024-04-06 14:00:00"), Local("2024-04-06 14:05:00"), 3000};
    ASSERT_TRUE(index.UpdateRecordInfo(file));
    ASSERT_TRUE(rs.Open("SELECT REC_StartTime, REC_EndTime, REC_Size FROM REC_RecordInfor WHERE REC_FilePath = ?",
                        {file}));
    std::string end;
    std::int32_t size = 0;
    rs.GetFieldString("REC_StartTime", start);
    rs.GetFieldString("REC_EndTime", end);
    rs.GetFieldLong("REC_Size", size);
    EXPECT_EQ(start, "2024-04-06 14:00:00");
    EXPECT_EQ(end, "2024-04-06 14:05:00");
    EXPECT_EQ(size, 3000);

    // A file without one readable frame goes, with its row.
    onDisk[file] = {0, 0, 3000};
    // Both times are zero, which is how a file without a readable frame is reported. The update
    // still succeeds, although it ends in a deletion instead of a completed row.
    ASSERT_TRUE(index.UpdateRecordInfo(file));
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_FALSE(index.IsIndexedFile(file));
    // A path that is no index row is never deleted.
    const std::string stranger = dir.File("stranger.txt");
    servertest::WriteFile(stranger, "keep");
    onDisk[stranger] = {0, 0, 4};
    index.UpdateRecordInfo(stranger);
    EXPECT_TRUE(std::filesystem::exists(stranger));

    EXPECT_TRUE(index.IsIndexedFile(dir.File("dvr.264")));
    EXPECT_TRUE(index.DeleteRecordInfo(dir.File("dvr.264")));
    EXPECT_FALSE(index.IsIndexedFile(dir.File("dvr.264")));
}

TEST_F(RecordIndexTest, OldestRowsComeInIdOrderFiftyAtMost) {
    const char* start = "2024-04-06 10:00:00";
    const char* end = "2024-04-06 10:05:00";
    for (int i = 0; i < 30; ++i) Row("/r/" + std::to_string(i), start, end);
    // The leftover entry shows that the list is replaced and not appended to: with it the size
    // would be 31.
    std::vector<std::string> oldest{"stale"};
    index.ListOldestRecords(oldest);
    ASSERT_EQ(oldest.size(), 30u);
    EXPECT_EQ(oldest.front(), "/r/0");
    EXPECT_EQ(oldest.back(), "/r/29");
    // All rows have the same times, so only the ID can order them. Of 70 rows the first 50 come
    // back, /r/0 to /r/49; sorted as text, /r/10 would come before /r/2.
    for (int i = 30; i < 70; ++i) Row("/r/" + std::to_string(i), start, end);
    index.ListOldestRecords(oldest);
    ASSERT_EQ(oldest.size(), 50u);
    EXPECT_EQ(oldest.back(), "/r/49");
}

// What counts is the missing end. A row with a start but no end is still being written, just like
// one with neither.
TEST_F(RecordIndexTest, FilesBeingWrittenAreNeverOldestCandidates) {
    Row("/r/writing", nullptr, nullptr);
    Row("/r/dvr-writing", "2024-04-06 10:00:00", nullptr);
    Row("/r/done", "2024-04-06 10:00:00", "2024-04-06 10:05:00");
    std::vector<std::string> oldest;
    index.ListOldestRecords(oldest);
    EXPECT_EQ(oldest, std::vector<std::string>{"/r/done"});
}

TEST_F(RecordIndexTest, CameraListTellsFinishedRecordingAndAbandonedFiles) {
    const std::string growing = dir.File("growing.av");
    servertest::WriteFile(growing, std::string(1234, 'x'));
    index.SetFileTimesFunction([&](const std::string& path, CRecordIndex::FileTimes& times) {
        if (path != "/r/no-start-readable") return false;
        times = {1000, 2000, 77};
        return true;
    });
    // The manual clock does not move, so the ages computed here are exact when the list is read,
    // down to the one second between the two edge rows.
    const std::time_t now = clock.NowTime();
    const auto local = [](std::time_t t) { return DbDateTime::FromTime(t).Text(); };
    Row("/r/done", "2024-04-06 10:00:00", "2024-04-06 10:30:00", 555);
    Row(growing, local(now - 120).c_str(), nullptr);
    // A file without an end is listed as recording for less than three hours after its start: at
    // 10799 seconds it is kept, at 10800 it is dropped as abandoned.
    Row("/r/edge-kept", local(now - 10799).c_str(), nullptr);
    Row("/r/edge-dropped", local(now - 10800).c_str(), nullptr);
    Row("/r/four-hours", local(now - 4 * 3600).c_str(), nullptr);
    Row("/r/no-start-readable", nullptr, "2024-04-06 10:30:00");
    Row("/r/no-start-unreadable", nullptr, nullptr);
    Row("/r/other-channel", "2024-04-06 10:00:00", "2024-04-06 10:30:00", 1, 1);
    Row("/r/other-camera", "2024-04-06 10:00:00", "2024-04-06 10:30:00", 1, 0, "00:0F:7C:01:02:04");

    std::vector<common::RecordFileEntry> entries;
    index.ListCameraRecords(0, camera.mac, entries);
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0], (common::RecordFileEntry{"/r/done", static_cast<std::int32_t>(Local("2024-04-06 10:00:00")),
                                                   static_cast<std::int32_t>(Local("2024-04-06 10:30:00")), 555}));
    // A file still recording ends at the present moment, and its size is read from the disk: the
    // row says 0, the answer 1234.
    EXPECT_EQ(entries[1], (common::RecordFileEntry{growing, static_cast<std::int32_t>(now - 120),
                                                   static_cast<std::int32_t>(now), 1234}));
    EXPECT_EQ(entries[2].REC_FilePath, "/r/edge-kept");
    // With no start in the row, all the values come from the file, so the end is 2000 and not the
    // 10:30 stored in the row.
    EXPECT_EQ(entries[3], (common::RecordFileEntry{"/r/no-start-readable", 1000, 2000, 77}));
}

// A file is kept if it starts no later than the window ends and ends no earlier than the window
// starts, both limits included. The results stay in the order of the rows: 0930-1130 comes after
// 1050-1120 although it started earlier.
TEST_F(RecordIndexTest, RangeKeepsTheFilesThatOverlapTheWindow) {
    Row("/r/0950-1010", "2024-04-06 09:50:00", "2024-04-06 10:10:00");
    Row("/r/1020-1040", "2024-04-06 10:20:00", "2024-04-06 10:40:00");
    Row("/r/1050-1120", "2024-04-06 10:50:00", "2024-04-06 11:20:00");
    Row("/r/0900-0959", "2024-04-06 09:00:00", "2024-04-06 09:59:59");
    Row("/r/1101-1130", "2024-04-06 11:00:01", "2024-04-06 11:30:00");
    Row("/r/0930-1130", "2024-04-06 09:30:00", "2024-04-06 11:30:00");
    Row("/r/1100-1110", "2024-04-06 11:00:00", "2024-04-06 11:10:00");  // starts exactly at the end: not after it
    Row("/r/0940-1000", "2024-04-06 09:40:00", "2024-04-06 10:00:00");  // ends exactly at the start
    Row("/r/abandoned", "2024-04-05 09:30:00", nullptr);  // zero times: dropped for any window from 1 on
    std::vector<common::RecordFileEntry> entries;
    index.ListCameraRecordsInRange(0, camera.mac, Local("2024-04-06 10:00:00"), Local("2024-04-06 11:00:00"), entries);
    std::vector<std::string> paths;
    for (const auto& entry : entries) paths.push_back(entry.REC_FilePath);
    EXPECT_EQ(paths, (std::vector<std::string>{"/r/0950-1010", "/r/1020-1040", "/r/1050-1120", "/r/0930-1130",
                                               "/r/1100-1110", "/r/0940-1000"}));
    // An abandoned file counts as lasting from 0 to 0, so a window starting at 0 touches it. The
    // next candidate starts at 09:00:00, one second after this window ends.
    index.ListCameraRecordsInRange(0, camera.mac, 0, Local("2024-04-06 08:59:59"), entries);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].REC_FilePath, "/r/abandoned");
}

TEST_F(RecordIndexTest, TimesFollowTheDaylightSavingRuleOfTheirDate) {
    Row("/r/spring", "2024-03-31 01:30:00", "2024-03-31 03:30:00");  // 02:00 CET -> 03:00 CEST
    Row("/r/autumn", "2024-10-27 01:30:00", "2024-10-27 03:30:00");  // 03:00 CEST -> 02:00 CET
    Row("/r/summer", "2024-07-01 12:00:00", "2024-07-01 12:00:01");
    std::vector<common::RecordFileEntry> entries;
    index.ListCameraRecords(0, camera.mac, entries);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].REC_StartTime, Utc(2024, 3, 31, 0, 30, 0));
    // The texts lie two hours apart, but 01:30 CET is 00:30 UTC and 03:30 CEST is 01:30 UTC, so
    // one hour passed. In autumn the same texts run from 23:30 to 02:30 UTC, three hours. One
    // fixed offset for both ends would give two hours each time.
    EXPECT_EQ(entries[0].REC_EndTime - entries[0].REC_StartTime, 3600);
    EXPECT_EQ(entries[1].REC_EndTime - entries[1].REC_StartTime, 3 * 3600);
    EXPECT_EQ(entries[2].REC_StartTime, Utc(2024, 7, 1, 10, 0, 0));
}

}  // namespace
