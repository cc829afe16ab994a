/*
 * Plays a record server over TCP. Serve reads 8-byte requests from a connection in a loop and
 * answers them itself for record files, or through ServeTable for logins and lists and
 * ServeRecordStream for timed streams; returning from Serve ends that connection. The tables,
 * scripts and request log are shared between connections under mutex_, while the open file, cursor
 * and login belong to one connection. A scripted fault is used up by the first request that takes
 * it. Requests are logged before they are answered, so a caller with a reply in hand will find its
 * request in the log.
 */
#include "sim/SimRecordServer.h"

#include "common/AvRecordFile.h"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <iterator>

namespace sim {

namespace {
constexpr platform::Milliseconds kIdle{30000};  // a silent client is dropped after this

// One entry of a file as it goes out: a joined picture, a configuration record or a piece that is
// not video. keyStart is false for configuration records, so a seek does not take one for a key
// frame.
struct Frame {
    common::StreamFrameHeader header;
    std::vector<std::uint8_t> payload;
    bool keyStart = false;
};

// The frames of an .av file: its pieces up to the index trailer, the pieces of
// one picture joined.
struct FrameFile {
    std::vector<Frame> frames;
    bool hasIndex = false;
    std::uint32_t lastTime = 0;
    // Base that seek offsets are added to: from the index or, when that gives 0, the time of the
    // first frame.
    std::uint32_t startTime = 0;
};

// Fails only when the file cannot be opened. Damage is not an error: the walk stops at the first
// bad header or cut-off piece and keeps the frames in front of it.
bool LoadFrames(const std::string& path, FrameFile& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    const std::vector<std::uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t end = file.size();
    if (const auto index = common::ReadAvIndex(path)) {
        out.hasIndex = true;
        out.lastTime = index->lastTime;
        out.startTime = index->startTime;
        // The trailer grows with the number of index entries, so its size has to be worked out
        // before the walk; otherwise index bytes would be read as frame headers.
        end = file.size() - (common::kAvTrailerFixedSize + common::AvIndexEntry::kSize * index->entries.size());
    }
    bool open = false;
    for (size_t at = 0; at + common::kStreamFrameHeaderSize <= end;) {
        const auto header = common::StreamFrameHeader::Decode(file.data() + at);
        const size_t length = header.PayloadLength();
        if (!header.HasMagic() || at + common::kStreamFrameHeaderSize + length > end) break;
        const std::uint8_t* payload = file.data() + at + common::kStreamFrameHeaderSize;
        at += common::kStreamFrameHeaderSize + length;
        const bool config = header.IsVideo() && common::IsConfigRecord(payload, length);
        // open is true only while the last stored frame is a picture that lacks its last piece.
        // Video pieces without a start flag are added to it, so pieces of 1000, 1000 and 400 bytes
        // become one payload of 2400. A frame that is not video clears open, and the next video
        // piece then starts an entry of its own.
        if (header.IsVideo() && !config && open && !header.IsFrameStart()) {
            Frame& frame = out.frames.back();
            frame.payload.insert(frame.payload.end(), payload, payload + length);
            // The kept header is that of the first piece, so its length has to follow the payload,
            // or FrameBytes would announce too little.
            frame.header.SetPayloadLength(static_cast<std::uint32_t>(frame.payload.size()));
            if (header.IsLastPiece()) {
                frame.header.SetFlag(common::frame_flags::kLastPiece, true);
                open = false;
            }
            continue;
        }
        Frame frame{header, std::vector<std::uint8_t>(payload, payload + length), false};
        // Configuration records stand alone: they do not open a picture, so pieces that follow are
        // not joined to them.
        open = header.IsVideo() && !config && !header.IsLastPiece();
        frame.keyStart = header.IsVideo() && !config && header.IsKeyFrameStart();
        out.frames.push_back(std::move(frame));
    }
    if (out.startTime == 0 && !out.frames.empty()) out.startTime = out.frames.front().header.time;
    return true;
}

std::vector<std::uint8_t> FrameBytes(const Frame& frame) {
    std::vector<std::uint8_t> bytes(common::kStreamFrameHeaderSize + frame.payload.size());
    frame.header.Encode(bytes.data());
    std::copy(frame.payload.begin(), frame.payload.end(), bytes.begin() + common::kStreamFrameHeaderSize);
    return bytes;
}

// A default header without payload, sent as the answer to a read past the end of a file.
std::vector<std::uint8_t> EmptyFrame() {
    common::StreamFrameHeader header;
    const auto bytes = header.Encode();
    return {bytes.begin(), bytes.end()};
}
}  // namespace

CSimRecordServer::CSimRecordServer(std::string root) : root_(std::move(root)) {
    SetBindAddress(htonl(INADDR_LOOPBACK));
}

// Connections run Serve on this object, so they must end before its members go.
CSimRecordServer::~CSimRecordServer() { Stop(); }

bool CSimRecordServer::Start() { return CMyServer::Start(); }

bool CSimRecordServer::Stop(int waitMs) {
    // The base stops first so that no new connection is added after StopAll. The result tells
    // whether the base stopped in time and says nothing of the connections.
    const bool inTime = CMyServer::Stop(waitMs);
    connections_.StopAll();
    return inTime;
}

// The path must match the client's open request letter for letter, without the root.
void CSimRecordServer::RefuseFile(const std::string& path) {
    std::lock_guard lock(mutex_);
    refused_.insert(path);
}

void CSimRecordServer::SetRawEndByClosing(bool closing) {
    std::lock_guard lock(mutex_);
    rawEndByClosing_ = closing;
}

// The next file open takes the fault, even if that open is refused, and it strikes once
// afterFrames frames have gone: 0 hits the first frame. A file that ends sooner lets it pass
// unused.
void CSimRecordServer::ScriptFault(Fault fault, int afterFrames) {
    std::lock_guard lock(mutex_);
    fault_ = fault;
    faultAfter_ = afterFrames;
}

std::vector<CSimRecordServer::Request> CSimRecordServer::Requests() {
    std::lock_guard lock(mutex_);
    return requests_;
}

void CSimRecordServer::ClearRequests() {
    std::lock_guard lock(mutex_);
    requests_.clear();
}

// Counts the whole log since the last ClearRequests, so requests that came before the call count
// too. Gives false on a timeout.
bool CSimRecordServer::WaitForRequests(size_t count, int timeoutMs) {
    std::unique_lock lock(mutex_);
    return requestsChanged_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                     [&] { return requests_.size() >= count; });
}

