#include "client/backup/Mpeg4Rewriter.h"

#include <algorithm>

namespace client {

namespace {

// Reads bits of one unit, most significant first. Reading past the end sets
// `failed` and gives zeros.
class BitReader {
  public:
    BitReader(const std::uint8_t* data, std::size_t size) : data_(data), bits_(size * 8) {}
    std::uint32_t Get(int count) {
        std::uint32_t value = 0;
        for (int i = 0; i < count; ++i) {
            value <<= 1;
            if (pos_ >= bits_) {
                failed = true;
                continue;
            }
            value |= (data_[pos_ / 8] >> (7 - pos_ % 8)) & 1u;
            ++pos_;
        }
        return value;
    }
    void AlignToByte() { pos_ = std::min(bits_, (pos_ + 7) / 8 * 8); }
    void SkipRest() { pos_ = bits_; }
    // next_start_code()'s stuffing: a 0 and 1s up to the byte (a whole 0x7F
    // when already aligned). Anything else only aligns.
    void SkipStuffing() {
        const std::size_t end = (pos_ / 8 + 1) * 8;
        if (end > bits_ || Bit(pos_) != 0) return AlignToByte();
        for (std::size_t p = pos_ + 1; p < end; ++p)
            if (Bit(p) != 1) return AlignToByte();
        pos_ = end;
    }
    std::size_t Position() const { return pos_; }
    unsigned Bit(std::size_t at) const { return (data_[at / 8] >> (7 - at % 8)) & 1u; }
    std::size_t Left() const { return bits_ - pos_; }
    bool AtByte() const { return pos_ % 8 == 0; }
    const std::uint8_t* Data() const { return data_; }
    bool failed = false;

  private:
    const std::uint8_t* data_;
    std::size_t bits_;
    std::size_t pos_ = 0;
};

class BitWriter {
  public:
    explicit BitWriter(std::vector<std::uint8_t>& out) : out_(out) {}
    void Put(std::uint32_t value, int count) {
        for (int i = count - 1; i >= 0; --i) {
            if (used_ == 0) out_.push_back(0);
            if ((value >> i) & 1u) out_.back() |= static_cast<std::uint8_t>(0x80u >> used_);
            used_ = (used_ + 1) % 8;
        }
    }
    // Copies what the reader has left: whole bytes while both are on a byte
    // boundary, single bits otherwise.
    void CopyRest(BitReader& in) {
        if (in.AtByte() && used_ == 0) {
            const std::size_t at = in.Position() / 8;
            const std::size_t left = in.Left() / 8;
            out_.insert(out_.end(), in.Data() + at, in.Data() + at + left);
            in.SkipRest();
            return;
        }
        while (in.Left() > 0) Put(in.Get(1), 1);
    }
    void PadWithOnes() {
        while (used_ != 0) Put(1, 1);
    }

