// The MPEG-4 and JPEG decoders against ffmpeg's decoding of the same streams,
// their options, and the sizes and data they must refuse.

#include "player/JpegDecoder.h"
#include "player/Mpeg4Decoder.h"
#include "player/Mpeg4HeaderParser.h"
#include "player/PictureLayout.h"
#include "sim/Mpeg4Encoder.h"
#include "tests/player/TestMedia.h"

#include <gtest/gtest.h>
#include <jpeglib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

using namespace player;
using namespace player_test;

namespace {

// Decodes MPEG-4 and JPEG test streams with the player's decoders and compares the pictures with
// what ffmpeg makes of the same bytes. An MPEG-4 stream is split into a header part, which goes to
// ReadConfig first, and pictures, which go to Decode in stream order because predicted pictures
// build on earlier ones. Helpers wrap a plain buffer as decoder output and reorder its chroma
// planes for a PSNR. A bit writer forges layer headers for the parser, and damaged or oversized
// input has to be refused without spoiling the output or the decoder.
constexpr int kW = 704, kH = 576, kFrames = 20;

// Part 0 holds the headers, so picture i is parts[i + 1], while its reference frame starts at i
// times the frame size.
struct Mpeg4Clip {
    std::vector<std::vector<std::uint8_t>> parts;  // headers, then pictures
    std::vector<std::uint8_t> reference;           // ffmpeg's yuv420p frames (Y, U, V)
};

// The clip is made once, on the first call, and then shared. The checks inside are EXPECT, because
// ASSERT returns without a value and cannot stand in a lambda that returns the clip; a failed
// ffmpeg run therefore shows up in the first test that calls this.
const Mpeg4Clip& Clip() {
    static const Mpeg4Clip clip = [] {
        Mpeg4Clip c;
        const auto dir = TempFolder("mpeg4_clip");
        const std::string es = (dir / "clip.m4v").string();
        const std::string yuv = (dir / "ref.yuv").string();
        // A group of 10 without B pictures puts key pictures at 0 and 10 and leaves coding order
        // equal to display order, so pictures and reference frames can be compared one by one.
        EXPECT_TRUE(RunTool("ffmpeg -y -f lavfi -i testsrc=size=704x576:rate=25 -frames:v " + std::to_string(kFrames) +
                            " -c:v mpeg4 -vtag xvid -g 10 -bf 0 -q:v 4 -f m4v " + es));
        EXPECT_TRUE(RunTool("ffmpeg -y -i " + es + " -f rawvideo -pix_fmt yuv420p " + yuv));
        c.parts = SplitPictures(ReadFile(es));
        c.reference = ReadFile(yuv);
        return c;
    }();
    return clip;
}

// PSNR of our Y, V, U buffer against a Y, U, V reference frame.
double FramePsnr(const std::vector<std::uint8_t>& ours, const std::uint8_t* ref, int w, int h) {
    // The reference has U before V, so U is copied right behind the luma and V behind U; at 704 x
    // 576 that is U at 405504 and V at 506880. Without this the chroma would be compared with the
    // wrong plane.
    const PictureLayout l{w, h};
    std::vector<std::uint8_t> yuv(l.TotalSize());
    std::copy_n(ours.begin(), l.LumaSize(), yuv.begin());
    std::copy_n(ours.begin() + static_cast<std::ptrdiff_t>(l.UOffset()), l.ChromaSize(),
                yuv.begin() + static_cast<std::ptrdiff_t>(l.LumaSize()));
    std::copy_n(ours.begin() + static_cast<std::ptrdiff_t>(l.VOffset()), l.ChromaSize(),
                yuv.begin() + static_cast<std::ptrdiff_t>(l.LumaSize() + l.ChromaSize()));
    return Psnr(yuv.data(), ref, yuv.size());
}

// The output holds bare pointers into the buffer, so the buffer must outlive it and must not be
// resized while it is in use. Planes are listed Y, U, V although V lies before U in memory.
Mpeg4Output PlanarInto(std::vector<std::uint8_t>& buffer, int w, int h) {
    const PictureLayout l{w, h};
    // Zeroing on each call keeps an earlier picture from standing in for one the decoder did not
    // write.
    buffer.assign(l.TotalSize(), 0);
    Mpeg4Output out;
    out.form = Mpeg4Output::Form::Planar;
    out.planes[0] = buffer.data();
    out.planes[1] = buffer.data() + l.UOffset();
    out.planes[2] = buffer.data() + l.VOffset();
    out.strides[0] = w;
    out.strides[1] = out.strides[2] = l.ChromaWidth();
    return out;
}

}  // namespace

