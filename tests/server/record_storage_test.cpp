// Record storage: free space by path, deletion rounds of the oldest finished
// records with their folders and log lines, refills, and the minute check.

#include "server/AdoConnection.h"
#include "server/AdoRecordset.h"
#include "server/DataManager.h"
#include "server/DatabaseSchema.h"
#include "server/DiskCheck.h"
#include "server/PasswordHasher.h"
#include "server/RecordIndex.h"
#include "server/RecordStorage.h"
#include "tests/server/ServerTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include <unistd.h>

#include <cstdlib>

using namespace server;
using servertest::TempDir;
namespace fs = std::filesystem;

namespace {

// Fixture whose free space comes from the freeMB map instead of the disk, so a test decides which
// path is full. Database, record files and deletion logs all live below one temporary folder, and
// the clock stands still so that log stamps can be compared as text.
class RecordStorageTest : public ::testing::Test {
protected:
    void SetUp() override {
        servertest::PinTimeZone("UTC0");
        ASSERT_TRUE(CDatabaseSchema::CreateDatabase(db, dir.File(CDatabaseSchema::kFileName), hasher, "pw"));
        storage.SetFreeSpaceFunction([this](const std::string& path) {
            // Refills run in the background, so the map is locked here and in Free in case a
            // lookup and a change come from different threads.
            std::lock_guard lock(freeMutex);
            const auto found = freeMB.find(path);
            // A path that was never given a value counts as completely full.
            return found == freeMB.end() ? std::int64_t{0} : found->second;
        });
        storage.SetThreshold(1000);
    }

    void Free(const std::string& path, std::int64_t mb) {
        std::lock_guard lock(freeMutex);
        freeMB[path] = mb;
    }

    // A record file with a row; finished rows have an end time.
    std::string Record(const std::string& root, const std::string& relative, bool finished = true) {
        const std::string path = root + "/Record/" + relative;
        fs::create_directories(fs::path(path).parent_path());
        // Six bytes, matching the REC_Size of 6 stored in the row.
        servertest::WriteFile(path, "frames");
        // All rows get the same start time, and finished ones the same end time, so the times
        // cannot rank them. The order that the tests expect is the order in which the records were
        // inserted. An unfinished record gets a NULL end time, which is what keeps it from being
        // offered for deletion.
        EXPECT_TRUE(db.Execute("INSERT INTO REC_RecordInfor (REC_DVRCH, REC_CameraMac, REC_StartTime, REC_EndTime, "
                               "REC_FilePath, REC_Size) VALUES (0, ?, ?, ?, ?, 6)",
                               {std::string("00-0F-7C-01-02-03"), std::string("2024-04-06 10:00:00"),
                                finished ? DbValue{std::string("2024-04-06 10:05:00")} : DbValue{DbNull{}}, path}));
        return path;
    }

    std::vector<std::string> Lines(const char* log) {
        std::vector<std::string> lines;
        const std::string text = servertest::ReadFile(dir.File(log));
        std::size_t at = 0;
        while (at < text.size()) {
            const auto end = text.find("\r\n", at);
            // Text after the last CRLF is dropped, so a log line that was not fully ended does not
            // count: "a\r\nb" gives only "a".
            if (end == std::string::npos) break;
            lines.push_back(text.substr(at, end - at));
            at = end + 2;
        }
        return lines;
    }

