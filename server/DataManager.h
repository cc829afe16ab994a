#pragma once
// The server's in-memory copy of its database: camera types, groups, cameras,
// users, rights and e-maps as rows, the camera entries of the device tree and
// a few limits, loaded once at start and read by every part of the server.
//
// One lock guards the rows; readers get copies, so a row is never read half
// changed and nobody keeps a reference into a vector that may move. The
// record index and record paths live in CRecordIndex (Records()).

#include "common/RemoteProtocol.h"
#include "platform/Clock.h"
#include "server/AdoConnection.h"
#include "server/CameraEntry.h"
#include "server/PasswordHasher.h"
#include "server/RecordIndex.h"
#include "server/RecordStorage.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace common {
class CPasswordProtector;
}

namespace server {

struct CameraTypeRow {
    std::int32_t CameraTypeID = 0;
    std::string CameraTypeName;

    friend bool operator==(const CameraTypeRow&, const CameraTypeRow&) = default;
};

// What the store's updates tell the recording channels, the device tree and
// the log window; each may be left empty. Channels are the indexes of the
// server's recording channels, -1 for none.
struct StoreHooks {
    // Binds a new camera to the first free channel and connects it.
    std::function<std::int32_t(const common::CameraRow& row)> bindNewCamera;
    // The camera's address, port, account or type changed: new source and
    // account, then reconnect.
    std::function<void(std::int32_t channel, const common::CameraRow& row)> sourceChanged;
    // Record settings changed: reconnect, which restarts the recording.
    std::function<void(std::int32_t channel)> reconnect;
    // The camera is gone: the channel becomes free.
    std::function<void(std::int32_t channel)> freeChannel;
    // The channel takes a copy of the entry (null: drops its entry) and
    // refreshes its on-screen text.
    std::function<void(std::int32_t channel, const CameraEntry* entry)> entryChanged;
    std::function<bool(std::int32_t channel)> channelConnected;
    // Device tree item changes.
    std::function<void(std::int32_t treeItem, int image)> treeImage;
    std::function<void(std::int32_t treeItem, const std::string& label)> treeLabel;
    // A line for the log window.
    std::function<void(const std::string& line)> log;
    // A new e-map (for the e-map tree).
    std::function<void(const common::EMapRow& map)> emapAdded;
    // A camera was added, changed or deleted (the relays' allow-lists).
    std::function<void()> camerasChanged;
    // A user's password or rights changed, or the user was deleted.
    std::function<void(std::int32_t userId)> userChanged;
};

// Reaches cameras for the probe of a new camera and for its MAC (10 s each).
struct CameraAccess {
    std::function<bool(std::int32_t type, const std::string& address, std::int32_t port, const std::string& user,
                       const std::string& password)>
        probe;
    // The MAC (type 3: the device key); false when it cannot be read.
    std::function<bool(std::int32_t type, const std::string& address, std::int32_t port, const std::string& user,
                       const std::string& password, std::string& mac)>
        readMac;
};

class CDataManager {
public:
    static constexpr std::int32_t kLargestCameraCount = 144;
    static constexpr int kStringGroupNameTaken = 290;
    // Messages for the user (string id and its English text).
    using Notice = std::function<void(int stringId, const std::string& text)>;

    // hasher and protector outlive the store; protector may be null (then
    // encrypted camera passwords read as empty).
    CDataManager(CAdoConnection& db, const platform::Clock& clock, const CPasswordHasher& hasher,
                 const common::CPasswordProtector* protector);

    void SetNotice(Notice notice);

    // Loaders: each empties its rows and reads its table again; a failed
    // query leaves them empty. Start-up calls them in this order.
    void LoadCameraTypes();
    void LoadSystemValues();
    void LoadGroups();
    void LoadCameras();
    void LoadRecordPaths();
    // After the record paths changed (load, record path dialog).
    void HandRecordPathsToStorage();
    void LoadUsers();
    void LoadPermissions();
    void LoadEMaps();

