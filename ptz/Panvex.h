#pragma once
// The PTZ driver's C interface, as hosts bind it by name from libPanvex.so.
// Texts are UTF-8. Every command function writes one null-terminated command
// line into a buffer the caller owns; a call that has nothing to write (no
// instance, an unknown direction or action) leaves the buffer as it was.

#include <cstdint>

namespace ptz {

// Serial line of the PTZ head, passed by address to SetPTZSettings.
//   offset 0  baud       bits per second
//   offset 4  dataBits
//   offset 8  parity     0 none, 1 odd, 2 even; any other value means none
//   offset 12 stopBits   2 means two stop bits; any other value means one
struct PtzSerialSettings {
    int32_t baud;
    int32_t dataBits;
    int32_t parity;
    int32_t stopBits;
};
static_assert(sizeof(PtzSerialSettings) == 16);

// Size of the buffer hosts pass to the command functions.
inline constexpr int kCommandBufferSize = 256;

// Signatures of the exports, for binding them by name.
using GetSupportProtocolsFunction = const char* const*();
using GetSpeedDomeTypeFunction = const char* const*();
using CreatePTZInstanceFunction = int32_t(const char* protocolName);
using SetPTZSettingsFunction = void(int32_t reserved, int32_t address, int32_t domeType,
                                    const PtzSerialSettings* serial);
using MoveFunction = void(int32_t direction, char* text, int32_t reserved);
using ActionFunction = void(int32_t action, int32_t parameter, char* text, int32_t reserved);
using SetSpeedFunction = void(int32_t which, int32_t value);
using DeviceSwitchFunction = void(int32_t, int32_t, int32_t, int32_t);
using SetPresetFunction = void(int32_t preset, char* text, int32_t reserved);
using CallPresetFunction = void(int32_t preset, char* text, int32_t reserved);
using ResetFunction = void(int32_t preset, char* text, int32_t reserved);
using SelfCheckFunction = void(int32_t, int32_t);
using GetCapsFunction = void(int32_t, int32_t);
using ExtendOpFunction = void(int32_t, int32_t);
using DestroyFunction = void();

}  // namespace ptz