TEST(Mpeg4Decoder, MatchesFfmpegAndReportsTiming) {
    const Mpeg4Clip& clip = Clip();
    ASSERT_EQ(clip.parts.size(), static_cast<size_t>(kFrames + 1));
    const size_t frameSize = PictureLayout{kW, kH}.TotalSize();
    ASSERT_EQ(clip.reference.size(), frameSize * kFrames);

    CMpeg4Decoder decoder;
    ASSERT_TRUE(decoder.Create());
    Mpeg4Result config;
    ASSERT_TRUE(decoder.ReadConfig(clip.parts[0].data(), static_cast<int>(clip.parts[0].size()), config));
    EXPECT_EQ(config.width, kW);
    EXPECT_EQ(config.height, kH);

    std::vector<std::uint8_t> buffer;
    // Keeps the poorest picture, so that a single bad one fails the test, which an average could
    // hide.
    double worst = 99;
    for (int i = 0; i < kFrames; ++i) {
        const auto& pic = clip.parts[static_cast<size_t>(i) + 1];
        const Mpeg4Result r = decoder.Decode(pic.data(), static_cast<int>(pic.size()), PlanarInto(buffer, kW, kH), {});
        // Follows from the group length of 10: pictures 0 and 10 are key pictures, the other 18
        // are predicted.
        ASSERT_EQ(r.type, i % 10 == 0 ? kMpeg4Key : kMpeg4Predicted) << "picture " << i;
        ASSERT_GT(r.used, 0);
        ASSERT_LE(r.used, static_cast<int>(pic.size()));
        worst = std::min(worst, FramePsnr(buffer, clip.reference.data() + frameSize * static_cast<size_t>(i), kW, kH));
        // A distance between references needs an earlier picture, so timing is checked from the
        // second on. With 25 pictures and 25 ticks a second, neighbours are one tick apart.
        if (i >= 1) {
            EXPECT_EQ(r.timeResolution, 25);
            EXPECT_EQ(r.timeBetweenReferences, 1);
        }
    }
    std::printf("MPEG-4 704x576: lowest PSNR against ffmpeg %.2f dB over %d pictures\n", worst, kFrames);
    EXPECT_GE(worst, 40.0);
}

TEST(Mpeg4Decoder, XvidcoreStreamMatchesFfmpeg) {
    // The cameras' encoder: a stream as the simulated camera makes it.
    constexpr int w = 720, h = 576, n = 10;
    sim::CMpeg4Encoder encoder(w, h, 25);
    ASSERT_TRUE(encoder.IsOpen());
    std::vector<std::uint8_t> es, coded;
    for (int i = 0; i < n; ++i) {
        ASSERT_TRUE(encoder.Encode(sim::SyntheticPicture(w, h, i).data(), i % 5 == 0, coded));
        es.insert(es.end(), coded.begin(), coded.end());
    }
    const auto dir = TempFolder("xvid_clip");
    WriteFile(dir / "clip.m4v", es);
    ASSERT_TRUE(RunTool("ffmpeg -y -i " + (dir / "clip.m4v").string() + " -f rawvideo -pix_fmt yuv420p " +
                        (dir / "ref.yuv").string()));
    const auto reference = ReadFile(dir / "ref.yuv");
    const size_t frameSize = PictureLayout{w, h}.TotalSize();
    ASSERT_EQ(reference.size(), frameSize * n);

    const auto parts = SplitPictures(es);
    // Ten pictures and one header part; the loop below relies on this when it reads parts[i + 1].
    ASSERT_EQ(parts.size(), static_cast<size_t>(n + 1));
    CMpeg4Decoder decoder;
    ASSERT_TRUE(decoder.Create());
    Mpeg4Result config;
    ASSERT_TRUE(decoder.ReadConfig(parts[0].data(), static_cast<int>(parts[0].size()), config));
    std::vector<std::uint8_t> buffer;
    double worst = 99;
    for (int i = 0; i < n; ++i) {
        const auto& pic = parts[static_cast<size_t>(i) + 1];
        ASSERT_GT(decoder.Decode(pic.data(), static_cast<int>(pic.size()), PlanarInto(buffer, w, h), {}).type, 0);
        worst = std::min(worst, FramePsnr(buffer, reference.data() + frameSize * static_cast<size_t>(i), w, h));
    }
    std::printf("xvidcore MPEG-4 720x576: lowest PSNR against ffmpeg %.2f dB over %d pictures\n", worst, n);
    EXPECT_GE(worst, 40.0);
}

