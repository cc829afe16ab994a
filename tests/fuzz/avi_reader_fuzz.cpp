// The AVI reader over any file. Promises: every chunk it lists lies inside the
// file and reads back with its listed size; without an audio stream it lists
// no audio chunks.

#include "common/AviReader.h"
#include "tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = fuzz::Scratch().Write("input.avi", data, size);
    common::CAviReader reader;
    if (!reader.Open(path)) return 0;
    FUZZ_CHECK(reader.HasVideo());
    if (!reader.HasAudio()) FUZZ_CHECK(reader.AudioChunkCount() == 0);
    std::vector<std::uint8_t> bytes;
    for (const auto* chunks : {&reader.VideoChunks(), &reader.AudioChunks()}) {
        for (const auto& chunk : *chunks) {
            FUZZ_CHECK(chunk.offset <= size && chunk.size <= size - chunk.offset);
        }
    }
    for (std::size_t i = 0; i < reader.VideoFrameCount(); ++i) {
        FUZZ_CHECK(reader.ReadVideo(i, bytes));
        FUZZ_CHECK(bytes.size() == reader.VideoChunks()[i].size);
    }
    for (std::size_t i = 0; i < reader.AudioChunkCount(); ++i) {
        FUZZ_CHECK(reader.ReadAudio(i, bytes));
        FUZZ_CHECK(bytes.size() == reader.AudioChunks()[i].size);
    }
    FUZZ_CHECK(!reader.ReadVideo(reader.VideoFrameCount(), bytes));
    return 0;
}
