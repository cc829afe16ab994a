#pragma once
// What the e-map editor asks of the device tree pane: its e-map tree items
// and the camera and group edit flows. Any may be left empty.

#include "common/RemoteProtocol.h"

#include <cstdint>
#include <functional>
#include <string>

namespace server {

struct EMapEditorLinks {
    // The e-map tree (a new map's item comes through StoreHooks::emapAdded).
    std::function<void(std::int32_t mapId, const std::string& name)> renameMapItem;
    // Removes the map's item and the items below it.
    std::function<void(std::int32_t mapId)> removeMapItem;
    // The modify-camera flow, prefilled from the camera's channel entry.
    std::function<void(std::int32_t cameraId)> modifyCamera;
    // The modify-group flow on the camera-tree item of that group.
    std::function<void(std::int32_t groupId, const std::string& oldName)> modifyGroup;
    // A line for the log window.
    std::function<void(const std::string& line)> log;
};

}  // namespace server
