/*
 * Holds the server's tables in memory and keeps them in step with the database. The list loaders
 * query without the lock and then swap the finished list in; the getters hand out copies. Changes
 * to stored rows write the database first and touch memory only after that succeeded, then log and
 * call the hooks. The lock is released before hooks, notices, log lines and camera probes run, so
 * these may call back into the manager. Camera rows are tied to player channels by ID in
 * cameraChannels_, and to tree entries by MAC and DVR channel.
 */
#include "server/DataManager.h"

#include "common/PasswordProtector.h"
#include "platform/FixedText.h"
#include "server/AdoRecordset.h"
#include "server/LangString.h"
#include "server/RecordFileTimes.h"

#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace server {
namespace {

// Texts go into 50-byte (or 20-byte) fields that end with a zero byte.
std::string Fit(const std::string& text, std::size_t width) {
    // The last byte is left for the closing zero: a width of 50 asks for a cut at 49 bytes.
    return text.substr(0, platform::FixedText::CutLength(text, width - 1));
}

std::string Text(const CAdoRecordset& rs, const char* column, std::size_t width = 50) {
    std::string text;
    rs.GetFieldString(column, text);
    return Fit(text, width);
}

// The result of the read is not looked at; where it writes nothing, the value is 0.
std::int32_t Long(const CAdoRecordset& rs, const char* column) {
    std::int32_t value = 0;
    rs.GetFieldLong(column, value);
    return value;
}

// Rounds down by counting up: 64 gives 8, 30 gives 5 because 6 * 6 is over 30. Zero and negative
// values give 0.
std::int32_t IntegerSquareRoot(std::int32_t value) {
    std::int32_t root = 0;
    while (value > 0 && (root + 1) * (root + 1) <= value) ++root;
    return root;
}

bool SameIgnoringCase(const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) == 0; }

}  // namespace

// The protector may be null: encrypted passwords then stay unread and SaveDeviceAccount refuses.
// storage_ is built on records_, and members are initialised in the order of their declaration, so
// records_ must stay declared before storage_.
CDataManager::CDataManager(CAdoConnection& db, const platform::Clock& clock, const CPasswordHasher& hasher,
                           const common::CPasswordProtector* protector)
    : db_(db), hasher_(hasher), protector_(protector), records_(db, clock), storage_(records_, clock, {}) {
    records_.SetFileTimesFunction(&GetRecordFileTimes);
}

void CDataManager::SetNotice(Notice notice) {
    {
        // The notice is copied here and moved only at the end; the other way round an emptied
        // function would be stored.
        std::lock_guard lock(mutex_);
        notice_ = notice;
    }
    records_.SetNotice(std::move(notice));
}

// The function is copied under the lock and called without it, so a notice that waits for the user
// holds up no other thread, and one that asks the manager something does not block on the lock.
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
    // The list loaders share this pattern: rows are gathered in a local list, so readers see
    // either the whole old table or the whole new one. When the query fails, the local list is
    // empty and replaces the old one as well.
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
        // The halving comes first and drops the remainder: 16 cameras give 8 * 1024 = 8192, 9
        // cameras give 4 * 1024 = 4096. It is copied out so that records_ is called without the
        // lock.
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
    // Rows and bindings change under one lock. The bindings belong to the rows of the earlier
    // load, so nobody may see the new rows together with them.
    std::lock_guard lock(mutex_);
    cameras_ = std::move(rows);
    cameraChannels_.clear();  // bound again by the player sink
}

// The order matters: the hand-over reads the list that the first call fills.
void CDataManager::LoadRecordPaths() {
    records_.LoadRecordPaths();
    HandRecordPathsToStorage();
}

// Rebuilds the storage's paths from records_ rather than adding to them, so a path that was
// removed does not linger. The threshold is read from records_ at this moment; run
// LoadSystemValues before this when a changed camera count should show in it.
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
    // The getters copy under the lock, so a caller can walk its list while another thread changes
    // the table. The copy does not follow later changes and has to be fetched again.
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

// Returns a copy instead of a pointer, because a pointer into the list could dangle as soon as the
// lock is released.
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

// Changes memory only: SaveMaxCameraCount writes the value to the database, and the grid side is
// set on its own through SetGridSide.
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
    // The name must match exactly, case included; -1 means that no loaded type has it. Types must
    // have been loaded before.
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
    // The counterpart of FindGroupId: a negative ID and "NEW" stand for each other. An ID of 0 or
    // more that no loaded group has gives an empty text instead.
    if (groupId < 0) return "NEW";
    std::lock_guard lock(mutex_);
    for (const auto& group : groups_) {
        if (group.ID == groupId) return group.GroupName;
    }
    return {};
}

std::int32_t CDataManager::GetGroupForNewCamera() const {
    std::lock_guard lock(mutex_);
    // The size is compared as a signed 64-bit number, so the limit is not turned into an unsigned
    // value. With 16 cameras and a limit of 16 there is no group left for a new camera.
    if (groups_.empty() || static_cast<std::int64_t>(cameras_.size()) >= maxCameraCount_) return -1;
    return groups_.front().ID;
}

// Looks at the stored cameras; IsEntryMacUnique looks at the tree's entries, which may include
// cameras in no group. Both ignore case, whereas the lookups of an entry by MAC and channel
// compare exactly.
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

// Fills the entry from the row and leaves its tree item and dialog values as they are, so a caller
// that replaces an existing entry must carry those over. The password goes into pendingPassword
// too, because UpdateCameraEntry takes the password from there and would otherwise blank it.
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

// Compares the fields whose change is worth a save. Position, MAC, DVR channel and frame rate are
// left out, so two entries that differ only in those count as equal.
bool CDataManager::CameraEntriesDiffer(const CameraEntry& a, const CameraEntry& b) {
    return a.group != b.group || a.name != b.name || a.user != b.user || a.password != b.password ||
           a.address != b.address || a.port != b.port || a.commandPort != b.commandPort || a.type != b.type;
}

bool CDataManager::VerifyUserPassword(const common::UserRow& user, const std::string& typed) const {
    return hasher_.Verify(user.USER_PassWord, typed);
}

// Asks the database, not the rows in memory. The DVR channel belongs to the key, so several
// channels of one device can share an address and a port.
bool CDataManager::CameraExists(const std::string& address, std::int32_t port, std::int32_t dvrChannel) {
    CAdoRecordset rs(db_);
    return rs.Open("SELECT ID FROM VIEW_Camera WHERE CameraIP = ? AND CameraPort = ? AND CameraDVRCH = ?",
                   {address, std::int64_t{port}, std::int64_t{dvrChannel}}) &&
           !rs.IsEOF();
}

