#pragma once
// Turns the camera stream frames of one download part into an AVI file
// (CAvToAviWorker does the work on its own thread). Open starts a file with
// its opening frame, PushFrame queues copies, Close completes the file and
// joins the worker; the next Open starts a new file.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "client/backup/AvToAviWorker.h"
#include "common/StreamFrame.h"

namespace client {

class CAvToAviConverter {
  public:
    // Frames are refused once the file holds more than this, which keeps an
    // AVI file below 2 GiB.
    static constexpr std::uint64_t kMaxFileBytes = 0x79999999u;

    CAvToAviConverter() = default;
    ~CAvToAviConverter() { Close(); }
    CAvToAviConverter(const CAvToAviConverter&) = delete;
    CAvToAviConverter& operator=(const CAvToAviConverter&) = delete;

    // Closes a file still open, starts a worker for `path` and queues the
    // opening frame. False when the worker cannot start.
    bool Open(const std::string& path, const common::StreamFrameHeader& header, const std::uint8_t* payload,
              std::size_t size);
    // 0 queued; -2 no file open or an empty payload; -1 refused, the file is full.
    int PushFrame(const common::StreamFrameHeader& header, const std::uint8_t* payload, std::size_t size);
    void Close();
    bool IsOpen() const { return worker_ != nullptr; }

    // The worker's figures of the file last closed or open.
    std::size_t QueuedBytes() const { return worker_ ? worker_->QueuedBytes() : 0; }
    int Checkpoints() const { return worker_ ? worker_->Checkpoints() : 0; }
    std::uint32_t LastVideoChunks() const { return lastVideoChunks_; }
    std::uint64_t LastAudioSamples() const { return lastAudioSamples_; }
    std::size_t LastPeakQueuedBytes() const { return lastPeakQueuedBytes_; }

  private:
    std::unique_ptr<CAvToAviWorker> worker_;
    std::uint32_t lastVideoChunks_ = 0;
    std::uint64_t lastAudioSamples_ = 0;
    std::size_t lastPeakQueuedBytes_ = 0;
};

}  // namespace client
