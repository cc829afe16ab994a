#pragma once
// The device tree's group and camera dialogs as the program runs them: the
// group dialog and the add/modify camera dialog, each modal over the tree.

#include "server/ui/AddCameraDlg.h"
#include "server/ui/DeviceTreeLinks.h"

#include <functional>

namespace server {

class CAdoConnection;
class CDataManager;

class CDeviceDialogs final : public IDeviceDialogs {
public:
    // `links` is asked each time a camera dialog opens: the main window's
    // channels and motion pane as they are then.
    CDeviceDialogs(CAdoConnection& db, CDataManager& store, std::function<AddCameraLinks()> links);

    bool AskGroup(QWidget* parent, bool modify, std::string& name) override;
    bool AskNewCamera(QWidget* parent, const std::string& group, common::CameraRow& row,
                      std::int32_t& dvrChannels) override;
    bool AskCameraChanges(QWidget* parent, CameraDialogValues& values) override;

private:
    AddCameraLinks Links() const { return links_ ? links_() : AddCameraLinks{}; }

    CAdoConnection& db_;
    CDataManager& store_;
    std::function<AddCameraLinks()> links_;
};

}  // namespace server