    TempDir dir;
    CAdoConnection db;
    CPasswordHasher hasher{CPasswordHasher::Minimum()};
    platform::ManualClock clock{1712400000};  // 2024-04-06 10:40:00 UTC
    CRecordIndex index{db, clock};
    // The storage writes its deletion logs to dir, the folder from which Lines reads them. It
    // needs index and clock, so it is declared after both.
    CRecordStorage storage{index, clock, dir.Path()};
    std::mutex freeMutex;
    std::map<std::string, std::int64_t> freeMB;
};

TEST_F(RecordStorageTest, PathChoiceByFreeSpace) {
    // The values lie around the threshold of 1000 MB: only /b, one above it, and /d have room at
    // first.
    for (const auto& [path, mb] : {std::pair{"/a", 500}, {"/b", 1001}, {"/c", 1000}, {"/d", 5000}}) {
        storage.AddPath(path);
        Free(path, mb);
    }
    EXPECT_EQ(storage.FindPathWithSpace(), 1);  // "above": 1000 has no room
    // The search starts at the given index itself: /c holds exactly 1000 and fails, so /d at index
    // 3 is taken.
    EXPECT_EQ(storage.FindPathWithSpaceFrom(2), 3);
    EXPECT_EQ(storage.FindPathWithSpaceFrom(3), 3);
    Free("/d", 10);
    EXPECT_EQ(storage.FindPathWithSpaceFrom(2), 1) << "wraps from the last to the first";
    // Four paths have the indexes 0 to 3, so a start of 4 is out of range and gives -1 although /b
    // still has room.
    EXPECT_EQ(storage.FindPathWithSpaceFrom(4), -1);
    Free("/b", 0);
    // Now the paths have 500, 0, 1000 and 10 MB, so a full turn from index 1 ends without a
    // result.
    EXPECT_EQ(storage.FindPathWithSpaceFrom(1), -1);
    EXPECT_EQ(storage.FindPathWithSpace(), -1);
    storage.ClearPaths();
    EXPECT_EQ(storage.FindPathWithSpace(), -1);
    EXPECT_EQ(storage.FreeSpace(0), -1);
}

TEST_F(RecordStorageTest, FreeSpaceTestsTheCurrentPathLastAndDeletesNothingWhenItHasRoom) {
    const std::string a = dir.File("a"), b = dir.File("b");
    storage.AddPath(a);
    storage.AddPath(b);
    Free(a, 10);
    Free(b, 50000);
    const std::string file = Record(a, "cam/2024-04-06/10-00-00-0.av");
    // The argument is the index of the current path. Path 0 has only 10 MB, so the answer 1 comes
    // from the current path, and neither a deletion nor a refill of the candidate list may follow.
    EXPECT_EQ(storage.FreeSpace(1), 1);
    EXPECT_TRUE(fs::exists(file));
    EXPECT_FALSE(storage.IsRefilling());
}

TEST_F(RecordStorageTest, VolumeFreeSpaceIsTheFreeBlocksInWholeMegabytes) {
    // No free space function is set on this object, so it measures the volume itself. The
    // fixture's own storage would answer from the map.
    CRecordStorage real{index, clock, {}};
    // statvfs read independently: f_bfree (root's reserve included), not f_bavail.
    const std::string line = "python3 -c \"import os; s=os.statvfs('" + dir.Path() +
                             "'); print(s.f_bfree*s.f_frsize//1048576)\"";
    std::string out;
    if (FILE* pipe = popen(line.c_str(), "r")) {
        char buffer[64];
        while (fgets(buffer, sizeof buffer, pipe)) out += buffer;
        pclose(pipe);
    }
    // Stops here if the command printed nothing, for example because python3 is not installed,
    // since stoll would throw on an empty string.
    ASSERT_FALSE(out.empty());
    const std::int64_t expected = std::stoll(out);
    EXPECT_NEAR(real.GetFreeSpaceMB(dir.Path()), expected, 64);  // the disk is shared with other tests
    EXPECT_EQ(real.GetFreeSpaceMB(dir.File("missing/folder")), 0);
}

TEST_F(RecordStorageTest, RoundsDeleteTheOldestFinishedFilesTheirRowsAndEmptiedDateFolders) {
    const std::string root = dir.File("rec");
    storage.AddPath(root);
    Free(root, 0);
    // This record is inserted before the others and would be first in line if it were finished. It
    // shares its date folder with the first deleted file, so it also keeps that folder from being
    // removed.
    const std::string writing = Record(root, "cam/2024-04-05/23-59-00-0.av", false);
    const std::string first = Record(root, "cam/2024-04-05/23-00-00-0.av");
    const std::string second = Record(root, "cam/2024-04-06/00-00-00-0.avs");
    const std::string gone = Record(root, "cam/2024-04-06/01-00-00-0.av");
    // Leaves a row without a file. Deleting it must still remove the row, but must not claim a
    // deleted file in the log.
    fs::remove(gone);
    const std::string third = Record(root, "cam/2024-04-06/02-00-00-0.264");
    const std::string later = Record(root, "cam/2024-04-07/00-00-00-0.av");

    // FreeSpace does not wait for the refill that it starts: it returns -1 at once, and the
    // candidates can be read only after WaitForRefill.
    EXPECT_EQ(storage.FreeSpace(0), -1);  // nothing listed yet: a refill starts
    storage.WaitForRefill();
    EXPECT_EQ(storage.Candidates(), (std::vector<std::string>{first, second, gone, third, later}))
        << "the file being written is never offered";

    storage.DeleteOldestRecords();  // files per round never set: one file
    EXPECT_FALSE(fs::exists(first));
    EXPECT_TRUE(fs::exists(writing));
    EXPECT_TRUE(fs::exists(root + "/Record/cam/2024-04-05")) << "it still holds the file being written";
    EXPECT_FALSE(index.IsIndexedFile(first));

    // A round larger than the list is allowed: it takes the four remaining candidates and stops.
    storage.SetDeletePerRound(5);
    storage.DeleteOldestRecords();  // four left: all four
    for (const auto& path : {second, gone, third, later}) {
        EXPECT_FALSE(fs::exists(path)) << path;
        EXPECT_FALSE(index.IsIndexedFile(path)) << path;
    }
    EXPECT_FALSE(fs::exists(root + "/Record/cam/2024-04-06"));
    EXPECT_FALSE(fs::exists(root + "/Record/cam/2024-04-07"));
    EXPECT_TRUE(fs::exists(root + "/Record/cam")) << "the camera folder stays";
    EXPECT_TRUE(index.IsIndexedFile(writing));

    // The manual clock never moves in this test, so lines from both rounds carry the same stamp.
    const std::string stamp = "2024-04-06 10:40:00-->";
    EXPECT_EQ(Lines(CRecordStorage::kDeleteFileLog),
              (std::vector<std::string>{stamp + first, stamp + second, stamp + third, stamp + later}))
        << "a file already gone has no line";
    // The folder of 2024-04-05 has no line, because the file being written still keeps it in
    // place.
    EXPECT_EQ(Lines(CRecordStorage::kDeleteDirectoryLog),
              (std::vector<std::string>{stamp + root + "/Record/cam/2024-04-06", stamp + root + "/Record/cam/2024-04-07"}));
}

TEST_F(RecordStorageTest, DeletionNeverLeavesTheRecordFoldersNorFollowsLinks) {
    const std::string root = dir.File("rec");
    storage.AddPath(root);
    Free(root, 0);
    // One round of five covers all four rows below, so a single call tries each of them.
    storage.SetDeletePerRound(5);
    // A camera folder that is a link to a folder outside.
    const std::string outside = dir.File("outside");
    fs::create_directories(outside + "/2024-04-06");
    servertest::WriteFile(outside + "/2024-04-06/keep.av", "precious");
    fs::create_directories(root + "/Record");
    fs::create_directory_symlink(outside, root + "/Record/linked");
    // Adds a finished row without creating a file, so a test can store paths that the Record
    // helper would not produce.
    auto row = [&](const std::string& path) {
        ASSERT_TRUE(db.Execute("INSERT INTO REC_RecordInfor (REC_DVRCH, REC_CameraMac, REC_StartTime, REC_EndTime, "
                               "REC_FilePath) VALUES (0, 'm', '2024-04-06 10:00:00', '2024-04-06 10:05:00', ?)",
                               {path}));
    };
    row(root + "/Record/linked/2024-04-06/keep.av");
    // As text this path begins with the record folder, but the two steps up lead out of root to
    // the same keep.av that the link reaches. Comparing only the start of the string would let the
    // deletion through.
    row(root + "/Record/../../outside/2024-04-06/keep.av");
    // Has the usual Record, camera and date folders, but lies under a root that was not added to
    // the storage.
    const std::string elsewhere = dir.File("old-path/Record/cam/2024-04-06/x.av");
    fs::create_directories(fs::path(elsewhere).parent_path());
    servertest::WriteFile(elsewhere, "from a removed record path");
    row(elsewhere);
    // Lies directly in the Record folder, without the camera and date folders that a record path
    // normally has.
    row(root + "/Record/shallow.av");

    EXPECT_EQ(storage.FreeSpace(0), -1);
    storage.WaitForRefill();
    ASSERT_EQ(storage.Candidates().size(), 4u);
    storage.DeleteOldestRecords();
    // Compares the content, so the check fails if the file is removed and also if it is
    // overwritten.
    EXPECT_EQ(servertest::ReadFile(outside + "/2024-04-06/keep.av"), "precious");
    EXPECT_TRUE(fs::exists(elsewhere));
    EXPECT_FALSE(index.IsIndexedFile(elsewhere)) << "a removed path's row goes, its file stays";
    EXPECT_TRUE(fs::is_symlink(root + "/Record/linked"));
    EXPECT_TRUE(Lines(CRecordStorage::kDeleteFileLog).empty());
}

TEST_F(RecordStorageTest, EmptyIndexStartsOneRefillPerCallAndNeverSpins) {
    storage.AddPath(dir.File("rec"));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(storage.FreeSpace(0), -1);
        // Waiting in each turn lets the next call start a refill of its own. With no finished rows
        // the list stays empty, and FreeSpace has to return -1 each time instead of looping until
        // files appear.
        storage.WaitForRefill();
        EXPECT_TRUE(storage.Candidates().empty());
    }
}

