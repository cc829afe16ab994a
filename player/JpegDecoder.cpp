/*
 * Turns one JPEG picture at a time into planar YCbCr through a single reusable libjpeg object.
 * ReadHeader comes first: it checks the picture, chooses the output form and sets headerRead_,
 * without which both decoding calls refuse. Decode then fills the caller's buffer, while
 * DecodeForDisplay fills planes kept in State for ConvertForDisplay to paint from. Each decode
 * that starts ends in Abort, so a header serves one decode. Errors inside libjpeg come back as a
 * long jump to the function that called it and end as a false result.
 */
#include "player/JpegDecoder.h"

#include "player/PictureLayout.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

#include <jpeglib.h>

namespace player {

// libjpeg reports errors through error_exit, which must not return: we jump
// back to the call that started the work. The functions that set the jump
// point keep no objects with destructors on their stack across it.
struct CJpegDecoder::State {
    jpeg_decompress_struct info;
    jpeg_error_mgr error;
    std::jmp_buf jump;
    bool raw420 = false;
    // Meaningful only while rawCapable is true.
    ChromaSampling rawSampling = ChromaSampling::S420;
    bool rawCapable = false;  // YCbCr with one of the three samplings
    std::vector<std::uint8_t> scratch;
    // DecodeForDisplay's planes and how to read them.
    std::vector<std::uint8_t> display;
    // Points into the display vector, so it holds only until that vector is next resized; a null y
    // means there is nothing to show.
    PlanarPicture displayPicture;
    ChromaSampling displaySampling = ChromaSampling::S420;

