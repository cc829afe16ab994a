#pragma once
// The video player thread: takes frame records from the video queue, reads
// configuration records into the MPEG-4 decoder, decodes MPEG-4 and JPEG
// pictures into the picture surface, paces them by the stream's rate and the
// playback speed, draws the state icons, and presents them through the
// renderer. It also pauses, single-steps and plays MPEG-4 files backwards,
// and counts shown pictures and the key-frame interval.
//
// Pictures are decoded into a back surface of the player's own and reach the
// shown surface only when they are due, with their icons and overlays: a
// paint during the pacing wait shows the picture before, as it was shown.
//
// Locking: the player lock guards the shown surface and the picture size.
// The player holds it to swap the surfaces and to resize them, never while it
// decodes; the window's paint only tries it.

#include "player/DataPathState.h"
#include "player/FramePacer.h"
#include "player/JpegDecoder.h"
#include "player/MotionDetector.h"
#include "player/Mpeg4Decoder.h"
#include "player/PictureLayout.h"
#include "player/PictureSurface.h"
#include "player/PostProc.h"
#include "player/Renderer.h"
#include "player/VideoPlayerState.h"
#include "relay/common/MyThread.h"

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <condition_variable>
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

    // Checks the window and the picture size and starts; the thread makes
    // the decoder, and the surfaces (when there are none) at the size of the
    // stream's configuration or before its first picture.
    bool Start() override;
    // Also wakes the pacer so that a long wait ends at once.
    bool Stop(int waitMs = kWaitForever) override;
    int Run() override;

    // Window thread: paints unless the player holds its lock; false then.
    bool Paint(const PaintFunction& paint);
    // The control changed state.shown: a player waiting while hidden goes on.
    void ShownChanged();
    // Window thread: the shown picture becomes black (a new source must not
    // start from another one's last picture).
    void ClearPicture();

    int PictureWidth() const;
    int PictureHeight() const;
    CRenderer& Renderer() { return renderer_; }

private:
    using Buffer = std::vector<std::uint8_t>;

    bool CreateSurfaces();  // under lock_
    bool EnsureSurfaces();  // takes lock_
    bool ApplyConfigRecord(FrameRecord& record);
    bool DecodeMpeg4(FrameRecord& record, int length, bool reverse);
    bool DecodeJpeg(FrameRecord& record);
    void DrawStateIcons(const FrameRecord& record, CPictureSurface& surface);
    // Draws the icons and overlays on the back surface and shows it.
    void Present(const FrameRecord& record, int speedCode);
    void HoldWhilePaused(const FrameRecord& record, int speedCode);
    void Wake() override;
    // While the window is hidden nothing is decoded: the thread waits until
    // it is shown again or stopped, instead of looking every 10 ms.
    void WaitWhileHidden();
    void PostSourceEnded();

    // An empty buffer when memory cannot be had.
    Buffer TakeBuffer();
    Buffer CopyOf(const Buffer& picture);
    void GiveBack(Buffer buffer);
    void FreeBuffers();  // under lock_

    // The picture filters on a decoded picture, in the order rotate, motion
    // detection and temporal filter, chroma rescaling, post-processing;
    // returns the picture to show (mode 7 shows an earlier one).
    Buffer FilterPicture(Buffer picture, int flags, bool motion, int rescale, bool rotate);
    void DetectMotion(const Buffer& picture, std::uint8_t* outputLuma, bool events);
    void TemporalBlurSharpen(Buffer& picture, bool events);
    Buffer PostProcess(Buffer picture, int flags);
    // Gives the pictures kept for modes 6 and 7 back; `keep` names one to keep.
    void ReleaseKeptPictures(int keepMode = 0);
    void ReleaseFilterState();  // kept pictures, motion history, filter context

    CVBuffer2& queue_;
    CFramePacer& pacer_;
    DataPathState& data_;
    VideoPlayerState& state_;
    platform::WindowId window_ = platform::kNoWindow;
    IconLoader iconLoader_;

    std::mutex hiddenMutex_;
    std::condition_variable hiddenCondition_;

    mutable std::mutex lock_;
    CPictureSurface surface_;  // shown
    CPictureSurface back_;     // being made; player thread only, same size as surface_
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
    struct PostProcDeleter {
        void operator()(PostProcContext* c) const { PostProcFree(c); }
    };
    std::unique_ptr<PostProcContext, PostProcDeleter> postProc_;
    Buffer keptA_;  // mode 6: the previous picture
    Buffer keptB_;  // mode 7: the picture before the one shown
    Buffer keptC_;  // mode 7: the picture after the one shown
    CMotionDetector motion_;
    bool noKeyYet_ = true;
    bool firstPicture_ = true;
    // The queue's jumps seen, and whether a picture was shown since the last.
    std::uint64_t jumpsSeen_ = 0;
    bool afterJump_ = false;
    bool displayCorrection_ = false;
    int nonKeyCount_ = 0;
    int timeBetweenReferences_ = 0;
    int timeResolution_ = 0;
};

}  // namespace player
