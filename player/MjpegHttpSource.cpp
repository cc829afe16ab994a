/*
 * Cuts a camera's HTTP body into JPEG pictures and audio pieces, guided by markers and by stream
 * headers embedded between the pictures. Run keeps the connection going: connect, read until loss,
 * then let Lost and CountDown decide on a retry. ReadPictures collects bytes at the video queue's
 * write position, so a finished picture is pushed where it lies. Each piece goes to the recorder,
 * when recording is on, before it goes to the queue.
 */
#include "player/MjpegHttpSource.h"

#include "player/PlayerMessages.h"
#include "player/Recorder.h"

#include <cstring>

namespace player {

namespace {
constexpr std::size_t kReadSize = 2048;
constexpr std::size_t kHeaderSize = common::kStreamFrameHeaderSize;
}  // namespace

// Ends the source thread while this class's part of the object still exists, since the thread
// executes its Run.
CMjpegHttpSource::~CMjpegHttpSource() { CHttpSource::Stop(); }

int CMjpegHttpSource::Run() {
    FrameRecord video, audio;
    int countdown = 0;
    while (Running()) {
        // After a countdown the loop starts over, so Running is checked before a new connection is
        // tried.
        if (CountDown(countdown)) continue;
        if (!Connect()) {
            if (!Lost(countdown)) break;
            continue;
        }
        exceptState_.store(0);
        emptyFrame_.store(false);
        GetWritePos(video, audio);
        audio.type = static_cast<std::uint32_t>(common::AudioFormatOf(current_).formatCode);
        PostToHost(kMsgPlayerVideoRestored);
        // True from ReadPictures means the connection was lost and a retry may follow; false means
        // a stop or a queue that took no more, which ends the source.
        if (!ReadPictures(video, audio) || !Running()) break;
        if (!Lost(countdown)) break;
    }
    CloseClient();
    exceptState_.store(1);
    return 0;
}

bool CMjpegHttpSource::ReadPictures(FrameRecord& video, FrameRecord& audio) {
    // The bytes held lie at video.data .. video.data + video.length, which is
    // the queue's write position: at least a largest record is free there.
    const std::size_t largest = videoQueue_.LargestRecord();
    if (video.data == nullptr || audio.data == nullptr || largest <= kReadSize) return false;  // queues not made
    std::size_t scan = 0;          // next byte pair to look at
    bool pending = false;          // an embedded header has started
    std::size_t headerAt = 0;      // where it starts
    video.length = 0;
    video.type = frame_type::kNone;
    bool inPicture = false;

    while (Running()) {
        // Keeps room for a full read within one record.
        if (video.length + kReadSize > largest) {
            // No picture end within a record's room: throw the bytes away.
            video.type = frame_type::kNone;
            videoQueue_.Push(video);  // a type-0 record is not queued
            video.length = 0;
            scan = 0;
            pending = false;
            inPicture = false;
        }
        const std::size_t got = ReadSome(video.data + video.length, kReadSize);
        if (got == 0) return true;  // lost
        state_.receivedBytes.fetch_add(got);
        video.length += static_cast<std::uint32_t>(got);

        std::uint8_t* b = video.data;
        // Looks at byte pairs, so the last byte waits until the next read brings its partner.
        while (scan + 1 < video.length) {
            if (pending) {
                // A header may be split over reads: pending and headerAt stay set, and decoding is
                // tried again after more bytes arrive.
                if (headerAt + kHeaderSize > video.length) break;  // header not complete yet
                common::StreamFrameHeader h = common::StreamFrameHeader::Decode(b + headerAt);
                if (!h.IsAudio()) {
                    current_ = h;  // describes the pictures that follow
                    pending = false;
                    scan = headerAt + kHeaderSize;
                    continue;
                }
                const std::uint32_t n = h.PayloadLength();
                // The second limit makes sure a piece that is waited for can complete: until then
                // the length stays below largest - kReadSize, so the check at the top of the loop
                // does not throw it away.
                if (n > audioQueue_.LargestRecord() || headerAt + kHeaderSize + n > largest - kReadSize) {
                    // Cannot be a camera's audio piece: read on past its header.
                    pending = false;
                    scan = headerAt + kHeaderSize;
                    continue;
                }
                if (headerAt + kHeaderSize + n > video.length) break;  // payload not complete yet
                const std::uint8_t* payload = b + headerAt + kHeaderSize;
                if (h.time == 0) h.time = static_cast<std::uint32_t>(clock_.NowTime());
                if (recorder_ != nullptr) {
                    // The recorder is closed here, on the source thread, at the first piece that
                    // arrives after recording was switched off.
                    if (state_.recordingActive.load()) recorder_->OnAudioPiece(h, payload);
                    else if (recorder_->IsOpen()) recorder_->Close();
                }
                // The payload lies in the video queue's memory and must be copied over to the
                // audio queue's write position.
                std::memcpy(audio.data, payload, n);
                audio.length = n;
                if (!audioQueue_.Push(audio)) return false;
                pending = false;
                scan = headerAt + kHeaderSize + n;
                continue;
            }
            // Also taken inside a picture: a second start marker drops the bytes before it and
            // begins the picture anew. Its own marker is not found twice, because the search goes
            // on at byte 2.
            if (b[scan] == 0xFF && b[scan + 1] == 0xD8) {
                // A picture starts: the bytes before it are not wanted.
                if (scan > 0) {
                    std::memmove(b, b + scan, video.length - scan);
                    video.length -= static_cast<std::uint32_t>(scan);
                    scan = 0;
                }
                inPicture = true;
                video.type = frame_type::kJpeg;
                if (current_.time == 0) current_.time = static_cast<std::uint32_t>(clock_.NowTime());
                video.rate = static_cast<std::int32_t>(current_.FrameRate());
                video.time = current_.time;
                scan += 2;
                continue;
            }
            if (inPicture && b[scan] == 0xFF && b[scan + 1] == 0xD9) {
                state_.receivedPictures.fetch_add(1, std::memory_order_relaxed);
                const std::uint32_t pictureLength = static_cast<std::uint32_t>(scan + 2);
                const std::uint32_t tail = video.length - pictureLength;
                if (recorder_ != nullptr) {
                    if (state_.recordingActive.load()) {
                        // Works on a copy, so current_ keeps describing the pictures that follow
                        // while the recorder gets the length actually found between the markers.
                        common::StreamFrameHeader h = current_;
                        h.SetKind(0);
                        h.SetPayloadLength(pictureLength);
                        recorder_->OnVideoPiece(h, b);
                    } else if (recorder_->IsOpen()) {
                        recorder_->Close();
                    }
                }
                video.length = pictureLength;
                // Push gives video.data a new position while b still points at the old one, where
                // the tail lies. That is why b is renewed only after the move.
                if (!videoQueue_.Push(video)) return false;
                // The bytes after the picture move to the new write position.
                std::memmove(video.data, b + pictureLength, tail);
                video.length = tail;
                video.type = frame_type::kNone;
                b = video.data;
                scan = 0;
                inPicture = false;
                continue;
            }
            // Searched only outside a picture, because compressed picture data can hold the same
            // four bytes. The match has scan on the third byte, so the header starts two bytes
            // earlier.
            if (!inPicture && scan >= 2 && b[scan - 2] == 0 && b[scan - 1] == 0 && b[scan] == 0x01 &&
                b[scan + 1] == 0xA5) {
                pending = true;
                headerAt = scan - 2;
                continue;
            }
            ++scan;
        }
    }
    return false;
}

}  // namespace player
