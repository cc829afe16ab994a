/*
 * Supplies the Pelco-D half of the command builder: the base class picks the command and prints
 * the text, while these overrides give the frame layout and the payloads that differ.
 */
#pragma once
// Pelco-D: FF, address, command 1, command 2, data 1, data 2, checksum.

#include "ptz/PtzProtocol.h"

namespace ptz {

class CPelcoDProtocol final : public CPtzProtocol {
public:
    CPelcoDProtocol() = default;

protected:
    int32_t WireAddress(int32_t configured) const override { return configured; }
    Frame MakeFrame(uint8_t address, const Payload& payload) const override;
    Payload Focus(bool far) const override;
    Payload Iris(bool parameterIsOne) const override;
    Payload CruiseStart() const override;
    Payload CruiseStop() const override;
};

}  // namespace ptz
