/*
 * Plays a network camera for tests: it accepts connections and routes each by its first line to
 * talk-back, a settings program, an HTTP stream or the console. Streams are looped from prepared
 * frames, with the camera time, and on framed streams optional running numbers, written into the
 * piece headers of a copy just before sending. A test steers it from its own thread through
 * setters, while the connections run in Serve. Both sides meet in mutex_, which guards the
 * settings and logs, and in changed_, which wakes sleeping streams and waiting tests. Socket work
 * in the streams is done with the mutex released, so a slow client holds up nobody else.
 */
#include "sim/SimCameraHttp.h"

#include "common/Base64.h"
#include "common/StreamFrame.h"
#include "sim/SimStarDot.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <ctime>

namespace sim {

namespace {
constexpr size_t kMaxLine = 4096;
constexpr int kMaxHeaderLines = 64;
// Given afresh to each ReadLine, so it limits the wait for one line and not for the whole request.
constexpr platform::Milliseconds kRequestTime{10000};
// A talk-back session ends when no sound arrives for this long.
constexpr platform::Milliseconds kTalkBackIdle{60000};
constexpr size_t kGarbageBytes = 1500;

// Builds one faulty piece for Stream to send in place of a frame. Both the start and last-piece
// flags are set, so the header describes a whole frame in a single piece and differs only in what
// the fault calls for.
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
            // The 64 announced bytes really follow, so the magic is the only thing out of order
            // here.
            header.SetPayloadLength(64);
            extra.assign(64, '\0');
            break;
        case CSimCameraHttp::Fault::OversizedPiece:
            // Larger than any frame a player's ring takes.
            header.SetPayloadLength(600 * 1024);
            // Only 1024 of the 614400 announced bytes are sent. A reader that trusts the length
            // would take the following frames as the rest of this piece.
            extra.assign(1024, '\0');
            break;
    }
    const auto bytes = header.Encode();
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()) + extra;
}

// Fills a block by xorshift. The seed is advanced in the caller's variable, so successive blocks
// of one stream differ. A seed of zero would stay zero and give only zero bytes.
std::string GarbageBytes(std::uint32_t& seed) {
    std::string bytes(kGarbageBytes, '\0');
    for (char& c : bytes) {
        seed ^= seed << 13;
        seed ^= seed >> 17;
        seed ^= seed << 5;
        c = static_cast<char>(seed & 0xFF);
    }
    return bytes;
}

// A copy of `frame` whose pieces carry `time` and, when `serial` is given,
// running numbers in their first payload bytes.
std::string Stamp(const std::string& frame, const std::vector<std::size_t>* starts, std::uint32_t time,
                  std::uint32_t* serial) {
    // Works on a copy because the stored frame is shared by all streams, each with its own time
    // and numbering.
    std::string out = frame;
    if (starts == nullptr) return out;
    auto* bytes = reinterpret_cast<std::uint8_t*>(out.data());
    for (const std::size_t start : *starts) {
        // Starts ascend, so once a header no longer fits in the frame, none of the later ones can.
        if (start + common::kStreamFrameHeaderSize > out.size()) break;
        common::StreamFrameHeader header = common::StreamFrameHeader::Decode(bytes + start);
        header.time = time;
        header.Encode(bytes + start);
        if (serial == nullptr) continue;
        const std::size_t payload = start + common::kStreamFrameHeaderSize;
        // Keeps the number inside this piece's payload: a piece with 2 payload bytes gets only the
        // low two bytes, and the next header stays untouched.
        const std::size_t room = std::min<std::size_t>({4, header.PayloadLength(), out.size() - payload});
        // Lowest byte first: number 258 is written as 2, 1, 0, 0.
        for (std::size_t i = 0; i < room; ++i) bytes[payload + i] = static_cast<std::uint8_t>(*serial >> (8 * i));
        // Counts the piece even if its payload was too short for the full number, so a gap seen by
        // the client means a missing piece.
        ++*serial;
    }
    return out;
}

enum class PathKind { Framed, Mjpeg, Recording, TalkBack, Unknown };

