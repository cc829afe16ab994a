// A window with two player controls side by side: a live camera (a simulated
// one started here, or --source URL) and a recording made from it (or
// --file F.av), with buttons for the common controls.

#include "platform/qt/QtMessageReceiver.h"
#include "player/PlayerMessages.h"
#include "player/host/Vidrelcontrolctrl1.h"
#include "sim/SimCameraHttp.h"

#include <QApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

using namespace player;

namespace {

constexpr const char* kUsage =
    "usage: vidrel_demo [--library PATH] [--source URL] [--file F.av] [--grab-after S FILE.png]\n"
    "Shows a live camera (a simulated one unless --source is given) beside a recording of it\n"
    "(made on the fly unless --file is given). --grab-after saves the window after S seconds and exits.\n";

}  // namespace

// Exit codes: 0 for help, a normal close or a saved grab; 1 for an unreadable file, a camera that
// did not start or a failed grab; 2 for bad arguments; 3 when a control cannot be made. A flag
// without its value fails its test and ends in the last branch as an unknown argument. The
// arguments are read before QApplication exists, so --help needs no display.
int main(int argc, char** argv) {
    std::string library, source, file, grabFile;
    int grabAfter = -1;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::printf("%s", kUsage);
            return 0;
        }
        if (arg == "--library" && i + 1 < argc) {
            library = argv[++i];
        } else if (arg == "--source" && i + 1 < argc) {
            source = argv[++i];
        } else if (arg == "--file" && i + 1 < argc) {
            file = argv[++i];
        } else if (arg == "--grab-after" && i + 2 < argc) {
            char* end = nullptr;
            grabAfter = static_cast<int>(std::strtol(argv[++i], &end, 10));
            grabFile = argv[++i];
            // Both words are taken before the check, so "5x" is refused because end rests on the
            // x. The limit of 3600 keeps the later product with 1000 at 3,600,000 or less, well
            // inside an int.
            if (*end != '\0' || grabAfter < 0 || grabAfter > 3600) {
                std::fprintf(stderr, "vidrel_demo: bad --grab-after seconds\n%s", kUsage);
                return 2;
            }
        } else {
            std::fprintf(stderr, "vidrel_demo: unknown argument %s\n%s", arg.c_str(), kUsage);
            return 2;
        }
    }
    // A file to play that cannot be read would only show a black pane.
    if (!file.empty() && ::access(file.c_str(), R_OK) != 0) {
        std::fprintf(stderr, "vidrel_demo: cannot read %s: %s\n", file.c_str(), std::strerror(errno));
        return 1;
    }
    QApplication app(argc, argv);

    // Stays null when --source is given. It is declared before the window, so it is destroyed
    // after the window and the controls in it.
    std::unique_ptr<sim::CSimCameraHttp> camera;
    if (source.empty()) {
        camera = std::make_unique<sim::CSimCameraHttp>();
        sim::ForgeOptions options;
        options.resolutionIndex = 1;  // 352 x 288
        options.keyInterval = 25;
        camera->SetFrameRate(25);
        camera->SetFramedStream(sim::CSimCameraHttp::ForgeFramed(options, 100));
        if (!camera->Start()) {
            std::fprintf(stderr, "vidrel_demo: the simulated camera did not start\n");
            return 1;
        }
        // The port is asked for only once Start() has succeeded, and from here on the simulated
        // camera is treated like any other source.
        source = "http://127.0.0.1:" + std::to_string(camera->Port()) + "/vdata.v";
    }
    const bool recordHere = file.empty();
    // The process id in the name keeps two demos running at once from writing the same file.
    // recordHere is fixed before file is filled in, because an empty file name is what tells the
    // two cases apart.
    if (recordHere) file = QDir::tempPath().toStdString() + "/vidrel_demo_" + std::to_string(::getpid()) + ".av";

    QWidget window;
    window.setWindowTitle("vidrel_demo");
    auto* layout = new QVBoxLayout(&window);
    auto* pictures = new QHBoxLayout;
    layout->addLayout(pictures);
    auto* live = new CVidrelcontrolctrl1(&window);
    auto* recorded = new CVidrelcontrolctrl1(&window);
    // Both controls are children of the window, which deletes them, so the early return leaks
    // nothing.
    for (auto* w : {live, recorded}) {
        w->setMinimumSize(352, 288);
        pictures->addWidget(w);
        if (w->Create(library) != CVidrelcontrolctrl1::CreateStatus::Ok) {
            std::fprintf(stderr, "vidrel_demo: no control\n");
            return 3;
        }
    }
    auto* buttons = new QHBoxLayout;
    layout->addLayout(buttons);
    // The parameter is auto because each button brings a lambda of its own type. The actions hold
    // references to locals of main, which is sound because clicks are delivered inside app.exec(),
    // before those locals go.
    auto button = [&](const char* text, auto action) {
        auto* b = new QPushButton(text, &window);
        QObject::connect(b, &QPushButton::clicked, action);
        buttons->addWidget(b);
    };
    button("Play", [&] {
        live->Play();
        recorded->Play();
    });
    button("Stop", [&] {
        live->Stop();
        recorded->Stop();
    });
    button("Pause", [&] { recorded->FilePause(); });
    // Continue goes ahead of Forward, so a click that follows Pause first asks the file to run
    // again.
    button("Forward", [&] {
        recorded->FileContinue();
        recorded->FileForward(2);
    });
    button("Rewind", [&] { recorded->FileRewind(1); });
    button("Jump", [&] { recorded->FileJump(2); });
    button("Snapshot", [&] { live->SnapShot(1, 1, 255, QDir::tempPath().toStdString() + "/vidrel_demo_snapshot"); });
    button("OSD", [&] { live->ShowOSD2(0, 1, 10, 10, 0x00FFFF, 14, "live camera"); });
    button("Time", [&] { live->ShowTime2(1, -200, -30, 0x00FFFFFF, 12); });
    window.resize(740, 360);
    window.show();

    live->SetSource(source);
    live->Play();
    live->ShowTime2(1, -200, 10, 0x00FFFFFF, 12);
    live->SetRecFileTimeExt(0);
    if (recordHere) {
        // Record a few seconds of the live picture, then play the file.
        live->Record(1, file, 0);
        // The recording is ended before the same path is given to the right control, so the player
        // opens a file that is no longer being recorded. Until the 4000 ms have passed the right
        // pane has no source. If the window closes sooner, this never runs and the Stop() calls
        // after the event loop do the ending.
        QTimer::singleShot(4000, [&] {
            live->Record(0, "", 0);
            recorded->SetSource(file);
            recorded->SetPlaybackLoop(1);
            recorded->Play();
        });
    } else {
        recorded->SetSource(file);
        recorded->SetPlaybackLoop(1);
        recorded->Play();
    }

    if (grabAfter >= 0) {
        // The time counts from here, not from the first picture: with --grab-after 3 and no
        // --file, the grab comes before the recording is handed over at 4000 ms. app.exit() makes
        // its argument the result of app.exec(), and so the exit code.
        QTimer::singleShot(grabAfter * 1000, [&] {
            const bool saved = window.grab().save(QString::fromStdString(grabFile));
            std::printf("%s %s\n", saved ? "saved" : "could not save", grabFile.c_str());
            app.exit(saved ? 0 : 1);
        });
    }
    const int code = app.exec();
    // Both controls stop before the file is removed and before the camera they may be reading from
    // stops. Only a recording made here is deleted; a file given with --file is left alone.
    live->Stop();
    recorded->Stop();
    if (recordHere) std::remove(file.c_str());
    if (camera) camera->Stop();
    return code;
}
