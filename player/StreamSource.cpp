/*
 * Gathers stream pieces into frame records in place. The video record carries the state from call
 * to call: data is where the frame begins in the ring and length is how much has been gathered, so
 * neither may change between PieceTarget and DeliverFrame for one piece. A frame is pushed at its
 * last piece, when room runs short, or when a new frame start or configuration record arrives
 * behind it. Configuration records take their own path, which updates the recorder, the shared
 * format values and both queues.
 */
#include "player/StreamSource.h"

#include <cstring>

#include "platform/Message.h"
#include "player/PlayerMessages.h"
#include "player/Recorder.h"

namespace player {

namespace ff = common::frame_flags;

CStreamSource::CStreamSource(DataPathState& state, CVBuffer2& video, CABuffer& audio, CRecorder* recorder,
                             const platform::Clock& clock)
    : state_(state), videoQueue_(video), audioQueue_(audio), recorder_(recorder), clock_(clock) {
    // Longer payloads are refused in OnConfigRecord, so storing one never has to reallocate.
    configPayload_.reserve(common::kMaxConfigPayload);
}

// By now the derived part is gone and a derived Wake() can no longer run, which is why derived
// destructors must stop the thread first.
CStreamSource::~CStreamSource() { CStreamSource::Stop(); }

bool CStreamSource::Stop(int waitMs) {
    // The thread is stopped before the times are cleared, since a running one would store new
    // times.
    const bool inTime = relay::CMyThread::Stop(waitMs);
    firstTime_.store(0);
    lastTime_.store(0);
    pauseMs.store(0);
    return inTime;
}

void CStreamSource::Wake() {
    videoQueue_.Release();
    audioQueue_.Release();
}

void CStreamSource::PushEndOfStream(FrameRecord& video) {
    video.type = frame_type::kEndOfStream;
    video.length = 0;
    video.aux = 0;
    videoQueue_.Push(video);
}

void CStreamSource::PostToControl(std::uint32_t number, std::int64_t lParam) {
    platform::PostMessage(state_.controlWindow.load(), platform::Message{number, platform::kNoWindow, lParam});
}

void CStreamSource::GetWritePos(FrameRecord& video, FrameRecord& audio) {
    const std::uint32_t audioType = audio.type;
    videoQueue_.GetWritePos(video);
    audioQueue_.GetWritePos(audio);
    audio.type = audioType;  // the audio format stays with the stream
}

void CStreamSource::DropQueuedForJump(FrameRecord& video, FrameRecord& audio) {
    // OnConfigRecord sets the audio type, and the audio after a jump may come without a new
    // record, so the type is carried over.
    const std::uint32_t audioType = audio.type;
    videoQueue_.DropForJump(video);
    audioQueue_.DropForJump(audio);
    audio.type = audioType;
}

std::uint8_t* CStreamSource::PieceTarget(const common::StreamFrameHeader& header, FrameRecord& video,
                                         FrameRecord& audio) {
    const std::uint32_t n = header.PayloadLength();
    switch (header.Kind()) {
    case 0:
        // The test on video.length guards the unsigned subtraction, and subtracting avoids a sum
        // that could wrap. With a bound of 1000 and 900 bytes gathered, a piece of 100 fits and
        // one of 101 does not.
        if (video.data != nullptr && video.length <= videoQueue_.LargestRecord() &&
            n <= videoQueue_.LargestRecord() - video.length) {
            return video.data + video.length;
        }
        // Over the bound: the frame being assembled cannot be completed.
        video.length = 0;
        video.type = frame_type::kNone;
        break;
    case 1:
        // An audio piece is a record of its own, so it goes to the start of the write position.
        if (audio.data != nullptr && n <= audioQueue_.LargestRecord()) return audio.data;
        break;
    default:
        break;  // kinds 2 and 3: no writer produces them
    }
    // The source skips the payload; it was received all the same.
    state_.receivedBytes.fetch_add(n + common::kStreamFrameHeaderSize, std::memory_order_relaxed);
    state_.droppedPieces.fetch_add(1, std::memory_order_relaxed);
    return nullptr;
}

void CStreamSource::RecorderHook(const common::StreamFrameHeader& header, const std::uint8_t* bytes) {
    if (recorder_ == nullptr) return;
    // Active recording outranks pre-alarm holding. Closing here happens on the delivering thread,
    // so it waits for a piece that arrives once recording and holding are both over.
    if (state_.recordingActive.load()) {
        if (header.IsAudio()) {
            recorder_->OnAudioPiece(header, bytes);
        } else {
            recorder_->OnVideoPiece(header, bytes);
        }
    } else if (state_.enableAlarmPreRecord.load() || recorder_->Holding()) {
        recorder_->OnPreAlarmPiece(header, bytes);
    } else if (recorder_->NeedsClose()) {
        recorder_->Close();
    }
}

bool CStreamSource::FlushFrame(FrameRecord& video, std::uint32_t pieceLength) {
    // The address is taken before Push, which gives the record a new write position. The old and
    // new places may overlap, hence memmove.
    std::uint8_t* const piece = video.data + video.length;
    if (!videoQueue_.Push(video)) return false;
    // The new write position has room for a largest record; the piece's
    // bytes lie behind the pushed frame, where nobody reads them.
    if (video.data != piece && pieceLength != 0) std::memmove(video.data, piece, pieceLength);
    return true;
}

bool CStreamSource::DeliverFrame(common::StreamFrameHeader& header, FrameRecord& video, FrameRecord& audio) {
    state_.receivedBytes.fetch_add(header.PayloadLength() + common::kStreamFrameHeaderSize, std::memory_order_relaxed);
    // firstTime_ uses 0 for not yet set, so a piece without a time takes the clock's.
    if (header.time == 0) header.time = static_cast<std::uint32_t>(clock_.NowTime());

    if (header.Kind() == 1) {
        // The recorder reads the bytes before Push hands them over.
        RecorderHook(header, audio.data);
        audio.length = header.PayloadLength();
        return audioQueue_.Push(audio);
    }
    if (header.Kind() != 0) return true;  // unknown kinds: PieceTarget dropped their payload

    std::uint8_t* p = video.data + video.length;
    std::uint32_t length = header.PayloadLength();
    // For a piece opening with a start code the fourth byte overrides the header's flag: 00 00 01
    // 65 sets the frame start and 00 00 01 67 clears it. Other pieces, JPEG among them, keep the
    // flag as sent.
    if (length >= 4 && p[0] == 0 && p[1] == 0 && (p[2] == 0 || p[2] == 1)) {
        switch (p[3]) {
        case 0x41:
        case 0x65:
        case 0xB6:
            header.SetFlag(ff::kFrameStart, true);
            break;
        case 0xB0:
            if (!SplitConfigRecord(header, video, audio)) return false;
            header.SetFlag(ff::kFrameStart, true);
            // After a split the picture lies at a new write position and is shorter, so both
            // values are read again.
            p = video.data + video.length;
            length = header.PayloadLength();
            break;
        case 0x00:
        case 0x01:
            if (common::IsConfigRecord(p, length)) {
                // The flush brings the record to video.data with nothing gathered before it, as
                // OnConfigRecord needs. This path skips RecorderHook because the recorder gets the
                // record through SetConfigRecord.
                if (video.length != 0 && !FlushFrame(video, length)) return false;
                return OnConfigRecord(header, video, audio);
            }
            [[fallthrough]];
        default:
            if (video.length == 0) video.type = frame_type::kNone;
            header.SetFlag(ff::kFrameStart, false);
            break;
        }
    }

    // Called once the frame start flag is settled, and before a flush or push can move the piece.
    RecorderHook(header, p);

    if (header.IsFrameStart()) {
        state_.receivedPictures.fetch_add(1, std::memory_order_relaxed);
        // A frame whose last piece was never marked is pushed when the next one starts.
        if (video.length != 0) {
            if (!FlushFrame(video, length)) return false;
            p = video.data;
        }
        std::uint32_t expected = 0;
        // Succeeds only while the first time is 0, so later frames leave it alone until Stop
        // clears it.
        firstTime_.compare_exchange_strong(expected, header.time);
        lastTime_.store(header.time);
        video.time = header.time;
        // FF D8 opens a JPEG picture; this test outranks the header's key flag.
        if (length >= 2 && p[0] == 0xFF && p[1] == 0xD8) {
            video.type = frame_type::kJpeg;
        } else {
            video.type = header.IsNonKey() ? frame_type::kNonKey : frame_type::kKey;
        }
        video.rate = static_cast<std::int32_t>(header.PacingRate());
    }
    video.length += length;
    // Gathering goes on only while another piece of the largest camera size would still fit;
    // otherwise the record is pushed without its last piece.
    if (!header.IsLastPiece() && video.length + common::kMaxCameraPiece <= videoQueue_.LargestRecord()) return true;
    return videoQueue_.Push(video);
}

bool CStreamSource::OnConfigRecord(common::StreamFrameHeader& header, FrameRecord& video, FrameRecord& audio) {
    const std::uint32_t length = header.PayloadLength();
    const std::uint8_t* payload = video.data;
    if (length > common::kMaxConfigPayload) {
        // Cannot be stored, so it cannot be compared or recorded either.
        state_.droppedPieces.fetch_add(1, std::memory_order_relaxed);
        return true;
    }
    // The time is not compared, so a repeated record counts as the same. lengthKind must be tested
    // before std::equal, which reads as many new bytes as the stored payload has.
    const bool same = haveConfig_ && configHeader_.magic == header.magic &&
                      configHeader_.lengthKind == header.lengthKind && configHeader_.flags == header.flags &&
                      std::equal(configPayload_.begin(), configPayload_.end(), payload);
    if (recorder_ != nullptr) {
        if (same) {
            recorder_->Resynchronise();
        } else {
            recorder_->OnFormatChange();
        }
        recorder_->SetConfigRecord(header, payload);
    }
    configHeader_ = header;
    // Copied before the video push below gives the ring's bytes to the reader.
    configPayload_.assign(payload, payload + length);
    haveConfig_ = true;

    // One is added so that 0 can mean no value yet: index 0 is stored as 1, and the first record
    // does not count as a change.
    const std::int32_t values[3] = {static_cast<std::int32_t>(header.ResolutionIndex()) + 1,
                                    static_cast<std::int32_t>(header.G726Packing()) + 1,
                                    static_cast<std::int32_t>(header.AudioRateCode()) + 1};
    bool changed = false;
    for (int i = 0; i < 3; ++i) {
        const std::int32_t old = state_.formatValues[i].load();
        if (old != 0 && old != values[i]) changed = true;
    }
    for (int i = 0; i < 3; ++i) state_.formatValues[i].store(values[i]);
    const platform::WindowId host = state_.hostWindow.load();
    if (changed && host != platform::kNoWindow) {
        platform::Message message;
        message.number = kMsgPlayerFormatChanged;
        message.sender = state_.controlWindow.load();
        message.payload = platform::MessagePayload::Of(std::array<std::int32_t, 3>{values[0], values[1], values[2]});
        platform::PostMessage(host, std::move(message));
    }

    const common::AudioFormat format = common::AudioFormatOf(header);
    state_.audioCodingRule.store(format.codingRule);
    state_.audioBitRule.store(format.bitRule);
    audio.type = static_cast<std::uint32_t>(format.formatCode);
    audio.length = 0;
    audioQueue_.Push(audio);  // tells the audio player the format

    video.type = frame_type::kConfig;
    video.length = length;
    video.aux = header.HasDisplayRateCorrection() ? 1 : 0;
    // In a configuration record the time field carries the resolution index. It is cleared with
    // aux after the push so the next frame does not inherit them.
    video.time = header.ResolutionIndex();
    const bool pushed = videoQueue_.Push(video);
    video.aux = 0;
    video.time = 0;
    return pushed;
}

// Cuts out the part from the last 00 00 01 00 before the first picture up to that picture's 00 00
// 01 B6. In a piece of 1000 bytes with these at 9 and 40, the record is 31 bytes long and the
// picture keeps 960.
bool CStreamSource::SplitConfigRecord(common::StreamFrameHeader& header, FrameRecord& video, FrameRecord& audio) {
    std::uint32_t length = header.PayloadLength();
    if (video.length != 0 && !FlushFrame(video, length)) return false;
    std::uint8_t* const p = video.data;
    std::uint32_t objectStart = 0;
    bool haveObject = false;
    std::uint32_t split = 0;
    if (length > 8) {
        // The scan starts behind the opening code, so a split position is at least 4 and 0 can
        // stand for none found.
        for (std::uint32_t i = 4; i + 4 < length; ++i) {
            if (p[i] != 0 || p[i + 1] != 0 || p[i + 2] != 1) continue;
            if (p[i + 3] == 0x00) {
                objectStart = i;
                haveObject = true;
            } else if (p[i + 3] == 0xB6 && haveObject) {
                split = i;
                break;
            }
        }
    }
    if (split == 0) return true;  // no split: the piece stays whole as a frame start
    // Works on a copy, so the picture's header keeps its flags and later changes only in length.
    common::StreamFrameHeader config = header;
    config.SetPayloadLength(split - objectStart);
    video.data = p + objectStart;  // the bytes before the object start are dropped
    video.length = 0;
    if (!OnConfigRecord(config, video, audio)) return false;
    const std::uint32_t rest = length - split;
    // The picture needs no move when the new write position falls right behind the record.
    if (video.data != p + split) std::memmove(video.data, p + split, rest);
    header.SetPayloadLength(rest);
    return true;
}

}  // namespace player
