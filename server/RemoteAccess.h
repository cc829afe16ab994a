#pragma once
// What the record-server sessions share: the data store, the login gate,
// the ports and folders the replies name, and the log. It answers the
// questions of rights: which rows a logged-in user may see and which record
// files a user may open.
//
// Administrators (USER_Group 0 or below) see everything. Other users see the
// groups of their permission rows, those groups' cameras (camera accounts go
// out only with them), their own permission rows, and the record files of
// those cameras; e-maps are not filtered.

#include "common/RemoteProtocol.h"
#include "server/DataManager.h"
#include "server/LoginGate.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <atomic>
#include <string>
#include <vector>

namespace server {

struct RemoteAccessSettings {
    std::string dataFolder;  // holds EMap/<id>.jpg
    std::int32_t transferPort = 10002;
    std::int32_t dvrTransferPort = 10003;
    // Largest e-map picture sent; a bigger file is sent with length 0.
    std::size_t maxEMapPicture = 64 * 1024 * 1024;
};

class CRemoteAccess {
public:
    using LogLine = std::function<void(const std::string& line)>;

    struct Rights {
        common::UserRow user;  // as the store holds it
        bool administrator = false;
        std::set<std::int32_t> groups;  // for others: the groups they may see
    };

    CRemoteAccess(CDataManager& data, CLoginGate& gate, RemoteAccessSettings settings, LogLine log);

    CDataManager& Data() { return data_; }
    CLoginGate& Gate() { return gate_; }
    const RemoteAccessSettings& Settings() const { return settings_; }
    // The transfer port Login replies announce: the one the HTTP relay holds,
    // 0 while it holds none (a client must not send its viewers to whatever
    // else listens on the configured port).
    std::int32_t RelayPort() const { return relayPort_.load(); }
    void SetRelayPort(std::int32_t port) { relayPort_.store(port); }
    void Log(const std::string& line) const;

    // The first user of the store whose trimmed name equals the trimmed typed
    // name (case counts) and whose password the typed one is; nullopt for an
    // empty typed password or no match.
    std::optional<common::UserRow> FindLogin(const std::string& typedName, const std::string& typedPassword);
    // The same, from remembered logins only (cheap; nullopt when not remembered).
    std::optional<common::UserRow> FindRememberedLogin(const std::string& typedName, const std::string& typedPassword);

    // The rights of a user id now; nullopt when the user is gone.
    std::optional<Rights> RightsOf(std::int32_t userId) const;
    bool MaySee(const Rights& rights, const common::CameraRow& camera) const;

    std::vector<common::GroupRow> Groups(const Rights& rights) const;
    std::vector<common::CameraRow> Cameras(const Rights& rights) const;
    std::vector<common::PermissionRow> Permissions(const Rights& rights) const;
    std::optional<common::CameraRow> FindCamera(const Rights& rights, std::int32_t cameraId) const;

    // The stored path of a record file this user may open, for the text of
    // an OpenRecordFile request (a path, or an "iepb" record key); empty
    // when there is none.
    std::string ResolveRecordFile(const Rights& rights, const std::string& text);

private:
    std::string ResolveRecordKey(const Rights& rights, const std::string& text);

    CDataManager& data_;
    CLoginGate& gate_;
    RemoteAccessSettings settings_;
    LogLine log_;
    std::atomic<std::int32_t> relayPort_{0};
};

// Text with white space cut at both ends.
std::string TrimBlanks(const std::string& text);

}  // namespace server
