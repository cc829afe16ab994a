/*
 * Turns movement, zoom, focus, iris, tour and preset requests into command lines. Settings and
 * speeds are stored first and read by later commands. A command picks four payload bytes, directly
 * or through a protocol override, and Text has MakeFrame wrap them and prints the frame as hex
 * behind the serial settings. The command builders change no state, so repeating one with the same
 * settings and speeds gives the same text. Nothing here locks, so callers on several threads must
 * serialize the setters against the commands.
 */
#include "ptz/PtzProtocol.h"

#include <cstdio>

namespace ptz {

namespace {

// Every frame byte is the low 8 bits of its value.
uint8_t LowByte(int32_t value) { return static_cast<uint8_t>(value); }

}  // namespace

void CPtzProtocol::SetPTZSettings(int32_t address, int32_t domeType, const PtzSerialSettings& serial) {
    // Converted once here, so Text must not apply the protocol's address offset again.
    address_ = WireAddress(address);
    domeType_ = domeType;
    baud_ = serial.baud;
    dataBits_ = serial.dataBits;
    parity_ = serial.parity;
    stopBits_ = serial.stopBits;
}

void CPtzProtocol::SetSpeed(int32_t which, int32_t value) {
    if (which == 0) {
        panSpeed_ = value;
    } else if (which == 1) {
        tiltSpeed_ = value;
    }
}

std::optional<CommandText> CPtzProtocol::Move(int32_t direction) const {
    // Speeds are stored unchecked and cut to a byte at each move, so 256 goes out as 0.
    const uint8_t pan = LowByte(panSpeed_);
    const uint8_t tilt = LowByte(tiltSpeed_);
    switch (direction) {
        case 0: return Text(Stop());
        case 1: return Text({0x00, 0x04, pan, 0x00});   // left
        case 2: return Text({0x00, 0x02, pan, 0x00});   // right
        case 3: return Text({0x00, 0x08, 0x00, tilt});  // up
        case 4: return Text({0x00, 0x10, 0x00, tilt});  // down
        case 5: return Text({0x00, 0x0C, pan, tilt});   // left and up
        // Diagonals combine the bits of their two directions: 0x04 | 0x08 = 0x0C.
        case 6: return Text({0x00, 0x14, pan, tilt});   // left and down
        case 7: return Text({0x00, 0x0A, pan, tilt});   // right and up
        case 8: return Text({0x00, 0x12, pan, tilt});   // right and down
        default: return std::nullopt;
    }
}

std::optional<CommandText> CPtzProtocol::Action(int32_t action, int32_t parameter) const {
    const bool one = parameter == 1;
    switch (action) {
        case 1: return Text(one ? Payload{0x00, 0x20, 0x00, 0x00} : Payload{0x00, 0x40, 0x00, 0x00});  // zoom tele / wide
        case 2:
        case 4:
        case 10: return Text(Stop());
        case 3: return Text(Focus(one));
        case 7: return Text(CruiseStart());
        case 8: return Text(CruiseStop());
        case 9: return Text(Iris(one));
        default: return std::nullopt;
    }
}

std::optional<CommandText> CPtzProtocol::SetPreset(int32_t preset) const {
    return Text({0x00, 0x03, 0x00, LowByte(preset)});
}

std::optional<CommandText> CPtzProtocol::CallPreset(int32_t preset) const { return Text(GoToPreset(preset)); }

std::optional<CommandText> CPtzProtocol::Reset(int32_t preset) const {
    return Text({0x00, 0x05, 0x00, LowByte(preset)});
}

Payload CPtzProtocol::GoToPreset(int32_t preset) { return {0x00, 0x07, 0x00, LowByte(preset)}; }

CommandText CPtzProtocol::Text(const Payload& payload) const {
    static constexpr char kHex[] = "0123456789abcdef";
    const char parity = parity_ == 1 ? 'o' : parity_ == 2 ? 'e' : 'n';
    const int stop = stopBits_ == 2 ? 2 : 1;
    const Frame frame = MakeFrame(LowByte(address_), payload);

    CommandText text{};
    // With Pelco-D, address 1, the default line settings and a stop, the finished text is
    // ptzcmd&baud=4800n81&cmd=0xff010000000001. Parity and stop values outside the known ones have
    // already become n and 1.
    const int written =
        std::snprintf(text.data(), text.size(), "ptzcmd&baud=%d%c%d%d&cmd=0x", baud_, parity, dataBits_, stop);
    // The header is at most 43 characters, so the frame's 16 digits always fit.
    std::size_t at = static_cast<std::size_t>(written);
    for (std::size_t i = 0; i < frame.size; ++i) {
        text[at++] = kHex[frame.bytes[i] >> 4];
        text[at++] = kHex[frame.bytes[i] & 0x0F];
    }
    text[at] = '\0';
    return text;
}

}  // namespace ptz
