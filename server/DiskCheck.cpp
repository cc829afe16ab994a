/*
 * Keeps recording on a path with free space by switching the current record path or having the
 * storage delete old records. CheckRecordDisks deletes only when no path has room, while
 * MakeRoomForRecording deletes first and then looks for room. Both delete through
 * StartOldRecordDeletion, and the current path is an index into RecordPaths().
 */
#include "server/DiskCheck.h"

namespace server {

void CheckRecordDisks(CDataManager& store, const DiskLogFunction& diskLog) {
    CRecordIndex& records = store.Records();
    CRecordStorage& storage = store.Storage();
    const std::vector<std::string> paths = records.RecordPaths();
    if (paths.empty()) return;
    const std::int32_t current = records.CurrentRecordPath();
    const bool hasCurrent = current >= 0 && current < static_cast<std::int32_t>(paths.size());
    // An index outside the list counts as 0 MB free and is compared with the default threshold.
    const std::int32_t currentFree = hasCurrent ? storage.GetFreeSpaceMB(paths[static_cast<std::size_t>(current)]) : 0;
    const std::int64_t currentThreshold =
        hasCurrent ? records.ThresholdOf(paths[static_cast<std::size_t>(current)], CRecordIndex::kFreeSpaceThresholdMB)
                   : CRecordIndex::kFreeSpaceThresholdMB;
    const std::int32_t withSpace = storage.FindPathWithSpace();
    if (withSpace < 0) {
        StartOldRecordDeletion(store);
        if (diskLog) diskLog("Disk is full");
    }
    // When no path has room the current one stays, however low it is.
    if (currentFree < currentThreshold && withSpace >= 0) {
        records.SetCurrentRecordPath(withSpace);
        if (diskLog) diskLog("Change Record Path");
    }
}

void StartOldRecordDeletion(CDataManager& store) {
    if (store.Records().RecordPaths().empty()) return;
    // Set before FreeSpace so that it is in place when that call runs; a negative current path is
    // passed on as index 0.
    store.Storage().SetDeletePerRound(kDeletePerRound);
    const std::int32_t current = store.Records().CurrentRecordPath();
    (void)store.Storage().FreeSpace(current < 0 ? 0 : current);
}

void MakeRoomForRecording(CDataManager& store) {
    CRecordIndex& records = store.Records();
    const std::vector<std::string> paths = records.RecordPaths();
    if (paths.empty()) return;
    StartOldRecordDeletion(store);
    // Read after the deletion call, so that space already freed can keep the current path in use.
    const std::int32_t current = records.CurrentRecordPath();
    const bool currentHasRoom =
        current >= 0 && current < static_cast<std::int32_t>(paths.size()) &&
        store.Storage().GetFreeSpaceMB(paths[static_cast<std::size_t>(current)]) >=
            records.ThresholdOf(paths[static_cast<std::size_t>(current)], CRecordIndex::kFreeSpaceThresholdMB);
    if (currentHasRoom) return;
    const std::int32_t withSpace = store.Storage().FindPathWithSpace();
    if (withSpace >= 0) records.SetCurrentRecordPath(withSpace);
}

}  // namespace server
