#pragma once
// A loopback UDP port for a test's fixed reply port: one that binds now and
// lies below the system's ephemeral range. A port probed from that range can
// be handed to any socket of a parallel test before the test binds it; below
// it only another test probing the same way can take it, and each process
// starts its probe at its own place.

#include <arpa/inet.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>

#include "platform/Socket.h"

namespace testsupport {

inline std::uint16_t FreeUdpPortBelowEphemeral() {
    int low = 32768;
    {
        std::ifstream range("/proc/sys/net/ipv4/ip_local_port_range");
        int first = 0;
        if (range >> first && first > 20000 && first <= 65535) low = first;
    }
    constexpr int kFirst = 20000;
    const int span = low - kFirst;
    static unsigned next = static_cast<unsigned>(::getpid()) * 7919u;
    for (int attempt = 0; attempt < span; ++attempt) {
        const auto port = static_cast<std::uint16_t>(kFirst + static_cast<int>(next++ % static_cast<unsigned>(span)));
        platform::Socket probe = platform::Socket::Udp();
        if (probe.Bind(htonl(INADDR_LOOPBACK), port)) return port;
    }
    return 0;
}

}  // namespace testsupport
