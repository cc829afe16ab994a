#pragma once
// Draws the decoded pictures of a card session into its window: the picture
// with the speed text (bottom right), the OSD text at (10, 5) and the state
// icon, in red, presented through the window's surface; keeps a locked copy
// of the last picture for repaints and snapshots.
//
// Decoder threads reach the renderer of any window through FindByWindow: a
// window whose player was torn down has none, and its pictures are skipped.

#include "platform/Message.h"
#include "platform/WindowSurface.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace zorcard {

// "1/32X" .. "32X" for speed indices 1 to 11; empty otherwise.
std::string SpeedText(int speedIndex);
// The file a snapshot is written to: ".jpg" appended unless the path ends
// with it (compared case-blind).
std::string SnapshotPath(const std::string& path);
// The saved size of a picture: 528 wide becomes 704×576 at height 288, else
// 704×480; other sizes stay.
void SnapshotSize(int width, int height, int* savedWidth, int* savedHeight);
// Writes RGB32 pixels (0xAARRGGBB, top down) scaled to the given size as a
// JPEG file; false when the file could not be written.
bool WriteJpeg(const std::string& path, const std::uint32_t* pixels, int width, int height, int outWidth,
               int outHeight);

class CCardRenderer : public std::enable_shared_from_this<CCardRenderer> {
public:
    CCardRenderer(platform::WindowId window, int mode);
    ~CCardRenderer();

    // Registers the renderer for its window (pictures from other windows'
    // decoders find it); Release undoes it.
    void Init();
    void Release();
    static std::shared_ptr<CCardRenderer> FindByWindow(platform::WindowId window);

    // Any thread: remembers the picture and, when the window is shown,
    // presents it with the texts and icon. 0 drawn or nothing to do.
    int DrawPicture(const std::uint32_t* pixels, int width, int height, int speedIndex, int state);
    // Window thread.
    bool SnapShot(const std::string& path);
    void ShowOSD(bool show, const std::string& text);
    void SetVisible(bool visible) { visible_.store(visible); }
    void SetSessionRunning(const std::atomic<bool>* running) { sessionRunning_.store(running); }

    bool PictureShown() const { return pictureShown_.load(); }
    int LastWidth() const;
    int LastHeight() const;
    platform::WindowId Window() const { return window_; }
    std::uint64_t Drawn() const { return drawn_.load(); }

private:
    void Paint(platform::SurfacePicture& picture, int speedIndex, int state);

    const platform::WindowId window_;
    const int mode_;
    std::atomic<bool> visible_{true};
    std::atomic<bool> pictureShown_{false};
    std::atomic<const std::atomic<bool>*> sessionRunning_{nullptr};
    std::atomic<std::uint64_t> drawn_{0};
    mutable std::mutex osdMutex_;
    bool osd_ = false;
    std::string osdText_;
    mutable std::mutex lastMutex_;
    std::vector<std::uint32_t> last_;
    int lastWidth_ = 0;
    int lastHeight_ = 0;
};

}  // namespace zorcard
