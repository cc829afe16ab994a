// The e-map view arithmetic against worked cases of the editor's behaviour.
#include "common/EMapView.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using common::EMapViewState;

TEST(EMapView, FirstDrawingFitsAndClampsTheStoredCentre) {
    struct Case {
        int w, h, cw, ch;
        double zoom;       // after step 1
        int cx, cy;        // stored after the clamp
        common::EMapSourceRect source;
    };
    const Case cases[] = {
        // Narrower than the window: starts at the left edge, the centre follows.
        {4000, 3000, 800, 500, 6.0, 2400, 1500, {0, 0, 4800, 3000}},
        // Same aspect: exactly the picture.
        {4000, 3000, 800, 600, 5.0, 2000, 1500, {0, 0, 4000, 3000}},
        // Lower than the window: starts at the top edge.
        {1000, 200, 500, 500, 2.0, 500, 500, {0, 0, 1000, 1000}},
        // 200/800 needs a double division (0.25, not 0).
        {200, 100, 800, 400, 0.25, 100, 50, {0, 0, 200, 100}},
    };
    for (const auto& c : cases) {
        EMapViewState view;
        const auto source = common::EMapPrepareDrawing(view, c.w, c.h, c.cw, c.ch);
        ASSERT_TRUE(source.has_value()) << c.w << "x" << c.h;
        EXPECT_DOUBLE_EQ(view.zoom, c.zoom) << c.w << "x" << c.h;
        EXPECT_EQ(view.centreX, c.cx) << c.w << "x" << c.h;
        EXPECT_EQ(view.centreY, c.cy) << c.w << "x" << c.h;
        EXPECT_EQ(*source, c.source) << c.w << "x" << c.h;
    }
}

TEST(EMapView, ClampStopsAtEdgesAndKeepsTheClampedCentre) {
    struct Case {
        int cx, cy;
        int wantX, wantY, left, top;
    };
    // 4000x3000 at z 1 in 800x600.
    const Case cases[] = {
        {100000, 1500, 3600, 1500, 3200, 1200},  // far right: right edges meet
        {-5000, -5000, 400, 300, 0, 0},          // far left and up (still set: above -100000)
        {2000, 100000, 2000, 2700, 1600, 2400},  // far down
        {2000, 1500, 2000, 1500, 1600, 1200},    // inside: unchanged
    };
    for (const auto& c : cases) {
        EMapViewState view{1.0, c.cx, c.cy};
        const auto source = common::EMapPrepareDrawing(view, 4000, 3000, 800, 600);
        ASSERT_TRUE(source.has_value());
        EXPECT_EQ((common::EMapPoint{view.centreX, view.centreY}), (common::EMapPoint{c.wantX, c.wantY})) << c.cx;
        EXPECT_EQ((common::EMapPoint{source->left, source->top}), (common::EMapPoint{c.left, c.top})) << c.cx;
        // A second drawing of the stored centre changes nothing.
        const EMapViewState stored = view;
        EXPECT_EQ(common::EMapPrepareDrawing(view, 4000, 3000, 800, 600), source);
        EXPECT_EQ(view, stored);
    }
    // The odd half: T(CW x z x 0.5) and T(CW/2 x z) differ for an odd width.
    EMapViewState odd{2.0, 100000, 10};
    const auto source = common::EMapPrepareDrawing(odd, 4000, 3000, 801, 600);
    ASSERT_TRUE(source.has_value());
    EXPECT_EQ(odd.centreX, 4000 - 801);  // T(801 x 2 x 0.5), not T(400 x 2)
    EXPECT_EQ(source->left, 4000 - 1602);
    EXPECT_EQ(odd.centreY, 600);
}

