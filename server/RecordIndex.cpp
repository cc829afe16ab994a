/*
 * Keeps the database rows about record files in step with the files on disk, and picks the folder
 * for new ones. A recording asks for a name, gets a row without an end time, and has that row
 * completed from the file's own times when it is done. Rows still without an end are settled by
 * the start-up repair, while the listings interpret them as running, abandoned or still to be read
 * from the file. One non-recursive mutex guards the path list, the current index and the injected
 * functions; methods ending in Locked expect it to be held already. File readers and the room
 * maker are copied out under it and called after it is released.
 */
#include "server/RecordIndex.h"

#include "server/AdoRecordset.h"
#include "common/AvRecordFile.h"
#include "common/DvrStream.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace server {
namespace {

constexpr const char* kCameraRows =
    "SELECT REC_StartTime, REC_EndTime, REC_FilePath, REC_Size FROM REC_RecordInfor "
    "WHERE REC_DVRCH = ? AND REC_CameraMac = ? ORDER BY ID";

// The low 32 bits of a time, as the wire carries it.
std::int32_t Wire32(std::int64_t value) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(value)); }

// Gives 0 for a missing file and for anything that is not a regular file.
std::int64_t FileLength(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) ? static_cast<std::int64_t>(info.st_size) : 0;
}

}  // namespace

CRecordIndex::CRecordIndex(CAdoConnection& db, const platform::Clock& clock)
    : db_(db), clock_(clock), freeSpace_(&CRecordIndex::VolumeFreeSpaceMB), volumeSize_(&CRecordIndex::VolumeSizeMB) {}

void CRecordIndex::SetFreeSpaceFunction(FreeSpaceFunction function) {
    std::lock_guard lock(mutex_);
    freeSpace_ = std::move(function);
    // This drops a volume size set earlier, so SetVolumeSizeFunction has to be called after this
    // method, not before it.
    volumeSize_ = nullptr;
}

void CRecordIndex::SetVolumeSizeFunction(FreeSpaceFunction function) {
    std::lock_guard lock(mutex_);
    volumeSize_ = std::move(function);
}

// For example, a threshold of 20000 MB becomes 10000 on a volume of 40000 MB, but stays 20000 on
// one of 100000 MB, whose share is 25000.
std::int64_t CRecordIndex::ClampThresholdMB(std::int64_t thresholdMB, std::int64_t volumeMB) {
    if (volumeMB <= 0) return thresholdMB;
    return std::min(thresholdMB, volumeMB * kThresholdSharePercent / 100);
}

// Takes the lock itself; code that already holds it must call ThresholdOfLocked, or it would
// deadlock.
std::int64_t CRecordIndex::ThresholdOf(const std::string& path, std::int64_t thresholdMB) const {
    std::lock_guard lock(mutex_);
    return ThresholdOfLocked(path, thresholdMB);
}

std::int64_t CRecordIndex::ThresholdOfLocked(const std::string& path, std::int64_t thresholdMB) const {
    return ClampThresholdMB(thresholdMB, volumeSize_ ? volumeSize_(path) : 0);
}

std::int64_t CRecordIndex::RecordFileBytesOn(const std::string& path, std::int64_t bytes,
                                             std::int32_t cameras) const {
    std::int64_t volumeMB = 0;
    {
        std::lock_guard lock(mutex_);
        volumeMB = volumeSize_ ? volumeSize_(path) : 0;
    }
    if (volumeMB <= 0 || cameras <= 0) return bytes;
    // With 8000 MB and 4 cameras the share is 2000 MiB, so each file may grow to 500 MiB. The 1
    // MiB floor applies to the share alone: a smaller `bytes` is returned unchanged.
    const std::int64_t share = (volumeMB << 20) * kThresholdSharePercent / 100 / cameras;
    return std::min(bytes, std::max(share, std::int64_t{1} << 20));
}

void CRecordIndex::SetFileTimesFunction(FileTimesFunction function) {
    std::lock_guard lock(mutex_);
    fileTimes_ = std::move(function);
}

void CRecordIndex::SetRoomMaker(std::function<void()> roomMaker) {
    std::lock_guard lock(mutex_);
    roomMaker_ = std::move(roomMaker);
}

void CRecordIndex::SetNotice(Notice notice) {
    std::lock_guard lock(mutex_);
    notice_ = std::move(notice);
}

