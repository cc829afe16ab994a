/*
 * Feeds stream frames to a worker thread that builds one AVI file, with a fresh worker for each
 * file. PushFrame works once Open has started the worker; Close joins it and keeps its totals for
 * reading afterwards.
 */
#include "client/backup/AvToAviConverter.h"

#include <vector>

namespace client {

bool CAvToAviConverter::Open(const std::string& path, const common::StreamFrameHeader& header,
                             const std::uint8_t* payload, std::size_t size) {
    Close();
    auto worker = std::make_unique<CAvToAviWorker>(path);
    if (!worker->Start()) return false;
    worker_ = std::move(worker);
    return PushFrame(header, payload, size) == 0;
}

int CAvToAviConverter::PushFrame(const common::StreamFrameHeader& header, const std::uint8_t* payload,
                                 std::size_t size) {
    if (!worker_ || size == 0 || payload == nullptr) return -2;
    if (worker_->BytesWritten() > kMaxFileBytes) return -1;
    worker_->Push(header, std::vector<std::uint8_t>(payload, payload + size));
    return 0;
}

void CAvToAviConverter::Close() {
    if (!worker_) return;
    // The worker converts what is queued and is joined: nothing of it
    // outlives the file.
    worker_->Finish();
    // Read after Finish has joined the thread: the chunk and sample counts are plain members the
    // worker writes unlocked.
    lastVideoChunks_ = worker_->VideoChunks();
    lastAudioSamples_ = worker_->AudioSamples();
    lastPeakQueuedBytes_ = worker_->PeakQueuedBytes();
    worker_.reset();
}

}  // namespace client
