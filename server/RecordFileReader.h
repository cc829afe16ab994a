#pragma once
// Readers of record files for the record-server protocol: a session opens one
// with OpenRecordFile and steps through it with NextFrame, PreviousFrame and
// SeekFrame; a record stream reads with StreamRange.
//
// A reader produces frames into one 2 MiB buffer of its own, allocated once:
// a frame is the buffer's start (a 16-byte stream piece header whose payload
// length covers the whole frame) plus the payload behind it. Every answer of
// false makes the session end without a reply, so the readers answer the
// empty frame (payload length 0) wherever a client can simply be told "end of
// file": a broken unit, an empty index, a failed backward step.
//
// Three kinds, chosen by the request's kind byte:
//   1  CAvFrameReader    whole frames assembled from pieces (.av)
//  17  CJpegFrameReader  one piece a frame (.avs, JPEG pictures)
//  18  CRawFileReader    64 KiB of the file a frame, no index

#include "common/AvRecordFile.h"
#include "common/StreamFrame.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace server {

namespace record_frame {
inline constexpr int kConfig = 1;      // video payload beginning 00 00 01 00
inline constexpr int kKey = 2;         // picture start code, coding type bits 00
inline constexpr int kPredicted = 3;   // picture start code, other coding types
inline constexpr int kOtherVideo = 15;
inline constexpr int kAudio = 31;
inline constexpr int kNothing = 253;   // the empty frame
}  // namespace record_frame

namespace reader_kind {
inline constexpr int kAvFrames = 1;
inline constexpr int kJpegPictures = 17;
inline constexpr int kRawBytes = 18;
}  // namespace reader_kind

// A frame the reader produced: it lies in the reader's buffer and stays valid
// until the reader's next call.
struct RecordFrame {
    const std::uint8_t* data = nullptr;
    std::size_t length = 0;  // 16 + payload
    int type = record_frame::kNothing;
};

// Where a record stream goes: the session's connection and its switch.
class RecordStreamSink {
public:
    virtual ~RecordStreamSink() = default;
    virtual bool Send(const std::uint8_t* data, std::size_t length) = 0;
    // False once the client asked to stop (or the session is going away).
    virtual bool Streaming() const = 0;
};

class CRecordFileReader {
public:
    static constexpr std::size_t kBufferSize = 2 * 1024 * 1024;
    // The longest path a reader keeps (the protocol's path field).
    static constexpr std::size_t kMaxPath = 259;

    CRecordFileReader();
    virtual ~CRecordFileReader();
    CRecordFileReader(const CRecordFileReader&) = delete;
    CRecordFileReader& operator=(const CRecordFileReader&) = delete;

    // Opens the file and loads its index from the trailer, or scans the file
    // for one. False when the path is too long or the file cannot be opened.
    bool Open(const std::string& path);
    void Close();
    bool IsOpen() const { return fd_ >= 0; }

    virtual bool StreamRange(std::int64_t start, std::int64_t end, RecordStreamSink& sink) = 0;
    virtual bool NextFrame(RecordFrame& frame, int mode, int wrap) = 0;
    virtual bool PreviousFrame(RecordFrame& frame, int mode, int wrap) = 0;
    virtual bool Seek(RecordFrame& frame, int seconds) = 0;

    bool HasIndex() const { return hasIndex_; }
    const std::vector<common::AvIndexEntry>& Index() const { return index_; }
    std::uint32_t FirstTime() const { return firstTime_; }
    std::uint32_t LastTime() const { return lastTime_; }
    std::uint64_t FileSize() const { return fileSize_; }
    const std::string& Path() const { return path_; }

protected:
    // The trailer's index; false when the file has none (entries read so far
    // stay until ScanIndex clears them).
    virtual bool LoadTrailerIndex();
    virtual void ScanIndex() = 0;
    virtual bool ReadFrame(RecordFrame& frame) = 0;
    void EmptyFrame(RecordFrame& frame);

