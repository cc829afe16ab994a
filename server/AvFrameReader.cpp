/*
 * Puts the stored pieces of a recording together into whole frames and moves through them
 * forwards, backwards and by time. ReadFrame gathers one frame in buffer_; NextFrame,
 * PreviousFrame and Seek call it and decide what to pass on. They share position_, the 1-based
 * number of the current key frame in index_ (0 before the first), and predicted_, the predicted
 * frames met since that key frame. ScanIndex supplies the entries that the jumps depend on. The
 * navigating methods return true even when they have only the empty frame to give.
 */
#include "server/AvFrameReader.h"

namespace server {

namespace {

// Below this many bytes a frame may take one more piece: with pieces of at
// most 1024 payload bytes the buffer always has room for it.
constexpr std::size_t kFrameLimit = 2096112;

// The length is tested first, so callers may read payload[3] and payload[4] after a true result.
bool StartsWithStartCode(const std::uint8_t* payload, std::uint32_t length) {
    return length >= 6 && payload[0] == 0 && payload[1] == 0 && payload[2] == 1;
}

}  // namespace

// Payloads are laid end to end behind a single header: pieces of 1024 and 300 bytes give a frame
// of the header size plus 1324. The frame refers to buffer_, so the next read overwrites it. If a
// piece cannot be read, the call fails and what was gathered is dropped.
bool CAvFrameReader::ReadFrame(RecordFrame& frame) {
    frame = {buffer_.data(), common::kStreamFrameHeaderSize, record_frame::kNothing};
    std::size_t write = common::kStreamFrameHeaderSize;
    int type = record_frame::kNothing;
    common::StreamFrameHeader header;
    for (;;) {
        std::uint32_t length = 0;
        // Each piece's header lands at the buffer's start, over the last one.
        if (!ReadPiece(write, length)) return false;
        header = common::StreamFrameHeader::Decode(buffer_.data());
        const std::uint8_t* payload = buffer_.data() + write;
        frame.length += length;
        bool complete = false;
        if (!header.IsVideo()) {
            type = record_frame::kAudio;
            complete = true;
        } else if (StartsWithStartCode(payload, length)) {
            if (payload[3] == 0x00) {
                type = record_frame::kConfig;
                complete = true;
            } else if (payload[3] == 0xB6) {
                // The top two bits decide: 63 and below is a key frame, 64 and above a predicted
                // one. ScanIndex makes the same split with its 0xC0 mask, and the two must agree
                // or position_ drifts from the index.
                type = payload[4] >= 64 ? record_frame::kPredicted : record_frame::kKey;
            } else {
                type = record_frame::kOtherVideo;
            }
        } else if (type == record_frame::kNothing) {
            // A piece without a start code normally continues the frame and keeps its type; only a
            // frame that begins with one is classed here.
            type = record_frame::kOtherVideo;
        }
        if (complete || header.IsLastPiece()) break;
        write += length;
        // Stops before another piece could overrun the buffer; the pieces left over are read by
        // the next call.
        if (frame.length >= kFrameLimit) break;
    }
    // The header in hand is that of the last piece, so it is rewritten to describe the joined
    // frame as one piece that is both start and end.
    header.SetPayloadLength(static_cast<std::uint32_t>(frame.length - common::kStreamFrameHeaderSize));
    header.flags |= 1u | common::frame_flags::kFrameStart | common::frame_flags::kLastPiece;
    header.SetFlag(common::frame_flags::kNonKey, type == record_frame::kPredicted);
    header.Encode(buffer_.data());
    frame.type = type;
    return type != record_frame::kNothing;
}

void CAvFrameReader::ScanIndex() {
    std::uint32_t& lastEntryTime = scanLastEntryTime_;
    // Five bytes are peeked: four to recognise the start code and one to tell key from predicted
    // frames.
    ScanKept(reader_kind::kAvFrames, 5, [&](std::uint64_t offset, const common::StreamFrameHeader& header, const std::uint8_t* peek) {
        if (!header.IsVideo() || header.PayloadLength() < 5 || peek[0] != 0 || peek[1] != 0 || peek[2] != 1 ||
            peek[3] != 0xB6)
            return;
        if ((peek[4] & 0xC0) == 0) {
            // An entry stores its offset in 32 bits, so key frames beyond 4 GiB are left out of
            // the index.
            if (offset > UINT32_MAX) return;
            common::AvIndexEntry entry;
            entry.offset = static_cast<std::uint32_t>(offset);
            // Each entry holds the gap to the entry before it, not the time since the start; the
            // first holds 0.
            entry.seconds = index_.empty() ? 0 : SecondsBetween(lastEntryTime, header.time);
            if (index_.empty()) firstTime_ = header.time;
            index_.push_back(entry);
            lastEntryTime = header.time;
            // Predicted frames do not move lastTime_, so it stays at the last indexed key frame.
            lastTime_ = header.time;
        } else if (!index_.empty() && index_.back().nonKeyCount < UINT16_MAX) {
            // Counts for the latest key frame and stops at 65535 instead of wrapping round to 0.
            ++index_.back().nonKeyCount;
        }
    });
}

// Modes 4, 5 and 6 play a half, a quarter and an eighth of the predicted frames after each key
// frame. With 24 of them and mode 5, 24 >> 2 allows 6; the seventh is still delivered, but the
// file then moves to the next key frame. position_ is left alone, because reading that key frame
// updates it. After the last entry there is nowhere to jump, so play runs to the end.
void CAvFrameReader::CountPredicted(int mode) {
    ++predicted_;
    if (mode < 4 || mode > 6 || position_ < 1 || position_ > index_.size()) return;
    const int allowed = index_[position_ - 1].nonKeyCount >> (mode - 3);
    if (predicted_ > allowed && position_ < index_.size()) MoveTo(index_[position_].offset);
}

// Does not touch position_ or predicted_; callers set them first, since the key frame read here
// bypasses the counting in their loops.
bool CAvFrameReader::AnswerEntry(RecordFrame& frame, std::size_t entry) {
    if (entry >= index_.size() || !MoveTo(index_[entry].offset) || !ReadFrame(frame)) {
        EmptyFrame(frame);
        return true;
    }
    return true;
}

bool CAvFrameReader::NextFrame(RecordFrame& frame, int mode, int wrap) {
    for (;;) {
        if (!ReadFrame(frame)) {
            if (wrap == 1 && hasIndex_ && !index_.empty()) {
                position_ = 1;
                predicted_ = 0;
                return AnswerEntry(frame, 0);
            }
            EmptyFrame(frame);
            return true;
        }
        switch (frame.type) {
        case record_frame::kConfig:
            // The next key frame then counts as number 1. Seeing this frame also unlocks
            // PreviousFrame and Seek, which play forward until then.
            position_ = 0;
            predicted_ = 0;
            configSeen_ = true;
            return true;
        case record_frame::kKey:
            ++position_;
            predicted_ = 0;
            return true;
        case record_frame::kPredicted:
            CountPredicted(mode);
            return true;
        case record_frame::kAudio:
            if (mode == 1) return true;
            continue;  // sound only at normal speed
        default:
            return true;
        }
    }
}

// Plays each group of frames forward, then jumps to the group before it. In group 3, the predicted
// frames are delivered until key frame 4 turns up; position_ drops to 2 and key frame 2 is
// answered.
bool CAvFrameReader::PreviousFrame(RecordFrame& frame, int mode, int wrap) {
    if (!hasIndex_ || !configSeen_) return NextFrame(frame, mode, wrap);
    bool wentToLast = false;
    for (;;) {
        if (!ReadFrame(frame)) {
            // Only an end reached after the last key frame starts over from
            // it, and only once: a broken last entry answers the empty frame.
            if (position_ < index_.size() || index_.empty() || wentToLast) {
                EmptyFrame(frame);
                return true;
            }
            wentToLast = true;
            predicted_ = 0;
            // The last group has just been played, so its key frame is read again only to trigger
            // the step back: with 5 entries position_ becomes 5, key frame 5 is met, and key frame
            // 4 is answered.
            position_ = index_.size();
            MoveTo(index_.back().offset);
            continue;
        }
        switch (frame.type) {
        case record_frame::kKey:
            predicted_ = 0;
            if (position_ > 1) {
                --position_;
            } else if (wrap == 1 && !index_.empty()) {
                // Before the first key frame, wrap 1 continues from the last entry; otherwise the
                // empty frame marks the beginning.
                position_ = index_.size();
            } else {
                EmptyFrame(frame);
                return true;
            }
            // Each key frame met leads back to the one before it.
            return AnswerEntry(frame, position_ - 1);
        case record_frame::kPredicted:
            CountPredicted(mode);
            return true;
        case record_frame::kAudio:
            continue;  // no sound backwards
        default:
            return true;
        }
    }
}

bool CAvFrameReader::Seek(RecordFrame& frame, int seconds) {
    if (!hasIndex_ || !configSeen_) return NextFrame(frame, 1, 0);
    predicted_ = 0;
    const int entry = EntryForSeconds(seconds);
    // No entry fits the requested time; the empty frame is answered and position_ is set to the
    // first key frame.
    if (entry < 0) {
        position_ = 1;
        EmptyFrame(frame);
        return true;
    }
    // Entries count from 0 and position_ from 1, so entry 0 is stored as 1.
    position_ = static_cast<std::size_t>(entry) + 1;
    return AnswerEntry(frame, static_cast<std::size_t>(entry));
}

bool CAvFrameReader::StreamRange(std::int64_t start, std::int64_t end, RecordStreamSink& sink) {
    return SendUnitsInRange(start, end, sink);
}

}  // namespace server