// Answers from the database and tells the user itself when the name is taken, so a caller that
// gets false needs no message of its own.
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
    // The scheme and the path are completed first, so the host always starts at character 7 and a
    // slash always follows it, whatever form the address came in.
    std::string url = address.starts_with("http://") ? address : "http://" + address;
    if (url.ends_with("/")) {
        url += "vdata.v";
    } else if (!url.ends_with("/vdata.v")) {
        url += "/vdata.v";
    }
    // A colon after the scheme's own ends the host (a port follows).
    std::size_t end = url.rfind(':');
    // For cam1:8080 the last colon is at 11, and characters 7 to 10 give cam1. For plain cam1 the
    // last colon is the scheme's own at 4, so the first slash from 7 on, again at 11, ends the
    // host.
    if (end == std::string::npos || end < 5) end = url.find('/', 7);
    if (end == std::string::npos || end < 7) return {};
    return url.substr(7, end - 7);
}

}  // namespace server

namespace server {

namespace {

// The first call only measures; the buffer then gets one byte more for the closing zero, which
// resize cuts off again. The arguments must fit the format as with printf, so texts are passed by
// c_str(). An error and an empty result both give an empty text.
std::string Format(const char* format, auto... values) {
    const int n = std::snprintf(nullptr, 0, format, values...);
    if (n <= 0) return {};
    std::string out(static_cast<std::size_t>(n) + 1, '\0');
    std::snprintf(out.data(), out.size(), format, values...);
    out.resize(static_cast<std::size_t>(n));
    return out;
}

// Widens a value to the 64-bit integer that the statement parameters are given as.
std::int64_t I64(std::int32_t value) { return value; }

}  // namespace

// Reads one character per hour, at twice the hour's number, which suits one-digit values parted by
// single characters. In "3 0 1 ..." hour 2 is character 4 and becomes 1. All 24 hours take 47
// characters; a text of 24 to 46 leaves its late hours at 0, and one below 24 gives 0 throughout.
// Characters other than 1 to 4 give 0.
std::array<std::int32_t, 24> ParseScheduleClock(const std::string& text) {
    std::array<std::int32_t, 24> hours{};
    if (text.size() < 24) return hours;
    for (std::size_t h = 0; h < 24; ++h) {
        const std::size_t at = 2 * h;
        const char c = at < text.size() ? text[at] : '\0';
        hours[h] = c >= '1' && c <= '4' ? c - '0' : 0;
    }
    return hours;
}

void CDataManager::SetHooks(StoreHooks hooks) {
    std::lock_guard lock(mutex_);
    hooks_ = std::move(hooks);
}

void CDataManager::SetCameraAccess(CameraAccess access) {
    std::lock_guard lock(mutex_);
    access_ = std::move(access);
}

void CDataManager::SetLogUser(const std::string& user) {
    std::lock_guard lock(mutex_);
    logUser_ = user;
}

std::string CDataManager::LogUser() const {
    std::lock_guard lock(mutex_);
    return logUser_;
}

// Callers work on this copy, so the hooks run without the lock and stay callable even if SetHooks
// replaces them meanwhile.
StoreHooks CDataManager::Hooks() const {
    std::lock_guard lock(mutex_);
    return hooks_;
}

// Called after the lists were changed and the lock released, so a receiver that reads users or
// permissions finds the new state.
void CDataManager::UserChanged(std::int32_t userId) const {
    if (const auto changed = Hooks().userChanged) changed(userId);
}

void CDataManager::Log(const std::string& line) const {
    const StoreHooks hooks = Hooks();
    if (hooks.log) hooks.log(line);
}

// Without a protector the result is empty, so a plain password never reaches the database by this
// way.
std::string CDataManager::ProtectPassword(const std::string& plain) const {
    return protector_ ? protector_->Protect(plain) : std::string();
}

bool CDataManager::SaveSysValue(const char* key, const std::string& value) {
    // Counts the rows the update met. Zero is no error but means that the key has no row yet.
    int changed = 0;
    if (!db_.Execute("UPDATE VIEW_SysSet SET SYS_KeyValue = ? WHERE SYS_KeyWord = ?", {value, std::string(key)},
                     &changed)) {
        return false;
    }
    // Upgraded databases may lack the row: it is added.
    return changed > 0 ||
           db_.Execute("INSERT INTO VIEW_SysSet (SYS_KeyWord, SYS_KeyValue) VALUES (?, ?)", {std::string(key), value});
}

bool CDataManager::SaveMaxCameraCount() {
    if (SaveSysValue("MaxCameraCount", std::to_string(MaxCameraCount()))) return true;
    Log(Format("User [%s] could not save the camera count", LogUser().c_str()));
    return false;
}

bool CDataManager::AddGroup(common::GroupRow& group) {
    // Works on a copy, so the caller's group stays as it was when the insert fails and gets the ID
    // and the cut name only on success.
    common::GroupRow row = group;
    row.GroupName = Fit(row.GroupName, 50);
    row.GroupEMapLevel = row.GroupEMapX = row.GroupEMapY = -1;
    if (!db_.Execute("INSERT INTO VIEW_Group (GroupName, GroupEMapLevel, GroupEMapX, GroupEMapY) VALUES (?, ?, ?, ?)",
                     {row.GroupName, I64(-1), I64(-1), I64(-1)})) {
        Log(Format("User [%s] could not add group [%s]", LogUser().c_str(), row.GroupName.c_str()));
        return false;
    }
    CAdoRecordset rs(db_);
    // The new ID is read back as the highest one in the table, so no other insert into it may come
    // between the two statements. AddUser, AddEMap and InsertCamera get their IDs the same way.
    if (rs.Open("SELECT ID FROM VIEW_Group ORDER BY ID DESC LIMIT 1") && !rs.IsEOF()) row.ID = Long(rs, "ID");
    {
        std::lock_guard lock(mutex_);
        groups_.push_back(row);
    }
    group = row;
    Log(Format("User [%s] add group is [%s]", LogUser().c_str(), row.GroupName.c_str()));
    return true;
}

// The database decides the result: a group that is not in memory still gives true, but no log
// line.
bool CDataManager::RenameGroup(const common::GroupRow& group) {
    const std::string name = Fit(group.GroupName, 50);
    if (!db_.Execute("UPDATE VIEW_Group SET GroupName = ? WHERE ID = ?", {name, I64(group.ID)})) {
        Log(Format("User [%s] could not modify group [%s]", LogUser().c_str(), name.c_str()));
        return false;
    }
    bool found = false;
    {
        std::lock_guard lock(mutex_);
        for (auto& row : groups_) {
            if (row.ID == group.ID) {
                row.GroupName = name;
                found = true;
            }
        }
    }
    if (found) Log(Format("User [%s] Modify group is [%s]", LogUser().c_str(), name.c_str()));
    return true;
}

bool CDataManager::DeleteGroup(const common::GroupRow& group) {
    {
        CAdoConnection::Transaction transaction(db_);
        // The group and the permissions on it go together or not at all. The block ends the
        // transaction before the cameras are deleted, each with a statement of its own.
        if (!transaction.Active() || !db_.Execute("DELETE FROM VIEW_Group WHERE ID = ?", {I64(group.ID)}) ||
            !db_.Execute("DELETE FROM USER_Permission WHERE GroupID = ?", {I64(group.ID)}) || !transaction.Commit()) {
            Log(Format("User [%s] could not delete group [%s]", LogUser().c_str(), group.GroupName.c_str()));
            return false;
        }
    }
    std::optional<common::GroupRow> removed;
    std::vector<common::CameraRow> members;
    {
        std::lock_guard lock(mutex_);
        const auto found = std::find_if(groups_.begin(), groups_.end(), [&](auto& g) { return g.ID == group.ID; });
        if (found != groups_.end()) {
            removed = *found;
            groups_.erase(found);
        }
        std::erase_if(permissions_, [&](const common::PermissionRow& p) { return p.GroupID == group.ID; });
        // The group's cameras are copied out, last one first, because DeleteCamera takes the lock
        // itself and erases from cameras_, which would upset a walk over that list.
        for (auto it = cameras_.rbegin(); it != cameras_.rend(); ++it) {
            if (it->GroupID == group.ID) members.push_back(*it);
        }
    }
    // The group was not in memory, so no camera is deleted along with it.
    if (!removed) return true;
    Log(Format("User [%s] delete group is [%s]", LogUser().c_str(), removed->GroupName.c_str()));
    bool ok = true;
    // The call stands before "&& ok" on purpose: the other way round, the first failure would keep
    // the remaining cameras from being deleted.
    for (const auto& camera : members) ok = DeleteCamera(camera) && ok;
    return ok;
}

// Writes the database only; the row in groups_ keeps its position until the groups are loaded
// again. SetCameraEMapPosition treats cameras in the same way.
bool CDataManager::SetGroupEMapPosition(const common::GroupRow& group) {
    if (db_.Execute("UPDATE VIEW_Group SET GroupEMapLevel = ?, GroupEMapX = ?, GroupEMapY = ? WHERE ID = ?",
                    {I64(group.GroupEMapLevel), I64(group.GroupEMapX), I64(group.GroupEMapY), I64(group.ID)})) {
        return true;
    }
    Log(Format("User [%s] could not place group [%s]", LogUser().c_str(), group.GroupName.c_str()));
    return false;
}

// Finds the lowest free position in the group. With 0, 1 and 3 taken, next grows to 2, and 3 is
// greater, so the gap 2 is the answer. The walk relies on the ORDER BY. Without gaps the result is
// one past the last position; an empty group or a failed query gives 0.
std::int32_t CDataManager::NextCameraPosition(std::int32_t groupId) {
    CAdoRecordset rs(db_);
    std::int32_t next = 0;
    if (!rs.Open("SELECT CameraPos FROM VIEW_Camera WHERE GroupID = ? ORDER BY CameraPos", {I64(groupId)})) return 0;
    for (; !rs.IsEOF(); rs.MoveNext()) {
        const std::int32_t position = Long(rs, "CameraPos");
        if (position > next) break;
        next = position + 1;
    }
    return next;
}

bool CDataManager::ProbeCamera(std::int32_t type, const std::string& address, std::int32_t port,
                               const std::string& user, const std::string& password) const {
    if (type < 0 || type > 3) return true;  // reached through other devices: nothing to probe
    // The functions are copied so that the lock is not held while a device is asked, which can
    // take seconds.
    CameraAccess access;
    {
        std::lock_guard lock(mutex_);
        access = access_;
    }
    // Without a probe function the camera counts as not reached, so it is not added.
    return access.probe && access.probe(type, address, port, user, password);
}

bool CDataManager::ReadCameraMac(common::CameraRow& row) {
    // For types outside 0 to 3 the MAC already in the row stays and counts as good; no device is
    // asked.
    if (row.CameraType < 0 || row.CameraType > 3) return true;
    CameraAccess access;
    {
        std::lock_guard lock(mutex_);
        access = access_;
    }
    if (!access.readMac) return false;
    std::string user = row.CameraUserName, password = row.CameraPassword;
    // Type 2 devices are asked with the common device account from the system settings, not with
    // the row's own. Only the local copies change, so the row keeps its account.
    if (row.CameraType == 2) ReadDeviceAccount(user, password);
    std::string mac;
    // On failure the function returns before the row is written, so the MAC it came with survives.
    if (!access.readMac(row.CameraType, row.CameraIP, row.CameraPort, user, password, mac)) return false;
    row.CameraMac = Fit(mac, 50);
    return true;
}

// Both ways of adding share InsertCamera and differ only in how they learn whether the device
// answers: here it is asked during the call.
bool CDataManager::AddCamera(common::CameraRow& camera) {
    return InsertCamera(camera, [this](const common::CameraRow& row) {
        return ProbeCamera(row.CameraType, row.CameraIP, row.CameraPort, row.CameraUserName, row.CameraPassword);
    });
}

// For a caller that has already tried the device: its answer is passed in, so nobody waits for the
// camera a second time.
bool CDataManager::AddProbedCamera(common::CameraRow& camera, bool reached) {
    return InsertCamera(camera, [reached](const common::CameraRow&) { return reached; });
}

bool CDataManager::InsertCamera(common::CameraRow& camera,
                                const std::function<bool(const common::CameraRow&)>& probe) {
    // A copy is filled and given back only at the end, so the caller's row is unchanged after a
    // refusal. The checks go from quick to slow: address taken, table full, and only then the
    // probe.
    common::CameraRow row = camera;
    if (CameraExists(row.CameraIP, row.CameraPort, row.CameraDVRCH)) {
        Tell(kStringAddressTaken,
             Format("%s:%d %s", row.CameraIP.c_str(), row.CameraPort, LoadLangString(kStringAddressTaken).c_str()));
        return false;
    }
    std::int32_t count = 0;
    {
        std::lock_guard lock(mutex_);
        count = static_cast<std::int32_t>(cameras_.size());
    }
    const std::int32_t maximum = MaxCameraCount();
    if (count >= maximum) {
        Tell(kStringOverMaximum, Format("%s:[%d] %s:[%d]", LoadLangString(kStringCameraCount).c_str(), count,
                                        LoadLangString(kStringOverMaximum).c_str(), maximum));
        return false;
    }
    if (!probe(row)) {
        Tell(kStringConnectFailed, Format("%s:%d %s", row.CameraIP.c_str(), row.CameraPort,
                                          LoadLangString(kStringConnectFailed).c_str()));
        return false;
    }
    // Chosen after the probe, so that a position found before a long wait is not already out of
    // date.
    row.CameraPos = NextCameraPosition(row.GroupID);
    // A new camera starts with fixed settings, whatever the caller's row held for them. They are
    // changed afterwards through the setters that work by channel.
    row.CameraFrameRate = 10;
    row.CameraRecordType = 1;
    row.CameraScheduleClock.clear();
    row.CameraDurationClock = 60;
    row.CameraPTZProtocol = 0;
    row.CameraPTZBaudRate = 9600;
    row.CameraPTZAddress = 0;
    row.CameraPTZType = 0;
    row.CameraPTZDirect = 0;
    // Cameras of types 0 and 1 are stored with channel 0, whatever the caller passed; the other
    // types keep the channel they came with.
    if (row.CameraType == 0 || row.CameraType == 1) row.CameraDVRCH = 0;
    if (row.CameraType >= 2 && row.CameraType <= 6) row.CameraRecordType = 0;
    row.CameraEMapLevel = -1;
    {
        std::lock_guard lock(mutex_);
        for (const auto& group : groups_) {
            if (group.ID == row.GroupID && group.GroupEMapLevel >= 1) row.CameraEMapLevel = -100;
        }
    }
    row.CameraEMapX = row.CameraEMapY = -1;
    // Values are bound by position, so the column list, the question marks and the value list must
    // keep the same order. Only the database gets the protected password; the row keeps the plain
    // one for use in memory.
    if (!db_.Execute("INSERT INTO VIEW_Camera (GroupID, CameraPos, CameraDVRCH, CameraIP, CameraPort, CmdPort, "
                     "CameraMac, CameraName, CameraUserName, CameraPassword, CameraType, CameraFrameRate, "
                     "CameraRecordType, CameraScheduleClock, CameraDurationClock, CameraPTZProtocol, "
                     "CameraPTZBaudRate, CameraPTZAddress, CameraPTZType, CameraPTZDirect, CameraEMapLevel, "
                     "CameraEMapX, CameraEMapY) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
                     "?, ?)",
                     {I64(row.GroupID), I64(row.CameraPos), I64(row.CameraDVRCH), row.CameraIP, I64(row.CameraPort),
                      I64(row.CmdPort), row.CameraMac, row.CameraName, row.CameraUserName,
                      ProtectPassword(row.CameraPassword), I64(row.CameraType), I64(row.CameraFrameRate),
                      I64(row.CameraRecordType), row.CameraScheduleClock, I64(row.CameraDurationClock),
                      I64(row.CameraPTZProtocol), I64(row.CameraPTZBaudRate), I64(row.CameraPTZAddress),
                      I64(row.CameraPTZType), I64(row.CameraPTZDirect), I64(row.CameraEMapLevel),
                      I64(row.CameraEMapX), I64(row.CameraEMapY)})) {
        Log(Format("User [%s] could not add Camera [%s:%d]", LogUser().c_str(), row.CameraIP.c_str(),
                   row.CameraPort));
        return false;
    }
    {
        CAdoRecordset rs(db_);
        if (rs.Open("SELECT ID FROM VIEW_Camera ORDER BY ID DESC LIMIT 1") && !rs.IsEOF()) row.ID = Long(rs, "ID");
    }
    // The rows hold fields of fixed width.
    row.CameraUserName = Fit(row.CameraUserName, 20);
    // The same cut that LoadCameras makes, so user name and password in memory match what a fresh
    // load would give. The insert above got them uncut.
    row.CameraPassword = Fit(row.CameraPassword, 20);
    const StoreHooks hooks = Hooks();
    // The hook gets the row with its new ID but runs before the row is in cameras_, so it must
    // work from its argument and not look the camera up. A negative answer means no channel.
    const std::int32_t channel = hooks.bindNewCamera ? hooks.bindNewCamera(row) : -1;
    {
        // Row and binding appear together, so no reader finds the camera without the channel it
        // was given.
        std::lock_guard lock(mutex_);
        cameras_.push_back(row);
        if (channel >= 0) cameraChannels_[row.ID] = channel;
    }
    // Hands back the ID, position, channel and start settings; the entry saver copies the first
    // three into its tree entry.
    camera = row;
    Log(Format("User [%s] add Camera the ip address is [%s:%d]", LogUser().c_str(), row.CameraIP.c_str(),
               row.CameraPort));
    // Comes last, so that a listener that fetches the cameras finds the new one.
    if (hooks.camerasChanged) hooks.camerasChanged();
    return true;
}

bool CDataManager::UpdateCamera(const common::CameraRow& camera) {
    // The row is found by ID, and only the columns named here are written. Frame rate, recording,
    // PTZ and map values have setters of their own.
    if (!db_.Execute("UPDATE VIEW_Camera SET GroupID = ?, CameraPos = ?, CameraDVRCH = ?, CameraIP = ?, "
                     "CameraPort = ?, CmdPort = ?, CameraMac = ?, CameraName = ?, CameraUserName = ?, "
                     "CameraPassword = ?, CameraType = ? WHERE ID = ?",
                     {I64(camera.GroupID), I64(camera.CameraPos), I64(camera.CameraDVRCH), camera.CameraIP,
                      I64(camera.CameraPort), I64(camera.CmdPort), camera.CameraMac, camera.CameraName,
                      camera.CameraUserName, ProtectPassword(camera.CameraPassword), I64(camera.CameraType),
                      I64(camera.ID)})) {
        Log(Format("User [%s] could not modify Camera [%s]", LogUser().c_str(), camera.CameraIP.c_str()));
        return false;
    }
    std::optional<common::CameraRow> updated;
    bool reconnect = false;
    std::int32_t channel = -1;
    {
        std::lock_guard lock(mutex_);
        for (auto& row : cameras_) {
            if (row.ID != camera.ID) continue;
            // Compared before the row is overwritten. Only what is needed to reach the camera
            // counts: a new name, group or position does not disturb a running channel.
            reconnect = row.CameraIP != camera.CameraIP || row.CameraUserName != camera.CameraUserName ||
                        row.CameraPassword != camera.CameraPassword || row.CameraPort != camera.CameraPort ||
                        row.CameraType != camera.CameraType;
            // The columns this update leaves alone keep their values, as in the database.
            common::CameraRow next = row;
            next.GroupID = camera.GroupID;
            next.CameraPos = camera.CameraPos;
            next.CameraDVRCH = camera.CameraDVRCH;
            next.CameraIP = camera.CameraIP;
            next.CameraPort = camera.CameraPort;
            next.CmdPort = camera.CmdPort;
            next.CameraMac = camera.CameraMac;
            next.CameraName = camera.CameraName;
            next.CameraUserName = Fit(camera.CameraUserName, 20);
            next.CameraPassword = Fit(camera.CameraPassword, 20);
            next.CameraType = camera.CameraType;
            row = next;
            updated = next;
            const auto bound = cameraChannels_.find(row.ID);
            channel = bound == cameraChannels_.end() ? -1 : bound->second;
        }
    }
    // The database was changed but the camera is not in memory, so there is no channel or list to
    // tell anyone about.
    if (!updated) return true;
    const StoreHooks hooks = Hooks();
    // The hook gets the updated copy and not a reference into cameras_, which another thread could
    // change now that the lock is released.
    if (reconnect && channel >= 0 && hooks.sourceChanged) hooks.sourceChanged(channel, *updated);
    Log(Format("User [%s] modify Camera the ip address is [%s]", LogUser().c_str(), camera.CameraIP.c_str()));
    if (hooks.camerasChanged) hooks.camerasChanged();
    return true;
}

// Removes the stored camera, its row and its channel binding. The tree's entry is not touched
// here; RemoveCameraEntry drops that one.
bool CDataManager::DeleteCamera(const common::CameraRow& camera) {
    if (!db_.Execute("DELETE FROM VIEW_Camera WHERE ID = ?", {I64(camera.ID)})) {
        Log(Format("User [%s] could not delete Camera [%s:%d]", LogUser().c_str(), camera.CameraIP.c_str(),
                   camera.CameraPort));
        return false;
    }
    std::optional<common::CameraRow> removed;
    std::int32_t channel = -1;
    {
        std::lock_guard lock(mutex_);
        const auto found = std::find_if(cameras_.begin(), cameras_.end(), [&](auto& c) { return c.ID == camera.ID; });
        if (found != cameras_.end()) {
            // Copied before the erase, which invalidates the iterator; the log line further down
            // still needs address and port.
            removed = *found;
            cameras_.erase(found);
            const auto bound = cameraChannels_.find(camera.ID);
            if (bound != cameraChannels_.end()) {
                channel = bound->second;
                cameraChannels_.erase(bound);
            }
        }
    }
    if (!removed) return true;
    Log(Format("User [%s] delete Camera the ip address is [%s:%d]", LogUser().c_str(), removed->CameraIP.c_str(),
               removed->CameraPort));
    const StoreHooks hooks = Hooks();
    // The binding is already gone at this point, so a channel that is freed and given out again
    // cannot be mistaken for this camera's.
    if (channel >= 0 && hooks.freeChannel) hooks.freeChannel(channel);
    if (hooks.camerasChanged) hooks.camerasChanged();
    return true;
}

bool CDataManager::SetCameraFrameRate(std::int32_t channel, std::int32_t frameRate) {
    std::int32_t id = -1;
    {
        std::lock_guard lock(mutex_);
        // The map leads from camera to channel, so the camera of a channel is found by walking it.
        // A channel without a camera leaves -1, and nothing is written.
        for (const auto& [cameraId, bound] : cameraChannels_) {
            if (bound == channel) id = cameraId;
        }
    }
    if (id < 0) return false;
    if (!db_.Execute("UPDATE VIEW_Camera SET CameraFrameRate = ? WHERE ID = ?", {I64(frameRate), I64(id)})) {
        Log(Format("User [%s] could not set the frame rate of channel %d", LogUser().c_str(), channel));
        return false;
    }
    std::lock_guard lock(mutex_);
    for (auto& row : cameras_) {
        if (row.ID != id) continue;
        row.CameraFrameRate = frameRate;
        for (auto& entry : cameraEntries_) {
            // The tree entry holds a frame rate of its own and has to follow, or the device tree
            // would go on with the old value.
            if (entry.mac == row.CameraMac && entry.dvrChannel == row.CameraDVRCH) entry.frameRate = frameRate;
        }
    }
    return true;
}

bool CDataManager::SetCameraRecordSettings(std::int32_t channel, std::int32_t recordType,
                                           const std::string& schedule, std::int32_t durationSeconds) {
    std::int32_t id = -1;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [cameraId, bound] : cameraChannels_) {
            if (bound == channel) id = cameraId;
        }
    }
    if (id < 0) return false;
    // The schedule is written whole, while the copy in memory is cut to 49 bytes. That is enough
    // for 24 one-digit hours with blanks between them, which take 47.
    if (!db_.Execute(
            "UPDATE VIEW_Camera SET CameraRecordType = ?, CameraScheduleClock = ?, CameraDurationClock = ? WHERE ID = ?",
            {I64(recordType), schedule, I64(durationSeconds), I64(id)})) {
        Log(Format("User [%s] could not set the record settings of channel %d", LogUser().c_str(), channel));
        return false;
    }
    {
        std::lock_guard lock(mutex_);
        for (auto& row : cameras_) {
            if (row.ID != id) continue;
            row.CameraRecordType = recordType;
            row.CameraScheduleClock = Fit(schedule, 50);
            row.CameraDurationClock = durationSeconds;
        }
    }
    const StoreHooks hooks = Hooks();
    // Called once memory holds the new settings and the lock is free, so a channel that starts
    // again can read them.
    if (hooks.reconnect) hooks.reconnect(channel);
    return true;
}

