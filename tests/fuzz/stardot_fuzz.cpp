// Replies of a StarDot camera's CGI as the client reads them: the input is
// the whole HTTP reply, served over loopback for each request. Promises: a
// page read is marked valid only when the request succeeded; values hold no
// line end.

#include "server/device/StarDotClient.h"
#include "tests/fuzz/FuzzSupport.h"

namespace {

// Values come from single lines of the reply.
void CheckText(const std::string& text) { FUZZ_CHECK(text.find('\n') == std::string::npos); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Server().SetReply(data, size);
    server::CStarDotClient client;
    if (!client.ConnectHost("127.0.0.1", fuzz::Server().Port(), 5)) return 0;
    client.SetAccount("admin", "secret");
    server::StarDotInfo info;
    if (client.GetInfo(info)) {
        CheckText(info.cameraType);
        CheckText(info.version);
    } else {
        FUZZ_CHECK(!info.valid);
    }
    server::StarDotImageSettings image;
    if (!client.GetResolution(image)) FUZZ_CHECK(!image.valid);
    server::StarDotNetworkSettings network;
    if (client.GetNetwork(network)) {
        for (const auto* t : {&network.address, &network.netmask, &network.gateway, &network.nameServer1,
                              &network.nameServer2})
            CheckText(*t);
    } else {
        FUZZ_CHECK(!network.valid);
    }
    std::string mac;
    if (client.GetMacAddress(mac)) CheckText(mac);
    client.Close();
    return 0;
}
