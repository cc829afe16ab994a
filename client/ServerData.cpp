/*
 * Fetches accounts, groups, cameras, permissions, e-maps and record lists from the record server,
 * and turns them into what the client displays and plays. Each exchange opens its own connection,
 * logs in, sends one request and reads a counted reply. Login has to succeed first, since it
 * stores the account, user and ports that later calls use. ApplyPermissions then trims the fetched
 * lists, so it must run after the groups, cameras and permissions have arrived. Record searches go
 * to the server or to the playback channel, depending on the camera's source kind.
 */
#include "client/ServerData.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "common/DateTimeText.h"
#include "platform/FixedText.h"
#include "server/device/TcpSocket.h"

namespace client {

namespace {

using common::RemoteCommand;
using common::RemoteRequest;

// The value carries the request's single operand, such as the camera id for a record list;
// commands without one send 0.
bool SendRequest(server::CTcpSocket& socket, RemoteCommand command, std::int32_t value = 0) {
    const auto bytes = RemoteRequest::Make(command, value).Encode();
    return socket.SendAll(bytes.data(), bytes.size());
}

bool RecvInt32(server::CTcpSocket& socket, std::int32_t& value) {
    std::array<std::uint8_t, 4> bytes{};
    // The caller's value changes only once all four bytes have arrived.
    if (!socket.RecvAll(bytes.data(), bytes.size())) return false;
    value = common::DecodeInt32(bytes);
    return true;
}

// A count from the wire that may size a list.
bool RecvCount(server::CTcpSocket& socket, std::int32_t& count, std::int32_t cap) {
    // The short circuit keeps a failed read from testing a stale count. Negative or oversized
    // counts fail just like a broken connection, so callers give up before reading any rows.
    return RecvInt32(socket, count) && count >= 0 && count <= cap;
}

// Works for any row type that offers kSize and Decode. The row is assigned only after all its
// bytes are in.
template <typename Row>
bool RecvRow(server::CTcpSocket& socket, Row& row) {
    std::array<std::uint8_t, Row::kSize> bytes{};
    if (!socket.RecvAll(bytes.data(), bytes.size())) return false;
    row = Row::Decode(bytes);
    return true;
}

// The server address as one part of a file name: the operator typed it.
std::string FileNamePart(const std::string& text) {
    std::string part;
    for (char c : text) part += (c == '/' || c == '\\' || c == '\0') ? '_' : c;
    // Each replacement keeps the length, so the search can resume at the same place. "../cam"
    // first becomes ".._cam" and then "___cam".
    for (std::size_t at = part.find(".."); at != std::string::npos; at = part.find("..", at))
        part.replace(at, 2, "__");
    return part.empty() ? "_" : part;
}

// Receives length picture bytes into path through a temporary file. The
// bytes are read even when the file cannot be written, so the list goes on.
bool RecvPicture(server::CTcpSocket& socket, std::int32_t length, const std::string& path) {
    // The temporary file sits beside the target, so the rename replaces the old picture in one
    // step and a reader never finds a half-written one.
    const std::string temporary = path + ".part";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    bool writable = fd >= 0;
    std::vector<std::uint8_t> chunk(64 * 1024);
    std::int32_t left = length;
    bool received = true;
    // Reads at most 64 KiB at a time: 150000 bytes arrive as 65536, 65536 and 18928. A length of 0
    // skips the loop and leaves an empty picture file.
    while (left > 0) {
        const auto part =
            static_cast<std::size_t>(std::min<std::int32_t>(left, static_cast<std::int32_t>(chunk.size())));
        if (!socket.RecvAll(chunk.data(), part)) {
            received = false;
            break;
        }
        // A short write counts as a failure. After the first one nothing more is written, but
        // reading continues to the end of the picture.
        if (writable && ::write(fd, chunk.data(), part) != static_cast<ssize_t>(part)) writable = false;
        left -= static_cast<std::int32_t>(part);
    }
    if (fd >= 0) ::close(fd);
    if (received && writable && ::rename(temporary.c_str(), path.c_str()) == 0) return true;
    if (fd >= 0) ::unlink(temporary.c_str());
    // The result says whether the stream is still in step, not whether the picture was saved. A
    // full disk therefore still returns true, and the caller can read the next row.
    return received;
}

// Connects and logs in: every connection to the record server logs in first.
// The reply after the status is returned in `reply` when asked for.
bool ConnectAndLogin(server::CTcpSocket& socket, const std::string& address, int port, const std::string& user,
                     const std::string& password, int timeoutSeconds,
                     std::array<std::uint8_t, common::LoginReply::kSize - 4>* reply = nullptr) {
    if (!socket.Connect(address, port, timeoutSeconds)) return false;
    common::UserRow credentials;
    credentials.USER_UserName = user;
    credentials.USER_PassWord = password;
    const auto row = credentials.Encode();
    if (!SendRequest(socket, RemoteCommand::Login) || !socket.SendAll(row.data(), row.size())) return false;
    std::int32_t status = 0;
    // Any status other than 1 is a refusal, and the rest of the reply is left unread because the
    // connection is given up.
    if (!RecvInt32(socket, status) || status != 1) return false;
    std::array<std::uint8_t, common::LoginReply::kSize - 4> ignored{};
    // The rest of the reply must be read even when nobody wants it; otherwise the next RecvCount
    // would take login bytes for a count.
    return socket.RecvAll(reply ? reply->data() : ignored.data(), ignored.size());
}

// Accounts are matched by this exact text, so the same server under another spelling is a separate
// entry.
std::string ServerKey(const std::string& address, int port) { return address + ":" + std::to_string(port); }

}  // namespace

CServerData::CServerData(std::string dataFolder) : folder_(std::move(dataFolder)) {
    if (folder_.empty() || folder_.back() != '/') folder_ += '/';
}

bool CServerData::Login(LoginContext& login, common::UserRow& user) {
    server::CTcpSocket socket;
    std::array<std::uint8_t, common::LoginReply::kSize - 4> reply{};
    // Everything is stored after this check, so a failed login leaves the context, the user and
    // the remembered accounts as they were.
    if (!ConnectAndLogin(socket, login.serverAddress, login.commandPort, login.user, login.password, timeoutSeconds,
                         &reply))
        return false;
    accounts_[ServerKey(login.serverAddress, login.commandPort)] = {login.user, login.password};
    const auto decoded = common::LoginReply::DecodeAfterStatus(reply);
    user = decoded.user;
    loggedInUser = decoded.user;
    maxCameraCount = decoded.maxCameraCount;
    // The ports go back into the caller's context, and CameraRowToRecord reads them from there.
    // The same context has to be passed on to it.
    login.transferPort = decoded.transferPort;
    login.dvrTransferPort = decoded.dvrTransferPort;
    return true;
}

template <typename Row>
void CServerData::FetchRows(const LoginContext& login, RemoteCommand command, std::vector<Row>& rows) {
    // Clearing first means that a failed fetch shows no rows from an earlier one. There is no
    // error result: a connection lost midway leaves the rows received so far.
    rows.clear();
    server::CTcpSocket socket;
    if (!ConnectAndLogin(socket, login.serverAddress, login.commandPort, login.user, login.password,
                         timeoutSeconds) ||
        !SendRequest(socket, command))
        return;
    std::int32_t count = 0;
    if (!RecvCount(socket, count, kMaxRows)) return;
    for (std::int32_t i = 0; i < count; ++i) {
        Row row;
        if (!RecvRow(socket, row)) return;
        rows.push_back(std::move(row));
    }
}

void CServerData::FetchGroups(const LoginContext& login) {
    FetchRows(login, RemoteCommand::GetGroups, groupRows);
}
void CServerData::FetchCameras(const LoginContext& login) {
    FetchRows(login, RemoteCommand::GetCameras, cameraRows);
}
void CServerData::FetchPermissions(const LoginContext& login) {
    FetchRows(login, RemoteCommand::GetPermissions, permissionRows);
}

bool CServerData::ServerAccount(const std::string& serverAddress, std::int32_t serverPort, std::string& user,
                                std::string& password) const {
    const auto found = accounts_.find(ServerKey(serverAddress, serverPort));
    // When no login to this server has succeeded, user and password stay untouched.
    if (found == accounts_.end()) return false;
    user = found->second.user;
    password = found->second.password;
    return true;
}

std::string CServerData::EMapPicturePath(const std::string& serverAddress, std::int32_t id) const {
    // Server and id together form the name, so equal ids on two servers don't collide: server
    // "nvr" and id 7 give "nvr-7.jpg". Fetching the same map again replaces its picture.
    return folder_ + "EMap-Client/" + FileNamePart(serverAddress) + "-" + std::to_string(id) + ".jpg";
}

void CServerData::FetchEMaps(const LoginContext& login) {
    emapRows.clear();
    server::CTcpSocket socket;
    if (!ConnectAndLogin(socket, login.serverAddress, login.commandPort, login.user, login.password,
                         timeoutSeconds) ||
        !SendRequest(socket, RemoteCommand::GetEMaps))
        return;
    std::int32_t count = 0;
    if (!RecvCount(socket, count, kMaxRows)) return;
    std::error_code error;
    // The error_code form doesn't throw. If the folder can't be made, the pictures are read and
    // dropped, and the rows are still listed.
    std::filesystem::create_directories(folder_ + "EMap-Client", error);
    for (std::int32_t i = 0; i < count; ++i) {
        common::EMapRow row;
        std::int32_t length = 0;
        // Each entry on the wire is a row, a picture length and that many bytes. A bad length ends
        // the fetch, since the start of the next row could no longer be found.
        if (!RecvRow(socket, row) || !RecvCount(socket, length, kMaxPicture)) return;
        if (!RecvPicture(socket, length, EMapPicturePath(login.serverAddress, row.ID))) return;
        emapRows.push_back(std::move(row));
    }
}

void CServerData::ApplyPermissions() {
    // Group 0 keeps the full lists. For other users, a permission list that is empty or failed to
    // load removes every group and camera.
    if (loggedInUser.USER_Group == 0) return;
    std::vector<std::int32_t> allowed;
    // For user 5, the pairs (5,1), (5,3) and (6,2) allow groups 1 and 3.
    for (const auto& permission : permissionRows)
        if (permission.UserID == loggedInUser.ID) allowed.push_back(permission.GroupID);
    auto isAllowed = [&](std::int32_t group) {
        return std::find(allowed.begin(), allowed.end(), group) != allowed.end();
    };
    // Rows are erased in place, so applying another user's permissions needs the lists fetched
    // again.
    std::erase_if(groupRows, [&](const common::GroupRow& row) { return !isAllowed(row.ID); });
    std::erase_if(cameraRows, [&](const common::CameraRow& row) { return !isAllowed(row.GroupID); });
}

// The record comes in by value and is returned changed, so fields not assigned here keep what the
// caller passed in.
ClientCameraRecord CServerData::CameraRowToRecord(const common::CameraRow& row, const LoginContext& login,
                                                  ClientCameraRecord record) const {
    record.id = row.ID;
    record.groupId = row.GroupID;
    record.position = row.CameraPos;
    record.cameraPort = row.CameraPort;
    record.commandPort = row.CmdPort;
    record.sourceKind = row.CameraType;
    record.frameRate = row.CameraFrameRate;
    record.dvrChannel = row.CameraDVRCH;
    record.recordSearchOnServer = 0;
    record.name = row.CameraName;
    record.user = row.CameraUserName;
    record.password = row.CameraPassword;
    record.address = row.CameraIP;
    record.mac = row.CameraMac;
    record.serverAddress = login.serverAddress;
    record.serverPort = login.commandPort;
    record.userLevel = loggedInUser.USER_Group;
    // Kinds 0 and 2 use the general transfer port, kinds 4 and 6 the DVR one. Other kinds keep the
    // port of the incoming record.
    if (row.CameraType == 0 || row.CameraType == 2)
        record.transferPort = login.transferPort;
    else if (row.CameraType == 4 || row.CameraType == 6)
        record.transferPort = login.dvrTransferPort;
    // The new record is tied to no channel. SearchCameraRecords returns at once until a playback
    // channel is set.
    record.liveChannel = nullptr;
    record.playbackChannel = nullptr;
    record.ptzProtocol = row.CameraPTZProtocol;
    record.ptzBaudRate = row.CameraPTZBaudRate;
    record.ptzAddress = row.CameraPTZAddress;
    record.ptzType = row.CameraPTZType;
    record.ptzDirect = row.CameraPTZDirect;
    record.emapLevel = row.CameraEMapLevel;
    record.emapX = row.CameraEMapX;
    record.emapY = row.CameraEMapY;
    return record;
}

std::string CServerData::PlaybackPath(const ClientCameraRecord& record, const std::string& path) {
    std::string result;
    if (record.serverAddress == "127.0.0.1") {
        result = path;
    } else {
        char prefix[128];
        // Cutting the address to 64 characters keeps the prefix within its buffer: with the
        // scheme, a port of up to 11 characters and the separators it needs at most 84.
        std::snprintf(prefix, sizeof prefix, "rmtp://%s:%d/", record.serverAddress.substr(0, 64).c_str(),
                      record.serverPort);
        result = prefix + path;
        // Kinds 4 and 6 also need the channel, so channel 3 adds ":3" to the path.
        if (record.sourceKind == 4 || record.sourceKind == 6)
            result += ":" + std::to_string(record.dvrChannel);
    }
    // The cut comes last, so the prefix and the channel count towards the length limit.
    result.resize(platform::FixedText::CutLength(result, common::kMaxRecordPathLength));
    return result;
}

void CServerData::SearchCameraRecords(const ClientCameraRecord& record) {
    IPlaybackChannel* channel = record.playbackChannel;
    if (!channel) return;
    const int kind = record.sourceKind;
    const bool onServer = record.recordSearchOnServer == 1;
    // Lists about to be refilled are emptied before any request, so a failed search shows no old
    // files. Kind 5, and kinds 4 and 6 searched on the device, keep their list.
    if (kind <= 3 || ((kind == 4 || kind == 6) && onServer)) channel->RecordFiles().clear();

    // The route is chosen once from the kind and the search place. Kind 2, for example, asks the
    // server when onServer is set and polls the device otherwise; an unknown kind does nothing.
    enum class Way { Server, Device, Channel, Nothing } way = Way::Nothing;
    if (kind == 0 || kind == 1)
        way = Way::Server;
    else if (kind == 2)
        way = onServer ? Way::Server : Way::Device;
    else if (kind == 3)
        way = Way::Channel;
    else if (kind == 4 || kind == 6)
        way = onServer ? Way::Server : Way::Channel;
    else if (kind == 5)
        way = onServer ? Way::Nothing : Way::Channel;

    const std::string deviceSource = record.address + ":" + std::to_string(record.cameraPort);
    switch (way) {
        case Way::Server: {
            // The account that logged in to the camera's server; none: nothing to ask.
            const auto account = accounts_.find(ServerKey(record.serverAddress, record.serverPort));
            if (account == accounts_.end()) return;
            server::CTcpSocket socket;
            // The camera's own server is asked, with the account remembered for it, which need not
            // be the latest login.
            if (!ConnectAndLogin(socket, record.serverAddress, record.serverPort, account->second.user,
                                 account->second.password, timeoutSeconds) ||
                !SendRequest(socket, RemoteCommand::ListRecordFiles, record.id))
                return;
            std::int32_t count = 0;
            if (!RecvCount(socket, count, kMaxRows)) return;
            for (std::int32_t i = 0; i < count; ++i) {
                common::RecordFileEntry entry;
                if (!RecvRow(socket, entry)) return;
                // The server's path is rewritten before it is stored, so the list holds paths that
                // can be played from this client.
                entry.REC_FilePath = PlaybackPath(record, entry.REC_FilePath);
                channel->RecordFiles().push_back(std::move(entry));
            }
            return;
        }
        case Way::Device: {
            channel->SetAccount(record.user, record.password);
            channel->SetSource(deviceSource);
            channel->CtrlDevice("13", "0");
            // The device answers later, so its list is polled with a 200 ms wait before each try.
            // This blocks the calling thread, and if all polls come back empty the list stays
            // empty.
            for (int poll = 0; poll < kDevicePolls; ++poll) {
                if (pause)
                    pause(std::chrono::milliseconds(200));
                else
                    std::this_thread::sleep_for(std::chrono::milliseconds(200));
                const std::string text = channel->GetDeviceRecordTypeList(-1, 1, 100000);
                if (text.empty()) continue;
                std::vector<DeviceRecordEntry> entries;
                ParseDeviceRecordList(text, entries);
                // Entries are added from last to first, reversing the device's order. They carry
                // only times and no file path.
                for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
                    common::RecordFileEntry entry;
                    entry.REC_StartTime = it->start;
                    entry.REC_EndTime = it->end;
                    channel->RecordFiles().push_back(std::move(entry));
                }
                return;
            }
            return;
        }
        case Way::Channel:
            // This route only points the channel at the device; no files are listed here.
            channel->SetAccount(record.user, record.password);
            channel->SetSource(deviceSource);
            return;
        case Way::Nothing:
            return;
    }
}

