// Many HTTP viewers on one epoll loop, for the relay fan-out benchmark.
//
//   relay_viewer_client --port P --path PATH --viewers N --seconds S
//                       [--raw] [--stalled]
//
// Each viewer sends "GET PATH HTTP/1.1" (with --raw nothing is sent and no
// reply head is expected: a plain TCP stream server), skips the reply head,
// splits the framed units and checks the little-endian serial in the first
// four payload bytes of every unit from the viewer's first key picture on: a
// serial that does not follow the one before is a gap. With --stalled one more viewer connects,
// asks and never reads. Prints one line of "key=value" results.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr std::uint32_t kMagic = 0xA5010000u;

struct Viewer {
    int fd = -1;
    bool headDone = false;
    std::string pending;  // bytes not yet consumed
    std::uint64_t bytes = 0;
    std::uint64_t units = 0;
    std::uint64_t gaps = 0;
    bool haveSerial = false;
    bool synced = false;  // a key picture came: from here on every serial must follow
    std::uint32_t lastSerial = 0;
    bool closed = false;
    bool connected = false;
};

std::uint32_t Le32(const char* p) {
    std::uint32_t v = 0;
    std::memcpy(&v, p, 4);
    return v;
}

// Consumes whole units from the front of the viewer's bytes. A raw stream
// may start inside a unit: bytes are skipped up to the first magic.
void Consume(Viewer& v, bool raw) {
    std::size_t at = 0;
    if (!v.headDone) {
        if (raw) {
            v.headDone = true;
        } else {
            const std::size_t end = v.pending.find("\r\n\r\n");
            if (end == std::string::npos) return;
            at = end + 4;
            v.headDone = true;
        }
    }
    for (;;) {
        if (v.pending.size() - at < 16) break;
        if (Le32(v.pending.data() + at) != kMagic) {
            // Lost alignment (raw start): look for the next magic.
            const std::string magic("\x00\x00\x01\xA5", 4);
            const std::size_t next = v.pending.find(magic, at + 1);
            if (next == std::string::npos) {
                at = v.pending.size() > 3 ? v.pending.size() - 3 : at;
                break;
            }
            at = next;
            v.haveSerial = false;
            continue;
        }
        const std::uint32_t length = Le32(v.pending.data() + at + 4) >> 8;
        if (v.pending.size() - at < 16 + static_cast<std::size_t>(length)) break;
        const std::uint32_t lengthKind = Le32(v.pending.data() + at + 4);
        const std::uint32_t flags = Le32(v.pending.data() + at + 8);
        // A key picture: a video piece that starts a frame, is not a
        // predicted one and is larger than a configuration record.
        if ((lengthKind & 3u) == 0 && (flags & 0x4000u) != 0 && (flags & 0x2000u) == 0 && length > 128) {
            v.synced = true;
            v.haveSerial = false;  // the jump to the key picture is not a gap
        }
        if (length >= 4) {
            const std::uint32_t serial = Le32(v.pending.data() + at + 16);
            // Before its first key picture a joining viewer gets audio only
            // (the relay's rule): those are not gaps.
            if (v.synced && v.haveSerial && serial != v.lastSerial + 1) ++v.gaps;
            v.haveSerial = true;
            v.lastSerial = serial;
        }
        ++v.units;
        at += 16 + length;
    }
    v.pending.erase(0, at);
}

// Starts a non-blocking connect: many viewers connect at once while the
// ones already connected are read (a listener's small backlog makes some
// connects wait for retransmissions).
int Connect(std::uint16_t port, int receiveBuffer) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    if (fd < 0) return -1;
    if (receiveBuffer > 0) setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 && errno != EINPROGRESS) {
        close(fd);
        return -1;
    }
    return fd;
}

