#pragma once
// The part of a decoded picture the control shows: the host's zoom
// rectangle when all four of its values are set, else the whole height cut
// on the left and right by the counts of the picture's size class.

#include "player/PictureSurface.h"

#include <array>

namespace player {

// Size classes of the cut counts, in the order of the host's arguments.
enum class CutClass { D1 = 0, Cif = 1, Field = 2, Qcif = 3 };
CutClass CutClassOf(int width, int height);

// `cuts`: left and right counts for D1, CIF, FIELD and QCIF. False when the
// result would be empty.
bool ShownPart(int width, int height, const std::array<int, 4>& zoom, const std::array<int, 8>& cuts,
               SurfaceRect& part);

}  // namespace player
