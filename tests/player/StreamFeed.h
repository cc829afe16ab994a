#pragma once
// A stream source for tests: it reads pieces the way every source does
// (header, payload straight into the ring where PieceTarget() says, then
// DeliverFrame()) from pieces handed to it, and drains the queues like the
// players do.

#include <cstring>
#include <vector>

#include "common/StreamFrame.h"
#include "player/StreamSource.h"
#include "sim/StreamForge.h"

namespace player_test {

class CFeedSource final : public player::CStreamSource {
public:
    using CStreamSource::CStreamSource;
    ~CFeedSource() override { Stop(); }
    int Run() override { return 0; }

    void Connect() { GetWritePos(video, audio); }

    // One piece as a source reads it; false when DeliverFrame() says stop.
    bool Feed(common::StreamFrameHeader header, const std::uint8_t* payload) {
        std::uint8_t* target = PieceTarget(header, video, audio);
        if (target == nullptr) return true;  // over the bound: the payload is skipped
        if (header.PayloadLength() != 0) std::memcpy(target, payload, header.PayloadLength());
        return DeliverFrame(header, video, audio);
    }
    bool Feed(const sim::ForgedPiece& piece) { return Feed(piece.header, piece.payload.data()); }
    bool Feed(const std::vector<std::uint8_t>& payload, std::uint32_t kind, std::uint32_t flags,
              std::uint32_t time = 1000) {
        common::StreamFrameHeader h;
        h.SetKind(kind);
        h.SetPayloadLength(static_cast<std::uint32_t>(payload.size()));
        h.flags = flags;
        h.time = time;
        return Feed(h, payload.data());
    }

    player::FrameRecord video;
    player::FrameRecord audio;
};

// A popped record with a copy of its bytes.
struct Popped {
    std::uint32_t type = 0;
    std::vector<std::uint8_t> bytes;
    std::int32_t rate = 0;
    std::int32_t aux = 0;
    std::uint32_t time = 0;
};

inline std::vector<Popped> Drain(player::CBuffer& queue) {
    std::vector<Popped> out;
    player::FrameRecord r;
    while (queue.Pop(r)) out.push_back({r.type, std::vector<std::uint8_t>(r.data, r.data + r.length), r.rate, r.aux, r.time});
    return out;
}

// The video units of a forged stream as a recorder keeps them: each
// configuration record, and each picture's pieces joined.
inline std::vector<std::vector<std::uint8_t>> JoinVideo(const std::vector<sim::ForgedPiece>& pieces) {
    std::vector<std::vector<std::uint8_t>> out;
    bool open = false;
    for (const auto& p : pieces) {
        if (!p.header.IsVideo()) continue;
        const bool config = common::IsConfigRecord(p.payload.data(), p.payload.size());
        if (config || p.header.IsFrameStart() || !open) out.emplace_back();
        out.back().insert(out.back().end(), p.payload.begin(), p.payload.end());
        open = !config && !p.header.IsLastPiece();
    }
    return out;
}

}  // namespace player_test
