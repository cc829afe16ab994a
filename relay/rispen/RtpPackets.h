#pragma once
// RTP packets of the MPEG-4 video payload and the RTCP sender report with
// its source description, as the server sends them to each player.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace rispen {

inline constexpr std::size_t kRtpHeaderSize = 12;
inline constexpr std::size_t kMaxRtpPayload = 1188;
inline constexpr std::size_t kRtcpReportSize = 56;
inline constexpr std::uint8_t kPayloadType = 96;
inline constexpr std::uint16_t kFirstSequence = 16376;
inline constexpr std::uint32_t kSsrc = 0x446A9946;
inline constexpr std::uint32_t kClockRate = 30000;

// A session's RTP state.
struct RtpState {
    std::uint16_t sequence = kFirstSequence;
    std::uint32_t packets = 0;
    std::uint32_t octets = 0;
    std::uint32_t ssrc = kSsrc;
    std::uint32_t timestamp = 0;
};

// Header and payload of one packet.
std::vector<std::uint8_t> RtpPacket(const RtpState& state, bool marker, const std::uint8_t* payload,
                                    std::size_t length);
// The 56-byte sender report and source description; ntpSeconds since 1900.
std::array<std::uint8_t, kRtcpReportSize> RtcpReport(const RtpState& state, std::uint32_t ntpSeconds);
// The timestamp step of one frame at a frame rate (0 counts as 30).
inline std::uint32_t TimestampStep(std::uint32_t rate) { return kClockRate / (rate == 0 ? 30 : rate); }

}  // namespace rispen