bool ParseDeviceRecordList(const std::string& input, std::vector<DeviceRecordEntry>& list) {
    std::string text = input;
    // The loop below takes only entries closed by a semicolon, so a missing last one is added.
    // Empty input would still yield one entry, which is why the search skips empty text
    // beforehand.
    if (text.empty() || text.back() != ';') text += ';';
    list.clear();
    std::size_t at = 0;
    const std::size_t firstBar = text.find('|');
    // Text up to the second bar is a header and is skipped; with fewer than two bars, parsing
    // starts at the beginning.
    if (firstBar != std::string::npos) {
        const std::size_t secondBar = text.find('|', firstBar + 1);
        if (secondBar != std::string::npos) at = secondBar + 1;
    }
    auto timeOf = [](std::string_view part) -> std::int32_t {
        const std::time_t value = common::ParseDateTimeText(part);
        // Before 1900 or not a time: 0 (a negative value is a year before 1970).
        std::tm check{};
        if (value == 0 || !::localtime_r(&value, &check) || check.tm_year < 0) return 0;
        return static_cast<std::int32_t>(value);
    };
    // "x|y|A,B;C" yields an entry from A to B, then one that starts at C and has end 0.
    for (;;) {
        const std::size_t end = text.find(';', at);
        if (end == std::string::npos) break;
        const std::string_view entry(text.data() + at, end - at);
        const std::size_t comma = entry.find(',');
        if (comma == std::string_view::npos) {
            list.push_back({0, timeOf(entry), 0});
        } else {
            list.push_back({0, timeOf(entry.substr(0, comma)), timeOf(entry.substr(comma + 1))});
        }
        at = end + 1;
        if (at >= text.size()) break;
    }
    return true;
}

}  // namespace client
