#include "server/RecordFileReader.h"

#include "server/AvFrameReader.h"
#include "server/JpegFrameReader.h"
#include "server/RawFileReader.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <map>
#include <mutex>
#include <tuple>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace server {

namespace {

// Reads up to `length` bytes at `offset` without moving the file position.
bool PreadExact(int fd, std::uint8_t* out, std::size_t length, std::uint64_t offset) {
    std::size_t done = 0;
    while (done < length) {
        const ssize_t got = ::pread(fd, out + done, length - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        done += static_cast<std::size_t>(got);
    }
    return true;
}

std::uint32_t LittleEndian32(const std::uint8_t* bytes) {
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

// The scans kept per file: by reader kind, device and inode, with the first
// unit header to tell a new file on a reused inode.
struct KeptScan {
    std::array<std::uint8_t, common::kStreamFrameHeaderSize> head{};
    std::vector<common::AvIndexEntry> index;
    std::uint32_t firstTime = 0, lastTime = 0, lastEntryTime = 0;
    std::uint64_t scannedTo = 0;
};
using ScanKey = std::tuple<int, std::uint64_t, std::uint64_t>;
constexpr std::size_t kMostKeptScans = 512;
std::mutex g_scansMutex;
std::map<ScanKey, KeptScan> g_scans;
std::atomic<std::uint64_t> g_unitsScanned{0};
std::atomic<std::uint64_t> g_piecesStreamed{0};

}  // namespace

std::uint64_t CRecordFileReader::UnitsScanned() { return g_unitsScanned.load(); }

std::uint64_t CRecordFileReader::PiecesStreamed() { return g_piecesStreamed.load(); }

void CRecordFileReader::ForgetScans() {
    std::lock_guard lock(g_scansMutex);
    g_scans.clear();
}

void CRecordFileReader::ScanKept(int kind, std::size_t peek, const UnitVisitor& onUnit) {
    index_.clear();
    firstTime_ = lastTime_ = scanLastEntryTime_ = 0;
    struct stat info {};
    std::array<std::uint8_t, common::kStreamFrameHeaderSize> head{};
    const bool known = ::fstat(fd_, &info) == 0 && PreadExact(fd_, head.data(), head.size(), 0);
    const ScanKey key{kind, static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
    std::uint64_t from = 0;
    if (known) {
        std::lock_guard lock(g_scansMutex);
        const auto found = g_scans.find(key);
        // A file that shrank or starts otherwise is not the one scanned.
        if (found != g_scans.end() && found->second.head == head && found->second.scannedTo <= fileSize_) {
            index_ = found->second.index;
            firstTime_ = found->second.firstTime;
            lastTime_ = found->second.lastTime;
            scanLastEntryTime_ = found->second.lastEntryTime;
            from = found->second.scannedTo;
        }
    }
    const std::uint64_t to = WalkUnits(peek, onUnit, from);
    if (!known || !scanning_) return;  // an aborted scan is not kept
    std::lock_guard lock(g_scansMutex);
    if (g_scans.size() >= kMostKeptScans && g_scans.find(key) == g_scans.end()) g_scans.clear();
    g_scans[key] = KeptScan{head, index_, firstTime_, lastTime_, scanLastEntryTime_, to};
}

CRecordFileReader::CRecordFileReader() : buffer_(kBufferSize), readAhead_(64 * 1024) {}

CRecordFileReader::~CRecordFileReader() { Close(); }

bool CRecordFileReader::Open(const std::string& path) {
    Close();
    if (path.empty() || path.size() > kMaxPath) return false;
    path_ = path;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return false;
    }
    fd_ = fd;
    fileSize_ = static_cast<std::uint64_t>(info.st_size);
    if (!LoadTrailerIndex()) {
        scanning_ = true;
        ScanIndex();
    }
    hasIndex_ = true;
    MoveTo(0);
    return true;
}

void CRecordFileReader::Close() {
    scanning_ = false;
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    hasIndex_ = false;
    index_.clear();
    readAheadStart_ = 0;
    readAheadUsed_ = readAheadLength_ = 0;
}

bool CRecordFileReader::LoadTrailerIndex() {
    index_.clear();
    if (fd_ < 0 || fileSize_ < common::kAvTrailerFixedSize) return false;
    std::uint8_t tail[common::kAvTrailerTailSize];
    if (!PreadExact(fd_, tail, sizeof tail, fileSize_ - sizeof tail)) return false;
    if (std::memcmp(tail + 12, common::kAvIndexEnd, common::kAvIndexEndSize) != 0) return false;
    const std::uint64_t count = LittleEndian32(tail);
    // The entries and both markers must lie inside the file.
    if (count * common::AvIndexEntry::kSize + common::kAvTrailerFixedSize > fileSize_) return false;
    const std::uint64_t begin = fileSize_ - (count * common::AvIndexEntry::kSize + common::kAvTrailerFixedSize);
    std::uint8_t marker[common::kAvIndexBeginSize];
    if (!PreadExact(fd_, marker, sizeof marker, begin) ||
        std::memcmp(marker, common::kAvIndexBegin, common::kAvIndexBeginSize) != 0)
        return false;
    std::vector<std::uint8_t> entries(count * common::AvIndexEntry::kSize);
    if (!entries.empty() && !PreadExact(fd_, entries.data(), entries.size(), begin + common::kAvIndexBeginSize))
        return false;
    index_.reserve(count);
    for (std::uint64_t i = 0; i < count; ++i)
        index_.push_back(common::AvIndexEntry::Decode(entries.data() + i * common::AvIndexEntry::kSize));
    firstTime_ = LittleEndian32(tail + 4);
    lastTime_ = LittleEndian32(tail + 8);
    return true;
}

void CRecordFileReader::EmptyFrame(RecordFrame& frame) {
    // The header keeps its magic; only the payload length becomes 0.
    auto header = common::StreamFrameHeader::Decode(buffer_.data());
    header.magic = common::kStreamFrameMagic;
    header.SetPayloadLength(0);
    header.Encode(buffer_.data());
    frame = {buffer_.data(), common::kStreamFrameHeaderSize, record_frame::kNothing};
}

bool CRecordFileReader::ReadExact(std::uint8_t* out, std::size_t length) {
    if (fd_ < 0) return false;
    while (length > 0) {
        if (readAheadUsed_ == readAheadLength_) {
            readAheadStart_ += readAheadLength_;
            readAheadUsed_ = readAheadLength_ = 0;
            if (length >= readAhead_.size()) {
                // A large piece goes straight to its place.
                const ssize_t got = ::pread(fd_, out, length, static_cast<off_t>(readAheadStart_));
                if (got < 0 && errno == EINTR) continue;
                if (got <= 0) return false;
                readAheadStart_ += static_cast<std::uint64_t>(got);
                out += got;
                length -= static_cast<std::size_t>(got);
                continue;
            }
            const ssize_t got =
                ::pread(fd_, readAhead_.data(), readAhead_.size(), static_cast<off_t>(readAheadStart_));
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) return false;
            readAheadLength_ = static_cast<std::size_t>(got);
        }
        const std::size_t take = std::min(length, readAheadLength_ - readAheadUsed_);
        std::memcpy(out, readAhead_.data() + readAheadUsed_, take);
        readAheadUsed_ += take;
        out += take;
        length -= take;
    }
    return true;
}

bool CRecordFileReader::MoveTo(std::uint64_t offset) {
    if (fd_ < 0) return false;
    if (offset >= readAheadStart_ && offset <= readAheadStart_ + readAheadLength_) {
        readAheadUsed_ = static_cast<std::size_t>(offset - readAheadStart_);
    } else {
        readAheadStart_ = offset;
        readAheadUsed_ = readAheadLength_ = 0;
    }
    return true;
}

bool CRecordFileReader::ReadPiece(std::size_t payloadAt, std::uint32_t& payloadLength) {
    if (fd_ < 0) return false;
    const std::uint64_t at = readAheadStart_ + readAheadUsed_;
    const auto readOnce = [&] {
        if (!ReadExact(buffer_.data(), common::kStreamFrameHeaderSize)) return false;
        const auto header = common::StreamFrameHeader::Decode(buffer_.data());
        if (!header.HasMagic()) return false;
        payloadLength = header.PayloadLength();
        // A unit that does not fit what is left of the buffer ends the file
        // like a broken one.
        if (payloadAt > buffer_.size() || payloadLength > buffer_.size() - payloadAt) return false;
        return ReadExact(buffer_.data() + payloadAt, payloadLength);
    };
    const auto rereadFromFile = [&] {
        readAheadStart_ = at;
        readAheadUsed_ = readAheadLength_ = 0;
    };
    if (readOnce()) return true;
    // A file still being recorded is allocated ahead and reads as zeros past
    // what its writer has flushed; the read-ahead may hold such zeros that
    // the writer has filled since. Only a piece read afresh from the file
    // ends it.
    rereadFromFile();
    if (readOnce()) return true;
    rereadFromFile();  // a later request reads on from this piece
    return false;
}

std::uint64_t CRecordFileReader::WalkUnits(std::size_t peek, const UnitVisitor& onUnit, std::uint64_t from) {
    const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return from;
    std::uint8_t unit[common::kStreamFrameHeaderSize + 8] = {};
    std::uint64_t offset = from;
    while (scanning_) {
        if (!PreadExact(fd, unit, common::kStreamFrameHeaderSize + peek, offset)) break;
        const auto header = common::StreamFrameHeader::Decode(unit);
        if (!header.HasMagic()) break;
        // A unit whose payload is not all written yet is read next time.
        const std::uint64_t next = offset + common::kStreamFrameHeaderSize + header.PayloadLength();
        if (next > fileSize_) break;
        g_unitsScanned.fetch_add(1, std::memory_order_relaxed);
        onUnit(offset, header, unit + common::kStreamFrameHeaderSize);
        offset = next;
    }
    ::close(fd);
    return offset;
}

int CRecordFileReader::EntryForSeconds(int seconds) const {
    if (index_.empty()) return -1;
    // An entry's seconds count from the entry before it, so its own time is
    // the sum up to and including it: the first key frame at or after the
    // wanted time is taken.
    std::int64_t sum = 0;
    for (std::size_t i = 0; i < index_.size(); ++i) {
        sum += index_[i].seconds;
        if (sum >= seconds) return static_cast<int>(i);
    }
    return 0;
}

void CRecordFileReader::SkipToKeyBefore(std::int64_t start) {
    if (!hasIndex_ || index_.empty()) return;
    // An entry's time is the sum of the seconds before it; a step back in
    // time counts 0, so the sum never falls below the time of any earlier
    // key frame.
    std::int64_t time = firstTime_;
    std::uint64_t target = 0;
    for (const auto& entry : index_) {
        if (entry.seconds == UINT16_MAX) break;  // a gap too long to count: its time is unknown
        time += entry.seconds;
        if (time >= start) break;
        target = entry.offset;
    }
    if (target > readAheadStart_ + readAheadUsed_ && target < fileSize_) MoveTo(target);
}

namespace {

bool IsConfigurationUnit(const common::StreamFrameHeader& header, const std::uint8_t* payload, std::uint32_t length) {
    return header.IsVideo() && length > 5 && payload[0] == 0 && payload[1] == 0 && payload[2] == 1 && payload[3] == 0;
}

}  // namespace

bool CRecordFileReader::SendHeldConfiguration(std::uint64_t from, std::uint64_t to, RecordStreamSink& sink) {
    std::vector<std::uint8_t> config = std::move(heldConfig_);
    heldConfig_.clear();
    // The skipped pieces are walked by their headers only.
    const std::size_t payloadAt = common::kStreamFrameHeaderSize;
    std::uint64_t found = 0;
    std::uint32_t foundLength = 0;
    std::uint8_t unit[common::kStreamFrameHeaderSize + 4];
    for (std::uint64_t at = from; at + sizeof unit <= to && PreadExact(fd_, unit, sizeof unit, at);) {
        const auto header = common::StreamFrameHeader::Decode(unit);
        if (!header.HasMagic()) break;
        const std::uint32_t length = header.PayloadLength();
        if (IsConfigurationUnit(header, unit + payloadAt, length) && length <= buffer_.size() - payloadAt) {
            found = at;
            foundLength = length;
        }
        at += payloadAt + length;
    }
    if (foundLength > 0) {
        std::vector<std::uint8_t> latest(payloadAt + foundLength);
        if (PreadExact(fd_, latest.data(), latest.size(), found)) config = std::move(latest);
    }
    if (!sink.Send(config.data(), config.size())) return false;
    configStream_ = static_cast<int>(common::StreamFrameHeader::Decode(config.data()).ResolutionIndex());
    ++configsSent_;
    return true;
}

bool CRecordFileReader::SendUnitsInRange(std::int64_t start, std::int64_t end, RecordStreamSink& sink) {
    const std::size_t payloadAt = common::kStreamFrameHeaderSize;
    bool skipped = false;
    std::uint64_t skippedFrom = 0, skippedTo = 0;  // the pieces the index jump passed over
    while (sink.Streaming()) {
        // Once the stream has its configuration, sent or held, nothing older
        // than the window is ever sent again: the pieces before it are skipped.
        if (!skipped && (configsSent_ > 0 || !heldConfig_.empty())) {
            skipped = true;
            skippedFrom = readAheadStart_ + readAheadUsed_;
            SkipToKeyBefore(start);
            skippedTo = readAheadStart_ + readAheadUsed_;
        }
        std::uint32_t length = 0;
        if (!ReadPiece(payloadAt, length)) return false;
        g_piecesStreamed.fetch_add(1, std::memory_order_relaxed);
        const auto header = common::StreamFrameHeader::Decode(buffer_.data());
        const std::uint8_t* payload = buffer_.data() + payloadAt;
        const int streamId = static_cast<int>(header.ResolutionIndex());
        const std::size_t unitLength = payloadAt + length;
        const std::int64_t time = header.time;

        const bool isConfig = IsConfigurationUnit(header, payload, length);
        if (isConfig && !duplicateMark_) {
            if (configsSent_ == 0 && time < start) {
                // Before the window the size may still change: the latest
                // configuration goes ahead of the window's first unit.
                heldConfig_.assign(buffer_.data(), buffer_.data() + unitLength);
            } else {
                // The stream's configuration goes first.
                if (configsSent_ == 0 && sink.Send(buffer_.data(), unitLength)) {
                    heldConfig_.clear();
                    configStream_ = streamId;
                    ++configsSent_;
                }
                if (streamId == configStream_) duplicateMark_ = true;
            }
        }
        if (time >= start && !duplicateMark_) {
            if (configsSent_ == 0 && !heldConfig_.empty() && !SendHeldConfiguration(skippedFrom, skippedTo, sink))
                return true;
            if (!sink.Send(buffer_.data(), unitLength)) return true;
            // A new picture size's configuration: that size's later copies
            // are the duplicates now, and a return to an earlier size is sent.
            if (isConfig) configStream_ = streamId;
        }
        duplicateMark_ = false;
        if (time > end) return true;
    }
    return true;
}

std::uint16_t SecondsBetween(std::uint32_t from, std::uint32_t to) {
    if (to <= from) return 0;
    return static_cast<std::uint16_t>(std::min<std::uint32_t>(to - from, UINT16_MAX));
}

std::unique_ptr<CRecordFileReader> CreateRecordFileReader(int kind) {
    switch (kind) {
    case reader_kind::kAvFrames: return std::make_unique<CAvFrameReader>();
    case reader_kind::kJpegPictures: return std::make_unique<CJpegFrameReader>();
    case reader_kind::kRawBytes: return std::make_unique<CRawFileReader>();
    default: return nullptr;
    }
}

}  // namespace server
