/*
 * Turns a recorded .av file into an AVI file, or into a JPEG of its first picture. Both
 * conversions probe the file, read it piece by piece and take the first video piece as the decoder
 * configuration rather than as a picture. The AVI path feeds the pieces to a recorder driven by a
 * local state object. The JPEG path joins the pieces of one picture, decodes them to 32-bit pixels
 * and saves the result beside the input.
 */
#include "player/RecordConverter.h"

#include "common/AvRecordFile.h"
#include "common/StreamFrame.h"
#include "player/DataPathState.h"
#include "player/Mpeg4Decoder.h"
#include "player/PictureFiles.h"
#include "player/Recorder.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <vector>

namespace player {

namespace {

// Reads the records of an .av file one by one.
class RecordReader {
public:
    explicit RecordReader(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
    ~RecordReader() {
        if (fd_ >= 0) ::close(fd_);
    }
    RecordReader(const RecordReader&) = delete;
    RecordReader& operator=(const RecordReader&) = delete;
    bool IsOpen() const { return fd_ >= 0; }
    // False at the end, or at a short, oversized or unmarked record.
    bool Next(common::StreamFrameHeader& header, std::vector<std::uint8_t>& payload) {
        std::array<std::uint8_t, common::kStreamFrameHeaderSize> head{};
        if (::read(fd_, head.data(), head.size()) != static_cast<ssize_t>(head.size())) return false;
        header = common::StreamFrameHeader::Decode(head.data());
        const std::uint32_t length = header.PayloadLength();
        // Checked before the resize, so a damaged length cannot cause a huge allocation.
        if (!header.HasMagic() || length > common::kMaxCameraPiece) return false;
        payload.resize(length);
        return length == 0 || ::read(fd_, payload.data(), length) == static_cast<ssize_t>(length);
    }

private:
    int fd_;
};

bool EndsWith(const std::string& text, const std::string& suffix) {
    // The size test comes first because the subtraction would wrap for a text shorter than the
    // suffix.
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

std::string JpegNameOf(const std::string& recordFile) {
    std::string name = recordFile;
    // "clip.av" gives "clip.jpg", while "clip.avi" does not match and gives "clip.avi.jpg".
    if (EndsWith(name, ".av")) name.resize(name.size() - 3);
    return name + ".jpg";
}

bool ConvertRecordToAvi(const std::string& in, const std::string& out) {
    if (in.empty() || out.empty() || !common::ProbeAvFile(in)) return false;
    RecordReader reader(in);
    if (!reader.IsOpen()) return false;
    // Declared ahead of the recorder that is built on it, so it is also destroyed after it.
    DataPathState state;
    state.saveAvi.store(true);
    state.recFileTimeExt.store(false);
    state.sourceType.store(1);
    state.SetRecordFileName(EndsWith(out, ".avi") ? out : out + ".avi");
    state.recordingActive.store(true);
    CRecorder recorder(state);
    common::StreamFrameHeader header;
    std::vector<std::uint8_t> payload;
    bool haveConfig = false;
    bool wrote = false;
    while (reader.Next(header, payload)) {
        if (header.IsAudio()) {
            // Sound ahead of the first video piece is dropped, because the recorder has no
            // configuration yet.
            if (haveConfig) recorder.OnAudioPiece(header, payload.data());
            continue;
        }
        if (!header.IsVideo()) continue;
        if (!haveConfig) {
            recorder.SetConfigRecord(header, payload.data());
            haveConfig = true;
            continue;
        }
        // The configuration a camera repeats before its key pictures is in
        // the file's first picture already; as a chunk of its own it would
        // be taken for a picture.
        if (common::IsConfigRecord(payload.data(), payload.size())) continue;
        recorder.OnVideoPiece(header, payload.data());
        // Latched while the recorder is still open: a file holding only a configuration returns
        // false.
        wrote = wrote || recorder.IsOpen();
    }
    recorder.Close();
    return wrote;
}

bool ConvertRecordToJpeg(const std::string& in, bool* probed) {
    // Stays false on the early returns, so a caller can tell an unusable input from a picture that
    // failed to decode or save.
    if (probed != nullptr) *probed = false;
    if (!common::ProbeAvFile(in)) return false;
    RecordReader reader(in);
    if (!reader.IsOpen()) return false;
    if (probed != nullptr) *probed = true;
    CMpeg4Decoder decoder;
    if (!decoder.Create()) return false;
    common::StreamFrameHeader header;
    std::vector<std::uint8_t> payload;
    std::vector<std::uint8_t> picture;
    bool haveConfig = false;
    bool started = false;
    while (reader.Next(header, payload)) {
        if (!header.IsVideo()) continue;
        if (!haveConfig) {
            Mpeg4Result result;
            if (!decoder.ReadConfig(payload.data(), static_cast<int>(payload.size()), result)) return false;
            haveConfig = true;
            continue;
        }
        if (header.IsFrameStart()) {
            if (started) break;  // the next picture begins: the first one is whole
            started = true;
            if (payload.size() >= 4) payload[3] = 0xB6;  // the picture start code
        }
        // Pieces ahead of the first frame start belong to no whole picture and are skipped.
        if (!started) continue;
        picture.insert(picture.end(), payload.begin(), payload.end());
        if (header.IsLastPiece()) break;
    }
    // At four bytes a pixel, 720 x 576 needs 1,658,880 bytes and passes the limit below; 1280 x
    // 720 needs 3,686,400 and is refused.
    const int width = decoder.Width(), height = decoder.Height();
    // The picture buffer the conversion allows: 2 MiB of 32-bit pixels.
    if (picture.empty() || width <= 0 || height <= 0 || static_cast<long>(width) * height * 4 > (2l << 20)) return false;
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 4);
    Mpeg4Output output;
    output.form = Mpeg4Output::Form::Rgb32;
    output.planes[0] = pixels.data();
    output.strides[0] = width * 4;
    Mpeg4Result result = decoder.Decode(picture.data(), static_cast<int>(picture.size()), output, {});
    // When the first call yields no picture, a second one without data (null, -1) asks for a
    // picture the decoder may have held back.
    if (result.used < 0 || result.type <= 0) result = decoder.Decode(nullptr, -1, output, {});
    if (result.used < 0 || result.type <= 0) return false;
    return SaveJpeg(JpegNameOf(in), pixels.data(), width, height, width * 4);
}

}  // namespace player
