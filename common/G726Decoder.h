#pragma once
// ITU-T G.726 ADPCM decoding at 16, 24, 32 and 40 kbit/s (2 to 5 bits a code):
// adaptive quantiser, 2-pole 6-zero predictor, tone and transition detection.
// Each object is one decoder state; whoever decodes a stream owns one.

#include <cstdint>
#include <memory>

namespace common {

class CG726Decoder {
public:
    virtual ~CG726Decoder() = default;
    CG726Decoder(const CG726Decoder&) = default;
    CG726Decoder& operator=(const CG726Decoder&) = default;

    // Restores the initial state. The output-coding selector is kept for the
    // caller; it does not change the samples.
    void Reset(int outputCoding = 0);
    int OutputCoding() const { return outputCoding_; }

    // Decodes one code (the bits above the code size are ignored) into a
    // 16-bit linear sample: the 14-bit reconstructed signal times 4.
    virtual int Decode(int code) = 0;

    int CodeBits() const { return tables_->bits; }

    // The signal estimate and quantiser step size that the next Decode()
    // starts from; an encoder quantises against them.
    int SignalEstimate() const;
    int StepSize() const;

    // Same rate and the same state, every variable (a reset decoder equals a new one).
    bool operator==(const CG726Decoder&) const = default;

    struct RateTables {
        int bits;
        const std::int16_t* dqln;  // log quantiser output per code
        const int* wi;             // scale factor multiplier per code
        const std::int16_t* fi;    // speed control value per code
        int zeroLeakShift;         // leak of the zero coefficients (9 at 40 kbit/s)
    };

protected:
    explicit CG726Decoder(const RateTables& tables);
    int DecodeCode(int code);

private:
    int PredictorZero() const;
    int PredictorPole() const;
    void Update(int y, int wi, int fi, int dq, int sr, int dqsez);

    const RateTables* tables_;
    int outputCoding_ = 0;
    // State in the order of the recommendation.
    std::int32_t yl_ = 34816;
    std::int16_t yu_ = 544;
    std::int16_t dms_ = 0;
    std::int16_t dml_ = 0;
    std::int16_t ap_ = 0;
    std::int16_t a_[2] = {0, 0};
    std::int16_t b_[6] = {0, 0, 0, 0, 0, 0};
    std::int16_t pk_[2] = {0, 0};
    std::int16_t dq_[6] = {32, 32, 32, 32, 32, 32};  // 4-bit exponent, 6-bit mantissa, sign
    std::int16_t sr_[2] = {32, 32};
    std::int16_t td_ = 0;
};

class CG726Decoder16 final : public CG726Decoder {
public:
    CG726Decoder16();
    int Decode(int code) override;
};

class CG726Decoder24 final : public CG726Decoder {
public:
    CG726Decoder24();
    int Decode(int code) override;
};

class CG726Decoder32 final : public CG726Decoder {
public:
    CG726Decoder32();
    int Decode(int code) override;
};

class CG726Decoder40 final : public CG726Decoder {
public:
    CG726Decoder40();
    int Decode(int code) override;
};

// A new decoder for 2, 3, 4 or 5 bits a code; null for any other size.
std::unique_ptr<CG726Decoder> MakeG726Decoder(int bitsPerCode);

}  // namespace common