  private:
    std::vector<std::uint8_t>& out_;
    int used_ = 0;  // bits used of the last byte, 0 when it is full
};

// Copies `count` bits from reader to writer and returns them.
std::uint32_t Copy(BitReader& in, BitWriter& out, int count) {
    const std::uint32_t value = in.Get(count);
    out.Put(value, count);
    return value;
}

int BitsFor(std::uint32_t resolution) {
    // Bits to count from 0 to resolution - 1, at least 1.
    int bits = 1;
    while (bits < 16 && (1u << bits) < resolution) ++bits;
    return bits;
}

constexpr int kShapeRectangular = 0;
constexpr int kShapeBinaryOnly = 2;
constexpr int kShapeGrayscale = 3;

bool IsStartCode(const std::uint8_t* p) { return p[0] == 0 && p[1] == 0 && p[2] == 1; }

}  // namespace

void CMpeg4Rewriter::Push(const std::uint8_t* data, std::size_t size) {
    if (ended_ || size == 0) return;
    input_.insert(input_.end(), data, data + size);
    // input_ starts at a start code once one has been seen (bytes before the
    // first one are copied as they are).
    std::size_t unitStart = 0;
    for (std::size_t at = std::max<std::size_t>(scanned_, 1); at + 3 <= input_.size() && !ended_; ++at) {
        if (!IsStartCode(input_.data() + at)) continue;
        HandleUnit(input_.data() + unitStart, at - unitStart);
        unitStart = at;
    }
    input_.erase(input_.begin(), input_.begin() + static_cast<std::ptrdiff_t>(unitStart));
    // The last two bytes may begin a start code the next push completes.
    scanned_ = input_.size() >= 2 ? input_.size() - 2 : 0;
    if (ended_) input_.clear();
}

void CMpeg4Rewriter::Finish() {
    if (!ended_ && !input_.empty()) HandleUnit(input_.data(), input_.size());
    input_.clear();
    scanned_ = 0;
}

void CMpeg4Rewriter::DropOpenUnit() {
    input_.clear();
    scanned_ = 0;
}

std::vector<CMpeg4Rewriter::Picture> CMpeg4Rewriter::TakePictures() {
    std::vector<Picture> out;
    out.swap(pictures_);
    return out;
}

void CMpeg4Rewriter::HandleUnit(const std::uint8_t* unit, std::size_t size) {
    if (size < 4 || !IsStartCode(unit)) {
        headers_.insert(headers_.end(), unit, unit + size);
        return;
    }
    const std::uint8_t code = unit[3];
    // Before the first I picture a stream that repeats its headers without
    // ever sending one must not grow them without bound: past the cap the
    // older ones go (real header chains are a few hundred bytes).
    if (!sawKey_ && headers_.size() > kMaxPendingHeaders) headers_.clear();
    if (code >= 0x20 && code <= 0x2F) {
        if (!RewriteLayer(unit, size)) ended_ = true;
    } else if (code == 0xB6) {
        if (!RewritePicture(unit, size)) ended_ = true;
    } else {
        headers_.insert(headers_.end(), unit, unit + size);
    }
}

bool CMpeg4Rewriter::RewriteLayer(const std::uint8_t* unit, std::size_t size) {
    BitReader in(unit + 4, size - 4);
    std::vector<std::uint8_t> out(unit, unit + 4);
    BitWriter w(out);
    Copy(in, w, 1);  // random_accessible_vol
    Copy(in, w, 8);  // video_object_type_indication
    int verid = 1;
    if (Copy(in, w, 1)) {  // is_object_layer_identifier
        verid = static_cast<int>(Copy(in, w, 4));
        Copy(in, w, 3);  // priority
    }
    if (Copy(in, w, 4) == 15) {  // aspect_ratio_info: extended
        Copy(in, w, 8);
        Copy(in, w, 8);
    }
    if (Copy(in, w, 1)) {  // vol_control_parameters
        Copy(in, w, 2);    // chroma_format
        Copy(in, w, 1);    // low_delay
        if (Copy(in, w, 1)) {  // vbv_parameters with their markers
            for (const int bits : {15, 1, 15, 1, 15, 1, 3, 11, 1, 15, 1}) Copy(in, w, bits);
        }
    }
    const int shape = static_cast<int>(Copy(in, w, 2));
    if (shape == kShapeGrayscale && verid != 1) Copy(in, w, 4);
    Copy(in, w, 1);  // marker
    const std::uint32_t resolution = Copy(in, w, 16);
    Copy(in, w, 1);  // marker
    if (resolution == 0) return false;
    const int incrementBits = BitsFor(resolution);
    if (Copy(in, w, 1)) Copy(in, w, incrementBits);  // fixed_vop_rate, fixed_vop_time_increment
    int width = 0, height = 0;
    bool newpred = false;
    if (shape != kShapeBinaryOnly) {
        if (shape == kShapeRectangular) {
            Copy(in, w, 1);
            width = static_cast<int>(Copy(in, w, 13));
            Copy(in, w, 1);
            height = static_cast<int>(Copy(in, w, 13));
            Copy(in, w, 1);
        }
        Copy(in, w, 1);  // interlaced
        Copy(in, w, 1);  // obmc_disable
        // Sprite fields would follow: not taken.
        if (Copy(in, w, verid == 1 ? 1 : 2) != 0) return false;
        if (Copy(in, w, 1)) {  // not_8_bit
            Copy(in, w, 4);
            Copy(in, w, 4);
        }
        if (Copy(in, w, 1)) {  // quant_type
            for (int matrix = 0; matrix < 2; ++matrix) {
                if (!Copy(in, w, 1)) continue;  // load_*_quant_mat
                for (int i = 0; i < 64; ++i)
                    if (Copy(in, w, 8) == 0) break;
            }
        }
        if (verid != 1) Copy(in, w, 1);  // quarter_sample
        // Complexity estimation fields would follow: not taken.
        if (Copy(in, w, 1) == 0) return false;
        Copy(in, w, 1);  // resync_marker_disable
        if (Copy(in, w, 1)) Copy(in, w, 1);  // data_partitioned, reversible_vlc
        if (verid != 1) {
            newpred = in.Get(1) != 0;
            w.Put(0, 1);
            if (newpred) in.Get(3);  // requested_upstream_message_type, newpred_segment_type
            Copy(in, w, 1);          // reduced_resolution_vop_enable
        }
        Copy(in, w, 1);  // scalability
    } else if (verid != 1) {
        Copy(in, w, 1);
    }
    if (in.failed) return false;
    in.SkipStuffing();
    w.PadWithOnes();
    // Anything after the header's bytes (user data without its start code)
    // goes on unchanged.
    w.CopyRest(in);
    headers_.insert(headers_.end(), out.begin(), out.end());
    haveLayer_ = true;
    verid_ = verid;
    shape_ = shape;
    timeIncrementBits_ = incrementBits;
    newpred_ = newpred;
    newpredDropped_ = newpredDropped_ || newpred;
    width_ = width;
    height_ = height;
    return true;
}

bool CMpeg4Rewriter::RewritePicture(const std::uint8_t* unit, std::size_t size) {
    if (!haveLayer_) return false;
    BitReader in(unit + 4, size - 4);
    Picture picture;
    std::vector<std::uint8_t> out(unit, unit + 4);
    BitWriter w(out);
    picture.codingType = static_cast<int>(Copy(in, w, 2));
    while (Copy(in, w, 1) == 1 && !in.failed) {
    }  // modulo_time_base
    Copy(in, w, 1);
    Copy(in, w, timeIncrementBits_);
    Copy(in, w, 1);
    const bool coded = Copy(in, w, 1) != 0;
    if (coded && newpred_) {
        const int idBits = std::min(timeIncrementBits_ + 3, 15);
        in.Get(idBits);  // vop_id
        if (in.Get(1)) in.Get(idBits);  // vop_id_for_prediction
        in.Get(1);  // marker
    }
    if (in.failed) return false;
    // The remaining fields of the header and the macroblock data are copied
    // as they stand.
    w.CopyRest(in);
    w.PadWithOnes();
    if (!out.empty() && (out.back() == 0x00 || (out.back() == 0xFF && out.size() >= 2 && (out[out.size() - 2] & 1u))))
        out.pop_back();

    if (picture.codingType == 0) sawKey_ = true;
    if (sawKey_) {
        picture.bytes = std::move(headers_);
        picture.bytes.insert(picture.bytes.end(), out.begin(), out.end());
        picture.written = true;
        headers_.clear();
    }
    // Before the first I picture its bytes go; the headers stay for the
    // picture that is written first, so the file opens with them.
    pictures_.push_back(std::move(picture));
    return true;
}

}  // namespace client
