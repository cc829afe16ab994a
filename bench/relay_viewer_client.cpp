// Many HTTP viewers on a few epoll loops, for the relay fan-out benchmark.
//
//   relay_viewer_client --port P --path PATH --viewers N --seconds S
//                       [--threads T] [--raw] [--stalled]
//
// Each viewer sends "GET PATH HTTP/1.1" (with --raw nothing is sent and no
// reply head is expected: a plain TCP stream server), skips the reply head,
// splits the framed units and checks the little-endian serial in the first
// four payload bytes of every unit from the viewer's first key picture on: a
// serial that does not follow the one before is a gap. With --stalled one more viewer connects,
// asks and never reads. The viewers are read by T threads (default 4), each
// on its own epoll loop. Prints one line of "key=value" results.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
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
                 "usage: relay_viewer_client --port P [--path PATH] [--viewers N] [--seconds S] [--threads T]\n"
                 "                           [--raw] [--stalled]\n");
    return 2;
}

struct Options {
    std::uint16_t port = 0;
    std::string request;
    bool raw = false;
    double seconds = 10;
    int viewers = 0;  // in all threads
};

// What one reading thread saw over its measured span.
struct LoopResult {
    double elapsed = 0;
    std::uint64_t bytes = 0, units = 0, gaps = 0;
    int closed = 0;
    bool failed = false;
};

// One epoll loop over its share of the viewers. The measured span starts when
// the viewers of every thread are connected (`connected` counts them all).
void ReadLoop(const Options& options, std::vector<Viewer>& mine, std::atomic<int>& connected, LoopResult& result) {
    const int poller = epoll_create1(0);
    for (std::size_t i = 0; i < mine.size(); ++i) {
        epoll_event event{};
        event.events = EPOLLIN | EPOLLOUT;
        event.data.u64 = i;
        epoll_ctl(poller, EPOLL_CTL_ADD, mine[i].fd, &event);
    }
    std::vector<char> buffer(1 << 20);
    std::vector<epoll_event> events(256);
    const auto connectBound = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    auto start = std::chrono::steady_clock::now();
    auto end = start;
    bool measuring = false;
    for (;;) {
        const auto now = std::chrono::steady_clock::now();
        if (!measuring && (connected.load() == options.viewers || now > connectBound)) {
            measuring = true;
            start = now;
            end = start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                            std::chrono::duration<double>(options.seconds));
            for (Viewer& v : mine) v.bytes = 0;
        }
        if (measuring && now >= end) break;
        const int n = epoll_wait(poller, events.data(), static_cast<int>(events.size()), 100);
        for (int k = 0; k < n; ++k) {
            const epoll_event& event = events[static_cast<std::size_t>(k)];
            Viewer& v = mine[event.data.u64];
            if (!v.connected && (event.events & (EPOLLOUT | EPOLLERR | EPOLLHUP)) != 0) {
                int error = 0;
                socklen_t length = sizeof error;
                getsockopt(v.fd, SOL_SOCKET, SO_ERROR, &error, &length);
                if (error != 0) {
                    std::fprintf(stderr, "a viewer cannot connect: %s\n", std::strerror(error));
                    result.failed = true;
                    break;
                }
                v.connected = true;
                connected.fetch_add(1);
                if (!options.raw && send(v.fd, options.request.data(), options.request.size(), MSG_NOSIGNAL) !=
                                        static_cast<ssize_t>(options.request.size())) {
                    result.failed = true;
                    break;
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
            Consume(v, options.raw);
        }
        if (result.failed) break;
    }
    result.elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    for (const Viewer& v : mine) {
        result.bytes += v.bytes;
        result.units += v.units;
        result.gaps += v.gaps;
        result.closed += v.closed ? 1 : 0;
    }
    close(poller);
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    int port = 0, threads = 4;
    std::string path = "/vdata.v";
    bool stalled = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help") return Usage(), 0;
        if (arg == "--raw") options.raw = true;
        else if (arg == "--stalled") stalled = true;
        else if (i + 1 < argc && arg == "--port") port = std::atoi(argv[++i]);
        else if (i + 1 < argc && arg == "--path") path = argv[++i];
        else if (i + 1 < argc && arg == "--viewers") options.viewers = std::atoi(argv[++i]);
        else if (i + 1 < argc && arg == "--seconds") options.seconds = std::atof(argv[++i]);
        else if (i + 1 < argc && arg == "--threads") threads = std::atoi(argv[++i]);
        else return Usage();
    }
    if (port <= 0 || port > 65535 || options.viewers <= 0 || options.seconds <= 0 || threads <= 0) return Usage();
    options.port = static_cast<std::uint16_t>(port);
    options.request = "GET " + path + " HTTP/1.1\r\nHost: relay\r\n\r\n";
    threads = std::min(threads, options.viewers);

    // Viewers are dealt to the reading threads in turn, so that reading
    // keeps up with the server on a busy machine.
    std::vector<std::vector<Viewer>> shares(static_cast<std::size_t>(threads));
    for (int i = 0; i < options.viewers; ++i) {
        Viewer v;
        v.fd = Connect(options.port, 0);
        if (v.fd < 0) {
            std::fprintf(stderr, "viewer %d cannot connect: %s\n", i, std::strerror(errno));
            return 1;
        }
        shares[static_cast<std::size_t>(i % threads)].push_back(std::move(v));
    }
    std::atomic<int> connected{0};
    std::vector<LoopResult> results(shares.size());
    std::vector<std::thread> readers;
    for (std::size_t t = 0; t < shares.size(); ++t) {
        readers.emplace_back(ReadLoop, std::cref(options), std::ref(shares[t]), std::ref(connected),
                             std::ref(results[t]));
    }
    // The stalled viewer asks once the others stream, then never reads.
    int stalledFd = -1;
    if (stalled) {
        stalledFd = Connect(options.port, 4096);
        const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (connected.load() < options.viewers && std::chrono::steady_clock::now() < bound) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        pollfd writable{stalledFd, POLLOUT, 0};
        if (poll(&writable, 1, 5000) == 1 && !options.raw) {
            send(stalledFd, options.request.data(), options.request.size(), MSG_NOSIGNAL);
        }
    }
    for (std::thread& reader : readers) reader.join();

    double egress = 0, elapsed = 0;
    std::uint64_t units = 0, gaps = 0;
    int closed = 0;
    for (const LoopResult& r : results) {
        if (r.failed) return 1;
        egress += r.elapsed > 0 ? static_cast<double>(r.bytes) / r.elapsed / 1e6 : 0;
        elapsed = std::max(elapsed, r.elapsed);
        units += r.units;
        gaps += r.gaps;
        closed += r.closed;
    }
    // What became of the viewer that never read: drain what it holds.
    std::string stalledState = "none";
    if (stalledFd >= 0) {
        std::vector<char> buffer(1 << 20);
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
    std::printf("viewers=%d seconds=%.2f egress_MBps=%.2f units=%llu gaps=%llu closed=%d stalled=%s\n",
                options.viewers, elapsed, egress, static_cast<unsigned long long>(units),
                static_cast<unsigned long long>(gaps), closed, stalledState.c_str());
    for (auto& share : shares) {
        for (Viewer& v : share) close(v.fd);
    }
    if (stalledFd >= 0) close(stalledFd);
    return 0;
}
