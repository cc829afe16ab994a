/*
 * Keeps the rectangle of picture pixels on show and works out a new one when the operator zooms,
 * reduces or moves. PictureX and PictureY turn a window point into picture coordinates through
 * shown_, and Place turns a wanted centre and size into a legal rectangle that replaces shown_.
 * Points therefore have to be mapped before Place runs.
 */
#include "outside/pelvane/PictureZoom.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace outside {

void CPictureZoom::SetPictureSize(int width, int height) {
    width = std::max(width, 0);
    height = std::max(height, 0);
    // A repeated report of the same size must not undo the operator's zoom.
    if (width == pictureWidth_ && height == pictureHeight_) return;
    pictureWidth_ = width;
    pictureHeight_ = height;
    shown_ = Whole();
}

void CPictureZoom::SetWindowSize(int width, int height) {
    // At least 1, because the mappings divide by the window size.
    windowWidth_ = std::max(width, 1);
    windowHeight_ = std::max(height, 1);
}

double CPictureZoom::PictureX(int x) const {
    return shown_.left + static_cast<double>(x) * shown_.Width() / windowWidth_;
}

double CPictureZoom::PictureY(int y) const {
    return shown_.top + static_cast<double>(y) * shown_.Height() / windowHeight_;
}

void CPictureZoom::Place(double cx, double cy, int width, int height) {
    // With a side of 1 or less the clamps below would get an upper bound under their lower bound
    // of 1, which std::clamp does not allow.
    if (pictureWidth_ <= 1 || pictureHeight_ <= 1) return;
    // A zoomed part keeps column and row 0 out (see the header), so it is at
    // most one pixel narrower and lower than the picture.
    if (width >= pictureWidth_ && height >= pictureHeight_) {
        shown_ = Whole();
        return;
    }
    width = std::clamp(width, 1, pictureWidth_ - 1);
    height = std::clamp(height, 1, pictureHeight_ - 1);
    const int left = std::clamp(static_cast<int>(std::lround(cx - width / 2.0)), 1, pictureWidth_ - width);
    const int top = std::clamp(static_cast<int>(std::lround(cy - height / 2.0)), 1, pictureHeight_ - height);
    shown_ = {left, top, left + width, top + height};
}

void CPictureZoom::ZoomInAt(int x, int y) {
    // The floor drops to the picture's own side when that is under kMinimumSide. Example: a whole
    // 640x480 picture in a 320x240 window, clicked at (80, 60), gives centre (160, 120) and size
    // 320x240; left and top come out as 0 and are raised to 1, so {1, 1, 321, 241} is shown.
    const int width = std::max(shown_.Width() / 2, std::min(kMinimumSide, pictureWidth_));
    const int height = std::max(shown_.Height() / 2, std::min(kMinimumSide, pictureHeight_));
    Place(PictureX(x), PictureY(y), width, height);
}

void CPictureZoom::ZoomInTo(int x0, int y0, int x1, int y1) {
    if (std::abs(x1 - x0) < 4 || std::abs(y1 - y0) < 4) {
        ZoomInAt(x1, y1);
        return;
    }
    const double left = PictureX(std::min(x0, x1)), right = PictureX(std::max(x0, x1));
    const double top = PictureY(std::min(y0, y1)), bottom = PictureY(std::max(y0, y1));
    const int width =
        std::max(static_cast<int>(std::lround(right - left)), std::min(kMinimumSide, pictureWidth_));
    const int height =
        std::max(static_cast<int>(std::lround(bottom - top)), std::min(kMinimumSide, pictureHeight_));
    Place((left + right) / 2, (top + bottom) / 2, width, height);
}

void CPictureZoom::ZoomOutAt(int x, int y) {
    Place(PictureX(x), PictureY(y), shown_.Width() * 2, shown_.Height() * 2);
}

void CPictureZoom::MoveBy(int dx, int dy) {
    if (!Zoomed()) return;
    const double cx =
        (shown_.left + shown_.right) / 2.0 - static_cast<double>(dx) * shown_.Width() / windowWidth_;
    const double cy =
        (shown_.top + shown_.bottom) / 2.0 - static_cast<double>(dy) * shown_.Height() / windowHeight_;
    Place(cx, cy, shown_.Width(), shown_.Height());
}

}  // namespace outside
