#pragma once
// The server's tree and e-map icons, drawn in one flat style: 19 images of
// 20x18 side by side. E-map indexes: camera 13, group 16, the pin of a map
// of level L at L x 3 - 2 (1, 4, 7, 10) and the pin of a new child below a
// map of level L at L x 3 + 1.

#include <QPixmap>

namespace server {

QPixmap DeviceTreeImages();
QPixmap EMapIconImages();
// One 20x18 image; the index is held to 0..18.
QPixmap EMapIcon(int index);

}  // namespace server
