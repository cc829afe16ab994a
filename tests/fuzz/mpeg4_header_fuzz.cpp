// The MPEG-4 layer and picture header reader, and the stream timing fed with
// the pictures that follow a layer. Promises: a layer read has a resolution
// of 1..65535 and an increment width that holds resolution - 1; a picture's
// increment is below the resolution; the time between references is never
// negative.

#include "player/Mpeg4HeaderParser.h"
#include "tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    player::Mpeg4LayerInfo layer;
    if (!player::CMpeg4HeaderParser::ParseLayer(data, size, layer)) return 0;
    FUZZ_CHECK(layer.timeIncrementResolution >= 1 && layer.timeIncrementResolution <= 65535);
    FUZZ_CHECK(layer.timeIncrementBits >= 1 && layer.timeIncrementBits <= 16);
    FUZZ_CHECK((1 << layer.timeIncrementBits) >= layer.timeIncrementResolution);
    FUZZ_CHECK(layer.timeIncrementBits == 1 || (1 << (layer.timeIncrementBits - 1)) < layer.timeIncrementResolution);
    FUZZ_CHECK(layer.width >= 0 && layer.width < 8192 && layer.height >= 0 && layer.height < 8192);

    player::CMpeg4HeaderParser timing;
    timing.SetLayer(layer);
    // Every picture start code in the rest is fed as one picture.
    for (std::size_t i = 0; i + 3 < size; ++i) {
        if (data[i] != 0 || data[i + 1] != 0 || data[i + 2] != 1 || data[i + 3] != 0xB6) continue;
        player::Mpeg4PictureInfo picture;
        if (player::CMpeg4HeaderParser::ParsePicture(data + i, size - i, layer, picture)) {
            FUZZ_CHECK(picture.timeIncrement >= 0 && picture.timeIncrement < layer.timeIncrementResolution);
            FUZZ_CHECK(picture.codingType >= 0 && picture.codingType <= 3);
        }
        timing.OnPicture(data + i, size - i);
        FUZZ_CHECK(timing.TimeBetweenReferences() >= 0);
    }
    return 0;
}
