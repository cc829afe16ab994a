#include "server/DataManager.h"

#include "common/PasswordProtector.h"
#include "platform/FixedText.h"
#include "server/AdoRecordset.h"
#include "server/RecordFileTimes.h"

#include <strings.h>

#include <algorithm>

namespace server {
namespace {

// Texts go into 50-byte (or 20-byte) fields that end with a zero byte.
std::string Fit(const std::string& text, std::size_t width) {
    return text.substr(0, platform::FixedText::CutLength(text, width - 1));
}

std::string Text(const CAdoRecordset& rs, const char* column, std::size_t width = 50) {
    std::string text;
    rs.GetFieldString(column, text);
    return Fit(text, width);
}

std::int32_t Long(const CAdoRecordset& rs, const char* column) {
    std::int32_t value = 0;
    rs.GetFieldLong(column, value);
    return value;
}

std::int32_t IntegerSquareRoot(std::int32_t value) {
    std::int32_t root = 0;
    while (value > 0 && (root + 1) * (root + 1) <= value) ++root;
    return root;
}

bool SameIgnoringCase(const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) == 0; }

}  // namespace

CDataManager::CDataManager(CAdoConnection& db, const platform::Clock& clock, const CPasswordHasher& hasher,
                           const common::CPasswordProtector* protector)
    : db_(db), hasher_(hasher), protector_(protector), records_(db, clock), storage_(records_, clock, {}) {
    records_.SetFileTimesFunction(&GetRecordFileTimes);
}

void CDataManager::SetNotice(Notice notice) {
    {
        std::lock_guard lock(mutex_);
        notice_ = notice;
    }
    records_.SetNotice(std::move(notice));
}

void CDataManager::Tell(int stringId, const std::string& text) const {
    Notice notice;
    {
        std::lock_guard lock(mutex_);
        notice = notice_;
    }
    if (notice) notice(stringId, text);
}

// Loaders --------------------------------------------------------------------

void CDataManager::LoadCameraTypes() {
    std::vector<CameraTypeRow> rows;
    CAdoRecordset rs(db_);
    if (rs.Open("SELECT CameraTypeID, CameraTypeName FROM VIEW_CameraType")) {
        for (; !rs.IsEOF(); rs.MoveNext()) rows.push_back({Long(rs, "CameraTypeID"), Text(rs, "CameraTypeName")});
    }
    std::lock_guard lock(mutex_);
    cameraTypes_ = std::move(rows);
}

void CDataManager::LoadSystemValues() {
    CAdoRecordset rs(db_);
    rs.Open("SELECT SYS_KeyWord, SYS_KeyValue FROM VIEW_SysSet");
    std::int32_t minimum = 0;
    {
        std::lock_guard lock(mutex_);
        for (; !rs.IsEOF(); rs.MoveNext()) {
            std::string key;
            rs.GetFieldString("SYS_KeyWord", key);
            if (key == "MaxCameraCount") {
                const std::int32_t value = Long(rs, "SYS_KeyValue");
                // Below 1 there is no grid to show: such a value is not taken.
                if (value >= 1) maxCameraCount_ = std::min(value, kLargestCameraCount);
            }
            gridSide_ = IntegerSquareRoot(maxCameraCount_);
        }
        minimum = maxCameraCount_ / 2 * 1024;
    }
    records_.SetPathFreeSpaceMinimum(minimum);
}

void CDataManager::LoadGroups() {
    std::vector<common::GroupRow> rows;
    CAdoRecordset rs(db_);
    if (rs.Open("SELECT ID, GroupName, GroupEMapLevel, GroupEMapX, GroupEMapY FROM VIEW_Group")) {
        for (; !rs.IsEOF(); rs.MoveNext()) {
            rows.push_back({Long(rs, "ID"), Text(rs, "GroupName"), Long(rs, "GroupEMapLevel"), Long(rs, "GroupEMapX"),
                            Long(rs, "GroupEMapY")});
        }
    }
    std::lock_guard lock(mutex_);
    groups_ = std::move(rows);
}

