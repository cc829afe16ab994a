// Camera JPEG pictures through both decoding paths of the player: into its
// planar buffer, and from libjpeg's raw rows straight to the conversion.
#include "player/JpegDecoder.h"
#include "player/PictureLayout.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static player::CJpegDecoder decoder;
    if (!decoder.ReadHeader(data, size)) return 0;
    const int w = decoder.Width(), h = decoder.Height();
    // Large pictures cost time without reaching new code.
    if (static_cast<long long>(w) * h > 1024 * 1024) {
        decoder.Abort();
        return 0;
    }
    std::vector<std::uint8_t> buffer(player::PictureLayout{w, h}.TotalSize());
    decoder.Decode(buffer.data());
    if (!decoder.ReadHeader(data, size)) return 0;
    if (decoder.DecodeForDisplay()) {
        std::vector<std::uint8_t> surface(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4);
        decoder.ConvertForDisplay(surface.data(), w * 4);
    }
    return 0;
}
