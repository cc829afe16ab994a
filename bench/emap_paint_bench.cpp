// The e-map canvas's paint of an 8000x6000 JPEG in a 1920x1080 client area,
// beside a bare copy of the same source rectangle and a paint that scales
// the whole picture each time; the picture's load beside ffmpeg decoding the
// same file. Then the client's e-map view with the same picture in a
// 1280x800 view, fitted and at 1:1, each paint beside QPainter's bare
// drawImage of the same rectangles. Ours and the peer alternate in one run.
// Prints "name value" lines (milliseconds). Goal: paint_p99_ms and the
// client's p99 below 16.
#include "server/AdoConnection.h"
#include "server/DataManager.h"
#include "server/DatabaseSchema.h"
#include "server/EMapPlacement.h"
#include "server/PasswordHasher.h"
#include "server/ui/EMapMainDlg.h"
#include "server/ui/EMapPictureFile.h"
#include "client/ServerData.h"
#include "client/emap/EMapMainDlg.h"

#include <QApplication>
#include <QPainter>
#include <QRandomGenerator>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::time_point from) { return std::chrono::duration<double, std::milli>(Clock::now() - from).count(); }

double Percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(index, values.size() - 1)];
}

void Print(const char* name, double value) { std::printf("%s %.3f\n", name, value); }

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1) {
        std::fprintf(stderr, "usage: emap_paint_bench\n(prints paint, copy, naive and load times as \"name value\")\n");
        return std::string(argv[1]) == "--help" ? 0 : 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::string folder = (std::filesystem::temp_directory_path() / "emap-bench-XXXXXX").string();
    if (!mkdtemp(folder.data())) return 1;

    server::CAdoConnection db;
    server::CPasswordHasher hasher{server::CPasswordHasher::Minimum()};
    platform::ManualClock clock{std::time_t{1700000000}};
    server::CDataManager store{db, clock, hasher, nullptr};
    if (!server::CDatabaseSchema::CreateDatabase(db, folder + "/" + server::CDatabaseSchema::kFileName, hasher, "pw")) {
        return 1;
    }
    store.LoadGroups();
    store.LoadCameras();
    store.LoadEMaps();
    store.SetEMapFolder(folder + "/EMap");

    // A plan with detail everywhere, so the JPEG is of a realistic size.
    QImage plan(8000, 6000, QImage::Format_RGB32);
    plan.fill(QColor(245, 240, 225));
    {
        QPainter p(&plan);
        auto* random = QRandomGenerator::global();
        for (int i = 0; i < 3000; ++i) {
            p.setPen(QPen(QColor(random->bounded(256), random->bounded(256), random->bounded(256)), 1 + i % 9));
            p.drawLine(random->bounded(8000), random->bounded(6000), random->bounded(8000), random->bounded(6000));
        }
    }
    common::EMapRow site{0, -1, "Site", 1, -1, -1};
    std::string error;
    if (!store.AddEMap(site) || !server::WriteEMapPicture(plan, store.EMapPicturePath(site.ID), error)) {
        std::fprintf(stderr, "emap_paint_bench: %s\n", error.c_str());
        return 1;
    }
    plan = QImage();
    for (int i = 0; i < 40; ++i) {
        common::GroupRow group{0, "G" + std::to_string(i)};
        store.AddGroup(group);
        server::DropGroupOnEMap(store, group.ID, site.ID, 150 + i * 190, 100 + (i * 977) % 5800);
    }

    server::CEMapMainDlg canvas(store);
    canvas.resize(1920, 1080);
    canvas.OnInitDialog();
    const QImage& picture = canvas.Picture();
    if (picture.isNull()) return 1;
    QImage buffer(1920, 1080, QImage::Format_RGB32);

    // Views a person uses: fitted, and zoomed in and out at several places.
    std::vector<common::EMapViewState> views;
    const double zooms[] = {0.5, 1.0, 2.0, 3.0, 4.0, 5.55};
    for (int i = 0; i < 200; ++i) {
        views.push_back({zooms[i % 6], 500 + (i * 1237) % 7000, 400 + (i * 811) % 5200});
    }

    std::vector<double> ours, floor, naive;
    for (std::size_t i = 0; i < views.size(); ++i) {
        canvas.view = views[i];
        auto start = Clock::now();
        canvas.DrawMap(buffer);
        ours.push_back(Ms(start));

        // The same source rectangle, copied bare.
        common::EMapViewState view = views[i];
        const auto source = common::EMapPrepareDrawing(view, picture.width(), picture.height(), 1920, 1080);
        const auto blit = common::EMapPictureBlit(*source, picture.width(), picture.height(), 1920, 1080);
        start = Clock::now();
        {
            QPainter p(&buffer);
            p.drawImage(QRectF(blit.targetX, blit.targetY, blit.targetWidth, blit.targetHeight), picture,
                        QRect(blit.sourceX, blit.sourceY, blit.sourceWidth, blit.sourceHeight));
        }
        floor.push_back(Ms(start));

        if (i % 10 == 0) {  // the whole picture scaled: slow, fewer samples
            start = Clock::now();
            {
                QPainter p(&buffer);
                p.setClipRect(buffer.rect());
                const double scale = 1.0 / view.zoom;
                p.drawImage(QRectF(-source->left * scale, -source->top * scale, picture.width() * scale,
                                   picture.height() * scale),
                            picture);
            }
            naive.push_back(Ms(start));
        }
    }

    // Loading: ours (read with the size checks, as the canvas does) beside ffmpeg.
    const std::string path = store.EMapPicturePath(site.ID);
    const std::string ffmpeg = "ffmpeg -v error -nostdin -threads 1 -i '" + path + "' -f rawvideo -pix_fmt bgra -y /dev/null";
    std::vector<double> loads, ffmpegLoads;
    for (int i = 0; i < 5; ++i) {
        auto start = Clock::now();
        QImage loaded = server::ReadEMapPicture(path, error);
        if (!loaded.isNull() && loaded.format() != QImage::Format_RGB32) loaded = loaded.convertToFormat(QImage::Format_RGB32);
        loads.push_back(Ms(start));
        start = Clock::now();
        const int status = std::system(ffmpeg.c_str());
        if (status == 0) ffmpegLoads.push_back(Ms(start));
    }

    // The client's view over a copy of the same file, as it keeps fetched maps.
    client::CServerData data(folder + "/");
    client::ClientEMapRecord map;
    map.row = common::EMapRow{1, 0, "Site", 1, 0, 0};
    map.serverAddress = "127.0.0.1";
    data.emaps.push_back(map);
    std::filesystem::create_directories(folder + "/EMap-Client");
    std::filesystem::copy_file(path, data.EMapPicturePath(map.serverAddress, map.row.ID));
    client::CEMapMainDlg view(data);
    view.resize(1280, 800);
    view.ShowMap(data.emaps.front());
    const QImage& clientPicture = view.Picture();
    if (clientPicture.isNull()) return 1;
    QImage clientBuffer(1280, 800, QImage::Format_RGB32);
    // One paint of the view, and the bare drawImage of the rectangles it draws.
    auto paintPair = [&](std::vector<double>& paints, std::vector<double>& copies) {
        auto start = Clock::now();
        view.render(&clientBuffer);
        paints.push_back(Ms(start));
        common::EMapViewState state = view.View();
        const auto source =
            common::EMapPrepareDrawing(state, clientPicture.width(), clientPicture.height(), 1280, 800);
        const auto blit = common::EMapPictureBlit(*source, clientPicture.width(), clientPicture.height(), 1280, 800);
        start = Clock::now();
        {
            QPainter p(&clientBuffer);
            p.drawImage(QRectF(blit.targetX, blit.targetY, blit.targetWidth, blit.targetHeight), clientPicture,
                        QRect(blit.sourceX, blit.sourceY, blit.sourceWidth, blit.sourceHeight));
        }
        copies.push_back(Ms(start));
    };
    std::vector<double> fitPaints, fitCopies, onePaints, oneCopies;
    view.FitToWindow();
    for (int i = 0; i < 50; ++i) paintPair(fitPaints, fitCopies);
    for (int i = 0; i < 200; ++i) {
        view.View() = {1.0, 640 + (i * 1237) % 6700, 400 + (i * 811) % 5200};
        paintPair(onePaints, oneCopies);
    }

    Print("paint_p50_ms", Percentile(ours, 0.5));
    Print("paint_p99_ms", Percentile(ours, 0.99));
    Print("floor_p50_ms", Percentile(floor, 0.5));
    Print("naive_p50_ms", Percentile(naive, 0.5));
    Print("load_ms", Percentile(loads, 0.5));
    if (!ffmpegLoads.empty()) Print("ffmpeg_load_ms", Percentile(ffmpegLoads, 0.5));
    Print("client_paint_fit_p50_ms", Percentile(fitPaints, 0.5));
    Print("client_paint_fit_p99_ms", Percentile(fitPaints, 0.99));
    Print("client_drawimage_fit_p50_ms", Percentile(fitCopies, 0.5));
    Print("client_paint_1to1_p50_ms", Percentile(onePaints, 0.5));
    Print("client_paint_1to1_p99_ms", Percentile(onePaints, 0.99));
    Print("client_drawimage_1to1_p50_ms", Percentile(oneCopies, 0.5));
    std::filesystem::remove_all(folder);
    return 0;
}
