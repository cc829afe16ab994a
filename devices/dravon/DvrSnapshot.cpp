/*
 * Builds the final snapshot name and turns a bottom-up picture of three bytes per pixel into the
 * top-down one of four that the JPEG writer is given.
 */
#include "devices/dravon/DvrSnapshot.h"

#include <algorithm>
#include <cctype>

#include "player/PictureFiles.h"

namespace dravon {

std::string DvrSnapshotPath(const std::string& path) {
    std::string out;
    out.reserve(path.size() + 4);
    for (std::size_t i = 0; i < path.size(); ++i) {
        // At a pair the index moves on to the second backslash, so one is kept: four in a row
        // become two.
        if (path[i] == '\\' && i + 1 < path.size() && path[i + 1] == '\\') ++i;
        out.push_back(path[i]);
    }
    std::string tail = out.size() >= 4 ? out.substr(out.size() - 4) : out;
    std::transform(tail.begin(), tail.end(), tail.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    if (tail != ".jpg") out += ".jpg";
    return out;
}

bool SaveDvrJpeg(const std::uint8_t* bgr, int width, int height, const std::string& path) {
    // The side limit keeps the buffer within 16384 × 16384 × 4 bytes, 1 GiB.
    if (!bgr || width <= 0 || height <= 0 || width > 16384 || height > 16384) return false;
    std::vector<std::uint8_t> bgrx(std::size_t(width) * std::size_t(height) * 4);
    for (int y = 0; y < height; ++y) {
        // Rows are flipped: with height 3, output row 0 reads input row 2.
        const std::uint8_t* in = bgr + std::size_t(height - 1 - y) * std::size_t(width) * 3;
        std::uint8_t* out = bgrx.data() + std::size_t(y) * std::size_t(width) * 4;
        for (int x = 0; x < width; ++x) {
            out[4 * x] = in[3 * x];
            out[4 * x + 1] = in[3 * x + 1];
            out[4 * x + 2] = in[3 * x + 2];
            out[4 * x + 3] = 0;
        }
    }
    return player::SaveJpeg(DvrSnapshotPath(path), bgrx.data(), width, height, width * 4);
}

}  // namespace dravon
