#pragma once
// Pelco-P: A0, address, data 1..4, AF, xor check byte. Addresses count from 0
// on the wire, so the configured address is kept minus 1.

#include "ptz/PtzProtocol.h"

namespace ptz {

class CPelcoPProtocol final : public CPtzProtocol {
public:
    CPelcoPProtocol() = default;

protected:
    int32_t WireAddress(int32_t configured) const override;
    Frame MakeFrame(uint8_t address, const Payload& payload) const override;
    Payload Focus(bool far) const override;
    Payload Iris(bool parameterIsOne) const override;
    Payload CruiseStart() const override;
    Payload CruiseStop() const override;
};

}  // namespace ptz