int Usage() {
    std::fprintf(stderr,
                 "usage: relay_viewer_client --port P [--path PATH] [--viewers N] [--seconds S] [--raw] [--stalled]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    int port = 0, viewers = 10;
    double seconds = 10;
    std::string path = "/vdata.v";
    bool raw = false, stalled = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help") return Usage(), 0;
        if (arg == "--raw") raw = true;
        else if (arg == "--stalled") stalled = true;
        else if (i + 1 < argc && arg == "--port") port = std::atoi(argv[++i]);
        else if (i + 1 < argc && arg == "--path") path = argv[++i];
        else if (i + 1 < argc && arg == "--viewers") viewers = std::atoi(argv[++i]);
        else if (i + 1 < argc && arg == "--seconds") seconds = std::atof(argv[++i]);
        else return Usage();
    }
    if (port <= 0 || port > 65535 || viewers <= 0 || seconds <= 0) return Usage();

    const std::string request = "GET " + path + " HTTP/1.1\r\nHost: relay\r\n\r\n";
    const int poller = epoll_create1(0);
    std::vector<Viewer> all(static_cast<std::size_t>(viewers));
    for (std::size_t i = 0; i < all.size(); ++i) {
        all[i].fd = Connect(static_cast<std::uint16_t>(port), 0);
        if (all[i].fd < 0) {
            std::fprintf(stderr, "viewer %zu cannot connect: %s\n", i, std::strerror(errno));
            return 1;
        }
        epoll_event event{};
        event.events = EPOLLIN | EPOLLOUT;
        event.data.u64 = i;
        epoll_ctl(poller, EPOLL_CTL_ADD, all[i].fd, &event);
    }
    int stalledFd = -1;
    bool stalledAsked = false;
    if (stalled) stalledFd = Connect(static_cast<std::uint16_t>(port), 4096);

    std::vector<char> buffer(1 << 20);
    std::vector<epoll_event> events(256);
    // Connecting: every viewer is read as soon as it is connected; the
    // measured span starts when all are.
    int connected = 0;
    const auto connectBound = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    auto start = std::chrono::steady_clock::now();
    auto end = start + std::chrono::duration<double>(seconds);
    bool measuring = false;
    for (;;) {
        const auto now = std::chrono::steady_clock::now();
        if (!measuring && (connected == viewers || now > connectBound)) {
            measuring = true;
            start = now;
            end = start + std::chrono::duration<double>(seconds);
            for (Viewer& v : all) v.bytes = 0;
        }
        if (measuring && now >= end) break;
        if (stalledFd >= 0 && !stalledAsked && connected == viewers) {
            // The stalled viewer asks once the others stream, then never reads.
            pollfd writable{stalledFd, POLLOUT, 0};
            if (poll(&writable, 1, 0) == 1) {
                if (!raw) send(stalledFd, request.data(), request.size(), MSG_NOSIGNAL);
                stalledAsked = true;
            }
        }
        const int n = epoll_wait(poller, events.data(), static_cast<int>(events.size()), 100);
        for (int k = 0; k < n; ++k) {
            const epoll_event& event = events[static_cast<std::size_t>(k)];
            Viewer& v = all[event.data.u64];
            if (!v.connected && (event.events & (EPOLLOUT | EPOLLERR | EPOLLHUP)) != 0) {
                int error = 0;
                socklen_t length = sizeof error;
                getsockopt(v.fd, SOL_SOCKET, SO_ERROR, &error, &length);
                if (error != 0) {
                    std::fprintf(stderr, "a viewer cannot connect: %s\n", std::strerror(error));
                    return 1;
                }
                v.connected = true;
                ++connected;
                if (!raw && send(v.fd, request.data(), request.size(), MSG_NOSIGNAL) !=
                                static_cast<ssize_t>(request.size())) {
                    return 1;
                }
                epoll_event readable{};
                readable.events = EPOLLIN;
                readable.data.u64 = event.data.u64;
                epoll_ctl(poller, EPOLL_CTL_MOD, v.fd, &readable);
                continue;
            }
            const ssize_t got = recv(v.fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
            if (got <= 0) {
                if (got < 0 && (errno == EAGAIN || errno == EINTR)) continue;
                v.closed = true;
                epoll_ctl(poller, EPOLL_CTL_DEL, v.fd, nullptr);
                continue;
            }
            v.bytes += static_cast<std::uint64_t>(got);
            v.pending.append(buffer.data(), static_cast<std::size_t>(got));
            Consume(v, raw);
        }
    }
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    std::uint64_t bytes = 0, units = 0, gaps = 0;
    int closed = 0;
    for (const Viewer& v : all) {
        bytes += v.bytes;
        units += v.units;
        gaps += v.gaps;
        closed += v.closed ? 1 : 0;
    }
    // What became of the viewer that never read: drain what it holds.
    std::string stalledState = "none";
    if (stalledFd >= 0) {
        std::uint64_t held = 0;
        stalledState = "still-connected";
        for (;;) {
            const ssize_t got = recv(stalledFd, buffer.data(), buffer.size(), MSG_DONTWAIT);
            if (got > 0) {
                held += static_cast<std::uint64_t>(got);
                continue;
            }
            if (got == 0 || (got < 0 && errno != EAGAIN)) stalledState = "ended-by-server";
            break;
        }
        stalledState += ":held=" + std::to_string(held);
    }
    std::printf("viewers=%d seconds=%.2f egress_MBps=%.2f units=%llu gaps=%llu closed=%d stalled=%s\n", viewers,
                elapsed, static_cast<double>(bytes) / elapsed / 1e6, static_cast<unsigned long long>(units),
                static_cast<unsigned long long>(gaps), closed, stalledState.c_str());
    for (Viewer& v : all) close(v.fd);
    if (stalledFd >= 0) close(stalledFd);
    close(poller);
    return 0;
}
