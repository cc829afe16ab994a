// The player control's overlays on one 704 x 576 picture with everything on:
// six text lines, five rectangles, the time, the speed label and the
// video-loss text (goal: under 1 ms a picture). bench/overlays.sh runs
// ffmpeg's drawtext and drawbox with the same items beside it.

#include "player/control/OverlayPainter.h"

#include <QGuiApplication>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

using namespace player;

namespace {

OverlaySettings Everything() {
    OverlaySettings s;
    for (std::size_t i = 0; i < s.osd.size(); ++i) {
        OsdLine& line = s.osd[i];
        line = OsdLine{true, 10, 10 + static_cast<int>(i) * 40, 0x00FFFF, 140, "Camera " + std::to_string(i + 1) + " gate", {}};
        line.rendered = RenderText(line.text, line.color, line.fontTenths);
    }
    for (std::size_t i = 0; i < s.rects.size(); ++i) {
        const int o = static_cast<int>(i) * 60;
        s.rects[i] = OverlayRect{true, 0x00FF00, 2, 300 + o, 100 + o, 400 + o, 180 + o};
    }
    s.time = TimeOverlay{true, -176, 10, 0xFFFFFF, 140, {}};
    RenderTimeGlyphs(s.time);
    s.videoLossText = "VIDEO LOSS";
    RenderFixedTexts(s);
    return s;
}

void BM_DrawOverlays(benchmark::State& state) {
    const OverlaySettings settings = Everything();
    QImage picture(704, 576, QImage::Format_RGB32);
    picture.fill(Qt::darkGray);
    std::uint32_t time = 1700000000;
    for (auto _ : state) {
        PaintSnapshotItems(picture, settings, time++, true);
        PaintLiveItems(picture, settings, 2, true);
        benchmark::DoNotOptimize(picture.constBits());
    }
}
BENCHMARK(BM_DrawOverlays)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
