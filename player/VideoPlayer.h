#pragma once
// The video player thread: takes frame records from the video queue, reads
// configuration records into the MPEG-4 decoder, decodes MPEG-4 and JPEG
// pictures into the picture surface, paces them by the stream's rate and the
// playback speed, draws the state icons, and presents them through the
// renderer. It also pauses, single-steps and plays MPEG-4 files backwards,
// and counts shown pictures and the key-frame interval.
//
// Locking: the player lock guards the surface and the picture size. The
// player holds it while it writes a picture into the surface; the window's
// paint only tries it, so the window thread never waits for a decode.

#include "player/DataPathState.h"
#include "player/FramePacer.h"
#include "player/JpegDecoder.h"
#include "player/Mpeg4Decoder.h"
#include "player/PictureLayout.h"
#include "player/PictureSurface.h"
#include "player/Renderer.h"
#include "player/VideoPlayerState.h"
#include "relay/common/MyThread.h"

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "player/VBuffer2.h"

namespace player {


class CVideoPlayer : public relay::CMyThread {
public:
    // Makes the picture of a state icon (the window side draws them).
    using IconLoader = std::function<bool(int id, CPictureSurface& surface)>;
    // Paints the current picture: the surface (null when there is none) and
    // the part of it to show.
    using PaintFunction = std::function<void(const CPictureSurface* surface, const SurfaceRect& source)>;

    CVideoPlayer(CVBuffer2& queue, CFramePacer& pacer, DataPathState& data, VideoPlayerState& state);
    ~CVideoPlayer() override;

    // The window that shows the pictures; set before Start.
    void SetWindow(platform::WindowId window) { window_ = window; }
    void SetIconLoader(IconLoader loader) { iconLoader_ = std::move(loader); }

    // Makes the surfaces (when there are none) and the decoder, then starts.
    bool Start() override;
    // Also wakes the pacer so that a long wait ends at once.
    bool Stop(int waitMs = kWaitForever) override;
    int Run() override;

    // Window thread: paints unless the player holds its lock; false then.
    bool Paint(const PaintFunction& paint);

    int PictureWidth() const;
    int PictureHeight() const;
    CRenderer& Renderer() { return renderer_; }

private:
    using Buffer = std::vector<std::uint8_t>;

    bool CreateSurfaces();  // under lock_
    bool ApplyConfigRecord(FrameRecord& record);
    bool DecodeMpeg4(FrameRecord& record, int length, bool reverse);
    bool DecodeJpeg(FrameRecord& record);
    void DrawStateIcons(const FrameRecord& record);  // under lock_
    void Present(const FrameRecord& record, int speedCode);  // under lock_
    void HoldWhilePaused(const FrameRecord& record, int speedCode);
    void Wake() override { pacer_.Wake(); }
    void PostSourceEnded();

    Buffer TakeBuffer();
    void GiveBack(Buffer buffer);
    void FreeBuffers();  // under lock_

    CVBuffer2& queue_;
    CFramePacer& pacer_;
    DataPathState& data_;
    VideoPlayerState& state_;
    platform::WindowId window_ = platform::kNoWindow;
    IconLoader iconLoader_;

    mutable std::mutex lock_;
    CPictureSurface surface_;
    CRenderer renderer_;
    std::array<CPictureSurface, 16> icons_;
    int width_ = 720;
    int height_ = 576;

    CMpeg4Decoder mpeg4_;
    CJpegDecoder jpeg_;

    // Player thread only.
    std::vector<Buffer> freeBuffers_;
    std::deque<Buffer> gathered_;  // reverse play: pictures since the last key frame
    std::deque<Buffer> waiting_;   // reverse play: pictures to show, last one first
    bool noKeyYet_ = true;
    bool firstPicture_ = true;
    bool displayCorrection_ = false;
    int nonKeyCount_ = 0;
    int timeBetweenReferences_ = 0;
    int timeResolution_ = 0;
};

}  // namespace player
