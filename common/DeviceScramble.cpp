/*
 * Scrambles device passwords by XOR with a repeating eight-byte key, converts that key to and from
 * hex text, and checks whether a scrambled password can travel in a command.
 * CheckScrambledPassword runs the scramble itself, so its verdict holds only for the key it was
 * given.
 */
#include "common/DeviceScramble.h"

namespace common {

void ScrambleDevicePassword(const std::uint8_t* in, std::uint8_t* out, std::size_t n, const DeviceScrambleKey& key) {
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(in[i] ^ key[i % key.size()]);
    out[n] = 0;
}

std::string ScrambleDevicePassword(std::string_view in, const DeviceScrambleKey& key) {
    std::string out(in.size(), '\0');
    for (std::size_t i = 0; i < in.size(); ++i) {
        out[i] = static_cast<char>(static_cast<std::uint8_t>(in[i]) ^ key[i % key.size()]);
    }
    return out;
}

std::optional<DeviceScrambleKey> ParseDeviceScrambleKey(std::string_view hex) {
    if (hex.size() != 16) return std::nullopt;
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    DeviceScrambleKey key{};
    for (std::size_t i = 0; i < key.size(); ++i) {
        const int high = digit(hex[2 * i]);
        const int low = digit(hex[2 * i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        // The digits "3f" give 3 * 16 + 15 = 63.
        key[i] = static_cast<std::uint8_t>(high * 16 + low);
    }
    return key;
}

std::string FormatDeviceScrambleKey(const DeviceScrambleKey& key) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    for (const std::uint8_t byte : key) {
        text += kDigits[byte >> 4];
        text += kDigits[byte & 0x0F];
    }
    return text;
}

ScrambledPasswordCheck CheckScrambledPassword(std::string_view password, const DeviceScrambleKey& key,
                                              std::size_t maxBytes) {
    // The position reported here is maxBytes, the index of the first byte that does not fit.
    if (password.size() > maxBytes) return {ScrambledPasswordFault::TooLong, maxBytes};
    const std::string scrambled = ScrambleDevicePassword(password, key);
    for (std::size_t i = 0; i < scrambled.size(); ++i) {
        // A zero arises where a password byte equals its key byte. With key byte 0x41, 'A' gives
        // zero and 'm' (0x6D) gives 0x2C, a comma.
        if (scrambled[i] == '\0') return {ScrambledPasswordFault::ZeroByte, i};
        if (scrambled[i] == ',') return {ScrambledPasswordFault::Comma, i};
    }
    return {};
}

}  // namespace common