// Joins pieces just as Serve does for framed reads, so the result can be compared byte by byte
// with what a client received. The path is used as given, without root_; an unreadable file gives
// an empty list.
std::vector<std::vector<std::uint8_t>> CSimRecordServer::FramesOf(const std::string& file) {
    FrameFile loaded;
    std::vector<std::vector<std::uint8_t>> out;
    if (!LoadFrames(file, loaded)) return out;
    for (const Frame& frame : loaded.frames) out.push_back(FrameBytes(frame));
    return out;
}

void CSimRecordServer::Record(const common::RemoteRequest& request, const std::uint8_t* bytes, size_t size,
                              std::string path) {
    std::lock_guard lock(mutex_);
    requests_.push_back({request, std::vector<std::uint8_t>(bytes, bytes + size), std::move(path),
                         std::chrono::steady_clock::now()});
    requestsChanged_.notify_all();
}

bool CSimRecordServer::SetAddress(const std::string& dotted) {
    in_addr address{};
    if (::inet_pton(AF_INET, dotted.c_str(), &address) != 1) return false;
    SetBindAddress(address.s_addr);
    return true;
}

// Replaces the users too, so AddUser has to come after it.
void CSimRecordServer::SetTables(SimRecordTables tables) {
    std::lock_guard lock(mutex_);
    tables_ = std::move(tables);
}

void CSimRecordServer::SetLoginRequired(bool required) {
    std::lock_guard lock(mutex_);
    loginRequired_ = required;
}

void CSimRecordServer::ScriptList(common::RemoteCommand command, ListScript script) {
    std::lock_guard lock(mutex_);
    scripts_[static_cast<std::uint8_t>(command)] = script;
}

