/*
 * Moves cameras, groups and child maps on and off e-maps by looking up a row, changing its level
 * and coordinates on a copy and storing it. Placement state lives in the store's rows alone, so a
 * camera and its group agree only because the drop and remove functions write both. Dropping a
 * camera takes its group off the map, and dropping an unplaced group puts its cameras at
 * kEMapThroughGroup.
 */
#include "server/EMapPlacement.h"

#include <algorithm>

namespace server {
namespace {

std::optional<common::GroupRow> FindGroup(const CDataManager& store, std::int32_t groupId) {
    for (const auto& group : store.Groups()) {
        if (group.ID == groupId) return group;
    }
    return std::nullopt;
}

std::optional<common::EMapRow> FindMap(const CDataManager& store, std::int32_t mapId) {
    for (const auto& map : store.EMaps()) {
        if (map.ID == mapId) return map;
    }
    return std::nullopt;
}

bool PlaceCamera(CDataManager& store, common::CameraRow row, std::int32_t level, std::int32_t x, std::int32_t y) {
    row.CameraEMapLevel = level;
    row.CameraEMapX = x;
    row.CameraEMapY = y;
    return store.SetCameraEMapPosition(row);
}

bool PlaceGroup(CDataManager& store, common::GroupRow row, std::int32_t level, std::int32_t x, std::int32_t y) {
    row.GroupEMapLevel = level;
    row.GroupEMapX = x;
    row.GroupEMapY = y;
    return store.SetGroupEMapPosition(row);
}

}  // namespace

bool DropCameraOnEMap(CDataManager& store, std::int32_t cameraId, std::int32_t mapId, std::int32_t x,
                      std::int32_t y) {
    const auto camera = store.FindCamera(cameraId);
    if (!camera || x < 0 || y < 0) return false;
    // With cameras 5 and 6 shown through a group on map 2, dropping 5 on map 2 at (40, 60) first
    // sets both cameras to -1, then the group, and last gives 5 level 2; camera 6 ends up
    // unplaced.
    if (camera->CameraEMapLevel == kEMapThroughGroup) {
        for (const auto& member : store.Cameras()) {
            if (member.GroupID != camera->GroupID) continue;
            if (!PlaceCamera(store, member, kEMapNotPlaced, -1, -1)) return false;
        }
    }
    // Done for a camera that had its own place too, so the group never stays on a map beside a
    // camera dropped by itself.
    if (const auto group = FindGroup(store, camera->GroupID)) {
        if (!PlaceGroup(store, *group, kEMapNotPlaced, -1, -1)) return false;
    }
    // Looked up again because the loop above may have stored a new row for this camera since the
    // first lookup.
    return PlaceCamera(store, *store.FindCamera(cameraId), mapId, x, y);
}

bool DropGroupOnEMap(CDataManager& store, std::int32_t groupId, std::int32_t mapId, std::int32_t x, std::int32_t y) {
    const auto group = FindGroup(store, groupId);
    if (!group || x < 0 || y < 0) return false;
    // A group already on a map only has its own row rewritten. Otherwise each member switches to
    // kEMapThroughGroup, and a camera that stood on a map by itself loses that position.
    if (group->GroupEMapLevel < 1) {
        for (const auto& member : store.Cameras()) {
            if (member.GroupID != groupId) continue;
            if (!PlaceCamera(store, member, kEMapThroughGroup, -1, -1)) return false;
        }
    }
    return PlaceGroup(store, *group, mapId, x, y);
}

bool MoveChildMapPin(CDataManager& store, std::int32_t mapId, std::int32_t x, std::int32_t y) {
    auto map = FindMap(store, mapId);
    if (!map || x < 0 || y < 0) return false;
    map->EMapX = x;
    map->EMapY = y;
    return store.UpdateEMap(*map);
}

bool RemoveCameraFromEMap(CDataManager& store, std::int32_t cameraId) {
    const auto camera = store.FindCamera(cameraId);
    // A camera shown through its group has no pin of its own to remove; it leaves the map with the
    // group, or when a camera of that group is dropped separately.
    if (!camera || camera->CameraEMapLevel == kEMapNotPlaced || camera->CameraEMapLevel == kEMapThroughGroup) {
        return false;
    }
    return PlaceCamera(store, *camera, kEMapNotPlaced, -1, -1);
}

bool RemoveGroupFromEMap(CDataManager& store, std::int32_t groupId) {
    const auto group = FindGroup(store, groupId);
    if (!group || group->GroupEMapLevel == kEMapNotPlaced) return false;
    if (!PlaceGroup(store, *group, kEMapNotPlaced, -1, -1)) return false;
    for (const auto& member : store.Cameras()) {
        if (member.GroupID != groupId) continue;
        if (!PlaceCamera(store, member, kEMapNotPlaced, -1, -1)) return false;
    }
    return true;
}

std::optional<EMapLocation> CameraEMapLocation(const CDataManager& store, std::int32_t cameraId) {
    const auto camera = store.FindCamera(cameraId);
    // Levels of 0 and below name no map, which covers both -1 and -100. For a camera shown through
    // its group, the place to look up is the group's, through GroupEMapLocation.
    if (!camera || camera->CameraEMapLevel <= 0) return std::nullopt;
    return EMapLocation{camera->CameraEMapLevel, camera->CameraEMapX, camera->CameraEMapY};
}

std::optional<EMapLocation> GroupEMapLocation(const CDataManager& store, std::int32_t groupId) {
    const auto group = FindGroup(store, groupId);
    if (!group || group->GroupEMapLevel <= 0) return std::nullopt;
    return EMapLocation{group->GroupEMapLevel, group->GroupEMapX, group->GroupEMapY};
}

}  // namespace server
