/*
 * Rewrites a recorded video and sound file as one AVI on a worker thread. ToAvi stores the paths
 * and starts the thread, and Run turns the result of Export into a message to the parent. Export
 * slides a buffer over the video file, cuts it into units and opens the AVI at the first usable
 * layer header, since size and rate come from there. The sound follows once the video is through,
 * and the sources are deleted only after a clean close.
 */
#include "devices/zorcard/CardAviExporter.h"

#include "common/AviWriter.h"
#include "devices/zorcard/CardTiming.h"
#include "devices/zorcard/Mpeg4Chunker.h"
#include "devices/zorcard/ZORCardControlCtrl.h"
#include "player/Mpeg4HeaderParser.h"
#include "player/PictureLayout.h"

#include <cstdio>
#include <memory>
#include <vector>

namespace zorcard {

namespace {

constexpr std::size_t kReadBlock = 524288;

// The first character lands in the lowest byte, so a little-endian write puts the letters into the
// file in reading order. The unsigned casts keep a character above 127 from spreading its sign
// over the other bytes.
std::uint32_t FourCc(const char* text) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(text[0])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(text[1])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(text[2])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(text[3])) << 24;
}

// Only the text is lowered, so tail has to be passed in lower case.
bool EndsWithNoCase(const std::string& text, const char* tail) {
    const std::string t(tail);
    if (text.size() < t.size()) return false;
    for (size_t i = 0; i < t.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[text.size() - t.size() + i])) != t[i]) return false;
    return true;
}

struct FileCloser {
    void operator()(std::FILE* file) const {
        if (file) std::fclose(file);
    }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

}  // namespace

void CardRecordPair(const std::string& source, std::string* video, std::string* sound) {
    // Dropping three characters keeps the dot: "a.mv4" becomes "a." and then "a.ma4". The derived
    // name ends in lower case even if the source does not.
    const std::string stem = source.size() >= 3 ? source.substr(0, source.size() - 3) : source;
    if (EndsWithNoCase(source, "mv4")) {
        *video = source;
        *sound = stem + "ma4";
    } else if (EndsWithNoCase(source, "ma4")) {
        *sound = source;
        *video = stem + "mv4";
    } else {
        *video = source;
        sound->clear();
    }
}

CCardAviExporter::CCardAviExporter(platform::WindowId window, platform::WindowId parent)
    : window_(window), parent_(parent) {}

CCardAviExporter::~CCardAviExporter() { Stop(); }

int CCardAviExporter::ToAvi(const std::string& source, const std::string& target) {
    // A running export is aborted first, because the worker reads the three paths that are about
    // to change.
    Stop();
    target_ = target;
    CardRecordPair(source, &video_, &sound_);
    Start();
    return 1;
}

int CCardAviExporter::Run() {
    const int result = Export();
    // An aborted export (-1) and a missing video file (-2) end without a message to the parent.
    if (result == 0 || result == 1)
        platform::PostMessage(parent_, platform::Message(kMsgRecordFileDone, window_, result));
    return 0;
}

int CCardAviExporter::Export() {
    File video(std::fopen(video_.c_str(), "rb"));
    if (!video) return -2;
    File sound(sound_.empty() ? nullptr : std::fopen(sound_.c_str(), "rb"));

    common::CAviWriter avi;
    bool failed = false;
    std::vector<std::uint8_t> input;
    std::size_t begin = 0;
    bool atEnd = false;
    while (Running()) {
        // Top up the input from the file.
        if (!atEnd && input.size() - begin < kReadBlock) {
            // Bytes already cut off are dropped here, so begin returns to 0 and the buffer does
            // not grow with the file.
            input.erase(input.begin(), input.begin() + static_cast<std::ptrdiff_t>(begin));
            begin = 0;
            const std::size_t had = input.size();
            input.resize(had + kReadBlock);
            const std::size_t got = std::fread(input.data() + had, 1, kReadBlock, video.get());
            input.resize(had + got);
            if (got < kReadBlock) atEnd = true;
        }
        const std::size_t left = input.size() - begin;
        if (left < 4) break;
        std::size_t unit = NextMpeg4Unit(input.data() + begin, left, atEnd);
        if (unit == 0) {
            if (atEnd) break;
            if (left >= 64 * 1024 * 1024) unit = left;  // no picture end in 64 MiB: take it whole
            else {
                // Read more before cutting.
                const std::size_t had = input.size();
                // The top-up above runs only with less than one block unread. A unit longer than
                // that needs the buffer extended here, or the loop would search the same bytes for
                // ever.
                input.resize(had + kReadBlock);
                const std::size_t got = std::fread(input.data() + had, 1, kReadBlock, video.get());
                input.resize(had + got);
                if (got < kReadBlock) atEnd = true;
                continue;
            }
        }
        const std::uint8_t* data = input.data() + begin;
        begin += unit;
        if (!avi.IsOpen()) {
            // Units ahead of the first layer header are skipped. After a refused header the rest
            // is read without being written, and the result is 1.
            if (failed || !Mpeg4UnitHasLayer(data, unit)) continue;
            player::Mpeg4LayerInfo layer;
            if (!player::CMpeg4HeaderParser::ParseLayer(data, unit, layer) ||
                !player::IsAllowedPictureSize(layer.width, layer.height)) {
                failed = true;
                continue;
            }
            common::AviVideoFormat format;
            format.handler = FourCc("DIVX");
            format.compression = FourCc("DX50");
            format.width = layer.width;
            format.height = layer.height;
            const int tenths = PlaybackRate(layer.timeIncrementResolution,
                                            layer.fixedRate ? layer.fixedTimeIncrement : 0);
            // rate divided by scale is pictures per second: 250 tenths give 25000 / 1000 = 25.
            format.rate = static_cast<std::uint32_t>(tenths) * 100;
            format.scale = 1000;
            if (!avi.Open(target_, format, common::AviAudioFormat{})) {
                failed = true;
                break;
            }
        }
        if (!avi.WriteVideo(data, unit, Mpeg4UnitPictureType(data, unit) == 0)) failed = true;
    }
    if (!Running()) {
        avi.Close();
        return -1;
    }
    if (avi.IsOpen() && sound) {
        std::vector<std::uint8_t> block(kReadBlock);
        while (Running()) {
            const std::size_t got = std::fread(block.data(), 1, block.size(), sound.get());
            // The mask clears the lowest bit so that only whole 16-bit samples are written: 4097
            // bytes become 4096.
            if (got >= 4 && !avi.WriteAudio(block.data(), got & ~std::size_t{1})) failed = true;
            if (got < block.size()) break;
        }
        if (!Running()) {
            avi.Close();
            return -1;
        }
    }
    const bool made = avi.IsOpen();
    if (made && !avi.Close()) failed = true;
    // Both files are closed before they can be removed below. On a failure they stay on disk.
    video.reset();
    sound.reset();
    if (!made || failed) return 1;
    std::remove(video_.c_str());
    if (!sound_.empty()) std::remove(sound_.c_str());
    return 0;
}

}  // namespace zorcard