TEST(EMapView, IconsAreDrawnInsideThePictureAndTheVisibleRectangle) {
    // Fitted 4000x3000 in 800x500: source (0, 0, 4800, 3000), z 6.
    const common::EMapSourceRect source{0, 0, 4800, 3000};
    struct Case {
        int x, y;
        bool drawn;
        int sx, sy;
    };
    const Case cases[] = {
        {4000, 1500, true, 656, 241},  // X = W is still drawn
        {4001, 1500, false, 0, 0},     // W + 1 never
        {0, 0, true, -10, -9},
        {-1, 0, false, 0, 0},
        {2000, 2999, true, 323, 490},  // the last visible row
        {2000, 3001, false, 0, 0},
    };
    for (const auto& c : cases) {
        const auto point = common::EMapIconPoint(source, 6.0, 4000, 3000, c.x, c.y);
        EXPECT_EQ(point.has_value(), c.drawn) << c.x << "," << c.y;
        if (point && c.drawn) {
            EXPECT_EQ(*point, (common::EMapPoint{c.sx, c.sy})) << c.x << "," << c.y;
        }
    }
    // Outside the visible rectangle of a zoomed view.
    const common::EMapSourceRect zoomed{1600, 1200, 800, 600};
    EXPECT_FALSE(common::EMapIconPoint(zoomed, 1.0, 4000, 3000, 1599, 1500));
    EXPECT_FALSE(common::EMapIconPoint(zoomed, 1.0, 4000, 3000, 2400, 1500));
    EXPECT_EQ(common::EMapIconPoint(zoomed, 1.0, 4000, 3000, 2399, 1799), (common::EMapPoint{789, 590}));
}

TEST(EMapView, PictureBlitKeepsTheScaleWhereTheSourcePassesThePicture) {
    // Narrower picture: only its own 4000 columns are stretched, at 1/6.
    const auto narrow = common::EMapPictureBlit({0, 0, 4800, 3000}, 4000, 3000, 800, 500);
    EXPECT_EQ(narrow.sourceWidth, 4000);
    EXPECT_EQ(narrow.sourceHeight, 3000);
    EXPECT_DOUBLE_EQ(narrow.targetX, 0);
    EXPECT_NEAR(narrow.targetWidth, 4000.0 / 6, 1e-9);
    EXPECT_NEAR(narrow.targetHeight, 500, 1e-9);
    // Inside the picture: the source fills the client area exactly.
    const auto inside = common::EMapPictureBlit({1600, 1200, 800, 600}, 4000, 3000, 800, 600);
    EXPECT_EQ(inside.sourceX, 1600);
    EXPECT_EQ(inside.sourceY, 1200);
    EXPECT_DOUBLE_EQ(inside.targetWidth, 800);
    EXPECT_DOUBLE_EQ(inside.targetHeight, 600);
    // Nothing of the picture in view, or a source of no pixels.
    EXPECT_EQ(common::EMapPictureBlit({5000, 0, 800, 600}, 4000, 3000, 800, 600).sourceWidth, 0);
    EXPECT_EQ(common::EMapPictureBlit({0, 0, 0, 0}, 4000, 3000, 5, 5).sourceWidth, 0);
}

TEST(EMapView, ScreenToMapAndHitBox) {
    const EMapViewState fitted{6.0, 2400, 1500};
    struct Case {
        int px, py, x, y;
    };
    const Case cases[] = {
        {400, 250, 2400, 1500},
        {700, 250, -1, 1500},   // right of the picture
        {0, 0, 0, 0},
        {400, 600, 2400, -1},   // below
    };
    for (const auto& c : cases) {
        EXPECT_EQ(common::EMapScreenToMap(fitted, 4000, 3000, 800, 500, c.px, c.py), (common::EMapPoint{c.x, c.y}))
            << c.px << "," << c.py;
    }
    const EMapViewState original{1.0, 400, 250};
    EXPECT_EQ(common::EMapScreenToMap(original, 4000, 3000, 800, 500, -10, -3), (common::EMapPoint{-10, -3}))
        << "left of and above the picture stay negative";

    const auto box = common::EMapHitBox(original, 800, 500, 100, 50);
    ASSERT_TRUE(box.has_value());
    EXPECT_EQ(box->left, 92);
    EXPECT_EQ(box->top, 42);
    EXPECT_EQ(box->right, 108);
    EXPECT_EQ(box->bottom, 58);
    EXPECT_TRUE(box->Contains(92, 42));
    EXPECT_FALSE(box->Contains(108, 50));
}

