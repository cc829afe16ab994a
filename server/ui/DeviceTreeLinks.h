#pragma once
// What the device tree pane reaches beyond the data store: the camera search
// pane, the e-map commands, and the group and camera dialogs. Each is an
// interface the pane calls through, so that the pane runs with any of them
// missing (a null link does nothing) and tests can record the calls.

#include "common/RemoteProtocol.h"

#include <cstdint>
#include <string>

class QWidget;

namespace server {

// The camera search pane's side.
class IDeviceSearchPane {
public:
    virtual ~IDeviceSearchPane() = default;
    // The lists of the current group's cameras (every group's for -2), as
    // CDataManager::AnnouncedGroupId says.
    virtual void RefreshLists() = 0;
    virtual void FillGroupCombo() = 0;
    virtual void OnRescan() = 0;
    // Commits a camera edit; fields as the camera dialogs give them (channel
    // counted from 1, port and command port as decimal text); isNew 0 for an
    // existing camera.
    virtual bool SaveCameraEntry(const std::string& mac, const std::string& channel, const std::string& group,
                                 const std::string& name, const std::string& user, const std::string& password,
                                 const std::string& address, const std::string& port, const std::string& commandPort,
                                 const std::string& typeName, int isNew) = 0;
};

// The e-map editor's commands of the tree menus; they act on the pane's
// selected items.
class IEMapCommands {
public:
    virtual ~IEMapCommands() = default;
    virtual void OnLocateCameraOnEMap() = 0;    // 2001
    virtual void OnRemoveCameraFromEMap() = 0;  // 2002
    virtual void OnLocateGroupOnEMap() = 0;     // 2011
    virtual void OnRemoveGroupFromEMap() = 0;   // 2012
    virtual void OnShowEMap() = 0;              // 5671, double click in the e-map tree
    virtual void OnModifyEMap() = 0;            // 5672
    virtual void OnDeleteEMap() = 0;            // 5673
};

// The values the camera dialog shows and returns when a camera is modified.
struct CameraDialogValues {
    std::string group;
    std::string address;
    std::int32_t port = 0;
    std::int32_t commandPort = 0;
    std::string name;
    std::string user;
    std::string password;
    std::string typeName;
    std::string mac;
    std::int32_t channel = 1;  // DVR channel + 1
};

// The group dialog (template 132) and the camera dialog (template 133), run
// modally over `parent`. Each returns true for OK.
class IDeviceDialogs {
public:
    virtual ~IDeviceDialogs() = default;
    // Add mode (modify false) starts empty; modify mode starts with `name`.
    // OK only for a name that is not empty, not "NEW" and not another group's.
    virtual bool AskGroup(QWidget* parent, bool modify, std::string& name) = 0;
    // Add mode: the row the dialog builds and, for DVRs (types 4-6), the
    // channel count it reports.
    virtual bool AskNewCamera(QWidget* parent, const std::string& group, common::CameraRow& row,
                              std::int32_t& dvrChannels) = 0;
    virtual bool AskCameraChanges(QWidget* parent, CameraDialogValues& values) = 0;
};

}  // namespace server
