#pragma once
// The control's values that the stream sources, the recorder and the audio
// player read and write: counters, the stream's format values, the recording
// settings and the windows that hear about them. The control's thread writes
// the settings while the workers run, so every field is atomic; the record
// file name has a lock.

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "platform/Message.h"

namespace player {

struct DataPathState {
    // The control's parent, which hears the notifications, and the control's
    // own window, which they speak for.
    std::atomic<platform::WindowId> hostWindow{platform::kNoWindow};
    std::atomic<platform::WindowId> controlWindow{platform::kNoWindow};

    // Received bytes (payload + 16 a piece); the control turns them into the
    // bit rate each second and resets them.
    std::atomic<std::uint64_t> receivedBytes{0};
    // Pictures received (frame starts); a control that is not shown decodes
    // nothing, so its FrameRate counts these instead of shown pictures.
    std::atomic<std::uint32_t> receivedPictures{0};
    // Pieces dropped because they would not fit their queue's record bound,
    // or of a kind no reader knows.
    std::atomic<std::uint64_t> droppedPieces{0};

    // The stream's format as MsgPlayerFormatChanged reports it: resolution
    // index + 1, G.726 packing + 1, audio rate code + 1 (0: not yet known).
    std::array<std::atomic<std::int32_t>, 3> formatValues{};
    std::atomic<int> audioCodingRule{0};
    std::atomic<int> audioBitRule{0};

    // Recording.
    std::atomic<bool> recordingActive{false};
    std::atomic<bool> recordPause{false};
    std::atomic<bool> recFileTimeExt{true};
    std::atomic<bool> saveAvi{false};
    std::atomic<bool> enableAlarmPreRecord{false};
    std::atomic<int> alarmPreRecordTime{5};  // seconds, at most 30
    std::atomic<int> recordDuration{0};      // seconds of stream time a file, 0: no limit
    std::atomic<int> sourceType{0};          // 8 and 9 are MJPEG sources
    // Playback of files and record-server streams: the control writes, the
    // source reads at each frame.
    std::atomic<int> fileSpeed{1};             // negative: backwards
    std::atomic<bool> playbackLoop{false};
    std::atomic<std::int64_t> jumpTarget{-1};  // seconds; taken by exchange with -1
    std::atomic<bool> jumpToEnd{false};

    // The control is shown: someone watches its pictures, so its stream
    // source reads each frame as it comes. A hidden control's source (a
    // recording channel's) reads its stream in batches.
    std::atomic<bool> picturesWatched{true};

    // Audio output.
    std::atomic<bool> enableAudio{true};
    std::atomic<bool> audioHold{false};  // set while the picture stands still

    std::string RecordFileName() const {
        std::lock_guard lock(nameMutex_);
        return recordFileName_;
    }
    void SetRecordFileName(std::string name) {
        std::lock_guard lock(nameMutex_);
        recordFileName_ = std::move(name);
    }

private:
    mutable std::mutex nameMutex_;
    std::string recordFileName_;
};

}  // namespace player
