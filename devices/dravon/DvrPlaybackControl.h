#pragma once
// File playback through the first family's file decoder, shared by the local
// file, remote and server play sessions: the action table and the playback
// state machine (0 stopped, 1 playing, 2 paused, 3 fast, 4 slow), opening and
// closing the decoder, and positions from its play-info events.
//
// Host-thread calls and the session's worker are serialised by one lock; the
// decoder's play-info callback (on the SDK's thread) takes only the position
// lock and is silenced while the decoder is opened or closed, so closing the
// decoder (which joins the SDK's thread) never waits on the callback.
// Positions are 64-bit; a file longer than the decoder's 32-bit offsets is
// played up to 4 GiB.

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "outside/dvr/BraxDvrMedia.h"
#include "platform/Message.h"

namespace dravon {

class CDvrPlaybackControl {
  public:
    enum Action { kStop = 0, kPlay, kPause, kFast, kSlow, kStep, kSeventh };
    static constexpr int kStates = 7;
    // Whether an action (column) is allowed in a state (row).
    static const std::uint8_t kActionTable[kStates][kStates];
    static bool Allowed(int state, int action);

    struct Options {
        platform::WindowId parent = platform::kNoWindow;  // receives the messages
        platform::WindowId control =
            platform::kNoWindow;  // the window they speak for; the decoder draws there
        // The local file kind reports the length value with each position too.
        bool postLengthWithPosition = false;
        int initialLengthValue = 0;
    };

    explicit CDvrPlaybackControl(Options options);
    ~CDvrPlaybackControl();
    CDvrPlaybackControl(const CDvrPlaybackControl&) = delete;
    CDvrPlaybackControl& operator=(const CDvrPlaybackControl&) = delete;

    // What the next Play opens: the local file, the length the decoder plays
    // up to (it may still be growing), the name handed to the decoder and the
    // audio channel (-1: none).
    void SetFile(const std::string& path, std::int64_t totalLength, const std::string& decoderName,
                 int audioChannel);
    std::string Path() const;

    // Opens the decoder when the table allows play; false when the file does
    // not exist or the decoder would not start.
    bool Play();
    // The kinds that download post their progress as the length value.
    void PostLength(std::int64_t perMille);
    void StopPlayback();
    void FileJumpPos(std::int64_t perMille);
    void FilePause();
    void FileContinue();
    int FileForward(long step);
    int SetEnableAudio(long on);
    // The decoder's picture as a JPEG: 1 saved, -1 without a picture or when
    // it cannot be written.
    int SnapShot(const std::string& path);

    int State() const;
    int PreviousState() const;
    int Rate() const;
    bool Paused() const;
    bool Stepped() const;
    bool DecoderOpen() const;
    HI_DECODER Decoder() const;
    std::int64_t PositionBase() const;
    std::int64_t PositionValue() const;
    std::int64_t LengthValue() const;

    // The play-info event of the decoder (public for the position tables).
    void OnPlayInfo(std::uint32_t event, std::uint32_t value);
    // Per mille of a byte offset, as the progress event reports it.
    static std::int64_t PositionOf(std::int64_t offset, std::int64_t base, std::int64_t total);

  private:
    bool PlayLocked();
    void StopPlaybackLocked();
    void FileContinueLocked();
    void Post(std::uint32_t message, std::int64_t value);
    static void PlayInfoCallback(void* context, HI_PLAY_INFO* info);

    const Options options_;
    mutable std::mutex mutex_;  // the state machine and the decoder
    std::string path_;
    std::string decoderName_;
    HI_DECODER decoder_ = 0;
    bool decoderOpen_ = false;
    bool soundOpen_ = false;
    int audioChannel_ = -1;
    int rate_ = 0;
    bool stepped_ = false;
    bool paused_ = false;
    int state_ = 0;
    int previousState_ = 0;
    std::atomic<bool> suppressPosition_{false};
    mutable std::mutex positionMutex_;
    std::int64_t positionBase_ = 0;
    std::int64_t totalLength_ = 0;
    std::int64_t lengthValue_ = 0;
    std::int64_t positionValue_ = 0;
};

}  // namespace dravon
