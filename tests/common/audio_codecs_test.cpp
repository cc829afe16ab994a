// G.711 and G.726 decoding, checked against ffmpeg's decoders on the same bits.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "common/DecodeAudio.h"
#include "common/G711.h"
#include "common/G726Decoder.h"
#include "common/StreamFrame.h"
#include "tests/common/MediaTools.h"

namespace {

using media_test::ReadBytes;
using media_test::RunCommand;
using media_test::ScratchFolder;
using media_test::ToSamples;
using media_test::WriteBytes;

std::vector<std::uint8_t> AllBytes() {
    std::vector<std::uint8_t> bytes(256);
    for (int i = 0; i < 256; ++i) bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
    return bytes;
}

TEST(G711, DecodesEveryCodeAsFfmpegDoes) {
    ScratchFolder dir("g711");
    WriteBytes(dir.File("in.raw"), AllBytes());
    struct Law {
        const char* format;
        std::int16_t (*decode)(std::uint8_t);
    };
    for (const Law law : {Law{"mulaw", common::MuLawToLinear}, Law{"alaw", common::AlawToLinear}}) {
        const auto run = RunCommand(std::string("ffmpeg -v error -y -f ") + law.format + " -ar 8000 -ac 1 -i " +
                                    dir.File("in.raw") + " -f s16le " + dir.File("out.raw"));
        ASSERT_EQ(run.status, 0) << run.output;
        const auto reference = ToSamples(ReadBytes(dir.File("out.raw")));
        ASSERT_EQ(reference.size(), 256u) << law.format;
        for (int code = 0; code < 256; ++code) {
            EXPECT_EQ(law.decode(static_cast<std::uint8_t>(code)), reference[static_cast<std::size_t>(code)])
                << law.format << " code " << code;
        }
    }
}

TEST(G711, MuLawEndPointsAndEncoderRoundTrip) {
    EXPECT_EQ(common::MuLawToLinear(0xFF), 0);
    EXPECT_EQ(common::MuLawToLinear(0x00), -32124);
    EXPECT_EQ(common::MuLawToLinear(0x80), 32124);
    // Every decoded level encodes back to a code that decodes to the same level.
    for (int code = 0; code < 256; ++code) {
        const std::int16_t level = common::MuLawToLinear(static_cast<std::uint8_t>(code));
        EXPECT_EQ(common::MuLawToLinear(common::LinearToMuLaw(level)), level) << code;
    }
    EXPECT_EQ(common::LinearToMuLaw(32767), 0x80);
    EXPECT_EQ(common::LinearToMuLaw(-32768), 0x00);
}

// Speech-like test signal: two moving tones, a burst of noise and silence.
std::vector<std::uint8_t> TestSignal(std::size_t samples) {
    std::vector<std::uint8_t> pcm(samples * 2);
    std::uint32_t noise = 12345;
    for (std::size_t i = 0; i < samples; ++i) {
        const double t = static_cast<double>(i) / 8000.0;
        double v = 6000.0 * std::sin(2 * M_PI * (300 + 200 * t) * t) + 3000.0 * std::sin(2 * M_PI * 1250 * t);
        if (i % 8000 > 5000 && i % 8000 < 6000) {
            noise = noise * 1103515245u + 12345u;
            v = static_cast<double>(static_cast<std::int32_t>(noise >> 16) % 16000 - 8000);
        }
        if (i % 8000 > 7000) v = 0;
        const auto s = static_cast<std::int16_t>(v);
        pcm[2 * i] = static_cast<std::uint8_t>(s);
        pcm[2 * i + 1] = static_cast<std::uint8_t>(static_cast<std::uint16_t>(s) >> 8);
    }
    return pcm;
}

// Reads codes MSB-first from a continuous bit string (ffmpeg's "g726").
std::vector<int> ReadCodes(const std::vector<std::uint8_t>& bits, int size) {
    std::vector<int> codes;
    const std::size_t total = bits.size() * 8 / static_cast<std::size_t>(size);
    for (std::size_t k = 0; k < total; ++k) {
        int code = 0;
        for (int b = 0; b < size; ++b) {
            const std::size_t bit = k * static_cast<std::size_t>(size) + static_cast<std::size_t>(b);
            code = (code << 1) | ((bits[bit / 8] >> (7 - bit % 8)) & 1);
        }
        codes.push_back(code);
    }
    return codes;
}

// Packs codes the way cameras do: big-endian 32-bit words, most significant
// first, 3- and 5-bit codes in the upper 30 bits.
std::vector<std::uint8_t> PackCodes(const std::vector<int>& codes, int size) {
    const std::size_t perWord = static_cast<std::size_t>(32 / size);
    std::vector<std::uint8_t> out;
    for (std::size_t k = 0; k + perWord <= codes.size(); k += perWord) {
        std::uint32_t word = 0;
        for (std::size_t j = 0; j < perWord; ++j) {
            word |= static_cast<std::uint32_t>(codes[k + j]) << (32 - size * static_cast<int>(j + 1));
        }
        for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(word >> s));
    }
    return out;
}

