// The control's overlays against a painter that records what is drawn:
// order, positions (negative ones from the far edge), colours and pens, the
// region outlines scaled from 720 x 576 with their pen, what a snapshot holds
// (the live items come after it), and the time text in a pinned time zone.
// One pixel test checks the real picture.

#include "player/control/OverlayPainter.h"

#include <QGuiApplication>
#include <QPaintEngine>
#include <QPainter>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

using namespace player;

namespace {

// One drawing call: an image at a point, or a line figure with its pen.
struct Drawn {
    std::string what;  // "image", "polyline", "rect"
    QRect at;          // image: its target rectangle; figures: their bounds
    QColor color;
    int pen = 0;
    qint64 imageKey = 0;
    bool operator==(const Drawn&) const = default;
};

class RecordingEngine final : public QPaintEngine {
public:
    RecordingEngine() : QPaintEngine(QPaintEngine::AllFeatures) {}
    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    Type type() const override { return QPaintEngine::User; }
    void updateState(const QPaintEngineState& state) override {
        if (state.state() & QPaintEngine::DirtyPen) pen_ = state.pen();
    }
    void drawPixmap(const QRectF& r, const QPixmap&, const QRectF&) override {
        calls.push_back({"pixmap", r.toRect(), {}, 0, 0});
    }
    void drawImage(const QRectF& r, const QImage& image, const QRectF&, Qt::ImageConversionFlags) override {
        calls.push_back({"image", r.toRect(), {}, 0, image.cacheKey()});
    }
    void drawPolygon(const QPointF* points, int count, PolygonDrawMode mode) override {
        QPolygonF polygon;
        for (int i = 0; i < count; ++i) polygon << points[i];
        calls.push_back({mode == PolylineMode ? "polyline" : "polygon", polygon.boundingRect().toRect(), pen_.color(),
                         pen_.width(), 0});
    }
    void drawRects(const QRectF* rects, int count) override {
        for (int i = 0; i < count; ++i) calls.push_back({"rect", rects[i].toRect(), pen_.color(), pen_.width(), 0});
    }
    void drawRects(const QRect* rects, int count) override {
        for (int i = 0; i < count; ++i) calls.push_back({"rect", rects[i], pen_.color(), pen_.width(), 0});
    }

    std::vector<Drawn> calls;

private:
    QPen pen_;
};

class RecordingDevice final : public QPaintDevice {
public:
    RecordingDevice(int width, int height) : width_(width), height_(height) {}
    ~RecordingDevice() override = default;
    QPaintEngine* paintEngine() const override { return &engine_; }
    std::vector<Drawn>& Calls() { return engine_.calls; }

protected:
    int metric(PaintDeviceMetric metric) const override {
        switch (metric) {
            case PdmWidth: return width_;
            case PdmHeight: return height_;
            case PdmDpiX:
            case PdmDpiY:
            case PdmPhysicalDpiX:
            case PdmPhysicalDpiY: return 96;
            case PdmDepth: return 32;
            case PdmDevicePixelRatio: return 1;
            case PdmDevicePixelRatioScaled: return static_cast<int>(QPaintDevice::devicePixelRatioFScale());
            default: return 1000;
        }
    }

private:
    int width_, height_;
    mutable RecordingEngine engine_;
};

// Everything on: six lines, five rectangles, the time, a speed and the video-loss text.
OverlaySettings AllItems() {
    OverlaySettings s;
    for (int i = 0; i < 6; ++i) {
        s.osd[i] = OsdLine{true, 10 + i, 20 + 30 * i, 0x0000FF00u, 140, "line " + std::to_string(i), {}, 0};
        s.osd[i].rendered = RenderText(s.osd[i].text, s.osd[i].color, s.osd[i].fontTenths);
    }
    s.osd[5].x = -100;  // from the right edge
    s.osd[5].y = -20;   // from the bottom
    for (int i = 0; i < 5; ++i) s.rects[i] = OverlayRect{true, 0x00FF0000u, i + 1, 50 + i, 60, 200 + i, 160};
    s.time.enabled = true;
    RenderTimeGlyphs(s.time);
    s.videoLossText = "VIDEO LOSS";
    RenderFixedTexts(s);
    return s;
}

std::vector<std::string> Kinds(const std::vector<Drawn>& calls) {
    std::vector<std::string> kinds;
    for (const Drawn& d : calls) kinds.push_back(d.what);
    return kinds;
}

void PinTimeZone(const char* zone) {
    setenv("TZ", zone, 1);
    tzset();
}

}  // namespace