// AddRecordPath calls this with the mutex held, so a notice must not call back into a method of
// the index that locks it.
void CRecordIndex::Tell(int stringId, const std::string& text) const {
    if (notice_) notice_(stringId, text);
}

std::int64_t CRecordIndex::VolumeSizeMB(const std::string& path) {
    struct statvfs info {};
    if (::statvfs(path.c_str(), &info) != 0) return 0;
    // Whole megabytes, rounded down. A failed statvfs gives 0 above, which ClampThresholdMB takes
    // as an unknown size and so leaves the threshold uncut.
    return static_cast<std::int64_t>(info.f_blocks) * static_cast<std::int64_t>(info.f_frsize) / (1024 * 1024);
}

std::int64_t CRecordIndex::VolumeFreeSpaceMB(const std::string& path) {
    struct statvfs info {};
    if (::statvfs(path.c_str(), &info) != 0) return 0;
    return static_cast<std::int64_t>(info.f_bfree) * static_cast<std::int64_t>(info.f_frsize) / (1024 * 1024);
}

// Record paths ---------------------------------------------------------------

void CRecordIndex::LoadRecordPaths() {
    std::vector<std::string> paths;
    CAdoRecordset rs(db_);
    if (rs.Open("SELECT RecordPath FROM VIEW_RecordPath ORDER BY ID")) {
        for (; !rs.IsEOF(); rs.MoveNext()) {
            std::string path;
            rs.GetFieldString("RecordPath", path);
            paths.push_back(path);
        }
    }
    {
        std::lock_guard lock(mutex_);
        paths_ = std::move(paths);
    }
    // Called between the two locked sections because it locks the mutex itself. It also needs the
    // new paths_ in place, since it matches the newest record against them.
    const std::int32_t current = FindCurrentRecordPath();
    std::lock_guard lock(mutex_);
    // The list may have changed since the search, so the index is clamped to the list as it is
    // now. An empty list gives -1.
    current_ = paths_.empty() ? -1 : std::clamp(current, 0, static_cast<std::int32_t>(paths_.size()) - 1);
}

// Returns the index of the first path that holds the newest record's file, and 0 when there is no
// record or no match, even for an empty list. It leaves current_ alone and does not look at free
// space; CurrentFolderLocked checks that when a name is made.
std::int32_t CRecordIndex::FindCurrentRecordPath() {
    CAdoRecordset rs(db_);
    std::string newest;
    if (rs.Open("SELECT REC_FilePath FROM REC_RecordInfor ORDER BY ID DESC LIMIT 1") && !rs.IsEOF()) {
        rs.GetFieldString("REC_FilePath", newest);
    }
    std::lock_guard lock(mutex_);
    if (newest.empty()) return 0;
    // The path must hold the file as a folder: "/rec" does not hold
    // "/rec2/Record/...".
    for (std::size_t i = 0; i < paths_.size(); ++i) {
        std::string folder = paths_[i];
        if (folder.empty()) continue;
        if (folder.back() != '/') folder += '/';
        if (newest.starts_with(folder)) return static_cast<std::int32_t>(i);
    }
    return 0;
}

bool CRecordIndex::AddRecordPath(const std::string& folder) {
    std::lock_guard lock(mutex_);
    if (std::find(paths_.begin(), paths_.end(), folder) != paths_.end()) {
        Tell(kStringPathExists, "The record path is exist!");
        return false;
    }
    // The table is written first: if that fails, the list in memory stays as it was.
    if (!db_.Execute("INSERT INTO VIEW_RecordPath (RecordPath) VALUES (?)", {folder})) return false;
    paths_.push_back(folder);
    // This names the first path, which need not be the one just added. If it lacks room,
    // CurrentFolderLocked moves on at the next file name.
    if (current_ < 0) current_ = 0;
    return true;
}

bool CRecordIndex::DeleteRecordPath(const std::string& folder) {
    db_.Execute("DELETE FROM VIEW_RecordPath WHERE RecordPath = ?", {folder});
    std::lock_guard lock(mutex_);
    const auto found = std::find(paths_.begin(), paths_.end(), folder);
    if (found == paths_.end()) return true;
    const auto removed = static_cast<std::int32_t>(found - paths_.begin());
    paths_.erase(found);
    // The current index keeps naming the same folder; when that folder is
    // the one removed, the first path with room takes over.
    if (removed < current_) {
        --current_;
    } else if (removed == current_) {
        current_ = FindPathWithSpaceLocked();
    }
    return true;
}

