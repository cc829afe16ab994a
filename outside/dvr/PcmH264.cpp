/*
 * Turns one access unit into a planar picture by copying samples that lie uncompressed in the
 * stream. Decode splits the buffer at start codes, removes the escape bytes from each NAL unit and
 * acts on its type. A type 7 unit sets the size in macroblocks, which DecodeIdr needs before it
 * can copy a picture; a type 1 unit repeats the stored one. DecodeIdr replaces the stored picture
 * only after reading all macroblocks, so a broken IDR leaves the earlier picture in place.
 */
#include "outside/dvr/PcmH264.h"

#include <cstring>

namespace outside::dvr {

namespace {

class BitReader {
public:
    explicit BitReader(std::span<const std::uint8_t> data) : data_(data) {}
    bool Bit(std::uint32_t& out) {
        if (position_ >= data_.size() * 8) return false;
        out = (data_[position_ / 8] >> (7 - position_ % 8)) & 1u;
        ++position_;
        return true;
    }
    bool Bits(int n, std::uint32_t& out) {
        out = 0;
        for (int i = 0; i < n; ++i) {
            std::uint32_t b;
            if (!Bit(b)) return false;
            out = out << 1 | b;
        }
        return true;
    }
    // Unsigned Exp-Golomb code: for 00101 it counts two zeros, reads the two bits after the 1 as
    // rest = 1 and gives 4 - 1 + 1 = 4. At most 31 zeros are accepted, which keeps the shift
    // within 32 bits. When the data ends early b is still 0, so the check after the loop fails.
    bool Ue(std::uint32_t& out) {
        int zeros = 0;
        std::uint32_t b = 0;
        while (Bit(b) && b == 0)
            if (++zeros > 31) return false;
        if (b != 1) return false;
        std::uint32_t rest = 0;
        if (!Bits(zeros, rest)) return false;
        out = (1u << zeros) - 1 + rest;
        return true;
    }
    // Rounds up to a byte edge, 13 to 16, and leaves 16 alone; BytePosition is exact only at such
    // an edge.
    void Align() { position_ = (position_ + 7) & ~std::size_t(7); }
    std::size_t BytePosition() const { return position_ / 8; }
    void SkipBytes(std::size_t n) { position_ += n * 8; }
    std::size_t Size() const { return data_.size(); }

private:
    std::span<const std::uint8_t> data_;
    std::size_t position_ = 0;
};

// Drops the 03 an encoder puts after two zero bytes, so 00 00 03 01 becomes 00 00 01. It must run
// before DecodeIdr, which finds samples by fixed byte counts.
std::vector<std::uint8_t> Unescape(std::span<const std::uint8_t> nal) {
    std::vector<std::uint8_t> rbsp;
    rbsp.reserve(nal.size());
    int zeros = 0;
    for (std::uint8_t byte : nal) {
        if (zeros >= 2 && byte == 3) {
            zeros = 0;
            continue;
        }
        zeros = byte == 0 ? zeros + 1 : 0;
        rbsp.push_back(byte);
    }
    return rbsp;
}

// Splits an Annex-B buffer into NAL units (start codes 00 00 01 / 00 00 00 01).
std::vector<std::span<const std::uint8_t>> SplitNals(std::span<const std::uint8_t> data) {
    std::vector<std::span<const std::uint8_t>> nals;
    std::size_t start = std::size_t(-1);
    for (std::size_t i = 0; i + 2 < data.size(); ++i) {
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) {
            if (start != std::size_t(-1)) {
                // Zeros before a start code belong to its four-byte form or are padding, as a NAL
                // unit never ends in a zero byte.
                std::size_t end = i;
                while (end > start && data[end - 1] == 0) --end;
                nals.push_back(data.subspan(start, end - start));
            }
            start = i + 3;
            i += 2;
        }
    }
    if (start != std::size_t(-1) && start < data.size()) nals.push_back(data.subspan(start));
    return nals;
}

}  // namespace