TEST(OverlayPainter, SnapshotItemsInOrderAtTheirPlaces) {
    PinTimeZone("UTC");
    const OverlaySettings s = AllItems();
    RecordingDevice device(704, 576);
    PaintSnapshotItems(device, s, 1700000000, true);
    const auto& calls = device.Calls();
    // Six lines, five rectangles, then the 19 characters of the time.
    ASSERT_EQ(calls.size(), 6u + 5u + 19u);
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(calls[i].what, "image");
        EXPECT_EQ(calls[i].imageKey, s.osd[i].rendered.cacheKey());
    }
    EXPECT_EQ(calls[0].at.topLeft(), QPoint(10, 20));
    EXPECT_EQ(calls[5].at.topLeft(), QPoint(704 - 100, 576 - 20));
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        const Drawn& r = calls[6 + i];
        EXPECT_EQ(r.what, "polyline");
        EXPECT_EQ(r.at, QRect(50 + i, 60, 150, 100));
        EXPECT_EQ(r.color, QColor(0, 0, 255));  // 0x00BBGGRR: blue
        EXPECT_EQ(r.pen, i + 1);
    }
    // The time: at 176 pixels from the right, 10 from the top, glyph after glyph.
    int x = 704 - 176;
    EXPECT_EQ(LocalTimeText(1700000000), "2023-11-14 22:13:20");
    for (std::size_t i = 0; i < 19; ++i) {
        SCOPED_TRACE(i);
        const Drawn& g = calls[11 + i];
        EXPECT_EQ(g.what, "image");
        EXPECT_EQ(g.at.topLeft(), QPoint(x, 10));
        x += g.at.width();
    }

    // Without the time (no overlay, no labelled snapshot), nothing after the rectangles.
    RecordingDevice plain(704, 576);
    PaintSnapshotItems(plain, s, 1700000000, false);
    EXPECT_EQ(plain.Calls().size(), 11u);
}

TEST(OverlayPainter, LiveItemsComeAfterTheSnapshotAndSitBySize) {
    const OverlaySettings s = AllItems();
    struct Case {
        int width, height, speed;
        bool lost;
        std::vector<QPoint> at;  // speed label, then the loss text
    } cases[] = {
        {704, 576, 2, true, {{42, 576 - 32}, {10, 10}}},
        {352, 288, 10, false, {{30, 288 - 38}}},
        {640, 479, 3, false, {{30, 479 - 38}}},
        {704, 576, 1, true, {{10, 10}}},   // speed x1 shows no label
        {704, 576, 11, false, {}},         // no such speed
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " speed " + std::to_string(c.speed));
        RecordingDevice device(c.width, c.height);
        PaintLiveItems(device, s, c.speed, c.lost);
        ASSERT_EQ(device.Calls().size(), c.at.size());
        for (std::size_t i = 0; i < c.at.size(); ++i) EXPECT_EQ(device.Calls()[i].at.topLeft(), c.at[i]);
        if (c.speed >= 2 && c.speed <= 10) {
            EXPECT_EQ(device.Calls()[0].imageKey, s.speedLabels[static_cast<std::size_t>(c.speed - 1)].cacheKey());
        }
    }
}

