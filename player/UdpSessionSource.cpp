/*
 * Runs a camera stream on a worker thread, with a TCP connection for the handshake and keep-alives
 * and a UDP socket for the stream itself. Run calls Setup and then receives in short slices;
 * TakeDatagram checks each datagram, copies its piece into the video or audio record and passes it
 * on through DeliverFrame. When a session is lost, both sockets are closed, the host window is
 * told and Setup is tried again after the pause. Wake aborts the sockets from another thread, so
 * creating and closing them happens under socketMutex_.
 */
#include "player/UdpSessionSource.h"

#include "player/PlayerMessages.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace player {

namespace {
// Built byte by byte, so neither alignment nor the host's byte order matters: 00 00 01 A6 gives
// 0xA6010000.
std::uint32_t Word(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
// Receives are cut in slices so the keep-alive goes out on time while the
// camera is silent.
constexpr int kSliceMs = 100;
}  // namespace

CUdpSessionSource::CUdpSessionSource(DataPathState& state, CVBuffer2& video, CABuffer& audio, CRecorder* recorder,
                                     SourceSettings settings, const platform::Clock& clock)
    : CStreamSource(state, video, audio, recorder, clock), settings_(std::move(settings)) {}

CUdpSessionSource::~CUdpSessionSource() {
    // The worker must end while the sockets and this class's Wake still exist; in the base
    // destructor both would be gone.
    CUdpSessionSource::Stop();
    CloseAll();
}

bool CUdpSessionSource::Start() {
    // 1 means no session; Run stores 0 once Setup succeeds and 1 again on a loss or at the end.
    exceptState_.store(1);
    return CStreamSource::Start();
}

void CUdpSessionSource::Wake() {
    {
        std::lock_guard lock(socketMutex_);
        control_.Abort();
        udp_.Abort();
    }
    CStreamSource::Wake();
}

void CUdpSessionSource::CloseAll() {
    std::lock_guard lock(socketMutex_);
    control_.Close();
    udp_.Close();
}

bool CUdpSessionSource::Setup() {
    const int timeoutMs = settings_.disconnectionTimeoutMs > 0 ? settings_.disconnectionTimeoutMs : 5000;
    const std::uint32_t address = platform::ResolveHost(settings_.host);
    if (address == INADDR_NONE) return false;
    {
        std::lock_guard lock(socketMutex_);
        control_.Close();
        udp_.Close();
        // Running is checked under the lock Wake takes, and the lock is released before the
        // blocking calls below, so that an Abort can reach the new sockets during a connect or
        // receive.
        if (!Running() || !control_.Create()) return false;
        udp_ = platform::Socket::Udp();
        if (!udp_.Valid()) return false;
    }
    if (!control_.SetOptions(kControlTimeoutMs, nullptr) ||
        !control_.ConnectTimeout(address, settings_.port, std::max(1, timeoutMs / 1000)))
        return false;
    char text[260] = {};
    size_t received = 0;
    // At most 259 of the 260 zeroed bytes are filled, which leaves sscanf its terminator.
    if (control_.Socket().ReceiveSome(text, 259, &received, platform::Milliseconds(kControlTimeoutMs)) !=
        platform::IoStatus::Ok)
        return false;
    int first = 0, second = 0;
    // Both numbers are reset because a partial match may have set one: "OK session 7" matches a
    // single number and asks for session 0 0.
    if (std::sscanf(text, "OK session %d %d", &first, &second) != 2) first = second = 0;
    char request[64];
    const int length = std::snprintf(request, sizeof request, "REQUEST UDP SESSION %d %d\r\n", first, second);
    return udp_.ConnectUdp(address, settings_.port) && udp_.SendToPeer(request, static_cast<size_t>(length));
}

bool CUdpSessionSource::TakeDatagram(const std::uint8_t* bytes, std::size_t size, FrameRecord& video,
                                     FrameRecord& audio, bool& configured, bool& stop) {
    namespace ud = udp_datagram;
    // This size check covers every fixed-offset read below, up to the end of the piece header at
    // byte 68. A short datagram or a wrong magic returns false, and Run then ends the session.
    if (size < ud::kPayloadOffset || Word(bytes) != ud::kMagic) return false;
    common::StreamFrameHeader piece = common::StreamFrameHeader::Decode(bytes + ud::kPieceOffset);
    if (!piece.HasMagic()) return false;
    const bool hasConfig = (Word(bytes + ud::kFlagsOffset) & ud::kConfigFlag) != 0;
    common::StreamFrameHeader config = common::StreamFrameHeader::Decode(bytes + ud::kConfigOffset);
    if (hasConfig && !config.HasMagic()) return false;
    // The lengths come from the sender: a piece past the datagram or an
    // oversized configuration is not used.
    if (ud::kPayloadOffset + static_cast<std::size_t>(piece.PayloadLength()) > size ||
        (hasConfig && config.PayloadLength() > ud::kMaxConfigPayload)) {
        malformed_.fetch_add(1);
        return true;
    }
    // The configuration may repeat in many datagrams but is delivered once a session. Without a
    // target it stays undelivered, and the next datagram carrying it tries again.
    if (hasConfig && !configured) {
        if (std::uint8_t* target = PieceTarget(config, video, audio)) {
            std::memcpy(target, bytes + ud::kConfigOffset + common::kStreamFrameHeaderSize, config.PayloadLength());
            if (!DeliverFrame(config, video, audio)) {
                stop = true;
                return true;
            }
            configured = true;
        }
    }
    std::uint8_t* target = PieceTarget(piece, video, audio);
    if (target == nullptr) return true;
    if (piece.PayloadLength() != 0) std::memcpy(target, bytes + ud::kPayloadOffset, piece.PayloadLength());
    if (!DeliverFrame(piece, video, audio)) stop = true;
    return true;
}

int CUdpSessionSource::Run() {
    FrameRecord video, audio;
    std::vector<std::uint8_t> datagram(udp_datagram::kMaxSize);
    const int silenceLimitMs = settings_.disconnectionTimeoutMs > 0 ? settings_.disconnectionTimeoutMs : 5000;
    int countdown = 0;
    while (Running()) {
        if (countdown > 0) {
            // One wait for the whole pause; Stop ends it.
            Sleep(countdown * 10);
            countdown = 0;
            continue;
        }
        if (Setup()) {
            exceptState_.store(0);
            GetWritePos(video, audio);
            // Forgets a partly filled picture of the previous session, so new pieces are not
            // appended to it.
            video.length = 0;
            platform::PostMessage(state_.hostWindow.load(),
                                  platform::Message{kMsgPlayerVideoRestored, state_.controlWindow.load(), 0});
            bool configured = false;
            bool stop = false;
            auto lastKeepAlive = clock_.MonotonicNow();
            auto lastDatagram = std::chrono::steady_clock::now();
            while (Running() && !stop) {
                size_t size = 0;
                std::uint64_t foreign = 0;
                const platform::IoStatus status = udp_.ReceiveFromPeer(
                    datagram.data(), datagram.size(), &size, &foreign, platform::Milliseconds(kSliceMs));
                // Saved at once, before another call can change errno.
                const int receiveError = errno;
                if (foreign != 0) foreign_.fetch_add(foreign);
                if (status == platform::IoStatus::Ok) {
                    lastDatagram = std::chrono::steady_clock::now();
                    if (!TakeDatagram(datagram.data(), size, video, audio, configured, stop)) break;
                } else if (status == platform::IoStatus::Error && receiveError == EMSGSIZE) {
                    // lastDatagram is left alone here, so oversized datagrams do not hold off the
                    // silence limit.
                    malformed_.fetch_add(1);  // larger than any session datagram
                } else if (status != platform::IoStatus::TimedOut ||
                           std::chrono::steady_clock::now() - lastDatagram >
                               std::chrono::milliseconds(silenceLimitMs)) {
                    break;
                }
                const auto now = clock_.MonotonicNow();
                if (now - lastKeepAlive > std::chrono::milliseconds(kKeepAliveMs)) {
                    if (!control_.SendAll("H\r\n", 3)) break;
                    keepAlives_.fetch_add(1);
                    lastKeepAlive = now;
                }
            }
            // A refused DeliverFrame ends the source for good, with no lost message and no new
            // Setup.
            if (stop || !Running()) break;
        }
        if (!Running()) break;
        CloseAll();
        exceptState_.store(1);
        platform::PostMessage(state_.hostWindow.load(),
                              platform::Message{kMsgPlayerVideoLost, state_.controlWindow.load(), 0});
        // Counted in units of 10 ms: 3000 becomes 300, and Sleep gets 300 * 10 again. Below 10 ms
        // there is no pause.
        countdown = settings_.reconnectionMs > 0 ? settings_.reconnectionMs / 10 : 0;
    }
    CloseAll();
    exceptState_.store(1);
    return 0;
}

}  // namespace player