bool CDataManager::SetCameraPtz(std::int32_t channel, std::int32_t protocol, std::int32_t baudRate,
                                std::int32_t address, std::int32_t domeType, std::int32_t direction) {
    std::int32_t id = -1;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [cameraId, bound] : cameraChannels_) {
            if (bound == channel) id = cameraId;
        }
    }
    if (id < 0) return false;
    // Database first, then the same five values in memory. Unlike the record settings, this change
    // makes the channel neither reconnect nor hear of it through a hook.
    if (!db_.Execute("UPDATE VIEW_Camera SET CameraPTZProtocol = ?, CameraPTZBaudRate = ?, CameraPTZAddress = ?, "
                     "CameraPTZType = ?, CameraPTZDirect = ? WHERE ID = ?",
                     {I64(protocol), I64(baudRate), I64(address), I64(domeType), I64(direction), I64(id)})) {
        Log(Format("User [%s] could not set the PTZ of channel %d", LogUser().c_str(), channel));
        return false;
    }
    std::lock_guard lock(mutex_);
    for (auto& row : cameras_) {
        if (row.ID != id) continue;
        row.CameraPTZProtocol = protocol;
        row.CameraPTZBaudRate = baudRate;
        row.CameraPTZAddress = address;
        row.CameraPTZType = domeType;
        row.CameraPTZDirect = direction;
    }
    return true;
}

