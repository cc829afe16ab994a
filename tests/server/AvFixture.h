#pragma once
// Small .av record files built piece by piece, the way the recorder writes
// them: a configuration unit, pieces of at most 1024 bytes as received, and
// the index trailer. Each frame carries a label byte (the sixth payload byte;
// the second for audio) so a test can tell which frame it got back.

#include "common/AvRecordFile.h"
#include "common/StreamFrame.h"
#include "tests/server/ServerTestSupport.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace servertest {

using common::StreamFrameHeader;

class AvFixture {
public:
    explicit AvFixture(std::uint32_t startTime = 1000, int streamId = 3)
        : time_(startTime), streamId_(streamId) {}

    // A configuration unit: 00 00 01 00 ... (one piece).
    void Config(int label = 0) {
        std::vector<std::uint8_t> payload = {0, 0, 1, 0, 0, static_cast<std::uint8_t>(label), 0x20, 0x08};
        Piece(payload, 0, true, true, false);
    }
    // A key (coding type 00) or predicted (01) picture of `size` bytes.
    void Picture(bool key, int label, std::size_t size = 40) {
        std::vector<std::uint8_t> payload(size, 0x55);
        payload[0] = 0;
        payload[1] = 0;
        payload[2] = 1;
        payload[3] = 0xB6;
        payload[4] = key ? 0x10 : 0x50;
        payload[5] = static_cast<std::uint8_t>(label);
        if (key) {
            common::AvIndexEntry entry;
            entry.offset = static_cast<std::uint32_t>(bytes_.size());
            entry.seconds = index_.entries.empty() ? 0 : static_cast<std::uint16_t>(time_ - lastKeyTime_);
            if (index_.entries.empty()) index_.startTime = time_;
            index_.entries.push_back(entry);
            lastKeyTime_ = time_;
        } else if (!index_.entries.empty()) {
            ++index_.entries.back().nonKeyCount;
        }
        index_.lastTime = time_;
        for (std::size_t at = 0; at < payload.size(); at += 1024) {
            const std::size_t n = std::min<std::size_t>(1024, payload.size() - at);
            Piece({payload.begin() + static_cast<long>(at), payload.begin() + static_cast<long>(at + n)}, 0,
                  at == 0, at + n == payload.size(), !key);
        }
    }
    void Audio(int label) { Piece({0x11, static_cast<std::uint8_t>(label), 0x22, 0x33}, 1, true, true, false); }
    void Advance(std::uint32_t seconds) { time_ += seconds; }
    // Later pieces carry another stream id (a new picture size).
    void SetStream(int streamId) { streamId_ = streamId; }
    // A raw piece header announcing `length` payload bytes, then `length` bytes.
    void RawPiece(std::uint32_t length, std::uint32_t bytesGiven) {
        StreamFrameHeader header;
        header.SetPayloadLength(length);
        header.time = time_;
        const auto encoded = header.Encode();
        bytes_.insert(bytes_.end(), encoded.begin(), encoded.end());
        bytes_.insert(bytes_.end(), bytesGiven, 0x77);
    }

    std::string Write(const TempDir& dir, const std::string& name, bool trailer = true) const {
        std::vector<std::uint8_t> out = bytes_;
        if (trailer && !index_.entries.empty()) common::AppendAvTrailer(out, index_);
        const std::string path = dir.File(name);
        WriteFile(path, std::string(out.begin(), out.end()));
        return path;
    }
    const common::AvIndex& Index() const { return index_; }

private:
    void Piece(const std::vector<std::uint8_t>& payload, std::uint32_t kind, bool start, bool last, bool nonKey) {
        StreamFrameHeader header;
        header.SetKind(kind);
        header.SetPayloadLength(static_cast<std::uint32_t>(payload.size()));
        header.SetFrameRate(25);
        header.SetResolutionIndex(static_cast<std::uint32_t>(streamId_));
        header.SetFlag(common::frame_flags::kFrameStart, start);
        header.SetFlag(common::frame_flags::kLastPiece, last);
        header.SetFlag(common::frame_flags::kNonKey, nonKey);
        header.time = time_;
        const auto encoded = header.Encode();
        bytes_.insert(bytes_.end(), encoded.begin(), encoded.end());
        bytes_.insert(bytes_.end(), payload.begin(), payload.end());
    }

    std::vector<std::uint8_t> bytes_;
    common::AvIndex index_;
    std::uint32_t time_;
    std::uint32_t lastKeyTime_ = 0;
    int streamId_;
};

}  // namespace servertest
