#pragma once
// View arithmetic of an e-map: which part of a map picture a window shows,
// where icons land, and how the zoom tools, the wheel and the view commands
// move the view. Shared by the recording server's e-map editor and the
// client's e-map view, so both draw a map the same way. No Qt here.
//
// W×H is the picture size in picture pixels, CW×CH the window's client size.
// The zoom z is picture pixels per screen pixel (larger shows more). Halves of
// integer sizes are integer divisions taken first; T() truncates toward zero.
// An empty client area (CW or CH 0 or less) draws nothing, keeps the zoom and
// the centre, maps every point to (-1, -1) and hits nothing.

#include <cstdint>
#include <optional>

namespace common {

// A centre below this is unset: the next drawing fits the whole picture.
constexpr std::int32_t kEMapCentreUnset = -100000;

struct EMapViewState {
    double zoom = 1.0;
    std::int32_t centreX = -100001;
    std::int32_t centreY = -100001;

    friend bool operator==(const EMapViewState&, const EMapViewState&) = default;
};

// The picture part a drawing shows: (left, top, width, height) in picture
// pixels, stretched onto the whole client area.
struct EMapSourceRect {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;

    friend bool operator==(const EMapSourceRect&, const EMapSourceRect&) = default;
};

struct EMapPoint {
    std::int32_t x = 0;
    std::int32_t y = 0;

    friend bool operator==(const EMapPoint&, const EMapPoint&) = default;
};

// Inclusive-exclusive box in picture pixels.
struct EMapBox {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;

    bool Contains(std::int32_t x, std::int32_t y) const { return x >= left && x < right && y >= top && y < bottom; }
};

// Where the picture itself goes when a source rectangle reaches past it (a
// picture narrower or lower than the window): the part inside the picture
// and its place in the client area at the drawing's scale, so icons stay on
// their points and the background fills the rest.
struct EMapBlit {
    std::int32_t sourceX = 0, sourceY = 0, sourceWidth = 0, sourceHeight = 0;
    double targetX = 0, targetY = 0, targetWidth = 0, targetHeight = 0;
};

inline bool EMapClientEmpty(std::int32_t cw, std::int32_t ch) { return cw <= 0 || ch <= 0; }

// One drawing's view: fits an unset centre (step 1), clamps the centre so the
// picture covers the window where it can, and stores the clamped centre.
// Returns nothing for an empty client area (state unchanged).
std::optional<EMapSourceRect> EMapPrepareDrawing(EMapViewState& view, std::int32_t w, std::int32_t h, std::int32_t cw,
                                                 std::int32_t ch);

// The part of the picture to copy and where, for a prepared drawing.
EMapBlit EMapPictureBlit(const EMapSourceRect& source, std::int32_t w, std::int32_t h, std::int32_t cw,
                         std::int32_t ch);

// The screen point of an icon's top-left corner (its point sits 10 right and
// 9 down of it), or nothing when the item is not drawn.
std::optional<EMapPoint> EMapIconPoint(const EMapSourceRect& source, double zoom, std::int32_t w, std::int32_t h,
                                       std::int32_t x, std::int32_t y);

// Picture coordinates of a client point: -1 past the right or bottom edge,
// negative values left of or above the picture kept; (-1, -1) for an empty
// client area.
EMapPoint EMapScreenToMap(const EMapViewState& view, std::int32_t w, std::int32_t h, std::int32_t cw,
                          std::int32_t ch, std::int32_t px, std::int32_t py);

// The picture box of the ±8 screen pixels around a client point; nothing for
// an empty client area.
std::optional<EMapBox> EMapHitBox(const EMapViewState& view, std::int32_t cw, std::int32_t ch, std::int32_t px,
                                  std::int32_t py);

// A band drawn from down to up in tool mode 1 (zoom in) or 2 (zoom out).
// Changes nothing unless the pointer moved on both axes.
void EMapBandZoom(EMapViewState& view, int mode, std::int32_t w, std::int32_t h, std::int32_t cw, std::int32_t ch,
                  EMapPoint down, EMapPoint up);

// Tool mode 3: the picture follows the pointer from last to now.
void EMapPan(EMapViewState& view, EMapPoint last, EMapPoint now);

// A wheel turn: a positive delta zooms in (down to 0.1), any other out (up to 10).
double EMapWheelZoom(double zoom, int delta);

// One picture pixel per screen pixel, the picture's top-left corner at the
// window's (before the drawing's clamp).
void EMapOriginalSize(EMapViewState& view, std::int32_t cw, std::int32_t ch);

// The whole picture in the window; nothing for an empty client area or picture.
void EMapFitToWindow(EMapViewState& view, std::int32_t w, std::int32_t h, std::int32_t cw, std::int32_t ch);

// Icon strip indexes: a camera, a group, the pin of a map of that level
// (levels outside 1..4 take the nearest pin, so a bad stored level never draws
// a camera or group icon).
constexpr int kEMapCameraIcon = 13;
constexpr int kEMapGroupIcon = 16;
int EMapPinIcon(std::int32_t level);

}  // namespace common
