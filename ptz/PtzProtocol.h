#pragma once
// Base of the command builders: keeps a head's address, serial line, speeds
// and dome type, and turns a command into the text the camera forwards to the
// head: "ptzcmd&baud=<baud><parity><data><stop>&cmd=0x<frame in hex>".

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "ptz/Panvex.h"

namespace ptz {

// The four command bytes of a frame: command 1, command 2, data 1, data 2 for
// Pelco-D; data 1 to data 4 for Pelco-P.
using Payload = std::array<uint8_t, 4>;

// One command line. The widest one (every integer at its widest) takes
// 12 + 11 + 1 + 11 + 1 + 7 + 16 = 59 characters plus the terminator.
using CommandText = std::array<char, 64>;

class CPtzProtocol {
public:
    virtual ~CPtzProtocol() = default;
    CPtzProtocol(const CPtzProtocol&) = delete;
    CPtzProtocol& operator=(const CPtzProtocol&) = delete;

    // Speeds are left as they are.
    void SetPTZSettings(int32_t address, int32_t domeType, const PtzSerialSettings& serial);
    // 0 pan speed, 1 tilt speed; any other slot has no use and is ignored.
    void SetSpeed(int32_t which, int32_t value);

    // Each returns the command line, or nothing for an unknown direction or action.
    std::optional<CommandText> Move(int32_t direction) const;
    std::optional<CommandText> Action(int32_t action, int32_t parameter) const;
    std::optional<CommandText> SetPreset(int32_t preset) const;
    std::optional<CommandText> CallPreset(int32_t preset) const;
    std::optional<CommandText> Reset(int32_t preset) const;

protected:
    struct Frame {
        std::array<uint8_t, 8> bytes{};
        std::size_t size = 0;
    };

    CPtzProtocol() = default;

    int32_t DomeType() const { return domeType_; }
    static Payload Stop() { return {0x00, 0x00, 0x00, 0x00}; }
    static Payload GoToPreset(int32_t preset);

    // The address as this protocol keeps it for the wire.
    virtual int32_t WireAddress(int32_t configured) const = 0;
    virtual Frame MakeFrame(uint8_t address, const Payload& payload) const = 0;
    virtual Payload Focus(bool far) const = 0;
    virtual Payload Iris(bool parameterIsOne) const = 0;
    virtual Payload CruiseStart() const = 0;
    virtual Payload CruiseStop() const = 0;

private:
    CommandText Text(const Payload& payload) const;

    int32_t address_ = 0;
    int32_t baud_ = 4800;
    int32_t dataBits_ = 8;
    int32_t parity_ = 0;
    int32_t stopBits_ = 0;
    int32_t panSpeed_ = 31;
    int32_t tiltSpeed_ = 31;
    int32_t domeType_ = 0;
};

}  // namespace ptz
