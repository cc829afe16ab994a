#include "sim/SimCameraHttp.h"

#include "common/Base64.h"
#include "common/StreamFrame.h"

#include <arpa/inet.h>

#include <cctype>
#include <chrono>

namespace sim {

namespace {
constexpr size_t kMaxLine = 4096;
constexpr int kMaxHeaderLines = 64;
constexpr platform::Milliseconds kRequestTime{10000};

std::string FaultBytes(CSimCameraHttp::Fault fault) {
    common::StreamFrameHeader header;
    header.SetFlag(common::frame_flags::kFrameStart, true);
    header.SetFlag(common::frame_flags::kLastPiece, true);
    std::string extra;
    switch (fault) {
        case CSimCameraHttp::Fault::EmptyFrame:
            header.SetPayloadLength(0);
            break;
        case CSimCameraHttp::Fault::BadMagic:
            header.magic = 0x12345678u;
            header.SetPayloadLength(64);
            extra.assign(64, '\0');
            break;
        case CSimCameraHttp::Fault::OversizedPiece:
            // Larger than any frame a player's ring takes.
            header.SetPayloadLength(600 * 1024);
            extra.assign(1024, '\0');
            break;
    }
    const auto bytes = header.Encode();
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()) + extra;
}

// "/vdata.v", "/vdata<n>.v" -> framed; "/nph-mjpeg.cgi" (any query) -> MJPEG.
enum class PathKind { Framed, Mjpeg, Unknown };

PathKind KindOf(const std::string& path) {
    if (path == "/vdata.v") return PathKind::Framed;
    if (path.rfind("/vdata", 0) == 0 && path.size() > 8 && path.compare(path.size() - 2, 2, ".v") == 0) {
        for (size_t i = 6; i + 2 < path.size(); ++i)
            if (path[i] < '0' || path[i] > '9') return PathKind::Unknown;
        return PathKind::Framed;
    }
    const std::string mjpeg = "/nph-mjpeg.cgi";
    if (path.compare(0, mjpeg.size(), mjpeg) == 0 && (path.size() == mjpeg.size() || path[mjpeg.size()] == '?'))
        return PathKind::Mjpeg;
    return PathKind::Unknown;
}

}  // namespace

CSimCameraHttp::CSimCameraHttp() { SetBindAddress(htonl(INADDR_LOOPBACK)); }

SimStreamContent CSimCameraHttp::ForgeFramed(const ForgeOptions& options, int frames) {
    CStreamForge forge(options);
    SimStreamContent content;
    for (int i = 0; i < frames; ++i) {
        std::string bytes;
        for (const ForgedPiece& piece : forge.NextFrame()) {
            const auto b = piece.Bytes();
            bytes.append(reinterpret_cast<const char*>(b.data()), b.size());
        }
        content.frames.push_back(std::move(bytes));
    }
    return content;
}

SimStreamContent CSimCameraHttp::ForgeMjpeg(ForgeOptions options, int frames) {
    options.video = ForgeOptions::Video::Jpeg;
    CStreamForge forge(options);
    SimStreamContent content;
    for (int i = 0; i < frames; ++i) {
        std::string jpeg, audio;
        common::StreamFrameHeader video;
        for (const ForgedPiece& piece : forge.NextFrame()) {
            if (piece.header.IsVideo()) {
                if (jpeg.empty()) video = piece.header;
                jpeg.append(reinterpret_cast<const char*>(piece.payload.data()), piece.payload.size());
            } else {
                const auto b = piece.Bytes();
                audio.append(reinterpret_cast<const char*>(b.data()), b.size());
            }
        }
        video.SetPayloadLength(static_cast<std::uint32_t>(jpeg.size()));
        video.SetAudioCoding(static_cast<std::uint32_t>(options.audio));
        const auto head = video.Encode();
        std::string part(reinterpret_cast<const char*>(head.data()), head.size());
        part += std::string("--") + kBoundary + "\r\nContent-Type: image/jpeg\r\nContent-Length: " +
                std::to_string(jpeg.size()) + "\r\n\r\n";
        part += jpeg;
        part += "\r\n";
        part += audio;
        content.frames.push_back(std::move(part));
    }
    return content;
}

CSimCameraHttp::~CSimCameraHttp() { Stop(); }

bool CSimCameraHttp::Start() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = false;
    }
    return CMyServer::Start();
}

bool CSimCameraHttp::Stop(int waitMs) {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        changed_.notify_all();
    }
    const bool inTime = CMyServer::Stop(waitMs);
    connections_.StopAll();
    return inTime;
}

void CSimCameraHttp::SetAccount(const std::string& user, const std::string& password) {
    std::lock_guard lock(mutex_);
    user_ = user;
    password_ = password;
}

void CSimCameraHttp::SetFramedStream(SimStreamContent content) {
    std::lock_guard lock(mutex_);
    framed_ = std::move(content);
}

void CSimCameraHttp::SetMjpegStream(SimStreamContent content) {
    std::lock_guard lock(mutex_);
    mjpeg_ = std::move(content);
}

void CSimCameraHttp::SetFrameRate(int fps) {
    std::lock_guard lock(mutex_);
    fps_ = fps > 0 ? fps : 1;
}

