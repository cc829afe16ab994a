// Stand-in for the first DVR family's media library: parses the DVR stream
// format, decodes the simulated DVRs' H.264 and keeps the last picture of
// each decoder for captures; file decoders play a file that may still grow.

#include "outside/dvr/BraxDvrMedia.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include "common/DvrStream.h"
#include "common/G711.h"
#include "outside/dvr/DvrBackend.h"
#include "outside/dvr/PcmH264.h"

using namespace outside::dvr;

namespace {

template <typename... Args>
void LogCall(const char* name, const Args&... args) {
    std::ostringstream line;
    line << name;
    ((line << ' ' << args), ...);
    AppendCall(line.str());
}

// One opened decoder, live or file. Its mutex guards the stream state, since control calls, the
// feeding thread and the file thread all touch it. It is held by shared_ptr, so a call that has
// looked it up can finish after the handle is closed.
struct Decoder {
    HI_DECODER handle = 0;
    bool file = false;
    std::mutex mutex;
    std::condition_variable wake;
    // Live: the stream after its header; file: what was read so far.
    std::vector<std::uint8_t> pending;
    CPcmH264Decoder video;
    std::uint64_t window = 0;
    int channel = 0;
    bool playing = false;
    bool muted[16] = {};
    int state[16] = {};
    // File play.
    std::string path;
    std::uint64_t fileLength = 0;  // play up to here (the file may grow)
    // Where FileLoop reads next; a seek changes it from another thread.
    std::uint64_t readOffset = 0;
    bool paused = false;
    // Passes FileLoop may still make while paused; each next-frame call adds one.
    int stepCredit = 0;
    int rate = 0;
    bool stop = false;
    std::thread thread;
    HI_PLAYINFO_CALLBACK infoCallback = nullptr;
    void* infoContext = nullptr;
    bool dataStartSent = false;
};

// Guards the map and the handle counter only. It is released before a decoder's own mutex is
// taken, so the two are never held together.
std::mutex g_mutex;
std::map<HI_DECODER, std::shared_ptr<Decoder>> g_decoders;
HI_DECODER g_next = 0x9000;

std::shared_ptr<Decoder> Lookup(HI_DECODER handle) {
    std::lock_guard lock(g_mutex);
    const auto it = g_decoders.find(handle);
    return it == g_decoders.end() ? nullptr : it->second;
}

HI_DECODER Add(std::shared_ptr<Decoder> decoder) {
    std::lock_guard lock(g_mutex);
    // Handles count up from 0x9000, which leaves 0 free to mean that opening failed.
    decoder->handle = g_next++;
    g_decoders[decoder->handle] = decoder;
    return decoder->handle;
}

// Full-range BT.601, as the captures convert.
std::uint8_t Clamp(double v) { return std::uint8_t(std::clamp(v + 0.5, 0.0, 255.0)); }

// Draws the decoder's picture into its window through the process's presenter.
void Show(Decoder& decoder) {
    const DvrWindowPresenter presenter = WindowPresenter();
    const auto& video = decoder.video;
    // Without a presenter, a window or a picture nothing is drawn, but the decoded picture stays
    // available for captures. The caller holds the decoder's mutex during the presenter call, so
    // the presenter must not call functions that lock this decoder.
    if (!presenter || !decoder.playing || decoder.window == 0 || !video.HasPicture()) return;
    const int w = video.Width(), h = video.Height();
    const std::uint8_t* luma = video.Picture().data();
    const std::uint8_t* cb = luma + std::size_t(w) * h;
    const std::uint8_t* cr = cb + std::size_t(w / 2) * (h / 2);
    std::vector<std::uint32_t> pixels(std::size_t(w) * h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // One chroma sample serves a block of 2 × 2 pixels. At width 352, pixel x = 5, y = 3
            // uses sample 1 × 176 + 2 = 178.
            const std::size_t c = std::size_t(y / 2) * (w / 2) + std::size_t(x / 2);
            const double Y = luma[std::size_t(y) * w + x], U = cb[c] - 128.0, V = cr[c] - 128.0;
            // The sums can leave the byte range, so each is clamped: a luma of 200 with V = 100
            // gives red 340.2, stored as 255.
            pixels[std::size_t(y) * w + x] = 0xFF000000u | std::uint32_t(Clamp(Y + 1.402 * V)) << 16 |
                                             std::uint32_t(Clamp(Y - 0.344136 * U - 0.714136 * V)) << 8 |
                                             Clamp(Y + 1.772 * U);
        }
    }
    presenter(decoder.window, pixels.data(), w, h);
}

