#pragma once
// One AVI file made from camera stream frames on a thread of its own: the
// producer queues copies of frames and never waits for the disk; the worker
// rewrites the MPEG-4 video into one chunk a picture (CMpeg4Rewriter), decodes
// the audio to 16-bit PCM at 8000 samples a second and writes both through
// CAviWriter.
//
// The file is created with the first picture written (an I picture), with the video
// layer's size ("DIVX"/"DX50", the stream's frame rate once a frame carries
// it, 20 until then) and a PCM audio stream; no picture, no file. Only I
// pictures are flagged key. Audio follows the video clock: at each change of
// the audio time stamp the audio gathered so far becomes count x 8000 / rate
// samples, count being the complete video frames since the last such flush
// (cut, or padded with silence; configuration records are no frames). Every
// 10001 video chunks the file is
// checkpointed, so what was written so far is a complete file on disk.
//
// Failures of the file print one line each on the standard output and the
// conversion goes on (errno stands in the hr field).

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "client/backup/Mpeg4Rewriter.h"
#include "common/AviWriter.h"
#include "common/DecodeAudio.h"
#include "common/StreamFrame.h"

namespace client {

class CAvToAviWorker {
  public:
    static constexpr std::uint32_t kDefaultRate = 20;
    static constexpr std::uint32_t kSampleRate = 8000;
    static constexpr std::uint32_t kCheckpointChunks = 10001;

    explicit CAvToAviWorker(std::string path);
    // Stops (the queued frames are still converted) and joins.
    ~CAvToAviWorker();
    CAvToAviWorker(const CAvToAviWorker&) = delete;
    CAvToAviWorker& operator=(const CAvToAviWorker&) = delete;

    bool Start();
    void Push(const common::StreamFrameHeader& header, std::vector<std::uint8_t> payload);
    // The input ends: what is queued is converted, the file completed, the
    // thread joined.
    void Finish();

    std::uint64_t BytesWritten() const { return bytesWritten_.load(); }
    std::size_t QueuedBytes() const { return queuedBytes_.load(); }
    // The most payload bytes that waited at once (the queue is unbounded).
    std::size_t PeakQueuedBytes() const { return peakQueuedBytes_.load(); }
    // Checkpoints made so far (each leaves a complete file on disk).
    int Checkpoints() const { return checkpoints_.load(); }

    // What the file got (read after Finish).
    std::uint32_t VideoChunks() const { return videoChunks_; }
    std::uint64_t AudioSamples() const { return audioSamples_; }
    bool FileCreated() const { return fileCreated_; }

  private:
    struct Frame {
        common::StreamFrameHeader header;
        std::vector<std::uint8_t> payload;
    };

    void Run();
    void Handle(const Frame& frame);
    void WritePictures();
    bool CreateFile();
    // Decodes the gathered audio and writes exactly `samples` samples.
    void FlushAudio(std::uint64_t samples);
    std::uint32_t Rate() const { return rate_ != 0 ? rate_ : kDefaultRate; }

    const std::string path_;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable dataReady_;
    std::deque<Frame> queue_;
    bool stopping_ = false;
    std::atomic<std::uint64_t> bytesWritten_{0};
    std::atomic<std::size_t> queuedBytes_{0};
    std::atomic<std::size_t> peakQueuedBytes_{0};
    std::atomic<int> checkpoints_{0};

    // The worker's own state.
    common::CAviWriter writer_;
    CMpeg4Rewriter rewriter_;
    common::AudioDecodeState audioState_;
    int audioFormat_ = 0;
    bool firstFrame_ = true;
    bool fileCreated_ = false;
    bool createFailed_ = false;
    bool sawAudio_ = false;
    std::uint32_t lastFlushTime_ = 0;
    std::uint32_t completeFrames_ = 0;
    bool pictureOpen_ = false;  // the last picture's last piece has not come
    bool lastPieceFlags_ = false;  // the stream marks last pieces (an unmarked one does not)
    std::uint32_t rate_ = 0;
    std::vector<std::uint8_t> audio_;
    std::uint32_t videoChunks_ = 0;
    std::uint32_t sinceCheckpoint_ = 0;
    std::uint64_t audioSamples_ = 0;
};

}  // namespace client
