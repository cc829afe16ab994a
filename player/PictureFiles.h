#pragma once
// Saving a shown picture (RGB32 rows: B, G, R, unused) as a file: BMP
// (24-bit, bottom-up, as every viewer reads it) or JPEG through libjpeg.

#include <cstdint>
#include <string>

namespace player {

bool SaveBmp(const std::string& path, const std::uint8_t* bgrx, int width, int height, int pitch);
bool SaveJpeg(const std::string& path, const std::uint8_t* bgrx, int width, int height, int pitch, int quality = 90);

}  // namespace player