TEST_F(RecordStorageTest, FreeSpaceDeletesRoundsUntilAPathHasRoom) {
    const std::string root = dir.File("rec");
    storage.AddPath(root);
    storage.SetDeletePerRound(5);
    std::vector<std::string> files;
    for (int i = 0; i < 12; ++i) {
        // The names run from 110.av to 121.av, all of the same length, so their alphabetical order
        // is also their insertion order.
        files.push_back(Record(root, "cam/2024-04-06/1" + std::to_string(10 + i) + ".av"));
    }
    // Each deleted file frees 100 MB; the threshold is 1000.
    storage.SetFreeSpaceFunction([&](const std::string&) {
        std::int64_t deleted = 0;
        // Counts the files that are gone from the disk, so the reported space grows only when a
        // deletion really happens.
        for (const auto& f : files) deleted += fs::exists(f) ? 0 : 1;
        return 400 + 100 * deleted;
    });
    EXPECT_EQ(storage.FreeSpace(0), -1);
    storage.WaitForRefill();
    // The first round gives 400 + 5 * 100 = 900 MB, still not above 1000, so a second follows and
    // gives 1400. The result is the index of the path that now has room, and two of the twelve
    // files remain both on disk and in the list.
    EXPECT_EQ(storage.FreeSpace(0), 0) << "two rounds of five: 1400 MB";
    int left = 0;
    for (const auto& f : files) left += fs::exists(f) ? 1 : 0;
    EXPECT_EQ(left, 2);
    EXPECT_EQ(storage.Candidates().size(), 2u);
}

