// DecodeAudio over every format code: G.726 at 2-5 bits in both packings,
// PCM, both G.711 laws and an unknown code, in pieces of random sizes with
// random output space. Promises: never more output than the space, whole
// samples, and in the end exactly one sample per G.711 byte, one per two PCM
// bytes and codes-per-word samples for every whole G.726 word consumed.

#include <array>

#include "common/DecodeAudio.h"
#include "tests/fuzz/FuzzSupport.h"

namespace {

constexpr std::array<int, 12> kCodes = {32, 33, 34, 35, 48, 49, 50, 51, 64, 65, 66, 7};

int CodesPerWord(int code) {
    switch ((code & 0x0F) + 2) {
        case 2: return 16;
        case 3: return 10;
        case 4: return 8;
        default: return 6;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::InputReader input(data, size);
    const int code = kCodes[input.Byte() % kCodes.size()];
    const std::uint8_t spaceSeed = input.Byte();
    const std::vector<std::uint8_t> audio = input.Rest();

    common::AudioDecodeState state;
    std::vector<std::uint8_t> out(4096 + 64);
    std::size_t pos = 0, consumed = 0, produced = 0;
    unsigned round = 0;
    while (pos < audio.size() && round < 100000) {
        // Output space from the seed, changing each round, sometimes odd.
        const std::size_t space = (static_cast<std::size_t>(spaceSeed) * 7 + round * 13) % 4096;
        const std::size_t chunk = std::min<std::size_t>(audio.size() - pos, 1 + (spaceSeed + round * 31) % 700);
        std::size_t outBytes = space;
        const std::size_t used = common::DecodeAudio(out.data(), outBytes, audio.data() + pos, chunk, code, state);
        FUZZ_CHECK(used <= chunk);
        FUZZ_CHECK(outBytes <= space);
        if (code == 7) FUZZ_CHECK(used == chunk && outBytes == space);  // silence
        if (code == 65 || code == 66 || (code >= 32 && code <= 51)) FUZZ_CHECK(outBytes % 2 == 0);
        pos += used;
        consumed += used;
        produced += outBytes;
        ++round;
        if (used == 0 && outBytes == 0 && space > 64) break;  // only an incomplete word is left
    }
    if (code >= 32 && code <= 51) {
        // What is kept for the next call comes out when there is room.
        for (int i = 0; i < 4; ++i) {
            std::size_t outBytes = 4096;
            const std::uint8_t none = 0;
            common::DecodeAudio(out.data(), outBytes, &none, 0, code, state);
            produced += outBytes;
            if (outBytes == 0) break;
        }
        FUZZ_CHECK(consumed % 4 == 0);
        FUZZ_CHECK(produced == consumed / 4 * static_cast<std::size_t>(CodesPerWord(code)) * 2);
    } else if (code == 65 || code == 66) {
        FUZZ_CHECK(produced == consumed * 2);
    } else if (code == 64) {
        FUZZ_CHECK(produced == consumed);
    }
    return 0;
}
