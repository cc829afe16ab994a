// Line reading of the relays' socket class: ReadLine into a caller's buffer of
// max characters (max from the first input byte) and the string form, over a
// connected socket pair that carries the rest of the input. Promises: never
// more than max characters (the buffer has a guard page behind it), no CR or
// LF in a line, and the lines with their LFs give back the input without CRs.

#include <sys/socket.h>

#include "relay/common/MyTcp.h"
#include "tests/fuzz/FuzzSupport.h"

namespace {

void Connect(relay::CMyTcp& tcp, const std::uint8_t* data, std::size_t size) {
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0) std::abort();
    const int bigger = 1 << 20;
    ::setsockopt(ends[0], SOL_SOCKET, SO_SNDBUF, &bigger, sizeof bigger);
    std::size_t sent = 0;
    while (sent < size) {
        const ssize_t n = ::send(ends[0], data + sent, size - sent, MSG_NOSIGNAL);
        if (n <= 0) std::abort();  // inputs stay far below the socket buffer
        sent += static_cast<std::size_t>(n);
    }
    ::close(ends[0]);
    tcp.Attach(platform::Socket(ends[1]));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0 || size > 64 * 1024) return 0;
    const int max = 1 + data[0] % 64;
    ++data;
    --size;

    std::string expected;
    for (std::size_t i = 0; i < size; ++i)
        if (data[i] != '\r') expected += static_cast<char>(data[i]);

    {
        relay::CMyTcp tcp;
        Connect(tcp, data, size);
        fuzz::GuardedBuffer buffer(static_cast<std::size_t>(max));
        char* line = reinterpret_cast<char*>(buffer.Data());
        std::string joined;
        for (;;) {
            const int n = tcp.ReadLine(line, max);
            if (n < 0) break;
            FUZZ_CHECK(n <= max);
            const std::string part(line, static_cast<std::size_t>(n));
            FUZZ_CHECK(part.find_first_of("\r\n") == std::string::npos);
            joined += part;
            if (n < max) {
                FUZZ_CHECK(line[n] == '\0');
                joined += '\n';
            }
        }
        // A part cut off by the closed connection is lost, nothing else.
        FUZZ_CHECK(expected.compare(0, joined.size(), joined) == 0);
        FUZZ_CHECK(expected.find('\n', joined.size()) == std::string::npos);
    }
    {
        relay::CMyTcp tcp;
        Connect(tcp, data, size);
        std::string line, joined;
        while (tcp.ReadLine(line)) {
            FUZZ_CHECK(line.size() <= relay::CMyTcp::kMaxLineLength);
            FUZZ_CHECK(line.find_first_of("\r\n") == std::string::npos);
            joined += line + "\n";
        }
        FUZZ_CHECK(expected.compare(0, joined.size(), joined) == 0);
    }
    return 0;
}
