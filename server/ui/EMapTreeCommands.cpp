/*
 * Turns a menu command of the device tree into a call on the e-map canvas. A command asks the two
 * callbacks for the pane and the canvas at the moment it runs, maps the tree's current item back
 * to a database ID and passes that ID on. With no pane, canvas or matching item the command ends
 * silently. No pointer or selection is kept between calls, so windows may come and go.
 */
#include "server/ui/EMapTreeCommands.h"

#include "server/EMapPlacement.h"
#include "server/ui/EMapMainDlg.h"
#include "server/ui/ServerListDlg.h"

#include <QTreeWidget>

namespace server {

// Works backwards: it asks the pane for the tree item of each stored map and compares pointers
// until one is the current item. An item that belongs to no stored map gives nullopt.
std::optional<std::int32_t> CEMapTreeCommands::SelectedMap() const {
    CServerListDlg* pane = pane_ ? pane_() : nullptr;
    const QTreeWidgetItem* selected = pane && pane->EMapTree() ? pane->EMapTree()->currentItem() : nullptr;
    if (!selected) return std::nullopt;
    for (const auto& map : store_.EMaps()) {
        if (pane->MapItem(map.ID) == selected) return map.ID;
    }
    return std::nullopt;
}

// Same reverse search as SelectedMap, but in the camera tree, which holds groups and cameras
// together. When a camera is current, no group's item matches it and the result is nullopt.
std::optional<std::int32_t> CEMapTreeCommands::SelectedGroup() const {
    CServerListDlg* pane = pane_ ? pane_() : nullptr;
    const QTreeWidgetItem* selected = pane && pane->CameraTree() ? pane->CameraTree()->currentItem() : nullptr;
    if (!selected) return std::nullopt;
    for (const auto& group : store_.Groups()) {
        if (pane->GroupItem(group.ID) == selected) return group.ID;
    }
    return std::nullopt;
}

std::optional<std::int32_t> CEMapTreeCommands::SelectedCamera() const {
    CServerListDlg* pane = pane_ ? pane_() : nullptr;
    const QTreeWidgetItem* selected = pane && pane->CameraTree() ? pane->CameraTree()->currentItem() : nullptr;
    if (!selected) return std::nullopt;
    // A camera takes two steps, because the tree item's number is not the database ID. The number
    // finds the camera entry, and the entry's MAC and DVR channel together find the row; the MAC
    // alone would not tell apart the channels of one DVR.
    const std::int32_t item = CServerListDlg::ItemId(selected);
    for (const auto& entry : store_.CameraEntries()) {
        if (entry.treeItem != item) continue;
        for (const auto& row : store_.Cameras()) {
            if (row.CameraMac == entry.mac && row.CameraDVRCH == entry.dvrChannel) return row.ID;
        }
    }
    return std::nullopt;
}

void CEMapTreeCommands::OnLocateCameraOnEMap() {
    CEMapMainDlg* canvas = canvas_ ? canvas_() : nullptr;
    const auto camera = SelectedCamera();
    // The location is passed on as it comes, since Locate takes an optional and handles the empty
    // case itself.
    if (canvas && camera) canvas->Locate(CameraEMapLocation(store_, *camera));
}

void CEMapTreeCommands::OnRemoveCameraFromEMap() {
    CEMapMainDlg* canvas = canvas_ ? canvas_() : nullptr;
    const auto camera = SelectedCamera();
    if (canvas && camera) canvas->RemoveCamera(*camera);
}

void CEMapTreeCommands::OnLocateGroupOnEMap() {
    CEMapMainDlg* canvas = canvas_ ? canvas_() : nullptr;
    const auto group = SelectedGroup();
    if (canvas && group) canvas->Locate(GroupEMapLocation(store_, *group));
}

void CEMapTreeCommands::OnRemoveGroupFromEMap() {
    CEMapMainDlg* canvas = canvas_ ? canvas_() : nullptr;
    const auto group = SelectedGroup();
    if (canvas && group) canvas->RemoveGroup(*group);
}

void CEMapTreeCommands::OnShowEMap() {
    CEMapMainDlg* canvas = canvas_ ? canvas_() : nullptr;
    const auto map = SelectedMap();
    if (canvas && map) canvas->OnShowEMap(*map);
}

void CEMapTreeCommands::OnModifyEMap() {
    CEMapMainDlg* canvas = canvas_ ? canvas_() : nullptr;
    const auto map = SelectedMap();
    if (canvas && map) canvas->OnModifyEMap(*map);
}

void CEMapTreeCommands::OnDeleteEMap() {
    CEMapMainDlg* canvas = canvas_ ? canvas_() : nullptr;
    const auto map = SelectedMap();
    if (canvas && map) canvas->OnDeleteEMap(*map);
}

}  // namespace server
