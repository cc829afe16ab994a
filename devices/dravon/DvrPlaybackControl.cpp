/*
 * Drives one file decoder through a small state machine: kActionTable says which action each state
 * accepts, and the methods change state_ together with the decoder calls. mutex_ guards the
 * decoder and the states, positionMutex_ the lengths and positions. Where both are needed, mutex_
 * is taken first. The decoder's callback takes only positionMutex_, and no decoder call is made
 * while that one is held, so a decoder that waits for its callback cannot deadlock with a caller.
 * Position and length go to the parent window in per mille.
 */
#include "devices/dravon/DvrPlaybackControl.h"

#include <algorithm>
#include <filesystem>
#include <limits>
#include <vector>

#include "devices/dravon/DvrDevice.h"
#include "devices/dravon/DvrSnapshot.h"

namespace dravon {

// Columns: stop, play, pause, fast, slow, single step, and one no action reads.
const std::uint8_t CDvrPlaybackControl::kActionTable[kStates][kStates] = {
    {0, 1, 0, 0, 0, 0, 0},  // 0 stopped
    {1, 0, 1, 1, 1, 1, 1},  // 1 playing
    {1, 1, 0, 1, 1, 1, 1},  // 2 paused
    {1, 1, 1, 1, 1, 1, 1},  // 3 fast
    {1, 1, 1, 1, 1, 1, 1},  // 4 slow
    {1, 1, 0, 1, 1, 1, 1},  // 5
    {1, 1, 0, 1, 1, 1, 1},  // 6
};

namespace {
// The decoder takes 32-bit offsets, so a length of 5000000000 is passed as 4294967295 and a
// negative one as 0.
constexpr std::int64_t kMaxDecoderOffset = std::numeric_limits<std::uint32_t>::max();
std::uint32_t DecoderLength(std::int64_t length) {
    return std::uint32_t(std::clamp<std::int64_t>(length, 0, kMaxDecoderOffset));
}
}  // namespace

bool CDvrPlaybackControl::Allowed(int state, int action) {
    if (state < 0 || state >= kStates || action < 0 || action >= kStates) return false;
    return kActionTable[state][action] != 0;
}

CDvrPlaybackControl::CDvrPlaybackControl(Options options) : options_(options) {
    lengthValue_ = options_.initialLengthValue;
}

// The callback is taken off before the decoder closes, so no late event reaches a destroyed
// object.
CDvrPlaybackControl::~CDvrPlaybackControl() {
    std::lock_guard lock(mutex_);
    suppressPosition_ = true;
    if (decoder_) {
        HI_DVR_MEDIA_StopPlay(decoder_, 0);
        HI_DVR_MEDIA_RegistFilePlayInfoCallBack(decoder_, this, nullptr);
        HI_DVR_MEDIA_CloseDecoder(decoder_);
        decoder_ = 0;
    }
}

// Only stores the values; a decoder that is already open keeps its file until a later Play opens a
// new one. The total needs positionMutex_ as well, because the callback divides by it.
void CDvrPlaybackControl::SetFile(const std::string& path, std::int64_t totalLength,
                                  const std::string& decoderName, int audioChannel) {
    std::lock_guard lock(mutex_);
    path_ = path;
    decoderName_ = decoderName;
    audioChannel_ = audioChannel;
    std::lock_guard position(positionMutex_);
    totalLength_ = totalLength;
}

std::string CDvrPlaybackControl::Path() const {
    std::lock_guard lock(mutex_);
    return path_;
}

// Takes no lock itself: its callers hold positionMutex_, which keeps the messages in the order of
// the stored values.
void CDvrPlaybackControl::Post(std::uint32_t message, std::int64_t value) {
    if (options_.parent != platform::kNoWindow)
        platform::PostMessage(options_.parent, platform::Message(message, options_.control, value));
}

bool CDvrPlaybackControl::Play() {
    std::lock_guard lock(mutex_);
    return PlayLocked();
}

bool CDvrPlaybackControl::PlayLocked() {
    // Play while playing starts over with a new decoder. In states 2 to 6 the open decoder is kept
    // and only the state changes.
    if ((decoderOpen_ || decoder_) && (state_ < 2 || state_ > 6)) StopPlaybackLocked();
    bool ok = decoderOpen_;
    if (Allowed(state_, kPlay)) {
        if (!decoderOpen_) {
            std::error_code error;
            if (!std::filesystem::exists(path_, error) || decoder_) {
                StopPlaybackLocked();
                return false;
            }
            // Holds back progress messages until the new decoder is set up.
            suppressPosition_ = true;
            decoder_ = HI_DVR_MEDIA_OpenFileDecoderRP3(path_.c_str(), path_.c_str());
            int result = -1;
            if (decoder_) {
                const std::uint64_t window = options_.control;
                const std::int32_t one = 1;
                std::int64_t total;
                {
                    std::lock_guard position(positionMutex_);
                    total = totalLength_;
                    // Reset before the callback is registered, so a base that the new decoder
                    // reports is not overwritten.
                    positionBase_ = 0;
                }
                HI_DVR_MEDIA_StartPlay(decoder_, &window, 1, &one, 1, 0);
                HI_DVR_MEDIA_SetFileLengthRP3(decoder_, DecoderLength(total), decoderName_.c_str());
                result = HI_DVR_MEDIA_RegistFilePlayInfoCallBack(decoder_, this, &PlayInfoCallback);
                // Channel -1 means no sound is opened. Otherwise OpenSound decides the result, and
                // its failure ends the play below.
                if (audioChannel_ != -1) {
                    result = HI_DVR_MEDIA_OpenSound(decoder_, audioChannel_);
                    soundOpen_ = true;
                }
                // Set before the result is checked, so that the stop below clears it again along
                // with the decoder.
                decoderOpen_ = true;
            }
            suppressPosition_ = false;
            if (result != 0) {
                // The open flag stays clear when there is no decoder at all.
                StopPlaybackLocked();
                return false;
            }
        }
        previousState_ = state_;
        state_ = 1;
        ok = true;
    }
    {
        // Under the lock: a progress posted meanwhile is not overtaken by an older value.
        std::lock_guard guard(positionMutex_);
        Post(kMsgPlaybackLength, lengthValue_);
        Post(kMsgPlaybackPosition, positionValue_);
    }
    return ok;
}

// The value is kept as well as posted, so the next Play or progress message can repeat it.
void CDvrPlaybackControl::PostLength(std::int64_t perMille) {
    std::lock_guard guard(positionMutex_);
    lengthValue_ = perMille;
    Post(kMsgPlaybackLength, perMille);
}

void CDvrPlaybackControl::StopPlayback() {
    std::lock_guard lock(mutex_);
    StopPlaybackLocked();
}

void CDvrPlaybackControl::StopPlaybackLocked() {
    suppressPosition_ = true;
    // With nothing to stop, the values stay untouched and nothing is posted. A new control
    // therefore keeps its initial length, such as the file session's 1000, through a StopPlayback
    // made before the first Play.
    if (!Allowed(state_, kStop) && !decoder_) return;
    if (decoder_) {
        HI_DVR_MEDIA_CloseSound(decoder_, audioChannel_);
        const int stopped = HI_DVR_MEDIA_StopPlay(decoder_, 0);
        // Detached before the close, so the decoder has no callback left to call while it is going
        // away.
        HI_DVR_MEDIA_RegistFilePlayInfoCallBack(decoder_, this, nullptr);
        HI_DVR_MEDIA_CloseDecoder(decoder_);
        decoder_ = 0;
        soundOpen_ = false;
        // A decoder that would not stop leaves the flag and the posted values.
        if (stopped == 0) {
            decoderOpen_ = false;
            std::lock_guard position(positionMutex_);
            lengthValue_ = 0;
            positionValue_ = 0;
            Post(kMsgPlaybackLength, 0);
            Post(kMsgPlaybackPosition, 0);
        }
    }
    previousState_ = state_;
    state_ = 0;
}

void CDvrPlaybackControl::FileJumpPos(std::int64_t perMille) {
    std::lock_guard lock(mutex_);
    if (!decoder_) return;
    std::int64_t base, total;
    {
        std::lock_guard position(positionMutex_);
        base = positionBase_;
        total = totalLength_;
    }
    // Per mille of the span after the base: base 65536, total 1065536 and 250 give 65536 + 250 *
    // 1000000 / 1000 = 315536. Multiplying first keeps the precision. A value of 1000 lands on the
    // total itself and is ignored by the check below.
    const std::int64_t target = base + perMille * (total - base) / 1000;
    if (target >= 0 && target < total && target <= kMaxDecoderOffset)
        HI_DVR_MEDIA_PCSetPos(decoder_, std::uint32_t(target), 0, 0, 0);
}

void CDvrPlaybackControl::FilePause() {
    std::lock_guard lock(mutex_);
    // A second pause returns here, so previousState_ keeps the state that FileContinue goes back
    // to.
    if (path_.empty() || state_ == 2) return;
    if (state_ != 1 && !Allowed(state_, kPause)) return;
    paused_ = true;
    HI_DVR_MEDIA_PCPause(decoder_, 1);
    previousState_ = state_;
    state_ = 2;
}

void CDvrPlaybackControl::FileContinue() {
    std::lock_guard lock(mutex_);
    FileContinueLocked();
}

void CDvrPlaybackControl::FileContinueLocked() {
    if (path_.empty()) return;
    if (state_ == 2) {
        // The previous state serves as an action number: 1, 3 and 4 mean play, fast and slow in
        // both. A previous state of 2 is refused, as the table allows no pause while paused.
        if (!Allowed(2, previousState_)) return;
        stepped_ = paused_ = false;
        rate_ = 0;
        HI_DVR_MEDIA_PCPause(decoder_, 0);
        HI_DVR_MEDIA_PCSetRate(decoder_, 0);
        state_ = previousState_;
        previousState_ = 2;
        return;
    }
    // From fast or slow PlayLocked keeps the decoder and rate 0 restores normal speed; from
    // stopped it opens the file first.
    if (state_ != 1 && Allowed(state_, kPlay)) {
        PlayLocked();
        rate_ = 0;
        HI_DVR_MEDIA_PCSetRate(decoder_, 0);
        previousState_ = state_;
        state_ = 1;
    }
}

// Step 1 continues at normal speed, 2 to 5 play faster, 7 to 10 slower and 11 shows one frame. -1
// means no decoder or a refused step; other numbers change nothing and return 1.
int CDvrPlaybackControl::FileForward(long step) {
    std::lock_guard lock(mutex_);
    if (!decoder_) return -1;
    if (step == 1) {
        FileContinueLocked();
        return 1;
    }
    const bool faster = step >= 2 && step <= 5;
    const bool slower = step >= 7 && step <= 10;
    if (faster || slower) {
        // Steps 2 to 5 become rates 1 to 4, and steps 7 to 10 become -1 to -4: step 3 gives 2,
        // step 8 gives -2.
        const int rate = faster ? int(step) - 1 : 6 - int(step);
        if (!Allowed(state_, faster ? kFast : kSlow)) return -1;
        rate_ = rate;
        // A decoder left standing by a single step has to be released before a new rate can show.
        if (stepped_) {
            HI_DVR_MEDIA_PCPause(decoder_, 0);
            stepped_ = paused_ = false;
        }
        if (!decoderOpen_) return 1;
        if (paused_) {
            HI_DVR_MEDIA_PCPause(decoder_, 0);
            stepped_ = paused_ = false;
        }
        HI_DVR_MEDIA_PCSetRate(decoder_, rate_);
        previousState_ = state_;
        state_ = faster ? 3 : 4;
        return 1;
    }
    if (step == 11) {
        if (!Allowed(state_, kStep)) return -1;
        // A single step counts as a pause out of normal play, so FileContinue returns to state 1.
        // Further steps stay allowed, since the paused row accepts them.
        previousState_ = 1;
        state_ = 2;
        if (HI_DVR_MEDIA_PCNextFrame(decoder_) == 0) stepped_ = true;
        return 1;
    }
    // There is no sixth speed: the step is refused, not taken as done.
    if (step == 6) return -1;
    return 1;
}

// Returns 0 only when there is no decoder; the result of the sound call itself is not passed on.
int CDvrPlaybackControl::SetEnableAudio(long on) {
    std::lock_guard lock(mutex_);
    if (!decoder_) return 0;
    if (on)
        HI_DVR_MEDIA_OpenSound(decoder_, audioChannel_);
    else
        HI_DVR_MEDIA_CloseSound(decoder_, audioChannel_);
    return 1;
}

int CDvrPlaybackControl::SnapShot(const std::string& path) {
    std::vector<std::uint8_t> picture(HI_CAPTURE_BUFFER_SIZE);
    int width = 0, height = 0;
    {
        std::lock_guard lock(mutex_);
        if (!decoder_ ||
            HI_DVR_MEDIA_CaptureVideoImage(decoder_, audioChannel_, picture.data(), &width, &height, 1) != 0)
            return -1;
    }
    return SaveDvrJpeg(picture.data(), width, height, path) ? 1 : -1;
}

// The reverse of FileJumpPos: offset 565536 with base 65536 and total 1065536 gives 500000 * 1000
// / 1000000 = 500. Fractions are cut off.
std::int64_t CDvrPlaybackControl::PositionOf(std::int64_t offset, std::int64_t base, std::int64_t total) {
    // No division by an empty span: position 0.
    if (base != 0) {
        if (total == base) return 0;
        return std::int64_t(double(offset - base) * 1000.0 / double(total - base));
    }
    if (total == 0) return 0;
    return std::int64_t(double(offset) * 1000.0 / double(total));
}

void CDvrPlaybackControl::OnPlayInfo(std::uint32_t event, std::uint32_t value) {
    if (event == HI_EVENT_DATA_START) {
        std::lock_guard position(positionMutex_);
        // A start below 65536 counts as no base: 512 becomes 0, while 70000 is kept. This event is
        // handled even while positions are suppressed, since it may arrive during the opening.
        positionBase_ = value >= 65536 ? value : 0;
        return;
    }
    if (event != HI_EVENT_PLAY_PROGRESS || suppressPosition_) return;
    std::lock_guard guard(positionMutex_);
    positionValue_ = PositionOf(value, positionBase_, totalLength_);
    if (options_.postLengthWithPosition) Post(kMsgPlaybackLength, lengthValue_);
    Post(kMsgPlaybackPosition, positionValue_);
}

// The context is the object pointer given at registration.
void CDvrPlaybackControl::PlayInfoCallback(void* context, HI_PLAY_INFO* info) {
    if (context && info) static_cast<CDvrPlaybackControl*>(context)->OnPlayInfo(info->event, info->value);
}

// This and the next getters take mutex_, so they wait while a play or stop is in progress.
int CDvrPlaybackControl::State() const {
    std::lock_guard lock(mutex_);
    return state_;
}
int CDvrPlaybackControl::PreviousState() const {
    std::lock_guard lock(mutex_);
    return previousState_;
}
int CDvrPlaybackControl::Rate() const {
    std::lock_guard lock(mutex_);
    return rate_;
}
bool CDvrPlaybackControl::Paused() const {
    std::lock_guard lock(mutex_);
    return paused_;
}
bool CDvrPlaybackControl::Stepped() const {
    std::lock_guard lock(mutex_);
    return stepped_;
}
bool CDvrPlaybackControl::DecoderOpen() const {
    std::lock_guard lock(mutex_);
    return decoderOpen_;
}
HI_DECODER CDvrPlaybackControl::Decoder() const {
    std::lock_guard lock(mutex_);
    return decoder_;
}
// The position getters need only positionMutex_ and can answer while another thread is inside a
// long decoder call.
std::int64_t CDvrPlaybackControl::PositionBase() const {
    std::lock_guard lock(positionMutex_);
    return positionBase_;
}
std::int64_t CDvrPlaybackControl::PositionValue() const {
    std::lock_guard lock(positionMutex_);
    return positionValue_;
}
std::int64_t CDvrPlaybackControl::LengthValue() const {
    std::lock_guard lock(positionMutex_);
    return lengthValue_;
}

}  // namespace dravon
