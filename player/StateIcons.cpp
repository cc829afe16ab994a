/*
 * Chooses the icons and their places for a picture, and decides from picture times how long an
 * alarm's icon stays. Placement keeps no state between calls; CAlarmIndicator does, and must be
 * started before OnPicture can answer true.
 */
#include "player/StateIcons.h"

namespace player {

int StateIconSize(int id) {
    for (int known : kStateIconIds) {
        if (known == id) return id % 2 == 0 ? kSmallIconSize : kLargeIconSize;
    }
    return 0;
}

std::vector<StateIconPlacement> PlaceStateIcons(const StateIconState& s) {
    const bool large = s.width >= 640 && s.height >= 480;
    const int y = s.height - 40;
    // A large icon's id is its small id plus one, so pick turns 226 into 227 on a large picture.
    const int pick = large ? 1 : 0;
    std::vector<StateIconPlacement> out;
    if (s.recording) out.push_back({icon_id::kRecordSmall + pick, large ? 42 : 30, y});
    if (s.motionIndicator) out.push_back({icon_id::kMotionSmall + pick, large ? 74 : 50, y});
    if (s.gpioIndicator) out.push_back({icon_id::kGpioSmall + pick, large ? 106 : 70, y});
    // Speed 0 without a pause leaves this at 0, and no playback icon is placed.
    int state = 0;
    if (s.paused) state = icon_id::kPauseSmall;
    else if (s.frameSpeed == 1) state = icon_id::kPlaySmall;
    else if (s.frameSpeed == -1) state = icon_id::kReverseSmall;
    else if (s.frameSpeed > 1) state = icon_id::kFastForwardSmall;
    else if (s.frameSpeed < -1) state = icon_id::kFastReverseSmall;
    if (state != 0) out.push_back({state + pick, 10, y});
    return out;
}

void CAlarmIndicator::Start() {
    running_ = true;
    lastTime_ = 0;
    count_ = 0;
}

void CAlarmIndicator::Clear() {
    running_ = false;
    lastTime_ = 0;
    count_ = 0;
}

bool CAlarmIndicator::OnPicture(unsigned time) {
    if (!running_ || time == lastTime_) return false;
    // The indicator lives for about three seconds of pictures after the alarm.
    if (time != lastTime_ + 1) {
        ++count_;
        lastTime_ = time;
        // The third counted time ends the indicator, yet the picture that brought it still gets
        // the icon.
        if (count_ > 2) Clear();
    }
    return true;
}

}  // namespace player