bool AllDigits(const std::string& text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "/sdata_<start>_<end>.v" or "/sdata<channel>_<start>_<end>.v".
bool ParseRecording(const std::string& path, std::uint32_t& start, std::uint32_t& end) {
    const std::string prefix = "/sdata";
    if (path.compare(0, prefix.size(), prefix) != 0 || path.size() < prefix.size() + 2 ||
        path.compare(path.size() - 2, 2, ".v") != 0)
        return false;
    const std::string body = path.substr(prefix.size(), path.size() - prefix.size() - 2);
    const size_t second = body.rfind('_');
    // An underscore at position 0 leaves no room for a first one, and second - 1 below would wrap
    // round to the end of the string.
    if (second == std::string::npos || second == 0) return false;
    const size_t first = body.rfind('_', second - 1);
    if (first == std::string::npos) return false;
    const std::string channel = body.substr(0, first);
    const std::string from = body.substr(first + 1, second - first - 1);
    const std::string to = body.substr(second + 1);
    if ((!channel.empty() && !AllDigits(channel)) || !AllDigits(from) || !AllDigits(to)) return false;
    // Ten digits hold the largest 32-bit value, 4294967295, and keep std::stoull far from
    // overflow, which it reports by throwing. Ten-digit values above that limit are caught after
    // the conversion.
    if (from.size() > 10 || to.size() > 10) return false;
    const unsigned long long a = std::stoull(from), b = std::stoull(to);
    if (a > 0xFFFFFFFFull || b > 0xFFFFFFFFull) return false;
    start = static_cast<std::uint32_t>(a);
    end = static_cast<std::uint32_t>(b);
    return true;
}

// Sorts a GET target into the routes of ServeHttp. Only the MJPEG path may carry a query; the
// other paths must match to the last character.
PathKind KindOf(const std::string& path) {
    if (path == "/vdata.v") return PathKind::Framed;
    if (path == "/2way.a") return PathKind::TalkBack;
    // A size above 8 demands at least one character between "/vdata" and ".v". For "/vdata12.v"
    // the loop checks positions 6 and 7, so a channel that is not a plain number is Unknown.
    if (path.rfind("/vdata", 0) == 0 && path.size() > 8 && path.compare(path.size() - 2, 2, ".v") == 0) {
        for (size_t i = 6; i + 2 < path.size(); ++i)
            if (path[i] < '0' || path[i] > '9') return PathKind::Unknown;
        return PathKind::Framed;
    }
    std::uint32_t start = 0, end = 0;
    if (ParseRecording(path, start, end)) return PathKind::Recording;
    const std::string mjpeg = "/nph-mjpeg.cgi";
    if (path.compare(0, mjpeg.size(), mjpeg) == 0 && (path.size() == mjpeg.size() || path[mjpeg.size()] == '?'))
        return PathKind::Mjpeg;
    return PathKind::Unknown;
}

// "METHOD target HTTP/x.y" with an upper-case method.
bool IsRequestLine(const std::string& line, std::string& method, std::string& target) {
    const size_t first = line.find(' ');
    if (first == std::string::npos || first == 0) return false;
    const size_t second = line.find(' ', first + 1);
    if (second == std::string::npos || second == first + 1) return false;
    if (line.compare(second + 1, 5, "HTTP/") != 0 || line.find(' ', second + 1) != std::string::npos) return false;
    method = line.substr(0, first);
    if (!std::all_of(method.begin(), method.end(), [](char c) { return c >= 'A' && c <= 'Z'; })) return false;
    target = line.substr(first + 1, second - first - 1);
    return true;
}

// Splits at the first colon, so a password may contain colons: "user:a:b" gives "user" and "a:b".
// Without a colon the outputs are left alone.
bool SplitAccount(const std::string& account, std::string& user, std::string& password) {
    const size_t colon = account.find(':');
    if (colon == std::string::npos) return false;
    user = account.substr(0, colon);
    password = account.substr(colon + 1);
    return true;
}

std::uint32_t NowSecond() { return static_cast<std::uint32_t>(std::time(nullptr)); }

}  // namespace

// Loopback keeps the simulated camera off the network by default. The address is in network byte
// order, hence htonl.
CSimCameraHttp::CSimCameraHttp() { SetBindAddress(htonl(INADDR_LOOPBACK)); }

// Joins the pieces of each interval into one string and notes where each begins. frames and
// pieceStarts grow in step, because the streams look up both with the same index.
SimStreamContent CSimCameraHttp::ForgeFramed(const ForgeOptions& options, int frames) {
    CStreamForge forge(options);
    SimStreamContent content;
    for (int i = 0; i < frames; ++i) {
        std::string bytes;
        std::vector<std::size_t> starts;
        for (const ForgedPiece& piece : forge.NextFrame()) {
            // Noted before the append, when the size is still the offset of this piece's header.
            starts.push_back(bytes.size());
            const auto b = piece.Bytes();
            bytes.append(reinterpret_cast<const char*>(b.data()), b.size());
        }
        content.frames.push_back(std::move(bytes));
        content.pieceStarts.push_back(std::move(starts));
    }
    return content;
}