bool CDataManager::SetCameraEMapPosition(const common::CameraRow& row) {
    if (db_.Execute("UPDATE VIEW_Camera SET CameraEMapLevel = ?, CameraEMapX = ?, CameraEMapY = ? WHERE ID = ?",
                    {I64(row.CameraEMapLevel), I64(row.CameraEMapX), I64(row.CameraEMapY), I64(row.ID)})) {
        return true;
    }
    Log(Format("User [%s] could not place Camera [%s]", LogUser().c_str(), row.CameraIP.c_str()));
    return false;
}

bool CDataManager::AddCameraEntry(const CameraEntry& entry) {
    std::int32_t channel = -1;
    {
        std::lock_guard lock(mutex_);
        for (const auto& e : cameraEntries_) {
            // MAC and DVR channel together are the key: a second entry of the same pair is
            // refused, while the channels of one device sit side by side under one MAC.
            if (e.mac == entry.mac && e.dvrChannel == entry.dvrChannel) return false;
        }
        cameraEntries_.push_back(entry);
        for (const auto& row : cameras_) {
            if (row.CameraMac == entry.mac && row.CameraDVRCH == entry.dvrChannel) {
                const auto bound = cameraChannels_.find(row.ID);
                if (bound != cameraChannels_.end()) channel = bound->second;
            }
        }
    }
    // The entry is added, but no player channel belongs to the camera, so there is no one to tell.
    if (channel < 0) return true;
    const StoreHooks hooks = Hooks();
    // The address is that of the caller's entry, so a hook must copy what it wants to keep beyond
    // the call.
    if (hooks.entryChanged) hooks.entryChanged(channel, &entry);
    // The channel may have connected before its entry came in; the tree item then gets its image
    // at once.
    if (hooks.channelConnected && hooks.channelConnected(channel) && hooks.treeImage) {
        hooks.treeImage(entry.treeItem, 3);
    }
    return true;
}