TEST(Mpeg4Decoder, OptionsAndSurfaceOutput) {
    const Mpeg4Clip& clip = Clip();
    // Each setting gets a decoder of its own, since a predicted picture is built on what that same
    // decoder produced before. All four are given the same stream from the key picture on.
    CMpeg4Decoder plain, bright, deblocked, rgb;
    for (CMpeg4Decoder* d : {&plain, &bright, &deblocked, &rgb}) {
        ASSERT_TRUE(d->Create());
        Mpeg4Result c;
        ASSERT_TRUE(d->ReadConfig(clip.parts[0].data(), static_cast<int>(clip.parts[0].size()), c));
    }
    // PlanarInto refills these on each round, so after the loop they hold the third picture, as
    // does the surface. The comparisons below are therefore of a predicted picture.
    std::vector<std::uint8_t> a, b, c;
    std::vector<std::uint8_t> surface(static_cast<size_t>(kW) * kH * 4);
    Mpeg4Output rgbOut;
    rgbOut.form = Mpeg4Output::Form::Rgb32;
    rgbOut.planes[0] = surface.data();
    rgbOut.strides[0] = kW * 4;
    for (int i = 0; i < 3; ++i) {
        const auto& pic = clip.parts[static_cast<size_t>(i) + 1];
        const int n = static_cast<int>(pic.size());
        ASSERT_GT(plain.Decode(pic.data(), n, PlanarInto(a, kW, kH), {}).used, 0);
        ASSERT_GT(bright.Decode(pic.data(), n, PlanarInto(b, kW, kH), {false, false, 30}).used, 0);
        ASSERT_GT(deblocked.Decode(pic.data(), n, PlanarInto(c, kW, kH), {true, true, 0}).used, 0);
        ASSERT_EQ(rgb.Decode(pic.data(), n, rgbOut, {}).type, i == 0 ? kMpeg4Key : kMpeg4Predicted);
    }
    const size_t luma = static_cast<size_t>(kW) * kH;
    double sumA = 0, sumB = 0;
    size_t unclipped = 0;
    for (size_t i = 0; i < luma; ++i) {
        // Samples that 30 could push past 255 would pull the mean down. The highest one let in is
        // 199, which becomes 229; very dark ones are left out as well.
        if (a[i] > 16 && a[i] < 200) {
            sumA += a[i];
            sumB += b[i];
            ++unclipped;
        }
    }
    // Guards the division and the meaning of the mean: more than 101376 of the 405504 samples must
    // take part.
    ASSERT_GT(unclipped, luma / 4);
    EXPECT_NEAR((sumB - sumA) / static_cast<double>(unclipped), 30.0, 1.0);

    EXPECT_NE(a, c);  // the filters did something
    EXPECT_GT(Psnr(a.data(), c.data(), a.size()), 32.0);

    // Straight-to-surface output and our converter of planar pictures agree.
    std::vector<std::uint8_t> converted(surface.size());
    ConvertToRgb32(PlanesOf(a.data(), {kW, kH}), YuvRange::Studio, converted.data(), kW * 4);
    // xvidcore leaves the fourth byte 0; the surface ignores it.
    for (size_t i = 3; i < surface.size(); i += 4) surface[i] = converted[i] = 0;
    // The cleared fourth bytes are equal on both sides and make up a quarter of the data, so the
    // figure is about 1.2 dB higher than for the three colour bytes alone.
    EXPECT_GT(Psnr(surface.data(), converted.data(), surface.size()), 35.0);
}