std::vector<std::string> CRecordIndex::RecordPaths() const {
    std::lock_guard lock(mutex_);
    return paths_;
}

std::int32_t CRecordIndex::CurrentRecordPath() const {
    std::lock_guard lock(mutex_);
    return current_;
}

void CRecordIndex::SetCurrentRecordPath(std::int32_t index) {
    std::lock_guard lock(mutex_);
    current_ = index >= 0 && index < static_cast<std::int32_t>(paths_.size()) ? index : -1;
}

void CRecordIndex::SetPathFreeSpaceMinimum(std::int32_t megabytes) {
    std::lock_guard lock(mutex_);
    pathMinimumMB_ = megabytes;
}

std::int32_t CRecordIndex::PathFreeSpaceMinimum() const {
    std::lock_guard lock(mutex_);
    return pathMinimumMB_;
}

std::int32_t CRecordIndex::FindPathWithSpace() const {
    std::lock_guard lock(mutex_);
    return FindPathWithSpaceLocked();
}

// Paths are tried in list order, and the first with strictly more than its clamped minimum wins,
// not the one with the most room. Without a free-space function no path qualifies.
std::int32_t CRecordIndex::FindPathWithSpaceLocked() const {
    for (std::size_t i = 0; i < paths_.size(); ++i) {
        if (freeSpace_ && freeSpace_(paths_[i]) > ThresholdOfLocked(paths_[i], pathMinimumMB_))
            return static_cast<std::int32_t>(i);
    }
    return -1;
}

std::string CRecordIndex::CurrentFolderLocked() {
    if (paths_.empty()) return {};
    // Staying in a folder takes far less room than moving into one. With the initial settings on a
    // 100000 MB volume, the current folder is kept down to 1000 MB free, while a new one needs
    // more than 20000. This keeps recording from hopping between nearly full paths.
    const auto hasRoom = [this](const std::string& path) {
        return freeSpace_ && freeSpace_(path) >= ThresholdOfLocked(path, kFreeSpaceThresholdMB);
    };
    // The range tests come first because hasRoom indexes paths_ with current_.
    if (current_ < 0 || static_cast<std::size_t>(current_) >= paths_.size() ||
        !hasRoom(paths_[static_cast<std::size_t>(current_)]))
        current_ = FindPathWithSpaceLocked();
    return current_ < 0 ? std::string() : paths_[static_cast<std::size_t>(current_)];
}

// Record files ---------------------------------------------------------------

bool CRecordIndex::IsUsableMac(const std::string& mac) {
    // The cast is needed because isxdigit is undefined for negative char values. Neither the
    // length nor the grouping is checked: "a" passes, while "12-" fails on its last character.
    if (mac.empty() || !std::isxdigit(static_cast<unsigned char>(mac.front())) ||
        !std::isxdigit(static_cast<unsigned char>(mac.back()))) {
        return false;
    }
    return std::all_of(mac.begin(), mac.end(), [](char c) {
        return std::isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '-';
    });
}

// Only builds the name; it creates no folder, file or row. An empty result means that no file can
// be named now, and a later call tries everything again.
std::string CRecordIndex::MakeRecordFileName(const CameraEntry& entry) {
    // The MAC becomes a folder name: anything but hex digits and separators
    // could lead the file elsewhere.
    if (!IsUsableMac(entry.mac)) return {};
    std::string folder;
    std::function<void()> roomMaker;
    {
        std::lock_guard lock(mutex_);
        folder = CurrentFolderLocked();
        // The room maker is fetched only when paths exist, since deleting records cannot help when
        // there is no path at all.
        if (folder.empty() && !paths_.empty()) roomMaker = roomMaker_;
    }
    if (roomMaker) {
        // Outside the lock: deleting records asks the index for its paths.
        roomMaker();
        std::lock_guard lock(mutex_);
        // Asked again because the deletions may have freed enough. The path still has to pass the
        // higher minimum if current_ was set to -1 by the first attempt.
        folder = CurrentFolderLocked();
    }
    if (folder.empty()) return {};
    const auto local = clock_.LocalNow();
    if (!local) return {};
    std::string mac = entry.mac;
    std::replace(mac.begin(), mac.end(), ':', '-');
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d/%02d-%02d-%02d-%d.av", local->tm_year + 1900, local->tm_mon + 1,
                  local->tm_mday, local->tm_hour, local->tm_min, local->tm_sec, entry.dvrChannel);
    // Only one trailing slash is removed, so "/rec/" and "/rec" give the same name. Channel 2 at
    // 09:07:05 on 3 May 2024 ends in "/2024-05-03/09-07-05-2.av".
    if (!folder.empty() && folder.back() == '/') folder.pop_back();
    return folder + "/Record/" + mac + "/" + stamp;
}

