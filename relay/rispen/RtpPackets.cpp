/*
 * Lays out RTP packets and the RTCP report byte by byte in network order. Both builders only read
 * the session state; advancing the sequence, timestamp and counters is left to the caller.
 */
#include "relay/rispen/RtpPackets.h"

#include <cstring>

namespace rispen {

namespace {

void Put16(std::uint8_t* out, std::uint32_t value) {
    out[0] = static_cast<std::uint8_t>(value >> 8);
    out[1] = static_cast<std::uint8_t>(value);
}

void Put32(std::uint8_t* out, std::uint32_t value) {
    Put16(out, value >> 16);
    Put16(out + 2, value & 0xFFFF);
}

}  // namespace

std::vector<std::uint8_t> RtpPacket(const RtpState& state, bool marker, const std::uint8_t* payload,
                                    std::size_t length) {
    std::vector<std::uint8_t> packet(kRtpHeaderSize + length);
    packet[0] = 0x80;
    // The marker is the top bit above the payload type: 96 becomes 224 when it is set.
    packet[1] = static_cast<std::uint8_t>(kPayloadType | (marker ? 0x80 : 0));
    Put16(&packet[2], state.sequence);
    Put32(&packet[4], state.timestamp);
    Put32(&packet[8], state.ssrc);
    if (length != 0) std::memcpy(&packet[kRtpHeaderSize], payload, length);
    return packet;
}

std::array<std::uint8_t, kRtcpReportSize> RtcpReport(const RtpState& state, std::uint32_t ntpSeconds) {
    std::array<std::uint8_t, kRtcpReportSize> report{};
    report[0] = 0x80;
    report[1] = 200;
    // RTCP lengths count 32-bit words less one, so 6 means 28 bytes; two such parts fill the 56.
    Put16(&report[2], 6);
    Put32(&report[4], state.ssrc);
    Put32(&report[8], ntpSeconds);
    Put32(&report[16], state.timestamp);
    Put32(&report[20], state.packets);
    Put32(&report[24], state.octets);
    report[28] = 0x81;
    report[29] = 202;
    Put16(&report[30], 6);
    Put32(&report[32], state.ssrc);
    report[36] = 1;
    report[37] = 15;
    // The text ends at byte 52; the zeros left in 53 to 55 end the item list and pad it to a whole
    // word.
    std::memcpy(&report[38], "KORVANE@0.0.0.0", 15);
    return report;
}

}  // namespace rispen
