#pragma once
// Base of every stream source: the worker that brings one stream into the
// control. A source thread reads each piece's 16-byte header, asks
// PieceTarget() where its payload goes, reads the payload there (straight
// into the frame queue's ring) and hands the piece to DeliverFrame(), which
// assembles video pieces into frames, recognises configuration records,
// feeds the recorder and pushes frames to the video and audio queues.
//
// One bound for every source: a video piece never makes a frame longer than
// the video queue's largest record, an audio piece never exceeds the audio
// queue's largest record. PieceTarget() refuses a piece over the bound (the
// source skips its payload) and counts it in droppedPieces (and its bytes in
// receivedBytes, as they did arrive).
//
// Derived sources call GetWritePos() at each (re)connection, override Run()
// and, when they block on sockets, Wake() (calling this class's Wake() too),
// and call Stop() in their destructor.

#include <atomic>
#include <cstdint>
#include <vector>

#include "common/StreamFrame.h"
#include "platform/Clock.h"
#include "player/ABuffer.h"
#include "player/DataPathState.h"
#include "player/FrameRecord.h"
#include "player/VBuffer2.h"
#include "relay/common/MyThread.h"

namespace player {

class CRecorder;

class CStreamSource : public relay::CMyThread {
public:
    // `recorder` may be null (no recording possible).
    CStreamSource(DataPathState& state, CVBuffer2& video, CABuffer& audio, CRecorder* recorder,
                  const platform::Clock& clock = platform::SystemClock::Instance());
    ~CStreamSource() override;

    // Clears the running flag, releases a Push() that waits on a full
    // blocking queue, joins the thread, then clears the times and the pause.
    bool Stop(int waitMs = kWaitForever) override;

    // Takes the write positions of both queues (each (re)connection).
    void GetWritePos(FrameRecord& video, FrameRecord& audio);
    // A jump in the played file: what both queues hold from before it goes
    // (but what each player is reading), and the frame being gathered.
    void DropQueuedForJump(FrameRecord& video, FrameRecord& audio);

    // Where the payload of the piece `header` announces is to be read, or
    // null when it is over its bound or of a kind no reader knows (counted;
    // a video frame being assembled is then given up).
    std::uint8_t* PieceTarget(const common::StreamFrameHeader& header, FrameRecord& video, FrameRecord& audio);

    // Handles one piece whose payload lies where PieceTarget() said. Returns
    // the result of the queue push it made (true when it made none); a
    // source stops when it gets false. The header's time is set when it was 0.
    bool DeliverFrame(common::StreamFrameHeader& header, FrameRecord& video, FrameRecord& audio);

    // The stored configuration record (source thread only).
    const common::StreamFrameHeader& ConfigHeader() const { return configHeader_; }
    const std::vector<std::uint8_t>& ConfigPayload() const { return configPayload_; }

    std::uint32_t FirstTime() const { return firstTime_.load(); }
    std::uint32_t LastTime() const { return lastTime_.load(); }
    // File sources: milliseconds to pause, taken in 10 ms steps.
    std::atomic<int> pauseMs{0};

protected:
    void Wake() override;
    // File sources know their times before the first frame.
    void SetFirstTime(std::uint32_t time) { firstTime_.store(time); }
    void SetLastTime(std::uint32_t time) { lastTime_.store(time); }
    // Pushes the zero-length end-of-stream record (file sources at their end).
    void PushEndOfStream(FrameRecord& video);
    // Tells the control's window (file sources: begin, bad file, index ready).
    void PostToControl(std::uint32_t number, std::int64_t lParam = 0);
    // Handles a configuration record lying at video.data (video.length 0).
    bool OnConfigRecord(common::StreamFrameHeader& header, FrameRecord& video, FrameRecord& audio);
    // Handles a piece beginning 00 00 01 B0: configuration and first picture.
    bool SplitConfigRecord(common::StreamFrameHeader& header, FrameRecord& video, FrameRecord& audio);

    DataPathState& state_;
    CVBuffer2& videoQueue_;
    CABuffer& audioQueue_;
    CRecorder* recorder_;
    const platform::Clock& clock_;

private:
    void RecorderHook(const common::StreamFrameHeader& header, const std::uint8_t* bytes);
    // Pushes the frame being assembled and moves the piece at its end
    // (`pieceLength` bytes) to the new write position.
    bool FlushFrame(FrameRecord& video, std::uint32_t pieceLength);

    common::StreamFrameHeader configHeader_{};
    std::vector<std::uint8_t> configPayload_;
    bool haveConfig_ = false;
    std::atomic<std::uint32_t> firstTime_{0};
    std::atomic<std::uint32_t> lastTime_{0};
};

}  // namespace player
