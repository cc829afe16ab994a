#pragma once
// Pieces shared by the record-server benchmarks: a forged record file and
// the bulk loopback copy they are measured beside.

#include "common/AvRecordFile.h"
#include "common/StreamFrame.h"
#include "platform/Socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace bench {

// A forged record file of a 4 Mbit/s camera: configuration, then one key
// frame (60 kB) and 24 predicted frames (18 kB) a second, pieces of 1024
// bytes, with the index trailer.
inline void WriteRecordFile(const std::string& path, std::uint32_t start, std::size_t bytes) {
    std::vector<std::uint8_t> out;
    out.reserve(bytes + 4096);
    common::AvIndex index;
    const auto piece = [&](const std::uint8_t* payload, std::size_t n, std::uint32_t time, bool first, bool last,
                           bool nonKey) {
        common::StreamFrameHeader header;
        header.SetPayloadLength(static_cast<std::uint32_t>(n));
        header.SetFrameRate(25);
        header.SetFlag(common::frame_flags::kFrameStart, first);
        header.SetFlag(common::frame_flags::kLastPiece, last);
        header.SetFlag(common::frame_flags::kNonKey, nonKey);
        header.time = time;
        const auto encoded = header.Encode();
        out.insert(out.end(), encoded.begin(), encoded.end());
        out.insert(out.end(), payload, payload + n);
    };
    // 19 bytes, as cameras send it (players know a configuration by its size).
    const std::uint8_t config[] = {0, 0, 1, 0, 0, 0, 1, 0x20, 0x08, 0xC8, 0x0D, 0x40, 0x00, 0x00, 0x28, 0x00, 0x21, 0x20, 0x1F};
    piece(config, sizeof config, start, true, true, false);
    std::vector<std::uint8_t> frame(60000, 0x5A);
    std::uint32_t time = start, lastKey = start;
    for (int n = 0; out.size() < bytes; ++n) {
        const bool key = n % 25 == 0;
        if (key && n > 0) ++time;
        frame[0] = 0, frame[1] = 0, frame[2] = 1, frame[3] = 0xB6, frame[4] = key ? 0x10 : 0x50;
        const std::size_t size = key ? 60000 : 18000;
        if (key) {
            common::AvIndexEntry entry;
            entry.offset = static_cast<std::uint32_t>(out.size());
            entry.seconds = static_cast<std::uint16_t>(index.entries.empty() ? 0 : time - lastKey);
            if (index.entries.empty()) index.startTime = time;
            index.entries.push_back(entry);
            lastKey = time;
        } else {
            ++index.entries.back().nonKeyCount;
        }
        for (std::size_t at = 0; at < size; at += 1024) {
            const std::size_t len = std::min<std::size_t>(1024, size - at);
            piece(frame.data() + at, len, time, at == 0, at + len == size, !key);
        }
        index.lastTime = time;
    }
    common::AppendAvTrailer(out, index);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(out.data()),
                                                static_cast<std::streamsize>(out.size()));
}

// Reads a whole file from a loopback peer that sends it as it reads it, a
// megabyte at a time through one buffer (as a file server would; a copy of
// the whole file in fresh memory would time the memory's first touch too).
inline double BulkCopyMBps(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    platform::Socket listener = platform::Socket::Listen(htonl(INADDR_LOOPBACK), 0, 4);
    const auto begin = std::chrono::steady_clock::now();
    std::thread sender([&] {
        platform::Socket client = listener.Accept();
        std::vector<char> chunk(1 << 20);
        while (in.read(chunk.data(), static_cast<std::streamsize>(chunk.size())) || in.gcount() > 0) {
            if (client.SendAll(chunk.data(), static_cast<std::size_t>(in.gcount())) != platform::IoStatus::Ok) break;
        }
    });
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(listener.LocalPort());
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        std::perror("connect");
        std::exit(1);
    }
    std::vector<std::uint8_t> buffer(1 << 20);
    std::size_t total = 0;
    for (;;) {
        const ssize_t got = ::recv(fd, buffer.data(), buffer.size(), 0);
        if (got <= 0) break;
        total += static_cast<std::size_t>(got);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    ::close(fd);
    sender.join();
    if (total != std::filesystem::file_size(path)) {
        std::fprintf(stderr, "the bulk copy moved %zu bytes of %s\n", total, path.c_str());
        std::exit(1);
    }
    return static_cast<double>(total) / 1e6 / seconds;
}

}  // namespace bench
