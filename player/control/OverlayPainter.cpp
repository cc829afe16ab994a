/*
 * Renders overlay texts into images ahead of time and later draws them, with rectangles and region
 * outlines, onto a picture through QPainter. The Render functions fill the images held in
 * OverlaySettings, TimeOverlay and RegionLabels, and the Paint functions read them without
 * changing them. A text, colour or size changed without rendering again therefore keeps its old
 * look on the picture.
 */
#include "player/control/OverlayPainter.h"

#include <QFont>
#include <QPainter>
#include <QPen>
#include <QStringList>

#include <cstring>
#include <ctime>

namespace player {

namespace {

// The low byte is red: 255 gives pure red, 0xFF0000 pure blue.
QColor ColorOf(std::uint32_t colorRef) {
    return QColor(static_cast<int>(colorRef & 0xFF), static_cast<int>((colorRef >> 8) & 0xFF),
                  static_cast<int>((colorRef >> 16) & 0xFF));
}

// The added 360 is half the divisor and rounds to the nearest pixel: 140 tenths give (13440 + 360)
// / 720 = 19. The lower bound of 1 is there because Qt rejects a pixel size of zero or less.
QFont FontOf(int tenths) {
    QFont font;
    // A face with the metrics of the one the hosts lay their texts out for.
    font.setFamilies(QStringList{QStringLiteral("Arial"), QStringLiteral("Liberation Sans")});
    // Tenths of a point at 96 pixels an inch.
    font.setPixelSize(std::max(1, (tenths * 96 + 360) / 720));
    return font;
}

// The position of a character here is its index in TimeOverlay::glyphs: '7' is 7, '-' is 10, ':'
// is 11 and the space is 12.
constexpr char kTimeCharacters[] = "0123456789-: ";
static_assert(sizeof kTimeCharacters - 1 == 13);

// Indexed by speed code minus one, so code 2 is "x2" and code 7 is "x0.5".
const char* const kSpeedLabels[] = {"x1", "x2", "x4", "x8", "x16", "x32", "x0.5", "x0.25", "x0.125", "x0.0625"};

// In a picture 720 wide, -176 becomes 544 and 10 stays 10.
int FromEdge(int value, int size) { return value < 0 ? value + size : value; }

}  // namespace

// An empty text gives a null image, which the painting code takes as nothing to draw.
QImage RenderText(const std::string& text, std::uint32_t color, int tenths) {
    if (text.empty()) return {};
    const QFont font = FontOf(tenths);
    const QFontMetrics metrics(font);
    const QString string = QString::fromStdString(text);
    const int width = std::max(1, metrics.horizontalAdvance(string));
    QImage image(width, std::max(1, metrics.height()), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setFont(font);
    painter.setPen(ColorOf(color));
    // drawText places the baseline at the given point, so the ascent moves the top of the letters
    // to row 0.
    painter.drawText(QPoint(0, metrics.ascent()), string);
    return image;
}

void RenderTimeGlyphs(TimeOverlay& time) {
    for (std::size_t i = 0; i < time.glyphs.size(); ++i)
        time.glyphs[i] = RenderText(std::string(1, kTimeCharacters[i]), time.color, time.fontTenths);
}

void RenderFixedTexts(OverlaySettings& settings) {
    for (std::size_t i = 0; i < settings.speedLabels.size(); ++i)
        settings.speedLabels[i] = RenderText(kSpeedLabels[i], 255, 140);
    settings.videoLossRendered = RenderText(settings.videoLossText, 255, 140);
}

void RenderRegionLabels(RegionLabels& labels, std::uint32_t color) {
    labels.color = color;
    for (std::size_t i = 0; i < labels.inColor.size(); ++i) {
        labels.inColor[i] = RenderText(std::to_string(i), color, 140);
        labels.grey[i] = RenderText(std::to_string(i), 0xDCDCDC, 140);
    }
}

void PaintRegions(QPaintDevice& picture, const std::vector<RegionOutline>& regions, const RegionLabels& labels) {
    if (regions.empty()) return;
    QPainter painter(&picture);
    const int w = picture.width(), h = picture.height();
    for (const RegionOutline& r : regions) {
        // In a 360 x 288 picture both axes halve: x 100 becomes 50.
        const int x1 = r.x1 * w / 720, x2 = r.x2 * w / 720, y1 = r.y1 * h / 576, y2 = r.y2 * h / 576;
        const std::uint32_t color = r.regionColor ? labels.color : 0xDCDCDC;
        // The mask keeps the index within the 16 labels; an index of 17 would take label 1.
        const auto& label = (r.regionColor ? labels.inColor : labels.grey)[static_cast<std::size_t>(r.index & 15)];
        if (!label.isNull()) painter.drawImage(QPoint(std::min(x1, x2), std::min(y1, y2)), label);
        QPen pen(ColorOf(color));
        pen.setWidth(std::max(1, h / 176));
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        // The corners may come in any order, so they are sorted before the rectangle is made.
        painter.drawRect(QRect(QPoint(std::min(x1, x2), std::min(y1, y2)), QPoint(std::max(x1, x2), std::max(y1, y2))));
    }
}

std::string LocalTimeText(std::uint32_t time) {
    const std::time_t t = static_cast<std::time_t>(time);
    std::tm local{};
    // localtime_r writes into the caller's own struct, so threads formatting times do not share a
    // result.
    if (::localtime_r(&t, &local) == nullptr) return {};
    char text[64];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

void PaintSnapshotItems(QPaintDevice& picture, const OverlaySettings& settings, std::uint32_t time, bool withTime) {
    QPainter painter(&picture);
    const int w = picture.width(), h = picture.height();
    for (const OsdLine& line : settings.osd) {
        if (line.enabled && !line.rendered.isNull())
            painter.drawImage(QPoint(FromEdge(line.x, w), FromEdge(line.y, h)), line.rendered);
    }
    for (const OverlayRect& r : settings.rects) {
        if (!r.enabled) continue;
        QPen pen(ColorOf(r.color));
        pen.setWidth(std::max(0, r.pen));
        pen.setJoinStyle(Qt::MiterJoin);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        // The first corner is repeated to close the outline.
        const QPoint corners[5] = {{r.x1, r.y1}, {r.x2, r.y1}, {r.x2, r.y2}, {r.x1, r.y2}, {r.x1, r.y1}};
        painter.drawPolyline(corners, 5);
    }
    if (withTime) {
        int x = FromEdge(settings.time.x, w);
        const int y = FromEdge(settings.time.y, h);
        for (char c : LocalTimeText(time)) {
            // strchr also finds the terminating zero, which would give index 13, past the last
            // glyph.
            const char* at = std::strchr(kTimeCharacters, c);
            if (at == nullptr || c == '\0') continue;
            const QImage& glyph = settings.time.glyphs[static_cast<std::size_t>(at - kTimeCharacters)];
            if (glyph.isNull()) continue;
            painter.drawImage(QPoint(x, y), glyph);
            // Glyph widths differ, so the next character starts where this one ends.
            x += glyph.width();
        }
    }
}

void PaintLiveItems(QPaintDevice& picture, const OverlaySettings& settings, int speedCode, bool videoLost) {
    const bool speed = speedCode >= 2 && speedCode <= 10;
    const bool loss = videoLost && !settings.videoLossText.empty();
    if (!speed && !loss) return;
    QPainter painter(&picture);
    const int w = picture.width(), h = picture.height();
    if (speed) {
        // A 640 x 480 picture puts the label at (42, 448), a 352 x 288 one at (30, 250).
        const bool large = w >= 640 && h >= 480;
        painter.drawImage(QPoint(large ? 42 : 30, large ? h - 32 : h - 38),
                          settings.speedLabels[static_cast<std::size_t>(speedCode - 1)]);
    }
    if (loss) painter.drawImage(QPoint(10, 10), settings.videoLossRendered);
}

}  // namespace player