// No end time is written here. A missing end is what marks the row as unfinished for ListRows,
// ListOldestRecords and RepairUnfinishedRecords until UpdateRecordInfo fills it in.
bool CRecordIndex::InsertRecordInfo(std::int32_t dvrChannel, const std::string& mac, const std::string& path,
                                    std::int32_t cameraType) {
    // DVR channels (types 4 and 6) have their start known when the file is made.
    const bool dvr = cameraType == 4 || cameraType == 6;
    const DbValue start = dvr ? DbDate(DbDateTime::FromTime(clock_.NowTime())) : DbValue{DbNull{}};
    return db_.Execute("INSERT INTO REC_RecordInfor (REC_DVRCH, REC_CameraMac, REC_FilePath, REC_StartTime) "
                       "VALUES (?, ?, ?, ?)",
                       {std::int64_t{dvrChannel}, mac, path, start});
}

bool CRecordIndex::UpdateRecordInfo(const std::string& path) {
    FileTimesFunction reader;
    {
        std::lock_guard lock(mutex_);
        reader = fileTimes_;
    }
    if (!reader) return true;
    FileTimes times;
    // The result can be ignored: a reader that fails leaves the times at 0, and the test below
    // catches that.
    reader(path, times);
    if (times.start < 1 || times.end < 1) {
        // A file without one readable frame is of no use: it goes with its row.
        int removed = 0;
        db_.Execute("DELETE FROM REC_RecordInfor WHERE REC_FilePath = ?", {path}, &removed);
        // The file is deleted only if a row really went, so a path the index does not know never
        // costs a file.
        if (removed > 0) ::unlink(path.c_str());
        return true;
    }
    // The size is stored as a signed 32-bit value, so 3 GiB (3221225472) goes in as -1073741824.
    // Readers have to take it as unsigned.
    db_.Execute("UPDATE REC_RecordInfor SET REC_StartTime = ?, REC_EndTime = ?, REC_Size = ? WHERE REC_FilePath = ?",
                {DbDate(DbDateTime::FromTime(times.start)), DbDate(DbDateTime::FromTime(times.end)),
                 std::int64_t{Wire32(times.size)}, path});
    return true;
}

bool CRecordIndex::DeleteRecordInfo(const std::string& path) {
    db_.Execute("DELETE FROM REC_RecordInfor WHERE REC_FilePath = ?", {path});
    return true;
}

bool CRecordIndex::DeleteNewestRecordInfo(const std::string& path) {
    // If no row has the path, MAX(ID) is NULL and nothing is deleted.
    return db_.Execute("DELETE FROM REC_RecordInfor WHERE ID = (SELECT MAX(ID) FROM REC_RecordInfor WHERE "
                       "REC_FilePath = ?)",
                       {path});
}

void CRecordIndex::ListOldestRecords(std::vector<std::string>& paths) {
    paths.clear();
    CAdoRecordset rs(db_);
    // Age is judged by ID, the order in which the rows were inserted, not by the recorded times.
    // One call gives at most kOldestCount paths.
    if (!rs.Open("SELECT REC_FilePath FROM REC_RecordInfor WHERE REC_EndTime IS NOT NULL ORDER BY ID LIMIT ?",
                 {static_cast<std::int64_t>(kOldestCount)})) {
        return;
    }
    for (; !rs.IsEOF(); rs.MoveNext()) {
        std::string path;
        rs.GetFieldString("REC_FilePath", path);
        paths.push_back(path);
    }
}

