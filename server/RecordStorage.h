#pragma once
// Free space of the record paths and the deletion of the oldest finished
// records when none has room. A refill thread takes the 50 oldest finished
// rows of the record index; each deletion round removes a few of them with
// their rows and their date folders once those hold no record file. Every
// deleted file and folder gets a line in deletefile.log or
// deletedirectory.log in the data folder.
//
// Only files inside a record path's "Record" folder are ever deleted, and
// never through a symbolic link. Called from one thread (the minute check);
// the refill thread is the only other one and owns the candidate list while
// it runs.

#include "platform/Clock.h"
#include "server/RecordIndex.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace server {

class CRecordStorage {
public:
    static constexpr std::int32_t kFirstThresholdMB = 20000;
    static constexpr const char* kDeleteFileLog = "deletefile.log";
    static constexpr const char* kDeleteDirectoryLog = "deletedirectory.log";

    // `logFolder` receives the two deletion logs (empty: no logs).
    CRecordStorage(CRecordIndex& index, const platform::Clock& clock, std::string logFolder);
    ~CRecordStorage();
    CRecordStorage(const CRecordStorage&) = delete;
    CRecordStorage& operator=(const CRecordStorage&) = delete;

    // As the record index's: an injected free-space source has no volume
    // size (no clamp) unless SetVolumeSizeFunction gives one.
    void SetFreeSpaceFunction(CRecordIndex::FreeSpaceFunction function);
    void SetVolumeSizeFunction(CRecordIndex::FreeSpaceFunction function);
    void SetLogFolder(std::string folder);

    void SetThreshold(std::int32_t megabytes);
    void SetDeletePerRound(std::int32_t count);
    void ClearPaths();
    void AddPath(const std::string& path);
    // Waits for a running refill first: the list is then the caller's.
    void ClearCandidates();

    // Free blocks of the volume holding the path (not only those the caller
    // may use), in whole megabytes; 0 when it cannot be measured.
    std::int32_t GetFreeSpaceMB(const std::string& path) const;
    // The threshold of a path: the set one, clamped to a share of its volume.
    std::int32_t ThresholdOf(const std::string& path) const;
    // The first path with more free space than its threshold, or -1.
    std::int32_t FindPathWithSpace() const;
    // From `start` on, wrapping, back to `start`; -1 when none has room.
    std::int32_t FindPathWithSpaceFrom(std::int32_t start) const;
    // The path after `current` first, the current one last. Deletes rounds
    // of candidates until one has room; with no candidate left it starts a
    // refill and returns -1 (the next call goes on with the refilled list).
    // Safe from any thread (the minute check, a channel that found no room).
    std::int32_t FreeSpace(std::int32_t current);

    // One deletion round (public for the tests).
    void DeleteOldestRecords();
    // True when a refill thread is still running.
    bool IsRefilling() const { return refilling_.load(); }
    // Waits for the refill thread (tests; the destructor).
    void WaitForRefill();
    std::vector<std::string> Candidates() const;

    // True while the folder holds no .av, .avs or .264 file.
    static bool HasNoRecordFiles(const std::string& folder);
    // Deletes the folder and everything below it (links are removed, never
    // followed); logs the folder and every sub-folder.
    bool DeleteDirectoryTree(const std::string& folder);
    void AppendDeleteFileLog(const std::string& text);
    void AppendDeleteDirectoryLog(const std::string& text);

private:
    void StartRefill();
    void AppendLog(const char* name, const std::string& text);
    // The record path's "Record" folder that holds `file` in a date folder
    // below a camera folder; empty when it lies anywhere else.
    std::string RecordFolderOf(const std::string& file) const;

    CRecordIndex& index_;
    const platform::Clock& clock_;
    mutable std::mutex mutex_;  // paths, threshold, settings
    std::string logFolder_;
    CRecordIndex::FreeSpaceFunction freeSpace_;
    CRecordIndex::FreeSpaceFunction volumeSize_;
    std::mutex deleting_;  // one FreeSpace or ClearCandidates at a time
    std::vector<std::string> paths_;
    std::int32_t thresholdMB_ = kFirstThresholdMB;
    std::int32_t perRound_ = 0;

    std::thread refill_;
    std::atomic<bool> refilling_{false};
    std::vector<std::string> candidates_;  // the refill thread's while it runs
};

}  // namespace server
