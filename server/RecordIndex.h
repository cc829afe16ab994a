#pragma once
// The record index (table REC_RecordInfor) and the record paths: which folder
// receives new record files, how a record file is named, and the lists of a
// camera's files that clients are sent. See README.md for the invariants.

#include "common/RemoteProtocol.h"
#include "platform/Clock.h"
#include "server/AdoConnection.h"
#include "server/CameraEntry.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace server {

class CRecordIndex {
public:
    // Free space of the volume that holds a path, in megabytes (0 when it
    // cannot be measured).
    using FreeSpaceFunction = std::function<std::int64_t(const std::string& path)>;
    struct FileTimes {
        std::int64_t start = 0;
        std::int64_t end = 0;
        std::int64_t size = 0;
    };
    // First and last frame time and size of a record file, read from the
    // file itself; false, leaving times untouched, when it has none.
    using FileTimesFunction = std::function<bool(const std::string& path, FileTimes& times)>;
    // Messages for the user (string id and its English text).
    using Notice = std::function<void(int stringId, const std::string& text)>;

    static constexpr std::int32_t kFreeSpaceThresholdMB = 1000;
    static constexpr std::int32_t kInitialPathMinimumMB = 20000;
    // A file without an end time whose start is longer ago than this was
    // left behind by a recording that never finished.
    static constexpr std::int64_t kAbandonedAfterSeconds = 10799;
    static constexpr std::size_t kOldestCount = 50;
    static constexpr int kStringPathExists = 302;

    CRecordIndex(CAdoConnection& db, const platform::Clock& clock);

    // An injected free-space source comes without a volume size (no clamp)
    // unless SetVolumeSizeFunction gives one.
    void SetFreeSpaceFunction(FreeSpaceFunction function);
    void SetVolumeSizeFunction(FreeSpaceFunction function);
    // Without one, completing a record changes nothing (no file is judged
    // empty for want of a reader).
    void SetFileTimesFunction(FileTimesFunction function);
    void SetNotice(Notice notice);
    // Called, outside the index's lock, when a record file name is asked for
    // and no path has room: it deletes the oldest records (the server's
    // storage does) so that the name can be made at once.
    void SetRoomMaker(std::function<void()> roomMaker);

    // statvfs: the volume's free blocks (not only those the caller may use).
    static std::int64_t VolumeFreeSpaceMB(const std::string& path);
    // statvfs: the volume's size.
    static std::int64_t VolumeSizeMB(const std::string& path);

    // A free-space threshold larger than a share of the volume could never be
    // met on a small disk: it is cut to kThresholdSharePercent of the volume
    // (a volume of unknown size, 0, keeps the threshold).
    static constexpr std::int64_t kThresholdSharePercent = 25;
    static std::int64_t ClampThresholdMB(std::int64_t thresholdMB, std::int64_t volumeMB);
    // The threshold for a path's volume, clamped.
    std::int64_t ThresholdOf(const std::string& path, std::int64_t thresholdMB) const;
    // The size a record file on a path's volume grows to: `bytes`, cut so
    // that the files of `cameras` cameras together take at most the same
    // share of the volume. On a small disk finished files are then always
    // there to be deleted while every camera writes one. At least 1 MiB.
    std::int64_t RecordFileBytesOn(const std::string& path, std::int64_t bytes, std::int32_t cameras) const;

    // Record paths ----------------------------------------------------------
    void LoadRecordPaths();
    std::int32_t FindCurrentRecordPath();
    bool AddRecordPath(const std::string& folder);
    bool DeleteRecordPath(const std::string& folder);
    std::vector<std::string> RecordPaths() const;
    // -1 or a valid index of RecordPaths().
    std::int32_t CurrentRecordPath() const;
    void SetCurrentRecordPath(std::int32_t index);
    // A path must have more free space than this to be chosen.
    void SetPathFreeSpaceMinimum(std::int32_t megabytes);
    std::int32_t PathFreeSpaceMinimum() const;
    // The first path whose volume has more than the minimum, or -1.
    std::int32_t FindPathWithSpace() const;

    // Record files ----------------------------------------------------------
    // "<path>/Record/<MAC with '-' for ':'>/<%Y-%m-%d>/<%H-%M-%S>-<channel>.av"
    // in local time; empty when the camera has no usable MAC or no path has
    // room even after the room maker ran. With no current path (-1) the
    // paths are looked at again, so recording resumes as soon as one has room.
    std::string MakeRecordFileName(const CameraEntry& entry);
    // True for a MAC text that may become a folder name: hex digits with
    // ':' or '-' between them, nothing else.
    static bool IsUsableMac(const std::string& mac);

    bool InsertRecordInfo(std::int32_t dvrChannel, const std::string& mac, const std::string& path,
                          std::int32_t cameraType);
    bool UpdateRecordInfo(const std::string& path);
    bool DeleteRecordInfo(const std::string& path);
    // Removes only the newest row of a path: the one just inserted for a
    // file that could not be made (an older row of that path stays).
    bool DeleteNewestRecordInfo(const std::string& path);
    // The oldest finished records (rows with an end time: a file being
    // written is never offered for deletion).
    void ListOldestRecords(std::vector<std::string>& paths);
    // Start-up, before any channel records: every row without an end time
    // belongs to a recording that died. Its .av/.avs file is cut after the
    // last whole frame, given its trailer and the row completed; a file
    // without a whole frame goes with its row; a row without its file goes.
    // Other files are completed from their tail, or keep their start and get
    // the file's modification time as end. Returns the rows repaired.
    int RepairUnfinishedRecords();

    void ListCameraRecords(std::int32_t dvrChannel, const std::string& mac,
                           std::vector<common::RecordFileEntry>& entries);
    void ListCameraRecordsInRange(std::int32_t dvrChannel, const std::string& mac, std::int64_t from, std::int64_t to,
                                  std::vector<common::RecordFileEntry>& entries);
    // True when the path is the path of an index row: the only record files
    // that may be opened for clients.
    bool IsIndexedFile(const std::string& path);
    // The camera an index row of this path belongs to, with the path as the
    // row stores it; nullopt when no row has the path.
    struct RecordOwner {
        std::int32_t dvrChannel = 0;
        std::string mac;
        std::string path;
    };
    std::optional<RecordOwner> FindRecordOwner(const std::string& path);

private:
    void ListRows(std::int32_t dvrChannel, const std::string& mac, bool forRange,
                  std::vector<common::RecordFileEntry>& entries);
    std::int32_t FindPathWithSpaceLocked() const;
    // The folder of the current path, moving it to a path with room when it
    // has none; empty (current -1) when no path has room.
    std::string CurrentFolderLocked();
    void Tell(int stringId, const std::string& text) const;

    CAdoConnection& db_;
    const platform::Clock& clock_;
    mutable std::mutex mutex_;
    std::vector<std::string> paths_;
    std::int32_t current_ = 0;
    std::int32_t pathMinimumMB_ = kInitialPathMinimumMB;
    FreeSpaceFunction freeSpace_;
    FreeSpaceFunction volumeSize_;
    // The threshold of the path's volume, clamped. Under mutex_.
    std::int64_t ThresholdOfLocked(const std::string& path, std::int64_t thresholdMB) const;
    FileTimesFunction fileTimes_;
    Notice notice_;
    std::function<void()> roomMaker_;
};

}  // namespace server
