#pragma once
// The client's side of the record-server protocol and the store of what it
// fetched: login, groups, cameras, rights and e-maps of every logged-in
// server, the rights filter, record-file lists for playback, and the view
// state of the live, playback and e-map grids.
//
// Every request is one connection with 10 s time-outs that logs in first
// (rights belong to the connection that logged in); the account of each
// server is the one its Login succeeded with. A row is kept only
// when it arrived whole; a count or picture length that is negative or beyond
// its cap ends the list before anything is allocated. A refused fetch leaves
// an empty list and shows nothing.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "client/ClientSettings.h"
#include "common/RemoteProtocol.h"

namespace client {

class CLiveChannel;

// Who is logged in where (kept by the application, filled by the login).
struct LoginContext {
    std::string serverAddress = "127.0.0.1";
    int commandPort = 10001;
    int transferPort = 10002;
    int dvrTransferPort = 10003;
    std::string user = "admin";
    std::string password;
};

// The playback tile a record search fills (the playback window builds it).
class IPlaybackChannel {
  public:
    virtual ~IPlaybackChannel() = default;
    virtual void SetAccount(const std::string& user, const std::string& password) = 0;
    virtual void SetSource(const std::string& source) = 0;
    virtual std::vector<common::RecordFileEntry>& RecordFiles() = 0;
    // The player control's device calls for cameras that keep their own
    // recordings.
    virtual void CtrlDevice(const std::string& command, const std::string& value) = 0;
    virtual std::string GetDeviceRecordTypeList(int type, int from, int count) = 0;
};

struct ClientCameraRecord {
    std::int32_t id = 0;
    std::int32_t groupId = 0;
    std::int32_t position = -1;
    std::int32_t dvrChannel = 0;
    std::int32_t recordSearchOnServer = 0;
    std::string name;
    std::int32_t cameraPort = 0;
    std::int32_t commandPort = 0;
    std::string user;
    std::string password;
    std::string address;
    std::string mac;
    std::int32_t sourceKind = 0;
    std::int32_t frameRate = 0;
    std::string serverAddress;
    std::int32_t serverPort = 0;
    std::int32_t userLevel = 0;
    std::int32_t transferPort = 0;
    CLiveChannel* liveChannel = nullptr;
    IPlaybackChannel* playbackChannel = nullptr;
    std::intptr_t groupTreeItem = 0;
    std::intptr_t cameraTreeItem = 0;
    std::int32_t ptzProtocol = 0;
    std::int32_t ptzBaudRate = 9600;
    std::int32_t ptzAddress = 0;
    std::int32_t ptzType = 0;
    std::int32_t ptzDirect = 0;
    std::int32_t emapLevel = -1;
    std::int32_t emapX = -1;
    std::int32_t emapY = -1;
    std::int32_t emapBlinkCount = 0;
    // Chosen for group talk-back (kept while the program runs).
    std::int32_t talkBackChosen = 0;
};

struct ClientGroupRecord {
    common::GroupRow row;
    std::intptr_t treeItem = 0;
    std::int32_t emapBlinkCount = 0;
    std::string serverAddress;
    std::int32_t serverPort = 0;
    std::int32_t userLevel = 0;
};

struct ClientEMapRecord {
    common::EMapRow row;
    std::intptr_t treeItem = 0;  // its node in the live view's e-map tree
    std::int32_t emapBlinkCount = 0;
    std::string serverAddress;
    std::int32_t serverPort = 0;
    std::int32_t userLevel = 0;
};

// One entry of a camera's own recording list.
struct DeviceRecordEntry {
    std::int32_t kind = 0;
    std::int32_t start = 0;
    std::int32_t end = 0;
    friend bool operator==(const DeviceRecordEntry&, const DeviceRecordEntry&) = default;
};

class CServerData {
  public:
    static constexpr int kTimeoutSeconds = 10;
    static constexpr std::int32_t kMaxRows = 1000000;
    static constexpr std::int32_t kMaxPicture = 64 * 1024 * 1024;
    static constexpr int kDevicePolls = 20;

    // dataFolder holds EMap-Client/.
    explicit CServerData(std::string dataFolder);

    // Status 1 and the whole reply: the user row, and the ports into login.
    bool Login(LoginContext& login, common::UserRow& user);
    void FetchGroups(const LoginContext& login);
    void FetchCameras(const LoginContext& login);
    void FetchPermissions(const LoginContext& login);
    void FetchEMaps(const LoginContext& login);
    void ApplyPermissions();

    void AddLiveCamera(const ClientCameraRecord& record) { liveCameras.push_back(record); }
    void AddPlaybackCamera(const ClientCameraRecord& record) { playbackCameras.push_back(record); }
    ClientCameraRecord CameraRowToRecord(const common::CameraRow& row, const LoginContext& login,
                                         ClientCameraRecord record = {}) const;
    void SearchCameraRecords(const ClientCameraRecord& record);

    // The account that logged in to a server (for the player's record-server
    // source, which logs in on its own connection); false for none.
    bool ServerAccount(const std::string& serverAddress, std::int32_t serverPort, std::string& user,
                       std::string& password) const;
    // The e-map picture file of a server's map.
    std::string EMapPicturePath(const std::string& serverAddress, std::int32_t id) const;
    // A record file path as the player opens it.
    static std::string PlaybackPath(const ClientCameraRecord& record, const std::string& path);

    common::UserRow loggedInUser;
    std::vector<common::GroupRow> groupRows;
    std::vector<ClientGroupRecord> groups;
    std::vector<common::CameraRow> cameraRows;
    std::vector<ClientCameraRecord> liveCameras;
    std::vector<common::PermissionRow> permissionRows;
    std::vector<common::EMapRow> emapRows;
    std::vector<ClientEMapRecord> emaps;
    std::vector<SavedViewRecord> savedViews;
    std::vector<ClientCameraRecord> playbackCameras;
    std::int32_t maxCameraCount = 16;
    std::int32_t playbackTileCount = 4;
    GridPaging live{0, 0, 4};
    std::int32_t liveDragSource = -1;
    std::int32_t snapshotColour = 255;
    std::int32_t playbackFirstTile = 0, playbackSelectedTile = 0, playbackDragSource = -1,
                 playbackGridSide = 2;
    std::int32_t emapVideoCount = 0, emapSelected = 0, emapDragSource = -1, emapGridSide = 4;

    // Tests shorten waits.
    int timeoutSeconds = kTimeoutSeconds;
    std::function<void(std::chrono::milliseconds)> pause;

  private:
    template <typename Row>
    void FetchRows(const LoginContext& login, common::RemoteCommand command, std::vector<Row>& rows);

    struct Account {
        std::string user;
        std::string password;
    };
    std::string folder_;
    // Server "address:port" -> the account that logged in there.
    std::map<std::string, Account> accounts_;
};

// Device recording list: entries "start,end;" after the second '|'.
bool ParseDeviceRecordList(const std::string& text, std::vector<DeviceRecordEntry>& list);

}  // namespace client
