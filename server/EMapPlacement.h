#pragma once
// Placement of cameras, groups and child maps on e-maps, and the rules that
// tie a group's placement to its cameras. A camera stands on map m with
// level m; level -1 is not placed; -100 is shown through its placed group.
// Each change goes on a copy of the row and is stored; a refused write
// stops the operation there (the store logs it) and returns false.

#include "server/DataManager.h"

#include <cstdint>
#include <optional>

namespace server {

constexpr std::int32_t kEMapNotPlaced = -1;
constexpr std::int32_t kEMapThroughGroup = -100;

struct EMapLocation {
    std::int32_t mapId = -1;
    std::int32_t x = -1;
    std::int32_t y = -1;
};

// A camera dropped on map `mapId` at (x, y): a camera shown through its
// group takes every camera of the group off first; its group leaves the map.
bool DropCameraOnEMap(CDataManager& store, std::int32_t cameraId, std::int32_t mapId, std::int32_t x,
                      std::int32_t y);
// A group dropped: a group not placed yet makes its cameras show through it.
bool DropGroupOnEMap(CDataManager& store, std::int32_t groupId, std::int32_t mapId, std::int32_t x, std::int32_t y);
// A child map's pin moved.
bool MoveChildMapPin(CDataManager& store, std::int32_t mapId, std::int32_t x, std::int32_t y);

// Nothing for a camera not placed or shown through its group.
bool RemoveCameraFromEMap(CDataManager& store, std::int32_t cameraId);
// The group and every camera of it, also those placed on their own.
bool RemoveGroupFromEMap(CDataManager& store, std::int32_t groupId);

// Where to look for a camera or group; nothing when it stands on no map.
std::optional<EMapLocation> CameraEMapLocation(const CDataManager& store, std::int32_t cameraId);
std::optional<EMapLocation> GroupEMapLocation(const CDataManager& store, std::int32_t groupId);

}  // namespace server
