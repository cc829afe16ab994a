// Discovery reply datagrams (both grammars) and the set commands built from
// outside texts. Promises: a parsed device holds no field longer than the
// datagram; a set command built fits one datagram and names the MAC given.

#include "server/device/DeviceSearch.h"
#include "tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view datagram(reinterpret_cast<const char*>(data),
                                    std::min(size, server::CDeviceSearch::kMaxDatagram));
    server::DiscoveredDevice device;
    if (server::CDeviceSearch::ParseReply(datagram, device)) {
        for (const auto* t : {&device.name, &device.mac, &device.address, &device.netmask, &device.gateway,
                              &device.extraText1, &device.extraText2})
            FUZZ_CHECK(t->size() <= datagram.size());
    }

    // The same bytes split at NULs into the fields of the set commands.
    std::vector<std::string> f(6);
    std::size_t k = 0;
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0 && k < 5) ++k;
        else f[k] += static_cast<char>(data[i]);
    }
    const int port = static_cast<int>(size % 70000);
    for (const auto& command : {server::CDeviceSearch::SetNetworkCommand(f[0], f[1], f[2], f[3], f[4], f[5]),
                                server::CDeviceSearch::SetNameCommand(f[0], f[1], f[4], f[5]),
                                server::CDeviceSearch::SetPortCommand(f[0], port, f[4], f[5])}) {
        if (!command) continue;
        FUZZ_CHECK(command->size() <= server::CDeviceSearch::kMaxDatagram);
        FUZZ_CHECK(command->find(f[0]) != std::string::npos);
    }
    return 0;
}
