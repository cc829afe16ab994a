/*
 * Forwards tree requests to the device tree pane and reads results back from the store, matching
 * entries by MAC and DVR channel.
 */
#include "server/ui/ServerListTree.h"

#include "server/DataManager.h"
#include "server/ui/ServerListDlg.h"

namespace server {

void CServerListTree::InsertCameraItem(CameraEntry& entry) {
    tree_.InsertCameraItem(entry);
    // The pane gave the stored entry its item.
    for (const CameraEntry& stored : store_.CameraEntries()) {
        // The pane takes its entry by value, so the caller's treeItem is filled here; without a
        // match it keeps its old value.
        if (stored.mac == entry.mac && stored.dvrChannel == entry.dvrChannel) entry.treeItem = stored.treeItem;
    }
}

void CServerListTree::RemoveCamera(const CameraEntry& entry) {
    // The stored entry knows its item.
    CameraEntry current = entry;
    for (const CameraEntry& stored : store_.CameraEntries()) {
        if (stored.mac == entry.mac && stored.dvrChannel == entry.dvrChannel) current.treeItem = stored.treeItem;
    }
    tree_.RemoveCamera(current);
}

void CServerListTree::OnAddCamera() { tree_.OnAddCamera(); }

std::int32_t CServerListTree::SelectedGroupId() const { return store_.AnnouncedGroupId(); }

}  // namespace server
