#pragma once
// What a recording channel keeps of its camera's settings: the values the
// settings pages read and write through the command thread, and the record
// and PTZ settings saved to the data store.

#include "server/device/ConsoleClient.h"
#include "server/device/StarDotClient.h"

#include <cstdint>
#include <string>

namespace server {

struct ChannelRecordSettings {
    std::int32_t recordType = 0;
    std::string schedule;  // 24 hour values 0..4 joined by single blanks
    std::int32_t durationSeconds = 0;
    bool valid = false;  // the settings pages' copy is current
};

struct ChannelPtzSettings {
    std::int32_t protocol = 0;
    std::int32_t baudRate = 0;
    std::int32_t address = 0;
    std::int32_t domeType = 0;
    std::int32_t direction = 0;
    bool valid = false;  // the settings pages' copy is current
};

struct ChannelSettingsCache {
    ConsoleImageSettings image;
    ConsoleVersionInfo status;
    ConsoleAVSettings audioVideo;
    ConsoleNetworkSettings network;
    ConsolePPPoESettings pppoe;
    ConsoleDDNSSettings ddns;
    ConsoleFTPSettings ftp;
    ConsoleSMTPSettings smtp;
    ConsoleMotionSettings motion;
    StarDotInfo starDotInfo;
    StarDotImageSettings starDotImage;
    StarDotNetworkSettings starDotNetwork;
    ChannelRecordSettings record;
    ChannelPtzSettings ptz;
};

// The camera account and address a channel works with.
struct ChannelAccount {
    std::string host;
    std::int32_t port = 0;
    std::string user;
    std::string password;
};

}  // namespace server