    std::vector<CameraTypeRow> CameraTypes() const;
    std::vector<common::GroupRow> Groups() const;
    std::vector<common::CameraRow> Cameras() const;
    std::vector<CameraEntry> CameraEntries() const;
    std::vector<common::UserRow> Users() const;
    std::vector<common::PermissionRow> Permissions() const;
    std::vector<common::EMapRow> EMaps() const;
    std::optional<common::CameraRow> FindCamera(std::int32_t id) const;

    std::int32_t MaxCameraCount() const;
    void SetMaxCameraCount(std::int32_t count);
    std::int32_t GridSide() const;
    void SetGridSide(std::int32_t side);
    std::int32_t RecordFileSizeMB() const { return 100; }

    CRecordIndex& Records() { return records_; }
    // Free space and old-record deletion; LoadRecordPaths hands it the
    // paths and the path free-space minimum.
    CRecordStorage& Storage() { return storage_; }

    // Lookups on the rows.
    std::int32_t FindCameraTypeId(const std::string& name) const;
    std::string GetCameraTypeName(std::int32_t typeId) const;
    std::int32_t FindGroupId(const std::string& name) const;
    std::string GetGroupName(std::int32_t groupId) const;
    std::int32_t GetGroupForNewCamera() const;
    bool IsCameraMacUnique(const std::string& mac) const;
    bool IsEntryMacUnique(const std::string& mac) const;
    static bool CameraRowToEntry(const common::CameraRow& row, CameraEntry& entry);
    static bool CameraEntriesDiffer(const CameraEntry& a, const CameraEntry& b);
    bool VerifyUserPassword(const common::UserRow& user, const std::string& typed) const;

    // Lookups in the database.
    bool CameraExists(const std::string& address, std::int32_t port, std::int32_t dvrChannel);
    bool IsGroupNameFree(const common::GroupRow& group);

    // Updates ---------------------------------------------------------------
    // Each writes the database first; memory changes only when it succeeded,
    // so it always equals the database. Failures return false with a log line.
    void SetHooks(StoreHooks hooks);
    void SetCameraAccess(CameraAccess access);
    // The logged-in user named in the log lines.
    void SetLogUser(const std::string& user);

    static constexpr int kStringAddressTaken = 316;
    static constexpr int kStringOverMaximum = 317;
    static constexpr int kStringCameraCount = 318;
    static constexpr int kStringConnectFailed = 319;
    static constexpr const char* kDeviceUserKey = "DeviceUserName";
    static constexpr const char* kDevicePasswordKey = "DevicePassword";

    bool SaveMaxCameraCount();
    bool AddGroup(common::GroupRow& group);
    bool RenameGroup(const common::GroupRow& group);
    bool DeleteGroup(const common::GroupRow& group);
    bool SetGroupEMapPosition(const common::GroupRow& group);

    bool AddCamera(common::CameraRow& row);
    // The same with the connection probe already made elsewhere (a worker
    // thread): `reached` is its outcome, a failed one refused as AddCamera does.
    bool AddProbedCamera(common::CameraRow& row, bool reached);
    std::int32_t NextCameraPosition(std::int32_t groupId);
    bool ReadCameraMac(common::CameraRow& row);
    bool ProbeCamera(std::int32_t type, const std::string& address, std::int32_t port, const std::string& user,
                     const std::string& password) const;
    bool UpdateCamera(const common::CameraRow& row);
    bool DeleteCamera(const common::CameraRow& row);
    bool SetCameraFrameRate(std::int32_t channel, std::int32_t frameRate);
    bool SetCameraRecordSettings(std::int32_t channel, std::int32_t recordType, const std::string& schedule,
                                 std::int32_t durationSeconds);
    bool SetCameraPtz(std::int32_t channel, std::int32_t protocol, std::int32_t baudRate, std::int32_t address,
                      std::int32_t domeType, std::int32_t direction);
    bool SetCameraEMapPosition(const common::CameraRow& row);