void CSimRecordServer::AddUser(const std::string& name, const std::string& password) {
    std::lock_guard lock(mutex_);
    const std::int32_t id = static_cast<std::int32_t>(tables_.users.size()) + 1;
    tables_.users.push_back({id, 0, name, password});
}

bool CSimRecordServer::MayServe(bool loggedIn) {
    std::lock_guard lock(mutex_);
    return loggedIn || !loginRequired_;
}

// Hands the script out once, then forgets it; without one the default script comes back. Locks
// mutex_, so callers take it before their own locked part.
CSimRecordServer::ListScript CSimRecordServer::TakeScript(common::RemoteCommand command) {
    std::lock_guard lock(mutex_);
    const auto found = scripts_.find(static_cast<std::uint8_t>(command));
    if (found == scripts_.end()) return {};
    const ListScript script = found->second;
    scripts_.erase(found);
    return script;
}

namespace {

// One table answer as bytes, with the scripted fault put in. `closing` says
// whether the connection ends after them.
class TableReply {
public:
    explicit TableReply(const CSimRecordServer::ListScript& script) : script_(script) {}
    void Count(size_t rows) {
        // A scripted count changes only the number announced. With 3 rows and a value of 5, all 3
        // still follow and the client waits for 2 that do not come.
        const std::int32_t count = script_.fault == CSimRecordServer::ListFault::Count
                                       ? script_.value
                                       : static_cast<std::int32_t>(rows);
        Append(common::EncodeInt32(count));
    }
    // False when the list ends here.
    template <typename Bytes>
    bool Row(int index, const Bytes& row) {
        if (closing_) return false;
        if (index == script_.row && script_.fault == CSimRecordServer::ListFault::DropAtRow) {
            closing_ = true;
            return false;
        }
        if (index == script_.row && script_.fault == CSimRecordServer::ListFault::TruncatedRow) {
            bytes_.insert(bytes_.end(), row.begin(), row.begin() + static_cast<std::ptrdiff_t>(row.size() / 2));
            closing_ = true;
            return false;
        }
        Append(row);
        return true;
    }
    bool Picture(int index, const std::vector<std::uint8_t>& picture) {
        // The false length goes out with no picture behind it. Zero reads as an empty picture, so
        // the list can go on; any other value leaves the client out of step, so the connection has
        // to end.
        if (index == script_.row && script_.fault == CSimRecordServer::ListFault::PictureLength) {
            Append(common::EncodeInt32(script_.value));
            closing_ = script_.value != 0;
            return !closing_;
        }
        Append(common::EncodeInt32(static_cast<std::int32_t>(picture.size())));
        Append(picture);
        return true;
    }
    template <typename Bytes>
    void Append(const Bytes& bytes) {
        bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    }
    // Sends what was built; false when the connection is to end.
    bool Send(platform::Socket& socket) {
        // The wait doubles as the delay. Bytes or a hang-up from the client within it cut the
        // answer off, and a timeout lets it go out late.
        if (script_.fault == CSimRecordServer::ListFault::Slow && script_.delayMs > 0 &&
            socket.WaitReadable(platform::Milliseconds(script_.delayMs)) == platform::IoStatus::Ok)
            return false;  // the peer gave up (or we are stopping) while we dawdled
        // A dropped or truncated list is sent first; only then does false tell Serve to close.
        if (socket.SendAll(bytes_.data(), bytes_.size(), kIdle) != platform::IoStatus::Ok) return false;
        return !closing_;
    }

private:
    CSimRecordServer::ListScript script_;
    std::vector<std::uint8_t> bytes_;
    bool closing_ = false;
};

}  // namespace

