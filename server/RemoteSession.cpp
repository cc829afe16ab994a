#include "server/RemoteSession.h"


#include <sys/stat.h>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace server {

namespace {

using common::RemoteCommand;

// Requests that need a login on the connection.
bool NeedsLogin(std::uint8_t command) {
    switch (static_cast<RemoteCommand>(command)) {
    case RemoteCommand::ListRecordFiles:
    case RemoteCommand::OpenRecordFile:
    case RemoteCommand::CloseRecordFile:
    case RemoteCommand::GetGroups:
    case RemoteCommand::GetCameras:
    case RemoteCommand::GetPermissions:
    case RemoteCommand::GetEMaps:
    case RemoteCommand::NextFrame:
    case RemoteCommand::PreviousFrame:
    case RemoteCommand::SeekFrame:
    case RemoteCommand::StartRecordStream:
        return true;
    default:
        return false;
    }
}

bool IsFrameRequest(std::uint8_t command) {
    switch (static_cast<RemoteCommand>(command)) {
    case RemoteCommand::NextFrame:
    case RemoteCommand::PreviousFrame:
    case RemoteCommand::SeekFrame:
        return true;
    default:
        return false;
    }
}

// A name fit for a log line: control characters become blanks.
std::string LogSafe(std::string text) {
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
    return text;
}

// A whole file of at most `limit` bytes, or nothing.
std::vector<std::uint8_t> ReadSmallFile(const std::string& path, std::size_t limit) {
    std::vector<std::uint8_t> bytes;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return bytes;
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && static_cast<std::uint64_t>(info.st_size) <= limit) {
        bytes.resize(static_cast<std::size_t>(info.st_size));
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t got = ::read(fd, bytes.data() + done, bytes.size() - done);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) break;
            done += static_cast<std::size_t>(got);
        }
        bytes.resize(done == bytes.size() ? done : 0);
    }
    ::close(fd);
    return bytes;
}

}  // namespace

CRemoteSession::CRemoteSession(CRemoteAccess& access, platform::Socket socket, std::uint32_t peerAddress,
                               std::chrono::milliseconds idle, std::chrono::milliseconds loginTime)
    : access_(access), socket_(std::move(socket)), peer_(peerAddress), idle_(idle), loginTime_(loginTime) {}

CRemoteSession::~CRemoteSession() {
    StopStream();
    socket_.Close();
}

void CRemoteSession::Abort() {
    aborted_ = true;
    {
        std::lock_guard lock(sleepMutex_);
        running_ = false;
    }
    sleepCondition_.notify_all();
    streaming_ = false;
    socket_.Abort();
}

void CRemoteSession::Sleep(int ms) {
    std::unique_lock lock(sleepMutex_);
    sleepCondition_.wait_for(lock, std::chrono::milliseconds(ms < 0 ? 0 : ms), [this] { return !Running(); });
}

// The socket's own time-outs bound every receive (the idle time) and send.
// Every byte goes through the reader: a client asking ahead sends several
// requests at once, taken in one receive.
bool CRemoteSession::Receive(void* buffer, std::size_t size) {
    return incoming_.ReadExact(socket_, buffer, size) == platform::IoStatus::Ok;
}

bool CRemoteSession::Send(const void* data, std::size_t size) {
    std::lock_guard lock(sendMutex_);
    return socket_.SendAll(data, size) == platform::IoStatus::Ok;
}

platform::IoStatus CRemoteSession::ReceiveRequest(std::uint8_t* bytes) {
    for (;;) {
        std::size_t done = 0;
        const auto status = incoming_.ReadExact(socket_, bytes, common::RemoteRequest::kSize, &done);
        if (status == platform::IoStatus::TimedOut && done == 0 && streamRunning_) continue;  // a stream is activity
        return status;
    }
}

bool CRemoteSession::Send(const std::uint8_t* data, std::size_t length) {
    return Send(static_cast<const void*>(data), length);
}

