#pragma once
// One device heard by discovery in the current scan. Texts are the bytes of
// the reply's fields.

#include <string>

namespace server {

struct DiscoveredDevice {
    int type = 0;
    std::string name;
    std::string mac;      // spaces of the reply turned into the digit 0
    std::string address;  // as the device reports it
    std::string netmask;
    std::string gateway;
    std::string extraText1;
    std::string extraText2;
    int port = 0;
    int commandPort = 8000;
    int channelCount = 0;

    // Where the reply came from. A device whose reported address differs is
    // listed but must not be probed automatically with the default camera
    // account: anyone on the network can name any address in a reply.
    std::string senderAddress;
    bool addressMatchesSender = false;
};

}  // namespace server
