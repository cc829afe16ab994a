/*
 * Pulls the timing and size fields out of MPEG-4 Part 2 headers and turns them into a tick
 * distance between reference pictures. ParseLayer and ParsePicture each find their start code,
 * walk the header with BitReader and fill the caller's struct only when the whole read succeeded.
 * SetLayer has to come first, because OnPicture needs the layer's increment width and resolution
 * and returns false without them. After that, each picture other than a B picture moves the clock
 * that the next one is measured against.
 */
#include "player/Mpeg4HeaderParser.h"

namespace player {

namespace {

// Takes bits from the most significant end of each byte. Failure is sticky, so a caller can read a
// run of fields and test Ok() once at the end.
class BitReader {
public:
    BitReader(const std::uint8_t* data, std::size_t length) : data_(data), bits_(length * 8) {}

    // Reads n (0..32) bits; once past the end every read gives 0 and Ok() is false.
    std::uint32_t Read(int n) {
        std::uint32_t value = 0;
        for (int i = 0; i < n; ++i) {
            if (pos_ >= bits_) {
                ok_ = false;
                return 0;
            }
            // At pos_ 10 this takes data_[1] shifted right by 7 - 2 = 5.
            const std::uint32_t bit = (data_[pos_ / 8] >> (7 - pos_ % 8)) & 1u;
            value = (value << 1) | bit;
            ++pos_;
        }
        return value;
    }
    bool Marker() { return Read(1) == 1; }
    bool Ok() const { return ok_; }

private:
    const std::uint8_t* data_;
    std::size_t bits_;
    std::size_t pos_ = 0;
    bool ok_ = true;
};

// Offset just behind a start code 00 00 01 whose code passes `match`, or 0.
template <typename Match>
std::size_t FindStartCode(const std::uint8_t* data, std::size_t length, Match match) {
    // Written as i + 3 < length so that lengths below 4 skip the loop without unsigned wrap. A hit
    // returns at least 4, which leaves 0 free to mean not found.
    for (std::size_t i = 0; i + 3 < length; ++i) {
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1 && match(data[i + 3])) return i + 4;
    }
    return 0;
}

int BitsFor(int resolution) {
    // Bits needed for the values 0 .. resolution - 1, at least one.
    int bits = 1;
    while (bits < 16 && (1 << bits) < resolution) ++bits;
    return bits;
}

}  // namespace

bool CMpeg4HeaderParser::ParseLayer(const std::uint8_t* data, std::size_t length, Mpeg4LayerInfo& layer) {
    const std::size_t start = FindStartCode(data, length, [](std::uint8_t c) { return (c & 0xF0) == 0x20; });
    if (start == 0) return false;
    BitReader r(data + start, length - start);
    Mpeg4LayerInfo out;
    // Fields that are not kept must still be read, because each one decides where the next begins.
    r.Read(1);  // random accessible
    r.Read(8);  // object type
    int verid = 1;
    if (r.Read(1)) {
        verid = static_cast<int>(r.Read(4));
        r.Read(3);
    }
    if (r.Read(4) == 15) r.Read(16);  // extended pixel aspect ratio
    if (r.Read(1)) {                  // layer control parameters
        r.Read(2);
        r.Read(1);
        // Split into three reads because Read takes at most 32 bits a call.
        if (r.Read(1)) {  // buffer parameters: 79 bits with their markers
            r.Read(32);
            r.Read(32);
            r.Read(15);
        }
    }
    const std::uint32_t shape = r.Read(2);
    if (shape == 3 && verid != 1) r.Read(4);
    if (!r.Marker()) return false;
    const int resolution = static_cast<int>(r.Read(16));
    // With a resolution of 0, ParsePicture would refuse each picture, as no increment is below it.
    if (!r.Marker() || resolution == 0) return false;
    out.timeIncrementResolution = resolution;
    out.timeIncrementBits = BitsFor(resolution);
    out.fixedRate = r.Read(1) != 0;
    if (out.fixedRate) out.fixedTimeIncrement = static_cast<int>(r.Read(out.timeIncrementBits));
    // Other shapes leave width and height at 0, a size that CMpeg4Decoder::ReadConfig then
    // refuses.
    if (shape == 0) {
        if (!r.Marker()) return false;
        out.width = static_cast<int>(r.Read(13));
        if (!r.Marker()) return false;
        out.height = static_cast<int>(r.Read(13));
        if (!r.Marker()) return false;
    }
    if (shape != 2) out.interlaced = r.Read(1) != 0;
    if (!r.Ok()) return false;
    layer = out;
    return true;
}

bool CMpeg4HeaderParser::ParsePicture(const std::uint8_t* data, std::size_t length, const Mpeg4LayerInfo& layer,
                                      Mpeg4PictureInfo& picture) {
    const std::size_t start = FindStartCode(data, length, [](std::uint8_t c) { return c == 0xB6; });
    if (start == 0) return false;
    BitReader r(data + start, length - start);
    Mpeg4PictureInfo out;
    out.codingType = static_cast<int>(r.Read(2));
    // A run of ones, one per elapsed second; a stream cannot need more than a
    // day of them, so a longer run is garbage.
    while (r.Ok() && r.Read(1) == 1) {
        if (++out.moduloTimeBase > 86400) return false;
    }
    if (!r.Marker()) return false;
    out.timeIncrement = static_cast<int>(r.Read(layer.timeIncrementBits));
    // The field can hold more than a second: at resolution 25 it is 5 bits wide and reaches 31,
    // but only 0 to 24 pass.
    if (!r.Ok() || out.timeIncrement >= layer.timeIncrementResolution) return false;
    picture = out;
    return true;
}

// A new layer may change the length of a tick, so the clock restarts and the delta stays 0 until
// two more references have come.
void CMpeg4HeaderParser::SetLayer(const Mpeg4LayerInfo& layer) {
    layer_ = layer;
    hasLayer_ = true;
    hasReference_ = false;
    referenceSeconds_ = 0;
    referenceTicks_ = 0;
    referenceDelta_ = 0;
}

bool CMpeg4HeaderParser::OnPicture(const std::uint8_t* data, std::size_t length) {
    if (!hasLayer_) return false;
    Mpeg4PictureInfo picture;
    if (!ParsePicture(data, length, layer_, picture)) return false;
    if (picture.codingType == 2) return true;  // B pictures count from the references around them
    const std::int64_t seconds = referenceSeconds_ + picture.moduloTimeBase;
    // At resolution 25, a reference at second 3, tick 20 is 95. A next one with one elapsed second
    // and increment 5 is 4 * 25 + 5 = 105, so the delta is 10.
    const std::int64_t ticks = seconds * layer_.timeIncrementResolution + picture.timeIncrement;
    if (hasReference_) {
        const std::int64_t delta = ticks - referenceTicks_;
        // A picture that is not later than the last reference, or too far ahead for an int,
        // reports 0 for unknown. The clock still moves to it below.
        referenceDelta_ = delta > 0 && delta <= 0x7FFFFFFF ? static_cast<int>(delta) : 0;
    }
    hasReference_ = true;
    referenceSeconds_ = seconds;
    referenceTicks_ = ticks;
    return true;
}

}  // namespace player
