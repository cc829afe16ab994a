/*
 * Supplies the Pelco-P frame layout and payload tables; the base class stores what WireAddress
 * returns when settings arrive and hands its low byte to MakeFrame for each command.
 */
#include "ptz/PelcoPProtocol.h"

namespace ptz {

// Wraps instead of overflowing; only the low byte reaches the wire.
int32_t CPelcoPProtocol::WireAddress(int32_t configured) const {
    // Configured 1 is kept as 0; configured 0 becomes -1 and goes out as 0xFF.
    return static_cast<int32_t>(static_cast<uint32_t>(configured) - 1u);
}

// | 0 A0 start | 1 address | 2..5 data 1..4 | 6 AF end | 7 xor of 0..6 |
CPtzProtocol::Frame CPelcoPProtocol::MakeFrame(uint8_t address, const Payload& payload) const {
    Frame frame;
    frame.size = 8;
    frame.bytes[0] = 0xA0;
    frame.bytes[1] = address;
    for (std::size_t i = 0; i < payload.size(); ++i) {
        frame.bytes[2 + i] = payload[i];
    }
    frame.bytes[6] = 0xAF;
    uint8_t check = 0;
    // Runs after the other bytes are set because the check covers the start and end bytes too:
    // address 0 with a stop payload gives 0xA0 ^ 0xAF = 0x0F.
    for (std::size_t i = 0; i < 7; ++i) {
        check ^= frame.bytes[i];
    }
    frame.bytes[7] = check;
    return frame;
}

Payload CPelcoPProtocol::Focus(bool far) const {
    return far ? Payload{0x01, 0x00, 0x00, 0x00} : Payload{0x02, 0x00, 0x00, 0x00};
}

Payload CPelcoPProtocol::Iris(bool parameterIsOne) const {
    return parameterIsOne ? Payload{0x04, 0x00, 0x00, 0x00} : Payload{0x08, 0x00, 0x00, 0x00};
}

Payload CPelcoPProtocol::CruiseStart() const {
    switch (DomeType()) {
        case 0: return GoToPreset(98);
        case 1: return GoToPreset(82);
        case 2: return GoToPreset(99);
        case 3: return {0x00, 0x23, 0x00, 0x00};
        case 4: return GoToPreset(99);
        // Type 5 and unknown numbers both land here.
        default: return GoToPreset(70);
    }
}

Payload CPelcoPProtocol::CruiseStop() const {
    switch (DomeType()) {
        case 0:
        case 1: return {0x00, 0x21, 0x00, 0x00};
        default: return Stop();
    }
}

}  // namespace ptz