template <typename Row>
bool CRemoteSession::SendRows(const std::vector<Row>& rows) {
    const auto bytes = common::EncodeRowList(rows);
    return Send(bytes.data(), bytes.size());
}

void CRemoteSession::Run() {
    // Closing drops the connection at once rather than lingering.
    socket_.SetLinger(true, 0);
    // Replies are whole; each goes out at once.
    socket_.SetNoDelay(true);
    // A connection gets a short time to log in; logged in, the idle time.
    const auto loginDeadline = std::chrono::steady_clock::now() + loginTime_;
    bool timed = socket_.SetSendTimeout(kSendTimeout);
    while (timed && Running()) {
        if (!userId_) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                loginDeadline - std::chrono::steady_clock::now());
            if (left.count() <= 0 || !socket_.SetReceiveTimeout(left)) break;
        }
        std::array<std::uint8_t, common::RemoteRequest::kSize> bytes{};
        const auto received = ReceiveRequest(bytes.data());
        if (received == platform::IoStatus::TimedOut && !userId_) break;  // no login in time
        if (received == platform::IoStatus::TimedOut) {
            access_.Log("Remote session from " + platform::AddressText(peer_) + " closed after idling");
            break;
        }
        if (received != platform::IoStatus::Ok) break;
        const auto request = common::RemoteRequest::Decode(bytes);
        if (!Dispatch(request)) break;
    }
    // The connection ends now, not when the session is reaped (the
    // descriptor is closed then, by its owner); the stream thread's sends
    // fail at once and it is joined here.
    streaming_ = false;
    socket_.Abort();
    StopStream();
    reader_.reset();
    finished_ = true;
}

bool CRemoteSession::Dispatch(const common::RemoteRequest& request) {
    const auto command = static_cast<RemoteCommand>(request.command);
    if (command == RemoteCommand::Login) return OnLogin();
    if (command == RemoteCommand::StopRecordStream) {
        streaming_ = false;
        return true;
    }
    if (command == RemoteCommand::Quit) return false;
    if (!NeedsLogin(request.command)) return true;  // unknown codes are ignored

    const auto rights = userId_ ? access_.RightsOf(*userId_) : std::nullopt;
    if (!rights) {
        access_.Log("Refused request " + std::to_string(request.command) + " from " + platform::AddressText(peer_) +
                    " without login");
        return false;
    }
    switch (command) {
    case RemoteCommand::GetGroups: return SendRows(access_.Groups(*rights));
    case RemoteCommand::GetCameras: return SendRows(access_.Cameras(*rights));
    case RemoteCommand::GetPermissions: return SendRows(access_.Permissions(*rights));
    case RemoteCommand::GetEMaps: return OnEMaps();
    case RemoteCommand::ListRecordFiles: return OnRecordFiles(*rights, request.value);
    case RemoteCommand::OpenRecordFile: return OnOpenRecordFile(*rights, request);
    case RemoteCommand::CloseRecordFile: {
        reader_.reset();
        const auto echo = request.Encode();
        return Send(echo.data(), echo.size());
    }
    case RemoteCommand::NextFrame:
    case RemoteCommand::PreviousFrame:
    case RemoteCommand::SeekFrame: return OnFrame(request);
    case RemoteCommand::StartRecordStream: return OnStartRecordStream(*rights);
    default: return true;
    }
}

