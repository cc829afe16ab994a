/*
 * Works out which part of a picture a window shows, converts points between picture and screen,
 * and applies the zoom, pan and fit commands to an EMapViewState. The commands change only zoom
 * and centre and may leave the centre out of bounds; EMapPrepareDrawing then clamps it, writes it
 * back and returns the source rectangle that EMapPictureBlit and EMapIconPoint need.
 * EMapScreenToMap and EMapHitBox use the stored state instead, so they match the screen once a
 * drawing has stored its centre.
 */
#include "common/EMapView.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace common {
namespace {

// Truncation toward zero; values past the int32 range saturate instead of
// being undefined (a stored centre can be anything a peer wrote).
std::int32_t T(double value) {
    // Casting NaN to an integer would be undefined.
    if (std::isnan(value)) return 0;
    constexpr double lowest = std::numeric_limits<std::int32_t>::min();
    constexpr double highest = std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(std::clamp(std::trunc(value), lowest, highest));
}

// Sums of saturated values stay in range as 64-bit and are cut back.
std::int32_t Cut(std::int64_t value) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
}

bool ZoomUsable(double zoom) { return std::isfinite(zoom) && zoom > 0; }

// Steps 3 and 4 of a drawing for one axis: size is W or H, client CW or CH.
void ClampAxis(std::int32_t size, std::int32_t client, double zoom, std::int32_t& centre, std::int32_t& start) {
    const std::int32_t halfSpan = T(client / 2 * zoom);
    const std::int32_t span = T(client * zoom);
    start = Cut(std::int64_t{centre} - halfSpan);
    // The picture takes fewer screen pixels than the client area. Its middle is tried first, but a
    // negative start is moved to 0, so the picture lies against the left or top edge: size 300 and
    // client 400 at zoom 1 give start -50, then start 0 and centre 200.
    if (T(size / zoom) < client) {
        centre = size / 2;
        start = Cut(std::int64_t{size / 2} - halfSpan);
        if (start < 0) {
            centre = halfSpan;
            start = 0;
        }
        return;
    }
    if (start < 0) {
        centre = halfSpan;
        start = 0;
    }
    // Keeps the far edge of the view on the picture: size 1000, client 400, zoom 1 and centre 950
    // give start 750, which becomes start 600 and centre 800.
    if (std::int64_t{start} + span > size) {
        centre = Cut(std::int64_t{size} - T(client * zoom * 0.5));
        start = Cut(std::int64_t{size} - span);
    }
}

}  // namespace

std::optional<EMapSourceRect> EMapPrepareDrawing(EMapViewState& view, std::int32_t w, std::int32_t h,
                                                 std::int32_t cw, std::int32_t ch) {
    if (EMapClientEmpty(cw, ch) || w <= 0 || h <= 0) return std::nullopt;
    // One unset axis is enough to refit both. The larger ratio shows the whole picture: 2000x1000
    // in a 500x500 window gives max(4, 2) = 4.
    if (view.centreX < kEMapCentreUnset || view.centreY < kEMapCentreUnset) {
        view.centreX = w / 2;
        view.centreY = h / 2;
        view.zoom = std::max(static_cast<double>(w) / cw, static_cast<double>(h) / ch);
    }
    // Checked after the fit, which replaces a bad stored zoom.
    if (!ZoomUsable(view.zoom)) return std::nullopt;
    EMapSourceRect source;
    ClampAxis(w, cw, view.zoom, view.centreX, source.left);
    ClampAxis(h, ch, view.zoom, view.centreY, source.top);
    source.width = T(cw * view.zoom);
    source.height = T(ch * view.zoom);
    return source;
}

EMapBlit EMapPictureBlit(const EMapSourceRect& source, std::int32_t w, std::int32_t h, std::int32_t cw,
                         std::int32_t ch) {
    EMapBlit blit;
    if (source.width <= 0 || source.height <= 0 || EMapClientEmpty(cw, ch)) return blit;
    // Intersects the source with the picture, in 64 bits so the right edge cannot overflow. A
    // source 400 wide from 0 over a picture 300 wide copies 300 pixels; in a 400 wide window 100
    // stay background.
    const std::int64_t x0 = std::max<std::int64_t>(source.left, 0);
    const std::int64_t y0 = std::max<std::int64_t>(source.top, 0);
    const std::int64_t x1 = std::min<std::int64_t>(std::int64_t{source.left} + source.width, w);
    const std::int64_t y1 = std::min<std::int64_t>(std::int64_t{source.top} + source.height, h);
    if (x1 <= x0 || y1 <= y0) return blit;
    // The client area stands for exactly the source rectangle, as when it
    // lies inside the picture; the part past the picture stays background.
    const double scaleX = static_cast<double>(cw) / source.width;
    const double scaleY = static_cast<double>(ch) / source.height;
    blit.sourceX = static_cast<std::int32_t>(x0);
    blit.sourceY = static_cast<std::int32_t>(y0);
    blit.sourceWidth = static_cast<std::int32_t>(x1 - x0);
    blit.sourceHeight = static_cast<std::int32_t>(y1 - y0);
    blit.targetX = static_cast<double>(x0 - source.left) * scaleX;
    blit.targetY = static_cast<double>(y0 - source.top) * scaleY;
    blit.targetWidth = static_cast<double>(x1 - x0) * scaleX;
    blit.targetHeight = static_cast<double>(y1 - y0) * scaleY;
    return blit;
}