namespace {

// Bits for forged layer headers.
struct BitWriter {
    // The layer start code. It consists of whole bytes, so used starts at 8, meaning that the last
    // byte is full and the next bit opens a new one.
    std::vector<std::uint8_t> bytes{0, 0, 1, 0x20};
    int used = 8;
    // Writes the low n bits of value, highest first. After Put(0, 1), Put(1, 8) sends seven zeros
    // into the open byte and the 1 into the top bit of the next, giving 00 80. Unwritten bits of
    // the last byte stay 0.
    void Put(std::uint32_t value, int n) {
        for (int i = n - 1; i >= 0; --i) {
            if (used == 8) {
                bytes.push_back(0);
                used = 0;
            }
            bytes.back() |= static_cast<std::uint8_t>(((value >> i) & 1u) << (7 - used));
            ++used;
        }
    }
};

// Builds a header with the fields up to the height and some closing bits. Width and height have 13
// bits, so values up to 8191 survive and Put drops higher bits silently. The 1 bits around the
// numbers are markers, which the parser insists on, as a later test with a zero marker shows.
std::vector<std::uint8_t> Layer(int resolution, int width, int height, bool cut = false) {
    BitWriter w;
    w.Put(0, 1);
    w.Put(1, 8);
    w.Put(0, 1);
    w.Put(1, 4);
    w.Put(0, 1);
    w.Put(0, 2);
    w.Put(1, 1);
    w.Put(static_cast<std::uint32_t>(resolution), 16);
    w.Put(1, 1);
    w.Put(0, 1);
    // At this point 36 bits are written, so the header ends after nine bytes, with four padding
    // zeros where the marker and the width should begin.
    if (cut) return w.bytes;
    w.Put(1, 1);
    w.Put(static_cast<std::uint32_t>(width), 13);
    w.Put(1, 1);
    w.Put(static_cast<std::uint32_t>(height), 13);
    w.Put(1, 1);
    w.Put(0, 1);
    w.Put(0, 16);
    return w.bytes;
}

}  // namespace

TEST(Mpeg4HeaderParser, ReadsAndRefusesLayers) {
    Mpeg4LayerInfo layer;
    // Two equal temporaries supply the pointer and the length; both live until the full expression
    // ends, so the pointer stays valid during the call.
    ASSERT_TRUE(CMpeg4HeaderParser::ParseLayer(Layer(30000, 704, 576).data(), Layer(30000, 704, 576).size(), layer));
    EXPECT_EQ(layer.width, 704);
    EXPECT_EQ(layer.height, 576);
    EXPECT_EQ(layer.timeIncrementResolution, 30000);
    // The largest increment is 29999, which passes 14 bits (16383) and fits 15 (32767).
    EXPECT_EQ(layer.timeIncrementBits, 15);

    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        bool parses;
    };
    const Case cases[] = {
        {"zero resolution", Layer(0, 704, 576), false},
        {"cut after the rate", Layer(25, 704, 576, true), false},
        {"no layer start code", {0, 0, 1, 0xB6, 0x10, 0x20}, false},
        {"8000 x 8000 parses", Layer(25, 8000, 8000), true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CMpeg4HeaderParser::ParseLayer(c.bytes.data(), c.bytes.size(), layer), c.parses) << c.what;
    }

    // The increment field holds 0 .. resolution - 1: a power of two needs no
    // extra bit, and an increment equal to the resolution is no picture time.
    struct Bits {
        int resolution;
        int bits;
    };
    // Resolution 1 still has a one-bit field although its sole increment is 0; 16 needs 4 bits for
    // 0 to 15, and 17 needs a fifth for 16.
    for (const Bits b : {Bits{1, 1}, Bits{2, 1}, Bits{16, 4}, Bits{17, 5}, Bits{1024, 10}, Bits{1025, 11},
                         Bits{65535, 16}}) {
        const auto bytes = Layer(b.resolution, 704, 576);
        ASSERT_TRUE(CMpeg4HeaderParser::ParseLayer(bytes.data(), bytes.size(), layer)) << b.resolution;
        EXPECT_EQ(layer.timeIncrementBits, b.bits) << b.resolution;
        for (const int increment : {b.resolution - 1, b.resolution}) {
            // Happens for 2, 16 and 1024: the resolution equals 1 << bits, and Put would cut it to
            // 0, which is a valid increment.
            if (increment >= (1 << b.bits)) continue;  // does not fit the field at all
            BitWriter picture;
            picture.bytes = {0, 0, 1, 0xB6};
            picture.Put(1, 2);  // P picture
            picture.Put(0, 1);  // no whole seconds
            picture.Put(1, 1);  // marker
            picture.Put(static_cast<std::uint32_t>(increment), b.bits);
            picture.Put(1, 1);
            Mpeg4PictureInfo info;
            EXPECT_EQ(CMpeg4HeaderParser::ParsePicture(picture.bytes.data(), picture.bytes.size(), layer, info),
                      increment < b.resolution)
                << b.resolution << " " << increment;
            if (increment < b.resolution) {
                EXPECT_EQ(info.timeIncrement, increment);
            }
        }
    }

    // The decoder refuses what the player may not allocate, and bytes that are no layer.
    CMpeg4Decoder decoder;
    ASSERT_TRUE(decoder.Create());
    Mpeg4Result r;
    for (const auto& bytes : {Layer(25, 8000, 8000), Layer(25, 0, 576), Layer(0, 704, 576)}) {
        EXPECT_FALSE(decoder.ReadConfig(bytes.data(), static_cast<int>(bytes.size()), r));
    }
    const std::vector<std::uint8_t> garbage(64, 0x5A);
    EXPECT_FALSE(decoder.ReadConfig(garbage.data(), 64, r));
}

