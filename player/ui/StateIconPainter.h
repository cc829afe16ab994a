#pragma once
// Pictures of the state icons, drawn with QPainter in one flat style on a
// magenta background (the colour key). Safe on any thread: it paints into a
// QImage over the surface's own pixels.

#include "player/PictureSurface.h"

namespace player {

// Creates `surface` at the icon's size and draws the icon; false for an
// unknown id.
bool PaintStateIcon(int id, CPictureSurface& surface);

}  // namespace player