    // Finds the decoder through client_data, which the constructor sets. The jump lands in the
    // function that last called setjmp, so that function must still be running.
    static void OnError(j_common_ptr common) {
        auto* self = static_cast<State*>(common->client_data);
        std::longjmp(self->jump, 1);
    }
    static void OnMessage(j_common_ptr) {}  // no writing to stderr from a player thread
};

// The error manager and client_data are set before jpeg_create_decompress, which keeps these two
// fields while it clears the rest of the struct. libjpeg holds pointers into State from here on,
// so State lives on the heap and must not move.
CJpegDecoder::CJpegDecoder() : state_(std::make_unique<State>()) {
    State& s = *state_;
    std::memset(&s.info, 0, sizeof s.info);
    s.info.err = jpeg_std_error(&s.error);
    s.error.error_exit = &State::OnError;
    s.error.output_message = &State::OnMessage;
    s.info.client_data = &s;
    jpeg_create_decompress(&s.info);
}

CJpegDecoder::~CJpegDecoder() { jpeg_destroy_decompress(&state_->info); }

// Frees what libjpeg holds for the current picture but keeps the object itself, ready for the next
// ReadHeader.
void CJpegDecoder::Abort() {
    jpeg_abort_decompress(&state_->info);
    headerRead_ = false;
}

// Drops a header left from an earlier call first, and zeroes the size so that a refused picture
// reports 0 x 0. Width() and Height() are set only once all checks have passed.
bool CJpegDecoder::ReadHeader(const std::uint8_t* data, std::size_t length) {
    Abort();
    width_ = height_ = 0;
    State& s = *state_;
    if (data == nullptr || length < 4 || length > 0xFFFFFFFFu) return false;
    if (setjmp(s.jump) != 0) {
        Abort();
        return false;
    }
    jpeg_mem_src(&s.info, data, static_cast<unsigned long>(length));
    if (jpeg_read_header(&s.info, TRUE) != JPEG_HEADER_OK) {
        Abort();
        return false;
    }
    // Checked before jpeg_start_decompress, which is where libjpeg allocates its working memory
    // for the picture size.
    if (!IsAllowedPictureSize(static_cast<int>(s.info.image_width), static_cast<int>(s.info.image_height))) {
        Abort();
        return false;
    }
    const jpeg_component_info* c = s.info.comp_info;
    // True only for luma factors 2x2 with chroma 1x1, the one layout whose raw rows Decode can
    // copy straight into the player's 4:2:0 planes.
    s.raw420 = s.info.num_components == 3 && s.info.jpeg_color_space == JCS_YCbCr && c[0].h_samp_factor == 2 &&
               c[0].v_samp_factor == 2 && c[1].h_samp_factor == 1 && c[1].v_samp_factor == 1 &&
               c[2].h_samp_factor == 1 && c[2].v_samp_factor == 1;
    // The samplings the display conversion reads as they are: chroma at half
    // width and height (4:2:0), half width (4:2:2) or full size (4:4:4).
    s.rawCapable = false;
    if (s.info.num_components == 3 && s.info.jpeg_color_space == JCS_YCbCr && c[1].h_samp_factor == c[2].h_samp_factor &&
        c[1].v_samp_factor == c[2].v_samp_factor) {
        // Only the ratio of luma to chroma factors counts. Luma 2x1 with chroma 1x1 gives half
        // width and full height, so 4:2:2; luma 1x2 with chroma 1x1 gives full width and half
        // height, which is not raw capable and goes through Decode.
        const int h = c[0].h_samp_factor, v = c[0].v_samp_factor;
        const int ch = c[1].h_samp_factor, cv = c[1].v_samp_factor;
        const bool halfWidth = h == 2 * ch, fullWidth = h == ch;
        const bool halfHeight = v == 2 * cv, fullHeight = v == cv;
        s.rawCapable = (halfWidth && (halfHeight || fullHeight)) || (fullWidth && fullHeight);
        s.rawSampling = fullWidth ? ChromaSampling::S444 : fullHeight ? ChromaSampling::S422 : ChromaSampling::S420;
    }
    // Raw output skips libjpeg's upsampling and colour conversion. In the other branches libjpeg
    // delivers whole scanlines with chroma already at full size, which Decode averages down again.
    if (s.raw420) {
        s.info.raw_data_out = TRUE;
        s.info.out_color_space = JCS_YCbCr;
    } else if (s.info.jpeg_color_space == JCS_GRAYSCALE) {
        s.info.out_color_space = JCS_GRAYSCALE;
    } else if (s.info.jpeg_color_space == JCS_YCbCr) {
        s.info.out_color_space = JCS_YCbCr;
    } else if (s.info.jpeg_color_space == JCS_RGB) {
        s.info.out_color_space = JCS_RGB;
    } else {
        Abort();  // CMYK and YCCK pictures do not come from cameras
        return false;
    }
    width_ = static_cast<int>(s.info.image_width);
    height_ = static_cast<int>(s.info.image_height);
    headerRead_ = true;
    return true;
}

namespace {

// 16-bit fixed point: the weights add up to 65536 and 32768 rounds, so white (255, 255, 255) gives
// exactly 255.
inline std::uint8_t Luma(int r, int g, int b) {
    return static_cast<std::uint8_t>((19595 * r + 38470 * g + 7471 * b + 32768) >> 16);
}
// The weights add up to 0 and the constant is 128 * 65536 + 32768, so a grey pixel gives 128, the
// neutral value. Cr is built the same way.
inline std::uint8_t Cb(int r, int g, int b) {
    return static_cast<std::uint8_t>((-11056 * r - 21712 * g + 32768 * b + 8421376) >> 16);
}
inline std::uint8_t Cr(int r, int g, int b) {
    return static_cast<std::uint8_t>((32768 * r - 27440 * g - 5328 * b + 8421376) >> 16);
}

}  // namespace

// Works in one of two ways, by what ReadHeader chose: raw rows copied plane by plane, or scanlines
// taken in pairs with chroma averaged. True only when all rows were delivered.
bool CJpegDecoder::Decode(std::uint8_t* buffer) {
    if (!headerRead_ || buffer == nullptr) return false;
    State& s = *state_;
    const PictureLayout layout{width_, height_};
    std::uint8_t* yPlane = buffer;
    std::uint8_t* vPlane = buffer + layout.VOffset();
    std::uint8_t* uPlane = buffer + layout.UOffset();
    const int cw = layout.ChromaWidth();
    const int ch = layout.ChromaHeight();

    // The jump point from ReadHeader ended when that function returned, so each function that
    // calls into libjpeg for a decode must set its own before the first call.
    if (setjmp(s.jump) != 0) {
        Abort();
        return false;
    }
    jpeg_start_decompress(&s.info);

    if (s.raw420) {
        // Raw rows come in groups of 16 luma and 8 chroma rows, each padded to
        // whole blocks; they land in scratch rows and are copied out.
        const jpeg_component_info* c = s.info.comp_info;
        // Rows are as wide as whole blocks, not as the picture: at width 100 luma has 13 blocks,
        // 104 bytes a row, and only the first 100 are copied. Scratch rows keep the padding from
        // spilling into the next row of the caller's plane.
        const std::size_t yw = static_cast<std::size_t>(c[0].width_in_blocks) * DCTSIZE;
        const std::size_t cwPad = static_cast<std::size_t>(c[1].width_in_blocks) * DCTSIZE;
        const std::size_t cwPad2 = static_cast<std::size_t>(c[2].width_in_blocks) * DCTSIZE;
        s.scratch.resize(16 * yw + 8 * cwPad + 8 * cwPad2);
        JSAMPROW yRows[16], cbRows[8], crRows[8];
        for (int i = 0; i < 16; ++i) yRows[i] = s.scratch.data() + i * yw;
        for (int i = 0; i < 8; ++i) {
            cbRows[i] = s.scratch.data() + 16 * yw + i * cwPad;
            crRows[i] = s.scratch.data() + 16 * yw + 8 * cwPad + i * cwPad2;
        }
        JSAMPARRAY planes[3] = {yRows, cbRows, crRows};
        while (s.info.output_scanline < s.info.output_height) {
            const int first = static_cast<int>(s.info.output_scanline);
            if (jpeg_read_raw_data(&s.info, planes, 16) == 0) break;
            // The last group may reach past the picture. At height 1080 it starts at row 1072, so
            // 8 of its 16 luma rows are copied and the rest dropped.
            for (int i = 0; i < 16 && first + i < height_; ++i)
                std::memcpy(yPlane + static_cast<std::size_t>(first + i) * width_, yRows[i], width_);
            for (int i = 0; i < 8 && first / 2 + i < ch; ++i) {
                std::memcpy(uPlane + static_cast<std::size_t>(first / 2 + i) * cw, cbRows[i], cw);
                std::memcpy(vPlane + static_cast<std::size_t>(first / 2 + i) * cw, crRows[i], cw);
            }
        }
    } else {
        const int comps = s.info.output_components;
        const std::size_t rowBytes = static_cast<std::size_t>(width_) * comps;
        s.scratch.resize(2 * rowBytes);
        const bool rgb = s.info.out_color_space == JCS_RGB;
        const bool grey = comps == 1;
        while (s.info.output_scanline < s.info.output_height) {
            const int row = static_cast<int>(s.info.output_scanline);
            JSAMPROW rows[2] = {s.scratch.data(), s.scratch.data() + rowBytes};
            // Two rows at a time, so each chroma sample averages a 2x2 block;
            // an odd last row pairs with itself.
            if (jpeg_read_scanlines(&s.info, &rows[0], 1) != 1) break;
            const bool second = s.info.output_scanline < s.info.output_height;
            if (second && jpeg_read_scanlines(&s.info, &rows[1], 1) != 1) break;
            if (!second) std::memcpy(rows[1], rows[0], rowBytes);
            for (int r = 0; r < 2 && row + r < height_; ++r) {
                std::uint8_t* out = yPlane + static_cast<std::size_t>(row + r) * width_;
                const std::uint8_t* in = rows[r];
                for (int x = 0; x < width_; ++x) {
                    const std::uint8_t* p = in + static_cast<std::size_t>(x) * comps;
                    out[x] = grey ? p[0] : rgb ? Luma(p[0], p[1], p[2]) : p[0];
                }
            }
            std::uint8_t* uOut = uPlane + static_cast<std::size_t>(row / 2) * cw;
            std::uint8_t* vOut = vPlane + static_cast<std::size_t>(row / 2) * cw;
            for (int x = 0; x < cw; ++x) {
                if (grey) {
                    uOut[x] = vOut[x] = 128;
                    continue;
                }
                const int x0 = 2 * x;
                // With an odd width the last column pairs with itself: at width 5, x = 2 gives x0
                // = 4 and x1 = 4.
                const int x1 = x0 + 1 < width_ ? x0 + 1 : x0;
                int a = 0, b = 0, c2 = 0;
                for (int r = 0; r < 2; ++r) {
                    for (int xx : {x0, x1}) {
                        const std::uint8_t* p = rows[r] + static_cast<std::size_t>(xx) * comps;
                        if (rgb) {
                            b += Cb(p[0], p[1], p[2]);
                            c2 += Cr(p[0], p[1], p[2]);
                        } else {
                            b += p[1];
                            c2 += p[2];
                        }
                        ++a;
                    }
                }
                // Four samples were added, so a is 4 and a / 2 rounds to nearest: 127, 127, 128
                // and 128 add up to 510, and 512 / 4 gives 128.
                uOut[x] = static_cast<std::uint8_t>((b + a / 2) / a);
                vOut[x] = static_cast<std::uint8_t>((c2 + a / 2) / a);
            }
        }
    }
    const bool complete = s.info.output_scanline >= s.info.output_height;
    // jpeg_finish_decompress raises an error when rows are still unread, so a decode that broke
    // off goes straight to Abort.
    if (complete) jpeg_finish_decompress(&s.info);
    Abort();
    return complete;
}

// Clears displayPicture before anything can fail, because the planes it points to are about to be
// resized or overwritten. After a failure ConvertForDisplay therefore paints nothing.
bool CJpegDecoder::DecodeForDisplay() {
    if (!headerRead_) return false;
    State& s = *state_;
    s.displayPicture = PlanarPicture{};
    if (!s.rawCapable) {
        // Grey and RGB pictures: converted into the player's layout first.
        const PictureLayout layout{width_, height_};
        s.display.resize(layout.TotalSize());
        if (!Decode(s.display.data())) return false;
        s.displayPicture = PlanesOf(s.display.data(), layout);
        s.displaySampling = ChromaSampling::S420;
        return true;
    }
    if (setjmp(s.jump) != 0) {
        Abort();
        return false;
    }
    // Overrides the output form ReadHeader chose, which is raw only for 4:2:0; it has to happen
    // before jpeg_start_decompress.
    s.info.raw_data_out = TRUE;
    s.info.out_color_space = JCS_YCbCr;
    jpeg_start_decompress(&s.info);
    // Each component's rows padded to whole blocks and whole row groups;
    // libjpeg writes them in place.
    const jpeg_component_info* c = s.info.comp_info;
    const int maxV = s.info.max_v_samp_factor;
    // Rounds up to whole row groups. A 4:2:0 picture 1080 high needs (1080 + 15) / 16 = 68 groups,
    // so 1088 luma rows and 544 rows for each chroma plane.
    const std::size_t groups = (s.info.output_height + static_cast<unsigned>(maxV * DCTSIZE) - 1) /
                               static_cast<unsigned>(maxV * DCTSIZE);
    // The three planes lie one after another in a single vector; offset holds where each starts.
    std::size_t stride[3], rows[3], offset[3], total = 0;
    for (int i = 0; i < 3; ++i) {
        stride[i] = static_cast<std::size_t>(c[i].width_in_blocks) * DCTSIZE;
        rows[i] = groups * static_cast<std::size_t>(c[i].v_samp_factor) * DCTSIZE;
        offset[i] = total;
        total += stride[i] * rows[i];
    }
    s.display.resize(total);
    JSAMPROW rowPointers[3][2 * DCTSIZE];
    JSAMPARRAY planes[3] = {rowPointers[0], rowPointers[1], rowPointers[2]};
    std::size_t group = 0;
    while (s.info.output_scanline < s.info.output_height) {
        for (int i = 0; i < 3; ++i) {
            const int n = c[i].v_samp_factor * DCTSIZE;
            // Aims the row pointers at this group's place in each plane. In 4:2:0, group 1 covers
            // luma rows 16 to 31 and chroma rows 8 to 15.
            for (int r = 0; r < n; ++r)
                rowPointers[i][r] = s.display.data() + offset[i] + (group * static_cast<std::size_t>(n) + r) * stride[i];
        }
        if (jpeg_read_raw_data(&s.info, planes, static_cast<JDIMENSION>(maxV * DCTSIZE)) == 0) break;
        ++group;
    }
    const bool complete = s.info.output_scanline >= s.info.output_height;
    if (complete) jpeg_finish_decompress(&s.info);
    Abort();
    if (!complete) return false;
    PlanarPicture& p = s.displayPicture;
    p.y = s.display.data() + offset[0];
    p.u = s.display.data() + offset[1];
    p.v = s.display.data() + offset[2];
    p.yStride = static_cast<int>(stride[0]);
    // One stride serves both chroma planes, since rawCapable requires equal factors for them. The
    // padding stays in the strides, while width and height give the real picture.
    p.uvStride = static_cast<int>(stride[1]);
    p.width = width_;
    p.height = height_;
    s.displaySampling = s.rawSampling;
    return true;
}

// Uses the planes of the last successful DecodeForDisplay and leaves them as they are, so it can
// be called again for the same picture.
void CJpegDecoder::ConvertForDisplay(std::uint8_t* destination, int pitch) const {
    const State& s = *state_;
    if (s.displayPicture.y == nullptr || destination == nullptr) return;
    ConvertToRgb32Fast(s.displayPicture, YuvRange::Full, destination, pitch, s.displaySampling);
}

}  // namespace player