bool CDataManager::SetPendingPassword(const std::string& mac, std::int32_t dvrChannel, const std::string& password) {
    std::lock_guard lock(mutex_);
    const auto found = std::find_if(cameraEntries_.begin(), cameraEntries_.end(), [&](const CameraEntry& e) {
        return e.mac == mac && e.dvrChannel == dvrChannel;
    });
    if (found == cameraEntries_.end()) return false;
    // Only remembered here. It becomes the password in use when UpdateCameraEntry is called with
    // an entry that carries it.
    found->pendingPassword = password;
    return true;
}

bool CDataManager::UpdateCameraEntry(CameraEntry entry) {
    // The pending password always wins, so a caller that sets only the password field sees it
    // replaced. The entry is taken by value to allow this change.
    entry.password = entry.pendingPassword;
    std::int32_t channel = -1;
    {
        std::lock_guard lock(mutex_);
        const auto found = std::find_if(cameraEntries_.begin(), cameraEntries_.end(), [&](const CameraEntry& e) {
            return e.mac == entry.mac && e.dvrChannel == entry.dvrChannel;
        });
        if (found == cameraEntries_.end()) return false;
        *found = entry;
        for (const auto& row : cameras_) {
            if (row.CameraMac == entry.mac && row.CameraDVRCH == entry.dvrChannel) {
                const auto bound = cameraChannels_.find(row.ID);
                if (bound != cameraChannels_.end()) channel = bound->second;
            }
        }
    }
    const StoreHooks hooks = Hooks();
    // A camera in no group is reported as null, which tells the channel that it has no entry any
    // more.
    if (channel >= 0 && hooks.entryChanged) hooks.entryChanged(channel, entry.group < 0 ? nullptr : &entry);
    // The label depends on name, position, type and channel, and is renewed even when no player
    // channel is bound.
    if (hooks.treeLabel) hooks.treeLabel(entry.treeItem, CameraEntryLabel(entry));
    return true;
}

