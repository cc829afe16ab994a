#pragma once
// Where a downloaded record stream goes: an .av file, or an AVI file (MPEG-4
// pictures through CAvToAviConverter, JPEG pictures through CMjpegAvi; the
// first video payload tells them apart, FF D8 being JPEG). MPEG-4 streams are
// split into numbered parts ("<stem>-<n><ext>") when the stream number
// (resolution index) of an opening piece (00 00 01 00...) changes, or when a
// part passes the split size (by at most one piece). Pieces earlier than the
// start time are left out, except that an opening piece still opens the
// output.
//
// ReadRecordStream is the download's frame loop: headers and payloads from a
// byte source until the end mark (0x11111111), checked before use.

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "client/backup/AvToAviConverter.h"
#include "common/StreamFrame.h"
#include "outside/pelvane/MjpegAvi.h"

namespace client {

// What a download reports, from its own thread.
class IDownloadObserver {
  public:
    virtual ~IDownloadObserver() = default;
    // The time of each piece received (the dialog turns it into progress).
    virtual void OnPieceTime(std::int32_t time) = 0;
    // A part was completed: its path and its size on disk.
    virtual void OnPart(const std::string& path, std::uint64_t bytes) = 0;
};

class CRecordStreamSaver {
  public:
    static constexpr std::uint64_t kSplitBytes = 1073747824;  // 0x40001770
    enum class Target { Av, Avi };

    CRecordStreamSaver(std::string targetPath, Target target, std::int32_t startTime);
    ~CRecordStreamSaver() { End(); }
    CRecordStreamSaver(const CRecordStreamSaver&) = delete;
    CRecordStreamSaver& operator=(const CRecordStreamSaver&) = delete;

    void SetSplitBytes(std::uint64_t bytes) { splitBytes_ = bytes; }
    void SetObserver(IDownloadObserver* observer) { observer_ = observer; }

    // Creates the .av target (an AVI target waits for its first picture).
    bool Begin();
    void Piece(const common::StreamFrameHeader& header, const std::uint8_t* payload, std::size_t size);
    // Closes the output; the parts are reported.
    void End();

    // "<stem>-<n><ext>" for part n >= 1, the target itself for part 0.
    static std::string PartPath(const std::string& target, int part);
    int PartNumber() const { return partNumber_; }

  private:
    bool IsOpeningPiece(const common::StreamFrameHeader& header, const std::uint8_t* payload, std::size_t size) const;
    bool OpenAvPart();
    void CloseAvPart();
    void ClosePart();
    void WriteAv(const common::StreamFrameHeader& header, const std::uint8_t* payload, std::size_t size);
    void NextPart(const common::StreamFrameHeader* header, const std::uint8_t* payload, std::size_t size);

    const std::string target_;
    const Target kind_;
    const std::int32_t startTime_;
    std::uint64_t splitBytes_ = kSplitBytes;
    IDownloadObserver* observer_ = nullptr;

    std::FILE* av_ = nullptr;
    std::string avPath_;
    CAvToAviConverter converter_;
    std::string aviPath_;
    outside::CMjpegAvi mjpeg_;
    int media_ = 0;  // 0 not known yet, 1 MPEG-4, 2 JPEG
    common::StreamFrameHeader openingHeader_;
    std::vector<std::uint8_t> openingPayload_;
    std::uint64_t partBytes_ = 0;
    int partNumber_ = 0;
    std::uint32_t streamNumber_ = 0;
    bool partOpen_ = false;
    bool ended_ = false;
};

enum class StreamEnd { EndMark, Stopped, Broken, BadMagic, Oversized };

// Reads pieces with `read` (exactly n bytes, false on failure) and hands
// them to `saver` until the end mark, a failure, or `running` goes false.
// A payload over `buffer`'s size or a header without the magic ends it.
StreamEnd ReadRecordStream(const std::function<bool(void*, std::size_t)>& read, CRecordStreamSaver& saver,
                           std::vector<std::uint8_t>& buffer, const std::atomic<bool>& running);

}  // namespace client