// Returns false when the connection has to end. The answer is put together under mutex_, so it
// shows one state of the tables, and sent after the lock is gone, so a slow client holds nobody
// else up.
bool CSimRecordServer::ServeTable(platform::Socket& socket, const common::RemoteRequest& request,
                                  bool& loggedIn) {
    using common::RemoteCommand;
    const auto command = static_cast<RemoteCommand>(request.command);
    if (command == RemoteCommand::Login) {
        // Serve has already read the 8 request bytes, so they are encoded again to log the request
        // and its row as one.
        std::array<std::uint8_t, 8 + common::UserRow::kSize> bytes{};
        const auto head = request.Encode();
        std::copy(head.begin(), head.end(), bytes.begin());
        if (socket.ReceiveExact(bytes.data() + 8, common::UserRow::kSize, kIdle) != platform::IoStatus::Ok)
            return false;
        Record(request, bytes.data(), bytes.size(), {});
        const auto typed = common::UserRow::Decode(std::span<const std::uint8_t, common::UserRow::kSize>(
            bytes.data() + 8, common::UserRow::kSize));
        // Taken before the lock below, since TakeScript locks mutex_ itself. A refused login uses
        // the script up as well.
        const ListScript script = TakeScript(command);
        TableReply reply(script);
        {
            std::lock_guard lock(mutex_);
            const auto user = std::find_if(tables_.users.begin(), tables_.users.end(), [&](const auto& row) {
                return row.USER_UserName == typed.USER_UserName && row.USER_PassWord == typed.USER_PassWord;
            });
            // Set on each try, so a failed login on a logged-in connection logs it out.
            loggedIn = user != tables_.users.end();
            if (user == tables_.users.end()) {
                reply.Append(common::EncodeInt32(0));
            } else {
                logins_.fetch_add(1);
                common::LoginReply login;
                login.user = *user;
                login.maxCameraCount = tables_.maxCameraCount;
                login.transferPort = tables_.transferPort;
                login.dvrTransferPort = tables_.dvrTransferPort;
                // Count: the status word alone; TruncatedRow: half the reply.
                if (script.fault == ListFault::Count)
                    reply.Count(1);
                else
                    reply.Row(0, login.Encode());
            }
        }
        return reply.Send(socket);
    }

    Record(request, request.Encode().data(), 8, {});
    TableReply reply(TakeScript(command));
    bool silent = false;
    {
        std::lock_guard lock(mutex_);
        if (loginRequired_ && !loggedIn) return false;
        auto rows = [&](const auto& table) {
            reply.Count(table.size());
            for (size_t i = 0; i < table.size(); ++i)
                if (!reply.Row(static_cast<int>(i), table[i].Encode())) return;
        };
        switch (command) {
        case RemoteCommand::GetGroups: rows(tables_.groups); break;
        case RemoteCommand::GetCameras: rows(tables_.cameras); break;
        case RemoteCommand::GetPermissions: rows(tables_.permissions); break;
        case RemoteCommand::GetEMaps:
            reply.Count(tables_.emaps.size());
            for (size_t i = 0; i < tables_.emaps.size(); ++i) {
                const int index = static_cast<int>(i);
                if (!reply.Row(index, tables_.emaps[i].row.Encode()) ||
                    !reply.Picture(index, tables_.emaps[i].picture))
                    break;
            }
            break;
        case RemoteCommand::ListRecordFiles: {
            // The request's value is the camera. One with an empty list is answered with a count
            // of 0; only one missing from the map gets silence.
            const auto found = tables_.recordFiles.find(request.value);
            if (found == tables_.recordFiles.end()) {
                silent = true;
                break;
            }
            rows(found->second);
            break;
        }
        default: return false;
        }
    }
    if (silent) {
        // An unknown camera: no answer until the peer gives up.
        socket.WaitReadable(kIdle);
        return false;
    }
    return reply.Send(socket);
}

void CSimRecordServer::SetRecordStreamFiles(std::int32_t cameraId, std::vector<std::string> files) {
    std::lock_guard lock(mutex_);
    streamFiles_[cameraId] = std::move(files);
}

// Pieces set here go out as they are, whatever the time range, and win over files set for the same
// camera.
void CSimRecordServer::SetRecordStreamPieces(std::int32_t cameraId, std::vector<std::vector<std::uint8_t>> pieces) {
    std::lock_guard lock(mutex_);
    streamPieces_[cameraId] = std::move(pieces);
}