// For name Gate at position 2: type 2 with channel 0 gives NO-03-CH-01-Gate, type 0 gives
// NO-03-Gate. A negative position gives NEW-Gate for any type, because it is tested first.
std::string CDataManager::CameraEntryLabel(const CameraEntry& entry) {
    if (entry.position < 0) return Format("NEW-%s", entry.name.c_str());
    if (entry.type >= 2 && entry.type <= 6) {
        return Format("NO-%02d-CH-%02d-%s", entry.position + 1, entry.dvrChannel + 1, entry.name.c_str());
    }
    if (entry.type == 0 || entry.type == 1 || entry.type == 7) {
        return Format("NO-%02d-%s", entry.position + 1, entry.name.c_str());
    }
    return {};  // a type the server does not know
}

// Takes the entry from memory only. The stored camera and its channel binding stay, and no hook is
// called.
bool CDataManager::RemoveCameraEntry(const std::string& mac, std::int32_t dvrChannel) {
    std::lock_guard lock(mutex_);
    const auto found = std::find_if(cameraEntries_.begin(), cameraEntries_.end(), [&](const CameraEntry& e) {
        return e.mac == mac && e.dvrChannel == dvrChannel;
    });
    if (found == cameraEntries_.end()) return false;
    cameraEntries_.erase(found);
    return true;
}

std::int32_t CDataManager::AnnouncedGroupId() const {
    std::lock_guard lock(mutex_);
    return announcedGroupId_;
}

void CDataManager::SetAnnouncedGroupId(std::int32_t groupId) {
    std::lock_guard lock(mutex_);
    announcedGroupId_ = groupId;
}

void CDataManager::SetCameraChannel(std::int32_t cameraId, std::int32_t channel) {
    std::lock_guard lock(mutex_);
    // A negative channel removes the binding instead of being stored. The map therefore holds no
    // negative channel, and -1 from CameraChannel can only mean "not bound".
    if (channel < 0) {
        cameraChannels_.erase(cameraId);
    } else {
        cameraChannels_[cameraId] = channel;
    }
}

std::int32_t CDataManager::CameraChannel(std::int32_t cameraId) const {
    std::lock_guard lock(mutex_);
    const auto bound = cameraChannels_.find(cameraId);
    return bound == cameraChannels_.end() ? -1 : bound->second;
}

bool CDataManager::ReadCameraAccount(std::int32_t cameraId, std::string& user, std::string& password) {
    // Read from the database and not from cameras_, where user name and password are cut to their
    // field width.
    CAdoRecordset rs(db_);
    if (!rs.Open("SELECT CameraUserName, CameraPassword FROM VIEW_Camera WHERE ID = ?", {I64(cameraId)}) ||
        rs.IsEOF()) {
        return false;
    }
    std::string stored;
    rs.GetFieldString("CameraUserName", user);
    rs.GetFieldString("CameraPassword", stored);
    // Cleared first, so that without a protector the caller gets an empty password and not the
    // text it passed in.
    password.clear();
    if (!common::CPasswordProtector::IsProtected(stored)) {
        password = stored;
    } else if (protector_) {
        protector_->Unprotect(stored, password);
    }
    return true;
}

