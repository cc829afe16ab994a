// The MPEG-4 decoder fed a sequence of records as the player feeds it: a
// configuration record, then pictures, with further configuration records
// now and then. Each record is [u16 little-endian head][bytes]: the head's low
// 12 bits give the length, bit 15 marks a configuration record, bit 14 asks
// for 32-bit output instead of planar, bits 12-13 switch the filters.
// Promises: no picture is written past an output sized for Width() x
// Height(), and no byte past the record is read (guard pages follow both).
// (xvidcore may report more bytes used than given; the player checks that.)

#include <algorithm>
#include <span>

#include "player/Mpeg4Decoder.h"
#include "player/PictureLayout.h"
#include "tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::InputReader input(data, size);
    player::CMpeg4Decoder decoder;
    if (!decoder.Create()) std::abort();
    bool configured = false;
    for (int records = 0; !input.Empty() && records < 64; ++records) {
        const std::uint16_t head = static_cast<std::uint16_t>(input.Byte() | (input.Byte() << 8));
        const std::vector<std::uint8_t> bytes = input.Bytes(head & 0x0FFFu);
        // The record ends right in front of a guard page: nothing may read past it.
        fuzz::GuardedBuffer held(bytes.size());
        std::copy(bytes.begin(), bytes.end(), held.Data());
        const std::span<const std::uint8_t> record(held.Data(), bytes.size());
        const int length = static_cast<int>(record.size());
        if ((head & 0x8000u) != 0 || !configured) {
            player::Mpeg4Result result;
            if (decoder.ReadConfig(record.data(), length, result)) {
                configured = true;
                FUZZ_CHECK(result.used >= 1 && result.used <= length);
                FUZZ_CHECK(player::IsAllowedPictureSize(decoder.Width(), decoder.Height()));
            }
            continue;
        }
        const int w = decoder.Width(), h = decoder.Height();
        const player::Mpeg4Options options{(head & 0x1000u) != 0, (head & 0x2000u) != 0, 0};
        player::Mpeg4Output out;
        std::size_t need = 0;
        const player::PictureLayout layout{w, h};
        if ((head & 0x4000u) != 0) {
            out.form = player::Mpeg4Output::Form::Rgb32;
            need = static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4;
        } else {
            out.form = player::Mpeg4Output::Form::Planar;
            need = layout.TotalSize();
        }
        fuzz::GuardedBuffer buffer(need);
        if (out.form == player::Mpeg4Output::Form::Rgb32) {
            out.planes[0] = buffer.Data();
            out.strides[0] = w * 4;
        } else {
            out.planes[0] = buffer.Data();
            out.planes[1] = buffer.Data() + layout.UOffset();
            out.planes[2] = buffer.Data() + layout.VOffset();
            out.strides[0] = w;
            out.strides[1] = out.strides[2] = layout.ChromaWidth();
        }
        (void)decoder.Decode(record.data(), length, out, options);
    }
    return 0;
}
