// DVR streams and record files as they come from devices and disks: the chunk
// walk, the H.264 decoder of the SDK stand-in and the AVI converter must take
// any bytes.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "common/DvrStream.h"
#include "devices/dravon/DvrAviWriter.h"
#include "outside/dvr/PcmH264.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    if (size >= common::kDvrHeaderSize) common::ReadDvrHeader(bytes, data[0] & 3);
    common::CDvrChunkReader reader(bytes);
    outside::dvr::CPcmH264Decoder decoder;
    while (auto chunk = reader.Next())
        if (chunk->kind == common::DvrChunkKind::Video) decoder.Decode(chunk->payload);
    decoder.Decode(bytes);

    const std::string path = "/tmp/dvr_stream_fuzz." + std::to_string(getpid()) + ".avi";
    {
        dravon::CDvrAviWriter writer;
        if (writer.Open(path, size ? data[0] & 3 : 0)) {
            writer.Append(data, size / 2);
            writer.Append(data + size / 2, size - size / 2);
            writer.Close();
        }
        // Resuming from whatever was written (or from these bytes) must be safe too.
        if (FILE* f = std::fopen(path.c_str(), size % 2 ? "wb" : "ab")) {
            if (size % 2) std::fwrite(data, 1, size, f);
            std::fclose(f);
        }
        dravon::CDvrAviWriter again;
        if (again.Open(path, 0)) again.Close();
    }
    std::remove(path.c_str());
    std::remove((path + ".indx").c_str());
    return 0;
}
