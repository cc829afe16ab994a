// Stream addresses and relay request paths. Any text goes through
// ParseStreamUrl; the input is also split into user, password, host, port and
// path for RelayStreamPath. Promises: parsed parts fit their fields; every
// relay path built reads back to exactly the parts it was built from.

#include "relay/common/StreamUrl.h"
#include "tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string credentials, host, path;
    int port = -1;
    if (relay::ParseStreamUrl(text, credentials, host, port, &path)) {
        FUZZ_CHECK(credentials.size() <= relay::kStreamUrlFieldMax);
        FUZZ_CHECK(host.size() <= relay::kStreamUrlFieldMax);
        FUZZ_CHECK(path.size() <= relay::kStreamUrlFieldMax);
        FUZZ_CHECK(port >= -1 && port <= 65535);
    }

    // Fields separated by NUL bytes: user, password, host, port, path.
    std::vector<std::string> fields(5);
    std::size_t field = 0;
    for (const char c : text) {
        if (c == '\0' && field < 4) ++field;
        else fields[field] += c;
    }
    const int relayPort = std::atoi(fields[3].substr(0, 6).c_str());
    const std::string built = relay::RelayStreamPath(fields[0], fields[1], fields[2], relayPort, fields[4]);
    if (built.empty()) return 0;
    std::string c2 = "-", h2 = "-", p2 = "-";
    int port2 = -1;
    FUZZ_CHECK(relay::ParseStreamUrl(built, c2, h2, port2, &p2));
    FUZZ_CHECK(c2 == fields[0] + ":" + fields[1]);
    FUZZ_CHECK(h2 == fields[2]);
    FUZZ_CHECK(port2 == relayPort);
    FUZZ_CHECK(p2 == fields[4]);
    return 0;
}
