#pragma once
// A camera stream over UDP after a TCP handshake (source type 3, "udp"): the
// camera names the session on the TCP connection ("OK session A B"), the
// source asks for it with one datagram ("REQUEST UDP SESSION A B") to the
// camera's address and port, and each datagram then carries one stream piece
// (and, while the stream has not configured the player yet, the
// configuration record). "H" keeps the TCP connection alive every 10 s.
//
// Only datagrams from the camera's address and the port the request went to
// are taken (a connected UDP socket); others are dropped and counted, never
// taken for a loss. A datagram whose piece would run past its end, or whose
// configuration is longer than 20 bytes, is dropped and counted too. A lost
// session is set up again after the reconnection pause, one video-lost
// message per loss.

#include "platform/Socket.h"
#include "player/SourceSettings.h"
#include "player/StreamSource.h"
#include "relay/common/MyTcp.h"

#include <atomic>
#include <cstdint>
#include <mutex>

namespace player {

// The payload of a session datagram (little-endian, at most 2047 bytes):
// 0-3 magic, 8-11 flags, 16-51 the configuration record (header and 20
// bytes) when flag bit 1 is set, 52-67 the piece's header, then its payload.
namespace udp_datagram {
inline constexpr std::uint32_t kMagic = 0xA6010000u;
inline constexpr std::size_t kMaxSize = 2047;
inline constexpr std::uint32_t kConfigFlag = 1u << 1;
inline constexpr std::size_t kFlagsOffset = 8;
inline constexpr std::size_t kConfigOffset = 16;
inline constexpr std::size_t kMaxConfigPayload = 20;
inline constexpr std::size_t kPieceOffset = 52;
inline constexpr std::size_t kPayloadOffset = 68;
}  // namespace udp_datagram

class CUdpSessionSource : public CStreamSource {
public:
    static constexpr int kKeepAliveMs = 10000;
    static constexpr int kControlTimeoutMs = 20000;

    CUdpSessionSource(DataPathState& state, CVBuffer2& video, CABuffer& audio, CRecorder* recorder,
                      SourceSettings settings, const platform::Clock& clock = platform::SystemClock::Instance());
    ~CUdpSessionSource() override;

    bool Start() override;
    int Run() override;

    int ExceptState() const { return exceptState_.load(); }
    // Datagrams dropped: from another sender, or malformed.
    std::uint64_t ForeignDatagrams() const { return foreign_.load(); }
    std::uint64_t MalformedDatagrams() const { return malformed_.load(); }
    std::uint64_t KeepAlivesSent() const { return keepAlives_.load(); }

protected:
    void Wake() override;

private:
    bool Setup();
    void CloseAll();
    // False when the session is lost.
    bool TakeDatagram(const std::uint8_t* bytes, std::size_t size, FrameRecord& video, FrameRecord& audio,
                      bool& configured, bool& stop);

    const SourceSettings settings_;
    std::atomic<int> exceptState_{1};
    std::atomic<std::uint64_t> foreign_{0};
    std::atomic<std::uint64_t> malformed_{0};
    std::atomic<std::uint64_t> keepAlives_{0};
    std::mutex socketMutex_;  // Create/Close by the worker against Abort by Stop
    relay::CMyTcp control_;
    platform::Socket udp_;
};

}  // namespace player
