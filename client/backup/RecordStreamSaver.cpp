/*
 * Sorts a received record stream into output files. ReadRecordStream checks each header and passes
 * the payload to Piece, which settles the medium, opens the output and then writes .av bytes or
 * feeds the MPEG-4 converter or the JPEG writer. NextPart closes the current file and opens the
 * next; for AVI it reuses the opening piece kept in openingHeader_ and openingPayload_. For an .av
 * target Begin must come first, because WriteAv drops data while av_ is null. End closes the last
 * part, after which Piece ignores its input.
 */
#include "client/backup/RecordStreamSaver.h"

#include <sys/stat.h>

#include <cstring>

#include "common/RemoteProtocol.h"

namespace client {

namespace {

// Gives 0 both for an empty file and for one that cannot be examined; Exists tells the two apart.
std::uint64_t FileSize(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
}

bool Exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

constexpr int kMediaUnknown = 0, kMediaMpeg4 = 1, kMediaJpeg = 2;

}  // namespace

CRecordStreamSaver::CRecordStreamSaver(std::string targetPath, Target target, std::int32_t startTime)
    : target_(std::move(targetPath)), kind_(target), startTime_(startTime) {}

std::string CRecordStreamSaver::PartPath(const std::string& target, int part) {
    if (part <= 0) return target;
    const auto slash = target.find_last_of('/');
    const auto dot = target.find_last_of('.');
    // A dot counts only after the last slash. Part 2 of "/rec/cam.av" is "/rec/cam-2.av", while
    // part 1 of "/rec.d/cam" is "/rec.d/cam-1".
    const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    const std::string stem = hasExtension ? target.substr(0, dot) : target;
    const std::string extension = hasExtension ? target.substr(dot) : std::string();
    return stem + "-" + std::to_string(part) + extension;
}

bool CRecordStreamSaver::Begin() {
    if (kind_ != Target::Av) return true;
    return OpenAvPart();
}

bool CRecordStreamSaver::OpenAvPart() {
    avPath_ = PartPath(target_, partNumber_);
    av_ = std::fopen(avPath_.c_str(), "wb");
    return av_ != nullptr;
}

void CRecordStreamSaver::CloseAvPart() {
    if (av_ == nullptr) return;
    std::fclose(av_);
    av_ = nullptr;
    // The size is taken after fclose, so bytes that were still buffered are counted.
    if (observer_) observer_->OnPart(avPath_, FileSize(avPath_));
}

void CRecordStreamSaver::ClosePart() {
    if (kind_ == Target::Av) return CloseAvPart();
    // At most one writer is normally active, as the medium is settled once. The Exists check keeps
    // a part that left no file on disk from being reported.
    if (converter_.IsOpen()) {
        converter_.Close();
        if (observer_ && Exists(aviPath_)) observer_->OnPart(aviPath_, FileSize(aviPath_));
    }
    if (mjpeg_.Recording()) {
        mjpeg_.StopRec();
        if (observer_ && Exists(aviPath_)) observer_->OnPart(aviPath_, FileSize(aviPath_));
    }
}

void CRecordStreamSaver::WriteAv(const common::StreamFrameHeader& header, const std::uint8_t* payload,
                                 std::size_t size) {
    if (av_ == nullptr) return;
    // An .av file is a plain run of encoded headers, each followed by its payload; an empty
    // payload leaves the header alone.
    const auto bytes = header.Encode();
    std::fwrite(bytes.data(), 1, bytes.size(), av_);
    if (size != 0) std::fwrite(payload, 1, size, av_);
}

bool CRecordStreamSaver::IsOpeningPiece(const common::StreamFrameHeader& header, const std::uint8_t* payload,
                                        std::size_t size) const {
    // The size test comes before the payload bytes are touched. media_ has to be settled already,
    // which Piece does before calling this.
    return media_ == kMediaMpeg4 && header.IsVideo() && size >= 6 && payload[0] == 0 && payload[1] == 0 &&
           payload[2] == 1 && payload[3] == 0;
}

void CRecordStreamSaver::NextPart(const common::StreamFrameHeader* header, const std::uint8_t* payload,
                                  std::size_t size) {
    ClosePart();
    ++partNumber_;
    if (kind_ == Target::Av) {
        OpenAvPart();
        // Nothing has been written to the new .av file yet, whereas an AVI part starts with its
        // opening piece already counted.
        partBytes_ = 0;
        return;
    }
    // The new AVI part opens with the opening piece: the one that came, or
    // the one kept from the last opening.
    if (header != nullptr) {
        openingHeader_ = *header;
        // Copied because the payload lies in the caller's receive buffer, which the next piece
        // overwrites.
        openingPayload_.assign(payload, payload + size);
    }
    aviPath_ = PartPath(target_, partNumber_);
    converter_.Open(aviPath_, openingHeader_, openingPayload_.data(), openingPayload_.size());
    partBytes_ = common::kStreamFrameHeaderSize + openingPayload_.size();
}

void CRecordStreamSaver::Piece(const common::StreamFrameHeader& header, const std::uint8_t* payload,
                               std::size_t size) {
    if (ended_) return;
    // Decided once, by the first video payload of at least two bytes; later pieces do not change
    // it.
    if (media_ == kMediaUnknown && header.IsVideo() && size >= 2)
        media_ = (payload[0] == 0xFF && payload[1] == 0xD8) ? kMediaJpeg : kMediaMpeg4;
    const std::uint64_t pieceBytes = common::kStreamFrameHeaderSize + size;
    bool written = false;  // by the opening step

    if (IsOpeningPiece(header, payload, size)) {
        const std::uint32_t stream = header.ResolutionIndex();
        // The first opening piece is written whatever its time, so that the pictures after it have
        // something to start from.
        if (!partOpen_) {
            partOpen_ = true;
            if (kind_ == Target::Avi) {
                openingHeader_ = header;
                openingPayload_.assign(payload, payload + size);
                aviPath_ = PartPath(target_, partNumber_);
                converter_.Open(aviPath_, header, payload, size);
            } else {
                WriteAv(header, payload, size);
            }
            partBytes_ = pieceBytes;
            streamNumber_ = stream;
            written = true;
        } else if (stream != streamNumber_) {
            if (kind_ == Target::Avi) {
                // An AVI part is opened with its opening piece, so the new piece goes in through
                // NextPart and must not be written again below.
                NextPart(&header, payload, size);
                written = true;
            } else {
                NextPart(nullptr, nullptr, 0);  // the piece starts the new file below
            }
            streamNumber_ = stream;
        } else if (kind_ == Target::Avi) {
            // The layer header again: the converter takes it with the next picture.
            openingHeader_ = header;
            openingPayload_.assign(payload, payload + size);
        }
    } else if (media_ == kMediaJpeg && header.IsVideo() && !partOpen_) {
        partOpen_ = true;
        if (kind_ == Target::Avi) {
            // JPEG goes to the target path itself and is never split, so the part number plays no
            // role in the name.
            aviPath_ = target_;
            mjpeg_.StartRec(aviPath_);
            mjpeg_.Push(header, payload, size);
        } else {
            WriteAv(header, payload, size);
        }
        written = true;
        partNumber_ = 1;
    }

    // Reported before the time filter, so the observer also hears of pieces that are left out.
    if (observer_) observer_->OnPieceTime(static_cast<std::int32_t>(header.time));
    // With a start time of 1000, an opening piece at 990 has been written above, a piece at 995 is
    // dropped and one at 1000 is kept.
    if (written || static_cast<std::int32_t>(header.time) < startTime_) return;

    partBytes_ += pieceBytes;
    if (kind_ == Target::Av) {
        WriteAv(header, payload, size);
    } else if (media_ == kMediaJpeg) {
        mjpeg_.Push(header, payload, size);
        return;  // JPEG recordings are not split
    } else {
        converter_.PushFrame(header, payload, size);
    }
    // Tested after the write, so the piece that passes the limit stays in the old part: with a
    // limit of 1000, 900 bytes plus a 200-byte piece close the part at 1100. IsOpen keeps an AVI
    // from being split before an opening piece has opened it.
    if (partBytes_ > splitBytes_ && (kind_ == Target::Av || converter_.IsOpen())) NextPart(nullptr, nullptr, 0);
}

void CRecordStreamSaver::End() {
    // Makes a second call harmless: Download calls End and the destructor calls it again.
    if (ended_) return;
    ended_ = true;
    ClosePart();
}

StreamEnd ReadRecordStream(const std::function<bool(void*, std::size_t)>& read, CRecordStreamSaver& saver,
                           std::vector<std::uint8_t>& buffer, const std::atomic<bool>& running) {
    std::uint8_t head[common::kStreamFrameHeaderSize];
    while (running.load()) {
        // A failed read while running is false comes from Stop, not from the connection. Even the
        // end mark is recognised only after a full header's worth of bytes has arrived.
        if (!read(head, sizeof head)) return running.load() ? StreamEnd::Broken : StreamEnd::Stopped;
        if (common::RecordStreamEndHeader::IsEnd(std::span<const std::uint8_t, 4>(head, 4))) return StreamEnd::EndMark;
        const auto header = common::StreamFrameHeader::Decode(head);
        if (!header.HasMagic()) return StreamEnd::BadMagic;
        const std::size_t length = header.PayloadLength();
        // The buffer is never enlarged, so a longer payload has to be refused before the read; one
        // of exactly the buffer's size still fits.
        if (length > buffer.size()) return StreamEnd::Oversized;
        if (!read(buffer.data(), length)) return running.load() ? StreamEnd::Broken : StreamEnd::Stopped;
        // The payload is valid only until the next read, so the saver must copy what it wants to
        // keep.
        saver.Piece(header, buffer.data(), length);
    }
    return StreamEnd::Stopped;
}

}  // namespace client
