#pragma once
// The icon strips of the device tree and the e-map views, drawn (the program
// ships no image files). Each strip is a row of equal images on a transparent
// background; image i starts at x = i * image width.

#include <QPixmap>

namespace server {

// Strip 131: six 16x16 images. 0 monitor (camera tree root), 1 monitor with a
// split screen (group), 2 grey camera (idle), 3 camera with a blue play mark
// (connected), 4 camera with a red dot (recording), 5 camera with a red cross.
QPixmap DeviceTreeImages();

// Strip 255: nineteen 20x18 images. 0 a blue pin (e-map root); for map level L
// 1..4: L*3-2 a blue, L*3-1 a green and L*3 a red pin marked L; 13..15 a blue,
// green and red camera; 16..18 a blue, green and red monitor (a group).
QPixmap EMapIconImages();

// One 20x18 image of strip 255; index clamped to 0..18.
QPixmap EMapIcon(int index);

inline constexpr int kDeviceTreeImageSide = 16;
inline constexpr int kDeviceTreeImageCount = 6;
inline constexpr int kEMapIconWidth = 20;
inline constexpr int kEMapIconHeight = 18;
inline constexpr int kEMapIconCount = 19;

}  // namespace server
