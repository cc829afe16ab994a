#include "ptz/PelcoDProtocol.h"

namespace ptz {

// | 0 FF sync | 1 address | 2 command 1 | 3 command 2 | 4 data 1 | 5 data 2 | 6 sum of 1..5 mod 256 |
CPtzProtocol::Frame CPelcoDProtocol::MakeFrame(uint8_t address, const Payload& payload) const {
    Frame frame;
    frame.size = 7;
    frame.bytes[0] = 0xFF;
    frame.bytes[1] = address;
    unsigned sum = address;
    for (std::size_t i = 0; i < payload.size(); ++i) {
        frame.bytes[2 + i] = payload[i];
        sum += payload[i];
    }
    frame.bytes[6] = static_cast<uint8_t>(sum);
    return frame;
}

Payload CPelcoDProtocol::Focus(bool far) const {
    return far ? Payload{0x00, 0x80, 0x00, 0x00} : Payload{0x01, 0x00, 0x00, 0x00};
}

// Parameter 1 closes the iris here but opens it in Pelco-P; both tables are
// kept as they are for callers built against them.
Payload CPelcoDProtocol::Iris(bool parameterIsOne) const {
    return parameterIsOne ? Payload{0x04, 0x00, 0x00, 0x00} : Payload{0x02, 0x00, 0x00, 0x00};
}

// Dome models start and stop their tours through different presets.
Payload CPelcoDProtocol::CruiseStart() const {
    switch (DomeType()) {
        case 0: return GoToPreset(98);
        case 1: return GoToPreset(82);
        case 2: return GoToPreset(99);
        case 3: return {0x00, 0x23, 0x00, 0x00};
        case 4: return GoToPreset(32);
        case 5: return GoToPreset(70);
        default: return Stop();
    }
}

Payload CPelcoDProtocol::CruiseStop() const {
    switch (DomeType()) {
        case 0:
        case 1: return {0x00, 0x21, 0x00, 0x00};
        case 5: return GoToPreset(96);
        default: return Stop();
    }
}

}  // namespace ptz
