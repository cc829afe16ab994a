#pragma once
// The e-map commands of the device tree's menus (locate and remove a camera
// or group, show, modify and delete a map), run on the pane's selected item
// by the e-map editor's canvas. Nothing happens before the canvas exists.

#include "server/DataManager.h"
#include "server/ui/DeviceTreeLinks.h"

#include <cstdint>
#include <functional>
#include <optional>

namespace server {

class CEMapMainDlg;
class CServerListDlg;

class CEMapTreeCommands : public IEMapCommands {
public:
    CEMapTreeCommands(CDataManager& store, std::function<CServerListDlg*()> pane,
                      std::function<CEMapMainDlg*()> canvas)
        : store_(store), pane_(std::move(pane)), canvas_(std::move(canvas)) {}

    void OnLocateCameraOnEMap() override;
    void OnRemoveCameraFromEMap() override;
    void OnLocateGroupOnEMap() override;
    void OnRemoveGroupFromEMap() override;
    void OnShowEMap() override;
    void OnModifyEMap() override;
    void OnDeleteEMap() override;

    // The rows of the pane's selected items.
    std::optional<std::int32_t> SelectedMap() const;
    std::optional<std::int32_t> SelectedGroup() const;
    std::optional<std::int32_t> SelectedCamera() const;

private:
    CDataManager& store_;
    std::function<CServerListDlg*()> pane_;
    std::function<CEMapMainDlg*()> canvas_;
};

}  // namespace server