int CRecordIndex::RepairUnfinishedRecords() {
    struct Unfinished {
        std::string path;
        DbDateTime start;  // known for DVR records from their start
    };
    // All rows are read before the first one is handled, because the loop below updates and
    // deletes rows of the very table being queried.
    std::vector<Unfinished> rows;
    {
        CAdoRecordset rs(db_);
        if (!rs.Open("SELECT REC_FilePath, REC_StartTime FROM REC_RecordInfor WHERE REC_EndTime IS NULL ORDER BY ID",
                     {}))
            return 0;
        for (; !rs.IsEOF(); rs.MoveNext()) {
            Unfinished row;
            rs.GetFieldString("REC_FilePath", row.path);
            rs.GetFieldDateTime("REC_StartTime", row.start);
            rows.push_back(row);
        }
    }
    int repaired = 0;
    for (const Unfinished& row : rows) {
        const std::string& path = row.path;
        // Counts each unfinished row, including those whose file cannot be opened and which are
        // left as they are.
        ++repaired;
        // Opened for writing because the repair may alter the file. O_NOFOLLOW makes the open fail
        // if the path's last component is a symbolic link.
        const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0) {
            // Only a missing file removes the row. Any other failure, such as denied access, keeps
            // the row and leaves the file untouched, so the next repair meets it again.
            if (errno == ENOENT) DeleteRecordInfo(path);  // the row outlived its file
            continue;
        }
        FileTimes times;
        bool whole = false;
        struct stat st{};
        // A file with its tail was finished on disk and lacks only its row's end time, so it is
        // not modified.
        if (const auto tail = common::ReadRecordTail(fd)) {
            times.start = tail->firstTime;
            times.end = tail->lastTime;
            whole = true;
        } else if (path.ends_with(".av") || path.ends_with(".avs")) {
            common::AvRecordScan scan;
            whole = common::RepairAvFile(fd, scan);
            times.start = scan.index.startTime;
            times.end = scan.index.lastTime;
        } else if (path.ends_with(".264") && ::fstat(fd, &st) == 0) {
            // Its chunks carry no times: the record began with its row and
            // was last written (within a second of its last whole chunk) at
            // the file's modification time.
            const std::time_t modified = st.st_mtime;
            const std::optional<std::time_t> began = row.start.ToTime();
            // The start is never placed after the end: a row start of 1000 with a modification
            // time of 4600 gives 1000 to 4600, but a row start of 5000 gives 4600 for both.
            times.start = began && *began <= modified ? *began : modified;
            times.end = modified;
            whole = common::RepairDvrRecordFile(fd, static_cast<std::uint32_t>(times.start),
                                                static_cast<std::uint32_t>(times.end));
        } else if (::fstat(fd, &st) == 0) {
            // Not ours to walk: keep the data, ending it where the file was last written.
            ::close(fd);
            // REC_StartTime is not touched. If it was NULL it stays so, and ListRows will then ask
            // the file for its times.
            db_.Execute("UPDATE REC_RecordInfor SET REC_EndTime = ?, REC_Size = ? WHERE REC_FilePath = ?",
                        {DbDate(DbDateTime::FromTime(st.st_mtime)),
                         std::int64_t{Wire32(static_cast<std::int64_t>(st.st_size))}, path});
            continue;
        }
        // Measured only now, since the repair may have changed the file's length.
        if (whole && ::fstat(fd, &st) == 0) times.size = st.st_size;
        ::close(fd);
        if (whole && times.start >= 1 && times.end >= 1) {
            db_.Execute(
                "UPDATE REC_RecordInfor SET REC_StartTime = ?, REC_EndTime = ?, REC_Size = ? WHERE REC_FilePath = ?",
                {DbDate(DbDateTime::FromTime(times.start)), DbDate(DbDateTime::FromTime(times.end)),
                 std::int64_t{Wire32(times.size)}, path});
        } else {
            // Nothing whole to keep.
            ::unlink(path.c_str());
            DeleteRecordInfo(path);
        }
    }
    return repaired;
}

bool CRecordIndex::IsIndexedFile(const std::string& path) {
    CAdoRecordset rs(db_);
    return !path.empty() && rs.Open("SELECT ID FROM REC_RecordInfor WHERE REC_FilePath = ? LIMIT 1", {path}) &&
           !rs.IsEOF();
}