TEST(OverlayPainter, RegionsAreScaledWithTheirNumberAndPen) {
    RegionLabels labels;
    RenderRegionLabels(labels, 0x000000FFu);  // red
    const std::vector<RegionOutline> regions{{3, 360, 288, 72, 57, true}, {15, 0, 0, 719, 575, false}};
    struct Case {
        int width, height, pen;
    } cases[] = {{720, 576, 3}, {352, 288, 1}, {704, 480, 2}, {176, 144, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        RecordingDevice device(c.width, c.height);
        PaintRegions(device, regions, labels);
        EXPECT_EQ(Kinds(device.Calls()), (std::vector<std::string>{"image", "rect", "image", "rect"}));
        const int x1 = 72 * c.width / 720, y1 = 57 * c.height / 576;
        const int x2 = 360 * c.width / 720, y2 = 288 * c.height / 576;
        // The number at the smaller corner, in the region's colour; the outline with its pen.
        EXPECT_EQ(device.Calls()[0].at.topLeft(), QPoint(x1, y1));
        EXPECT_EQ(device.Calls()[0].imageKey, labels.inColor[3].cacheKey());
        EXPECT_EQ(device.Calls()[1].at, QRect(QPoint(x1, y1), QPoint(x2, y2)));
        EXPECT_EQ(device.Calls()[1].color, QColor(255, 0, 0));
        EXPECT_EQ(device.Calls()[1].pen, c.pen);
        // A region without a hit: light grey, its number in grey.
        EXPECT_EQ(device.Calls()[2].imageKey, labels.grey[15].cacheKey());
        EXPECT_EQ(device.Calls()[3].color, QColor(0xDC, 0xDC, 0xDC));
    }
}

TEST(OverlayPainter, TimeTextFollowsThePinnedZone) {
    struct Case {
        const char* zone;
        std::uint32_t time;
        const char* text;
    } cases[] = {
        {"UTC", 1700000000, "2023-11-14 22:13:20"},
        {"Europe/Berlin", 1700000000, "2023-11-14 23:13:20"},
        {"America/New_York", 1700000000, "2023-11-14 17:13:20"},
        {"Asia/Kolkata", 0, "1970-01-01 05:30:00"},
        {"UTC", 0xFFFFFFFFu, "2106-02-07 06:28:15"},  // the last second a record time holds
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zone);
        PinTimeZone(c.zone);
        EXPECT_EQ(LocalTimeText(c.time), c.text);
    }
    PinTimeZone("UTC");
}

TEST(OverlayPainter, PixelsOfARectangleAndATextOnThePicture) {
    OverlaySettings s;
    s.rects[0] = OverlayRect{true, 0x0000FF00u, 4, 100, 100, 300, 200};
    s.osd[0] = OsdLine{true, 20, 20, 0x00FFFFFFu, 200, "MMMM", {}, 0};
    s.osd[0].rendered = RenderText("MMMM", 0x00FFFFFFu, 200);
    QImage picture(704, 576, QImage::Format_RGB32);
    picture.fill(Qt::black);
    PaintSnapshotItems(picture, s, 0, false);
    // The pen is centred on the edge; inside, the picture stays.
    for (const QPoint p : {QPoint(200, 100), QPoint(100, 150), QPoint(300, 199), QPoint(101, 101)})
        EXPECT_EQ(picture.pixel(p), qRgb(0, 255, 0)) << p.x() << "," << p.y();
    EXPECT_EQ(picture.pixel(200, 150), qRgb(0, 0, 0));
    // The text is white and lies right of and below its position only.
    int white = 0;
    for (int y = 0; y < 576; ++y)
        for (int x = 0; x < 704; ++x)
            if (picture.pixel(x, y) == qRgb(255, 255, 255)) {
                ++white;
                EXPECT_TRUE(x >= 20 && y >= 20) << x << "," << y;
            }
    EXPECT_GT(white, 20);
}

int main(int argc, char** argv) {
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