void CDataManager::LoadCameras() {
    std::vector<common::CameraRow> rows;
    CAdoRecordset rs(db_);
    if (rs.Open("SELECT ID, GroupID, CameraPos, CameraIP, CameraPort, CmdPort, CameraName, CameraMac, "
                "CameraUserName, CameraPassword, CameraType, CameraFrameRate, CameraDVRCH, CameraRecordType, "
                "CameraScheduleClock, CameraDurationClock, CameraPTZProtocol, CameraPTZBaudRate, CameraPTZAddress, "
                "CameraPTZType, CameraPTZDirect, CameraEMapLevel, CameraEMapX, CameraEMapY FROM VIEW_Camera")) {
        for (; !rs.IsEOF(); rs.MoveNext()) {
            common::CameraRow row;
            row.ID = Long(rs, "ID");
            row.GroupID = Long(rs, "GroupID");
            row.CameraPos = Long(rs, "CameraPos");
            row.CameraIP = Text(rs, "CameraIP");
            row.CameraPort = Long(rs, "CameraPort");
            row.CmdPort = Long(rs, "CmdPort");
            row.CameraName = Text(rs, "CameraName");
            row.CameraMac = Text(rs, "CameraMac");
            row.CameraUserName = Text(rs, "CameraUserName", 20);
            std::string stored, plain;
            rs.GetFieldString("CameraPassword", stored);
            // A value that does not open (another user's key) gives no
            // password rather than the encrypted text; plain text of older
            // servers is taken as it is.
            if (!common::CPasswordProtector::IsProtected(stored)) {
                plain = stored;
            } else if (protector_) {
                protector_->Unprotect(stored, plain);
            }
            row.CameraPassword = Fit(plain, 20);
            row.CameraType = Long(rs, "CameraType");
            row.CameraFrameRate = Long(rs, "CameraFrameRate");
            row.CameraDVRCH = Long(rs, "CameraDVRCH");
            row.CameraRecordType = Long(rs, "CameraRecordType");
            row.CameraScheduleClock = Text(rs, "CameraScheduleClock");
            row.CameraDurationClock = Long(rs, "CameraDurationClock");
            row.CameraPTZProtocol = Long(rs, "CameraPTZProtocol");
            row.CameraPTZBaudRate = Long(rs, "CameraPTZBaudRate");
            row.CameraPTZAddress = Long(rs, "CameraPTZAddress");
            row.CameraPTZType = Long(rs, "CameraPTZType");
            row.CameraPTZDirect = Long(rs, "CameraPTZDirect");
            row.CameraEMapLevel = Long(rs, "CameraEMapLevel");
            row.CameraEMapX = Long(rs, "CameraEMapX");
            row.CameraEMapY = Long(rs, "CameraEMapY");
            rows.push_back(std::move(row));
        }
    }
    std::lock_guard lock(mutex_);
    cameras_ = std::move(rows);
}

void CDataManager::LoadRecordPaths() {
    records_.LoadRecordPaths();
    HandRecordPathsToStorage();
}

void CDataManager::HandRecordPathsToStorage() {
    storage_.ClearPaths();
    for (const std::string& path : records_.RecordPaths()) storage_.AddPath(path);
    storage_.ClearCandidates();
    storage_.SetThreshold(records_.PathFreeSpaceMinimum());
}

void CDataManager::LoadUsers() {
    std::vector<common::UserRow> rows;
    CAdoRecordset rs(db_);
    if (rs.Open("SELECT ID, USER_Group, USER_UserName, USER_PassWord FROM USER_Infor")) {
        for (; !rs.IsEOF(); rs.MoveNext()) {
            std::string stored;
            rs.GetFieldString("USER_PassWord", stored);
            // The stored form whole: a hash does not survive being cut.
            rows.push_back({Long(rs, "ID"), Long(rs, "USER_Group"), Text(rs, "USER_UserName"), stored});
        }
    }
    std::lock_guard lock(mutex_);
    users_ = std::move(rows);
}

