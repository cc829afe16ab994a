/*
 * Checks logins against the stored users and decides which rows and record files a user gets. A
 * session first finds the user with FindLogin or FindRememberedLogin, then takes a Rights value
 * from RightsOf and hands it to the filters. MaySee is the one rule for cameras, and the record
 * file lookup goes through it too, by way of Cameras. Rights is a snapshot: a later change of
 * permissions shows after RightsOf is called again.
 */
#include "server/RemoteAccess.h"

#include "platform/AsciiText.h"

#include <chrono>
#include <cstdlib>

namespace server {

std::string TrimBlanks(const std::string& text) {
    const char* blanks = " \t\r\n\v\f";
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

CRemoteAccess::CRemoteAccess(CDataManager& data, CLoginGate& gate, RemoteAccessSettings settings, LogLine log)
    : data_(data), gate_(gate), settings_(std::move(settings)), log_(std::move(log)) {}

void CRemoteAccess::Log(const std::string& line) const {
    if (log_) log_(line);
}

// A wrong password does not end the search, so when two users have the same trimmed name, both are
// tried. The gate receives the store's password check as a callback.
std::optional<common::UserRow> CRemoteAccess::FindLogin(const std::string& typedName,
                                                        const std::string& typedPassword) {
    const std::string name = TrimBlanks(typedName);
    const std::string password = TrimBlanks(typedPassword);
    if (password.empty()) return std::nullopt;
    for (const auto& user : data_.Users()) {
        if (TrimBlanks(user.USER_UserName) != name) continue;
        if (gate_.Verify(user, password, [&] { return data_.VerifyUserPassword(user, password); })) return user;
    }
    return std::nullopt;
}

// Asks the gate alone and never calls the store's password check.
std::optional<common::UserRow> CRemoteAccess::FindRememberedLogin(const std::string& typedName,
                                                                  const std::string& typedPassword) {
    const std::string name = TrimBlanks(typedName);
    const std::string password = TrimBlanks(typedPassword);
    if (password.empty()) return std::nullopt;
    for (const auto& user : data_.Users()) {
        if (TrimBlanks(user.USER_UserName) != name) continue;
        if (gate_.IsRemembered(user, password)) return user;
    }
    return std::nullopt;
}

std::optional<CRemoteAccess::Rights> CRemoteAccess::RightsOf(std::int32_t userId) const {
    for (const auto& user : data_.Users()) {
        if (user.ID != userId) continue;
        Rights rights;
        rights.user = user;
        // For an administrator the group set stays empty, so code that filters by groups has to
        // test this flag first.
        rights.administrator = user.USER_Group <= 0;
        if (!rights.administrator)
            for (const auto& permission : data_.Permissions())
                if (permission.UserID == userId) rights.groups.insert(permission.GroupID);
        return rights;
    }
    return std::nullopt;
}

bool CRemoteAccess::MaySee(const Rights& rights, const common::CameraRow& camera) const {
    return rights.administrator || rights.groups.count(camera.GroupID) != 0;
}

// Works on the list obtained from the store and erases what the user may not see; administrators
// get it whole.
std::vector<common::GroupRow> CRemoteAccess::Groups(const Rights& rights) const {
    auto groups = data_.Groups();
    if (!rights.administrator)
        std::erase_if(groups, [&](const common::GroupRow& group) { return rights.groups.count(group.ID) == 0; });
    return groups;
}

std::vector<common::CameraRow> CRemoteAccess::Cameras(const Rights& rights) const {
    auto cameras = data_.Cameras();
    std::erase_if(cameras, [&](const common::CameraRow& camera) { return !MaySee(rights, camera); });
    return cameras;
}

std::vector<common::PermissionRow> CRemoteAccess::Permissions(const Rights& rights) const {
    auto permissions = data_.Permissions();
    if (!rights.administrator)
        std::erase_if(permissions,
                      [&](const common::PermissionRow& permission) { return permission.UserID != rights.user.ID; });
    return permissions;
}

// A camera that does not exist and one the user may not see give the same nullopt, so the caller
// cannot tell them apart.
std::optional<common::CameraRow> CRemoteAccess::FindCamera(const Rights& rights, std::int32_t cameraId) const {
    auto camera = data_.FindCamera(cameraId);
    if (!camera || !MaySee(rights, *camera)) return std::nullopt;
    return camera;
}

// Turns a record key into a path. "iepbcam:8000:500.x" gives address "cam", port 8000 and time
// 500; a missing separator or a number without digits gives an empty result. The caller has made
// sure that the text has at least the four prefix characters.
std::string CRemoteAccess::ResolveRecordKey(const Rights& rights, const std::string& text) {
    // "iepb<address>:<port>:<time>.<anything>"
    const auto colon = text.find(':', 4);
    if (colon == std::string::npos) return {};
    const std::string address = text.substr(4, colon - 4);
    const char* cursor = text.c_str() + colon + 1;
    char* end = nullptr;
    const long port = std::strtol(cursor, &end, 10);
    // strtol leaves end at cursor when it read no digits, so an empty port is refused instead of
    // passing as 0.
    if (end == cursor || *end != ':') return {};
    cursor = end + 1;
    const long long time = std::strtoll(cursor, &end, 10);
    if (end == cursor || *end != '.') return {};
    // The upper end of the search range, in seconds since the epoch like the time in the key.
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    std::string path;
    // The last camera in table order that has a file from that time on decides.
    for (const auto& camera : Cameras(rights)) {
        if (camera.CameraIP != address || camera.CameraPort != port) continue;
        std::vector<common::RecordFileEntry> files;
        data_.Records().ListCameraRecordsInRange(camera.CameraDVRCH, camera.CameraMac, time, now, files);
        // An empty list leaves the path of an earlier matching camera in place.
        if (!files.empty()) path = files.front().REC_FilePath;
    }
    return path;
}

// A key is first turned into a path, and that path then passes the same owner check as one sent
// directly. The prefix matches in either case.
std::string CRemoteAccess::ResolveRecordFile(const Rights& rights, const std::string& text) {
    const std::string path =
        text.size() >= 4 && platform::StartsWithNoCase(text, "iepb") ? ResolveRecordKey(rights, text) : text;
    // Only a file of the record index opens, by the path the index stores,
    // and only one of a camera this user may see.
    const auto owner = data_.Records().FindRecordOwner(path);
    if (!owner) return {};
    // Channel and MAC must both match a camera in the list, so a file whose camera has no row any
    // more is refused even to an administrator.
    for (const auto& camera : Cameras(rights))
        if (camera.CameraDVRCH == owner->dvrChannel && camera.CameraMac == owner->mac) return owner->path;
    return {};
}

}  // namespace server
