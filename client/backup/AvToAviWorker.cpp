/*
 * Turns queued stream frames into an AVI file on one thread. The caller's Push and Finish share
 * the queue and the stop flag with the loop in Run under a mutex, and sizes through atomics; the
 * remaining conversion state is the worker's until the join. Handle passes video through the
 * rewriter to WritePictures, which creates the file at its first picture, and gathers audio that
 * FlushAudio decodes and fits to the number of video frames.
 */
#include "client/backup/AvToAviWorker.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>

namespace client {

CAvToAviWorker::CAvToAviWorker(std::string path) : path_(std::move(path)) {}

CAvToAviWorker::~CAvToAviWorker() { Finish(); }

bool CAvToAviWorker::Start() {
    // Assigning to a std::thread that is still joinable would terminate the program, so a second
    // start is refused.
    if (thread_.joinable()) return false;
    try {
        thread_ = std::thread(&CAvToAviWorker::Run, this);
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

void CAvToAviWorker::Push(const common::StreamFrameHeader& header, std::vector<std::uint8_t> payload) {
    const std::size_t size = payload.size();
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(Frame{header, std::move(payload)});
    }
    const std::size_t queued = queuedBytes_.fetch_add(size) + size;
    std::size_t peak = peakQueuedBytes_.load();
    // A failed exchange reloads peak, so the loop ends as soon as the stored peak is at least
    // queued.
    while (queued > peak && !peakQueuedBytes_.compare_exchange_weak(peak, queued)) {
    }
    dataReady_.notify_one();
}

void CAvToAviWorker::Finish() {
    {
        std::lock_guard lock(mutex_);
        // Set under the mutex, so the worker cannot test the flag, miss the notification and then
        // sleep for good.
        stopping_ = true;
    }
    dataReady_.notify_one();
    if (thread_.joinable()) thread_.join();
}

void CAvToAviWorker::Run() {
    for (;;) {
        Frame frame;
        {
            std::unique_lock lock(mutex_);
            dataReady_.wait(lock, [this] { return !queue_.empty() || stopping_; });
            // Stopping ends the loop only once the queue is empty, so frames queued before Finish
            // are still converted.
            if (queue_.empty()) break;
            frame = std::move(queue_.front());
            queue_.pop_front();
        }
        queuedBytes_.fetch_sub(frame.payload.size());
        Handle(frame);
    }
    // A stream may end inside a picture (a range's end is the first piece
    // after it): that picture is incomplete and would not decode.
    if (pictureOpen_)
        rewriter_.DropOpenUnit();
    else
        rewriter_.Finish();
    WritePictures();
    if (fileCreated_) {
        // A stream without audio keeps an empty audio stream.
        if (sawAudio_) FlushAudio(static_cast<std::uint64_t>(completeFrames_) * kSampleRate / Rate());
        if (!writer_.Close()) std::printf("Failed to write video stream (hr=0x%08x)\n", static_cast<unsigned>(errno));
    }
}

void CAvToAviWorker::Handle(const Frame& frame) {
    const common::StreamFrameHeader& header = frame.header;
    if (firstFrame_) {
        firstFrame_ = false;
        // The first frame, video or audio, fixes the audio format for the whole file.
        audioFormat_ = common::AudioFormatOf(header).formatCode;
        audioState_.Reset();
        lastFlushTime_ = header.time;
    }
    if (!header.IsAudio()) {
        // A configuration record is no picture: counted, it would add a
        // picture's worth of audio every group.
        const bool config = common::IsConfigRecord(frame.payload.data(), frame.payload.size());
        if (header.IsLastPiece() && !config) ++completeFrames_;
        lastPieceFlags_ = lastPieceFlags_ || header.IsLastPiece();
        // Stays false until some piece has been marked last, so a stream without such marks keeps
        // its final picture when Run ends.
        if (!config) pictureOpen_ = lastPieceFlags_ && !header.IsLastPiece();
        if (rate_ == 0 && header.FrameRate() != 0) {
            // The first rate that is not 0 is kept; 25 goes to the writer as 25000 over 1000.
            rate_ = header.FrameRate();
            writer_.SetVideoRate(rate_ * 1000, 1000);
        }
        rewriter_.Push(frame.payload.data(), frame.payload.size());
        WritePictures();
        return;
    }
    sawAudio_ = true;
    audio_.insert(audio_.end(), frame.payload.begin(), frame.payload.end());
    if (header.time != lastFlushTime_ && fileCreated_) {
        // Five frames at 25 a second give 5 x 8000 / 25 = 1600 samples. Until the file exists
        // neither the audio nor the count is cleared, so the first flush covers both from the
        // beginning.
        FlushAudio(static_cast<std::uint64_t>(completeFrames_) * kSampleRate / Rate());
        completeFrames_ = 0;
        lastFlushTime_ = header.time;
    }
}

bool CAvToAviWorker::CreateFile() {
    // A failed creation is final: later pictures get false here and the path is not tried again.
    if (fileCreated_ || createFailed_) return fileCreated_;
    common::AviVideoFormat video;
    video.handler = common::FourCC("DIVX");
    video.compression = common::FourCC("DX50");
    video.width = rewriter_.Width();
    video.height = rewriter_.Height();
    video.rate = Rate() * 1000;
    video.scale = 1000;
    common::AviAudioFormat audio;
    audio.samplesPerSecond = kSampleRate;
    // Cleared so that a value found after a failed Open was set during that call.
    errno = 0;
    if (!writer_.Open(path_, video, audio)) {
        // A layer without a size is refused before any file call: EINVAL.
        const int error = errno != 0 ? errno : EINVAL;
        std::printf("Failed to create AVI File : %s (hr=0x%08x)\n", path_.c_str(), static_cast<unsigned>(error));
        createFailed_ = true;
        return false;
    }
    fileCreated_ = true;
    bytesWritten_.store(writer_.FileSize());
    return true;
}

void CAvToAviWorker::WritePictures() {
    for (auto& picture : rewriter_.TakePictures()) {
        // A file made for pictures that are all dropped would hold no video.
        if (!picture.written || picture.bytes.empty() || !CreateFile()) continue;
        if (!writer_.WriteVideo(picture.bytes.data(), picture.bytes.size(), picture.codingType == 0)) {
            std::printf("Failed to write video stream (hr=0x%08x)\n", static_cast<unsigned>(errno));
            continue;
        }
        ++videoChunks_;
        bytesWritten_.store(writer_.FileSize());
        if (++sinceCheckpoint_ >= kCheckpointChunks) {
            // Restarts even when the checkpoint fails; the next attempt then comes after another
            // full count of chunks.
            sinceCheckpoint_ = 0;
            if (writer_.Checkpoint()) checkpoints_.fetch_add(1);
        }
    }
}

void CAvToAviWorker::FlushAudio(std::uint64_t samples) {
    // Decoded samples; G.726 at 2 bits gives the most, 8 bytes of PCM a byte.
    std::vector<std::uint8_t> pcm;
    if (audioFormat_ != common::audio_format::kNone && !audio_.empty()) {
        pcm.resize(audio_.size() * 8 + 64);
        std::size_t produced = 0, consumed = 0;
        while (consumed < audio_.size() && produced < pcm.size()) {
            std::size_t space = pcm.size() - produced;
            // space goes in as the room left in pcm and comes back as the bytes produced. A call
            // that neither consumes nor produces ends the loop, which would otherwise spin on
            // undecodable input.
            const std::size_t used = common::DecodeAudio(pcm.data() + produced, space, audio_.data() + consumed,
                                                         audio_.size() - consumed, audioFormat_, audioState_);
            produced += space;
            consumed += used;
            if (used == 0 && space == 0) break;
        }
        pcm.resize(produced);
    }
    // The input is dropped whole: audio beyond the video's length is not carried into the next
    // flush.
    audio_.clear();
    pcm.resize(samples * 2, 0);  // cut to the video's clock, or silence after
    if (pcm.empty()) return;
    if (!writer_.WriteAudio(pcm.data(), pcm.size())) {
        std::printf("Failed to write audio stream (hr=0x%08x)\n", static_cast<unsigned>(errno));
        return;
    }
    audioSamples_ += samples;
    bytesWritten_.store(writer_.FileSize());
}

}  // namespace client
