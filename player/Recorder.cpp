/*
 * Turns stream pieces into record files that open at a key frame, gathering whole frames in one
 * buffer before they are written. Pieces kept ahead of a recording wait in a list, which StartFile
 * writes in front of the piece that opens the file. In .av mode records are appended, committed
 * frame by frame and flushed in blocks; in AVI mode each assembled picture goes to the AVI writer.
 * FinishFile ends a file in both modes and resets the per-file state. Unless the source is MJPEG,
 * SetConfigRecord must have run before a key frame can start anything.
 */
#include "player/Recorder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <new>

#include "player/PlayerMessages.h"

namespace player {

namespace {

// Bounds the search for a free time-stamped name: the plain stamp first, then the suffixes -1 to
// -99.
constexpr int kMaxNameAttempts = 100;

// Loops because write may take only part of the data. An interrupted call is repeated; any other
// error, or a call that writes nothing, ends it with false, when part of the data may already be
// in the file.
bool WriteAll(int fd, const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Clamped to the 16 bits of an index entry: times that run backwards give 0, and a gap of 70000
// seconds gives 65535.
std::uint16_t SecondsBetween(std::uint32_t from, std::uint32_t to) {
    if (to <= from) return 0;
    const std::uint32_t d = to - from;
    return static_cast<std::uint16_t>(d > 0xFFFF ? 0xFFFF : d);
}

// These sources need no configuration record, and StartFile records them as AVI unless the
// requested name ends in ".avs".
bool IsMjpegSource(int type) { return type == 8 || type == 9; }

// The size is tested first because s.size() - n would wrap for a string shorter than the suffix.
bool EndsWith(const std::string& s, const char* suffix) {
    const std::size_t n = std::strlen(suffix);
    return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
}

// An MJPEG stream recorded under an ".avs" name keeps .av framing: one
// piece a JPEG picture, no configuration record, the index trailer.
bool IsJpegUnitFile(const std::string& name) { return EndsWith(name, ".avs"); }

}  // namespace

CRecorder::CRecorder(DataPathState& state, const platform::Clock& clock) : state_(state), clock_(clock) {}

// Close posts the finished message through state_, so the DataPathState has to outlive the
// recorder.
CRecorder::~CRecorder() { Close(); }

// Called with lock_ held after a change to one of these fields; the atomic copy lets NeedsClose
// answer without taking the lock.
void CRecorder::UpdateBusy() {
    busy_.store(fd_ >= 0 || avi_.IsOpen() || synchronised_ || !preAlarm_.empty(), std::memory_order_release);
}

// A record over the size limit is ignored and the previous one stays in force. An open file is not
// touched: StartFile reads the copy when it begins the next one.
void CRecorder::SetConfigRecord(const common::StreamFrameHeader& header, const std::uint8_t* payload) {
    std::lock_guard lock(lock_);
    const std::uint32_t n = header.PayloadLength();
    if (n > common::kMaxConfigPayload) return;
    config_ = header;
    configPayload_.assign(payload, payload + n);
    haveConfig_ = true;
}

bool CRecorder::IsOpen() const {
    std::lock_guard lock(lock_);
    return fd_ >= 0 || avi_.IsOpen();
}

// While a hand-over waits for its key frame, the current file is the new
// one, which holds nothing yet.
std::uint32_t CRecorder::FirstFrameTime() const {
    std::lock_guard lock(lock_);
    return handOver_ ? 0 : startTime_;
}

std::uint32_t CRecorder::LastFrameTime() const {
    std::lock_guard lock(lock_);
    return handOver_ ? 0 : lastFrameTime_;
}

// Bytes still waiting in buffer_ are not counted. For an AVI file the sum covers the video data
// handed to the writer, without audio.
std::uint64_t CRecorder::BytesWritten() const {
    std::lock_guard lock(lock_);
    return handOver_ ? 0 : bytesWritten_;
}

// Only notes the request; OnVideoPiece or OnFormatChange carries it out. A second call before the
// switch replaces the first name and duration, and a negative duration counts as none.
bool CRecorder::HandOver(const std::string& name, int durationSeconds) {
    std::lock_guard lock(lock_);
    if (fd_ < 0 && !avi_.IsOpen()) return false;
    handOver_ = true;
    handOverName_ = name;
    handOverDuration_ = std::max(0, durationSeconds);
    return true;
}

bool CRecorder::HandOverPending() const {
    std::lock_guard lock(lock_);
    return handOver_;
}

std::string CRecorder::FileName() const {
    std::lock_guard lock(lock_);
    return fileName_;
}

std::size_t CRecorder::PreAlarmPieces() const {
    std::lock_guard lock(lock_);
    return preAlarm_.size();
}

// Called with lock_ held when a file starts or ends. Without a host window the message is dropped.
void CRecorder::Post(std::uint32_t number, const std::string& name) const {
    const platform::WindowId host = state_.hostWindow.load();
    if (host == platform::kNoWindow) return;
    platform::Message message;
    message.number = number;
    message.sender = state_.controlWindow.load();
    message.payload = platform::MessagePayload::Of(name);
    platform::PostMessage(host, std::move(message));
}

// The order of the steps matters: pause, wait for a key frame, end the old file if this key frame
// calls for it, open a file if none is open, and only then write the piece, so a key frame that
// ends one file becomes the first frame of the next.
void CRecorder::OnVideoPiece(const common::StreamFrameHeader& header, const std::uint8_t* bytes) {
    std::lock_guard lock(lock_);
    // Pausing waits for the end of the frame being received.
    if (state_.recordPause.load() && !pendingFrame_) {
        // The file stays open during a pause. Clearing the flag makes the resumed recording begin
        // at a key frame instead of in the middle of a group, and it also stops audio.
        synchronised_ = false;
        UpdateBusy();
        return;
    }
    const bool mjpeg = IsMjpegSource(state_.sourceType.load());
    const bool keyStart = header.IsVideo() && header.IsKeyFrameStart();
    if (!synchronised_) {
        // Without the configuration record an .av or MPEG-4 AVI file could not be given its
        // beginning, so such key frames are passed over until it has arrived.
        if (!keyStart || (!mjpeg && !haveConfig_)) return;
        synchronised_ = true;
    }
    const bool open = fd_ >= 0 || avi_.IsOpen();
    if (open && keyStart && handOver_) {
        // The requested file takes over at this key frame.
        const std::string name = std::move(handOverName_);
        // Name and duration are taken out before the old file ends, because FinishFile clears the
        // hand-over. The new name must be in state_ before StartFile runs further down, as the
        // file name is built from it.
        const int duration = handOverDuration_;
        FinishInFrontOfKeyFrame(false);
        state_.SetRecordFileName(name);
        state_.recordDuration.store(duration);
        synchronised_ = true;
    } else if (open && keyStart) {
        // A full file ends in front of a key frame, which then opens the next.
        const int duration = state_.recordDuration.load();
        // Buffered bytes count too, since they will end up in this file.
        const std::uint64_t size = bytesWritten_ + committed_ + pending_;
        // With a start time of 1000 and a duration of 60, a key frame at 1059 stays in the file
        // and one at 1060 ends it. The comparison with startTime_ keeps the unsigned difference
        // from wrapping when the time runs backwards.
        if (size > kMaxFileBytes ||
            (duration > 0 && header.time >= startTime_ && header.time - startTime_ >= static_cast<std::uint32_t>(duration))) {
            FinishInFrontOfKeyFrame(true);
            // Without time-stamped names FinishFile has just ended the request, as opening the
            // same name again would overwrite the finished file. With them, this key frame goes on
            // to open the next file.
            if (!state_.recordingActive.load()) return;
            synchronised_ = true;
        }
    }
    if (fd_ < 0 && !avi_.IsOpen()) {
        if (!StartFile(header)) {
            // Also needed when no file was opened: it resets the state and returns held pieces to
            // the free list.
            FinishFile();
            state_.recordingActive.store(false);
            return;
        }
    }
    if (!WriteVideo(header, bytes)) {
        FinishFile();
        state_.recordingActive.store(false);
    }
    UpdateBusy();
}

// Audio is dropped until video has synchronised, and it opens a file only when held pieces exist,
// because those begin with a key frame.
void CRecorder::OnAudioPiece(const common::StreamFrameHeader& header, const std::uint8_t* bytes) {
    std::lock_guard lock(lock_);
    if (synchronised_ && fd_ < 0 && !avi_.IsOpen() && !preAlarm_.empty()) {
        // Held pieces are waiting: they open the file, this piece follows them.
        if (!StartFile(header)) {
            FinishFile();
            state_.recordingActive.store(false);
            return;
        }
    }
    if (synchronised_ && (fd_ >= 0 || avi_.IsOpen()) && !WriteAudio(header, bytes)) {
        FinishFile();
        state_.recordingActive.store(false);
    }
}

// Feeds both the rolling pre-record list and the pieces held after a format change; formatHold_
// decides whether old pieces are discarded.
void CRecorder::OnPreAlarmPiece(const common::StreamFrameHeader& header, const std::uint8_t* bytes) {
    std::lock_guard lock(lock_);
    if (header.PayloadLength() > common::kMaxCameraPiece) {
        // A piece this long does not fit a block: pre-recording ends.
        synchronised_ = false;
        FreePreAlarm();
        state_.enableAlarmPreRecord.store(false);
        UpdateBusy();
        return;
    }
    const bool keyStart = header.IsVideo() && header.IsKeyFrameStart();
    if (formatHold_.load() && !preAlarm_.empty() &&
        (header.time - preAlarm_.front()->header.time > kFormatHoldSeconds || preAlarm_.size() >= kFormatHoldBlocks)) {
        // Nobody took the held pieces up in time.
        EndHold();
        // The expired pieces are dropped as a whole. If pre-recording is enabled, this piece is
        // then treated as the possible start of a new rolling list.
        synchronised_ = false;
        FreePreAlarm();
        UpdateBusy();
        if (!state_.enableAlarmPreRecord.load()) return;
    }
    if (!synchronised_) {
        // Wait for a key frame: the list always starts with one.
        if (!keyStart || (!IsMjpegSource(state_.sourceType.load()) && !haveConfig_)) return;
        synchronised_ = true;
    }
    // Keep the newest key frame that is at least the pre-record time old, so
    // the list spans that time once the stream has run so long.
    const std::int64_t limit =
        static_cast<std::int64_t>(header.time) - std::min(state_.alarmPreRecordTime.load(), 30);
    // Held pieces after a format change are all kept.
    while (!formatHold_.load()) {
        // Looks for the second key frame in the list; everything in front of it may go once that
        // key frame is old enough. With a time of 10 seconds, key frames at 100, 105 and 112 and a
        // new piece at 115, the limit is 105: the group from 100 goes, and the list starts at 105
        // because 112 is too recent.
        std::size_t next = 0;
        for (std::size_t i = 1; i < preAlarm_.size(); ++i) {
            if (preAlarm_[i]->header.IsVideo() && preAlarm_[i]->header.IsKeyFrameStart()) {
                next = i;
                break;
            }
        }
        if (next == 0 || static_cast<std::int64_t>(preAlarm_[next]->header.time) > limit) break;
        for (std::size_t i = 0; i < next; ++i) {
            // Blocks are recycled rather than freed, so a running pre-recording soon stops
            // allocating.
            freeBlocks_.push_back(std::move(preAlarm_.front()));
            preAlarm_.pop_front();
        }
    }
    std::unique_ptr<Block> block;
    if (!freeBlocks_.empty()) {
        block = std::move(freeBlocks_.back());
        freeBlocks_.pop_back();
    } else {
        block = std::make_unique<Block>();
    }
    block->header = header;
    // The length check at the top of the method guarantees that the payload fits the block.
    if (header.PayloadLength() != 0) std::memcpy(block->payload, bytes, header.PayloadLength());
    preAlarm_.push_back(std::move(block));
    UpdateBusy();
}

// Ends the request along with an open file when names carry no time stamp: the stored name is
// emptied and recording becomes inactive.
void CRecorder::Close() {
    std::lock_guard lock(lock_);
    FinishFile();
}

void CRecorder::OnFormatChange() {
    std::lock_guard lock(lock_);
    const bool open = fd_ >= 0 || avi_.IsOpen();
    if (open && handOver_) {
        // The requested file takes over at the new format's first key frame.
        const std::string name = std::move(handOverName_);
        // No file is opened here. FinishFile leaves the recorder unsynchronised with recording
        // still active, so the next key frame in OnVideoPiece opens the file under the new name.
        const int duration = handOverDuration_;
        FinishFile(false);
        state_.SetRecordFileName(name);
        state_.recordDuration.store(duration);
        return;
    }
    // Must be worked out before FinishFile, which closes the file and clears recordingActive.
    const bool hold = open && state_.recordingActive.load() && !state_.recFileTimeExt.load();
    FinishFile();
    // Set after FinishFile, because that call ends any hold itself.
    if (hold) formatHold_.store(true, std::memory_order_release);
}

// Clears only the flag; what becomes of the held pieces is left to the caller.
void CRecorder::EndHold() {
    formatHold_.store(false, std::memory_order_release);
}

// The open file is kept, and the next key frame continues in it.
void CRecorder::Resynchronise() {
    std::lock_guard lock(lock_);
    DropPending();
    synchronised_ = false;
    UpdateBusy();
}

void CRecorder::FreePreAlarm() {
    while (!preAlarm_.empty()) {
        freeBlocks_.push_back(std::move(preAlarm_.front()));
        preAlarm_.pop_front();
    }
}

// Replaces a known extension by the one that fits the format: "cam.avi" recorded as .av becomes
// "cam.av". The attempt number is used only with a time stamp. An empty result means there is no
// base name or the time could not be converted, and StartFile then fails.
std::string CRecorder::BuildFileName(std::uint32_t startTime, bool avi, int attempt) const {
    std::string base = state_.RecordFileName();
    const bool jpegUnits = IsJpegUnitFile(base);
    if (jpegUnits) {
        base.resize(base.size() - 4);
    } else if (EndsWith(base, ".avi")) {
        base.resize(base.size() - 4);
    } else if (EndsWith(base, ".av")) {
        base.resize(base.size() - 3);
    }
    if (base.empty()) return {};
    if (state_.recFileTimeExt.load()) {
        const auto local = platform::Clock::LocalTime(static_cast<std::time_t>(startTime));
        if (!local) return {};
        char stamp[64];
        std::strftime(stamp, sizeof stamp, "-%Y-%m-%d-%H-%M-%S", &*local);
        base += stamp;
        // A second file started within the same second gets a number.
        if (attempt > 0) {
            base += '-';
            base += std::to_string(attempt);
        }
    }
    return base + (jpegUnits ? ".avs" : avi ? ".avi" : ".av");
}

// Opens the file and writes the held pieces; the caller's own piece is not written here but
// follows afterwards. On false the caller must run FinishFile, as a file may already be open.
bool CRecorder::StartFile(const common::StreamFrameHeader& piece) {
    // The oldest held piece gives the file its name and start time. The reference points into the
    // list, so it must not be used once the loop at the end has begun to move blocks out.
    const common::StreamFrameHeader& first = preAlarm_.empty() ? piece : preAlarm_.front()->header;
    if (buffer_.empty()) {
        // Both areas are allocated for the first file and kept. If the second allocation fails,
        // buffer_ is emptied again so that the next attempt repeats both.
        try {
            buffer_.resize(kBufferBytes);
            audioArea_.resize(kAudioAreaBytes);
        } catch (const std::bad_alloc&) {
            buffer_.clear();
            return false;
        }
    }
    const bool mjpeg = IsMjpegSource(state_.sourceType.load());
    const bool jpegUnits = mjpeg && IsJpegUnitFile(state_.RecordFileName());
    // MJPEG goes to AVI whatever saveAvi says, except under an ".avs" name; other sources go to
    // AVI only when saveAvi is set.
    const bool avi = !jpegUnits && (mjpeg || state_.saveAvi.load());
    const bool timeExt = state_.recFileTimeExt.load();

    // Create the file; names with a time stamp never replace an existing file.
    std::string name;
    int fd = -1;
    for (int attempt = 0; attempt < kMaxNameAttempts; ++attempt) {
        name = BuildFileName(first.time, avi, attempt);
        // Refuses an ".avs" name for a source that is not MJPEG, before anything is created on
        // disk.
        if (IsJpegUnitFile(name) != jpegUnits) return false;
        if (name.empty()) return false;
        // Without O_TRUNC: a file made beforehand keeps its blocks; FinishFile cuts
        // it to what was written.
        const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (timeExt ? O_EXCL : 0);
        fd = ::open(name.c_str(), flags, 0644);
        // Only a taken time-stamped name is worth another attempt. Without a stamp an existing
        // file is opened and written over from its beginning.
        if (fd >= 0 || errno != EEXIST || !timeExt) break;
    }
    if (fd < 0) return false;

    committed_ = pending_ = 0;
    haveOldestCommit_ = false;
    pendingFrame_ = pendingHasKeyEntry_ = pendingCounted_ = false;
    aviConfigLength_ = 0;
    index_ = {};
    audioState_.Reset();
    trimmedConfig_ = false;
    // The open above only claimed the name; the AVI writer opens the file by name itself. Failures
    // from here on remove the file, since FinishFile does not yet know of it.
    if (avi) {
        ::close(fd);
        common::AviVideoFormat video;
        std::uint32_t fps = first.FrameRate();
        // An MJPEG stream has no configuration record, so its first piece describes the format.
        common::StreamFrameHeader formatSource = mjpeg ? first : config_;
        const auto size = common::FrameResolutionTable(formatSource.ResolutionIndex());
        if (fps == 0) fps = formatSource.FrameRate();
        if (!size || fps == 0) {
            ::unlink(name.c_str());
            return false;
        }
        video.width = size->width;
        video.height = size->height;
        // 25 frames a second become 25000 / 1000; AviFileSeconds divides the two again, so 250
        // frames last 10 seconds.
        video.rate = fps * 1000;
        video.scale = 1000;
        video.handler = common::FourCC(mjpeg ? "MJPG" : "DIVX");
        video.compression = common::FourCC(mjpeg ? "JPEG" : "DX50");
        audioFormat_ = common::AudioFormatOf(formatSource).formatCode;
        // Camera audio at its real rate, 8000 samples a second; the stream is
        // there (empty) when the camera sends no audio.
        if (!avi_.Open(name, video, common::AviAudioFormat{})) {
            ::unlink(name.c_str());
            return false;
        }
        aviMode_ = true;
        if (!mjpeg) {
            // The first frame carries the decoder configuration in front of the picture.
            std::size_t n = configPayload_.size();
            std::memcpy(buffer_.data(), configPayload_.data(), n);
            if (common::IsWrappedConfigRecord(buffer_.data(), n)) n = common::UnwrapConfigRecord(buffer_.data(), n);
            // The shortened configuration and the bits removed from the pictures belong together:
            // trimmedConfig_ makes WriteAviFrame call StripVopBitsForAvi for this file.
            if (n == 20) {
                buffer_[18] = 0x60;
                n = 19;
                trimmedConfig_ = true;
            }
            aviConfigLength_ = n;
            // Counting the configuration as pending makes WriteVideo append the first picture
            // right behind it.
            pending_ = n;
        }
    } else {
        fd_ = fd;
        aviMode_ = false;
        if (!jpegUnits) {
            // Works on a copy, so config_ stays as received, and stamps it with the time of the
            // first piece so that the file's first record carries the start time.
            common::StreamFrameHeader header = config_;
            header.time = first.time;
            header.Encode(buffer_.data());
            std::memcpy(buffer_.data() + common::kStreamFrameHeaderSize, configPayload_.data(), configPayload_.size());
            committed_ = common::kStreamFrameHeaderSize + configPayload_.size();
        }
    }
    fileName_ = name;
    bytesWritten_ = 0;
    startTime_ = lastKeyTime_ = lastFrameTime_ = first.time;
    // Posted before any held piece is written: from here on the file counts as open, and a failure
    // below still leads to a matching finished message from FinishFile.
    Post(kMsgPlayerRecordStarted, fileName_);

    bool ok = true;
    while (!preAlarm_.empty()) {
        std::unique_ptr<Block> block = std::move(preAlarm_.front());
        preAlarm_.pop_front();
        ok = block->header.IsAudio() ? WriteAudio(block->header, block->payload)
                                     : WriteVideo(block->header, block->payload);
        freeBlocks_.push_back(std::move(block));
        if (!ok) break;
    }
    // Blocks left over after a failed write go back to the free list as well.
    FreePreAlarm();
    EndHold();
    return ok;
}

// Flushing frees only the committed part. TooBig therefore means that the frame being received and
// the new record together exceed the buffer.
CRecorder::Room CRecorder::MakeRoom(std::size_t n) {
    if (committed_ + pending_ + n <= buffer_.size()) return Room::Ok;
    if (fd_ >= 0 && !FlushCommitted()) return Room::Failed;
    if (committed_ + pending_ + n <= buffer_.size()) return Room::Ok;
    return Room::TooBig;
}

// The pending bytes move to the front of the buffer. Index offsets already taken stay right,
// because what leaves committed_ is added to bytesWritten_ and their sum does not change.
bool CRecorder::FlushCommitted() {
    if (committed_ == 0) return true;
    if (!WriteAll(fd_, buffer_.data(), committed_)) return false;
    bytesWritten_ += committed_;
    haveOldestCommit_ = false;
    if (pending_ != 0) std::memmove(buffer_.data(), buffer_.data() + committed_, pending_);
    committed_ = 0;
    return true;
}

bool CRecorder::CommitPending() {
    committed_ += pending_;
    pending_ = 0;
    // The last frame time advances only with a whole frame, so the trailer never names the time of
    // a dropped one.
    if (pendingFrame_) lastFrameTime_ = pendingFrameTime_;
    pendingFrame_ = pendingHasKeyEntry_ = pendingCounted_ = false;
    return FlushWhenDue();
}

// Runs on commits only; no timer stands behind it. Exactly 1 MiB whose oldest part has waited 599
// ms stays in the buffer, and at 600 ms it is written.
bool CRecorder::FlushWhenDue() {
    const auto now = clock_.MonotonicNow();
    if (committed_ == 0) return true;
    if (!haveOldestCommit_) {
        oldestCommit_ = now;
        haveOldestCommit_ = true;
    }
    // Whole frames reach the file in blocks, and within a second: a crash
    // loses at most the second in progress.
    if (committed_ <= kFlushBytes && now - oldestCommit_ < kFlushAge) return true;
    return FlushCommitted();
}

// Takes back what the unfinished frame added to the index as well as its bytes. A frame either
// made an entry or was counted in the previous one, and the two flags tell which. In AVI mode a
// configuration not yet written stays in front for the next picture.
void CRecorder::DropPending() {
    if (aviMode_) {
        pending_ = aviConfigLength_;
    } else {
        if (pendingHasKeyEntry_ && !index_.entries.empty()) index_.entries.pop_back();
        if (pendingCounted_ && !index_.entries.empty()) --index_.entries.back().nonKeyCount;
        pending_ = 0;
    }
    pendingFrame_ = pendingHasKeyEntry_ = pendingCounted_ = false;
}

// AVI mode joins the payloads of a picture without their headers, while .av mode keeps a header in
// front of every piece. False means a failed write; a frame that is skipped or dropped returns
// true, so recording goes on.
bool CRecorder::WriteVideo(const common::StreamFrameHeader& header, const std::uint8_t* bytes) {
    const std::uint32_t payload = header.PayloadLength();
    if (aviMode_) {
        if (header.IsFrameStart()) {
            // A frame without a last piece ends where the next one starts.
            if (pendingFrame_ && !WriteAviFrame()) return false;
            pendingFrame_ = true;
        } else if (!pendingFrame_) {
            return true;
        }
        if (pending_ + payload > buffer_.size()) {
            DropPending();  // a picture larger than the buffer is not kept
            // Later frames may depend on the lost one, so writing resumes at a key frame.
            synchronised_ = false;
            return true;
        }
        std::memcpy(buffer_.data() + pending_, bytes, payload);
        pending_ += payload;
        if (!header.IsLastPiece()) return true;
        lastFrameTime_ = lastKeyTime_ = header.time;
        return WriteAviFrame();
    }

    if (header.IsFrameStart()) {
        if (pendingFrame_ && !CommitPending()) return false;
        pendingFrame_ = true;
        pendingFrameTime_ = header.time;
        if (!header.IsNonKey()) {
            // The offset is where the frame's first record will lie in the file: with 1048600
            // bytes written and 5000 committed it is 1053600. It is taken before MakeRoom, whose
            // flush leaves that sum unchanged.
            index_.entries.push_back({static_cast<std::uint32_t>(bytesWritten_ + committed_ + pending_), 0,
                                      SecondsBetween(lastKeyTime_, header.time)});
            lastKeyTime_ = header.time;
            pendingHasKeyEntry_ = true;
        } else if (!index_.entries.empty() && index_.entries.back().nonKeyCount < 0xFFFF) {
            // The counter stops at 65535. pendingCounted_ is set only when it really went up, so
            // DropPending never takes off too much.
            ++index_.entries.back().nonKeyCount;
            pendingCounted_ = true;
        }
    } else if (!pendingFrame_) {
        return true;  // continues no frame of this file
    }
    const std::size_t n = common::kStreamFrameHeaderSize + payload;
    switch (MakeRoom(n)) {
    case Room::Failed:
        return false;
    case Room::TooBig:
        DropPending();  // a frame larger than the buffer is not kept
        synchronised_ = false;
        return true;
    case Room::Ok:
        break;
    }
    std::uint8_t* at = buffer_.data() + committed_ + pending_;
    header.Encode(at);
    if (payload != 0) std::memcpy(at + common::kStreamFrameHeaderSize, bytes, payload);
    pending_ += n;
    // The last piece completes the frame and commits it; until then the records can still be
    // dropped as a whole.
    return !header.IsLastPiece() || CommitPending();
}

bool CRecorder::WriteAviFrame() {
    std::uint8_t* picture = buffer_.data() + aviConfigLength_;
    std::size_t length = pending_ - aviConfigLength_;
    // A JPEG picture stands alone; an MPEG-4 one is a key frame only when it
    // is an I picture (the coding type in the two bits after the start code),
    // so that a seek lands where decoding can begin.
    bool key = true;
    if (length >= 4 && picture[0] == 0 && picture[1] == 0 && picture[2] == 1) {
        // StripVopBitsForAvi leaves a picture alone unless this byte is 0xB6.
        picture[3] = 0xB6;
        // A next byte of 0x10 has 0 in its top two bits and marks a key frame; 0x56 has 1 there
        // and does not. A picture that ends after the start code is not a key frame.
        key = length >= 5 && (picture[4] >> 6) == 0;
        if (trimmedConfig_) length = StripVopBitsForAvi(picture, length);
    }
    const std::size_t total = aviConfigLength_ + length;
    const bool ok = avi_.WriteVideo(buffer_.data(), total, key);
    if (ok) bytesWritten_ += total;
    pending_ = 0;
    // Only the first picture carries the configuration; from now on pictures start at the front of
    // the buffer.
    aviConfigLength_ = 0;
    pendingFrame_ = false;
    return ok;
}

bool CRecorder::WriteAudio(const common::StreamFrameHeader& header, const std::uint8_t* bytes) {
    const std::uint32_t payload = header.PayloadLength();
    if (aviMode_) {
        if (audioFormat_ == 0) return true;
        // The variable written goes in as the capacity of audioArea_ and comes back as the decoded
        // size, while n is the input consumed. A large piece is thus decoded in several rounds,
        // and audioState_ carries the decoder over from one piece to the next.
        std::size_t used = 0;
        while (used < payload) {
            std::size_t written = audioArea_.size();
            const std::size_t n =
                common::DecodeAudio(audioArea_.data(), written, bytes + used, payload - used, audioFormat_, audioState_);
            if (written != 0 && !avi_.WriteAudio(audioArea_.data(), written)) return false;
            if (n == 0) break;  // an incomplete G.726 word at the end
            used += n;
        }
        return true;
    }
    const std::size_t n = common::kStreamFrameHeaderSize + payload;
    switch (MakeRoom(n)) {
    case Room::Failed:
        return false;
    case Room::TooBig:
        // The audio piece is left out, and the video frame that fills the buffer is kept.
        return true;
    case Room::Ok:
        break;
    }
    std::uint8_t* at = buffer_.data() + committed_ + pending_;
    header.Encode(at);
    if (payload != 0) std::memcpy(at + common::kStreamFrameHeaderSize, bytes, payload);
    // Inside a frame being received it stays with that frame.
    if (pendingFrame_) {
        pending_ += n;
        return true;
    }
    // Between frames pending_ is 0, so the record lies directly behind the committed bytes.
    committed_ += n;
    return FlushWhenDue();
}

// The start of a new frame shows that the previous one is over even if its last piece never came.
// It is written first, because FinishFile would drop it.
void CRecorder::FinishInFrontOfKeyFrame(bool endsRequest) {
    if (pendingFrame_) {
        // Failures show again when the file is flushed and closed.
        if (aviMode_) {
            (void)WriteAviFrame();
        } else {
            (void)CommitPending();
        }
    }
    FinishFile(endsRequest);
}

// Also used as a plain reset when no file is open; messages, deletion and the end of the request
// apply only to an open one. With endsRequest false the name and recordingActive are left for the
// file that takes over.
void CRecorder::FinishFile(bool endsRequest) {
    const bool wasOpen = fd_ >= 0 || avi_.IsOpen();
    if (fd_ >= 0) {
        DropPending();  // a frame whose last piece did not come is not written
        bool ok = FlushCommitted();
        // Entries of frames that never reached the file go.
        while (!index_.entries.empty() && index_.entries.back().offset >= bytesWritten_) index_.entries.pop_back();
        // The trailer is written only when all committed data reached the file and at least one
        // key frame is indexed.
        if (ok && !index_.entries.empty()) {
            index_.startTime = startTime_;
            index_.lastTime = lastFrameTime_;
            std::vector<std::uint8_t> trailer;
            common::AppendAvTrailer(trailer, index_);
            ok = WriteAll(fd_, trailer.data(), trailer.size());
        }
        // The write position is the end of the new content; cutting there removes what a longer
        // earlier file of the same name left behind.
        const off_t end = ::lseek(fd_, 0, SEEK_CUR);
        if (end >= 0) (void)::ftruncate(fd_, end);
        ::close(fd_);
        fd_ = -1;
    }
    if (avi_.IsOpen()) avi_.Close();
    if (wasOpen) {
        if (bytesWritten_ <= kEmptyFileBytes) ::unlink(fileName_.c_str());
        if (endsRequest && !state_.recFileTimeExt.load()) {
            state_.SetRecordFileName({});
            state_.recordingActive.store(false);
        }
        // Sent even if the file was just deleted as empty, so the host cannot take the message as
        // proof that the file exists. It must come before fileName_ is cleared.
        Post(kMsgPlayerRecordFinished, fileName_);
    }
    fileName_.clear();
    bytesWritten_ = 0;
    committed_ = pending_ = 0;
    haveOldestCommit_ = false;
    pendingFrame_ = pendingHasKeyEntry_ = pendingCounted_ = false;
    aviConfigLength_ = 0;
    aviMode_ = false;
    trimmedConfig_ = false;
    index_ = {};
    startTime_ = lastFrameTime_ = lastKeyTime_ = 0;
    // A caller that goes on with the current key frame has to set this again, as OnVideoPiece
    // does.
    synchronised_ = false;
    handOver_ = false;
    handOverName_.clear();
    audioState_.Reset();
    FreePreAlarm();
    EndHold();
    UpdateBusy();
}

// Edits the picture in place. Copying upwards is possible because every bit is read 11 places
// ahead of where it is written.
std::size_t CRecorder::StripVopBitsForAvi(std::uint8_t* picture, std::size_t length) {
    if (length < 9 || picture[0] != 0 || picture[1] != 0 || picture[2] != 1 || picture[3] != 0xB6) return length;
    // Positions count from the highest bit of the first byte, so 45 is mask 0x04 of byte 5. The
    // tested flag is bit 34; when it is set, the deletion starts one bit later. The minimum of 9
    // bytes keeps the deleted range, at most up to bit 56, inside the picture.
    const std::size_t first = (picture[4] & 0x20) ? 46 : 45;  // first bit to delete, counted from the top
    constexpr std::size_t kDeleted = 11;
    const std::size_t bits = length * 8;
    auto bit = [&](std::size_t i) { return (picture[i / 8] >> (7 - i % 8)) & 1; };
    auto set = [&](std::size_t i, int v) {
        const auto mask = static_cast<std::uint8_t>(1u << (7 - i % 8));
        picture[i / 8] = static_cast<std::uint8_t>(v ? (picture[i / 8] | mask) : (picture[i / 8] & ~mask));
    };
    const std::uint8_t last = picture[length - 1];
    if (last == 0xFF) {
        // No stuffing to find: move the bits up and keep the length.
        for (std::size_t i = first; i + kDeleted < bits; ++i) set(i, bit(i + kDeleted));
        // The 11 places freed at the end are filled with 1 bits.
        for (std::size_t i = bits - kDeleted; i < bits; ++i) set(i, 1);
        return length;
    }
    // The stuffing is a 0 bit followed by 1 bits up to the byte boundary.
    std::size_t stuffing = 1;
    while (stuffing < 8 && ((last >> (stuffing - 1)) & 1)) ++stuffing;
    // A last byte of 0x6F ends in a 0 and four 1 bits, so 5 bits are stuffing. For 20 bytes that
    // leaves 155 data bits, 144 after the deletion, and a new length of 19 whose last byte is
    // 0x7F.
    const std::size_t dataBits = bits - stuffing;
    for (std::size_t i = first; i + kDeleted < dataBits; ++i) set(i, bit(i + kDeleted));
    const std::size_t newData = dataBits - kDeleted;
    const std::size_t newLength = (newData + 8) / 8;  // room for at least one stuffing bit
    set(newData, 0);
    for (std::size_t i = newData + 1; i < newLength * 8; ++i) set(i, 1);
    return newLength;
}

}  // namespace player
