// The player control's overlays on one 704 x 576 picture with everything on:
// six text lines, five rectangles, the time, the speed label and the
// video-loss text (goal: under 1 ms a picture). bench/overlays.sh runs
// ffmpeg's drawtext and drawbox with the same items beside it.
//
// Stop and closing against a camera whose stream, command channel, console
// and event channel all stall (goal: under 200 ms), through the host wrapper
// and the library.

#include "player/StreamSourceFactory.h"
#include "player/VidrelDispatch.h"
#include "player/control/OverlayPainter.h"
#include "player/host/Vidrelcontrolctrl1.h"
#include "sim/SimCameraHttp.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace player;

namespace {

// Measures two separate costs of the player control. One benchmark paints a full set of overlays
// into an in-memory picture, with the settings and their texts prepared before the timed loop. The
// other connects a fresh control to a simulated camera, stalls the camera, then times Stop and
// destruction one after the other. The environment has to be set up before either runs, because
// the control picks up its settings folder and Qt its platform from it.
OverlaySettings Everything() {
    OverlaySettings s;
    for (std::size_t i = 0; i < s.osd.size(); ++i) {
        OsdLine& line = s.osd[i];
        line = OsdLine{true, 10, 10 + static_cast<int>(i) * 40, 0x00FFFF, 140, "Camera " + std::to_string(i + 1) + " gate", {}};
        // Rendered from the line's own text, colour and size, so those fields must be filled
        // first.
        line.rendered = RenderText(line.text, line.color, line.fontTenths);
    }
    for (std::size_t i = 0; i < s.rects.size(); ++i) {
        const int o = static_cast<int>(i) * 60;
        // All four coordinates move by 60 per rectangle: i = 4 gives 540, 340, 640, 420, still
        // inside the 704 x 576 picture.
        s.rects[i] = OverlayRect{true, 0x00FF00, 2, 300 + o, 100 + o, 400 + o, 180 + o};
    }
    s.time = TimeOverlay{true, -176, 10, 0xFFFFFF, 140, {}};
    RenderTimeGlyphs(s.time);
    s.videoLossText = "VIDEO LOSS";
    // Comes after the video-loss text is set, so that text is there to be rendered.
    RenderFixedTexts(s);
    return s;
}

void BM_DrawOverlays(benchmark::State& state) {
    const OverlaySettings settings = Everything();
    QImage picture(704, 576, QImage::Format_RGB32);
    // Filled once, outside the loop, so clearing is not part of the measured time; later passes
    // paint over earlier ones.
    picture.fill(Qt::darkGray);
    std::uint32_t time = 1700000000;
    for (auto _ : state) {
        // The time advances by one second per pass, so successive pictures do not show the same
        // time.
        PaintSnapshotItems(picture, settings, time++, true);
        PaintLiveItems(picture, settings, 2, true);
        benchmark::DoNotOptimize(picture.constBits());
    }
}
BENCHMARK(BM_DrawOverlays)->Unit(benchmark::kMicrosecond);

// Keeps Qt events running on this thread while it waits. The condition is tested before the
// deadline, so one that has come true still counts even if the time has just run out.
bool RunUntil(const std::function<bool()>& done, int ms = 10000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

void BM_StopAgainstStalledPeers(benchmark::State& state) {
    using Channel = sim::CSimCameraConsole::Channel;
    sim::ForgeOptions options;
    options.keyInterval = 25;
    sim::CSimCameraHttp camera;
    camera.SetFrameRate(25);
    camera.SetFramedStream(sim::CSimCameraHttp::ForgeFramed(options, 25));
    const EventAccount account;  // the control's built-in event account
    // The event channel logs in with its own account, not the one given to SetAccountsPassword, so
    // the simulator has to know it.
    camera.Console().SetEventAccount(account.user, account.password);
    if (!camera.Start()) {
        state.SkipWithError("the simulated camera does not start");
        return;
    }
    const std::string source = "http://127.0.0.1:" + std::to_string(camera.Port()) + "/vdata.v";
    std::vector<double> stopMs, closeMs;
    for (auto _ : state) {
        // Undoes the stalls of the previous pass, or the new control could not connect.
        camera.SetStalled(false);
        camera.Console().SetStall(false);
        // The readiness check below looks for non-empty lines; old ones would satisfy it at once.
        camera.Console().ClearLines();
        auto control = std::make_unique<CVidrelcontrolctrl1>();
        if (control->Create(VIDREL_LIBRARY) != CVidrelcontrolctrl1::CreateStatus::Ok) {
            state.SkipWithError("no control");
            break;
        }
        control->SetDisconnectionTimeOut(3600000);  // only waking ends the waits
        control->SetSource(source);
        control->SetAccountsPassword("admin", "admin");
        camera.Console().SetStall(true);
        // Counted before Play, so a stream still open from an earlier pass is not taken for the
        // new one.
        const std::size_t streams = camera.OpenStreams();
        control->Play();
        control->CtrlDevice("2", "x");
        control->StartEventChannel();
        // All four connections must be up before timing, otherwise Stop would have fewer stalled
        // peers to deal with.
        const bool ready = RunUntil([&] {
            return camera.OpenStreams() > streams && !camera.Console().Lines(Channel::Command).empty() &&
                   !camera.Console().Lines(Channel::Console).empty() && camera.Console().EventConnections() == 1;
        });
        if (!ready) {
            state.SkipWithError("the channels did not connect");
            break;
        }
        // The stream stalls only now, since it had to open first.
        camera.SetStalled(true);
        const auto begin = std::chrono::steady_clock::now();
        control->Stop();
        const auto stopped = std::chrono::steady_clock::now();
        // Runs the control's destructor; the close figure covers this alone, without Stop.
        control.reset();
        const auto closed = std::chrono::steady_clock::now();
        const std::chrono::duration<double, std::milli> stop = stopped - begin, close = closed - stopped;
        stopMs.push_back(stop.count());
        closeMs.push_back(close.count());
        // The benchmark's own time, in seconds, is Stop and closing together; the separate figures
        // go into the counters.
        state.SetIterationTime(std::chrono::duration<double>(closed - begin).count());
    }
    camera.Stop();
    // The report reads the first and last sample, so it needs at least one. Both lists grow
    // together, so one check covers both.
    if (stopMs.empty()) return;
    auto report = [&](const char* name, std::vector<double> ms) {
        std::sort(ms.begin(), ms.end());
        state.counters[std::string(name) + "_min_ms"] = ms.front();
        // With 15 samples this is index 7, the exact middle; an even count would give the upper of
        // the two middle values.
        state.counters[std::string(name) + "_median_ms"] = ms[ms.size() / 2];
        state.counters[std::string(name) + "_max_ms"] = ms.back();
    };
    report("stop", stopMs);
    report("close", closeMs);
}
// The count is fixed because the manual time leaves out the slow connecting, so the library could
// not judge from it how long a pass really takes.
BENCHMARK(BM_StopAgainstStalledPeers)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(15);

}  // namespace

int main(int argc, char** argv) {
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // The control keeps its folders in the settings: a temporary store.
    char folder[] = "/tmp/control_bench.XXXXXX";
    // mkdtemp writes the final name into the array, which is why it is not a string literal
    // pointer.
    if (::mkdtemp(folder) == nullptr) return 1;
    setenv("XDG_CONFIG_HOME", folder, 1);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    std::error_code ignored;
    // The error code overload does not throw, so a failed clean-up leaves the result of the run
    // alone.
    std::filesystem::remove_all(folder, ignored);
    return 0;
}
