#pragma once
// The password scramble of the discovery set commands: each byte XOR one of
// eight key bytes in turn. Devices accept only passwords scrambled with the
// key they expect, so the key is a setting (16 hex digits); the server and
// the simulated devices share this one implementation.
//
// The default key has every byte in 0x80..0xFF, so printable ASCII (0x20..0x7E)
// always scrambles into 0x80..0xFF: never a zero byte (which would end the
// field early) nor a comma (which would split it).

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace common {

using DeviceScrambleKey = std::array<std::uint8_t, 8>;

inline constexpr DeviceScrambleKey kDefaultDeviceScrambleKey = {0x9B, 0xC4, 0xE7, 0xA2, 0xF1, 0x8D, 0xB6, 0xD3};

// out[i] = in[i] XOR key[i mod 8] for i < n, out[n] = 0; out holds n + 1 bytes.
void ScrambleDevicePassword(const std::uint8_t* in, std::uint8_t* out, std::size_t n, const DeviceScrambleKey& key);
// The same over text: n bytes, without the terminating zero. Applying it
// twice gives the input back.
std::string ScrambleDevicePassword(std::string_view in, const DeviceScrambleKey& key);

// Exactly 16 hex digits (either case), first byte first; nullopt otherwise.
std::optional<DeviceScrambleKey> ParseDeviceScrambleKey(std::string_view hex);
std::string FormatDeviceScrambleKey(const DeviceScrambleKey& key);

// Why a password cannot travel in a set command.
enum class ScrambledPasswordFault { None, TooLong, ZeroByte, Comma };
struct ScrambledPasswordCheck {
    ScrambledPasswordFault fault = ScrambledPasswordFault::None;
    std::size_t position = 0;  // byte index (from 0) of the offending byte
};
// A password of at most maxBytes whose scrambled bytes hold no zero and no
// comma is sent whole; anything else is refused.
ScrambledPasswordCheck CheckScrambledPassword(std::string_view password, const DeviceScrambleKey& key,
                                              std::size_t maxBytes = 31);

}  // namespace common
