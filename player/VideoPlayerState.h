#pragma once
// The control's values that only the video player reads on every picture,
// and the ones it reports back (the values it shares with the sources and the
// recorder are in DataPathState). The control's thread writes the settings
// while the player runs, so every field is atomic; the alarm indicators have
// a lock; the two callbacks are set before the player starts.

#include "player/StateIcons.h"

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
    std::atomic<int> deinterlaceFlag{0};      // bit 0 deblock, bit 1 dering
    std::atomic<int> brightness{0};
    std::atomic<int> liveViewDelay{8};        // ms a second per queued record
    std::atomic<bool> filePause{false};
    std::atomic<int> playSpeed{1};            // 11: show one picture, then 0 (a single step)
    std::atomic<bool> repaintRequest{false};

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
