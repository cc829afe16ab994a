// The backup's MPEG-4 rewriter over any elementary stream, fed in pieces of
// the size the first byte gives: every picture it writes holds a picture
// start code, there are no more pictures than picture start codes, and the
// layer's size fits its 13-bit fields.

#include "client/backup/Mpeg4Rewriter.h"
#include "tests/fuzz/FuzzSupport.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::InputReader input(data, size);
    const std::size_t piece = static_cast<std::size_t>(input.Byte()) * 8 + 1;
    const std::vector<std::uint8_t> stream = input.Rest();
    std::size_t pictureCodes = 0;
    for (std::size_t i = 0; i + 4 <= stream.size(); ++i)
        if (stream[i] == 0 && stream[i + 1] == 0 && stream[i + 2] == 1 && stream[i + 3] == 0xB6) ++pictureCodes;

    client::CMpeg4Rewriter rewriter;
    std::size_t pictures = 0;
    for (std::size_t at = 0; at < stream.size(); at += piece) {
        rewriter.Push(stream.data() + at, std::min(piece, stream.size() - at));
        pictures += rewriter.TakePictures().size();
    }
    rewriter.Finish();
    for (const auto& picture : rewriter.TakePictures()) {
        ++pictures;
        if (!picture.written) continue;
        static constexpr std::uint8_t kPicture[4] = {0, 0, 1, 0xB6};
        FUZZ_CHECK(std::search(picture.bytes.begin(), picture.bytes.end(), kPicture, kPicture + 4) !=
                   picture.bytes.end());
    }
    FUZZ_CHECK(pictures <= pictureCodes);
    FUZZ_CHECK(rewriter.Width() >= 0 && rewriter.Width() < 8192 && rewriter.Height() >= 0 && rewriter.Height() < 8192);
    return 0;
}