// A layer header inside a picture that our parser refuses but xvidcore reads
// leniently re-sizes xvidcore's pictures; the next picture must still never
// be written at that size into an output made for the configured one.
TEST(Mpeg4Decoder, LayerInsidePictureNeverWritesPastTheOutput) {
    constexpr int w = 320, h = 240;
    sim::CMpeg4Encoder encoder(w, h, 25);
    ASSERT_TRUE(encoder.IsOpen());
    std::vector<std::vector<std::uint8_t>> encoded(3);
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(encoder.Encode(sim::SyntheticPicture(w, h, i).data(), i == 0, encoded[static_cast<size_t>(i)]));
    const auto keyParts = SplitPictures(encoded[0]);  // the layer headers, then the key picture
    ASSERT_EQ(keyParts.size(), 2u);
    const std::vector<std::uint8_t>& config = keyParts[0];
    const std::vector<std::uint8_t>& key = keyParts[1];

    // Narrower but far taller than the configured picture: the planar buffer holds 320 x 240 x 3 /
    // 2 = 115200 bytes, while 3072 luma rows at a stride of 320 would span 983040.
    auto zeroMarker = Layer(25, 49, 3072);
    // Behind the four start code bytes come 37 bits up to the width and 13 of width, so the marker
    // is bit 50: byte 4 + 6 = 10, third bit from the top, 0x20.
    zeroMarker[10] &= static_cast<std::uint8_t>(~0x20);  // the marker between width and height
    const struct {
        const char* what;
        std::vector<std::uint8_t> layer;
    } cases[] = {
        {"zero time-increment resolution", Layer(0, 49, 3072)},
        {"zero marker bit", zeroMarker},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Mpeg4LayerInfo parsed;
        ASSERT_FALSE(CMpeg4HeaderParser::ParseLayer(c.layer.data(), c.layer.size(), parsed));
        CMpeg4Decoder decoder;
        ASSERT_TRUE(decoder.Create());
        Mpeg4Result r;
        ASSERT_TRUE(decoder.ReadConfig(config.data(), static_cast<int>(config.size()), r));
        // Exactly the configured size: ASan stops any write past it.
        std::vector<std::uint8_t> planar;
        const Mpeg4Output out = PlanarInto(planar, w, h);
        ASSERT_EQ(decoder.Decode(key.data(), static_cast<int>(key.size()), out, {}).type, kMpeg4Key);

        const Mpeg4Result layer = decoder.Decode(c.layer.data(), static_cast<int>(c.layer.size()), out, {});
        EXPECT_LE(layer.type, 0);
        // The key picture has filled the buffer by now, so it is painted with one value against
        // which writes by the next Decode show up.
        std::fill(planar.begin(), planar.end(), 0xA5);
        const auto& next = encoded[1];
        const Mpeg4Result after = decoder.Decode(next.data(), static_cast<int>(next.size()), out, {});
        EXPECT_TRUE(after.type <= 0 || after.used < 0) << "a picture at the stray layer's size was reported";
        EXPECT_TRUE(std::all_of(planar.begin(), planar.end(), [](std::uint8_t b) { return b == 0xA5; }))
            << "the output was written at the stray layer's size";
        EXPECT_EQ(decoder.Width(), w);
        EXPECT_EQ(decoder.Height(), h);

        // The next configuration record brings the decoder back.
        ASSERT_TRUE(decoder.ReadConfig(config.data(), static_cast<int>(config.size()), r));
        // A key picture is used because it needs nothing from the pictures refused before it.
        EXPECT_EQ(decoder.Decode(key.data(), static_cast<int>(key.size()), out, {}).type, kMpeg4Key);
    }
}

