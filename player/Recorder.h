#pragma once
// Writes the stream the control plays into .av record files (or .avi files)
// piece by piece, as the source thread delivers them. See README.md for the
// file invariants.
//
// Every operation runs under the recorder's lock: the source thread feeds it,
// the control's thread closes it.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/AviWriter.h"
#include "common/AvRecordFile.h"
#include "common/DecodeAudio.h"
#include "common/StreamFrame.h"
#include "platform/Clock.h"
#include "player/DataPathState.h"

namespace player {

class CRecorder {
public:
    // A file ends at the first key frame after it passes this size.
    static constexpr std::uint64_t kMaxFileBytes = 1ull << 30;
    // Buffered bytes: whole frames and audio go to disk in blocks of more
    // than 1 MiB; a frame being received waits here until its last piece.
    static constexpr std::size_t kBufferBytes = 2u << 20;
    static constexpr std::size_t kFlushBytes = 1u << 20;
    // ...or once the oldest of them waited this long (a hidden control's
    // source hands frames over in batches up to 200 ms late, so a frame still
    // reaches the file within a second of its arrival).
    static constexpr std::chrono::milliseconds kFlushAge{600};
    static constexpr std::size_t kAudioAreaBytes = 64u << 10;
    // Files holding no more than this (the configuration record) are deleted.
    static constexpr std::uint64_t kEmptyFileBytes = 144;
    // How long the pieces after a format change are held for the host's next
    // file (stream seconds), and at most how many.
    static constexpr std::uint32_t kFormatHoldSeconds = 5;
    static constexpr std::size_t kFormatHoldBlocks = 16384;

    CRecorder(DataPathState& state, const platform::Clock& clock = platform::SystemClock::Instance());
    ~CRecorder();
    CRecorder(const CRecorder&) = delete;
    CRecorder& operator=(const CRecorder&) = delete;

    // The stream's configuration record (a copy is kept for the next file).
    void SetConfigRecord(const common::StreamFrameHeader& header, const std::uint8_t* payload);
    // Recording active: a video / audio piece of the stream.
    void OnVideoPiece(const common::StreamFrameHeader& header, const std::uint8_t* bytes);
    void OnAudioPiece(const common::StreamFrameHeader& header, const std::uint8_t* bytes);
    // Recording not active, alarm pre-recording on: keep the last seconds.
    void OnPreAlarmPiece(const common::StreamFrameHeader& header, const std::uint8_t* bytes);
    // Finishes the open file (if any) and forgets the pre-alarm pieces.
    void Close();
    // The stream changed its format: the open file ends, as a file holds one
    // format. A hand-over waiting for its key frame opens its file at the
    // new format's first key frame. Otherwise, without time-stamped names,
    // the recording ends with the file, and the new format's pieces are held
    // from its first key frame (at most kFormatHoldSeconds) so that a host
    // starting the next file on the format notice loses no picture.
    void OnFormatChange();
    // True while such pieces are held: the source keeps feeding them.
    bool Holding() const { return formatHold_.load(std::memory_order_acquire); }
    bool IsOpen() const;
    // Drops the frame being received and waits for the next key frame.
    void Resynchronise();
    // Recording goes on under another name (and duration limit, 0: none):
    // the open file ends in front of the next key frame, which opens the new
    // one, so no picture is lost or written twice; meanwhile the new file
    // counts as empty (its times and bytes are 0). False, and nothing
    // changes, when no file is open.
    bool HandOver(const std::string& name, int durationSeconds);
    bool HandOverPending() const;
    // True while there is something for Close() to end (a file, a wait for a
    // key frame, pre-alarm pieces).
    bool NeedsClose() const { return busy_.load(std::memory_order_acquire); }

    // The open file's name (empty when none).
    std::string FileName() const;
    // The open file's first and last frame times and the bytes written to it
    // (0 when no file is open).
    std::uint32_t FirstFrameTime() const;
    std::uint32_t LastFrameTime() const;
    std::uint64_t BytesWritten() const;
    std::size_t PreAlarmPieces() const;

    // Removes 11 bits of the picture header that AVI players do not expect
    // after a trimmed configuration and re-stuffs the end; returns the new
    // length. Public for tests.
    static std::size_t StripVopBitsForAvi(std::uint8_t* picture, std::size_t length);

private:
    // One pre-alarm piece: header and up to 1024 payload bytes.
    struct Block {
        common::StreamFrameHeader header;
        std::uint8_t payload[common::kMaxCameraPiece];
    };
    static_assert(sizeof(Block) == 1040);

    enum class Room { Ok, TooBig, Failed };

    bool StartFile(const common::StreamFrameHeader& piece);
    Room MakeRoom(std::size_t bytes);
    void DropPending();
    bool WriteVideo(const common::StreamFrameHeader& header, const std::uint8_t* bytes);
    bool WriteAudio(const common::StreamFrameHeader& header, const std::uint8_t* bytes);
    // Ends the open file; with endsRequest, a request without time-stamped
    // names ends with it.
    void FinishFile(bool endsRequest = true);
    // Ends the open file in front of the key frame starting now: the frame
    // being received ends here and stays in the old file.
    void FinishInFrontOfKeyFrame(bool endsRequest);
    bool CommitPending();
    bool FlushCommitted();
    bool FlushWhenDue();
    void EndHold();
    bool WriteAviFrame();
    std::string BuildFileName(std::uint32_t startTime, bool avi, int attempt) const;
    void FreePreAlarm();
    void Post(std::uint32_t number, const std::string& name) const;
    void UpdateBusy();

    DataPathState& state_;
    const platform::Clock& clock_;
    mutable std::mutex lock_;
    std::chrono::steady_clock::time_point oldestCommit_{};
    bool haveOldestCommit_ = false;
    std::atomic<bool> busy_{false};
    std::atomic<bool> formatHold_{false};

    // The open file: an .av descriptor or the AVI writer.
    int fd_ = -1;
    common::CAviWriter avi_;
    bool aviMode_ = false;
    std::string fileName_;
    std::uint64_t bytesWritten_ = 0;

    // The stream's configuration record.
    common::StreamFrameHeader config_;
    std::vector<std::uint8_t> configPayload_;
    bool haveConfig_ = false;

    // The write buffer: committed bytes (whole frames and audio), then the
    // records of the frame being received.
    std::vector<std::uint8_t> buffer_;
    std::size_t committed_ = 0;
    std::size_t pending_ = 0;
    bool pendingFrame_ = false;        // a frame start is pending
    bool pendingHasKeyEntry_ = false;  // ... and added an index entry
    bool pendingCounted_ = false;      // ... or counted as non-key frame
    std::uint32_t pendingFrameTime_ = 0;

    common::AvIndex index_;
    std::uint32_t startTime_ = 0;
    std::uint32_t lastFrameTime_ = 0;  // of the last frame start committed
    std::uint32_t lastKeyTime_ = 0;
    bool synchronised_ = false;
    // A requested hand-over: the next file's name and duration limit.
    bool handOver_ = false;
    std::string handOverName_;
    int handOverDuration_ = 0;

    // AVI output.
    bool trimmedConfig_ = false;
    std::size_t aviConfigLength_ = 0;  // configuration bytes in front of the first picture
    int audioFormat_ = 0;
    common::AudioDecodeState audioState_;
    std::vector<std::uint8_t> audioArea_;

    std::deque<std::unique_ptr<Block>> preAlarm_;
    std::vector<std::unique_ptr<Block>> freeBlocks_;
};

}  // namespace player
