#pragma once
// Helpers of the relay tests: framed units with serial numbers, a raw viewer
// on loopback, and counts of this process's threads and descriptors.

#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/StreamFrame.h"
#include "platform/Socket.h"

namespace relaytest {

namespace ff = common::frame_flags;

inline std::string Unit(std::uint32_t kind, std::uint32_t flags, const std::string& payload) {
    common::StreamFrameHeader header;
    header.SetKind(kind);
    header.SetPayloadLength(static_cast<std::uint32_t>(payload.size()));
    header.flags = flags;
    header.time = 1700000000;
    const auto bytes = header.Encode();
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()) + payload;
}

// A payload of `size` bytes starting with a little-endian serial.
inline std::string Serial(std::uint32_t serial, std::size_t size) {
    std::string payload(size < 4 ? 4 : size, static_cast<char>(serial * 13));
    std::memcpy(payload.data(), &serial, 4);
    return payload;
}

inline const std::string& Vol() {
    static const std::string vol =
        Unit(0, ff::kFrameStart | ff::kLastPiece | (25u << ff::kRateShift),
             std::string("\x00\x00\x01\x00\x00\x00\x01\x20\x00\x86\xC4\x00\x67\x0C\x5A\x11\x20\x51\x8F", 19));
    return vol;
}

inline std::uint32_t SerialOf(const std::string& unit) {
    std::uint32_t serial = 0;
    if (unit.size() >= 20) std::memcpy(&serial, unit.data() + 16, 4);
    return serial;
}

inline common::StreamFrameHeader HeaderOf(const std::string& unit) {
    return common::StreamFrameHeader::Decode(reinterpret_cast<const std::uint8_t*>(unit.data()));
}

inline bool IsKey(const std::string& unit) {
    const auto h = HeaderOf(unit);
    return h.IsVideo() && (h.flags & ff::kFrameStart) != 0 && (h.flags & ff::kNonKey) == 0;
}

class Viewer {
public:
    // Connects and sends the request bytes as they stand.
    bool Open(std::uint16_t port, const std::string& request, int receiveBuffer = 0) {
        socket_ = platform::Socket::Tcp();
        if (receiveBuffer > 0) setsockopt(socket_.Fd(), SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        if (!socket_.Connect(htonl(INADDR_LOOPBACK), port, std::chrono::seconds(5))) return false;
        return request.empty() || socket_.SendAll(request, std::chrono::seconds(5)) == platform::IoStatus::Ok;
    }
    bool Get(std::uint16_t port, const std::string& path) {
        return Open(port, "GET " + path + " HTTP/1.1\r\nHost: relay\r\n\r\n");
    }
    // The reply head up to its empty line.
    std::string Head() {
        std::string head;
        char c = 0;
        while (head.size() < 4096 && head.find("\r\n\r\n") == std::string::npos) {
            if (socket_.ReceiveExact(&c, 1, std::chrono::seconds(10)) != platform::IoStatus::Ok) break;
            head.push_back(c);
        }
        return head;
    }
    std::optional<std::string> NextUnit() {
        std::string unit(16, '\0');
        if (socket_.ReceiveExact(unit.data(), 16, std::chrono::seconds(10)) != platform::IoStatus::Ok) return {};
        const std::size_t payload = HeaderOf(unit).PayloadLength();
        unit.resize(16 + payload);
        if (payload != 0 &&
            socket_.ReceiveExact(unit.data() + 16, payload, std::chrono::seconds(10)) != platform::IoStatus::Ok) {
            return {};
        }
        return unit;
    }
    // True when the relay closed the connection (after whatever it sent).
    bool ClosedWithin(std::chrono::milliseconds bound) {
        char sink[65536];
        const auto until = std::chrono::steady_clock::now() + bound;
        while (std::chrono::steady_clock::now() < until) {
            std::size_t n = 0;
            const auto status = socket_.ReceiveSome(sink, sizeof sink, &n, std::chrono::milliseconds(200));
            if (status == platform::IoStatus::Closed || status == platform::IoStatus::Error) return true;
        }
        return false;
    }
    void Close() { socket_.Close(); }
    platform::Socket& Socket() { return socket_; }

private:
    platform::Socket socket_;
};

inline int CountEntries(const char* folder) {
    int count = 0;
    if (DIR* dir = opendir(folder)) {
        while (const dirent* entry = readdir(dir)) {
            if (entry->d_name[0] != '.') ++count;
        }
        closedir(dir);
    }
    return count;
}
inline int Threads() { return CountEntries("/proc/self/task"); }
inline int Descriptors() { return CountEntries("/proc/self/fd"); }
// What the descriptors are, for a failure message.
inline std::string DescriptorList() {
    std::string list;
    if (DIR* dir = opendir("/proc/self/fd")) {
        while (const dirent* entry = readdir(dir)) {
            if (entry->d_name[0] == '.') continue;
            char target[256] = {};
            const std::string path = std::string("/proc/self/fd/") + entry->d_name;
            if (readlink(path.c_str(), target, sizeof target - 1) > 0) list += std::string(" ") + entry->d_name + "=" + target;
        }
        closedir(dir);
    }
    return list;
}

// Waits for a condition with a generous hang bound.
template <typename Condition>
bool WaitFor(Condition condition, std::chrono::milliseconds bound = std::chrono::seconds(20)) {
    const auto until = std::chrono::steady_clock::now() + bound;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

}  // namespace relaytest
