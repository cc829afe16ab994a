#pragma once
// E-map pictures on disk: reading one the operator chose or the store holds,
// with its size checked before it is decoded, and storing one as the map's
// JPEG file, written whole or not at all.

#include <QImage>

#include <cstdint>
#include <string>

namespace server {

struct EMapPictureLimits {
    // The remote clients get pictures up to this size (GetEMaps' cap).
    std::uint64_t maxFileBytes = 64ull * 1024 * 1024;
    int maxSide = 16384;
    std::int64_t maxPixels = 64ll * 1024 * 1024;
};

// Reads a picture in any format Qt knows. A missing, unreadable, too large
// or undecodable file gives a null image and the reason in `error`.
QImage ReadEMapPicture(const std::string& path, std::string& error, const EMapPictureLimits& limits = {});

// Stores `picture` as the JPEG file `target`: the folder is made first, the
// data goes to a temporary file beside the target and is renamed over it, so
// an old picture stays whole when anything fails. False with the reason.
bool WriteEMapPicture(const QImage& picture, const std::string& target, std::string& error);

}  // namespace server
