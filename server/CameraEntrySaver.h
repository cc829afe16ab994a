#pragma once
// Saving one camera as the search pane and the camera dialogs edit it: the
// values arrive as texts (a list row or a dialog), the camera's current entry
// is found by MAC and channel, and the camera is added to a group, moved,
// updated or taken out of its group, keeping the database, the entries and
// the device tree in step. Devices with several channels (types 2, 4 and 6)
// become one camera per channel when they join a group.
//
// The store and the device tree are reached through the small interfaces
// below, so the saving rules can be checked against recording fakes.

#include "common/RemoteProtocol.h"
#include "server/CameraEntry.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace server {

class CDataManager;

// What saving needs of the data store. Each update writes the database first.
class ICameraEntryStore {
public:
    virtual ~ICameraEntryStore() = default;
    virtual std::vector<CameraEntry> CameraEntries() const = 0;
    virtual std::int32_t FindGroupId(const std::string& name) const = 0;
    virtual std::int32_t FindCameraTypeId(const std::string& name) const = 0;
    virtual bool IsCameraTableFull() const = 0;
    // Asks the device at the row's address (up to 10 s).
    virtual bool ReadCameraMac(common::CameraRow& row) = 0;
    // Probes the camera first (up to 10 s).
    virtual bool AddCamera(common::CameraRow& row) = 0;
    virtual bool UpdateCamera(const common::CameraRow& row) = 0;
    virtual bool DeleteCamera(const common::CameraRow& row) = 0;
    virtual bool UpdateCameraEntry(const CameraEntry& entry) = 0;
};

// The device tree's part: its items, and the entries they stand for.
class IDeviceTree {
public:
    virtual ~IDeviceTree() = default;
    // Adds the entry and its tree item (under the new-camera item when the
    // entry has no position); the entry gets its item.
    virtual void InsertCameraItem(CameraEntry& entry) = 0;
    // Drops the item and the entry of this MAC and channel.
    virtual void RemoveCamera(const CameraEntry& entry) = 0;
    // The tree's add-camera command on its selected group.
    virtual void OnAddCamera() = 0;
    // The selected group; -2 for all groups.
    virtual std::int32_t SelectedGroupId() const = 0;
};

// The real store behind the interface.
class CDataStoreEntries : public ICameraEntryStore {
public:
    explicit CDataStoreEntries(CDataManager& store) : store_(store) {}
    std::vector<CameraEntry> CameraEntries() const override;
    std::int32_t FindGroupId(const std::string& name) const override;
    std::int32_t FindCameraTypeId(const std::string& name) const override;
    bool IsCameraTableFull() const override;
    bool ReadCameraMac(common::CameraRow& row) override;
    bool AddCamera(common::CameraRow& row) override;
    bool UpdateCamera(const common::CameraRow& row) override;
    bool DeleteCamera(const common::CameraRow& row) override;
    bool UpdateCameraEntry(const CameraEntry& entry) override;

private:
    CDataManager& store_;
};

struct CameraEntryInput {
    std::string mac;
    std::string channel;  // the DVR channel + 1, as the lists show it
    std::string group;    // group name; "NEW" or an unknown name: no group
    std::string name;
    std::string user;
    std::string password;
    std::string address;
    std::string port;
    std::string commandPort;
    std::string type;  // camera type name
    std::int32_t channelCount = 0;  // for DVRs of types 4 and 6 joining a group
};

class CCameraEntrySaver {
public:
    // Channels a DVR may add at once, whatever it reports.
    static constexpr std::int32_t kMaxDvrChannels = 16;
    static constexpr int kStringNoCamera = 2601;
    static constexpr int kStringUpdateFailed = 2602;

    CCameraEntrySaver(ICameraEntryStore& store, IDeviceTree& tree) : store_(store), tree_(tree) {}

    // A line for the pane's status line when a save is refused or fails.
    void SetStatus(std::function<void(const std::string& text)> status) { status_ = std::move(status); }

    // 1 when an assigned camera left its group or a one-channel camera joined
    // one (the pane then re-scans); 0 otherwise.
    int SaveCameraEntry(const CameraEntryInput& input);

private:
    void Status(const std::string& text) const;
    // Adds channels 0..count-1 of a multi-channel device to its group.
    void AddChannels(common::CameraRow& row, CameraEntry& added, std::int32_t count);

    ICameraEntryStore& store_;
    IDeviceTree& tree_;
    std::function<void(const std::string&)> status_;
};

}  // namespace server
