#pragma once
// The IP-camera library's Motion JPEG recorder: whole JPEG pictures (one a
// stream piece) into an AVI file ("MJPG"), sized by the first picture, at
// the stream's frame rate once a piece carries it (10 until then). Pieces
// that are not JPEG pictures (audio, anything not starting FF D8) are left
// out. Not thread-safe: one owner records.

#include <cstddef>
#include <cstdint>
#include <string>

#include "common/AviWriter.h"
#include "common/StreamFrame.h"

namespace outside {

class CMjpegAvi {
  public:
    static constexpr std::uint32_t kDefaultRate = 10;

    // Remembers the path; the file is made at the first picture.
    bool StartRec(const std::string& path);
    // False when no recording was started, the piece is no picture whose
    // size can be read, or the write failed.
    bool Push(const common::StreamFrameHeader& header, const std::uint8_t* payload, std::size_t size);
    // Completes the file; false when that failed. A recording that got no
    // picture leaves no file.
    bool StopRec();

    bool Recording() const { return started_; }
    std::uint32_t Pictures() const { return writer_.VideoFrames(); }

  private:
    common::CAviWriter writer_;
    std::string path_;
    bool started_ = false;
    std::uint32_t rate_ = 0;
};

}  // namespace outside
