#pragma once
// A plain MJPEG stream over HTTP (source type 8): the same connection,
// waiting and loss handling as the framed source, and a reader that cuts JPEG
// pictures (FF D8 .. FF D9) out of the byte stream and picks out the pieces
// embedded with their own 16-byte header: audio pieces go to the audio queue,
// any other header sets the rate, time and audio coding of the pictures that
// follow.

#include "player/HttpSource.h"

namespace player {

class CMjpegHttpSource : public CHttpSource {
public:
    using CHttpSource::CHttpSource;
    ~CMjpegHttpSource() override;

    int Run() override;

private:
    // Reads and cuts until the connection is lost (true) or the thread must
    // end (false).
    bool ReadPictures(FrameRecord& video, FrameRecord& audio);

    // The header that describes the pictures: 30 frames a second, frame start
    // and last piece, 16-bit PCM audio, time 0 (set at the first picture).
    common::StreamFrameHeader current_ = [] {
        common::StreamFrameHeader h;
        h.SetAudioCoding(static_cast<std::uint32_t>(common::AudioCoding::Pcm16));
        h.flags = 0xC079;
        return h;
    }();
};

}  // namespace player