namespace {

// A JPEG of the test picture made by ffmpeg in the given pixel format.
std::vector<std::uint8_t> FfmpegJpeg(const std::filesystem::path& dir, const std::string& pixFmt, int w, int h) {
    // The name depends on the format alone, so the two yuvj420p sizes share a file; each case is
    // done with it before the next overwrites it.
    const auto file = dir / (pixFmt + ".jpg");
    EXPECT_TRUE(RunTool("ffmpeg -y -f lavfi -i testsrc=size=" + std::to_string(w) + "x" + std::to_string(h) +
                        " -frames:v 1 -c:v mjpeg -q:v 2 -pix_fmt " + pixFmt + " " + file.string()));
    return ReadFile(file);
}

// ffmpeg's decoding of a JPEG as full-range 4:2:0 (Y, U, V).
std::vector<std::uint8_t> FfmpegDecode(const std::filesystem::path& file) {
    const auto out = file.string() + ".yuv";
    EXPECT_TRUE(RunTool("ffmpeg -y -i " + file.string() + " -f rawvideo -pix_fmt yuvj420p " + out));
    return ReadFile(out);
}

// A progressive JPEG written with libjpeg from an RGB gradient.
std::vector<std::uint8_t> ProgressiveJpeg(int w, int h) {
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    // A null pointer and size 0 make jpeg_mem_dest allocate the buffer itself with malloc and
    // enlarge it as needed, so it must be released with free.
    unsigned char* mem = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &mem, &size);
    c.image_width = static_cast<JDIMENSION>(w);
    c.image_height = static_cast<JDIMENSION>(h);
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    // The defaults depend on the input colour space, so this comes after it is set; quality and
    // progression then alter the defaults and must follow.
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 95, TRUE);
    jpeg_simple_progression(&c);
    jpeg_start_compress(&c, TRUE);
    std::vector<std::uint8_t> row(static_cast<size_t>(w) * 3);
    while (c.next_scanline < c.image_height) {
        for (int x = 0; x < w; ++x) {
            // Red rises from left to right and green from top to bottom; for 320 x 240 they end at
            // 254 and 253. Blue climbs along the diagonal and wraps after 255, which adds sharp
            // edges.
            row[static_cast<size_t>(x) * 3] = static_cast<std::uint8_t>(x * 255 / w);
            row[static_cast<size_t>(x) * 3 + 1] = static_cast<std::uint8_t>(c.next_scanline * 255 / c.image_height);
            row[static_cast<size_t>(x) * 3 + 2] = static_cast<std::uint8_t>((x + static_cast<int>(c.next_scanline)) & 255);
        }
        JSAMPROW p = row.data();
        jpeg_write_scanlines(&c, &p, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    std::vector<std::uint8_t> out(mem, mem + size);
    std::free(mem);
    return out;
}

}  // namespace

