/*
 * Turns MPEG-4 bytes from a ring into pictures on the windows of a shared context, each at its due
 * time. Other threads steer it through Command, which posts to the worker's queue. OnThreadMessage
 * mostly just sets flags, and Run acts on them at the top of its loop, so the decoder and the
 * input buffer are touched by Run alone. Each pass reads the ring, cuts one unit, decodes it,
 * waits until it is due and draws it. Live and playback differ in their timing and in the hooks
 * they call.
 */
#include "devices/zorcard/CardDecoderThread.h"

#include "devices/zorcard/CardRenderer.h"
#include "devices/zorcard/Mpeg4Chunker.h"
#include "player/Mpeg4Decoder.h"
#include "player/Mpeg4HeaderParser.h"
#include "player/PictureLayout.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace zorcard {

namespace {
constexpr int kMaxSide = 4096;
}

// Takes the first free slot and returns false when all are in use. A window added twice occupies
// two slots.
bool CardDecoderContext::Add(platform::WindowId window) {
    std::lock_guard lock(mutex);
    for (auto& entry : windows)
        if (entry == platform::kNoWindow) {
            entry = window;
            return true;
        }
    return false;
}

bool CardDecoderContext::Remove(platform::WindowId window) {
    std::lock_guard lock(mutex);
    // The search starts at 1, so the window in slot 0 cannot be removed through this method.
    for (size_t i = 1; i < windows.size(); ++i)
        if (windows[i] == window) {
            windows[i] = platform::kNoWindow;
            return true;
        }
    return false;
}

bool CardDecoderContext::Contains(platform::WindowId window) {
    std::lock_guard lock(mutex);
    return std::find(windows.begin(), windows.end(), window) != windows.end();
}

CCardDecoderThread::CCardDecoderThread(Kind kind, CardRingBuffer& video, CardDecoderContext& context, Hooks hooks)
    : kind_(kind), video_(video), context_(context), hooks_(std::move(hooks)) {}

CCardDecoderThread::~CCardDecoderThread() { Stop(); }

void CCardDecoderThread::Command(int command, int value) {
    // The command goes into the upper 32 bits and the value into the lower. The unsigned cast
    // keeps a negative value from overwriting the command: -1 travels as 0xFFFFFFFF and is cast
    // back on arrival.
    platform::PostMessage(QueueId(), platform::Message(kMsgDecoderCommand, platform::kNoWindow,
                                                       static_cast<std::int64_t>(command) << 32 |
                                                           static_cast<std::uint32_t>(value)));
    // The worker may be blocked on the ring instead of its queue, and the post alone might not end
    // that wait.
    video_.Notify();
}

void CCardDecoderThread::Wake() {
    devices::CCardThread::Wake();
    video_.Notify();
}

std::int64_t CCardDecoderThread::OnThreadMessage(const platform::Message& message) {
    if (message.number != kMsgDecoderCommand) return 0;
    const int command = static_cast<int>(message.lParam >> 32);
    const int value = static_cast<int>(message.lParam & 0xFFFFFFFF);
    switch (command) {
    case kDecoderStart:
        started_ = true;
        paused_ = false;
        restartTiming_ = true;
        speed_.store(6);
        if (kind_ == Kind::Live && hooks_.setRunning) hooks_.setRunning(true);
        break;
    case kDecoderPause:
        paused_ = true;
        break;
    case kDecoderStop:
        started_ = false;
        clearInput_ = true;
        if (kind_ == Kind::Live) {
            destroyDecoder_ = true;
            if (hooks_.setRunning) hooks_.setRunning(false);
        } else {
            destroyDecoder_ = true;
            if (hooks_.stopped) hooks_.stopped();
        }
        break;
    case kDecoderSpeed:
        // Values outside the range are pulled to its ends, so 1 becomes 2 and 20 becomes 11.
        // Timing restarts because due times worked out at the old speed no longer apply.
        speed_.store(std::clamp(value, 2, 11));
        restartTiming_ = true;
        break;
    case 6:
    case kDecoderClear:
        clearInput_ = true;
        destroyDecoder_ = true;
        break;
    default:
        break;
    }
    return 0;
}

void CCardDecoderThread::Draw(const std::uint32_t* pixels, int width, int height) {
    const int state = kind_ == Kind::Playback && hooks_.state ? hooks_.state() : 0;
    const int speed = kind_ == Kind::Playback ? speed_.load() : 0;
    // The lock is held for the whole round, so Remove cannot return while a picture is still being
    // drawn to that window.
    std::lock_guard lock(context_.mutex);
    for (platform::WindowId window : context_.windows) {
        if (window == platform::kNoWindow) continue;
        if (auto renderer = CCardRenderer::FindByWindow(window)) renderer->DrawPicture(pixels, width, height, speed, state);
    }
    pictures_.fetch_add(1);
}