void CDataManager::ReadDeviceAccount(std::string& user, std::string& password) {
    // Both outputs are set before the query, so a failed query or a missing key leaves usable
    // defaults.
    user = "admin";
    password.clear();
    CAdoRecordset rs(db_);
    if (!rs.Open("SELECT SYS_KeyWord, SYS_KeyValue FROM VIEW_SysSet WHERE SYS_KeyWord = ? OR SYS_KeyWord = ?",
                 {std::string(kDeviceUserKey), std::string(kDevicePasswordKey)})) {
        return;
    }
    for (; !rs.IsEOF(); rs.MoveNext()) {
        std::string key, value;
        rs.GetFieldString("SYS_KeyWord", key);
        rs.GetFieldString("SYS_KeyValue", value);
        if (key == kDeviceUserKey) user = value;
        // The stored password is opened only with a protector; without one it stays empty and the
        // protected text is not handed out.
        if (key == kDevicePasswordKey && protector_) protector_->Unprotect(value, password);
    }
}

bool CDataManager::SaveDeviceAccount(const std::string& user, const std::string& password) {
    // Refused before either value is written, as the password would have no protected form to
    // store.
    if (!protector_) return false;
    return SaveSysValue(kDeviceUserKey, user) && SaveSysValue(kDevicePasswordKey, protector_->Protect(password));
}


namespace {

// Group 0 and every negative group count as administrators; groups from 1 up do not. The rules on
// the last administrator in UpdateUser and DeleteUser rest on this.
bool IsAdministrator(const common::UserRow& user) { return user.USER_Group <= 0; }

}  // namespace

bool CDataManager::AddUser(common::UserRow& user) {
    common::UserRow row = user;
    row.USER_UserName = Fit(row.USER_UserName, 50);
    // Tested before hashing, because the hash of an empty password need not be empty and would
    // slip past the check below.
    if (row.USER_PassWord.empty()) {
        Log(Format("User [%s] could not add a User [%s]: empty password", LogUser().c_str(), row.USER_UserName.c_str()));
        return false;
    }
    // From here on the row holds the hash in place of the typed password. Database, memory and the
    // caller's row all get this form. An empty hash means failure and is caught with the failed
    // insert.
    row.USER_PassWord = hasher_.Hash(row.USER_PassWord);
    if (row.USER_PassWord.empty() ||
        !db_.Execute("INSERT INTO USER_Infor (USER_Group, USER_UserName, USER_PassWord) VALUES (?, ?, ?)",
                     {I64(row.USER_Group), row.USER_UserName, row.USER_PassWord})) {
        Log(Format("User [%s] could not add a User [%s]", LogUser().c_str(), row.USER_UserName.c_str()));
        return false;
    }
    CAdoRecordset rs(db_);
    if (rs.Open("SELECT ID FROM USER_Infor ORDER BY ID DESC LIMIT 1") && !rs.IsEOF()) row.ID = Long(rs, "ID");
    {
        std::lock_guard lock(mutex_);
        users_.push_back(row);
    }
    user = row;
    Log(Format("User [%s] add a User is [%s]", LogUser().c_str(), row.USER_UserName.c_str()));
    return true;
}

bool CDataManager::UpdateUser(const common::UserRow& user, PasswordField field) {
    common::UserRow row = user;
    row.USER_UserName = Fit(row.USER_UserName, 50);
    bool lastAdministrator = false;
    {
        std::lock_guard lock(mutex_);
        const auto current = std::find_if(users_.begin(), users_.end(), [&](auto& u) { return u.ID == row.ID; });
        // The caller's row need not carry the hash: when the password is not being changed, the
        // one in memory is taken, so that the update below writes it back unchanged.
        if (field == PasswordField::Stored && current != users_.end()) row.USER_PassWord = current->USER_PassWord;
        // The last administrator keeps the right.
        lastAdministrator = current != users_.end() && IsAdministrator(*current) && !IsAdministrator(row) &&
                            std::count_if(users_.begin(), users_.end(), IsAdministrator) == 1;
    }
    if (lastAdministrator) {
        Log(Format("User [%s] could not modify User [%s]: the last administrator", LogUser().c_str(),
                   row.USER_UserName.c_str()));
        return false;
    }
    if (field == PasswordField::NewlyTyped) {
        if (row.USER_PassWord.empty()) {
            Log(Format("User [%s] could not modify User [%s]: empty password", LogUser().c_str(),
                       row.USER_UserName.c_str()));
            return false;
        }
        // Hashed outside the lock, so other threads do not wait for it. It must happen only for a
        // typed password, as hashing a stored hash again would lock the user out.
        row.USER_PassWord = hasher_.Hash(row.USER_PassWord);
    }
    // The guard also covers a kept password that turned out empty: no user is ever written without
    // a hash.
    if (row.USER_PassWord.empty() ||
        !db_.Execute("UPDATE USER_Infor SET USER_Group = ?, USER_UserName = ?, USER_PassWord = ? WHERE ID = ?",
                     {I64(row.USER_Group), row.USER_UserName, row.USER_PassWord, I64(row.ID)})) {
        Log(Format("User [%s] could not modify User [%s]", LogUser().c_str(), row.USER_UserName.c_str()));
        return false;
    }
    bool found = false;
    {
        std::lock_guard lock(mutex_);
        for (auto& held : users_) {
            if (held.ID == row.ID) {
                held = row;
                found = true;
                break;
            }
        }
    }
    // Told even when the user was not in memory, because the database row may have changed all the
    // same.
    UserChanged(row.ID);
    if (found) Log(Format("User [%s] Modify a User is [%s]", LogUser().c_str(), row.USER_UserName.c_str()));
    return true;
}

bool CDataManager::DeleteUser(const common::UserRow& user) {
    std::string lastAdministrator;
    {
        std::lock_guard lock(mutex_);
        const auto current = std::find_if(users_.begin(), users_.end(), [&](auto& u) { return u.ID == user.ID; });
        // Only an administrator who is the single one left is held back; with two of them either
        // may go, and other users are not restricted.
        if (current != users_.end() && IsAdministrator(*current) &&
            std::count_if(users_.begin(), users_.end(), IsAdministrator) == 1)
            lastAdministrator = current->USER_UserName;
    }
    if (!lastAdministrator.empty()) {
        Log(Format("User [%s] could not delete User [%s]: the last administrator", LogUser().c_str(),
                   lastAdministrator.c_str()));
        return false;
    }
    {
        CAdoConnection::Transaction transaction(db_);
        // User and permissions go together or not at all, so no permission is left behind for an
        // ID without a user. Memory follows only after the commit.
        if (!transaction.Active() || !db_.Execute("DELETE FROM USER_Infor WHERE ID = ?", {I64(user.ID)}) ||
            !db_.Execute("DELETE FROM USER_Permission WHERE UserID = ?", {I64(user.ID)}) || !transaction.Commit()) {
            Log(Format("User [%s] could not delete User [%s]", LogUser().c_str(), user.USER_UserName.c_str()));
            return false;
        }
    }
    std::optional<common::UserRow> removed;
    {
        std::lock_guard lock(mutex_);
        const auto found = std::find_if(users_.begin(), users_.end(), [&](auto& u) { return u.ID == user.ID; });
        if (found != users_.end()) {
            removed = *found;
            users_.erase(found);
        }
        std::erase_if(permissions_, [&](const common::PermissionRow& p) { return p.UserID == user.ID; });
    }
    UserChanged(user.ID);
    // The log takes the name from the removed row, so it is right even if the caller filled in
    // nothing but the ID.
    if (removed) Log(Format("User [%s] delete a User is [%s]", LogUser().c_str(), removed->USER_UserName.c_str()));
    return true;
}