    bool AddCameraEntry(const CameraEntry& entry);
    // Erases the first entry of exactly this MAC and DVR channel; false when none.
    bool RemoveCameraEntry(const std::string& mac, std::int32_t dvrChannel);
    // The group the device tree last announced to the camera search pane
    // (-2 all groups; -1 before the first announcement).
    std::int32_t AnnouncedGroupId() const;
    void SetAnnouncedGroupId(std::int32_t groupId);
    bool UpdateCameraEntry(CameraEntry entry);
    // Sets the edit copy of the password of the first entry with this MAC
    // (case counts) and DVR channel; false when there is none.
    bool SetPendingPassword(const std::string& mac, std::int32_t dvrChannel, const std::string& password);
    // The device tree's label of a camera item.
    static std::string CameraEntryLabel(const CameraEntry& entry);

    // Users, rights and e-maps. A user's password field is either a newly
    // typed password, which is stored as its hash, or the stored form kept
    // unchanged; the caller says which. An empty new password, and removing
    // or demoting the last administrator, are refused.
    enum class PasswordField { NewlyTyped, Stored };
    bool AddUser(common::UserRow& user);
    bool UpdateUser(const common::UserRow& user, PasswordField field);
    // Also removes the user's rights.
    bool DeleteUser(const common::UserRow& user);
    bool AddPermission(const common::PermissionRow& permission);
    bool DeletePermission(const common::PermissionRow& permission);
    // The folder of the e-map pictures ("<data folder>/EMap").
    void SetEMapFolder(const std::string& folder);
    std::string EMapPicturePath(std::int32_t mapId) const;
    bool AddEMap(common::EMapRow& map);
    // Name and position only: a map never moves to another parent.
    bool UpdateEMap(const common::EMapRow& map);
    // The map, every map below it, and their pictures.
    bool DeleteEMap(std::int32_t mapId);

    // Channel binding of the camera rows (the player sink binds them).
    void SetCameraChannel(std::int32_t cameraId, std::int32_t channel);
    std::int32_t CameraChannel(std::int32_t cameraId) const;
    // The camera's whole account as stored (the rows cut it to 19 bytes).
    bool ReadCameraAccount(std::int32_t cameraId, std::string& user, std::string& password);
    // The account for type 2 devices; "admin" and empty until set.
    void ReadDeviceAccount(std::string& user, std::string& password);
    bool SaveDeviceAccount(const std::string& user, const std::string& password);

private:
    void Tell(int stringId, const std::string& text) const;
    void Log(const std::string& line) const;
    std::string LogUser() const;
    StoreHooks Hooks() const;
    void UserChanged(std::int32_t userId) const;
    bool SaveSysValue(const char* key, const std::string& value);
    std::string ProtectPassword(const std::string& plain) const;
    bool InsertCamera(common::CameraRow& camera, const std::function<bool(const common::CameraRow&)>& probe);

    CAdoConnection& db_;
    const CPasswordHasher& hasher_;
    const common::CPasswordProtector* protector_;
    CRecordIndex records_;
    CRecordStorage storage_;

    mutable std::mutex mutex_;
    std::vector<CameraTypeRow> cameraTypes_;
    std::vector<common::GroupRow> groups_;
    std::vector<common::CameraRow> cameras_;
    std::vector<CameraEntry> cameraEntries_;
    std::vector<common::UserRow> users_;
    std::vector<common::PermissionRow> permissions_;
    std::vector<common::EMapRow> emaps_;
    std::int32_t maxCameraCount_ = 100;
    std::int32_t gridSide_ = 4;
    Notice notice_;
    std::map<std::int32_t, std::int32_t> cameraChannels_;  // camera ID -> channel
    StoreHooks hooks_;
    CameraAccess access_;
    std::string logUser_;
    std::string emapFolder_;
    std::int32_t announcedGroupId_ = -1;
};

// The hour table of a record schedule text: the character at 2h gives hour
// h ('1'..'4', anything else 0); a text below 24 characters gives all 0.
std::array<std::int32_t, 24> ParseScheduleClock(const std::string& text);

// The host part of a camera address that may have been typed as a URL:
// "10.0.0.5", "http://10.0.0.5/vdata.v" and "10.0.0.5:8080" all give
// "10.0.0.5".
std::string GetCameraHost(const std::string& address);

}  // namespace server