int CCardDecoderThread::Run() {
    BindQueue();
    player::CMpeg4Decoder decoder;
    if (!decoder.Create()) return 0;
    std::vector<std::uint8_t> input(std::max<std::size_t>(video_.Capacity(), 65536));
    std::size_t begin = 0, end = 0;
    std::vector<std::uint32_t> picture;
    int width = 0, height = 0;
    CCardLiveTiming liveTiming;
    CCardPlaybackTiming playbackTiming;
    bool hasRate = false;

    while (Running()) {
        // A zero wait takes the commands already queued without blocking, so the flags below are
        // current on every pass.
        WaitMessage(std::chrono::milliseconds(0));
        if (destroyDecoder_) {
            decoder.Destroy();
            decoder.Create();
            // Width 0 marks that no layer header has been seen. Units are then discarded until the
            // next header sets the size again.
            width = height = 0;
            hasRate = false;
            liveTiming.Clear();
            destroyDecoder_ = false;
        }
        if (clearInput_) {
            begin = end = 0;
            clearInput_ = false;
        }
        if (restartTiming_) {
            liveTiming.Restart();
            playbackTiming.Restart();
            restartTiming_ = false;
        }
        if (!started_ || paused_) {
            // Stop's wake-up may have been taken above: look at the flag
            // again before blocking.
            if (!Running()) break;
            WaitMessage(std::chrono::milliseconds(-1));
            continue;
        }
        // Move unread input to the front and append what the ring holds.
        if (begin > 0) {
            // Source and target can overlap, hence memmove. With begin 300 and end 1000, the 700
            // unread bytes move to the front.
            std::memmove(input.data(), input.data() + begin, end - begin);
            end -= begin;
            begin = 0;
        }
        // Asked before reading: when the request had ended, the ring holds
        // all of its bytes.
        const bool complete = kind_ == Kind::Playback && hooks_.inputComplete && hooks_.inputComplete();
        std::size_t room = input.size() - end;
        if (room > 0 && video_.Read(input.data() + end, &room) == 0) end += room;
        // The ring can still hold bytes when input had no room for them. Only with the ring empty
        // too may the last unit be cut without a following start to mark its end.
        const bool atEnd = complete && video_.Size() == 0;

        const std::size_t unit = NextMpeg4Unit(input.data() + begin, end - begin, atEnd);
        if (unit == 0) {
            if (end - begin == input.size()) begin = end = 0;  // a unit larger than the buffer: drop it
            // Called only when no partial unit is left over, and again on each pass while playback
            // stays without input.
            if (end == begin && kind_ == Kind::Playback && hooks_.inputEmpty) hooks_.inputEmpty();
            video_.WaitForData(std::chrono::milliseconds(100));
            continue;
        }
        const std::uint8_t* data = input.data() + begin;
        begin += unit;

        if (Mpeg4UnitHasLayer(data, unit)) {
            player::Mpeg4LayerInfo layer;
            if (!player::CMpeg4HeaderParser::ParseLayer(data, unit, layer) || layer.width > kMaxSide ||
                layer.height > kMaxSide || !player::IsAllowedPictureSize(layer.width, layer.height))
                continue;  // refused before anything is allocated
            // A repeated header with the same size leaves the decoder and its reference pictures
            // alone; only a new size rebuilds it and the picture buffer.
            if (layer.width != width || layer.height != height) {
                decoder.Destroy();
                decoder.Create();
                player::Mpeg4Result config;
                if (!decoder.ReadConfig(data, static_cast<int>(unit), config)) continue;
                width = layer.width;
                height = layer.height;
                picture.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
            }
            // An increment of 0 tells the timing that the stream has no fixed rate.
            const int increment = layer.fixedRate ? layer.fixedTimeIncrement : 0;
            liveTiming.SetRate(layer.timeIncrementResolution, increment);
            playbackTiming.SetRate(layer.timeIncrementResolution, increment);
            hasRate = true;
        }
        if (width == 0) continue;  // no layer header yet

        player::Mpeg4Output output;
        output.form = player::Mpeg4Output::Form::Rgb32;
        output.planes[0] = reinterpret_cast<std::uint8_t*>(picture.data());
        // Four bytes per pixel, so a picture 352 wide has rows of 1408 bytes.
        output.strides[0] = width * 4;
        bool gotPicture = false;
        // One Decode call may use only part of the unit, so the rest is passed in again. Leaving
        // when nothing was used prevents an endless loop.
        for (std::size_t at = 0; at < unit;) {
            const player::Mpeg4Result result =
                decoder.Decode(data + at, static_cast<int>(unit - at), output, player::Mpeg4Options{});
            if (result.used <= 0) break;
            at += static_cast<std::size_t>(result.used);
            if (result.type > 0) gotPicture = true;
        }
        if (!gotPicture || !hasRate) continue;  // no picture before the rate is known

        std::chrono::microseconds wait;
        bool secondDone = false;
        if (kind_ == Kind::Live) {
            wait = liveTiming.NextWait(TimingClock::now());
        } else {
            playbackTiming.SetSpeedIndex(speed_.load());
            wait = playbackTiming.NextWait(TimingClock::now(), &secondDone);
        }
        // Wait for the due time; commands that arrive meanwhile are taken.
        const auto due = TimingClock::now() + wait;
        bool interrupted = false;
        while (Running()) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(due - TimingClock::now());
            if (left.count() <= 0) break;
            WaitMessage(left);
            // Pause is not in this test: a picture already waiting is still drawn, and the loop
            // blocks before the next one.
            if (clearInput_ || !started_ || destroyDecoder_) {
                interrupted = true;
                break;
            }
        }
        if (!Running() || interrupted) continue;
        Draw(picture.data(), width, height);
        // Reported after drawing, so a picture dropped by a stop or clear does not count its
        // second as played.
        if (secondDone && hooks_.secondPlayed) hooks_.secondPlayed();
    }
    return 0;
}

}  // namespace zorcard
