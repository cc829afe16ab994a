#pragma once
// The check that keeps outside text from adding lines or arguments to a text
// command sent to a device: the player's camera channels and the server's
// device clients use the same rule.

#include <string_view>

namespace platform {

// True when text holds no control character (CR, LF, NUL, DEL, ...); when
// allowBlank is false it must hold no blank either, for values that are
// followed by further arguments on the same line.
constexpr bool IsSafeValue(std::string_view text, bool allowBlank) {
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) return false;
        if (!allowBlank && byte == ' ') return false;
    }
    return true;
}

}  // namespace platform