// ffmpeg encodes a test signal; its decoder and ours decode the same codes.
// ffmpeg departs from the recommendation in two places: its step-size mix
// keeps the fractional bits of the locked factor ((yl + dif * al) >> 6, where
// G.726 adds the rounded-to-zero product to yl >> 6), and it leaks the zero
// coefficients by 2^-8 at 40 kbit/s where G.726 uses 2^-9. The outputs agree
// closely but not bit for bit, so this pins the agreement in dB. 40 kbit/s is
// left out: ffmpeg's encoder runs its own leak, so its codes drift in any
// decoder that follows the recommendation (sim's encoder covers that rate).
TEST(G726, AgreesWithFfmpegDecoderAtEveryRate) {
    ScratchFolder dir("g726");
    WriteBytes(dir.File("in.raw"), TestSignal(3 * 8000));
    for (int size = 2; size <= 4; ++size) {
        const std::string bits = dir.File("codes" + std::to_string(size) + ".g726");
        const std::string ref = dir.File("ref" + std::to_string(size) + ".raw");
        auto run = RunCommand("ffmpeg -v error -y -f s16le -ar 8000 -ac 1 -i " + dir.File("in.raw") +
                              " -c:a g726 -code_size " + std::to_string(size) + " -f g726 " + bits);
        ASSERT_EQ(run.status, 0) << run.output;
        run = RunCommand("ffmpeg -v error -y -f g726 -code_size " + std::to_string(size) + " -sample_rate 8000 -i " +
                         bits + " -f s16le " + ref);
        ASSERT_EQ(run.status, 0) << run.output;
        const auto codes = ReadCodes(ReadBytes(bits), size);
        const auto reference = ToSamples(ReadBytes(ref));
        ASSERT_GT(reference.size(), 20000u);

        const std::vector<std::uint8_t> packed = PackCodes(codes, size);
        std::vector<std::uint8_t> pcm(codes.size() * 2 + 64);
        common::AudioDecodeState state;
        std::size_t written = pcm.size();
        const int format = common::audio_format::kG726First + size - 2;
        const std::size_t used = common::DecodeAudio(pcm.data(), written, packed.data(), packed.size(), format, state);
        EXPECT_EQ(used, packed.size());
        const auto ours = ToSamples(pcm);
        const std::size_t n = std::min(written / 2, reference.size());
        ASSERT_GT(n, 20000u);
        double signal = 0, noise = 0;
        std::size_t same = 0;
        for (std::size_t i = 0; i < n; ++i) {
            signal += static_cast<double>(reference[i]) * reference[i];
            const double d = static_cast<double>(ours[i]) - reference[i];
            noise += d * d;
            same += ours[i] == reference[i] ? 1 : 0;
        }
        const double snr = noise == 0 ? 200.0 : 10.0 * std::log10(signal / noise);
        std::printf("G.726 %d bits: %zu of %zu samples equal, %.1f dB against ffmpeg\n", size, same, n, snr);
        EXPECT_GT(snr, 28.0) << size << " bits";
    }
}