bool CRemoteSession::OnLogin() {
    std::array<std::uint8_t, common::UserRow::kSize> bytes{};
    // Only a whole login row makes the connection one in the middle of a
    // login: one that sends part of it is as silent as one that sends nothing.
    const bool received = Receive(bytes.data(), bytes.size());
    loggingIn_ = received;
    const auto typed = common::UserRow::Decode(bytes);
    const std::string name = TrimBlanks(typed.USER_UserName);
    // A login that succeeded before is let in at once; any other waits its
    // turn per address and per name, holding this connection, and one too
    // far off is refused unverified after the longest delay.
    auto user = received ? access_.FindRememberedLogin(typed.USER_UserName, typed.USER_PassWord) : std::nullopt;
    if (received && !user) {
        const auto turn = access_.Gate().TakeTurn(peer_, name);
        Sleep(turn.refused ? CLoginGate::kLongestDelayMs : turn.holdMs);
        if (!Running()) {
            access_.Gate().EndTurn(peer_, name, turn, false, false);
            return false;
        }
        if (!turn.refused) user = access_.FindLogin(typed.USER_UserName, typed.USER_PassWord);
        access_.Gate().EndTurn(peer_, name, turn, !turn.refused, user.has_value());
    }
    loggingIn_ = false;
    if (!user) {
        userId_.reset();
        loggedIn_ = false;
        access_.Log(received ? LogSafe(name) + "-Login Fail" : "Login Fail");
        const auto refused = common::EncodeInt32(0);
        return received && Send(refused.data(), refused.size());
    }
    userId_ = user->ID;
    loggedIn_ = true;
    if (!socket_.SetReceiveTimeout(idle_)) return false;
    common::LoginReply reply;
    reply.user = *user;
    reply.user.USER_PassWord.clear();
    reply.maxCameraCount = access_.Data().MaxCameraCount();
    reply.transferPort = access_.RelayPort();
    reply.dvrTransferPort = access_.Settings().dvrTransferPort;
    const auto encoded = reply.Encode();
    return Send(encoded.data(), encoded.size());
}

bool CRemoteSession::OnEMaps() {
    const auto maps = access_.Data().EMaps();
    const auto count = common::EncodeInt32(static_cast<std::int32_t>(maps.size()));
    bool ok = Send(count.data(), count.size());
    for (std::size_t i = 0; ok && i < maps.size(); ++i) {
        const auto row = maps[i].Encode();
        Send(row.data(), row.size());
        const auto picture = ReadSmallFile(
            access_.Settings().dataFolder + "/EMap/" + std::to_string(maps[i].ID) + ".jpg",
            access_.Settings().maxEMapPicture);
        const auto length = common::EncodeInt32(static_cast<std::int32_t>(picture.size()));
        ok = Send(length.data(), length.size());
        if (ok && !picture.empty()) ok = Send(picture.data(), picture.size());
    }
    return ok;
}

bool CRemoteSession::OnRecordFiles(const CRemoteAccess::Rights& rights, std::int32_t cameraId) {
    // A camera that does not exist, or that this user may not see, ends the
    // connection as the protocol does for an unknown one.
    const auto camera = access_.FindCamera(rights, cameraId);
    if (!camera) return false;
    std::vector<common::RecordFileEntry> files;
    access_.Data().Records().ListCameraRecords(camera->CameraDVRCH, camera->CameraMac, files);
    return SendRows(files);
}

bool CRemoteSession::OnOpenRecordFile(const CRemoteAccess::Rights& rights, const common::RemoteRequest& request) {
    if (request.value <= 0 || request.value > common::kMaxRecordPathLength) return false;
    std::string text(static_cast<std::size_t>(request.value), '\0');
    if (!Receive(text.data(), text.size())) return false;
    reader_.reset();
    common::RemoteRequest reply = request;
    reader_ = CreateRecordFileReader(request.kind);
    if (!reader_) {
        // Not a reader kind: the bytes go back as they came and nothing opens.
        const auto echo = request.Encode();
        return Send(echo.data(), echo.size());
    }
    const std::string path = access_.ResolveRecordFile(rights, text);
    const bool opened = !path.empty() && reader_->Open(path);
    reply.mode = opened ? 1 : 0;
    reply.wrap = opened && reader_->HasIndex() ? 1 : 0;
    reply.value = !opened ? 0
                  : request.kind == reader_kind::kRawBytes
                      ? static_cast<std::int32_t>(reader_->FileSize())
                      : static_cast<std::int32_t>(reader_->LastTime());
    const auto encoded = reply.Encode();
    return Send(encoded.data(), encoded.size());
}