// Takes the options by value, since it overwrites the video kind. Each interval becomes one
// string: a picture header, the multipart text with the JPEG, then the audio pieces.
SimStreamContent CSimCameraHttp::ForgeMjpeg(ForgeOptions options, int frames) {
    options.video = ForgeOptions::Video::Jpeg;
    CStreamForge forge(options);
    SimStreamContent content;
    for (int i = 0; i < frames; ++i) {
        std::string jpeg, audio;
        std::vector<std::size_t> audioStarts;
        common::StreamFrameHeader video;
        for (const ForgedPiece& piece : forge.NextFrame()) {
            if (piece.header.IsVideo()) {
                // The first video piece's header stands for the whole picture. Headers of further
                // pieces are dropped and their payloads joined, so its length has to be set anew
                // below.
                if (jpeg.empty()) video = piece.header;
                jpeg.append(reinterpret_cast<const char*>(piece.payload.data()), piece.payload.size());
            } else {
                audioStarts.push_back(audio.size());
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
        // The picture header's length is the JPEG's, so only the time is
        // stamped there; the audio pieces follow the part.
        std::vector<std::size_t> starts{0};
        // Must run before the audio is appended, while part.size() is still the place where the
        // audio will begin. With a part of 1000 bytes and audio pieces at 0 and 300, the starts
        // are 0, 1000 and 1300.
        for (const std::size_t at : audioStarts) starts.push_back(part.size() + at);
        part += audio;
        content.frames.push_back(std::move(part));
        content.pieceStarts.push_back(std::move(starts));
    }
    return content;
}

// Connections run code that uses the members of this object, so they have to be stopped before
// those members are destroyed.
CSimCameraHttp::~CSimCameraHttp() { Stop(); }

bool CSimCameraHttp::Start() {
    {
        std::lock_guard lock(mutex_);
        // Cleared before the server starts accepting; otherwise a stream opened right after a
        // restart would find the flag still set and end at once.
        stopping_ = false;
    }
    return CMyServer::Start();
}

// The flag and the wake-up come first, so that streams sleeping on changed_ leave their loops.
// Then accepting ends, and last the remaining connections are stopped, among them talk-back
// sessions, which do not look at stopping_. The mutex is released before the waiting, because
// OnAccept and the streams need it. The result is that of CMyServer::Stop alone.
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

// Does not count as a change: a stream already open takes the new frames from its current place in
// the loop, not from the first one. ChangeFramedStream is the call that restarts the loop.
void CSimCameraHttp::SetFramedStream(SimStreamContent content) {
    std::lock_guard lock(mutex_);
    framed_ = std::move(content);
}

void CSimCameraHttp::ChangeFramedStream(SimStreamContent content) {
    std::lock_guard lock(mutex_);
    framed_ = std::move(content);
    ++framedChanges_;
}

void CSimCameraHttp::SetMjpegStream(SimStreamContent content) {
    std::lock_guard lock(mutex_);
    mjpeg_ = std::move(content);
}

void CSimCameraHttp::SetFrameRate(int fps) {
    std::lock_guard lock(mutex_);
    // Stream and StreamRecording divide by the rate, so it must never be zero.
    fps_ = fps > 0 ? fps : 1;
}

void CSimCameraHttp::SetRecordingLimit(int seconds) {
    std::lock_guard lock(mutex_);
    // A negative limit would turn into a huge number when StreamRecording casts it to unsigned.
    recordingLimit_ = std::max(0, seconds);
}

void CSimCameraHttp::SetSerialNumbers(bool on) {
    std::lock_guard lock(mutex_);
    serial_ = on;
}

void CSimCameraHttp::SetTalkBackRefusal(const std::string& reply) {
    std::lock_guard lock(mutex_);
    talkBackRefusal_ = reply;
}

std::vector<CSimCameraHttp::TalkBackSession> CSimCameraHttp::TalkBackSessions() {
    std::lock_guard lock(mutex_);
    return talkBackSessions_;
}

std::vector<CSimCameraHttp::TalkBackChunk> CSimCameraHttp::TalkBackChunks() {
    std::lock_guard lock(mutex_);
    return talkBackChunks_;
}

size_t CSimCameraHttp::TalkBackBytes() {
    std::lock_guard lock(mutex_);
    return talkBackBytes_;
}

bool CSimCameraHttp::WaitForTalkBackSessions(size_t count, int timeoutMs) {
    std::unique_lock lock(mutex_);
    // Returns true at once if the count is already reached, and false if it is still short at the
    // timeout. TalkBack changes the logs under the same mutex before notifying, so no wake-up is
    // lost.
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                             [&] { return talkBackSessions_.size() >= count; });
}

bool CSimCameraHttp::WaitForTalkBackBytes(size_t count, int timeoutMs) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return talkBackBytes_ >= count; });
}