// Feeds stream bytes (after the header) to the decoder; caller holds the lock.
void Consume(Decoder& decoder, const std::uint8_t* data, std::size_t length) {
    // Input may end in the middle of a chunk, so bytes are collected first and an incomplete tail
    // waits for the next call.
    decoder.pending.insert(decoder.pending.end(), data, data + length);
    common::CDvrChunkReader reader(decoder.pending);
    while (auto chunk = reader.Next()) {
        if (chunk->kind == common::DvrChunkKind::Video && decoder.video.Decode(chunk->payload)) Show(decoder);
    }
    // Removed only after the loop, because the reader works on this buffer while it runs.
    decoder.pending.erase(decoder.pending.begin(), decoder.pending.begin() + std::ptrdiff_t(reader.Consumed()));
    // A stream that never forms a chunk must not grow without bound.
    if (decoder.pending.size() > 2 * common::kDvrMaxChunkSize) decoder.pending.clear();
}

void Notify(Decoder& decoder, std::uint32_t event, std::uint32_t value) {
    HI_PLAYINFO_CALLBACK callback;
    void* context;
    {
        // The callback is copied under the lock but called without it, so it may itself call
        // functions that lock this decoder.
        std::lock_guard lock(decoder.mutex);
        callback = decoder.infoCallback;
        context = decoder.infoContext;
    }
    HI_PLAY_INFO info{event, value};
    if (callback) callback(context, &info);
}

// Reads the file in pieces up to its announced length, one chunk step per
// frame interval; pauses, steps, rate and seeks come from the control calls.
void FileLoop(std::shared_ptr<Decoder> decoder) {
    std::ifstream in(decoder->path, std::ios::binary);
    std::vector<std::uint8_t> piece(16384);
    for (;;) {
        std::uint64_t offset, limit;
        {
            std::unique_lock lock(decoder->mutex);
            const int rate = std::clamp(decoder->rate, -4, 4);
            // Each rate step halves or doubles the 40 ms interval: rate 2 gives 10 ms, rate -2
            // gives 160 ms, and the limits of ±4 give 2 and 640 ms.
            const auto interval = std::chrono::milliseconds(rate >= 0 ? 40 >> rate : 40 << -rate);
            // The first wait sets the pace and only a stop cuts it short. The second lasts as long
            // as a pause does and passes at once when there is none or a step is due.
            decoder->wake.wait_for(lock, interval, [&] { return decoder->stop; });
            decoder->wake.wait(lock, [&] {
                return decoder->stop || (!decoder->paused || decoder->stepCredit > 0);
            });
            if (decoder->stop) return;
            if (decoder->paused) --decoder->stepCredit;
            offset = decoder->readOffset;
            limit = decoder->fileLength;
        }
        if (offset >= limit) continue;  // wait for the file to grow
        // A read that hit the end of the file leaves the stream in a failed state; without
        // clearing it, later reads would fail even after the file has grown.
        in.clear();
        in.seekg(std::streamoff(offset));
        // Read without the lock, so control calls need not wait for the disk. The size stops at
        // the announced length: at offset 16384 of 20000, only 3616 bytes are asked for.
        in.read(reinterpret_cast<char*>(piece.data()),
                std::streamsize(std::min<std::uint64_t>(piece.size(), limit - offset)));
        const std::size_t got = std::size_t(in.gcount());
        // The announced length can be ahead of what has been written; the same offset is tried
        // again after the next interval.
        if (got == 0) continue;
        bool sendStart = false;
        {
            std::lock_guard lock(decoder->mutex);
            if (decoder->readOffset != offset) continue;  // a seek came in between
            std::size_t skip = 0;
            // The file begins with the stream header, which Consume must not see. Only the part of
            // this piece that lies inside the header is skipped.
            if (offset < common::kDvrHeaderSize) skip = std::min<std::size_t>(got, common::kDvrHeaderSize - offset);
            Consume(*decoder, piece.data() + skip, got - skip);
            decoder->readOffset = offset + got;
            // Sent once per decoder, when reading has passed the header; later seeks and restarts
            // don't repeat it.
            if (!decoder->dataStartSent && decoder->readOffset >= common::kDvrHeaderSize) {
                decoder->dataStartSent = true;
                sendStart = true;
            }
            offset = decoder->readOffset;
        }
        // Both events go out after the lock is released, because Notify takes it again.
        if (sendStart) Notify(*decoder, HI_EVENT_DATA_START, std::uint32_t(common::kDvrHeaderSize));
        Notify(*decoder, HI_EVENT_PLAY_PROGRESS, std::uint32_t(offset));
    }
}

