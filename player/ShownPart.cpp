/*
 * Works out the source rectangle in picture pixels. Each far edge is clamped to no less than its
 * near one, so the sides cannot cross.
 */
#include "player/ShownPart.h"

#include <algorithm>

namespace player {

CutClass CutClassOf(int width, int height) {
    // The larger class is tested first, since 720 x 480 would pass the Field test too; 720 x 288
    // ends as Field.
    if (width >= 720 && height >= 480) return CutClass::D1;
    if (width >= 720 && height >= 240) return CutClass::Field;
    if (width == 352 && (height == 288 || height == 240)) return CutClass::Cif;
    return CutClass::Qcif;
}

bool ShownPart(int width, int height, const std::array<int, 4>& zoom, const std::array<int, 8>& cuts,
               SurfaceRect& part) {
    if (width <= 0 || height <= 0) return false;
    if (zoom[0] != 0 && zoom[1] != 0 && zoom[2] != 0 && zoom[3] != 0) {
        // Limited to the picture: a zoom beyond it shows what there is.
        part.left = std::clamp(zoom[0], 0, width);
        part.top = std::clamp(zoom[1], 0, height);
        part.right = std::clamp(zoom[2], part.left, width);
        part.bottom = std::clamp(zoom[3], part.top, height);
        return !part.Empty();
    }
    // The class value picks a pair of counts: a 352 x 288 picture is Cif, 1, and reads cuts[2] and
    // cuts[3].
    const auto cls = static_cast<std::size_t>(CutClassOf(width, height));
    part.left = std::clamp(cuts[cls * 2], 0, width);
    part.top = 0;
    part.right = std::clamp(width - cuts[cls * 2 + 1], part.left, width);
    part.bottom = height;
    return !part.Empty();
}

}  // namespace player