bool CDataManager::AddPermission(const common::PermissionRow& permission) {
    // The pair is added without looking whether it is already held, so the caller should ask only
    // for groups the user lacks.
    if (!db_.Execute("INSERT INTO USER_Permission (UserID, GroupID) VALUES (?, ?)",
                     {I64(permission.UserID), I64(permission.GroupID)})) {
        Log(Format("User [%s] could not grant group %d to user %d", LogUser().c_str(), permission.GroupID,
                   permission.UserID));
        return false;
    }
    {
        std::lock_guard lock(mutex_);
        permissions_.push_back(permission);
    }
    UserChanged(permission.UserID);
    return true;
}

bool CDataManager::DeletePermission(const common::PermissionRow& permission) {
    if (!db_.Execute("DELETE FROM USER_Permission WHERE UserID = ? AND GroupID = ?",
                     {I64(permission.UserID), I64(permission.GroupID)})) {
        Log(Format("User [%s] could not take group %d from user %d", LogUser().c_str(), permission.GroupID,
                   permission.UserID));
        return false;
    }
    {
        std::lock_guard lock(mutex_);
        // Every row of the pair left the database, so every copy leaves memory.
        std::erase(permissions_, permission);
    }
    UserChanged(permission.UserID);
    return true;
}

void CDataManager::SetEMapFolder(const std::string& folder) {
    std::lock_guard lock(mutex_);
    emapFolder_ = folder;
}

std::string CDataManager::EMapPicturePath(std::int32_t mapId) const {
    std::lock_guard lock(mutex_);
    // Map 7 in folder maps has the picture maps/7.jpg. Without a folder the path is empty, and
    // callers must test for that before they touch a file.
    return emapFolder_.empty() ? std::string() : emapFolder_ + "/" + std::to_string(mapId) + ".jpg";
}

bool CDataManager::AddEMap(common::EMapRow& map) {
    common::EMapRow row = map;
    row.EMapName = Fit(row.EMapName, 50);
    if (!db_.Execute("INSERT INTO VIEW_EMap (ParentID, EMapName, EMapLevel, EMapX, EMapY) VALUES (?, ?, ?, ?, ?)",
                     {I64(row.ParentID), row.EMapName, I64(row.EMapLevel), I64(row.EMapX), I64(row.EMapY)})) {
        Log(Format("User [%s] could not add e-map [%s]", LogUser().c_str(), row.EMapName.c_str()));
        return false;
    }
    CAdoRecordset rs(db_);
    if (rs.Open("SELECT ID FROM VIEW_EMap ORDER BY ID DESC LIMIT 1") && !rs.IsEOF()) row.ID = Long(rs, "ID");
    {
        std::lock_guard lock(mutex_);
        emaps_.push_back(row);
    }
    map = row;
    // Called with the finished row, since the picture's file name is built from the ID that the
    // database has just given out.
    if (const auto added = Hooks().emapAdded) added(row);
    return true;
}

bool CDataManager::UpdateEMap(const common::EMapRow& map) {
    const std::string name = Fit(map.EMapName, 50);
    // The result speaks for the database alone: a map that is not in memory still gives true.
    if (!db_.Execute("UPDATE VIEW_EMap SET EMapName = ?, EMapX = ?, EMapY = ? WHERE ID = ?",
                     {name, I64(map.EMapX), I64(map.EMapY), I64(map.ID)})) {
        Log(Format("User [%s] could not modify e-map [%s]", LogUser().c_str(), name.c_str()));
        return false;
    }
    std::lock_guard lock(mutex_);
    for (auto& held : emaps_) {
        if (held.ID == map.ID) {
            // Parent and level stay: a map is never moved by an update.
            held.EMapName = name;
            held.EMapX = map.EMapX;
            held.EMapY = map.EMapY;
            break;
        }
    }
    return true;
}

bool CDataManager::DeleteEMap(std::int32_t mapId) {
    // The whole subtree is collected first, so removing rows never makes the
    // walk skip one.
    std::vector<std::int32_t> doomed{mapId};
    {
        std::lock_guard lock(mutex_);
        // The list grows while it is walked, so children of children are reached too: with 2 and 3
        // under 1, and 4 under 2, it becomes 1, 2, 3, 4. An index is used because push_back may
        // move the elements.
        for (std::size_t at = 0; at < doomed.size(); ++at) {
            for (const auto& map : emaps_) {
                // A map that names itself as parent, or a ring of maps, is taken only once;
                // otherwise the walk would not end.
                if (map.ParentID == doomed[at] && map.ID != doomed[at] &&
                    std::find(doomed.begin(), doomed.end(), map.ID) == doomed.end())
                    doomed.push_back(map.ID);
            }
        }
    }
    {
        CAdoConnection::Transaction transaction(db_);
        bool ok = transaction.Active();
        // After the first failure "ok &&" skips the remaining statements, and the commit is not
        // tried, so the subtree goes as a whole or stays.
        for (const std::int32_t id : doomed) ok = ok && db_.Execute("DELETE FROM VIEW_EMap WHERE ID = ?", {I64(id)});
        if (!ok || !transaction.Commit()) {
            Log(Format("User [%s] could not delete e-map %d", LogUser().c_str(), mapId));
            return false;
        }
    }
    // Rows and pictures are dropped only after the commit, so a failed delete keeps every picture.
    // The lock is taken per map and released before EMapPicturePath, which takes it itself.
    for (const std::int32_t id : doomed) {
        bool held = false;
        {
            std::lock_guard lock(mutex_);
            held = std::erase_if(emaps_, [&](const common::EMapRow& map) { return map.ID == id; }) > 0;
        }
        // A missing picture is no error.
        if (held) {
            const std::string picture = EMapPicturePath(id);
            // Only pictures of maps that were held in memory are removed, so an unknown ID deletes
            // no file.
            if (!picture.empty()) ::unlink(picture.c_str());
        }
    }
    return true;
}

}  // namespace server
