/*
 * Steps through a file of JPEG pictures forwards, backwards or by time and hands each one out as a
 * complete key frame. ScanIndex collects one index entry per picture; the play methods read at the
 * file's current place, then update position_ and, for a jump, move the file to that entry. The
 * two must stay in step, because ReadFrame advances the file but leaves position_ alone.
 */
#include "server/JpegFrameReader.h"

#include <algorithm>

namespace server {

bool CJpegFrameReader::ReadFrame(RecordFrame& frame) {
    frame = {buffer_.data(), common::kStreamFrameHeaderSize, record_frame::kKey};
    std::uint32_t length = 0;
    if (!ReadPiece(common::kStreamFrameHeaderSize, length)) return false;
    auto header = common::StreamFrameHeader::Decode(buffer_.data());
    // The header is rewritten inside the buffer so that the piece reads as a whole frame: first
    // and last piece at once, and a key frame.
    header.flags |= 1u | common::frame_flags::kFrameStart | common::frame_flags::kLastPiece;
    header.SetFlag(common::frame_flags::kNonKey, false);
    header.Encode(buffer_.data());
    frame.length += length;
    return true;
}

void CJpegFrameReader::ScanIndex() {
    std::uint32_t& lastEntryTime = scanLastEntryTime_;
    ScanKept(reader_kind::kJpegPictures, 2, [&](std::uint64_t offset, const common::StreamFrameHeader& header, const std::uint8_t* peek) {
        // FF D8 opens a JPEG picture. The length test stands before the peek because a shorter
        // payload does not have both bytes.
        if (!header.IsVideo() || header.PayloadLength() < 2 || peek[0] != 0xFF || peek[1] != 0xD8) return;
        // Entries hold 32-bit offsets, so a picture starting at 4 GiB or beyond gets none and does
        // not move lastTime_ either.
        if (offset > UINT32_MAX) return;
        common::AvIndexEntry entry;
        entry.offset = static_cast<std::uint32_t>(offset);
        // Seconds since the previous entry, not since the start: pictures at 0, 2 and 5 seconds
        // give 0, 2 and 3.
        entry.seconds = index_.empty() ? 0 : SecondsBetween(lastEntryTime, header.time);
        if (index_.empty()) firstTime_ = header.time;
        index_.push_back(entry);
        lastEntryTime = header.time;
        lastTime_ = header.time;
    });
}

std::size_t CJpegFrameReader::StepOf(int mode) {
    // Mode 4 gives 1 << 3, that is 8 pictures; a mode outside 2 to 6 moves by one.
    return mode >= 2 && mode <= 6 ? std::size_t{1} << (mode - 1) : 1;
}

bool CJpegFrameReader::NextFrame(RecordFrame& frame, int mode, int wrap) {
    if (!ReadFrame(frame)) {
        if (wrap == 1 && hasIndex_ && !index_.empty() && MoveTo(index_.front().offset) && ReadFrame(frame)) {
            position_ = 1;
            return true;
        }
        // Running out of pictures still returns true; the empty frame is what tells the caller.
        EmptyFrame(frame);
        return true;
    }
    if (mode >= 2 && mode <= 6) {
        position_ += StepOf(mode);
        if (!index_.empty()) {
            // Stops a long step at the last entry, so the index access below stays in range.
            position_ = std::min(position_, index_.size() - 1);
            MoveTo(index_[position_].offset);
        }
    } else {
        ++position_;
    }
    return true;
}

bool CJpegFrameReader::PreviousFrame(RecordFrame& frame, int mode, int wrap) {
    if (!hasIndex_) return NextFrame(frame, mode, wrap);
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (ReadFrame(frame)) {
            const std::size_t step = StepOf(mode);
            // At position 10 in mode 3, picture 10 has just been read and the step of 4 leaves 6;
            // a step past the front stops at 0.
            position_ = position_ > step ? position_ - step : 0;
            if (position_ < index_.size()) MoveTo(index_[position_].offset);
            return true;
        }
        // Past the end: start again from the last picture, once.
        if (position_ < index_.size() || index_.empty()) break;
        position_ = index_.size() - 1;
        MoveTo(index_.back().offset);
    }
    EmptyFrame(frame);
    return true;
}

bool CJpegFrameReader::Seek(RecordFrame& frame, int seconds) {
    const int entry = EntryForSeconds(seconds);
    if (entry < 0) {
        EmptyFrame(frame);
        return true;
    }
    // Reading the found picture leaves the file at the one after it, so position_ is set one
    // further: entry 4 gives 5.
    position_ = static_cast<std::size_t>(entry) + 1;
    if (!MoveTo(index_[static_cast<std::size_t>(entry)].offset) || !ReadFrame(frame)) EmptyFrame(frame);
    return true;
}

bool CJpegFrameReader::StreamRange(std::int64_t start, std::int64_t end, RecordStreamSink& sink) {
    return SendUnitsInRange(start, end, sink);
}

}  // namespace server