void CSimCameraHttp::InjectFault(Fault fault) {
    std::lock_guard lock(mutex_);
    fault_ = fault;
    // A counter instead of a flag lets each stream compare it with the last value it saw, so every
    // open stream sends the fault once and nobody has to clear it. Of several faults injected
    // before a stream looks, only the latest is sent.
    ++faultSerial_;
    changed_.notify_all();
}

void CSimCameraHttp::SetStalled(bool stalled) {
    std::lock_guard lock(mutex_);
    stalled_ = stalled;
    // Needed above all when the stall ends, since a stalled stream waits without a timeout. A
    // stall that begins takes hold when the stream's next frame is due.
    changed_.notify_all();
}

// Needs no notification: streams read the flag each time a frame is due.
void CSimCameraHttp::SetGarbage(bool on) {
    std::lock_guard lock(mutex_);
    garbage_ = on;
}

void CSimCameraHttp::SetRefuseAll(bool on) {
    std::lock_guard lock(mutex_);
    refuseAll_ = on;
}

void CSimCameraHttp::DropConnections() { connections_.AbortAll(); }

// Touches new connections only. To simulate an outage, set this before DropConnections, or a
// client could reconnect in between.
void CSimCameraHttp::SetDown(bool down) {
    std::lock_guard lock(mutex_);
    down_ = down;
}

std::vector<CSimCameraHttp::Request> CSimCameraHttp::Requests() {
    std::lock_guard lock(mutex_);
    return requests_;
}

// Covers connections of every kind, console and talk-back included, since OnAccept puts them all
// into the same set.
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

// Called before the answer is sent, with the status already filled in. A client that has read its
// answer can therefore rely on finding the request in the log.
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

// Runs for the life of one connection. The first line is already taken off the socket when the
// route is chosen, so each handler receives it, or the part it needs, as an argument.
void CSimCameraHttp::Serve(CSimConnections::Connection& connection) {
    std::string line;
    if (connection.socket.ReadLine(line, kMaxLine, kRequestTime) != platform::IoStatus::Ok) return;
    const TimePoint arrival = std::chrono::steady_clock::now();
    const std::string talkBack = "TWOWAYAUDIO ";
    if (line.compare(0, talkBack.size(), talkBack) == 0) {
        TalkBack(connection, 0, line.substr(talkBack.size()), arrival);
        return;
    }
    std::string method, target;
    if (IsRequestLine(line, method, target)) {
        CSimStarDot* cgi = nullptr;
        {
            std::lock_guard lock(mutex_);
            // Copied so that the settings program is served without holding the mutex.
            cgi = cgi_;
        }
        // Matches by prefix, which lets a query through. These requests do not pass through
        // Record; without a cgi they go on to ServeHttp like any other path.
        if (cgi && (target.rfind("/admin.cgi", 0) == 0 || target.rfind("/info.cgi", 0) == 0)) {
            cgi->ServeHandedOver(connection, line);
            return;
        }
        ServeHttp(connection, line, arrival);
        return;
    }
    console_.ServeHandedOver(connection, line);
}

void CSimCameraHttp::SetCgi(CSimStarDot* cgi) {
    std::lock_guard lock(mutex_);
    cgi_ = cgi;
}

