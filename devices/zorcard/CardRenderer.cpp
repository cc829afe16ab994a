/*
 * Shows decoded pictures in a window, paints speed, text and state symbols over them, and saves
 * the latest one as a JPEG. DrawPicture first stores a copy of the picture and then presents it,
 * with Paint called to draw on the surface; SnapShot works from the stored copy. A registry shared
 * by the process maps window ids to renderers, so code that knows only the id can reach one
 * through FindByWindow between Init and Release. Separate mutexes guard the registry, the last
 * picture, the overlay text and the font painting.
 */
#include "devices/zorcard/CardRenderer.h"

#include "platform/AsciiText.h"

#include <QImage>
#include <QPainter>
#include <QPolygon>
#include <cstdio>
#include <cstdlib>
#include <unordered_map>
// jpeglib.h needs FILE and size_t first.
#include <jpeglib.h>

namespace zorcard {

namespace {

// Weak pointers keep the registry from prolonging a renderer's life; a lookup after its end gives
// null.
struct Registry {
    std::mutex mutex;
    std::unordered_map<platform::WindowId, std::weak_ptr<CCardRenderer>> renderers;
};

Registry& Renderers() {
    static Registry registry;
    return registry;
}

// Decoder threads of several windows paint text at once; the font machinery
// below the painter is not safe to enter from two threads together.
std::mutex& TextMutex() {
    static std::mutex mutex;
    return mutex;
}

}  // namespace

// Index 6 is normal speed and 8 gives kTexts[7], "4X". Any index outside 1 to 11 gives an empty
// string, for which Paint draws nothing.
std::string SpeedText(int speedIndex) {
    static const char* const kTexts[] = {"1/32X", "1/16X", "1/8X", "1/4X", "1/2X", "1X",
                                         "2X",    "4X",    "8X",   "16X",  "32X"};
    return speedIndex >= 1 && speedIndex <= 11 ? kTexts[speedIndex - 1] : "";
}

// Only ".jpg" counts, in any case: "A.JPG" stays, but "a.jpeg" becomes "a.jpeg.jpg".
std::string SnapshotPath(const std::string& path) {
    std::string lower = path;
    for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower.size() >= 4 && lower.compare(lower.size() - 4, 4, ".jpg") == 0) return path;
    return path + ".jpg";
}

// Only a width of 528 is changed: 528 × 288 is saved as 704 × 576, and 528 with any other height
// as 704 × 480.
void SnapshotSize(int width, int height, int* savedWidth, int* savedHeight) {
    *savedWidth = width;
    *savedHeight = height;
    if (width == 528) {
        *savedWidth = 704;
        *savedHeight = height == 288 ? 576 : 480;
    }
}