void StopFile(Decoder& decoder) {
    std::thread finished;
    {
        std::lock_guard lock(decoder.mutex);
        decoder.stop = true;
        // Moving the thread out under the lock lets only one caller join it. A callback runs on
        // the file thread, which can't join itself, so it is left out here.
        if (decoder.thread.joinable() && decoder.thread.get_id() != std::this_thread::get_id())
            finished = std::move(decoder.thread);
    }
    decoder.wake.notify_all();
    // Joined without the lock, since FileLoop needs the lock to see the stop flag and leave.
    if (finished.joinable()) finished.join();
}

// Shared path of the file control calls: log, look up, change under the lock, wake the file
// thread. A change returning false refuses the value and gives -1, as do an unknown handle and a
// live decoder. A null name leaves out the log line, for callers that write their own.
template <typename Change>
int Control(const char* name, HI_DECODER handle, int value, Change change) {
    if (name) LogCall(name, handle, value);
    auto decoder = Lookup(handle);
    if (!decoder || !decoder->file) return -1;
    {
        std::lock_guard lock(decoder->mutex);
        if (!change(*decoder)) return -1;
    }
    decoder->wake.notify_all();
    return 0;
}

}  // namespace

extern "C" {

HI_DECODER HI_DVR_MEDIA_OpenDecoder(uint32_t deviceKind, uint32_t modelCode, int one, int publicAddress) {
    LogCall("HI_DVR_MEDIA_OpenDecoder", deviceKind, modelCode, one, publicAddress);
    auto decoder = std::make_shared<Decoder>();
    // The caller keeps the stream header to itself; data arrives after it.
    return Add(decoder);
}

HI_DECODER HI_DVR_MEDIA_OpenFileDecoderRP3(const char* path, const char* path2) {
    LogCall("HI_DVR_MEDIA_OpenFileDecoderRP3", path ? path : "(null)", path2 ? path2 : "(null)");
    if (!path) return 0;
    // Opened only to learn whether the file can be read; FileLoop opens it again. The length
    // starts at 0, so nothing plays until HI_DVR_MEDIA_SetFileLengthRP3 announces one.
    std::ifstream probe(path, std::ios::binary);
    if (!probe) return 0;
    auto decoder = std::make_shared<Decoder>();
    decoder->file = true;
    decoder->path = path;
    return Add(decoder);
}

int HI_DVR_MEDIA_SetFileLengthRP3(HI_DECODER handle, uint32_t length, const char* name) {
    LogCall("HI_DVR_MEDIA_SetFileLengthRP3", handle, length, name ? name : "(null)");
    auto decoder = Lookup(handle);
    if (!decoder || !decoder->file) return -1;
    {
        std::lock_guard lock(decoder->mutex);
        // May be called again with a larger value while the file grows; FileLoop picks up the new
        // limit on its next pass.
        decoder->fileLength = length;
    }
    decoder->wake.notify_all();
    return 0;
}

int HI_DVR_MEDIA_StartPlay(HI_DECODER handle, const uint64_t* window, int one, const int32_t* channel,
                           int one2, int reserved) {
    LogCall("HI_DVR_MEDIA_StartPlay", handle, window ? "window" : "null", one,
            channel ? *channel : -1, one2, reserved);
    auto decoder = Lookup(handle);
    if (!decoder || !window || !channel) return -1;
    std::lock_guard lock(decoder->mutex);
    decoder->window = *window;
    decoder->channel = *channel;
    decoder->playing = true;
    // Only a file decoder has a thread, and a second start while it runs just changes window and
    // channel. After a stop, a new thread goes on from the old readOffset, not from the beginning.
    if (decoder->file && !decoder->thread.joinable()) {
        decoder->stop = false;
        // The thread gets its own shared_ptr, so the decoder lasts as long as the loop does.
        decoder->thread = std::thread(FileLoop, decoder);
    }
    return 0;
}

int HI_DVR_MEDIA_StopPlay(HI_DECODER handle, int channel) {
    LogCall("HI_DVR_MEDIA_StopPlay", handle, channel);
    auto decoder = Lookup(handle);
    if (!decoder) return -1;
    // Has to come before the lock below, because StopFile takes the same mutex, which can't be
    // locked twice by one thread.
    if (decoder->file) StopFile(*decoder);
    std::lock_guard lock(decoder->mutex);
    // A live decoder goes on decoding its input after this; only the drawing ends, so captures
    // still get new pictures.
    decoder->playing = false;
    return 0;
}

int HI_DVR_MEDIA_CloseDecoder(HI_DECODER handle) {
    LogCall("HI_DVR_MEDIA_CloseDecoder", handle);
    std::shared_ptr<Decoder> decoder;
    {
        std::lock_guard lock(g_mutex);
        const auto it = g_decoders.find(handle);
        if (it == g_decoders.end()) return -1;
        decoder = it->second;
        // Out of the map first, so no later call finds the handle while the file thread is being
        // stopped. Calls already under way keep the decoder through their own pointer.
        g_decoders.erase(it);
    }
    StopFile(*decoder);
    if (decoder->thread.joinable() && decoder->thread.get_id() != std::this_thread::get_id())
        decoder->thread.join();
    return 0;
}

int HI_DVR_MEDIA_InputDataToDecoder(HI_DECODER handle, int reserved, const unsigned char* data, int length) {
    // Not logged per piece: the live path calls it for every piece.
    (void)reserved;
    auto decoder = Lookup(handle);
    // File decoders are refused, because FileLoop feeds the same pending buffer.
    if (!decoder || decoder->file || !data || length <= 0) return -1;
    std::lock_guard lock(decoder->mutex);
    // Decoding and drawing happen on the caller's thread, before this returns.
    Consume(*decoder, data, std::size_t(length));
    return 0;
}

int HI_DVR_MEDIA_OpenSound(HI_DECODER handle, int channel) {
    LogCall("HI_DVR_MEDIA_OpenSound", handle, channel);
    // Only the handle is checked and the call logged; the channel doesn't matter.
    return Lookup(handle) ? 0 : -1;
}
int HI_DVR_MEDIA_CloseSound(HI_DECODER handle, int channel) {
    LogCall("HI_DVR_MEDIA_CloseSound", handle, channel);
    return Lookup(handle) ? 0 : -1;
}
int HI_DVR_MEDIA_SetMute(HI_DECODER handle, int channel, int mute) {
    LogCall("HI_DVR_MEDIA_SetMute", handle, channel, mute);
    auto decoder = Lookup(handle);
    // Checked before the array is indexed: it has 16 entries, so channels run from 0 to 15.
    if (!decoder || channel < 0 || channel >= 16) return -1;
    std::lock_guard lock(decoder->mutex);
    decoder->muted[channel] = mute != 0;
    return 0;
}
int HI_DVR_MEDIA_SetState(HI_DECODER handle, int channel, int state) {
    LogCall("HI_DVR_MEDIA_SetState", handle, channel, state);
    auto decoder = Lookup(handle);
    if (!decoder || channel < 0 || channel >= 16 || state < 1 || state > 8) return -1;
    std::lock_guard lock(decoder->mutex);
    decoder->state[channel] = state;
    return 0;
}

int HI_DVR_MEDIA_CaptureVideoImage(HI_DECODER handle, int channel, unsigned char* buffer, int* width,
                                   int* height, int one) {
    LogCall("HI_DVR_MEDIA_CaptureVideoImage", handle, channel, one);
    auto decoder = Lookup(handle);
    if (!decoder || !buffer || !width || !height) return -1;
    // Held for the whole conversion, so the picture can't be replaced halfway by newly arrived
    // data.
    std::lock_guard lock(decoder->mutex);
    const auto& video = decoder->video;
    if (!video.HasPicture()) return -1;
    const int w = video.Width(), h = video.Height();
    // The caller's buffer is taken to be HI_CAPTURE_BUFFER_SIZE bytes long. A picture of 704 × 576
    // needs 704 × 576 × 3 = 1216512 bytes; one that doesn't fit is refused before anything is
    // written.
    if (std::size_t(w) * h * 3 > HI_CAPTURE_BUFFER_SIZE) return -1;
    const std::uint8_t* luma = video.Picture().data();
    const std::uint8_t* cb = luma + std::size_t(w) * h;
    const std::uint8_t* cr = cb + std::size_t(w / 2) * (h / 2);
    // Bottom-up BGR, full-range BT.601 as the JPEG snapshots expect.
    for (int y = 0; y < h; ++y) {
        // The top picture line goes to the last row of the buffer: with 288 lines, y = 0 is
        // written to row 287.
        unsigned char* row = buffer + std::size_t(h - 1 - y) * w * 3;
        for (int x = 0; x < w; ++x) {
            const std::size_t c = std::size_t(y / 2) * (w / 2) + std::size_t(x / 2);
            const double Y = luma[std::size_t(y) * w + x], U = cb[c] - 128.0, V = cr[c] - 128.0;
            auto clamp = [](double v) { return std::uint8_t(std::clamp(v + 0.5, 0.0, 255.0)); };
            row[3 * x] = clamp(Y + 1.772 * U);
            row[3 * x + 1] = clamp(Y - 0.344136 * U - 0.714136 * V);
            row[3 * x + 2] = clamp(Y + 1.402 * V);
        }
    }
    *width = w;
    *height = h;
    return 0;
}

int HI_DVR_MEDIA_RegistFilePlayInfoCallBack(HI_DECODER handle, void* context, HI_PLAYINFO_CALLBACK callback) {
    LogCall("HI_DVR_MEDIA_RegistFilePlayInfoCallBack", handle, context ? "context" : "null",
            callback ? "callback" : "null");
    auto decoder = Lookup(handle);
    if (!decoder) return -1;
    std::lock_guard lock(decoder->mutex);
    // Function and context change together under the lock, so Notify never pairs an old one with a
    // new one. A null callback turns the events off.
    decoder->infoCallback = callback;
    decoder->infoContext = context;
    return 0;
}

int HI_DVR_MEDIA_PCPause(HI_DECODER handle, int pause) {
    return Control("HI_DVR_MEDIA_PCPause", handle, pause, [pause](Decoder& d) {
        d.paused = pause != 0;
        return true;
    });
}
int HI_DVR_MEDIA_PCSetRate(HI_DECODER handle, int rate) {
    return Control("HI_DVR_MEDIA_PCSetRate", handle, rate, [rate](Decoder& d) {
        // Refused here rather than clamped, so the rate in use stays the previous one.
        if (rate < -4 || rate > 4) return false;
        d.rate = rate;
        return true;
    });
}
int HI_DVR_MEDIA_PCNextFrame(HI_DECODER handle) {
    return Control("HI_DVR_MEDIA_PCNextFrame", handle, 0, [](Decoder& d) {
        // Stepping also pauses, so playback stands still once the credits are used up. Calls made
        // in quick succession add up and are worked off one per interval.
        d.paused = true;
        ++d.stepCredit;
        return true;
    });
}
int HI_DVR_MEDIA_PCSetPos(HI_DECODER handle, uint32_t offset, int r1, int r2, int r3) {
    LogCall("HI_DVR_MEDIA_PCSetPos", handle, offset, r1, r2, r3);
    return Control(nullptr, handle, int(offset), [offset](Decoder& d) {
        // Positions beyond the announced length are refused, and positions inside the header are
        // moved to its end: offset 0 becomes kDvrHeaderSize.
        if (offset > d.fileLength) return false;
        d.readOffset = std::max<std::uint64_t>(offset, common::kDvrHeaderSize);
        // The leftover bytes belong to the old position and would be joined to unrelated data. A
        // piece that FileLoop was reading meanwhile is dropped when it finds the offset changed.
        d.pending.clear();
        return true;
    });
}

int HI_VOICE_DecReset(HI_VOICE_STATE* state, int codec) {
    if (!state || codec != HI_VOICE_CODEC_MULAW) return -1;
    std::memset(state, 0, sizeof *state);
    // Marks the state as ready; HI_VOICE_DecodeFrame refuses a state without this codec in its
    // first byte.
    state->bytes[0] = std::uint8_t(codec);
    return 0;
}

int HI_VOICE_DecodeFrame(HI_VOICE_STATE* state, const unsigned char* input, int inputLength,
                         int16_t* output, int* sampleCount) {
    if (!state || !input || !output || !sampleCount || state->bytes[0] != HI_VOICE_CODEC_MULAW) return -1;
    if (inputLength < 4 || input[0] != 0 || input[1] != 1) return -1;
    // The third header byte counts pairs of samples: 80 means 160 samples, and the input must then
    // hold at least 164 bytes. The output needs room for them, at most 510, as its size isn't
    // passed in.
    const int samples = input[2] * 2;
    if (samples == 0 || 4 + samples > inputLength) return -1;
    // Each input byte after the four header bytes becomes one 16-bit sample.
    for (int i = 0; i < samples; ++i) output[i] = common::MuLawToLinear(input[4 + i]);
    *sampleCount = samples;
    return 0;
}

}  // extern "C"