// Checks in a fixed order: method, talk-back, account, path. An unknown path with a wrong account
// is thus answered 401 and not 404, and talk-back is untouched by SetAccount and SetRefuseAll.
void CSimCameraHttp::ServeHttp(CSimConnections::Connection& connection, const std::string& requestLine,
                               TimePoint arrival) {
    std::string method;
    Request request;
    request.arrival = arrival;
    IsRequestLine(requestLine, method, request.path);
    std::string line;
    for (int i = 0;; ++i) {
        // Allows 64 lines including the empty one that ends the header. Beyond that the request is
        // dropped with neither an answer nor an entry in the log.
        if (i == kMaxHeaderLines) return;
        if (connection.socket.ReadLine(line, kMaxLine, kRequestTime) != platform::IoStatus::Ok) return;
        if (line.empty()) break;
        const std::string name = "authorization:";
        if (line.size() > name.size()) {
            std::string lower = line.substr(0, name.size());
            // The cast matters because std::tolower is undefined for negative values, which a
            // plain char can hold.
            for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            if (lower == name) {
                size_t v = name.size();
                while (v < line.size() && line[v] == ' ') ++v;
                request.authorization = line.substr(v);
            }
        }
    }
    if (method != "GET") {
        request.status = 405;
        Record(request);
        connection.Send("HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        return;
    }

    const PathKind kind = KindOf(request.path);
    if (kind == PathKind::TalkBack) {
        // Answered with a bare line, as the talk-back client reads it; the
        // account travels in the clear in the header, checked as the event account.
        std::string user, password;
        request.status = SplitAccount(request.authorization, user, password) && console_.IsEventAccount(user, password)
                             ? 200
                             : 401;
        Record(request);
        TalkBack(connection, 1, request.authorization, arrival);
        return;
    }

    std::string expected;
    bool refuseAll;
    {
        std::lock_guard lock(mutex_);
        if (!user_.empty()) expected = common::BasicAuthorization(user_, password_);
        refuseAll = refuseAll_;
    }
    // With no account set, expected stays empty and whatever the client sent is accepted.
    if (refuseAll || (!expected.empty() && request.authorization != expected)) {
        request.status = 401;
        Record(request);
        connection.Send(
            "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"camera\"\r\n"
            "Content-Length: 0\r\nConnection: close\r\n\r\n");
        return;
    }
    std::uint32_t start = 0, end = 0;
    // An empty or backward stretch is refused here, which also keeps end - start below from
    // wrapping round.
    if (kind == PathKind::Unknown || (kind == PathKind::Recording && (!ParseRecording(request.path, start, end) || end <= start))) {
        request.status = 404;
        Record(request);
        connection.Send("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        return;
    }
    request.status = 200;
    Record(request);
    if (kind == PathKind::Recording) {
        if (!connection.Send("HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nConnection: close\r\n\r\n"))
            return;
        StreamRecording(connection, start, end - start);
        return;
    }
    // Read before the answer goes out. If Stream read it later, a fault injected right after the
    // client saw the answer could already count as seen and never be sent.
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

// Shared by both talk-back logins. A wrong account takes precedence over the scripted refusal.
// Refused sessions are logged as well, with accepted false, so that a test can wait for them.
void CSimCameraHttp::TalkBack(CSimConnections::Connection& connection, int type, const std::string& account,
                              TimePoint arrival) {
    TalkBackSession session;
    session.type = type;
    session.arrival = arrival;
    std::string password;
    const bool known = SplitAccount(account, session.user, password) && console_.IsEventAccount(session.user, password);
    std::string reply;
    size_t index;
    {
        std::lock_guard lock(mutex_);
        reply = !known ? "ERROR: bad account" : talkBackRefusal_.empty() ? "OK" : talkBackRefusal_;
        session.accepted = reply == "OK";
        // Taken before the push, this is the session's own place in the list. Entries are only
        // ever appended, so it stays valid for all later chunks.
        index = talkBackSessions_.size();
        talkBackSessions_.push_back(session);
        changed_.notify_all();
    }
    if (!connection.Send(reply + "\r\n") || !session.accepted) return;
    std::vector<char> buffer(4096);
    for (;;) {
        size_t got = 0;
        if (connection.socket.ReceiveSome(buffer.data(), buffer.size(), &got, kTalkBackIdle) != platform::IoStatus::Ok)
            return;
        std::lock_guard lock(mutex_);
        // A chunk is whatever one read returned, so its borders need not match the client's
        // writes. Compare the joined bytes of a session, not single chunks.
        talkBackChunks_.push_back(TalkBackChunk{index, std::chrono::steady_clock::now(), std::string(buffer.data(), got)});
        talkBackBytes_ += got;
        changed_.notify_all();
    }
}

// Sends one stream until the client goes, a send fails or Stop is called. Each round waits for the
// frame's time, picks the bytes under the mutex and sends them without it. index counts the real
// frames of this connection and drives both the place in the loop and the camera time; faults and
// garbage do not advance it.
void CSimCameraHttp::Stream(CSimConnections::Connection& connection, bool mjpeg, std::uint64_t seenFault) {
    const std::uint32_t startSecond = NowSecond();
    std::uint32_t serial = 0;
    std::uint32_t seed = 0x9E3779B9u ^ startSecond;
    std::string head;
    std::uint64_t changes;
    {
        std::lock_guard lock(mutex_);
        head = mjpeg ? mjpeg_.head : framed_.head;
        changes = framedChanges_;
    }
    if (!head.empty() && !connection.Send(head)) return;
    auto due = std::chrono::steady_clock::now();
    std::uint64_t contentStart = 0;  // the frame index where the content began
    for (std::uint64_t index = 0;;) {
        std::string bytes;
        {
            std::unique_lock lock(mutex_);
            const auto& content = mjpeg ? mjpeg_ : framed_;
            // Counted from the previous due time and not from now, so time spent sending does not
            // add up to a slower rate. At 25 frames a second the step is 40000 microseconds.
            due += std::chrono::microseconds(1000000 / fps_);
            // Sleep to the frame's time; a stall, a fault or Stop wakes us.
            changed_.wait_until(lock, due, [&] { return stopping_ || faultSerial_ != seenFault; });
            while (stalled_ && !stopping_) {
                changed_.wait(lock);
                // Moves the schedule along with the stall; otherwise all the frames missed
                // meanwhile would be sent in one burst.
                due = std::chrono::steady_clock::now();
            }
            if (stopping_) return;
            // A fault goes before garbage, and garbage before frames. If there are no frames
            // either, bytes stays empty and the stream just waits for the next interval.
            if (faultSerial_ != seenFault) {
                seenFault = faultSerial_;
                bytes = FaultBytes(fault_);
            } else if (garbage_) {
                bytes = GarbageBytes(seed);
            } else if (!content.frames.empty()) {
                if (!mjpeg && changes != framedChanges_) {
                    changes = framedChanges_;
                    // Restarts the loop without touching the clock. After a change at frame 130, n
                    // is 0 again while the time at 25 frames a second still reads start + 5.
                    contentStart = index;  // the new size starts with its configuration
                }
                const size_t n = static_cast<size_t>((index - contentStart) % content.frames.size());
                const auto* starts = n < content.pieceStarts.size() ? &content.pieceStarts[n] : nullptr;
                const auto time = startSecond + static_cast<std::uint32_t>(index / static_cast<std::uint64_t>(fps_));
                // No numbers on MJPEG: there the picture header is followed by the boundary text,
                // which the number would overwrite.
                bytes = Stamp(content.frames[n], starts, time, serial_ && !mjpeg ? &serial : nullptr);
                ++index;
                ++framesSent_;
            }
        }
        if (!bytes.empty() && !connection.Send(bytes)) return;
    }
}

// Sends the framed stream's frames with times counted from the requested start instead of the
// present. Faults, stalls and garbage are not looked at here.
void CSimCameraHttp::StreamRecording(CSimConnections::Connection& connection, std::uint32_t start,
                                     std::uint32_t seconds) {
    std::uint32_t serial = 0;
    std::uint64_t frames;
    std::string head;
    {
        std::lock_guard lock(mutex_);
        // A request for 100 seconds with a limit of 30 at 25 frames a second gives 750 frames, the
        // last stamped start + 29.
        frames = static_cast<std::uint64_t>(std::min<std::uint32_t>(seconds, static_cast<std::uint32_t>(recordingLimit_))) *
                 static_cast<std::uint64_t>(fps_);
        head = framed_.head;
    }
    if (!head.empty() && !connection.Send(head)) return;
    // A recording is sent as fast as the client takes it, then the camera closes.
    for (std::uint64_t index = 0; index < frames; ++index) {
        std::string bytes;
        {
            std::lock_guard lock(mutex_);
            // Checked for each frame, as this loop never waits on changed_. The frames are looked
            // up anew each time too, because a test may replace them between two sends.
            if (stopping_) return;
            if (framed_.frames.empty()) return;
            const size_t n = static_cast<size_t>(index % framed_.frames.size());
            const auto* starts = n < framed_.pieceStarts.size() ? &framed_.pieceStarts[n] : nullptr;
            const auto time = start + static_cast<std::uint32_t>(index / static_cast<std::uint64_t>(fps_));
            bytes = Stamp(framed_.frames[n], starts, time, serial_ ? &serial : nullptr);
            ++framesSent_;
        }
        if (!connection.Send(bytes)) return;
    }
}

}  // namespace sim