// Runs the disk check on a full CDataManager, which brings its own record index and storage. It
// shares the database with the base fixture, so rows added by the Record helper are seen by the
// store as well.
class DiskCheckTest : public RecordStorageTest {
protected:
    void SetUp() override {
        // The base SetUp creates the database that store works on, so it has to run first.
        RecordStorageTest::SetUp();
        // Records and Storage each look up free space on their own. Both must read the same map,
        // or they could disagree about which path is full.
        store.Records().SetFreeSpaceFunction([this](const std::string& p) { return freeMB[p]; });
        store.Storage().SetFreeSpaceFunction([this](const std::string& p) { return freeMB[p]; });
    }
    CDataManager store{db, clock, hasher, nullptr};
    std::vector<std::string> diskLog;
    DiskLogFunction log = [this](const std::string& line) { diskLog.push_back(line); };
};

TEST_F(DiskCheckTest, SwitchesToAPathWithRoomOrReportsAFullDisk) {
    CheckRecordDisks(store, log);
    EXPECT_TRUE(diskLog.empty()) << "no record path: nothing to check";

    const std::string a = dir.File("a"), b = dir.File("b");
    fs::create_directories(a);
    fs::create_directories(b);
    ASSERT_TRUE(store.Records().AddRecordPath(a));
    ASSERT_TRUE(store.Records().AddRecordPath(b));
    store.Records().SetPathFreeSpaceMinimum(20480);  // 40 cameras
    // The paths and the minimum are set before this call. The tests add no path to store.Storage()
    // directly; it gets them through the store.
    store.LoadRecordPaths();
    store.Records().SetCurrentRecordPath(0);

    // Both paths are below the minimum of 20480 MB, so there is nowhere to switch to and the
    // current path stays 0.
    freeMB[a] = 15000;
    freeMB[b] = 15000;
    CheckRecordDisks(store, log);
    EXPECT_EQ(diskLog, std::vector<std::string>{"Disk is full"});
    EXPECT_EQ(store.Records().CurrentRecordPath(), 0);
    // The check above started a refill. It has to end before freeMB changes, because the lookups
    // in this fixture take no lock.
    store.Storage().WaitForRefill();

    diskLog.clear();
    freeMB[a] = 900;
    freeMB[b] = 25000;
    CheckRecordDisks(store, log);
    EXPECT_EQ(diskLog, std::vector<std::string>{"Change Record Path"});
    EXPECT_EQ(store.Records().CurrentRecordPath(), 1);

    diskLog.clear();
    CheckRecordDisks(store, log);  // the current path has room now
    EXPECT_TRUE(diskLog.empty());
}

