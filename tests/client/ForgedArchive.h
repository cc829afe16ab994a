#pragma once
// Record files for client tests as the player's recorder writes them: a
// forged camera stream (a few seconds, repeated with its times moved on) fed
// through a source into player::CRecorder; and the pieces of such a file.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/StreamFrame.h"
#include "player/Recorder.h"
#include "sim/StreamForge.h"
#include "tests/player/StreamFeed.h"
#include "tests/server/ServerTestSupport.h"

namespace clienttest {

// Records [from, to) into path from `chunk` (forged from chunkStart, of
// chunkSeconds), repeated with its times moved on. Use in ASSERT_NO_FATAL_FAILURE.
inline void RecordFile(const std::string& path, std::uint32_t from, std::uint32_t to,
                       const std::vector<sim::ForgedPiece>& chunk, std::uint32_t chunkStart,
                       std::uint32_t chunkSeconds) {
    player::DataPathState state;
    player::CVBuffer2 video;
    player::CABuffer audio;
    ASSERT_TRUE(video.Init(2u << 20, 256u << 10, false));
    ASSERT_TRUE(audio.Init(64u << 10, 8u << 10, false));
    platform::ManualClock clock{std::time_t{from}};
    player::CRecorder recorder{state, clock};
    player_test::CFeedSource feed{state, video, audio, &recorder, clock};
    feed.Connect();
    state.recFileTimeExt = false;
    state.SetRecordFileName(path);
    state.recordingActive = true;
    for (std::uint32_t base = from; base < to; base += chunkSeconds) {
        for (const auto& piece : chunk) {
            common::StreamFrameHeader header = piece.header;
            header.time = piece.header.time - chunkStart + base;
            if (header.time >= to) break;
            ASSERT_TRUE(feed.Feed(header, piece.payload.data()));
            player_test::Drain(video);
            player_test::Drain(audio);
        }
    }
    recorder.Close();
}

// The pieces of a record file as stored (header and payload each), up to
// its index trailer.
inline std::vector<std::vector<std::uint8_t>> RecordsOf(const std::string& path) {
    const std::string bytes = servertest::ReadFile(path);
    std::vector<std::vector<std::uint8_t>> out;
    std::size_t at = 0;
    while (at + common::kStreamFrameHeaderSize <= bytes.size()) {
        const auto header = common::StreamFrameHeader::Decode(reinterpret_cast<const std::uint8_t*>(bytes.data() + at));
        if (!header.HasMagic() || bytes.size() - at - common::kStreamFrameHeaderSize < header.PayloadLength()) break;
        const std::size_t end = at + common::kStreamFrameHeaderSize + header.PayloadLength();
        out.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.begin() + static_cast<std::ptrdiff_t>(end));
        at = end;
    }
    return out;
}

}  // namespace clienttest