void CSimRecordServer::ScriptStreamFault(StreamFault fault, int afterPieces) {
    std::lock_guard lock(mutex_);
    streamFault_ = fault;
    streamFaultAfter_ = afterPieces;
}

// Holds an entry for each stream that got as far as its end, stopped ones included; a stream cut
// off by a fault or a lost client adds none.
std::vector<int> CSimRecordServer::StreamsSent() {
    std::lock_guard lock(mutex_);
    return streamsSent_;
}

// Sends the file count, the pieces and an end header. The count goes first, so all files are read
// and filtered before anything is sent. An unknown camera gets no answer but keeps its connection.
bool CSimRecordServer::ServeRecordStream(platform::Socket& socket, const common::RemoteRequest& request) {
    std::array<std::uint8_t, 8 + common::RecordStreamRange::kSize> bytes{};
    const auto head = request.Encode();
    std::copy(head.begin(), head.end(), bytes.begin());
    if (socket.ReceiveExact(bytes.data() + 8, common::RecordStreamRange::kSize, kIdle) != platform::IoStatus::Ok)
        return false;
    Record(request, bytes.data(), bytes.size(), {});
    const auto range = common::RecordStreamRange::Decode(
        std::span<const std::uint8_t, common::RecordStreamRange::kSize>(bytes.data() + 8, common::RecordStreamRange::kSize));

    std::vector<std::vector<std::uint8_t>> pieces;
    std::int32_t fileCount = 0;
    bool known = false;
    StreamFault fault;
    int faultAfter;
    {
        std::lock_guard lock(mutex_);
        fault = streamFault_;
        faultAfter = streamFaultAfter_;
        streamFault_ = StreamFault::None;
        if (const auto found = streamPieces_.find(range.cameraId); found != streamPieces_.end()) {
            known = true;
            pieces = found->second;
            fileCount = 1;
        } else if (const auto files = streamFiles_.find(range.cameraId); files != streamFiles_.end()) {
            known = true;
            for (const auto& file : files->second) {
                std::ifstream in(root_ + "/" + file, std::ios::binary);
                const std::vector<std::uint8_t> data((std::istreambuf_iterator<char>(in)), {});
                size_t end = data.size();
                if (const auto index = common::ReadAvIndex(root_ + "/" + file))
                    end -= common::kAvTrailerFixedSize + common::AvIndexEntry::kSize * index->entries.size();
                bool any = false;
                // The same walk as in LoadFrames, but pieces stay separate, as a stream sends them
                // the way they are stored.
                for (size_t at = 0; at + common::kStreamFrameHeaderSize <= end;) {
                    const auto header = common::StreamFrameHeader::Decode(data.data() + at);
                    const size_t length = header.PayloadLength();
                    if (!header.HasMagic() || at + common::kStreamFrameHeaderSize + length > end) break;
                    const auto time = static_cast<std::int64_t>(header.time);
                    const bool config = header.IsVideo() &&
                                        common::IsConfigRecord(data.data() + at + common::kStreamFrameHeaderSize, length);
                    // Configuration records go out whatever their time, up to the end.
                    if ((config || time >= range.startTime) && time <= range.endTime) {
                        // With a range of 100 to 200, a configuration record at 50 is sent, a
                        // frame at 50 is not, and a frame at 200 is.
                        pieces.emplace_back(data.begin() + static_cast<long>(at),
                                            data.begin() + static_cast<long>(at + common::kStreamFrameHeaderSize + length));
                        any = any || !config;
                    }
                    at += common::kStreamFrameHeaderSize + length;
                }
                // A file that gave only configuration records is not counted. If that goes for all
                // of them, the records are dropped too and the stream is a count of 0 and the end
                // header.
                if (any) ++fileCount;
            }
            if (fileCount == 0) pieces.clear();
        }
    }
    // An unknown camera: no answer at all, as the record server does.
    if (!known) return true;
    const auto count = common::EncodeInt32(fileCount);
    if (socket.SendAll(count.data(), count.size(), kIdle) != platform::IoStatus::Ok) return false;

    int sent = 0;
    // Reads a request that came during the stream; true when it was a stop.
    const auto readStop = [&](platform::Milliseconds wait) {
        // A timeout, a failed read and another command all give false. The other command is logged
        // but gets no answer.
        if (socket.WaitReadable(wait) != platform::IoStatus::Ok) return false;
        std::uint8_t next[8];
        if (socket.ReceiveExact(next, 8, kIdle) != platform::IoStatus::Ok) return false;
        const auto asked = common::RemoteRequest::Decode(std::span<const std::uint8_t, 8>(next, 8));
        Record(asked, next, 8, {});
        return asked.command == static_cast<std::uint8_t>(common::RemoteCommand::StopRecordStream);
    };
    for (auto& piece : pieces) {
        // Equality makes the fault strike one piece: with 2, two pieces go out whole and the third
        // is hit.
        if (fault != StreamFault::None && sent == faultAfter) {
            if (fault == StreamFault::Drop) {
                socket.SendAll(piece.data(), piece.size() / 2, kIdle);
                return false;
            }
            if (fault == StreamFault::Hold) {
                // Nothing more until the client speaks: a stop ends the stream.
                if (!readStop(kIdle)) return false;
                // A stop leaves the loop the normal way, so the end header still goes out.
                break;
            }
            if (fault == StreamFault::BadMagic) piece[0] ^= 0xFF;
            if (fault == StreamFault::Oversized) {
                // A payload word of 2 MiB + 1, and that many bytes follow.
                common::StreamFrameHeader header = common::StreamFrameHeader::Decode(piece.data());
                header.SetPayloadLength(2097153);
                piece.assign(common::kStreamFrameHeaderSize + 2097153, 0x5A);
                header.Encode(piece.data());
            }
            fault = StreamFault::None;
        }
        if (socket.SendAll(piece.data(), piece.size(), kIdle) != platform::IoStatus::Ok) return false;
        ++sent;
        // Looks without waiting, so a stop takes effect after the current piece, which is already
        // counted in sent.
        if (readStop(platform::Milliseconds(0))) break;
    }
    {
        std::lock_guard lock(mutex_);
        streamsSent_.push_back(sent);
    }
    const auto end = common::RecordStreamEndHeader::Encode();
    return socket.SendAll(end.data(), end.size(), kIdle) == platform::IoStatus::Ok;
}