bool CRemoteSession::OnFrame(const common::RemoteRequest& request) {
    if (!reader_) return false;
    RecordFrame frame;
    if (!reader_->IsOpen()) {
        // An OpenRecordFile that failed leaves a reader without a file: the
        // client is told the file ended.
        static constexpr std::uint8_t kEmpty[16] = {0x00, 0x00, 0x01, 0xA5};
        return Send(kEmpty, sizeof kEmpty);
    }
    bool ok = false;
    switch (static_cast<RemoteCommand>(request.command)) {
    case RemoteCommand::NextFrame: ok = reader_->NextFrame(frame, request.mode, request.wrap); break;
    case RemoteCommand::PreviousFrame: ok = reader_->PreviousFrame(frame, request.mode, request.wrap); break;
    default:
        ok = reader_->HasIndex() ? reader_->Seek(frame, request.value)
                                 : reader_->NextFrame(frame, request.mode, request.wrap);
        break;
    }
    if (!ok) return false;
    // A frame request already waiting is answered at once: this reply may
    // wait for its reply, and the two leave together (fewer segments, fewer
    // wake-ups of the client).
    const std::uint8_t* next = incoming_.Peek(common::RemoteRequest::kSize);
    const bool more = next != nullptr && IsFrameRequest(next[0]);
    std::lock_guard lock(sendMutex_);
    return socket_.SendAll(frame.data, frame.length, platform::kNoTimeout, more) == platform::IoStatus::Ok;
}

bool CRemoteSession::OnStartRecordStream(const CRemoteAccess::Rights& rights) {
    std::array<std::uint8_t, common::RecordStreamRange::kSize> bytes{};
    if (!Receive(bytes.data(), bytes.size())) return false;
    // One stream at a time: two threads would send on one connection.
    if (streamRunning_) return false;
    StopStream();  // joins a stream that has ended by itself
    streaming_ = true;
    streamRunning_ = true;
    streamThread_ = std::thread(&CRemoteSession::StreamRecords, this, rights,
                                common::RecordStreamRange::Decode(bytes));
    return true;
}

void CRemoteSession::StreamRecords(CRemoteAccess::Rights rights, common::RecordStreamRange range) {
    // A camera this user may not see is treated as unknown: a stream of no
    // files, so the client is not left waiting.
    const auto camera = access_.FindCamera(rights, range.cameraId);
    if (!camera) {
        streamRunning_ = false;
        const auto none = common::EncodeInt32(0);
        const auto end = common::RecordStreamEndHeader::Encode();
        if (Send(none.data(), none.size())) Send(end.data(), end.size());
        return;
    }
    {
        std::vector<common::RecordFileEntry> files;
        access_.Data().Records().ListCameraRecordsInRange(camera->CameraDVRCH, camera->CameraMac,
                                                          range.startTime, range.endTime, files);
        const auto count = common::EncodeInt32(static_cast<std::int32_t>(files.size()));
        Send(count.data(), count.size());
        auto reader = CreateRecordFileReader(reader_kind::kAvFrames);
        for (const auto& file : files) {
            if (!Streaming()) break;
            if (reader->Open(file.REC_FilePath)) reader->StreamRange(range.startTime, range.endTime, *this);
        }
        // Ended before the client can know it: a next stream asked for as
        // soon as the end header arrives joins this thread, it is no second one.
        streamRunning_ = false;
        const auto end = common::RecordStreamEndHeader::Encode();
        Send(end.data(), end.size());
    }
    streamRunning_ = false;
}

void CRemoteSession::StopStream() {
    streaming_ = false;
    if (streamThread_.joinable()) streamThread_.join();
}

}  // namespace server
