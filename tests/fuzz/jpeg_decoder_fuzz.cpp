// The JPEG decoder: header, then the picture into an output of exactly the
// player's layout for the size it read, with a guard page behind it.
// Promise: an accepted size is one the player may allocate.

#include "player/JpegDecoder.h"
#include "player/PictureLayout.h"
#include "tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static player::CJpegDecoder decoder;  // one decoder for many pictures, as the player keeps it
    if (!decoder.ReadHeader(data, size)) return 0;
    FUZZ_CHECK(player::IsAllowedPictureSize(decoder.Width(), decoder.Height()));
    const player::PictureLayout layout{decoder.Width(), decoder.Height()};
    fuzz::GuardedBuffer buffer(layout.TotalSize());
    decoder.Decode(buffer.Data());
    return 0;
}
