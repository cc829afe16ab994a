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

#include <cstdint>
#include <functional>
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
    void AddCameraEntry(const CameraEntry& entry);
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

private:
    void Tell(int stringId, const std::string& text) const;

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
};

// The host part of a camera address that may have been typed as a URL:
// "10.0.0.5", "http://10.0.0.5/vdata.v" and "10.0.0.5:8080" all give
// "10.0.0.5".
std::string GetCameraHost(const std::string& address);

}  // namespace server