bool CPcmH264Decoder::DecodeSps(std::span<const std::uint8_t> rbsp) {
    BitReader bits(rbsp);
    std::uint32_t profile, flags, level, id, log2Frame, pocType, refs, gaps, wMbs, hMbs, frameOnly;
    if (!bits.Bits(8, profile) || !bits.Bits(8, flags) || !bits.Bits(8, level) || !bits.Ue(id) ||
        !bits.Ue(log2Frame) || !bits.Ue(pocType) || !bits.Ue(refs) || !bits.Bits(1, gaps) ||
        !bits.Ue(wMbs) || !bits.Ue(hMbs) || !bits.Bits(1, frameOnly))
        return false;
    // DecodeIdr relies on these values: log2Frame 0 means a 4-bit frameNum, pocType 2 means no
    // picture order fields in the slice header, and frameOnly means no field flag there.
    if (profile != 66 || id != 0 || log2Frame != 0 || pocType != 2 || !frameOnly) return false;
    if (wMbs >= 256 || hMbs >= 256) return false;
    widthMbs_ = int(wMbs) + 1;
    heightMbs_ = int(hMbs) + 1;
    return true;
}

bool CPcmH264Decoder::DecodeIdr(std::span<const std::uint8_t> rbsp) {
    if (widthMbs_ == 0) return false;
    BitReader bits(rbsp);
    std::uint32_t firstMb, sliceType, ppsId, frameNum, idrId, noOutput, longTerm, qp, deblock;
    if (!bits.Ue(firstMb) || !bits.Ue(sliceType) || !bits.Ue(ppsId) || !bits.Bits(4, frameNum) ||
        !bits.Ue(idrId) || !bits.Bits(1, noOutput) || !bits.Bits(1, longTerm) || !bits.Ue(qp) ||
        !bits.Ue(deblock))
        return false;
    if (firstMb != 0 || (sliceType != 7 && sliceType != 2) || ppsId != 0) return false;
    const int width = widthMbs_ * 16, height = heightMbs_ * 16;
    std::vector<std::uint8_t> picture(std::size_t(width) * height * 3 / 2);
    std::uint8_t* luma = picture.data();
    std::uint8_t* cb = luma + std::size_t(width) * height;
    std::uint8_t* cr = cb + std::size_t(width / 2) * (height / 2);
    for (int mb = 0; mb < widthMbs_ * heightMbs_; ++mb) {
        std::uint32_t mbType;
        if (!bits.Ue(mbType) || mbType != 25) return false;  // I_PCM only
        bits.Align();
        if (bits.BytePosition() + 384 > bits.Size()) return false;
        const std::uint8_t* samples = rbsp.data() + bits.BytePosition();
        // In a picture 22 macroblocks wide, mb 23 gives mx 1 and my 1, so its luma starts at row
        // 16, column 16.
        const int mx = mb % widthMbs_, my = mb / widthMbs_;
        for (int y = 0; y < 16; ++y)
            std::memcpy(luma + std::size_t(my * 16 + y) * width + mx * 16, samples + y * 16, 16);
        for (int y = 0; y < 8; ++y) {
            std::memcpy(cb + std::size_t(my * 8 + y) * (width / 2) + mx * 8, samples + 256 + y * 8, 8);
            std::memcpy(cr + std::size_t(my * 8 + y) * (width / 2) + mx * 8, samples + 320 + y * 8, 8);
        }
        bits.SkipBytes(384);
    }
    // Set together with picture_, so the reported size still matches it after a later type 7 unit
    // changes widthMbs_.
    width_ = width;
    height_ = height;
    picture_ = std::move(picture);
    return true;
}

bool CPcmH264Decoder::Decode(std::span<const std::uint8_t> accessUnit) {
    bool produced = false;
    bool failed = false;
    const auto nals = SplitNals(accessUnit);
    for (const auto nal : nals) {
        if (nal.empty()) continue;
        const int type = nal[0] & 0x1F;
        const auto rbsp = Unescape(nal.subspan(1));
        if (type == 7) {
            failed |= !DecodeSps(rbsp);
        } else if (type == 8) {
            // The picture parameters are fixed for these streams.
        } else if (type == 5) {
            if (DecodeIdr(rbsp)) produced = true;
            else failed = true;
        } else if (type == 1) {
            // Every macroblock skipped: the previous picture again.
            if (HasPicture()) produced = true;
            else failed = true;
        } else {
            failed = true;
        }
    }
    if (nals.empty()) failed = true;
    // Counts at most one error a call. A unit with both a picture and a failure raises both
    // counters and returns false.
    if (failed) ++errors_;
    if (produced) ++pictures_;
    return produced && !failed;
}

}  // namespace outside::dvr