TEST(FreeSpaceThreshold, IsClampedToAShareOfTheVolume) {
    // The result is the smaller of the threshold and a quarter of the volume in whole megabytes:
    // 200 gives 50, and 3999 / 4 is cut to 999. A volume of 0 means the size is not known, so the
    // threshold stays as it is.
    const struct {
        std::int64_t threshold, volume, expected;
    } cases[] = {
        {8192, 200, 50},          // 16 cameras' 8 GB on a 200 MB disk: a quarter of it
        {8192, 2000000, 8192},    // a large disk keeps the setting
        {1000, 4000, 1000},       // exactly a quarter
        {1000, 3999, 999},
        {0, 200, 0},              // 0 stays 0
        {8192, 0, 8192},          // size unknown: the setting
    };
    for (const auto& c : cases)
        EXPECT_EQ(CRecordIndex::ClampThresholdMB(c.threshold, c.volume), c.expected) << c.threshold << " " << c.volume;
}

TEST_F(DiskCheckTest, ASmallDiskRecordsAndLosesItsOldestFilesUnderTheDefaultThreshold) {
    const std::string small = dir.File("small");
    fs::create_directories(small);
    ASSERT_TRUE(store.Records().AddRecordPath(small));
    store.LoadSystemValues();  // 16 cameras: 8 GB wanted free
    ASSERT_EQ(store.Records().PathFreeSpaceMinimum(), 8192);
    store.LoadRecordPaths();
    store.Records().SetCurrentRecordPath(0);
    // With a volume of 200 MB the wanted 8192 MB are clamped to 50, and free space must be above
    // that. Records and Storage both need this size, since each applies the limit itself.
    const auto size = [](const std::string&) { return std::int64_t{200}; };
    store.Records().SetVolumeSizeFunction(size);
    store.Storage().SetVolumeSizeFunction(size);
    CameraEntry camera;
    camera.mac = "00:0F:7C:01:02:03";

    // 60 MB free of 200: room for recording, nothing to report.
    freeMB[small] = 60;
    CheckRecordDisks(store, log);
    EXPECT_TRUE(diskLog.empty());
    EXPECT_FALSE(store.Records().MakeRecordFileName(camera).empty());

    // 40 MB free: the oldest finished files go until there is room again.
    std::vector<std::string> files;
    for (int i = 0; i < 6; ++i) files.push_back(Record(small, "00-0F-7C-01-02-03/2024-04-06/1" + std::to_string(i) + ".av"));
    const std::string writing = Record(small, "00-0F-7C-01-02-03/2024-04-06/20.av", false);
    store.Storage().SetFreeSpaceFunction([&](const std::string&) {
        std::int64_t deleted = 0;
        for (const auto& f : files) deleted += fs::exists(f) ? 0 : 1;
        // Deletions raise the space from 40 MB in steps of 5. Two files give exactly 50, which is
        // not yet above the limit, and the full round of five gives 65.
        return 40 + 5 * deleted;
    });
    store.Storage().SetVolumeSizeFunction(size);
    // The candidate list is empty at first, so one check can only start the refill and a later one
    // deletes. The loop ends as soon as there is room, and the bound of three keeps a failure from
    // running forever.
    for (int minute = 0; minute < 3 && store.Storage().FindPathWithSpace() < 0; ++minute) {
        CheckRecordDisks(store, log);
        store.Storage().WaitForRefill();
    }
    EXPECT_GE(store.Storage().FindPathWithSpace(), 0);
    EXPECT_EQ(diskLog.front(), "Disk is full");
    // Oldest first, one round of five (65 MB free > 50), the file being written never.
    EXPECT_FALSE(fs::exists(files[0]));
    EXPECT_FALSE(fs::exists(files[4]));
    EXPECT_TRUE(fs::exists(files[5]));
    EXPECT_TRUE(fs::exists(writing));
}

}  // namespace

