#pragma once
// The server's minute check of its record paths: switch to a path with room
// when the current one runs low, delete the oldest records when none has
// room. Plain code the main window (or the headless server) calls.

#include "server/DataManager.h"

#include <functional>
#include <string>

namespace server {

// One line for the disk log ("Disk is full", "Change Record Path").
using DiskLogFunction = std::function<void(const std::string& text)>;

inline constexpr std::int32_t kDeletePerRound = 5;

void CheckRecordDisks(CDataManager& store, const DiskLogFunction& diskLog);
void StartOldRecordDeletion(CDataManager& store);
// A channel found no room for a new file: the oldest finished records go
// until a path has room, and that path becomes the current one when the
// current one has none. No log line (the channel says why it failed).
void MakeRoomForRecording(CDataManager& store);

}  // namespace server
