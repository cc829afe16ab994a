/*
 * Writes JPEG pictures to an AVI file that is opened at the first accepted picture, because the
 * width and height come from it. Call StartRec, then Push for each piece, then StopRec; StartRec
 * closes a recording still open.
 */
#include "outside/pelvane/MjpegAvi.h"

#include "player/JpegDecoder.h"

namespace outside {

bool CMjpegAvi::StartRec(const std::string& path) {
    StopRec();
    if (path.empty()) return false;
    path_ = path;
    started_ = true;
    rate_ = 0;
    return true;
}

bool CMjpegAvi::Push(const common::StreamFrameHeader& header, const std::uint8_t* payload, std::size_t size) {
    if (!started_ || !header.IsVideo() || size < 4 || payload[0] != 0xFF || payload[1] != 0xD8) return false;
    const std::uint32_t rate = header.FrameRate();
    if (!writer_.IsOpen()) {
        player::CJpegDecoder decoder;
        if (!decoder.ReadHeader(payload, size) || decoder.Width() <= 0 || decoder.Height() <= 0) return false;
        common::AviVideoFormat video;
        video.handler = common::FourCC("MJPG");
        video.compression = common::FourCC("MJPG");
        video.width = decoder.Width();
        video.height = decoder.Height();
        // The rate is a fraction: 25 pictures a second is 25000 / 1000.
        video.rate = (rate != 0 ? rate : kDefaultRate) * 1000;
        video.scale = 1000;
        if (!writer_.Open(path_, video, std::nullopt)) return false;
        // Stays 0 if the piece carried no rate, so that a later one can still replace the default.
        rate_ = rate;
    } else if (rate_ == 0 && rate != 0) {
        rate_ = rate;
        writer_.SetVideoRate(rate * 1000, 1000);
    }
    return writer_.WriteVideo(payload, size, true);
}

bool CMjpegAvi::StopRec() {
    started_ = false;
    return writer_.Close();
}

}  // namespace outside