TEST(JpegDecoder, SamplingsMatchFfmpeg) {
    const auto dir = TempFolder("jpeg_samplings");
    struct Case {
        std::string pixFmt;  // empty: progressive from libjpeg
        int w, h;
    };
    // 350 x 238 does not fill its 16 x 16 blocks: the file codes 352 x 240 and the decoder has to
    // leave the surplus out, with chroma planes of 175 x 119. Gray has no chroma of its own, yet
    // the output still needs both planes.
    const Case cases[] = {{"yuvj420p", 704, 576}, {"yuvj420p", 350, 238}, {"yuvj422p", 704, 576},
                          {"yuvj444p", 352, 288}, {"gray", 352, 288},     {"", 320, 240}};
    for (const Case& c : cases) {
        const std::string name = c.pixFmt.empty() ? "progressive" : c.pixFmt;
        std::vector<std::uint8_t> jpeg;
        if (c.pixFmt.empty()) {
            jpeg = ProgressiveJpeg(c.w, c.h);
            WriteFile(dir / "progressive.jpg", jpeg);
        } else {
            jpeg = FfmpegJpeg(dir, c.pixFmt, c.w, c.h);
        }
        const auto reference = FfmpegDecode(dir / (name + ".jpg"));
        CJpegDecoder decoder;
        ASSERT_TRUE(decoder.ReadHeader(jpeg.data(), jpeg.size())) << name;
        ASSERT_EQ(decoder.Width(), c.w);
        ASSERT_EQ(decoder.Height(), c.h);
        std::vector<std::uint8_t> buffer(PictureLayout{c.w, c.h}.TotalSize());
        ASSERT_TRUE(decoder.Decode(buffer.data())) << name;
        ASSERT_EQ(reference.size(), buffer.size()) << name;
        const double psnr = FramePsnr(buffer, reference.data(), c.w, c.h);
        std::printf("JPEG %s %dx%d: PSNR against ffmpeg %.2f dB\n", name.c_str(), c.w, c.h, psnr);
        // Raw 4:2:0 rows must match exactly; converted samplings differ only
        // by how the chroma is averaged.
        EXPECT_GE(psnr, c.pixFmt == "yuvj420p" ? 60.0 : 40.0) << name;
    }
}

TEST(JpegDecoder, RefusesBrokenAndOversizedPictures) {
    const auto dir = TempFolder("jpeg_broken");
    const auto good = FfmpegJpeg(dir, "yuvj420p", 352, 288);
    CJpegDecoder decoder;
    std::vector<std::uint8_t> buffer(PictureLayout{352, 288}.TotalSize());

    // Cut inside the header tables.
    std::vector<std::uint8_t> headerOnly(good.begin(), good.begin() + 40);
    EXPECT_FALSE(decoder.ReadHeader(headerOnly.data(), headerOnly.size()));

    const std::vector<std::uint8_t> noise(4096, 0x33);
    EXPECT_FALSE(decoder.ReadHeader(noise.data(), noise.size()));

    // The frame header announces 60000 x 60000: refused before any allocation.
    std::vector<std::uint8_t> huge = good;
    bool patched = false;
    // Finds the baseline frame header. Behind FF C0 come two length bytes and one for the sample
    // precision, so the height is at i + 5 and the width at i + 7, high byte first; 0xEA60 is
    // 60000. The loop bound keeps i + 8 inside the file.
    for (size_t i = 0; i + 8 < huge.size(); ++i) {
        if (huge[i] == 0xFF && huge[i + 1] == 0xC0) {
            huge[i + 5] = 0xEA;
            huge[i + 6] = 0x60;
            huge[i + 7] = 0xEA;
            huge[i + 8] = 0x60;
            patched = true;
            break;
        }
    }
    // If no header was found, huge would still be the good picture and the next check would fail
    // for the wrong reason.
    ASSERT_TRUE(patched);
    EXPECT_FALSE(decoder.ReadHeader(huge.data(), huge.size()));

    // The decoder is still usable afterwards.
    ASSERT_TRUE(decoder.ReadHeader(good.data(), good.size()));
    EXPECT_TRUE(decoder.Decode(buffer.data()));
}
