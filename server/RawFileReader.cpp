/*
 * Serves a file's bytes in order as frames, each with a header built in the buffer ahead of its
 * payload. Position is kept in rawPosition_ and read with pread, apart from the base class's
 * read-ahead. Seeking, stepping back and time ranges are refused.
 */
#include "server/RawFileReader.h"

#include <cerrno>
#include <unistd.h>

namespace server {

bool CRawFileReader::ReadFrame(RecordFrame& frame) {
    frame = {buffer_.data(), common::kStreamFrameHeaderSize, record_frame::kKey};
    if (fd_ < 0) return false;
    // Up to a chunk of what the file holds now (it may still be growing).
    std::size_t got = 0;
    while (got < kChunk) {
        const ssize_t n = ::pread(fd_, buffer_.data() + common::kStreamFrameHeaderSize + got, kChunk - got,
                                  static_cast<off_t>(rawPosition_ + got));
        if (n < 0 && errno == EINTR) continue;
        // An end or error after some bytes still delivers those: 100000 bytes give frames of 65536
        // and 34464.
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    rawPosition_ += got;
    if (got == 0) return false;
    common::StreamFrameHeader header;
    header.SetPayloadLength(static_cast<std::uint32_t>(got));
    header.flags = 1u | common::frame_flags::kFrameStart | common::frame_flags::kLastPiece;
    header.Encode(buffer_.data());
    frame.length += got;
    return true;
}

bool CRawFileReader::NextFrame(RecordFrame& frame, int, int) {
    // The end is reported as an empty frame, not as false, so a later call can pick up bytes
    // appended since.
    if (!ReadFrame(frame)) EmptyFrame(frame);
    return true;
}

bool CRawFileReader::PreviousFrame(RecordFrame&, int, int) { return false; }
bool CRawFileReader::Seek(RecordFrame&, int) { return false; }
bool CRawFileReader::StreamRange(std::int64_t, std::int64_t, RecordStreamSink&) { return false; }

}  // namespace server
