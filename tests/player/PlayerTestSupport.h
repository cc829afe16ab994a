#pragma once
// Shared pieces of the player tests that run pictures through the video
// player: forged streams cut into frames, the source pictures in RGB, and
// waiting while Qt events are handled (the test's main makes the offscreen
// application).

#include "common/StreamFrame.h"
#include "player/PictureLayout.h"
#include "sim/Mpeg4Encoder.h"
#include "sim/StreamForge.h"
#include "tests/player/TestMedia.h"

#include <QApplication>
#include <QImage>
#include <QWidget>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <thread>
#include <vector>

namespace player_test {

// Handles Qt events until `done` holds or the time runs out.
inline bool WaitFor(const std::function<bool()>& done, int timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    QCoreApplication::processEvents();
    return done();
}

// The view as it paints now. The view skips a paint while the player holds
// its lock and draws no background of its own, so a skipped paint leaves the
// image as it was filled: two paints over different fills agree only when
// both went through (and the player presented nothing in between).
inline QImage GrabPainted(QWidget& view, int timeoutMs = 10000) {
    QImage first(view.size(), QImage::Format_RGB32), second(view.size(), QImage::Format_RGB32);
    const bool painted = WaitFor([&] {
        first.fill(Qt::black);
        view.render(&first, QPoint(), QRegion(), QWidget::DrawChildren);
        second.fill(Qt::white);
        view.render(&second, QPoint(), QRegion(), QWidget::DrawChildren);
        return first == second;
    }, timeoutMs);
    return painted ? second : QImage();
}

struct ForgedFrame {
    std::vector<std::uint8_t> bytes;
    bool config = false;
    bool key = false;
    std::uint32_t time = 0;
    int rate = 0;
};

// The video frames of a forged stream, pieces joined, audio left out.
inline std::vector<ForgedFrame> JoinFrames(const std::vector<sim::ForgedPiece>& pieces) {
    std::vector<ForgedFrame> frames;
    bool open = false;
    for (const auto& p : pieces) {
        if (!p.header.IsVideo()) continue;
        if (common::IsConfigRecord(p.payload.data(), p.payload.size())) {
            frames.push_back({p.payload, true, false, p.header.time, static_cast<int>(p.header.FrameRate())});
            open = false;
            continue;
        }
        if (p.header.IsFrameStart() || !open) {
            frames.push_back({{}, false, !p.header.IsNonKey(), p.header.time, static_cast<int>(p.header.FrameRate())});
            open = true;
        }
        frames.back().bytes.insert(frames.back().bytes.end(), p.payload.begin(), p.payload.end());
        if (p.header.IsLastPiece()) open = false;
    }
    return frames;
}

// Source picture `index` of a forged stream in the surface's RGB32 form. The
// forge's JPEG pictures carry the samples as they are, so they read as full
// range.
inline std::vector<std::uint8_t> SourceRgb(int width, int height, int index,
                                           player::YuvRange range = player::YuvRange::Studio) {
    const auto i420 = sim::SyntheticPicture(width, height, index);
    player::PlanarPicture p;
    p.y = i420.data();
    p.u = p.y + static_cast<size_t>(width) * height;
    p.v = p.u + static_cast<size_t>(width / 2) * (height / 2);
    p.yStride = width;
    p.uvStride = width / 2;
    p.width = width;
    p.height = height;
    std::vector<std::uint8_t> rgb(static_cast<size_t>(width) * height * 4);
    player::ConvertToRgb32(p, range, rgb.data(), width * 4);
    return rgb;
}

// PSNR of two RGB32 pictures over their colour bytes.
inline double RgbPsnr(const QImage& image, const std::vector<std::uint8_t>& rgb, int width, int height) {
    // Pixel by pixel: a whole-image conversion would run on Qt's thread pool.
    // The sums are kept as they go: this runs for every candidate picture,
    // and under the thread sanitizer each stored byte costs.
    if (image.width() != width || image.height() != height) return 0;
    const bool direct = image.format() == QImage::Format_RGB32 || image.format() == QImage::Format_ARGB32 ||
                        image.format() == QImage::Format_ARGB32_Premultiplied;  // opaque: the same bytes
    std::uint64_t sum = 0;
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* src = rgb.data() + static_cast<size_t>(y) * width * 4;
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < width; ++x, src += 4) {
            const QRgb p = direct ? line[x] : image.pixel(x, y);
            const int b = qBlue(p) - src[0], g = qGreen(p) - src[1], r = qRed(p) - src[2];
            sum += static_cast<std::uint64_t>(b * b + g * g + r * r);
        }
    }
    if (sum == 0) return 99.0;
    const double bytes = 3.0 * width * height;
    return 10.0 * std::log10(255.0 * 255.0 * bytes / static_cast<double>(sum));
}

// The source picture (of `count`) that the shown picture is closest to.
// `rows` > 0 compares only the top rows: the state icons (play, pause,
// recording) are drawn over the bottom 40.
inline int BestMatch(const QImage& shown, int width, int height, int count, double* psnr = nullptr,
                     player::YuvRange range = player::YuvRange::Studio, int rows = 0) {
    int best = -1;
    double bestPsnr = -1;
    const int compared = rows > 0 && rows < height ? rows : height;
    const QImage top = compared == height || shown.height() != height ? shown : shown.copy(0, 0, shown.width(), compared);
    for (int i = 0; i < count; ++i) {
        const double v = RgbPsnr(top, SourceRgb(width, height, i, range), width, compared);
        if (v > bestPsnr) {
            bestPsnr = v;
            best = i;
        }
    }
    if (psnr != nullptr) *psnr = bestPsnr;
    return best;
}

}  // namespace player_test