TEST(EMapView, BandZoomOfBothModes) {
    struct Case {
        int mode;
        double zoom;
        int dx, dy, ux, uy;
        double wantZoom;
        int wantX, wantY;
    };
    // 4000x3000 in 800x600, centre (2000, 1500).
    const Case cases[] = {
        // |3000/100| is not below |4000/200|: z x |200/800|.
        {1, 5.0, 100, 100, 300, 200, 1.25, 1000, 750},
        // Tall band: |3000/400| < |4000/100|: z x |400/600|.
        {1, 3.0, 300, 100, 400, 500, 2.0, 1850, 1500},
        // Backwards band: the same rectangle.
        {1, 5.0, 300, 200, 100, 100, 1.25, 1000, 750},
        // Raised to 0.1.
        {1, 0.2, 0, 0, 10, 10, 0.1, 1921, 1441},
        // Zoom out divides, lowered to 10.
        {2, 2.0, 100, 100, 300, 200, 8.0, 1600, 1200},
        {2, 5.0, 100, 100, 300, 200, 10.0, 1000, 750},
        // One axis only, or no mode: nothing.
        {1, 5.0, 100, 100, 300, 100, 5.0, 2000, 1500},
        {2, 5.0, 100, 100, 100, 300, 5.0, 2000, 1500},
        {0, 5.0, 100, 100, 300, 200, 5.0, 2000, 1500},
        {3, 5.0, 100, 100, 300, 200, 5.0, 2000, 1500},
    };
    for (const auto& c : cases) {
        EMapViewState view{c.zoom, 2000, 1500};
        common::EMapBandZoom(view, c.mode, 4000, 3000, 800, 600, {c.dx, c.dy}, {c.ux, c.uy});
        EXPECT_DOUBLE_EQ(view.zoom, c.wantZoom) << c.mode << " " << c.ux << "," << c.uy;
        EXPECT_EQ(view.centreX, c.wantX) << c.mode << " " << c.ux << "," << c.uy;
        EXPECT_EQ(view.centreY, c.wantY) << c.mode << " " << c.ux << "," << c.uy;
    }
}

TEST(EMapView, WheelStepsAndTheirCaps) {
    double zoom = 1.0;
    for (int i = 0; i < 10; ++i) zoom = common::EMapWheelZoom(zoom, -120);
    EXPECT_NEAR(zoom, 6.19, 0.005);
    zoom = common::EMapWheelZoom(common::EMapWheelZoom(zoom, -120), -120);
    EXPECT_NEAR(zoom, 8.92, 0.005);
    EXPECT_EQ(common::EMapWheelZoom(zoom, -120), 10.0) << "10.7 is lowered to 10";
    EXPECT_EQ(common::EMapWheelZoom(10.0, 0), 10.0) << "a zero delta zooms out";
    zoom = 1.0;
    for (int i = 0; i < 20; ++i) zoom = common::EMapWheelZoom(zoom, 120);
    EXPECT_EQ(zoom, 0.1);
}

TEST(EMapView, PanOriginalAndFit) {
    EMapViewState view{2.0, 1000, 1000};
    common::EMapPan(view, {100, 100}, {130, 90});
    EXPECT_EQ(view, (EMapViewState{2.0, 940, 1020}));
    common::EMapOriginalSize(view, 801, 601);
    EXPECT_EQ(view, (EMapViewState{1.0, 400, 300}));
    common::EMapFitToWindow(view, 1600, 1200, 800, 400);
    EXPECT_EQ(view, (EMapViewState{3.0, 800, 600}));
}

TEST(EMapView, EmptyClientAreaKeepsTheViewAndHitsNothing) {
    for (const auto& [cw, ch] : {std::pair{0, 500}, std::pair{800, 0}, std::pair{-1, -1}}) {
        EMapViewState unset;
        EXPECT_FALSE(common::EMapPrepareDrawing(unset, 4000, 3000, cw, ch));
        EXPECT_EQ(unset, EMapViewState{});
        EMapViewState view{2.0, 100, 100};
        common::EMapFitToWindow(view, 4000, 3000, cw, ch);
        common::EMapBandZoom(view, 1, 4000, 3000, cw, ch, {0, 0}, {10, 10});
        EXPECT_EQ(view, (EMapViewState{2.0, 100, 100}));
        EXPECT_EQ(common::EMapScreenToMap(view, 4000, 3000, cw, ch, 10, 10), (common::EMapPoint{-1, -1}));
        EXPECT_FALSE(common::EMapHitBox(view, cw, ch, 10, 10));
    }
}

TEST(EMapView, PinIconsStayOnTheStripOfPins) {
    const std::pair<int, int> cases[] = {{-3, 1}, {0, 1}, {1, 1}, {2, 4}, {3, 7}, {4, 10}, {5, 10}, {1000, 10}};
    for (const auto& [level, icon] : cases) EXPECT_EQ(common::EMapPinIcon(level), icon) << level;
}

}  // namespace
