#pragma once
// Reads the few MPEG-4 Part 2 header fields that the decoder library does not
// hand out: the layer's time-increment resolution and each picture's time, so
// that the player can pace pictures by the stream's own clock.

#include <cstddef>
#include <cstdint>

namespace player {

struct Mpeg4LayerInfo {
    int width = 0;   // 0 when the layer is not rectangular
    int height = 0;
    int timeIncrementResolution = 0;  // ticks per second, 1..65535
    int timeIncrementBits = 1;        // width of a picture's time increment
    bool fixedRate = false;
    int fixedTimeIncrement = 0;
    bool interlaced = false;
};

struct Mpeg4PictureInfo {
    int codingType = 0;     // 0 I, 1 P, 2 B, 3 S
    int moduloTimeBase = 0; // whole seconds since the previous reference picture
    int timeIncrement = 0;  // ticks within the second
};

class CMpeg4HeaderParser {
public:
    // Finds a video object layer header (00 00 01 2x) in the bytes and reads
    // it. False when there is none or it is cut short or inconsistent.
    static bool ParseLayer(const std::uint8_t* data, std::size_t length, Mpeg4LayerInfo& layer);

    // Reads the picture header (00 00 01 B6) that starts in the bytes, using
    // the layer's increment width. False when there is none or it is cut.
    static bool ParsePicture(const std::uint8_t* data, std::size_t length, const Mpeg4LayerInfo& layer,
                             Mpeg4PictureInfo& picture);

    // Stream timing: keep the layer, then feed every picture. The time between
    // the last two reference (I and P) pictures is given in ticks of the
    // layer's resolution; 0 until two have been seen.
    void SetLayer(const Mpeg4LayerInfo& layer);
    bool HasLayer() const { return hasLayer_; }
    const Mpeg4LayerInfo& Layer() const { return layer_; }
    // Feeds one picture's bytes; false when no picture header was read.
    bool OnPicture(const std::uint8_t* data, std::size_t length);
    int TimeBetweenReferences() const { return referenceDelta_; }
    int TimeResolution() const { return hasLayer_ ? layer_.timeIncrementResolution : 0; }

private:
    Mpeg4LayerInfo layer_;
    bool hasLayer_ = false;
    bool hasReference_ = false;
    std::int64_t referenceSeconds_ = 0;  // seconds of the last reference picture
    std::int64_t referenceTicks_ = 0;    // its time in ticks
    int referenceDelta_ = 0;
};

}  // namespace player