    // Reads exactly `length` bytes at the file position.
    bool ReadExact(std::uint8_t* out, std::size_t length);
    bool MoveTo(std::uint64_t offset);
    // Reads one piece header and its payload to buffer_ + payloadAt; false
    // for a short read, a wrong magic or a payload that would not fit, and
    // the file position is then back at the piece.
    bool ReadPiece(std::size_t payloadAt, std::uint32_t& payloadLength);
    // Walks the file by headers only from `from`, reading `peek` payload
    // bytes of each unit, and calls onUnit(offset, header, peeked bytes) for
    // each; the offset where the walk stopped (the first unit not read).
    using UnitVisitor =
        std::function<void(std::uint64_t offset, const common::StreamFrameHeader& header, const std::uint8_t* peeked)>;
    std::uint64_t WalkUnits(std::size_t peek, const UnitVisitor& onUnit, std::uint64_t from = 0);
    // The index scan of a file without a trailer, kept per file for the
    // process: a file still being written is scanned from where its last
    // scan stopped, so opening it costs what it grew by, not its length.
    // onUnit adds to index_, firstTime_, lastTime_ and scanLastEntryTime_.
    void ScanKept(int kind, std::size_t peek, const UnitVisitor& onUnit);
    std::uint32_t scanLastEntryTime_ = 0;

public:
    // Units walked by index scans so far (all readers of the process).
    static std::uint64_t UnitsScanned();
    // Pieces read by record streams so far (all readers of the process).
    static std::uint64_t PiecesStreamed();
    // Forgets every kept scan.
    static void ForgetScans();

protected:
    // The first entry whose time from the file's start reaches `seconds`
    // (the first entry when none does); its index, or -1 when the index is
    // empty.
    int EntryForSeconds(int seconds) const;
    // The StreamRange of the frame and picture readers: the stream's
    // configuration unit once, every unit in the window and the first after.
    bool SendUnitsInRange(std::int64_t start, std::int64_t end, RecordStreamSink& sink);
    // Moves to the last key frame of the index whose time lies before
    // `start`, when it is ahead of the file position: every piece before it
    // is older than the window, so a stream of a file's end does not read
    // the whole file.
    void SkipToKeyBefore(std::int64_t start);
    // Sends the configuration held from before the window ahead of the
    // window's first unit. When the index let the reader jump from `from` to
    // `to`, the last configuration in between is the one in force (the size
    // changed there) and goes instead. False when the send failed.
    bool SendHeldConfiguration(std::uint64_t from, std::uint64_t to, RecordStreamSink& sink);

    std::vector<std::uint8_t> buffer_;
    std::vector<common::AvIndexEntry> index_;
    bool hasIndex_ = false;
    std::uint32_t firstTime_ = 0;
    std::uint32_t lastTime_ = 0;
    std::uint64_t fileSize_ = 0;
    std::atomic<bool> scanning_{false};
    std::string path_;
    int fd_ = -1;
    // Read-ahead: frames are read a header and a piece at a time.
    std::vector<std::uint8_t> readAhead_;
    std::uint64_t readAheadStart_ = 0;  // file offset of readAhead_[0]
    std::size_t readAheadUsed_ = 0;      // bytes consumed
    std::size_t readAheadLength_ = 0;    // bytes held

    // StreamRange's state; it carries over from file to file of one stream.
    int configsSent_ = 0;
    int configStream_ = -1;
    bool duplicateMark_ = false;
    // The last configuration read before the window while none was sent.
    std::vector<std::uint8_t> heldConfig_;
};

// Seconds from one index entry's time to the next as the index holds them:
// 0 when time went backwards, at most 65535.
std::uint16_t SecondsBetween(std::uint32_t from, std::uint32_t to);

// The reader for a request's kind byte; null for any other kind.
std::unique_ptr<CRecordFileReader> CreateRecordFileReader(int kind);

}  // namespace server