TEST(DecodeAudio, CountsWholeWordsAndSamples) {
    struct Case {
        int format;
        std::size_t inBytes;
        std::size_t space;
        std::size_t consumed;
        std::size_t written;
    };
    const Case cases[] = {
        {33, 8, 4096, 8, 40},      // 24 kbit/s: two words of 10 codes
        {33, 6, 4096, 4, 20},      // the incomplete word is left
        {33, 3, 4096, 0, 0},       // three bytes give nothing
        {32, 4, 4096, 4, 32},      // 16 kbit/s: 16 codes a word
        {50, 4, 4096, 4, 16},      // second packing, 32 kbit/s
        {51, 8, 4096, 8, 24},      // 40 kbit/s: 6 codes a word
        {65, 100, 60, 30, 60},     // G.711: bounded by the space
        {66, 10, 4096, 10, 20},    // A-law
        {64, 100, 50, 50, 50},     // PCM: copied
        {0, 100, 768, 100, 768},   // no audio: silence for the whole space
        {99, 7, 10, 7, 10},        // unknown: silence
    };
    std::vector<std::uint8_t> in(256, 0x5A);
    for (const Case& c : cases) {
        common::AudioDecodeState state;
        std::vector<std::uint8_t> out(c.space, 0xEE);
        std::size_t written = c.space;
        EXPECT_EQ(common::DecodeAudio(out.data(), written, in.data(), c.inBytes, c.format, state), c.consumed)
            << c.format;
        EXPECT_EQ(written, c.written) << c.format;
    }
}

// A block that ends inside a word keeps the rest of the word for the next
// call, and the output equals one decode into a large buffer.
TEST(DecodeAudio, SplitOutputKeepsTheRestOfAWord) {
    std::vector<std::uint8_t> in(400);
    for (std::size_t i = 0; i < in.size(); ++i) in[i] = static_cast<std::uint8_t>(i * 37 + 11);
    common::AudioDecodeState whole;
    std::vector<std::uint8_t> expected(4000);
    std::size_t expectedBytes = expected.size();
    common::DecodeAudio(expected.data(), expectedBytes, in.data(), in.size(), 33, whole);
    ASSERT_EQ(expectedBytes, 2000u);

    common::AudioDecodeState split;
    std::vector<std::uint8_t> got;
    std::size_t pos = 0;
    for (int guard = 0; guard < 1000 && got.size() < expectedBytes; ++guard) {
        std::uint8_t block[26];  // 13 samples: never a whole number of words
        std::size_t written = sizeof block;
        pos += common::DecodeAudio(block, written, in.data() + pos, in.size() - pos, 33, split);
        got.insert(got.end(), block, block + written);
    }
    expected.resize(expectedBytes);
    EXPECT_EQ(got, expected);
}

TEST(DecodeAudio, FormatChangeRestartsTheDecoder) {
    const std::vector<std::uint8_t> in = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0};
    common::AudioDecodeState state;
    std::uint8_t first[64], again[64], other[64];
    std::size_t n1 = sizeof first, n2 = sizeof again, n3 = sizeof other;
    common::DecodeAudio(first, n1, in.data(), in.size(), 34, state);
    common::DecodeAudio(other, n3, in.data(), in.size(), 50, state);  // other packing: restart
    common::DecodeAudio(again, n2, in.data(), in.size(), 34, state);  // back: restart again
    ASSERT_EQ(n1, n2);
    EXPECT_EQ(0, std::memcmp(first, again, n1));
    EXPECT_EQ(0, std::memcmp(first, other, n1));  // both packings decode alike
}

