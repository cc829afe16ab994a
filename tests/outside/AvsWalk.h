/*
 * Reads a whole record file into memory and splits it into its pieces, so that a test can check
 * the file without the code that wrote it. WalkAvs looks at the trailer first, because its entry
 * count tells where the pieces end, and then steps from header to header up to that point. A
 * mismatch ends the walk with ok still false and a text in error, while the units read so far stay
 * in the result. FfprobeJpegFrames takes such a walk and lets ffprobe count the pictures in its
 * kind 0 units.
 */
#pragma once
// An independent walk over an ".avs" record file for the tests: 16-byte
// piece headers (magic 00 00 01 A5, payload length in the upper 24 bits of
// the second word, time in the fourth) and the index trailer at the end.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace avstest {

struct AvsUnit {
    std::uint32_t kind = 0;
    std::uint32_t time = 0;
    std::vector<std::uint8_t> payload;
};

struct AvsWalk {
    bool ok = false;
    std::string error;
    std::vector<AvsUnit> units;
    std::uint32_t trailerCount = 0, trailerFirst = 0, trailerLast = 0;
};

// The top byte is widened before its shift, because 0xA5 << 24 does not fit a signed int.
inline std::uint32_t Le32(const std::uint8_t* p) {
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

inline AvsWalk WalkAvs(const std::string& path) {
    AvsWalk walk;
    std::ifstream in(path, std::ios::binary);
    const std::vector<std::uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (data.size() < 30 || std::string(data.end() - 8, data.end()) != "ENDINDEX") {
        walk.error = "no trailer";
        return walk;
    }
    const std::uint8_t* tail = data.data() + data.size() - 20;
    walk.trailerCount = Le32(tail);
    walk.trailerFirst = Le32(tail + 4);
    walk.trailerLast = Le32(tail + 8);
    // The fixed 30 bytes are both marks (10 + 8) and three words (12); a count of 2 gives 30 + 16
    // = 46.
    const std::size_t trailer = 30 + 8 * static_cast<std::size_t>(walk.trailerCount);
    if (trailer > data.size() || std::string(data.end() - static_cast<long>(trailer),
                                             data.end() - static_cast<long>(trailer) + 10) != "BEGININDEX") {
        walk.error = "trailer does not fit";
        return walk;
    }
    const std::size_t end = data.size() - trailer;
    std::size_t at = 0;
    while (at < end) {
        // Room for a header is tested first, so the reads of its words stay in front of the
        // trailer.
        if (at + 16 > end || Le32(&data[at]) != 0xA5010000u) {
            walk.error = "bad piece at " + std::to_string(at);
            return walk;
        }
        const std::uint32_t word = Le32(&data[at + 4]);
        const std::size_t length = word >> 8;
        if (at + 16 + length > end) {
            walk.error = "piece runs into the trailer at " + std::to_string(at);
            return walk;
        }
        walk.units.push_back({word & 3u, Le32(&data[at + 12]),
                              std::vector<std::uint8_t>(data.begin() + static_cast<long>(at + 16),
                                                        data.begin() + static_cast<long>(at + 16 + length))});
        at += 16 + length;
    }
    walk.ok = true;
    return walk;
}

// Pictures ffprobe decodes from the video units written as one MJPEG
// stream; -1 when ffprobe cannot run.
inline int FfprobeJpegFrames(const AvsWalk& walk, const std::string& scratch) {
    {
        // The stream's block ends before ffprobe starts, so the file is flushed and closed by
        // then.
        std::ofstream out(scratch, std::ios::binary);
        for (const AvsUnit& unit : walk.units) {
            if (unit.kind == 0) out.write(reinterpret_cast<const char*>(unit.payload.data()),
                                          static_cast<std::streamsize>(unit.payload.size()));
        }
    }
    const std::string command = "ffprobe -v error -f mjpeg -count_frames -select_streams v:0 -show_entries "
                                "stream=nb_read_frames -of csv=p=0 '" + scratch + "'";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return -1;
    char line[64] = {};
    const bool got = std::fgets(line, sizeof line, pipe) != nullptr;
    const int status = ::pclose(pipe);
    // popen succeeds even if the shell finds no ffprobe; only the exit status tells.
    return got && status == 0 ? std::atoi(line) : -1;
}

}  // namespace avstest
