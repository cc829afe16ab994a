/*
 * Writes a 32-bit picture out as a 24-bit BMP or a JPEG, dropping the fourth byte of each pixel.
 * Both savers refuse a null picture and sides outside 1 to 16384, then hand WriteWhole a callback
 * that fills an open file. SaveBmp builds the complete file in memory first, while SaveJpeg
 * converts and compresses row by row. WriteWhole owns the temporary file, and its result is the
 * saver's result.
 */
#include "player/PictureFiles.h"

#include <cstdio>
#include <jpeglib.h>
#include <unistd.h>

#include <memory>
#include <vector>

namespace player {

namespace {

// Matters only when the callback leaves by an exception, such as a failed allocation. On the
// normal path WriteWhole releases the file and closes it by hand.
struct FileCloser {
    void operator()(std::FILE* f) const {
        if (f != nullptr) std::fclose(f);
    }
};

// The picture is written under a temporary name beside its own and renamed
// when whole: whoever watches the folder never reads half a picture, and a
// write that fails leaves nothing under the picture's name.
template <class Write>
bool WriteWhole(const std::string& path, Write&& write) {
    const std::string part = path + ".part";
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(part.c_str(), "wb"));
    if (!file) return false;
    const bool written = write(file.get()) && std::ferror(file.get()) == 0;
    // fclose flushes the last buffered bytes and can fail there, for example on a full disk, so
    // its result counts. It must also come before the rename, or the final name could show a file
    // that is not yet complete.
    const bool closed = std::fclose(file.release()) == 0;
    if (!written || !closed || std::rename(part.c_str(), path.c_str()) != 0) {
        ::unlink(part.c_str());
        return false;
    }
    return true;
}

// Little-endian whatever the host's byte order: 0x1234 goes out as 34 12.
void Put16(std::vector<std::uint8_t>& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void Put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

}  // namespace

bool SaveBmp(const std::string& path, const std::uint8_t* bgrx, int width, int height, int pitch) {
    if (bgrx == nullptr || width <= 0 || height <= 0 || width > 16384 || height > 16384) return false;
    // BMP rows are padded to a multiple of 4 bytes: width 5 has 15 bytes of colour, and 15 + 3 =
    // 18 is masked down to 16.
    const std::uint32_t row = (static_cast<std::uint32_t>(width) * 3 + 3) & ~3u;
    // The size limit keeps this within 32 bits: at most 49152 * 16384 = 805306368.
    const std::uint32_t imageSize = row * static_cast<std::uint32_t>(height);
    std::vector<std::uint8_t> out;
    out.reserve(54 + imageSize);
    // BITMAPFILEHEADER (14 bytes) and BITMAPINFOHEADER (40 bytes).
    out.push_back('B');
    out.push_back('M');
    Put32(out, 54 + imageSize);
    Put32(out, 0);
    // The pixels start right after the two headers, 14 + 40 bytes in.
    Put32(out, 54);
    Put32(out, 40);
    Put32(out, static_cast<std::uint32_t>(width));
    Put32(out, static_cast<std::uint32_t>(height));  // positive: bottom-up rows
    Put16(out, 1);
    Put16(out, 24);
    Put32(out, 0);  // BI_RGB
    Put32(out, imageSize);
    Put32(out, 3780);  // 96 dpi
    Put32(out, 3780);
    Put32(out, 0);
    Put32(out, 0);
    // The source has its top row first, so it is walked backwards to match the positive height in
    // the header.
    for (int y = height - 1; y >= 0; --y) {
        const std::uint8_t* p = bgrx + static_cast<std::size_t>(y) * static_cast<std::size_t>(pitch);
        for (int x = 0; x < width; ++x, p += 4) {
            out.push_back(p[0]);
            out.push_back(p[1]);
            out.push_back(p[2]);
        }
        for (std::uint32_t pad = static_cast<std::uint32_t>(width) * 3; pad < row; ++pad) out.push_back(0);
    }
    return WriteWhole(path, [&](std::FILE* file) { return std::fwrite(out.data(), 1, out.size(), file) == out.size(); });
}

bool SaveJpeg(const std::string& path, const std::uint8_t* bgrx, int width, int height, int pitch, int quality) {
    if (bgrx == nullptr || width <= 0 || height <= 0 || width > 16384 || height > 16384) return false;
    return WriteWhole(path, [&](std::FILE* file) {
        jpeg_compress_struct info{};
        jpeg_error_mgr errors{};
        // Set before jpeg_create_compress, which may already report errors through it.
        info.err = jpeg_std_error(&errors);
        // libjpeg's default error exit ends the process; a compressor given
        // whole, valid rows only meets write errors, which ferror reports.
        jpeg_create_compress(&info);
        jpeg_stdio_dest(&info, file);
        info.image_width = static_cast<JDIMENSION>(width);
        info.image_height = static_cast<JDIMENSION>(height);
        info.input_components = 3;
        info.in_color_space = JCS_RGB;
        // The defaults depend on in_color_space, so they come after it, and the quality comes
        // after them because they would reset it.
        jpeg_set_defaults(&info);
        jpeg_set_quality(&info, quality, TRUE);
        jpeg_start_compress(&info, TRUE);
        std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width) * 3);
        // jpeg_write_scanlines advances next_scanline, which both ends the loop and picks the
        // source row.
        while (info.next_scanline < info.image_height) {
            const std::uint8_t* p = bgrx + static_cast<std::size_t>(info.next_scanline) * static_cast<std::size_t>(pitch);
            for (int x = 0; x < width; ++x, p += 4) {
                // JCS_RGB wants red first, so the B, G, R order of the source is swapped here.
                rgb[static_cast<std::size_t>(x) * 3] = p[2];
                rgb[static_cast<std::size_t>(x) * 3 + 1] = p[1];
                rgb[static_cast<std::size_t>(x) * 3 + 2] = p[0];
            }
            JSAMPROW rows[1] = {rgb.data()};
            jpeg_write_scanlines(&info, rows, 1);
        }
        // Writes the remaining compressed data, so it has to run before the compressor is
        // destroyed. The file itself stays open for WriteWhole to check and close.
        jpeg_finish_compress(&info);
        jpeg_destroy_compress(&info);
        return true;
    });
}

}  // namespace player
