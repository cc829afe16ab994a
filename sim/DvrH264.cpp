#include "sim/DvrH264.h"

namespace sim {

namespace {

class BitWriter {
public:
    void Bits(std::uint32_t value, int count) {
        for (int i = count - 1; i >= 0; --i) Bit((value >> i) & 1u);
    }
    void Bit(std::uint32_t bit) {
        current_ = std::uint8_t(current_ << 1 | bit);
        if (++filled_ == 8) Flush();
    }
    void Ue(std::uint32_t value) {
        const std::uint32_t code = value + 1;
        int length = 0;
        while ((code >> length) > 1) ++length;
        Bits(0, length);
        Bits(code, length + 1);
    }
    void Se(std::int32_t value) { Ue(value <= 0 ? std::uint32_t(-2 * value) : std::uint32_t(2 * value - 1)); }
    void AlignZero() {
        while (filled_ != 0) Bit(0);
    }
    void Byte(std::uint8_t b) { Bits(b, 8); }
    void Trailing() {
        Bit(1);
        AlignZero();
    }
    const std::vector<std::uint8_t>& Data() const { return data_; }

private:
    void Flush() {
        data_.push_back(current_);
        current_ = 0;
        filled_ = 0;
    }
    std::vector<std::uint8_t> data_;
    std::uint8_t current_ = 0;
    int filled_ = 0;
};

// Start code, NAL header and the payload with emulation prevention bytes.
void AppendNal(std::vector<std::uint8_t>& out, int refIdc, int type, const std::vector<std::uint8_t>& rbsp) {
    out.insert(out.end(), {0, 0, 0, 1, std::uint8_t(refIdc << 5 | type)});
    int zeros = 0;
    for (std::uint8_t byte : rbsp) {
        if (zeros >= 2 && byte <= 3) {
            out.push_back(3);
            zeros = 0;
        }
        out.push_back(byte);
        zeros = byte == 0 ? zeros + 1 : 0;
    }
}

}  // namespace

CDvrH264Writer::CDvrH264Writer(int width, int height) : widthMbs_(width / 16), heightMbs_(height / 16) {}

std::vector<std::uint8_t> CDvrH264Writer::KeyFrame(std::span<const std::uint8_t> picture) {
    std::vector<std::uint8_t> out;
    BitWriter sps;
    sps.Bits(66, 8);  // baseline
    sps.Bits(0xC0, 8);  // constraint set 0 and 1
    sps.Bits(30, 8);
    sps.Ue(0);  // sps id
    sps.Ue(0);  // log2 max frame num - 4
    sps.Ue(2);  // picture order from frame num
    sps.Ue(1);  // reference frames
    sps.Bit(0);
    sps.Ue(std::uint32_t(widthMbs_ - 1));
    sps.Ue(std::uint32_t(heightMbs_ - 1));
    sps.Bit(1);  // frames only
    sps.Bit(1);  // direct 8x8
    sps.Bit(0);  // no cropping
    // The samples are full-range BT.601, as the DVR's library converts them
    // for display and captures: the stream says so, or a reader of the
    // record takes them for studio range.
    sps.Bit(1);     // VUI
    sps.Bit(0);     // no aspect ratio
    sps.Bit(0);     // no overscan
    sps.Bit(1);     // video signal type
    sps.Bits(5, 3);  // format unspecified
    sps.Bit(1);     // full range
    sps.Bit(1);     // colour description
    sps.Bits(6, 8);  // primaries, transfer and matrix: BT.601 (525 lines)
    sps.Bits(6, 8);
    sps.Bits(6, 8);
    sps.Bit(0);  // no chroma location
    sps.Bit(0);  // no timing
    sps.Bit(0);  // no NAL HRD
    sps.Bit(0);  // no VCL HRD
    sps.Bit(0);  // no picture structure
    sps.Bit(0);  // no bitstream restriction
    sps.Trailing();
    AppendNal(out, 3, 7, sps.Data());

    BitWriter pps;
    pps.Ue(0);
    pps.Ue(0);
    pps.Bit(0);  // CAVLC
    pps.Bit(0);
    pps.Ue(0);  // one slice group
    pps.Ue(0);
    pps.Ue(0);
    pps.Bit(0);
    pps.Bits(0, 2);
    pps.Se(0);
    pps.Se(0);
    pps.Se(0);
    pps.Bit(1);  // deblocking control present
    pps.Bit(0);
    pps.Bit(0);
    pps.Trailing();
    AppendNal(out, 3, 8, pps.Data());

    BitWriter slice;
    slice.Ue(0);  // first macroblock
    slice.Ue(7);  // I, all slices
    slice.Ue(0);
    slice.Bits(0, 4);  // frame num
    slice.Ue(0);  // idr id
    slice.Bit(0);
    slice.Bit(0);
    slice.Se(0);  // qp delta
    slice.Ue(1);  // no deblocking
    const int width = widthMbs_ * 16, height = heightMbs_ * 16;
    const std::uint8_t* luma = picture.data();
    const std::uint8_t* cb = luma + std::size_t(width) * height;
    const std::uint8_t* cr = cb + std::size_t(width / 2) * (height / 2);
    for (int my = 0; my < heightMbs_; ++my) {
        for (int mx = 0; mx < widthMbs_; ++mx) {
            slice.Ue(25);  // I_PCM
            slice.AlignZero();
            for (int y = 0; y < 16; ++y)
                for (int x = 0; x < 16; ++x) slice.Byte(luma[std::size_t(my * 16 + y) * width + mx * 16 + x]);
            for (const std::uint8_t* plane : {cb, cr})
                for (int y = 0; y < 8; ++y)
                    for (int x = 0; x < 8; ++x)
                        slice.Byte(plane[std::size_t(my * 8 + y) * (width / 2) + mx * 8 + x]);
        }
    }
    slice.Trailing();
    AppendNal(out, 3, 5, slice.Data());
    frameNum_ = 1;
    return out;
}

std::vector<std::uint8_t> CDvrH264Writer::SkipFrame() {
    BitWriter slice;
    slice.Ue(0);
    slice.Ue(5);  // P, all slices
    slice.Ue(0);
    slice.Bits(std::uint32_t(frameNum_ % 16), 4);
    slice.Bit(0);  // no reference count override
    slice.Bit(0);  // no list modification
    slice.Bit(0);  // sliding window marking
    slice.Se(0);
    slice.Ue(1);
    slice.Ue(std::uint32_t(widthMbs_ * heightMbs_));  // skip run
    slice.Trailing();
    std::vector<std::uint8_t> out;
    AppendNal(out, 2, 1, slice.Data());
    ++frameNum_;
    return out;
}

}  // namespace sim
