// The shown part of the IP-camera window's picture under its zoom, reduce and
// move tools, on a 352 x 288 picture in a window of twice its size.

#include <gtest/gtest.h>

#include "outside/pelvane/PictureZoom.h"

namespace {

using outside::CPictureZoom;
using Rect = CPictureZoom::Rect;

// With the window at twice the picture size, an unzoomed window point halves to a picture point:
// 352, 288 becomes the centre 176, 144.
CPictureZoom Fresh() {
    CPictureZoom zoom;
    zoom.SetPictureSize(352, 288);
    zoom.SetWindowSize(704, 576);
    return zoom;
}

// Each case plays its steps on a fresh zoom and compares the shown part. One click in the middle
// halves 352 x 288 to 176 x 144 around 176, 144, giving 88, 72 to 264, 216.
TEST(PictureZoom, ToolsTable) {
    struct Step {
        // In and Out read a and b as a window point, To reads all four as two opposite corners,
        // Move reads a and b as a distance, and Reset reads none.
        enum { In, To, Out, Move, Reset } what;
        int a = 0, b = 0, c = 0, d = 0;
    };
    struct Case {
        const char* name;
        // In the eight-click case, four halvings give 22 x 18 and a fifth would give 11 x 9, so
        // the expected part is held at 16 x 16.
        std::vector<Step> steps;
        Rect shown;
    } cases[] = {
        {"nothing", {}, {0, 0, 352, 288}},
        {"click in the middle", {{Step::In, 352, 288}}, {88, 72, 264, 216}},
        {"click in a corner stays inside, off row and column 0", {{Step::In, 0, 0}}, {1, 1, 177, 145}},
        {"click at the far corner", {{Step::In, 703, 575}}, {176, 144, 352, 288}},
        {"two clicks", {{Step::In, 352, 288}, {Step::In, 352, 288}}, {132, 108, 220, 180}},
        {"drag a rectangle", {{Step::To, 100, 100, 300, 260}}, {50, 50, 150, 130}},
        {"drag backwards", {{Step::To, 300, 260, 100, 100}}, {50, 50, 150, 130}},
        {"tiny drag is a click", {{Step::To, 352, 288, 354, 290}}, {89, 73, 265, 217}},
        {"zoom stops at 16 pixels", std::vector<Step>(8, {Step::In, 352, 288}), {168, 136, 184, 152}},
        {"out from the whole picture", {{Step::Out, 10, 10}}, {0, 0, 352, 288}},
        {"in, then out gives it all back", {{Step::In, 352, 288}, {Step::Out, 0, 0}}, {0, 0, 352, 288}},
        {"two in, one out",
         {{Step::In, 352, 288}, {Step::In, 352, 288}, {Step::Out, 352, 288}},
         {88, 72, 264, 216}},
        {"move right shows the left", {{Step::In, 352, 288}, {Step::Move, 100, 0}}, {63, 72, 239, 216}},
        {"move is held inside", {{Step::In, 352, 288}, {Step::Move, 5000, -5000}}, {1, 144, 177, 288}},
        {"move without zoom does nothing", {{Step::Move, 100, 100}}, {0, 0, 352, 288}},
        {"reset", {{Step::In, 352, 288}, {Step::Reset, 0, 0}}, {0, 0, 352, 288}},
    };
    for (const auto& c : cases) {
        CPictureZoom zoom = Fresh();
        for (const auto& s : c.steps) {
            switch (s.what) {
                case Step::In:
                    zoom.ZoomInAt(s.a, s.b);
                    break;
                case Step::To:
                    // The corners may come in either order: 100, 100 and 300, 260 halve to 50, 50
                    // and 150, 130 both ways.
                    zoom.ZoomInTo(s.a, s.b, s.c, s.d);
                    break;
                case Step::Out:
                    zoom.ZoomOutAt(s.a, s.b);
                    break;
                case Step::Move:
                    // Distances are in window pixels and scale with the zoom. After one click 176
                    // picture columns fill 704 window pixels, so a move of 100 shifts the part by
                    // 25, from 88 to 63.
                    zoom.MoveBy(s.a, s.b);
                    break;
                case Step::Reset:
                    zoom.Reset();
                    break;
            }
        }
        const Rect shown = zoom.Shown();
        EXPECT_EQ(shown, c.shown) << c.name << ": " << shown.left << "," << shown.top << "," << shown.right
                                  << "," << shown.bottom;
        // The control takes a rectangle only when all four values are set.
        const Rect control = zoom.ControlRect();
        // An all-zero rectangle stands for no zoom, so a zoomed part may never start at row or
        // column 0. That is why the corner click expects 1, 1 and not 0, 0.
        if (zoom.Zoomed())
            EXPECT_TRUE(control.left > 0 && control.top > 0 && control.right > 0 && control.bottom > 0)
                << c.name;
        else
            EXPECT_EQ(control, Rect{}) << c.name;
    }
}

// Setting the same size again must keep the zoom, while a different size drops it.
TEST(PictureZoom, NewPictureSizeShowsItWholeAndNoPictureDoesNothing) {
    CPictureZoom zoom = Fresh();
    zoom.ZoomInAt(352, 288);
    zoom.SetPictureSize(352, 288);
    EXPECT_TRUE(zoom.Zoomed()) << "the same size keeps the zoom";
    zoom.SetPictureSize(720, 576);
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ(zoom.Shown(), (Rect{0, 0, 720, 576}));
    // Neither a picture nor a window size is set here, so the tools have nothing to scale and must
    // leave the state alone.
    CPictureZoom empty;
    empty.ZoomInAt(5, 5);
    empty.ZoomOutAt(5, 5);
    EXPECT_FALSE(empty.Zoomed());
    EXPECT_EQ(empty.ControlRect(), Rect{});
}

}  // namespace
