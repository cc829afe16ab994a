// The backup converter's queue while a whole .av file is pushed at once, as
// `backup_probe convert` pushes it: the most payload that waited for the
// converter's worker (its queue is unbounded), in MiB.
//
//   backup_queue_bench IN.av OUT.avi     prints "peak_queue_mib X"

#include "client/backup/AvToAviConverter.h"
#include "common/AvRecordFile.h"
#include "common/StreamFrame.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// Reads the whole recording into memory, walks its pieces from header to header and hands each
// payload to the converter without pausing, so the queue grows as fast as the worker falls behind.
// The first piece that looks like a video configuration opens the converter; pieces ahead of it
// are dropped.
int main(int argc, char** argv) {
    if (argc != 3 || std::strcmp(argv[1], "--help") == 0) {
        std::fprintf(argc == 2 ? stdout : stderr, "usage: backup_queue_bench IN.av OUT.avi\n");
        return argc == 2 ? 0 : 2;
    }
    const std::string in = argv[1], out = argv[2];
    std::ifstream file(in, std::ios::binary);
    if (!file) {
        std::fprintf(stderr, "backup_queue_bench: cannot read %s\n", in.c_str());
        return 1;
    }
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)), {});
    std::size_t end = bytes.size();
    // The index trailer is not made of pieces, so the walk ends before it. Without an index, the
    // walk may run to the file's last byte.
    if (const auto index = common::ReadAvIndex(in))
        end -= common::kAvTrailerFixedSize + common::AvIndexEntry::kSize * index->entries.size();
    client::CAvToAviConverter converter;
    for (std::size_t at = 0; at + common::kStreamFrameHeaderSize <= end;) {
        const auto header = common::StreamFrameHeader::Decode(bytes.data() + at);
        const std::size_t length = header.PayloadLength();
        // A broken header or a payload cut short ends the walk, and what was pushed before it
        // still counts.
        if (!header.HasMagic() || at + common::kStreamFrameHeaderSize + length > end) break;
        const std::uint8_t* payload = bytes.data() + at + common::kStreamFrameHeaderSize;
        at += common::kStreamFrameHeaderSize + length;
        if (!converter.IsOpen()) {
            const bool opening = header.IsVideo() && length >= 6 && payload[0] == 0 && payload[1] == 0 &&
                                 payload[2] == 1 && payload[3] == 0;
            if (opening) converter.Open(out, header, payload, length);
            // The opening piece went to Open, so it is not pushed a second time.
            continue;
        }
        converter.PushFrame(header, payload, length);
    }
    converter.Close();
    std::printf("peak_queue_mib %.1f\n", static_cast<double>(converter.LastPeakQueuedBytes()) / 1048576.0);
    return 0;
}