void CSimRecordServer::OnAccept(platform::Socket socket, const sockaddr_in& peer) {
    socket.SetNoDelay(true);  // as the record server does: replies are not held back
    accepted_.fetch_add(1);
    const std::uint32_t address = peer.sin_addr.s_addr;
    connections_.Add(std::move(socket), [this, address](CSimConnections::Connection& c) { Serve(c, address); });
}

void CSimRecordServer::Serve(CSimConnections::Connection& connection, std::uint32_t) {
    using common::RemoteCommand;
    platform::Socket& socket = connection.socket;
    bool loggedIn = false;  // this connection's own login
    FrameFile file;
    bool haveFile = false;  // a reader exists (opened or not)
    int cursor = -1;        // the frame sent last
    int sent = 0;           // frames sent since the file was opened
    Fault fault = Fault::None;
    int faultAfter = 0;
    bool raw = false;                  // kind 18: the file's bytes as they lie
    std::vector<std::uint8_t> rawFile;
    size_t rawAt = 0;

    for (;;) {
        std::uint8_t bytes[8 + common::kMaxRecordPathLength];
        if (socket.ReceiveExact(bytes, 8, kIdle) != platform::IoStatus::Ok) return;
        const auto request = common::RemoteRequest::Decode(std::span<const std::uint8_t, 8>(bytes, 8));
        const auto command = static_cast<RemoteCommand>(request.command);

        // Login is the one command let through; others are logged and the connection ends without
        // an answer.
        if (command != RemoteCommand::Login && !MayServe(loggedIn)) {
            Record(request, bytes, 8, {});
            return;
        }
        if (command == RemoteCommand::OpenRecordFile) {
            // The value is the path length. It is checked before the read, as bytes holds no more
            // than the maximum.
            if (request.value <= 0 || request.value > common::kMaxRecordPathLength) {
                Record(request, bytes, 8, {});
                return;
            }
            const auto length = static_cast<size_t>(request.value);
            if (socket.ReceiveExact(bytes + 8, length, kIdle) != platform::IoStatus::Ok) return;
            const std::string path(reinterpret_cast<const char*>(bytes + 8), length);
            Record(request, bytes, 8 + length, path);
            if (request.kind != 1 && request.kind != 18) return;
            bool refused = false;
            {
                std::lock_guard lock(mutex_);
                refused = refused_.count(path) != 0 || path.find("..") != std::string::npos;
                fault = fault_;
                faultAfter = faultAfter_;
                fault_ = Fault::None;
            }
            // A new open replaces the old file without a close. haveFile becomes true even for a
            // refused one, so reads then find an empty file instead of being treated as out of
            // order.
            file = FrameFile{};
            haveFile = true;
            cursor = -1;
            sent = 0;
            raw = request.kind == 18;
            if (raw) {
                rawFile.clear();
                rawAt = 0;
                std::ifstream in(root_ + "/" + path, std::ios::binary | std::ios::ate);
                const bool opened = !refused && in.good();
                if (opened) {
                    rawFile.resize(static_cast<size_t>(in.tellg()));
                    in.seekg(0);
                    in.read(reinterpret_cast<char*>(rawFile.data()), static_cast<std::streamsize>(rawFile.size()));
                }
                common::RemoteRequest reply = request;
                reply.mode = opened ? 1 : 0;
                reply.wrap = 0;
                reply.value = opened ? static_cast<std::int32_t>(rawFile.size()) : 0;
                if (socket.SendAll(reply.Encode().data(), 8, kIdle) != platform::IoStatus::Ok) return;
                continue;
            }
            const bool opened = !refused && LoadFrames(root_ + "/" + path, file);
            common::RemoteRequest reply = request;
            reply.mode = opened ? 1 : 0;
            // wrap tells the client that the file has an index and value gives the index's last
            // time; without an index both are 0.
            reply.wrap = opened && file.hasIndex ? 1 : 0;
            reply.value = opened ? static_cast<std::int32_t>(file.lastTime) : 0;
            if (socket.SendAll(reply.Encode().data(), 8, kIdle) != platform::IoStatus::Ok) return;
            continue;
        }
        if (command == RemoteCommand::Login || command == RemoteCommand::GetGroups ||
            command == RemoteCommand::GetCameras || command == RemoteCommand::GetPermissions ||
            command == RemoteCommand::GetEMaps || command == RemoteCommand::ListRecordFiles) {
            if (!ServeTable(socket, request, loggedIn)) return;
            continue;
        }
        if (command == RemoteCommand::StartRecordStream) {
            if (!ServeRecordStream(socket, request)) return;
            continue;
        }
        // Placed after the table and stream branches, which log their requests together with the
        // bytes that follow them; further up, those would be logged twice.
        Record(request, bytes, 8, {});
        if (command == RemoteCommand::StopRecordStream) continue;  // no stream runs: nothing to end
        if (command == RemoteCommand::CloseRecordFile) {
            // A read after this ends the connection unless another open comes first. The echo goes
            // out even if no file was open.
            haveFile = false;
            if (socket.SendAll(bytes, 8, kIdle) != platform::IoStatus::Ok) return;
            continue;
        }
        if (command != RemoteCommand::NextFrame && command != RemoteCommand::PreviousFrame &&
            command != RemoteCommand::SeekFrame)
            return;
        if (!haveFile) return;
        if (raw) {
            if (command != RemoteCommand::NextFrame) return;  // the raw reader goes forwards only
            std::vector<std::uint8_t> reply;
            if (rawAt >= rawFile.size()) {
                bool closing;
                {
                    std::lock_guard lock(mutex_);
                    closing = rawEndByClosing_;
                }
                if (closing) return;
                reply = EmptyFrame();
            } else {
                const size_t length = std::min(kRawPiece, rawFile.size() - rawAt);
                common::StreamFrameHeader header;
                header.SetPayloadLength(static_cast<std::uint32_t>(length));
                // Start and last-piece flags together make each raw piece a complete frame of its
                // own.
                header.flags = 1u | common::frame_flags::kFrameStart | common::frame_flags::kLastPiece;
                reply.resize(common::kStreamFrameHeaderSize + length);
                header.Encode(reply.data());
                std::copy_n(rawFile.begin() + static_cast<std::ptrdiff_t>(rawAt), length,
                            reply.begin() + common::kStreamFrameHeaderSize);
                rawAt += length;
                if (fault != Fault::None && sent == faultAfter) {
                    if (fault == Fault::Drop) {
                        // Cut inside the piece: half of it goes, then the connection ends.
                        socket.SendAll(reply.data(), reply.size() / 2, kIdle);
                        return;
                    }
                    if (fault == Fault::BadMagic) reply[0] ^= 0xFF;
                    if (fault == Fault::OversizedWord) {
                        // Read as a little-endian word these bytes are 0x04000100, whose upper 24
                        // bits give a length of 0x40001, or 262145. The piece that follows keeps
                        // its real size.
                        reply[4] = 0x00;
                        reply[5] = 0x01;
                        reply[6] = 0x00;
                        reply[7] = 0x04;
                    }
                    fault = Fault::None;
                }
                ++sent;
            }
            if (socket.SendAll(reply.data(), reply.size(), kIdle) != platform::IoStatus::Ok) return;
            continue;
        }

        const int count = static_cast<int>(file.frames.size());
        int next = -1;  // -1: the end, the empty frame
        if (command == RemoteCommand::SeekFrame) {
            // Offsets count from the file's start, in 64 bits so the sum cannot wrap. With a start
            // of 1000 and a value of 50, key frames at 1000 and 1040 are passed over and one at
            // 1080 is taken. If none is late enough, next stays -1: the client gets the empty
            // frame and the cursor stays put.
            const std::int64_t target = static_cast<std::int64_t>(file.startTime) + request.value;
            for (int i = 0; i < count; ++i) {
                if (!file.frames[static_cast<size_t>(i)].keyStart ||
                    file.frames[static_cast<size_t>(i)].header.time < target)
                    continue;
                // Send the configuration in front of the key frame first.
                next = (i > 0 && !file.frames[static_cast<size_t>(i - 1)].keyStart &&
                        common::IsConfigRecord(file.frames[static_cast<size_t>(i - 1)].payload.data(),
                                               file.frames[static_cast<size_t>(i - 1)].payload.size()))
                           ? i - 1
                           : i;
                break;
            }
        } else if (command == RemoteCommand::NextFrame) {
            // Of 3 frames with the cursor on 2, a request with wrap 1 goes to frame 0, otherwise
            // to the end. The cursor does not move at the end, so a step back then gives frame 1.
            next = cursor + 1 < count ? cursor + 1 : (request.wrap == 1 && count > 0 ? 0 : -1);
        } else {
            // Right after an open the cursor is -1, so a step back finds the last frame with wrap
            // 1 and the end without it.
            next = cursor - 1 >= 0 ? cursor - 1 : (request.wrap == 1 && count > 0 ? count - 1 : -1);
        }
        std::vector<std::uint8_t> reply;
        if (next < 0) {
            reply = EmptyFrame();
        } else {
            cursor = next;
            reply = FrameBytes(file.frames[static_cast<size_t>(next)]);
            if (fault != Fault::None && sent == faultAfter) {
                if (fault == Fault::Drop) return;
                if (fault == Fault::BadMagic) reply[0] ^= 0xFF;
                if (fault == Fault::OversizedWord) {
                    // Word 1 of 0x04000100: a payload of 256 KiB + 1.
                    reply[4] = 0x00;
                    reply[5] = 0x01;
                    reply[6] = 0x00;
                    reply[7] = 0x04;
                }
                fault = Fault::None;
            }
            ++sent;
        }
        if (socket.SendAll(reply.data(), reply.size(), kIdle) != platform::IoStatus::Ok) return;
    }
}

}  // namespace sim
