#pragma once
// MPEG-4 Part 2 decoding over xvidcore: one decoder instance, the layer header
// read from a configuration record, pictures decoded into planar 4:2:0 or
// straight into a 32-bit surface, optional deblocking, deringing and a
// brightness offset, and the stream timing that xvidcore does not report.

#include "player/Mpeg4HeaderParser.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace player {

// Where a decoded picture goes.
struct Mpeg4Output {
    enum class Form { None, Planar, Rgb565, Rgb32 };
    Form form = Form::None;
    // Planar: y, u, v planes with their strides; packed forms: plane 0 and stride 0.
    std::uint8_t* planes[3] = {nullptr, nullptr, nullptr};
    int strides[3] = {0, 0, 0};
};

struct Mpeg4Options {
    bool deblock = false;  // luma and chroma deblocking
    bool dering = false;   // luma and chroma deringing
    int brightness = 0;    // offset added to every luma sample
};

// Picture types as the player sees them.
inline constexpr int kMpeg4None = 0;
inline constexpr int kMpeg4Layer = -1;
inline constexpr int kMpeg4Key = 1;
inline constexpr int kMpeg4Predicted = 2;

struct Mpeg4Result {
    int type = kMpeg4None;  // kMpeg4* or another positive value for other picture kinds
    int used = 0;           // bytes consumed; negative on a decoder error
    int width = 0;          // of the layer (for kMpeg4Layer)
    int height = 0;
    int timeBetweenReferences = 0;  // ticks, 0 when unknown
    int timeResolution = 0;         // ticks per second, 0 when unknown
};

class CMpeg4Decoder {
public:
    CMpeg4Decoder() = default;
    ~CMpeg4Decoder();
    CMpeg4Decoder(const CMpeg4Decoder&) = delete;
    CMpeg4Decoder& operator=(const CMpeg4Decoder&) = delete;

    bool Create();
    void Destroy();
    bool IsCreated() const { return handle_ != nullptr; }

    // Reads a configuration record without output. Success needs a layer
    // header, 1..length bytes used, and a size the player may allocate.
    bool ReadConfig(const std::uint8_t* data, int length, Mpeg4Result& result);

    // Decodes one picture into an output sized for Width() x Height(). length
    // -1 asks for a picture still held inside the decoder at the end of a
    // stream. The bytes are not changed. After a layer of another size inside
    // a picture, pictures fail (used -1, output untouched) until ReadConfig.
    Mpeg4Result Decode(const std::uint8_t* data, int length, const Mpeg4Output& output, const Mpeg4Options& options);

    int Width() const { return width_; }
    int Height() const { return height_; }

private:
    Mpeg4Result DecodeRaw(const std::uint8_t* data, int length, const Mpeg4Output& output,
                          const Mpeg4Options& options);

    // True while xvidcore's pictures have the size callers size outputs for.
    bool AtConfiguredSize() const { return decoderWidth_ == width_ && decoderHeight_ == height_; }

    void* handle_ = nullptr;
    int width_ = 0;  // the configured size: outputs are sized for it
    int height_ = 0;
    int decoderWidth_ = 0;  // the size of the last layer xvidcore read
    int decoderHeight_ = 0;
    // Zero bytes after the copy of the input that xvidcore reads.
    static constexpr std::size_t kInputPadding = 64;
    std::vector<std::uint8_t> input_;
    CMpeg4HeaderParser timing_;
};

}  // namespace player
