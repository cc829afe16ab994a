// The JPEG decoder: header, then the picture into an output of exactly the
// player's layout for the size it read, with a guard page behind it.
// Promises: an accepted size is one the player may allocate; nothing is
// read past the picture or written past the output.

#include <cstring>

#include "player/JpegDecoder.h"
#include "player/PictureLayout.h"
#include "tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static player::CJpegDecoder decoder;  // one decoder for many pictures, as the player keeps it
    // The picture ends right in front of a guard page: nothing may read past it.
    fuzz::GuardedBuffer input(size);
    if (size > 0) std::memcpy(input.Data(), data, size);
    if (!decoder.ReadHeader(input.Data(), size)) return 0;
    FUZZ_CHECK(player::IsAllowedPictureSize(decoder.Width(), decoder.Height()));
    const player::PictureLayout layout{decoder.Width(), decoder.Height()};
    fuzz::GuardedBuffer buffer(layout.TotalSize());
    decoder.Decode(buffer.Data());
    return 0;
}
