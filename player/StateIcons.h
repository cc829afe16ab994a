#pragma once
// Which state icons a picture gets and where: the playback state, recording
// and the two alarm indicators, in a small size for pictures under 640 x 480
// and a large one from there on, all with their top 40 rows above the
// picture's bottom. The pictures themselves come from the window side.

#include <array>
#include <vector>

namespace player {

namespace icon_id {
inline constexpr int kMotionSmall = 204, kMotionLarge = 205;
inline constexpr int kGpioSmall = 206, kGpioLarge = 207;
inline constexpr int kPauseSmall = 208, kPauseLarge = 209;
inline constexpr int kRecordSmall = 210, kRecordLarge = 211;
inline constexpr int kReverseSmall = 222, kReverseLarge = 223;
inline constexpr int kFastReverseSmall = 224, kFastReverseLarge = 225;
inline constexpr int kPlaySmall = 226, kPlayLarge = 227;
inline constexpr int kFastForwardSmall = 228, kFastForwardLarge = 229;
}  // namespace icon_id

// The 16 ids, small and large of each icon.
inline constexpr std::array<int, 16> kStateIconIds = {204, 205, 206, 207, 208, 209, 210, 211,
                                                      222, 223, 224, 225, 226, 227, 228, 229};
inline constexpr int kSmallIconSize = 20;
inline constexpr int kLargeIconSize = 32;

// Edge of the square icon picture for an id (0 for an unknown id).
int StateIconSize(int id);

struct StateIconState {
    int width = 0;   // picture size
    int height = 0;
    int frameSpeed = 0;  // the frame's speed word: 1 play, -1 reverse, above 1 fast, below -1 fast reverse
    bool paused = false;
    bool recording = false;
    bool motionIndicator = false;
    bool gpioIndicator = false;
};

struct StateIconPlacement {
    int id = 0;
    int x = 0;
    int y = 0;
    bool operator==(const StateIconPlacement&) const = default;
};

// In drawing order: record, motion, GPIO, then the playback state.
std::vector<StateIconPlacement> PlaceStateIcons(const StateIconState& state);

// An alarm indicator: set running by a device alarm, cleared at Play and Stop
// and by the event channel; asked once for each picture whether to draw.
class CAlarmIndicator {
public:
    void Start();
    void Clear();
    bool Running() const { return running_; }
    // True when the icon goes into a picture of this time.
    bool OnPicture(unsigned time);

private:
    bool running_ = false;
    unsigned lastTime_ = 0;
    int count_ = 0;
};

}  // namespace player
