#pragma once
// What the control draws over each picture: six text lines, five
// rectangles, the time, the playback speed and the video-loss text. The
// settings are plain values the UI thread sets; the player thread paints a
// copy taken under the control's lock. Texts are rendered into images on the
// UI thread (fonts are not usable from other threads on every platform); the
// player thread only copies pixels.

#include <QImage>
#include <QPaintDevice>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace player {

struct OsdLine {
    bool enabled = false;
    int x = 0, y = 0;            // negative: from the right or bottom edge
    std::uint32_t color = 255;   // 0x00BBGGRR
    int fontTenths = 140;        // tenths of a point
    std::string text;
    QImage rendered;             // the text, made by RenderText
    int renderedTenths = 0;      // the size `rendered` was made at (0: fontTenths)
};

struct OverlayRect {
    bool enabled = false;
    std::uint32_t color = 0;
    int pen = 0;
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};

struct TimeOverlay {
    bool enabled = false;
    int x = -176, y = 10;
    std::uint32_t color = 255;
    int fontTenths = 140;
    // The characters of a time text ("0".."9", "-", ":", " "), rendered.
    std::array<QImage, 13> glyphs;
};

struct OverlaySettings {
    std::array<OsdLine, 6> osd;
    std::array<OverlayRect, 5> rects;
    TimeOverlay time;
    std::string videoLossText;
    QImage videoLossRendered;
    std::array<QImage, 10> speedLabels;  // speed codes 1..10
};

// A motion region to outline, in reference units (720 x 576).
struct RegionOutline {
    int index;
    int x1, y1, x2, y2;
    bool regionColor;  // else light grey
};
struct RegionLabels {
    std::uint32_t color = 255;
    std::array<QImage, 16> inColor;
    std::array<QImage, 16> grey;
};
// UI thread: the region numbers in the region colour and in grey.
void RenderRegionLabels(RegionLabels& labels, std::uint32_t color);
// The outlines scaled to the picture, with their numbers at the top left.
void PaintRegions(QPaintDevice& picture, const std::vector<RegionOutline>& regions, const RegionLabels& labels);

// UI thread: a text on a transparent background in a colour (0x00BBGGRR) and
// size (tenths of a point at 96 dpi), "Arial" or a face with its metrics.
QImage RenderText(const std::string& text, std::uint32_t color, int tenths);
// UI thread: fills the time glyphs for the time's colour and size.
void RenderTimeGlyphs(TimeOverlay& time);
// UI thread: the speed labels and the video-loss text.
void RenderFixedTexts(OverlaySettings& settings);

// The painting functions draw on the picture (a QImage; any paint device,
// so tests can record what is drawn).
// The items a snapshot holds: text lines, rectangles and, when `withTime`,
// the time of `time` (local time).
void PaintSnapshotItems(QPaintDevice& picture, const OverlaySettings& settings, std::uint32_t time, bool withTime);
// The items after the snapshot: the speed label for speed codes 2..10 and the
// video-loss text when the video is lost.
void PaintLiveItems(QPaintDevice& picture, const OverlaySettings& settings, int speedCode, bool videoLost);

// "%Y-%m-%d %H:%M:%S" of a time in the local time zone.
std::string LocalTimeText(std::uint32_t time);

}  // namespace player