bool WriteJpeg(const std::string& path, const std::uint32_t* pixels, int width, int height, int outWidth,
               int outHeight) {
    if (pixels == nullptr || width <= 0 || height <= 0 || outWidth <= 0 || outHeight <= 0) return false;
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr jerr{};
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // Compresses into memory that libjpeg allocates and enlarges, so the file is opened only once
    // the whole image is ready. The buffer is the caller's to free, also when the file cannot be
    // opened.
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = static_cast<JDIMENSION>(outWidth);
    cinfo.image_height = static_cast<JDIMENSION>(outHeight);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 90, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<std::uint8_t> row(static_cast<std::size_t>(outWidth) * 3);
    while (cinfo.next_scanline < cinfo.image_height) {
        // Scales by picking the nearest earlier source pixel, without blending. From 288 to 576
        // rows, output rows 10 and 11 both read source row 5; from 528 to 704 columns, column 703
        // reads 703 × 528 / 704 = 527, the last one.
        const auto y = static_cast<std::size_t>(cinfo.next_scanline) * static_cast<std::size_t>(height) /
                       static_cast<std::size_t>(outHeight);
        for (std::size_t x = 0; x < static_cast<std::size_t>(outWidth); ++x) {
            const std::uint32_t p = pixels[y * static_cast<std::size_t>(width) +
                                           x * static_cast<std::size_t>(width) / static_cast<std::size_t>(outWidth)];
            row[3 * x] = static_cast<std::uint8_t>(p >> 16);
            row[3 * x + 1] = static_cast<std::uint8_t>(p >> 8);
            row[3 * x + 2] = static_cast<std::uint8_t>(p);
        }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    bool ok = false;
    if (FILE* file = std::fopen(path.c_str(), "wb")) {
        ok = std::fwrite(buffer, 1, size, file) == size;
        // Closing can fail while buffered bytes are flushed, so its result counts too. It stands
        // left of && so that the file is closed even after a short write.
        ok = std::fclose(file) == 0 && ok;
    }
    std::free(buffer);
    if (!ok) std::remove(path.c_str());
    return ok;
}

CCardRenderer::CCardRenderer(platform::WindowId window, int mode) : window_(window), mode_(mode) {}

CCardRenderer::~CCardRenderer() { Release(); }

// Cannot be done in the constructor, because weak_from_this works only once a shared_ptr owns the
// object. An earlier entry for the same window is replaced.
void CCardRenderer::Init() {
    Registry& registry = Renderers();
    std::lock_guard lock(registry.mutex);
    registry.renderers[window_] = weak_from_this();
}

void CCardRenderer::Release() {
    Registry& registry = Renderers();
    std::lock_guard lock(registry.mutex);
    const auto found = registry.renderers.find(window_);
    if (found == registry.renderers.end()) return;
    const auto current = found->second.lock();
    // Erases only an expired entry or this renderer's own, so a late Release leaves a newer
    // renderer of the same window registered.
    if (!current || current.get() == this) registry.renderers.erase(found);
}

std::shared_ptr<CCardRenderer> CCardRenderer::FindByWindow(platform::WindowId window) {
    Registry& registry = Renderers();
    std::lock_guard lock(registry.mutex);
    const auto found = registry.renderers.find(window);
    return found == registry.renderers.end() ? nullptr : found->second.lock();
}

int CCardRenderer::DrawPicture(const std::uint32_t* pixels, int width, int height, int speedIndex, int state) {
    if (pixels == nullptr || width <= 0 || height <= 0) return 0;
    {
        // Stored before the visibility test, so a snapshot of a hidden window still gets the
        // newest picture. The pixels must be packed without gaps between rows, as width × height
        // values are copied in one run.
        std::lock_guard lock(lastMutex_);
        last_.assign(pixels, pixels + static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
        lastWidth_ = width;
        lastHeight_ = height;
    }
    if (!visible_.load()) return 0;
    pictureShown_.store(true);
    platform::WindowSurface::Present(window_, pixels, width, height, width,
                                     [&](platform::SurfacePicture& picture) { Paint(picture, speedIndex, state); });
    drawn_.fetch_add(1);
    return 0;
}

void CCardRenderer::Paint(platform::SurfacePicture& picture, int speedIndex, int state) {
    QImage image(reinterpret_cast<uchar*>(picture.pixels.data()), picture.width, picture.height,
                 picture.width * 4, QImage::Format_RGB32);
    // Taken before the painter is made and so released after it is destroyed, which keeps all of
    // its font work under the lock.
    std::lock_guard textLock(TextMutex());
    QPainter painter(&image);
    const QColor red(255, 0, 0);
    painter.setPen(red);
    const int w = picture.width, h = picture.height;
    const std::string speed = SpeedText(speedIndex);
    if (!speed.empty())
        painter.drawText(QRect(w - 36, h - 16, 36, 16), Qt::AlignRight | Qt::AlignVCenter, QString::fromStdString(speed));
    {
        std::lock_guard lock(osdMutex_);
        if (osd_) painter.drawText(QPoint(10, 5 + painter.fontMetrics().ascent()), QString::fromStdString(osdText_));
    }
    const std::atomic<bool>* running = sessionRunning_.load();
    // State symbols need a running session and a mode other than 0; the speed and overlay text
    // above are drawn regardless.
    if (mode_ == 0 || running == nullptr || !running->load()) return;
    // The symbols are 16 pixels high near the bottom left: for h = 288 they span 247 to 263 around
    // 255. State 1 draws a triangle, 2 two bars, 4 a double triangle, and other states nothing.
    const int y1 = h - 41, y2 = h - 25, mid = h - 33;
    painter.setPen(Qt::NoPen);
    painter.setBrush(red);
    if (state == 1) {
        painter.drawPolygon(QPolygon({QPoint(19, y1), QPoint(19, y2), QPoint(27, mid)}));
    } else if (state == 2) {
        painter.drawRect(QRect(QPoint(15, y1), QPoint(19, y2)));
        painter.drawRect(QRect(QPoint(27, y1), QPoint(31, y2)));
    } else if (state == 4) {
        painter.drawPolygon(QPolygon({QPoint(15, y1), QPoint(15, y2), QPoint(23, mid)}));
        painter.drawPolygon(QPolygon({QPoint(26, y1), QPoint(26, y2), QPoint(34, mid)}));
    }
}

bool CCardRenderer::SnapShot(const std::string& path) {
    std::vector<std::uint32_t> copy;
    int width = 0, height = 0;
    {
        // Copies under the lock and compresses after it, so that DrawPicture does not wait for the
        // encoding or the disk.
        std::lock_guard lock(lastMutex_);
        copy = last_;
        width = lastWidth_;
        height = lastHeight_;
    }
    if (copy.empty() || width <= 0 || height <= 0) return false;
    int outWidth = 0, outHeight = 0;
    SnapshotSize(width, height, &outWidth, &outHeight);
    return WriteJpeg(SnapshotPath(path), copy.data(), width, height, outWidth, outHeight);
}

void CCardRenderer::ShowOSD(bool show, const std::string& text) {
    // Switch and text change under one lock, so Paint cannot pair a new switch with old text.
    std::lock_guard lock(osdMutex_);
    osd_ = show;
    osdText_ = text;
}

// Width and height lock separately, so two calls may straddle a new picture; SnapShot reads both
// under one lock.
int CCardRenderer::LastWidth() const {
    std::lock_guard lock(lastMutex_);
    return lastWidth_;
}

int CCardRenderer::LastHeight() const {
    std::lock_guard lock(lastMutex_);
    return lastHeight_;
}

}  // namespace zorcard
