/*
 * Compares the last six bytes of the name with two tags; a shorter name matches neither and is
 * kept, cut by CutLength with limit 50.
 */
#include "server/FoundCameraModel.h"

#include "platform/FixedText.h"

namespace server {

FoundCameraModel ModelOfFoundDevice(const std::string& deviceName, int channelCount) {
    const std::string tag = deviceName.size() >= 6 ? deviceName.substr(deviceName.size() - 6) : std::string();
    if (tag == "_qr27v") return {"QR-27V", 2};
    if (tag == "vm4826") return {std::to_string(channelCount) + "CH-B DVR", 6};
    return {deviceName.substr(0, platform::FixedText::CutLength(deviceName, 50)), 0};
}

}  // namespace server