void CSimCameraHttp::InjectFault(Fault fault) {
    std::lock_guard lock(mutex_);
    fault_ = fault;
    ++faultSerial_;
    changed_.notify_all();
}

void CSimCameraHttp::SetStalled(bool stalled) {
    std::lock_guard lock(mutex_);
    stalled_ = stalled;
    changed_.notify_all();
}

void CSimCameraHttp::DropConnections() { connections_.AbortAll(); }

void CSimCameraHttp::SetDown(bool down) {
    std::lock_guard lock(mutex_);
    down_ = down;
}

std::vector<CSimCameraHttp::Request> CSimCameraHttp::Requests() {
    std::lock_guard lock(mutex_);
    return requests_;
}

size_t CSimCameraHttp::OpenStreams() { return connections_.OpenCount(); }

bool CSimCameraHttp::WaitForRequests(size_t count, int timeoutMs) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                             [&] { return requests_.size() >= count; });
}

std::uint64_t CSimCameraHttp::FramesSent() {
    std::lock_guard lock(mutex_);
    return framesSent_;
}

void CSimCameraHttp::Record(Request request) {
    std::lock_guard lock(mutex_);
    requests_.push_back(std::move(request));
    changed_.notify_all();
}

void CSimCameraHttp::OnAccept(platform::Socket socket, const sockaddr_in&) {
    {
        std::lock_guard lock(mutex_);
        if (down_) return;  // the socket closes here: the camera is away
    }
    connections_.Add(std::move(socket), [this](CSimConnections::Connection& connection) { Serve(connection); });
}

void CSimCameraHttp::Serve(CSimConnections::Connection& connection) {
    std::string line;
    if (connection.socket.ReadLine(line, kMaxLine, kRequestTime) != platform::IoStatus::Ok) return;
    Request request;
    {
        const size_t first = line.find(' ');
        const size_t second = first == std::string::npos ? std::string::npos : line.find(' ', first + 1);
        if (second == std::string::npos || line.compare(0, first, "GET") != 0) return;
        request.path = line.substr(first + 1, second - first - 1);
    }
    for (int i = 0;; ++i) {
        if (i == kMaxHeaderLines) return;
        if (connection.socket.ReadLine(line, kMaxLine, kRequestTime) != platform::IoStatus::Ok) return;
        if (line.empty()) break;
        const std::string name = "authorization:";
        if (line.size() > name.size()) {
            std::string lower = line.substr(0, name.size());
            for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            if (lower == name) {
                size_t v = name.size();
                while (v < line.size() && line[v] == ' ') ++v;
                request.authorization = line.substr(v);
            }
        }
    }

    std::string expected;
    {
        std::lock_guard lock(mutex_);
        if (!user_.empty()) expected = common::BasicAuthorization(user_, password_);
    }
    const PathKind kind = KindOf(request.path);
    if (!expected.empty() && request.authorization != expected) {
        request.status = 401;
        Record(request);
        connection.Send(
            "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"camera\"\r\n"
            "Content-Length: 0\r\nConnection: close\r\n\r\n");
        return;
    }
    if (kind == PathKind::Unknown) {
        request.status = 404;
        Record(request);
        connection.Send("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        return;
    }
    request.status = 200;
    Record(request);
    std::uint64_t seenFault;
    {
        std::lock_guard lock(mutex_);
        seenFault = faultSerial_;
    }
    if (kind == PathKind::Mjpeg) {
        if (!connection.Send(std::string("HTTP/1.0 200 OK\r\nContent-Type: multipart/x-mixed-replace;boundary=") +
                             kBoundary + "\r\n\r\n"))
            return;
    } else {
        if (!connection.Send("HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nConnection: close\r\n\r\n"))
            return;
    }
    Stream(connection, kind == PathKind::Mjpeg, seenFault);
}

void CSimCameraHttp::Stream(CSimConnections::Connection& connection, bool mjpeg, std::uint64_t seenFault) {
    std::string head;
    {
        std::lock_guard lock(mutex_);
        head = mjpeg ? mjpeg_.head : framed_.head;
    }
    if (!head.empty() && !connection.Send(head)) return;
    auto due = std::chrono::steady_clock::now();
    for (size_t index = 0;; ++index) {
        std::string bytes;
        {
            std::unique_lock lock(mutex_);
            const auto& content = mjpeg ? mjpeg_ : framed_;
            due += std::chrono::microseconds(1000000 / fps_);
            // Sleep to the frame's time; a stall, a fault or Stop wakes us.
            changed_.wait_until(lock, due, [&] { return stopping_ || faultSerial_ != seenFault; });
            while (stalled_ && !stopping_) {
                changed_.wait(lock);
                due = std::chrono::steady_clock::now();
            }
            if (stopping_) return;
            if (faultSerial_ != seenFault) {
                seenFault = faultSerial_;
                bytes = FaultBytes(fault_);
            } else if (!content.frames.empty()) {
                bytes = content.frames[index % content.frames.size()];
                ++framesSent_;
            }
        }
        if (!bytes.empty() && !connection.Send(bytes)) return;
    }
}

}  // namespace sim