TEST(G726Decoder, ResetRestoresTheInitialState) {
    for (int bits = 2; bits <= 5; ++bits) {
        auto decoder = common::MakeG726Decoder(bits);
        ASSERT_NE(decoder, nullptr);
        EXPECT_EQ(decoder->CodeBits(), bits);
        std::vector<int> first;
        for (int i = 0; i < 50; ++i) first.push_back(decoder->Decode(i * 7));
        decoder->Reset(1);
        EXPECT_EQ(decoder->OutputCoding(), 1);
        for (int i = 0; i < 50; ++i) EXPECT_EQ(decoder->Decode(i * 7), first[static_cast<std::size_t>(i)]);
    }
    EXPECT_EQ(common::MakeG726Decoder(1), nullptr);
    EXPECT_EQ(common::MakeG726Decoder(6), nullptr);
}

// Drives a decoder with the codes that best follow a loud 1 kHz tone (each
// code chosen by trying all of them on a copy), samples first .. last - 1:
// the predictor locks onto the tone, which sets the tone detector on most
// samples and moves every state variable.
template <typename Decoder>
void FollowTone(Decoder& decoder, int first, int last) {
    const int codes = 1 << decoder.CodeBits();
    for (int n = first; n < last; ++n) {
        const int target = static_cast<int>(20000.0 * std::sin(2.0 * M_PI * 1000.0 * n / 8000.0));
        int best = 0, bestError = 1 << 30;
        for (int code = 0; code < codes; ++code) {
            Decoder trial = decoder;
            const int error = std::abs(trial.Decode(code) - target);
            if (error < bestError) {
                bestError = error;
                best = code;
            }
        }
        decoder.Decode(best);
    }
}

template <typename Decoder>
void ExpectResetClearsEverything() {
    // The probe's output shows the predictor and step-size state; the tone
    // detector cannot show there (at the initial step size no code passes the
    // transition threshold), so the state is also compared whole.
    const int bits = Decoder().CodeBits();
    std::vector<int> probe = {(1 << (bits - 1)) - 1};
    for (int round = 0; round < 3; ++round)
        for (int code = 0; code < (1 << bits); ++code) probe.push_back(code);
    auto outputs = [&](Decoder& d) {
        std::vector<int> out;
        for (const int code : probe) out.push_back(d.Decode(code));
        return out;
    };
    Decoder fresh;
    const auto expected = outputs(fresh);
    Decoder used;
    FollowTone(used, 0, 4000);
    // Reset at several points of the tone, so that some find the detector set.
    for (int n = 4000; n < 4016; ++n) {
        Decoder before = used, reset = used;
        EXPECT_NE(outputs(before), expected) << "the tone left the state as it was; the probe shows nothing";
        reset.Reset();
        EXPECT_TRUE(reset == Decoder()) << "state left after a reset at sample " << n;
        EXPECT_EQ(outputs(reset), expected) << "reset after sample " << n;
        FollowTone(used, n, n + 1);
    }
}

TEST(G726Decoder, ResetAfterATonalSignalClearsEveryStateVariable) {
    ExpectResetClearsEverything<common::CG726Decoder16>();
    ExpectResetClearsEverything<common::CG726Decoder24>();
    ExpectResetClearsEverything<common::CG726Decoder32>();
    ExpectResetClearsEverything<common::CG726Decoder40>();
}

// The step size stays within its clamp (544 .. 5120) and reaches both ends:
// a long run of the loudest code drives it to 5120, of the quietest to 544.
TEST(G726Decoder, StepSizeReachesAndKeepsItsClamp) {
    for (int bits = 2; bits <= 5; ++bits) {
        int highest = 0, lowest = 1 << 30;
        for (int code = 0; code < (1 << bits); ++code) {
            auto decoder = common::MakeG726Decoder(bits);
            for (int i = 0; i < 3000; ++i) {
                decoder->Decode(code);
                const int step = decoder->StepSize();
                ASSERT_GE(step, 544) << bits << " " << code;
                ASSERT_LE(step, 5120) << bits << " " << code;
                highest = std::max(highest, step);
                lowest = std::min(lowest, step);
            }
        }
        EXPECT_EQ(highest, 5120) << bits;
        EXPECT_EQ(lowest, 544) << bits;
    }
}

}  // namespace
