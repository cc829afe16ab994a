#pragma once
// What a discovered device becomes in the camera list, by the model tag at
// the end of its name (case counts): "_qr27v" is the four-channel QR-27V
// (type 2), "vm4826" a DVR of the second kind (type 6) named by its channel
// count, anything else an IP camera (type 0) under its own name.

#include <cstdint>
#include <string>

namespace server {

struct FoundCameraModel {
    std::string name;
    std::int32_t type = 0;
};

FoundCameraModel ModelOfFoundDevice(const std::string& deviceName, int channelCount);

}  // namespace server
