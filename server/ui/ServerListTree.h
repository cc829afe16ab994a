#pragma once
// The device tree pane as the camera search pane and camera saving reach it:
// items are added and dropped through the pane (which keeps the store's
// entries in step), and the selected group is the one the pane announced.

#include "server/CameraEntrySaver.h"

namespace server {

class CDataManager;
class CServerListDlg;

class CServerListTree : public IDeviceTree {
public:
    CServerListTree(CServerListDlg& tree, CDataManager& store) : tree_(tree), store_(store) {}
    void InsertCameraItem(CameraEntry& entry) override;
    void RemoveCamera(const CameraEntry& entry) override;
    void OnAddCamera() override;
    std::int32_t SelectedGroupId() const override;

private:
    CServerListDlg& tree_;
    CDataManager& store_;
};

}  // namespace server
