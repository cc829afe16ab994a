#pragma once
// The decoder thread of one live channel or playback slot: takes the bytes of
// its video ring, cuts them into units, decodes them with the suite's MPEG-4
// decoder, waits for each picture's due time and draws it into every window
// of its context through that window's renderer.
//
// Commands (kMsgDecoderCommand, lParam command, payload none; Command()):
// 1 start, 2 pause, 3 stop and clear, 4 set speed (value 2..11), 6 and 7
// clear.

#include "devices/common/CardThread.h"
#include "devices/zorcard/CardRingBuffer.h"
#include "devices/zorcard/CardTiming.h"
#include "platform/Message.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>

namespace zorcard {

inline constexpr std::uint32_t kMsgDecoderCommand = 1066;  // WM_USER+42
inline constexpr int kDecoderStart = 1;
inline constexpr int kDecoderPause = 2;
inline constexpr int kDecoderStop = 3;
inline constexpr int kDecoderSpeed = 4;
inline constexpr int kDecoderClear = 7;

// The windows a decoder draws into; the first is always the session's own
// control window. Entries are window ids, so a window that is gone is
// skipped when drawn into.
struct CardDecoderContext {
    int index = 0;
    std::mutex mutex;
    std::array<platform::WindowId, 4> windows{};
    // Puts window into the first free entry; false when all are taken.
    bool Add(platform::WindowId window);
    // Clears window among the entries after the first; false when not there.
    bool Remove(platform::WindowId window);
    bool Contains(platform::WindowId window);
};

class CCardDecoderThread : public devices::CCardThread {
public:
    enum class Kind { Live, Playback };
    struct Hooks {
        // Live: the start and stop commands set and clear the session's
        // running flag.
        std::function<void(bool)> setRunning;
        // Playback: input ran dry with no picture pending (the slot asks for
        // its next minute); a second of video was played; the stop command
        // was taken.
        std::function<void()> inputEmpty;
        // Playback: every byte of the current request is in the ring (its
        // end came), so the last picture may be cut at the end of the input.
        std::function<bool()> inputComplete;
        std::function<void()> secondPlayed;
        std::function<void()> stopped;
        // Playback: the slot's state for the icon.
        std::function<int()> state;
    };

    CCardDecoderThread(Kind kind, CardRingBuffer& video, CardDecoderContext& context, Hooks hooks);
    ~CCardDecoderThread() override;

    // Any thread: queues a command and wakes the thread.
    void Command(int command, int value = 0);
    int Run() override;

    std::uint64_t Pictures() const { return pictures_.load(); }
    int SpeedIndex() const { return speed_.load(); }

protected:
    std::int64_t OnThreadMessage(const platform::Message& message) override;
    void Wake() override;

private:
    void Draw(const std::uint32_t* pixels, int width, int height);

    const Kind kind_;
    CardRingBuffer& video_;
    CardDecoderContext& context_;
    Hooks hooks_;
    std::atomic<std::uint64_t> pictures_{0};
    std::atomic<int> speed_{6};
    // Worker-only state, changed by the commands it handles.
    bool started_ = false;
    bool paused_ = false;
    bool clearInput_ = false;
    bool destroyDecoder_ = false;
    bool restartTiming_ = false;
};

}  // namespace zorcard