void CDataManager::LoadPermissions() {
    std::vector<common::PermissionRow> rows;
    CAdoRecordset rs(db_);
    if (rs.Open("SELECT UserID, GroupID FROM USER_Permission")) {
        for (; !rs.IsEOF(); rs.MoveNext()) rows.push_back({Long(rs, "UserID"), Long(rs, "GroupID")});
    }
    std::lock_guard lock(mutex_);
    permissions_ = std::move(rows);
}

void CDataManager::LoadEMaps() {
    std::vector<common::EMapRow> rows;
    CAdoRecordset rs(db_);
    if (rs.Open("SELECT ID, ParentID, EMapName, EMapLevel, EMapX, EMapY FROM VIEW_EMap")) {
        for (; !rs.IsEOF(); rs.MoveNext()) {
            rows.push_back({Long(rs, "ID"), Long(rs, "ParentID"), Text(rs, "EMapName"), Long(rs, "EMapLevel"),
                            Long(rs, "EMapX"), Long(rs, "EMapY")});
        }
    }
    std::lock_guard lock(mutex_);
    emaps_ = std::move(rows);
}

// Copies ---------------------------------------------------------------------

std::vector<CameraTypeRow> CDataManager::CameraTypes() const {
    std::lock_guard lock(mutex_);
    return cameraTypes_;
}

std::vector<common::GroupRow> CDataManager::Groups() const {
    std::lock_guard lock(mutex_);
    return groups_;
}

std::vector<common::CameraRow> CDataManager::Cameras() const {
    std::lock_guard lock(mutex_);
    return cameras_;
}

std::vector<CameraEntry> CDataManager::CameraEntries() const {
    std::lock_guard lock(mutex_);
    return cameraEntries_;
}

void CDataManager::AddCameraEntry(const CameraEntry& entry) {
    std::lock_guard lock(mutex_);
    cameraEntries_.push_back(entry);
}

std::vector<common::UserRow> CDataManager::Users() const {
    std::lock_guard lock(mutex_);
    return users_;
}

std::vector<common::PermissionRow> CDataManager::Permissions() const {
    std::lock_guard lock(mutex_);
    return permissions_;
}

std::vector<common::EMapRow> CDataManager::EMaps() const {
    std::lock_guard lock(mutex_);
    return emaps_;
}

std::optional<common::CameraRow> CDataManager::FindCamera(std::int32_t id) const {
    std::lock_guard lock(mutex_);
    for (const auto& camera : cameras_) {
        if (camera.ID == id) return camera;
    }
    return std::nullopt;
}

std::int32_t CDataManager::MaxCameraCount() const {
    std::lock_guard lock(mutex_);
    return maxCameraCount_;
}

void CDataManager::SetMaxCameraCount(std::int32_t count) {
    std::lock_guard lock(mutex_);
    maxCameraCount_ = std::clamp(count, 1, kLargestCameraCount);
}

std::int32_t CDataManager::GridSide() const {
    std::lock_guard lock(mutex_);
    return gridSide_;
}

void CDataManager::SetGridSide(std::int32_t side) {
    std::lock_guard lock(mutex_);
    gridSide_ = side;
}

// Lookups --------------------------------------------------------------------

std::int32_t CDataManager::FindCameraTypeId(const std::string& name) const {
    std::lock_guard lock(mutex_);
    for (const auto& type : cameraTypes_) {
        if (type.CameraTypeName == name) return type.CameraTypeID;
    }
    return -1;
}

std::string CDataManager::GetCameraTypeName(std::int32_t typeId) const {
    std::lock_guard lock(mutex_);
    for (const auto& type : cameraTypes_) {
        if (type.CameraTypeID == typeId) return type.CameraTypeName;
    }
    return {};
}

std::int32_t CDataManager::FindGroupId(const std::string& name) const {
    // "NEW" stands for a group still to be made, whatever the table holds.
    if (name == "NEW") return -1;
    std::lock_guard lock(mutex_);
    for (const auto& group : groups_) {
        if (group.GroupName == name) return group.ID;
    }
    return -1;
}

