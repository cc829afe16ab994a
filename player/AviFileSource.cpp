/*
 * Plays an AVI file by turning its frames into stream records. Start opens the reader and insists
 * on video; Run sends the configuration first, unless the video is JPEG, and then for each frame
 * the picture and a matching share of sound, by way of DeliverBytes and the base class. Run reads
 * through reader_, so Stop ends the thread before closing it.
 */
#include "player/AviFileSource.h"

#include "player/PlayerMessages.h"

#include <cstring>
#include <utility>

namespace player {

namespace ff = common::frame_flags;

namespace {

// The first character lands in the lowest byte: "JPEG" gives 0x4745504A.
std::uint32_t FourCc(const char* text) {
    return static_cast<std::uint32_t>(text[0]) | static_cast<std::uint32_t>(text[1]) << 8 |
           static_cast<std::uint32_t>(text[2]) << 16 | static_cast<std::uint32_t>(text[3]) << 24;
}

}  // namespace

CAviFileSource::CAviFileSource(DataPathState& state, CVBuffer2& video, CABuffer& audio, CRecorder* recorder,
                               std::string path, const platform::Clock& clock)
    : CStreamSource(state, video, audio, recorder, clock), path_(std::move(path)) {}

CAviFileSource::~CAviFileSource() { Stop(); }

bool CAviFileSource::Start() {
    if (!reader_.IsOpen() && !reader_.Open(path_)) return false;
    if (!reader_.HasVideo()) {
        reader_.Close();
        return false;
    }
    const auto now = static_cast<std::uint32_t>(clock_.NowTime());
    SetFirstTime(now);
    SetLastTime(now);
    PostToControl(kMsgPlayerFileBegin);
    return CStreamSource::Start();
}

bool CAviFileSource::Stop(int waitMs) {
    const bool inTime = CStreamSource::Stop(waitMs);
    reader_.Close();
    return inTime;
}

// Returns the offset of the first picture start code, which is the length of what precedes it, or
// 0 for none. The search starts at 1, so a hit is never confused with that 0.
std::size_t CAviFileSource::ConfigLength(const std::uint8_t* frame, std::size_t length) {
    for (std::size_t i = 1; i + 3 < length; ++i)
        if (frame[i] == 0 && frame[i + 1] == 0 && frame[i + 2] == 1 && frame[i + 3] == 0xB6) return i;
    return 0;
}

// The header is a copy, so the length set here does not reach the caller's. False makes Run end
// the stream, which is why a skipped piece returns true.
bool CAviFileSource::DeliverBytes(common::StreamFrameHeader header, const std::uint8_t* bytes, std::size_t length,
                                  FrameRecord& video, FrameRecord& audio) {
    header.SetPayloadLength(static_cast<std::uint32_t>(length));
    std::uint8_t* target = PieceTarget(header, video, audio);
    if (target == nullptr) return true;  // over its bound: counted and skipped
    std::memcpy(target, bytes, length);
    return DeliverFrame(header, video, audio);
}

int CAviFileSource::Run() {
    FrameRecord video, audio;
    GetWritePos(video, audio);
    const common::AviVideoFormat format = *reader_.Video();
    // Whole frames per second: 30000/1001 gives 29. A missing rate or one below 1 becomes 25, and
    // anything above 31 is held at 31.
    std::uint32_t rate = format.scale != 0 && format.rate != 0 ? format.rate / format.scale : 25;
    if (rate == 0) rate = 25;
    rate = std::min<std::uint32_t>(rate, 31);
    const bool jpeg = format.handler == FourCc("JPEG") || format.handler == FourCc("MJPG") ||
                      format.compression == FourCc("JPEG") || format.compression == FourCc("MJPG");
    // Bytes of sound per frame. Dividing before doubling keeps the share even, so no 16-bit sample
    // is split: rate 25 gives 640, rate 29 gives 550.
    const std::size_t audioShare = 8000 / rate * 2;
    if (jpeg) {
        // No configuration record tells the audio player the format.
        audio.type = static_cast<std::uint32_t>(common::audio_format::kPcm16);
        audio.length = 0;
        audioQueue_.Push(audio);
    }
    std::vector<std::uint8_t> frame, sound;
    std::size_t audioChunk = 0;
    std::size_t audioHeld = 0;
    bool ended = false;
    for (std::size_t i = 0; Running() && !ended && i < reader_.VideoFrameCount(); ++i) {
        if (!reader_.ReadVideo(i, frame) || frame.size() > videoQueue_.LargestRecord()) break;
        common::StreamFrameHeader header;
        header.SetKind(0);
        header.SetFrameRate(rate);
        std::size_t offset = 0;
        if (!jpeg) {
            // A frame may begin with the configuration (the first always
            // does); it runs up to the first picture, its length depends on
            // the encoder, so it is found, not assumed.
            const std::size_t config = frame.size() > 4 && frame[3] != 0xB6 ? ConfigLength(frame.data(), frame.size()) : 0;
            if (i == 0) {
                const int code = common::FrameResolutionCode(format.width, format.height);
                // The first frame must bring a configuration and a size that has a resolution
                // code; otherwise no picture is sent.
                if (config == 0 || code < 0) break;
                // From the video object on, as the decoder takes it.
                std::size_t object = 0;
                for (std::size_t k = 0; k + 3 < config; ++k) {
                    if (frame[k] == 0 && frame[k + 1] == 0 && frame[k + 2] == 1 && frame[k + 3] <= 0x1F) {
                        object = k;
                        break;
                    }
                }
                // With config 40 and object 9, 31 bytes are sent; when no object code is found,
                // object stays 0 and the whole configuration goes.
                const std::size_t length = config - object;
                // The bytes are copied to the start of the video record, so it must still be
                // empty.
                if (length > common::kMaxConfigPayload || video.length != 0) break;
                common::StreamFrameHeader configHeader = header;
                configHeader.SetAudioCoding(static_cast<std::uint32_t>(common::AudioCoding::Pcm16));
                configHeader.SetResolutionIndex(static_cast<std::uint32_t>(code));
                configHeader.SetPayloadLength(static_cast<std::uint32_t>(length));
                configHeader.time = static_cast<std::uint32_t>(clock_.NowTime());
                std::memcpy(video.data, frame.data() + object, length);
                if (!OnConfigRecord(configHeader, video, audio)) break;
            }
            // A configuration repeated in a later frame is only stepped over.
            offset = config;
        }
        const std::size_t length = frame.size() - offset;
        if (length == 0) continue;
        const std::uint8_t* picture = frame.data() + offset;
        // Each frame goes out as a single piece, hence both flags. Below, a fifth picture byte of
        // 0x3F still means a key frame and 0x40 does not; JPEG frames are all key frames.
        header.SetFlag(ff::kFrameStart, true);
        header.SetFlag(ff::kLastPiece, true);
        // The picture's coding type: the top two bits after 00 00 01 B6.
        header.SetFlag(ff::kNonKey, !jpeg && length > 4 && (picture[4] >> 6) != 0);
        if (!DeliverBytes(header, picture, length, video, audio)) break;
        // The frame's share of the 16-bit PCM audio.
        while (Running() && audioHeld < audioShare && audioChunk < reader_.AudioChunkCount()) {
            std::vector<std::uint8_t> chunk;
            if (!reader_.ReadAudio(audioChunk++, chunk)) break;
            sound.insert(sound.end(), chunk.begin(), chunk.end());
            audioHeld = sound.size();
        }
        // Only a full share is sent, and the rest waits for the next frame. With a share of 640
        // and chunks of 1000 bytes, the first frame leaves 360, the second reads again and leaves
        // 720, and the third sends from those without reading and leaves 80.
        if (audioHeld >= audioShare && audioShare <= audioQueue_.LargestRecord()) {
            common::StreamFrameHeader a;
            a.SetKind(1);
            if (!DeliverBytes(a, sound.data(), audioShare, video, audio)) ended = true;
            sound.erase(sound.begin(), sound.begin() + static_cast<std::ptrdiff_t>(audioShare));
            audioHeld = sound.size();
        }
    }
    if (Running()) PushEndOfStream(video);
    return 0;
}

}  // namespace player
