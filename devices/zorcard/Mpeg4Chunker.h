#pragma once
// Cuts an MPEG-4 Part 2 elementary stream into decoding units: the headers in
// front of a picture (VOS, VO, VOL, GOV, user data) together with that
// picture, ending where the next picture or header starts. The decoder gets
// one unit per call and the AVI export writes one chunk per unit.

#include <cstddef>
#include <cstdint>

namespace zorcard {

// The length of the unit at the start of data, or 0 when its end is not in
// the bytes yet (atEnd: the bytes are all there is, the rest is the unit).
std::size_t NextMpeg4Unit(const std::uint8_t* data, std::size_t size, bool atEnd);
// True when the unit holds a video object layer header.
bool Mpeg4UnitHasLayer(const std::uint8_t* data, std::size_t size);
// The coding type of the unit's picture: 0 I, 1 P, 2 B, 3 S; -1 without one.
int Mpeg4UnitPictureType(const std::uint8_t* data, std::size_t size);

}  // namespace zorcard
