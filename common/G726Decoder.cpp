/*
 * Decodes G.726 ADPCM codes of 2 to 5 bits into 16-bit linear samples, one code per call.
 * DecodeCode predicts the signal from past output, adds the difference rebuilt from the code and
 * the current step size, and hands the results to Update, which adapts the state for the next
 * code. The rates share this path and differ only in their table set, chosen by the subclass. The
 * state depends on the codes before, so a stream must be fed in order to a decoder of its own.
 */
#include "common/G726Decoder.h"

#include <cstdlib>

namespace common {

namespace {

// Rate tables of the recommendation, indexed by code.
constexpr std::int16_t kDqln16[4] = {116, 365, 365, 116};
// Scaled by 32 for the shift in Update: code 1 at y 544 gives 544 + ((14048 - 544) >> 5) = 966.
constexpr int kWi16[4] = {-704, 14048, 14048, -704};
constexpr std::int16_t kFi16[4] = {0, 0xE00, 0xE00, 0};

// The halves mirror each other because the top bit of a code is the sign. -2048 outweighs the
// largest y >> 2 (1280), so Reconstruct yields a zero difference.
constexpr std::int16_t kDqln24[8] = {-2048, 135, 273, 373, 373, 273, 135, -2048};
constexpr int kWi24[8] = {-128, 960, 4384, 18624, 18624, 4384, 960, -128};
constexpr std::int16_t kFi24[8] = {0, 0x200, 0x400, 0xE00, 0xE00, 0x400, 0x200, 0};

constexpr std::int16_t kDqln32[16] = {-2048, 4, 135, 213, 273, 323, 373, 425,
                                      425,   373, 323, 273, 213, 135, 4,   -2048};
constexpr int kWi32[16] = {-384, 576, 1312, 2048, 3584, 6336, 11360, 35904,
                                    35904, 11360, 6336, 3584, 2048, 1312, 576, -384};
constexpr std::int16_t kFi32[16] = {0,     0,     0,     0x200, 0x200, 0x200, 0x600, 0xE00,
                                    0xE00, 0x600, 0x200, 0x200, 0x200, 0,     0,     0};

constexpr std::int16_t kDqln40[32] = {-2048, -66, 28,  104, 169, 224, 274, 318, 358, 395, 429,
                                      459,   488, 514, 539, 566, 566, 539, 514, 488, 459, 429,
                                      395,   358, 318, 274, 224, 169, 104, 28,  -66, -2048};
constexpr int kWi40[32] = {448,   448,   768,   1248,  1280,  1312,  1856,  3200,
                                    4512,  5728,  7008,  8960,  11456, 14080, 16928, 22272,
                                    22272, 16928, 14080, 11456, 8960,  7008,  5728,  4512,
                                    3200,  1856,  1312,  1280,  1248,  768,   448,   448};
constexpr std::int16_t kFi40[32] = {0,     0,     0,     0,     0,     0x200, 0x200, 0x200,
                                    0x200, 0x200, 0x400, 0x600, 0x800, 0xA00, 0xC00, 0xC00,
                                    0xC00, 0xC00, 0xA00, 0x800, 0x600, 0x400, 0x200, 0x200,
                                    0x200, 0x200, 0x200, 0,     0,     0,     0,     0};

constexpr CG726Decoder::RateTables kRate16{2, kDqln16, kWi16, kFi16, 8};
constexpr CG726Decoder::RateTables kRate24{3, kDqln24, kWi24, kFi24, 8};
constexpr CG726Decoder::RateTables kRate32{4, kDqln32, kWi32, kFi32, 8};
// The last field is zeroLeakShift; 9 instead of 8 halves the leak of b_ at this rate.
constexpr CG726Decoder::RateTables kRate40{5, kDqln40, kWi40, kFi40, 9};

// Number of powers of two (1, 2, 4 ... 0x4000) not above `value`.
int Quan(int value) {
    int i = 0;
    while (i < 15 && value >= (1 << i)) ++i;
    return i;
}

std::int16_t Wrap16(int value) { return static_cast<std::int16_t>(static_cast<std::uint16_t>(value & 0xFFFF)); }

// Multiplies a predictor coefficient by a value in the floating form.
int FloatMultiply(int an, int srn) {
    const int anmag = an > 0 ? an : ((-an) & 0x1FFF);
    // Splits the coefficient into an exponent and a 6-bit mantissa, as ToFloat does for samples.
    // Coefficient 4096 with 480, the form of 64, gives (32 * 32 + 48) >> 4 = 67, shifted by 1 to
    // 134; the callers' sums are halved later.
    const int anexp = Quan(anmag) - 6;
    const int anmant = anmag == 0 ? 32 : (anexp >= 0 ? anmag >> anexp : anmag << -anexp);
    const int wanexp = anexp + ((srn >> 6) & 0xF) - 13;
    const int wanmant = (anmant * (srn & 0x3F) + 0x30) >> 4;
    const int retval = wanexp >= 0 ? ((wanmant << wanexp) & 0x7FFF) : (wanmant >> -wanexp);
    return ((an ^ srn) < 0) ? -retval : retval;
}

// Inverse quantiser: the quantised difference as sign and 15-bit magnitude
// (negative values are magnitude - 0x8000).
int Reconstruct(bool negative, int dqln, int y) {
    // Adds the step size in the log domain, then converts back: dqln 425 and y 544 give 561,
    // exponent 4 and mantissa 177, so dq is 22.
    const int dql = dqln + (y >> 2);
    // A negative zero keeps its sign, which the sign comparisons in Update still use.
    if (dql < 0) return negative ? -0x8000 : 0;
    const int dex = (dql >> 7) & 15;
    const int dqt = 128 + (dql & 127);
    const int dq = (dex <= 14 ? (dqt << 7) >> (14 - dex) : dqt << 8) & 0x7FFF;
    return negative ? dq - 0x8000 : dq;
}

// A 16-bit value in the 4-bit exponent, 6-bit mantissa form (with sign).
std::int16_t ToFloat(int magnitude, bool negative) {
    if (magnitude == 0) return negative ? static_cast<std::int16_t>(-992) : static_cast<std::int16_t>(0x20);
    const int exp = Quan(magnitude);
    // Magnitude 22 has exponent 5 and mantissa 44, giving 364. Subtracting 0x400 for a negative
    // value leaves the low ten bits, and so both fields, unchanged.
    const int value = (exp << 6) + ((magnitude << 6) >> exp);
    return static_cast<std::int16_t>(negative ? value - 0x400 : value);
}

}  // namespace

CG726Decoder::CG726Decoder(const RateTables& tables) : tables_(&tables) {}

void CG726Decoder::Reset(int outputCoding) {
    const RateTables* tables = tables_;
    // This is 544 * 64, so yl_ >> 6 equals yu_ at the start.
    yl_ = 34816;
    yu_ = 544;
    dms_ = dml_ = ap_ = 0;
    for (auto& v : a_) v = 0;
    for (auto& v : b_) v = 0;
    for (auto& v : pk_) v = 0;
    for (auto& v : dq_) v = 32;
    for (auto& v : sr_) v = 32;
    td_ = 0;
    tables_ = tables;
    outputCoding_ = outputCoding;
}

int CG726Decoder::PredictorZero() const {
    int sezi = 0;
    for (int i = 0; i < 6; ++i) sezi += FloatMultiply(b_[i] >> 2, dq_[i]);
    return sezi;
}

int CG726Decoder::PredictorPole() const {
    return FloatMultiply(a_[1] >> 2, sr_[1]) + FloatMultiply(a_[0] >> 2, sr_[0]);
}

int CG726Decoder::StepSize() const {
    // From 256 up only the fast yu_ counts; below that, ap_ / 256 is its weight against the slow
    // yl_. With yu_ 1000, yl_ >> 6 at 600 and ap_ 128, y is 800.
    if (ap_ >= 256) return yu_;
    int y = yl_ >> 6;
    const int dif = yu_ - y;
    const int al = ap_ >> 2;
    if (dif > 0) {
        y += (dif * al) >> 6;
    } else if (dif < 0) {
        y += (dif * al + 0x3F) >> 6;
    }
    return y;
}

int CG726Decoder::SignalEstimate() const { return (PredictorZero() + PredictorPole()) >> 1; }

int CG726Decoder::DecodeCode(int code) {
    const int bits = tables_->bits;
    const int i = code & ((1 << bits) - 1);
    // Prediction and step size must be taken before Update, which overwrites their inputs.
    const int sezi = PredictorZero();
    const int sez = sezi >> 1;
    const int se = (sezi + PredictorPole()) >> 1;
    const int y = StepSize();
    const int dq = Reconstruct((i & (1 << (bits - 1))) != 0, tables_->dqln[i], y);
    const int dqSigned = dq < 0 ? -(dq & 0x7FFF) : dq;
    const int sr = Wrap16(se + dqSigned);
    const int dqsez = Wrap16(dqSigned + sez);
    Update(y, tables_->wi[i], tables_->fi[i], dq, sr, dqsez);
    // The state works at a quarter of the output scale, so an sr of 9000 would give 36000 and is
    // clipped to 32767.
    const int sample = sr * 4;
    return sample > 32767 ? 32767 : (sample < -32768 ? -32768 : sample);
}

// Several steps read what the previous code left, so the order matters: the threshold is taken
// before yl_ changes, and the coefficients adapt before dq_ and pk_ shift.
void CG726Decoder::Update(int y, int wi, int fi, int dq, int sr, int dqsez) {
    const int pk0 = dqsez < 0 ? 1 : 0;
    const int mag = dq & 0x7FFF;

    // Transition detector.
    const int ylint = static_cast<int>(yl_ >> 15);
    const int ylfrac = static_cast<int>((yl_ >> 10) & 0x1F);
    const int thr1 = (32 + ylfrac) << (ylint > 9 ? 9 : ylint);
    const int thr2 = ylint > 9 ? 31 << 10 : thr1;
    // Three quarters of thr2. After a Reset, yl_ 34816 gives thr1 = 34 << 1 = 68 and dqthr 51.
    const int dqthr = (thr2 + (thr2 >> 1)) >> 1;
    const bool tr = td_ != 0 && mag > dqthr;

    // Quantiser scale factor adaptation.
    int yu = y + ((wi - y) >> 5);
    if (yu < 544) yu = 544;
    if (yu > 5120) yu = 5120;
    yu_ = static_cast<std::int16_t>(yu);
    yl_ += yu + ((-yl_) >> 6);

    int a2p = 0;
    if (tr) {
        a_[0] = a_[1] = 0;
        for (auto& v : b_) v = 0;
    } else {
        const int pks1 = pk0 ^ pk_[0];
        a2p = a_[1] - (a_[1] >> 7);
        if (dqsez != 0) {
            const int fa1 = pks1 ? a_[0] : -a_[0];
            if (fa1 < -8191) {
                a2p -= 0x100;
            } else if (fa1 > 8191) {
                a2p += 0xFF;
            } else {
                a2p += fa1 >> 5;
            }
            if (pk0 ^ pk_[1]) {
                // Steps a2p by 128 and holds it within ±12288; the bound is tested before the
                // step, so -12160 already goes to -12288.
                if (a2p <= -12160) {
                    a2p = -12288;
                } else if (a2p >= 12416) {
                    a2p = 12288;
                } else {
                    a2p -= 0x80;
                }
            } else if (a2p <= -12416) {
                a2p = -12288;
            } else if (a2p >= 12160) {
                a2p = 12288;
            } else {
                a2p += 0x80;
            }
        }
        a_[1] = static_cast<std::int16_t>(a2p);

        int a1 = a_[0] - (a_[0] >> 8);
        if (dqsez != 0) a1 += pks1 == 0 ? 192 : -192;
        // Ties the limit of a_[0] to the new a_[1], which keeps the pole predictor stable: a2p
        // 12288 leaves ±3072.
        const int a1ul = 15360 - a2p;
        if (a1 < -a1ul) a1 = -a1ul;
        if (a1 > a1ul) a1 = a1ul;
        a_[0] = static_cast<std::int16_t>(a1);

        for (int n = 0; n < 6; ++n) {
            int bn = b_[n] - (b_[n] >> tables_->zeroLeakShift);
            // Moves up when the new and the stored difference have the same sign; a zero
            // difference only leaks.
            if (mag != 0) bn += ((dq ^ dq_[n]) >= 0) ? 128 : -128;
            b_[n] = Wrap16(bn);
        }
    }

    for (int n = 5; n > 0; --n) dq_[n] = dq_[n - 1];
    dq_[0] = ToFloat(mag, dq < 0);

    sr_[1] = sr_[0];
    // -32768 has no 15-bit magnitude and is stored like a negative zero.
    if (sr > -32768) {
        sr_[0] = ToFloat(std::abs(sr), sr < 0);
    } else {
        sr_[0] = static_cast<std::int16_t>(-992);
    }
    pk_[1] = pk_[0];
    pk_[0] = static_cast<std::int16_t>(pk0);

    // Tone detector.
    td_ = (!tr && a2p < -11776) ? 1 : 0;

    // Adaptation speed control.
    dms_ = static_cast<std::int16_t>(dms_ + ((fi - dms_) >> 5));
    // The shift of fi keeps dml_ at four times the scale of dms_, hence dms_ << 2 in the
    // comparison below.
    dml_ = static_cast<std::int16_t>(dml_ + (((fi << 2) - dml_) >> 7));
    if (tr) {
        // Makes StepSize use yu_ alone for the next code.
        ap_ = 256;
    } else if (y < 1536 || td_ == 1 || std::abs((dms_ << 2) - dml_) >= (dml_ >> 3)) {
        // Moves a sixteenth of the way to 512, so from 0 to 32, when the step size is small, a
        // tone was detected or the two averages differ; otherwise ap_ falls toward 0.
        ap_ = static_cast<std::int16_t>(ap_ + ((0x200 - ap_) >> 4));
    } else {
        ap_ = static_cast<std::int16_t>(ap_ + ((-ap_) >> 4));
    }
}

CG726Decoder16::CG726Decoder16() : CG726Decoder(kRate16) {}
CG726Decoder24::CG726Decoder24() : CG726Decoder(kRate24) {}
CG726Decoder32::CG726Decoder32() : CG726Decoder(kRate32) {}
CG726Decoder40::CG726Decoder40() : CG726Decoder(kRate40) {}

int CG726Decoder16::Decode(int code) { return DecodeCode(code); }
int CG726Decoder24::Decode(int code) { return DecodeCode(code); }
int CG726Decoder32::Decode(int code) { return DecodeCode(code); }
int CG726Decoder40::Decode(int code) { return DecodeCode(code); }

std::unique_ptr<CG726Decoder> MakeG726Decoder(int bitsPerCode) {
    switch (bitsPerCode) {
    case 2: return std::make_unique<CG726Decoder16>();
    case 3: return std::make_unique<CG726Decoder24>();
    case 4: return std::make_unique<CG726Decoder32>();
    case 5: return std::make_unique<CG726Decoder40>();
    // Other code sizes give null, which the caller must check.
    default: return nullptr;
    }
}

}  // namespace common
