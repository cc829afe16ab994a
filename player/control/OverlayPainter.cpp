#include "player/control/OverlayPainter.h"

#include <QFont>
#include <QPainter>
#include <QPen>
#include <QStringList>

#include <ctime>

namespace player {

namespace {

QColor ColorOf(std::uint32_t colorRef) {
    return QColor(static_cast<int>(colorRef & 0xFF), static_cast<int>((colorRef >> 8) & 0xFF),
                  static_cast<int>((colorRef >> 16) & 0xFF));
}

QFont FontOf(int tenths) {
    QFont font;
    // A face with the metrics of the one the hosts lay their texts out for.
    font.setFamilies(QStringList{QStringLiteral("Arial"), QStringLiteral("Liberation Sans")});
    // Tenths of a point at 96 pixels an inch.
    font.setPixelSize(std::max(1, (tenths * 96 + 360) / 720));
    return font;
}

// Text with its top-left corner at (x, y), transparent background.
void Text(QPainter& painter, int x, int y, std::uint32_t color, int tenths, const std::string& text) {
    painter.setFont(FontOf(tenths));
    painter.setPen(ColorOf(color));
    const QFontMetrics metrics(painter.font());
    painter.drawText(QPoint(x, y + metrics.ascent()), QString::fromStdString(text));
}

int FromEdge(int value, int size) { return value < 0 ? value + size : value; }

}  // namespace

std::string LocalTimeText(std::uint32_t time) {
    const std::time_t t = static_cast<std::time_t>(time);
    std::tm local{};
    if (::localtime_r(&t, &local) == nullptr) return {};
    char text[64];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

void PaintSnapshotItems(QImage& picture, const OverlaySettings& settings, std::uint32_t time, bool withTime) {
    QPainter painter(&picture);
    const int w = picture.width(), h = picture.height();
    for (const OsdLine& line : settings.osd) {
        if (line.enabled && !line.text.empty())
            Text(painter, FromEdge(line.x, w), FromEdge(line.y, h), line.color, line.fontTenths, line.text);
    }
    for (const OverlayRect& r : settings.rects) {
        if (!r.enabled) continue;
        QPen pen(ColorOf(r.color));
        pen.setWidth(std::max(0, r.pen));
        pen.setJoinStyle(Qt::MiterJoin);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        const QPoint corners[5] = {{r.x1, r.y1}, {r.x2, r.y1}, {r.x2, r.y2}, {r.x1, r.y2}, {r.x1, r.y1}};
        painter.drawPolyline(corners, 5);
    }
    if (withTime) {
        Text(painter, FromEdge(settings.time.x, w), FromEdge(settings.time.y, h), settings.time.color,
             settings.time.fontTenths, LocalTimeText(time));
    }
}

void PaintLiveItems(QImage& picture, const OverlaySettings& settings, int speedCode, bool videoLost) {
    static const char* const kSpeedLabels[] = {"x1",   "x2",    "x4",     "x8",      "x16",
                                               "x32",  "x0.5",  "x0.25",  "x0.125",  "x0.0625"};
    const bool speed = speedCode >= 2 && speedCode <= 10;
    const bool loss = videoLost && !settings.videoLossText.empty();
    if (!speed && !loss) return;
    QPainter painter(&picture);
    const int w = picture.width(), h = picture.height();
    if (speed) {
        const bool large = w >= 640 && h >= 480;
        Text(painter, large ? 42 : 30, large ? h - 32 : h - 38, 255, 140, kSpeedLabels[speedCode - 1]);
    }
    if (loss) Text(painter, 10, 10, 255, 140, settings.videoLossText);
}

}  // namespace player
