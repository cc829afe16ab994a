// Replies of a camera's console as the console client reads them: the input
// is everything the camera answers, served over loopback, while the client
// logs in and reads every settings page. Promises: no text read holds a line
// break or runs past the reply line limit; a failed read leaves the page
// marked invalid.

#include "server/device/ConsoleClient.h"
#include "tests/fuzz/FuzzSupport.h"

namespace {

void CheckText(const std::string& text) {
    FUZZ_CHECK(text.size() <= server::CTcpSocket::kMaxReplyLine);
    FUZZ_CHECK(text.find_first_of("\r\n") == std::string::npos);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Server().SetReply(data, size);
    server::CConsoleClient console;
    if (!console.ConnectHost("127.0.0.1", fuzz::Server().Port(), 5)) std::abort();
    (void)console.Login("admin", "secret");
    server::ConsoleVersionInfo version;
    if (console.QueryVersion(version)) {
        CheckText(version.cameraType);
        CheckText(version.version);
    }
    std::string mac;
    if (console.QueryMac(mac)) CheckText(mac);
    server::ConsoleImageSettings image;
    if (!console.GetImageSettings(image)) FUZZ_CHECK(!image.valid);
    server::ConsoleAVSettings av;
    if (!console.GetAVSettings(av)) FUZZ_CHECK(!av.valid);
    server::ConsoleNetworkSettings network;
    if (console.GetNetwork(network)) {
        for (const auto* t : {&network.address, &network.netmask, &network.gateway, &network.dnsServer0,
                              &network.dnsServer1})
            CheckText(*t);
    } else {
        FUZZ_CHECK(!network.valid);
    }
    server::ConsolePPPoESettings pppoe;
    if (console.GetPPPoE(pppoe)) CheckText(pppoe.user);
    server::ConsoleDDNSSettings ddns;
    if (console.GetDDNS(ddns)) {
        CheckText(ddns.host);
        FUZZ_CHECK(ddns.slot >= 0 && ddns.slot <= 4);
    }
    server::ConsoleFTPSettings ftp;
    if (console.GetFTP(ftp)) CheckText(ftp.path);
    server::ConsoleSMTPSettings smtp;
    if (console.GetSMTP(smtp)) CheckText(smtp.receiver);
    server::ConsoleMotionSettings motion;
    (void)console.GetMotion(motion);
    int value = 0;
    (void)console.QueryInt("GETVALUE\r\n", value);
    console.Close();
    return 0;
}
