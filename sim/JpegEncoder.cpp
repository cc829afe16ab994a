/*
 * Compresses an I420 picture in memory with libjpeg, feeding it one interleaved Y, Cb, Cr row at a
 * time. Width and height should be even, since the chroma planes are addressed as quarter-size
 * blocks behind the luma.
 */
#include "sim/JpegEncoder.h"

#include <cstdio>
#include <cstdlib>
// jpeglib.h needs FILE and size_t first.
#include <jpeglib.h>

namespace sim {

std::vector<std::uint8_t> EncodeJpeg(const std::uint8_t* i420, int width, int height, int quality) {
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr jerr{};
    // The standard error manager ends the process on a fatal libjpeg error, so no failure is
    // returned to the caller.
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // With a null buffer and size 0, libjpeg allocates the output itself and leaves it to the
    // caller to free.
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = static_cast<JDIMENSION>(width);
    cinfo.image_height = static_cast<JDIMENSION>(height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_YCbCr;
    jpeg_set_defaults(&cinfo);
    jpeg_set_colorspace(&cinfo, JCS_YCbCr);
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<std::uint8_t> row(static_cast<std::size_t>(width) * 3);
    const std::size_t luma = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    const std::uint8_t* u = i420 + luma;
    const std::uint8_t* v = u + luma / 4;
    while (cinfo.next_scanline < cinfo.image_height) {
        const std::size_t y = cinfo.next_scanline;
        for (std::size_t x = 0; x < static_cast<std::size_t>(width); ++x) {
            row[3 * x] = i420[y * static_cast<std::size_t>(width) + x];
            // Each chroma sample is repeated over 2 x 2 pixels; libjpeg's default 4:2:0
            // subsampling reduces them again.
            row[3 * x + 1] = u[(y / 2) * static_cast<std::size_t>(width / 2) + x / 2];
            row[3 * x + 2] = v[(y / 2) * static_cast<std::size_t>(width / 2) + x / 2];
        }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    // Buffer and size are final only after jpeg_finish_compress.
    std::vector<std::uint8_t> out(buffer, buffer + size);
    jpeg_destroy_compress(&cinfo);
    std::free(buffer);
    return out;
}

}  // namespace sim