std::optional<EMapPoint> EMapIconPoint(const EMapSourceRect& source, double zoom, std::int32_t w, std::int32_t h,
                                       std::int32_t x, std::int32_t y) {
    if (!ZoomUsable(zoom) || x > w || y > h) return std::nullopt;
    if (x < source.left || std::int64_t{x} >= std::int64_t{source.left} + source.width) return std::nullopt;
    if (y < source.top || std::int64_t{y} >= std::int64_t{source.top} + source.height) return std::nullopt;
    // The distance from the source corner divided by the zoom is the screen position: x 150 with
    // left 100 and zoom 2 lands at 25, so the icon starts at 15.
    return EMapPoint{Cut(std::int64_t{T((std::int64_t{x} - source.left) / zoom)} - 10),
                     Cut(std::int64_t{T((std::int64_t{y} - source.top) / zoom)} - 9)};
}

EMapPoint EMapScreenToMap(const EMapViewState& view, std::int32_t w, std::int32_t h, std::int32_t cw,
                          std::int32_t ch, std::int32_t px, std::int32_t py) {
    if (EMapClientEmpty(cw, ch) || !ZoomUsable(view.zoom)) return {-1, -1};
    EMapPoint p;
    // For px 0 this is the drawing's own start before its edge clamps. Centre 500, client 400,
    // zoom 2 and px 100 give 500 - 200 = 300.
    p.x = Cut(std::int64_t{view.centreX} - T((std::int64_t{cw / 2} - px) * view.zoom));
    p.y = Cut(std::int64_t{view.centreY} - T((std::int64_t{ch / 2} - py) * view.zoom));
    if (p.x > w) p.x = -1;
    if (p.y > h) p.y = -1;
    return p;
}

std::optional<EMapBox> EMapHitBox(const EMapViewState& view, std::int32_t cw, std::int32_t ch, std::int32_t px,
                                  std::int32_t py) {
    if (EMapClientEmpty(cw, ch) || !ZoomUsable(view.zoom)) return std::nullopt;
    // A positive offset moves the edge left or up. With p in the window's middle, centre 500 and
    // zoom 2, the edges are 484 and 516.
    const auto at = [&](std::int32_t centre, std::int32_t client, std::int32_t p, int offset) {
        return Cut(std::int64_t{centre} - T((std::int64_t{client / 2} - p + offset) * view.zoom));
    };
    return EMapBox{at(view.centreX, cw, px, 8), at(view.centreY, ch, py, 8), at(view.centreX, cw, px, -8),
                   at(view.centreY, ch, py, -8)};
}

void EMapBandZoom(EMapViewState& view, int mode, std::int32_t w, std::int32_t h, std::int32_t cw, std::int32_t ch,
                  EMapPoint down, EMapPoint up) {
    if ((mode != 1 && mode != 2) || EMapClientEmpty(cw, ch) || !ZoomUsable(view.zoom)) return;
    // A band without width or height would mean a division by zero below.
    if (up.x == down.x || up.y == down.y) return;
    const double zoom = view.zoom;
    view.centreX = Cut(std::int64_t{view.centreX} + T(((std::int64_t{down.x} + up.x - cw) / 2) * zoom));
    view.centreY = Cut(std::int64_t{view.centreY} + T(((std::int64_t{down.y} + up.y - ch) / 2) * zoom));
    const double dx = static_cast<double>(std::int64_t{up.x} - down.x);
    const double dy = static_cast<double>(std::int64_t{up.y} - down.y);
    // The axis on which the band is larger relative to the picture size sets the ratio to the
    // client size. With a 1000x1000 picture, a 400x400 client and a 100x50 band the ratio is 100 /
    // 400 = 0.25, so zoom 2 becomes 0.5 in mode 1 and 8 in mode 2.
    const double ratio = std::fabs(h / dy) < std::fabs(w / dx) ? std::fabs(dy / ch) : std::fabs(dx / cw);
    if (mode == 1) {
        view.zoom = std::max(zoom * ratio, 0.1);
    } else if (ratio > 0) {  // a zero ratio would make the scale infinite
        view.zoom = std::min(zoom / ratio, 10.0);
    }
}

void EMapPan(EMapViewState& view, EMapPoint last, EMapPoint now) {
    if (!ZoomUsable(view.zoom)) return;
    // Subtracted because the picture follows the pointer: 10 pixels to the right at zoom 2 lower
    // centreX by 20.
    view.centreX = Cut(std::int64_t{view.centreX} - T((std::int64_t{now.x} - last.x) * view.zoom));
    view.centreY = Cut(std::int64_t{view.centreY} - T((std::int64_t{now.y} - last.y) * view.zoom));
}

double EMapWheelZoom(double zoom, int delta) {
    // The factor is 1 / 1.2, so a turn in and a turn out cancel within the limits, apart from
    // rounding.
    if (delta > 0) return std::max(zoom * 0.8333333333333334, 0.1);
    return std::min(zoom * 1.2, 10.0);
}

void EMapOriginalSize(EMapViewState& view, std::int32_t cw, std::int32_t ch) {
    view.zoom = 1.0;
    // At zoom 1 this centre makes the next drawing start at 0.
    view.centreX = cw / 2;
    view.centreY = ch / 2;
}

void EMapFitToWindow(EMapViewState& view, std::int32_t w, std::int32_t h, std::int32_t cw, std::int32_t ch) {
    if (EMapClientEmpty(cw, ch) || w <= 0 || h <= 0) return;
    view.zoom = std::max(static_cast<double>(w) / cw, static_cast<double>(h) / ch);
    view.centreX = w / 2;
    view.centreY = h / 2;
}

// Levels 1 to 4 give 1, 4, 7 and 10.
int EMapPinIcon(std::int32_t level) { return std::clamp<std::int32_t>(level, 1, 4) * 3 - 2; }

}  // namespace common