std::optional<CRecordIndex::RecordOwner> CRecordIndex::FindRecordOwner(const std::string& path) {
    CAdoRecordset rs(db_);
    if (path.empty() ||
        !rs.Open("SELECT REC_DVRCH, REC_CameraMac, REC_FilePath FROM REC_RecordInfor WHERE REC_FilePath = ? LIMIT 1",
                 {path}) ||
        rs.IsEOF())
        return std::nullopt;
    RecordOwner owner;
    // One unreadable column rejects the whole row, so a caller never gets a half-filled owner.
    if (!rs.GetFieldLong("REC_DVRCH", owner.dvrChannel) || !rs.GetFieldString("REC_CameraMac", owner.mac) ||
        !rs.GetFieldString("REC_FilePath", owner.path))
        return std::nullopt;
    return owner;
}

void CRecordIndex::ListCameraRecords(std::int32_t dvrChannel, const std::string& mac,
                                     std::vector<common::RecordFileEntry>& entries) {
    ListRows(dvrChannel, mac, false, entries);
}

void CRecordIndex::ListCameraRecordsInRange(std::int32_t dvrChannel, const std::string& mac, std::int64_t from,
                                            std::int64_t to, std::vector<common::RecordFileEntry>& entries) {
    ListRows(dvrChannel, mac, true, entries);
    // Kept: files that end inside the window, and files that run past its
    // end having started by then; for S <= E exactly those that overlap it.
    std::erase_if(entries, [&](const common::RecordFileEntry& entry) {
        // Going through uint32_t keeps times beyond 2^31 - 1 positive; a plain widening would make
        // them negative and sort them before every window.
        const auto start = static_cast<std::int64_t>(static_cast<std::uint32_t>(entry.REC_StartTime));
        const auto end = static_cast<std::int64_t>(static_cast<std::uint32_t>(entry.REC_EndTime));
        // For a window of 100 to 200, files of 50-150, 150-250 and 50-250 are kept, while 50-90
        // and 210-250 are dropped.
        const bool keep = (end >= from && end <= to) || (end > to && start <= to);
        return !keep;
    });
}

// Each row falls into one of three cases: both times known, only a start, or no start. With
// `forRange` set, rows without usable times are passed on for the caller's window test to judge;
// otherwise they are left out.
void CRecordIndex::ListRows(std::int32_t dvrChannel, const std::string& mac, bool forRange,
                            std::vector<common::RecordFileEntry>& entries) {
    entries.clear();
    FileTimesFunction reader;
    {
        std::lock_guard lock(mutex_);
        reader = fileTimes_;
    }
    CAdoRecordset rs(db_);
    if (!rs.Open(kCameraRows, {std::int64_t{dvrChannel}, mac})) return;
    // Read once, so that all running records in one list end at the same moment.
    const std::int64_t now = clock_.NowTime();
    for (; !rs.IsEOF(); rs.MoveNext()) {
        DbDateTime startDate, endDate;
        std::string path;
        std::int32_t size = 0;
        rs.GetFieldDateTime("REC_StartTime", startDate);
        rs.GetFieldDateTime("REC_EndTime", endDate);
        rs.GetFieldString("REC_FilePath", path);
        rs.GetFieldLong("REC_Size", size);
        const auto start = startDate.ToTime();
        const auto end = endDate.ToTime();

        common::RecordFileEntry entry;
        entry.REC_FilePath = path;
        if (start && end) {
            entry.REC_StartTime = Wire32(*start);
            entry.REC_EndTime = Wire32(*end);
            entry.REC_Size = size;
        } else if (start) {
            // A start exactly 10799 seconds ago still counts as being recorded; at 10800 it is
            // abandoned.
            if (now - *start > kAbandonedAfterSeconds) {
                if (!forRange) continue;
                // An unfinished file from long ago: no times, no size.
            } else {
                // Being recorded now: it reaches up to this moment.
                entry.REC_StartTime = Wire32(*start);
                entry.REC_EndTime = Wire32(now);
                entry.REC_Size = Wire32(FileLength(path));
            }
        } else {
            // Without a start in the row, the file is asked for both times, and an end time the
            // row may hold is not used. This covers running recordings of the camera types that
            // InsertRecordInfo gives no start.
            FileTimes times;
            if (reader) reader(path, times);
            if (!forRange && (times.start < 1 || times.end < 1)) continue;
            entry.REC_StartTime = Wire32(times.start);
            entry.REC_EndTime = Wire32(times.end);
            entry.REC_Size = Wire32(times.size);
        }
        entries.push_back(std::move(entry));
    }
}

}  // namespace server