std::string CDataManager::GetGroupName(std::int32_t groupId) const {
    if (groupId < 0) return "NEW";
    std::lock_guard lock(mutex_);
    for (const auto& group : groups_) {
        if (group.ID == groupId) return group.GroupName;
    }
    return {};
}

std::int32_t CDataManager::GetGroupForNewCamera() const {
    std::lock_guard lock(mutex_);
    if (groups_.empty() || static_cast<std::int64_t>(cameras_.size()) >= maxCameraCount_) return -1;
    return groups_.front().ID;
}

bool CDataManager::IsCameraMacUnique(const std::string& mac) const {
    std::lock_guard lock(mutex_);
    return std::none_of(cameras_.begin(), cameras_.end(),
                        [&](const common::CameraRow& camera) { return SameIgnoringCase(camera.CameraMac, mac); });
}

bool CDataManager::IsEntryMacUnique(const std::string& mac) const {
    std::lock_guard lock(mutex_);
    return std::none_of(cameraEntries_.begin(), cameraEntries_.end(),
                        [&](const CameraEntry& entry) { return SameIgnoringCase(entry.mac, mac); });
}

bool CDataManager::CameraRowToEntry(const common::CameraRow& row, CameraEntry& entry) {
    entry.ID = row.ID;
    entry.group = row.GroupID;
    entry.position = row.CameraPos;
    entry.dvrChannel = row.CameraDVRCH;
    entry.port = row.CameraPort;
    entry.commandPort = row.CmdPort;
    entry.type = row.CameraType;
    entry.frameRate = row.CameraFrameRate;
    entry.name = row.CameraName;
    entry.user = row.CameraUserName;
    entry.password = row.CameraPassword;
    entry.pendingPassword = row.CameraPassword;
    entry.address = row.CameraIP;
    entry.mac = row.CameraMac;
    entry.flag = 0;
    return true;
}

bool CDataManager::CameraEntriesDiffer(const CameraEntry& a, const CameraEntry& b) {
    return a.group != b.group || a.name != b.name || a.user != b.user || a.password != b.password ||
           a.address != b.address || a.port != b.port || a.commandPort != b.commandPort || a.type != b.type;
}

bool CDataManager::VerifyUserPassword(const common::UserRow& user, const std::string& typed) const {
    return hasher_.Verify(user.USER_PassWord, typed);
}

bool CDataManager::CameraExists(const std::string& address, std::int32_t port, std::int32_t dvrChannel) {
    CAdoRecordset rs(db_);
    return rs.Open("SELECT ID FROM VIEW_Camera WHERE CameraIP = ? AND CameraPort = ? AND CameraDVRCH = ?",
                   {address, std::int64_t{port}, std::int64_t{dvrChannel}}) &&
           !rs.IsEOF();
}

bool CDataManager::IsGroupNameFree(const common::GroupRow& group) {
    CAdoRecordset rs(db_);
    if (rs.Open("SELECT ID FROM VIEW_Group WHERE GroupName = ?", {group.GroupName}) && !rs.IsEOF()) {
        Tell(kStringGroupNameTaken, "The group name is exits,please input other name!");
        return false;
    }
    return true;
}

// Camera host ------------------------------------------------------------------

std::string GetCameraHost(const std::string& address) {
    if (address.empty()) return {};
    std::string url = address.starts_with("http://") ? address : "http://" + address;
    if (url.ends_with("/")) {
        url += "vdata.v";
    } else if (!url.ends_with("/vdata.v")) {
        url += "/vdata.v";
    }
    // A colon after the scheme's own ends the host (a port follows).
    std::size_t end = url.rfind(':');
    if (end == std::string::npos || end < 5) end = url.find('/', 7);
    if (end == std::string::npos || end < 7) return {};
    return url.substr(7, end - 7);
}

}  // namespace server
