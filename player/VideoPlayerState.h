#pragma once
// The control's values that only the video player reads on every picture,
// and the ones it reports back (the values it shares with the sources and the
// recorder are in DataPathState). The control's thread writes the settings
// while the player runs, so every field is atomic; the alarm indicators have
// a lock; the two callbacks are set before the player starts.

#include "player/MotionDetector.h"
#include "player/StateIcons.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>

namespace player {

class CPictureSurface;
struct SurfaceRect;

struct VideoPlayerState {
    // Read by the player.
    std::atomic<bool> shown{true};            // pictures are taken only while the control is shown
    std::atomic<bool> skipErrorStream{true};  // drop non-key frames after a failed picture
    // Bit 0 deblock and bit 1 dering (in the decoder), bit 2 edge highlight,
    // bit 3 block filter, bit 4 temporal filter, high 16 bits deinterlace
    // mode 1-7. The player writes 0 when it cannot create its filters.
    std::atomic<int> deinterlaceFlag{0};
    std::atomic<int> brightness{0};
    std::atomic<int> liveViewDelay{8};        // ms a second per queued record
    std::atomic<bool> filePause{false};
    std::atomic<int> playSpeed{1};            // 11: show one picture, then 0 (a single step)
    std::atomic<bool> repaintRequest{false};

    // Picture filters. Erosion and dilation are stored for the control only.
    std::atomic<bool> motionDetection{false};
    std::atomic<int> motionSensitivity{0};  // block-mean difference that counts as motion
    std::atomic<int> motionErosion{0};
    std::atomic<int> motionDilation{0};
    std::atomic<bool> rotateImage{false};
    std::atomic<int> rescaleColor{0};  // 1-3: chroma table

    // Motion regions: the control's table (state 2: set), read once for each
    // picture; set before the player starts. A region fires once; the
    // control re-arms it when the region is written, and all at Stop.
    std::function<MotionRegionArray()> motionRegions;
    MotionRegionFlags regionFired{};

    void RearmMotionRegion(int index) {
        if (index >= 0 && index < kMotionRegionCount) regionFired[static_cast<std::size_t>(index)].store(false);
    }
    void RearmMotionRegions() {
        for (auto& fired : regionFired) fired.store(false);
    }

    // Written by the player.
    std::atomic<std::uint32_t> shownFrames{0};
    std::atomic<int> streamPIRate{0};
    std::atomic<int> widthBS{0};
    std::atomic<int> heightBS{0};
    std::atomic<std::uint32_t> shownTime{0};

    // Device alarm indicators; the player asks them once for each picture.
    std::mutex alarmMutex;
    CAlarmIndicator motionIndicator;
    CAlarmIndicator gpioIndicator;

    // The control's drawing on each picture (time, OSD text, regions) and its
    // crop of the picture; both optional, called on the player thread.
    std::function<void(CPictureSurface& surface, std::uint32_t time, int speedCode)> drawOverlay;
    std::function<bool(int width, int height, SurfaceRect& source)> sourceRect;
};

}  // namespace player