namespace {

// A real small volume: the free space is measured, not injected.
TEST(RecordStorageOnTmpfs, FullVolumeLosesItsOldestFinishedFiles) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
    TempDir dir;
    const std::string volume = dir.File("volume");
    fs::create_directories(volume);
    const std::string mount = "mount -t tmpfs -o size=32m tmpfs '" + volume + "' 2>/dev/null";
    if (std::system(mount.c_str()) != 0) GTEST_SKIP() << "tmpfs cannot be mounted here";
    // Unmounts on each way out of the test, including a failed ASSERT that returns early. It is
    // declared after dir, so it runs before the temporary folder that holds the mount point is
    // destroyed.
    struct Unmount {
        std::string path;
        ~Unmount() { (void)!std::system(("umount '" + path + "'").c_str()); }
    } unmount{volume};

    servertest::PinTimeZone("UTC0");
    CAdoConnection db;
    CPasswordHasher hasher{CPasswordHasher::Minimum()};
    ASSERT_TRUE(CDatabaseSchema::CreateDatabase(db, dir.File(CDatabaseSchema::kFileName), hasher, "pw"));
    platform::ManualClock clock{1712400000};
    CDataManager store{db, clock, hasher, nullptr};
    // Keeps the deletion logs off the small volume, so they neither use its space nor count as
    // files on it.
    store.Storage().SetLogFolder(dir.Path());
    ASSERT_TRUE(store.Records().AddRecordPath(volume));
    // A quarter of the 32 MB volume is also 8 MB, so the clamp leaves this minimum unchanged.
    store.Records().SetPathFreeSpaceMinimum(8);  // MB
    store.LoadRecordPaths();

    // Twenty finished 1 MB records over two days, and one being written.
    std::vector<std::string> files;
    const std::string chunk(1 << 20, 'r');
    for (int i = 0; i < 20; ++i) {
        // Files 0 to 9 go to the folder of 2024-04-05 and 10 to 19 to 2024-04-06, numbered from
        // 10-00 to 10-19.
        char name[96];
        std::snprintf(name, sizeof name, "%s/Record/cam/2024-04-0%d/10-%02d-00-0.av", volume.c_str(), i < 10 ? 5 : 6,
                      i);
        fs::create_directories(fs::path(name).parent_path());
        servertest::WriteFile(name, chunk);
        ASSERT_TRUE(db.Execute("INSERT INTO REC_RecordInfor (REC_DVRCH, REC_CameraMac, REC_StartTime, REC_EndTime, "
                               "REC_FilePath) VALUES (0, 'm', '2024-04-05 10:00:00', '2024-04-05 10:05:00', ?)",
                               {std::string(name)}));
        files.push_back(name);
    }
    const std::string writing = volume + "/Record/cam/2024-04-06/11-00-00-0.av";
    // Together with the twenty finished files this fills 29 of the 32 MB, which leaves less than
    // the 8 MB minimum. The next check confirms it by measuring.
    servertest::WriteFile(writing, std::string(9 << 20, 'w'));
    ASSERT_TRUE(db.Execute("INSERT INTO REC_RecordInfor (REC_DVRCH, REC_CameraMac, REC_FilePath) VALUES (0, 'm', ?)",
                           {writing}));
    ASSERT_LE(store.Storage().GetFreeSpaceMB(volume), 8);

    std::vector<std::string> diskLog;
    // As on the injected disk, the first check finds no candidates and only starts a refill, so
    // several turns are needed before there is room.
    for (int minute = 0; minute < 6 && store.Storage().FindPathWithSpace() < 0; ++minute) {
        CheckRecordDisks(store, [&](const std::string& line) { diskLog.push_back(line); });
        store.Storage().WaitForRefill();
    }
    EXPECT_GE(store.Storage().FindPathWithSpace(), 0) << "room again";
    EXPECT_EQ(diskLog.front(), "Disk is full");
    EXPECT_FALSE(fs::exists(files.front()));
    // The folder can go only when all ten files of the first day are deleted.
    EXPECT_FALSE(fs::exists(volume + "/Record/cam/2024-04-05")) << "emptied date folder";
    EXPECT_TRUE(fs::exists(files.back())) << "newest finished files stay";
    EXPECT_TRUE(fs::exists(writing)) << "the file being written stays";
    CAdoRecordset rs(db);
    ASSERT_TRUE(rs.Open("SELECT REC_FilePath FROM REC_RecordInfor ORDER BY ID", {}));
    std::size_t left = 0;
    for (; !rs.IsEOF(); rs.MoveNext()) {
        std::string path;
        rs.GetFieldString("REC_FilePath", path);
        EXPECT_TRUE(fs::exists(path)) << "no row without its file: " << path;
        ++left;
    }
    std::size_t onDisk = 0;
    // The database and the logs are outside the volume, so the regular files found here are record
    // files only. The one being written counts on both sides, since it has a row and a file.
    for (const auto& e : fs::recursive_directory_iterator(volume)) onDisk += e.is_regular_file() ? 1 : 0;
    EXPECT_EQ(left, onDisk) << "no file without its row";
    EXPECT_FALSE(servertest::ReadFile(dir.File(CRecordStorage::kDeleteFileLog)).empty());
    EXPECT_NE(servertest::ReadFile(dir.File(CRecordStorage::kDeleteDirectoryLog)).find("2024-04-05"),
              std::string::npos);
}

}  // namespace
