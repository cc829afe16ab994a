// Stand-in for the second DVR family's library. Devices come from the
// in-process registry; pictures are delivered on threads of this library.

#include "outside/dvr/NetDvr2.h"

#include <arpa/inet.h>

#include <cstdio>

#include <jpeglib.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include "outside/dvr/DvrBackend.h"

using namespace outside::dvr;

namespace {

// Simulates a DVR client library whose handles lead, through g_handles, to a Dvr wrapping a device
// from the registry. Calls that go through Lookup need a login first, apart from the login itself,
// so the order is create, log in, register callbacks, then start. Live pictures come from one
// FeedLoop thread per channel, and playback by time from one PlayLoop thread per handle, kept in
// g_plays. Both loops copy their callbacks under a mutex and call them with no lock held, so a
// callback may call back into the library. Stopping sets a flag, wakes the thread and joins it,
// except when the caller is that thread.
template <typename... Args>
void LogCall(const char* name, const Args&... args) {
    std::ostringstream line;
    line << name;
    ((line << ' ' << args), ...);
    AppendCall(line.str());
}

// Size of the feed table, and so the upper bound for channel numbers whatever the device reports.
constexpr int kMaxChannels = 16;

// Live state of one channel. The main and sub stream calls share this one slot, so starting the
// sub stream replaces a running main stream, and the decoder callback set last is the one used.
struct PictureFeed {
    NETDVR_PICTURE_CALLBACK callback = nullptr;
    void* context = nullptr;
    int format = 0;
    bool sending = false;
    std::thread thread;
    bool stop = false;
};

// One created DVR. Its mutex guards the feed flags and callbacks and the connection-lost callback.
// It is held through shared_ptr because a feed or play thread may still use it after its handle
// has left g_handles.
struct Dvr {
    NETDVR_HANDLE handle = 0;
    std::shared_ptr<IDvrDevice> device;
    bool loggedIn = false;
    std::mutex mutex;
    std::condition_variable wake;
    PictureFeed feeds[kMaxChannels];
    NETDVR_CONNLOST_CALLBACK connLost = nullptr;
    void* connLostContext = nullptr;
};

// Guards g_handles and g_nextHandle. It is released before any thread is joined, since a callback
// on that thread may be waiting for it inside Lookup.
std::mutex g_handlesMutex;
std::map<NETDVR_HANDLE, std::shared_ptr<Dvr>> g_handles;
NETDVR_HANDLE g_nextHandle = 0x5000;

// Gives null both for an unknown handle and for one not logged in, so callers report the same
// error for the two. The returned pointer keeps the Dvr alive even if another thread destroys the
// handle meanwhile.
std::shared_ptr<Dvr> Lookup(NETDVR_HANDLE handle, bool needLogin = true) {
    std::lock_guard lock(g_handlesMutex);
    const auto it = g_handles.find(handle);
    if (it == g_handles.end()) return nullptr;
    if (needLogin && !it->second->loggedIn) return nullptr;
    return it->second;
}

// Ends the feed thread of a channel and waits for it, so after a call from another thread no
// further picture callback comes from that feed. On a slot that never ran it only sets the flags.
// The channel must already be a valid index.
void StopFeed(Dvr& dvr, int channel) {
    std::thread finished;
    {
        std::lock_guard lock(dvr.mutex);
        auto& feed = dvr.feeds[channel];
        feed.stop = true;
        feed.sending = false;
        // A callback may stop its own feed. A thread cannot join itself, so in that case the
        // thread object stays in the slot and the loop ends at its next look at stop.
        if (feed.thread.joinable() && feed.thread.get_id() != std::this_thread::get_id())
            finished = std::move(feed.thread);
    }
    dvr.wake.notify_all();
    // Joined after the mutex is released, because FeedLoop needs that mutex to see stop and
    // return.
    if (finished.joinable()) finished.join();
}

// Body of a feed thread: read a piece, fetch a picture, deliver it, then wait for the device's
// interval. The bytes of the piece are not passed on; ReadLive serves here to pace the stream and
// to detect its loss. The shared_ptr argument keeps the Dvr alive while the loop runs.
void FeedLoop(std::shared_ptr<Dvr> dvr, int channel) {
    std::vector<std::uint8_t> piece;
    for (;;) {
        NETDVR_PICTURE_CALLBACK callback;
        void* context;
        {
            std::lock_guard lock(dvr->mutex);
            if (dvr->feeds[channel].stop) return;
            // Copied anew in each round, so a callback changed while running takes effect from the
            // next round. A round already under way still uses the old pair, so stop the feed
            // before freeing its context.
            callback = dvr->feeds[channel].callback;
            context = dvr->feeds[channel].context;
        }
        if (dvr->device->ReadLive(channel, piece) < 0) {
            NETDVR_CONNLOST_CALLBACK lost;
            void* lostContext;
            {
                // A lost stream ends only this channel's loop, and the loss callback gets only its
                // context, not the channel. The finished thread stays joinable until the next
                // StopFeed collects it.
                std::lock_guard lock(dvr->mutex);
                dvr->feeds[channel].sending = false;
                lost = dvr->connLost;
                lostContext = dvr->connLostContext;
            }
            if (lost) lost(lostContext);
            return;
        }
        int width = 0, height = 0;
        auto picture = dvr->device->Picture(channel, width, height);
        if (callback && !picture.empty()) {
            // The record points into the local picture buffer, which is gone after this round, so
            // a callback must copy the pixels it wants to keep.
            NetDvrPicture record{NETDVR_PICTURE_FORMAT_YV12, picture.data(), std::uint16_t(width),
                                 std::uint16_t(height)};
            callback(&record, context);
        }
        std::unique_lock lock(dvr->mutex);
        // The predicate lets a stop cut the interval short instead of waiting it out.
        dvr->wake.wait_for(lock, std::chrono::milliseconds(dvr->device->LiveIntervalMs()),
                           [&] { return dvr->feeds[channel].stop; });
    }
}

// The limit is the smaller of the table size and the device's count: a device with 4 channels
// accepts 0 to 3, one with 32 accepts 0 to 15. Check this before indexing feeds.
bool ValidChannel(const Dvr& dvr, int channel) {
    return channel >= 0 && channel < std::min(kMaxChannels, dvr.device->ChannelCount());
}

// Opening a receiver only checks the handle and channel; ch2 is logged and otherwise ignored. Data
// starts to flow with StartSend.
int OpenReceiver(const char* name, NETDVR_HANDLE h, int channel, int ch2) {
    LogCall(name, h, channel, ch2);
    auto dvr = Lookup(h);
    if (!dvr) return NETDVR_ERR_NOT_CONNECTED;
    return ValidChannel(*dvr, channel) ? 0 : NETDVR_ERR_FAILED;
}

// Sets the callback that FeedLoop hands pictures to. It may come before or after StartSend; while
// the callback is null the feed runs but delivers nothing.
int CreateDecoder(const char* name, NETDVR_HANDLE h, int channel, NETDVR_PICTURE_CALLBACK cb,
                  void* context) {
    LogCall(name, h, channel, cb ? "callback" : "null", context ? "context" : "null");
    auto dvr = Lookup(h);
    if (!dvr) return NETDVR_ERR_NOT_CONNECTED;
    if (!ValidChannel(*dvr, channel)) return NETDVR_ERR_FAILED;
    std::lock_guard lock(dvr->mutex);
    dvr->feeds[channel].callback = cb;
    dvr->feeds[channel].context = context;
    return 0;
}

int SetFormat(const char* name, NETDVR_HANDLE h, int channel, int format) {
    LogCall(name, h, channel, format);
    auto dvr = Lookup(h);
    if (!dvr) return NETDVR_ERR_NOT_CONNECTED;
    if (!ValidChannel(*dvr, channel) || format != NETDVR_PICTURE_FORMAT_YV12) return NETDVR_ERR_FAILED;
    std::lock_guard lock(dvr->mutex);
    dvr->feeds[channel].format = format;
    return 0;
}

// Starts, or restarts, the feed of a channel. An old feed is stopped first, so if the device then
// refuses to start, the channel is left without a feed.
int StartSend(const char* name, NETDVR_HANDLE h, int channel) {
    LogCall(name, h, channel);
    auto dvr = Lookup(h);
    if (!dvr) return NETDVR_ERR_NOT_CONNECTED;
    if (!ValidChannel(*dvr, channel)) return NETDVR_ERR_FAILED;
    StopFeed(*dvr, channel);
    auto& feed = dvr->feeds[channel];
    // Still joinable here means the call came from this feed's own callback, where StopFeed could
    // not join. Assigning a new thread over a joinable one would terminate the process, so the
    // restart is refused.
    if (feed.thread.joinable()) return NETDVR_ERR_FAILED;
    // The device must be live before the thread exists, since FeedLoop calls ReadLive at once.
    if (dvr->device->StartLive(channel) != 0) return NETDVR_ERR_FAILED;
    std::lock_guard lock(dvr->mutex);
    // Clearing stop and creating the thread happen under the mutex, so the new loop blocks on its
    // first lock until the slot is completely set up.
    feed.stop = false;
    feed.sending = true;
    feed.thread = std::thread(FeedLoop, dvr, channel);
    return 0;
}

// Shared by calls that have no effect on the simulated device: they are logged and their handle
// and channel checked.
int ChannelCall(const char* name, NETDVR_HANDLE h, int channel) {
    LogCall(name, h, channel);
    auto dvr = Lookup(h);
    if (!dvr) return NETDVR_ERR_NOT_CONNECTED;
    return ValidChannel(*dvr, channel) ? 0 : NETDVR_ERR_FAILED;
}

}  // namespace

// Declared ahead because NETDVR_destroyDVR uses it before its definition.
extern "C" int NETDVR_closePlayCBReciever(NETDVR_HANDLE h, int r);

extern "C" {

int NETDVR_startup(void* context) {
    LogCall("NETDVR_startup", context ? "context" : "null");
    return 0;
}

int NETDVR_createDVR(NETDVR_HANDLE* handle, uint32_t address, uint16_t port) {
    in_addr in{};
    // The address is taken in network byte order, as in_addr holds it, and turned into dotted text
    // because the registry is keyed by host text.
    in.s_addr = address;
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &in, text, sizeof text);
    LogCall("NETDVR_createDVR", text, port);
    if (!handle) return NETDVR_ERR_FAILED;
    auto device = FindDevice(text, port);
    // A device of the other family at the same address counts as no device. On this and the other
    // failures *handle is left unchanged.
    if (!device || device->Family() != DvrFamily::NetDvr2) return NETDVR_ERR_NO_DEVICE;
    auto dvr = std::make_shared<Dvr>();
    dvr->device = device;
    std::lock_guard lock(g_handlesMutex);
    // Numbers only count up and are not given back, so a destroyed handle does not come to mean a
    // newer DVR.
    dvr->handle = g_nextHandle++;
    g_handles[dvr->handle] = dvr;
    *handle = dvr->handle;
    return 0;
}

// Works without a login, as it searches g_handles itself. A second call on the same handle returns
// NETDVR_ERR_NO_DEVICE.
int NETDVR_destroyDVR(NETDVR_HANDLE handle) {
    LogCall("NETDVR_destroyDVR", handle);
    std::shared_ptr<Dvr> dvr;
    {
        std::lock_guard lock(g_handlesMutex);
        const auto it = g_handles.find(handle);
        if (it == g_handles.end()) return NETDVR_ERR_NO_DEVICE;
        dvr = it->second;
    }
    // Playback is ended first, which adds its own line to the call log. The result is ignored
    // because a DVR without playback is normal here.
    NETDVR_closePlayCBReciever(handle, 0);
    {
        std::lock_guard lock(g_handlesMutex);
        g_handles.erase(handle);
    }
    // Goes over the whole table rather than the device's channel count; unused slots cost only a
    // flag.
    for (int ch = 0; ch < kMaxChannels; ++ch) {
        StopFeed(*dvr, ch);
        if (dvr->feeds[ch].thread.joinable() &&
            dvr->feeds[ch].thread.get_id() != std::this_thread::get_id())
            dvr->feeds[ch].thread.join();
    }
    return 0;
}

int NETDVR_loginServer(NETDVR_HANDLE handle, const NetDvrLogin* login) {
    if (!login) return NETDVR_ERR_FAILED;
    // strnlen bounds the read to the field, since a name that fills it completely has no
    // terminating zero.
    const std::string user(login->user, strnlen(login->user, sizeof login->user));
    const std::string password(login->password, strnlen(login->password, sizeof login->password));
    // Only whether the reserved bytes are zero is logged, as "zeros" or "garbage"; they do not
    // affect the login. The password is left out of the log.
    bool zeros = std::all_of(std::begin(login->reserved), std::end(login->reserved),
                             [](std::uint8_t b) { return b == 0; });
    LogCall("NETDVR_loginServer", handle, user, zeros ? "zeros" : "garbage");
    // The one Lookup that accepts a handle not yet logged in; the others would refuse it.
    auto dvr = Lookup(handle, false);
    if (!dvr) return NETDVR_ERR_NO_DEVICE;
    DvrIdentity identity;
    if (dvr->device->Login(user, password, identity) != 0) return NETDVR_ERR_LOGIN;
    std::lock_guard lock(dvr->mutex);
    dvr->loggedIn = true;
    return 0;
}

int NETDVR_GetDeviceInfo(NETDVR_HANDLE handle, uint8_t info[NETDVR_DEVICE_INFO_SIZE]) {
    LogCall("NETDVR_GetDeviceInfo", handle);
    auto dvr = Lookup(handle);
    if (!dvr || !info) return NETDVR_ERR_NOT_CONNECTED;
    return dvr->device->DeviceInfo(info, NETDVR_DEVICE_INFO_SIZE);
}

int NETDVR_getNetworkParams(NETDVR_HANDLE handle, uint8_t params[NETDVR_NETWORK_PARAMS_SIZE]) {
    LogCall("NETDVR_getNetworkParams", handle);
    auto dvr = Lookup(handle);
    if (!dvr || !params) return NETDVR_ERR_NOT_CONNECTED;
    return dvr->device->NetworkParams(params, NETDVR_NETWORK_PARAMS_SIZE);
}

int NETDVR_openVideoReciever(NETDVR_HANDLE h, int channel, NETDVR_RECEIVER_CALLBACK, int ch2) {
    return OpenReceiver("NETDVR_openVideoReciever", h, channel, ch2);
}
int NETDVR_openSubVideoReciever(NETDVR_HANDLE h, int channel, NETDVR_RECEIVER_CALLBACK, int ch2) {
    return OpenReceiver("NETDVR_openSubVideoReciever", h, channel, ch2);
}
int NETDVR_openAudioReciever(NETDVR_HANDLE h, int channel, NETDVR_RECEIVER_CALLBACK, int ch2) {
    return OpenReceiver("NETDVR_openAudioReciever", h, channel, ch2);
}
int NETDVR_createVideoDecoder(NETDVR_HANDLE h, int channel, NETDVR_PICTURE_CALLBACK cb, void* context) {
    return CreateDecoder("NETDVR_createVideoDecoder", h, channel, cb, context);
}
int NETDVR_createSubVideoDecoder(NETDVR_HANDLE h, int channel, NETDVR_PICTURE_CALLBACK cb, void* context) {
    return CreateDecoder("NETDVR_createSubVideoDecoder", h, channel, cb, context);
}
int NETDVR_setDecoderFMT(NETDVR_HANDLE h, int channel, int format) {
    return SetFormat("NETDVR_setDecoderFMT", h, channel, format);
}
int NETDVR_setSubDecoderFMT(NETDVR_HANDLE h, int channel, int format) {
    return SetFormat("NETDVR_setSubDecoderFMT", h, channel, format);
}
int NETDVR_startVideoSend(NETDVR_HANDLE h, int channel) { return StartSend("NETDVR_startVideoSend", h, channel); }
int NETDVR_startSubVideoSend(NETDVR_HANDLE h, int channel) {
    return StartSend("NETDVR_startSubVideoSend", h, channel);
}
int NETDVR_stopVideoSend(NETDVR_HANDLE h, int channel) {
    LogCall("NETDVR_stopVideoSend", h, channel);
    auto dvr = Lookup(h);
    if (!dvr) return NETDVR_ERR_NOT_CONNECTED;
    if (!ValidChannel(*dvr, channel)) return NETDVR_ERR_FAILED;
    // The feed thread goes first, so that when called from another thread StopLive does not run
    // while FeedLoop is inside ReadLive for this channel.
    StopFeed(*dvr, channel);
    dvr->device->StopLive(channel);
    return 0;
}
// Clears the callback but leaves the feed running; a round that has already copied the old
// callback may still call it once.
int NETDVR_destroyVideoDecoder(NETDVR_HANDLE h, int channel) {
    LogCall("NETDVR_destroyVideoDecoder", h, channel);
    auto dvr = Lookup(h);
    if (!dvr) return NETDVR_ERR_NOT_CONNECTED;
    if (!ValidChannel(*dvr, channel)) return NETDVR_ERR_FAILED;
    std::lock_guard lock(dvr->mutex);
    dvr->feeds[channel].callback = nullptr;
    dvr->feeds[channel].context = nullptr;
    return 0;
}
int NETDVR_closeVideoReciever(NETDVR_HANDLE h, int channel) { return ChannelCall("NETDVR_closeVideoReciever", h, channel); }
int NETDVR_closeAudioReciever(NETDVR_HANDLE h, int channel) { return ChannelCall("NETDVR_closeAudioReciever", h, channel); }
int NETDVR_startAudioSend(NETDVR_HANDLE h, int channel) { return ChannelCall("NETDVR_startAudioSend", h, channel); }
int NETDVR_stopAudioSend(NETDVR_HANDLE h, int channel) { return ChannelCall("NETDVR_stopAudioSend", h, channel); }
int NETDVR_mutePreViewAudio(NETDVR_HANDLE h, int channel, int on) {
    LogCall("NETDVR_mutePreViewAudio", h, channel, on);
    auto dvr = Lookup(h);
    if (!dvr) return NETDVR_ERR_NOT_CONNECTED;
    return ValidChannel(*dvr, channel) ? 0 : NETDVR_ERR_FAILED;
}

// One callback per DVR, shared by its channels; a later registration replaces the earlier one, and
// null turns the report off. It runs on the feed thread that noticed the loss.
int NETDVR_regCBMsgConnLost(NETDVR_HANDLE h, NETDVR_CONNLOST_CALLBACK cb, void* context) {
    LogCall("NETDVR_regCBMsgConnLost", h, cb ? "callback" : "null", context ? "context" : "null");
    auto dvr = Lookup(h);
    if (!dvr) return NETDVR_ERR_NOT_CONNECTED;
    std::lock_guard lock(dvr->mutex);
    dvr->connLost = cb;
    dvr->connLostContext = context;
    return 0;
}

int NETDVR_PtzControl(NETDVR_HANDLE h, const NetDvrPtzCommand* command) {
    if (!command) return NETDVR_ERR_FAILED;
    LogCall("NETDVR_PtzControl", h, int(command->channel), int(command->command));
    auto dvr = Lookup(h);
    if (!dvr) return NETDVR_ERR_NOT_CONNECTED;
    // The channel goes to the device unchecked, and any nonzero device result becomes
    // NETDVR_ERR_FAILED.
    return dvr->device->Ptz(command->channel, command->command, 0) == 0 ? 0 : NETDVR_ERR_FAILED;
}
int NETDVR_SetYTPresetPoint(NETDVR_HANDLE h, int channel, int preset, int action) {
    LogCall("NETDVR_SetYTPresetPoint", h, channel, preset, action);
    auto dvr = Lookup(h);
    if (!dvr) return NETDVR_ERR_NOT_CONNECTED;
    // Only the arguments are checked: action must be 0, 1 or 2, while preset may be any number.
    // The device is not told.
    return (ValidChannel(*dvr, channel) && action >= 0 && action <= 2) ? 0 : NETDVR_ERR_FAILED;
}
int NETDVR_startYuntaiCruise(NETDVR_HANDLE h, int channel, int path) {
    LogCall("NETDVR_startYuntaiCruise", h, channel, path);
    auto dvr = Lookup(h);
    if (!dvr) return NETDVR_ERR_NOT_CONNECTED;
    return ValidChannel(*dvr, channel) ? 0 : NETDVR_ERR_FAILED;
}
int NETDVR_stopYuntaiCruise(NETDVR_HANDLE h, int channel, int path) {
    LogCall("NETDVR_stopYuntaiCruise", h, channel, path);
    auto dvr = Lookup(h);
    if (!dvr) return NETDVR_ERR_NOT_CONNECTED;
    return ValidChannel(*dvr, channel) ? 0 : NETDVR_ERR_FAILED;
}

// Collects the files of the channels in the mask, sorts them and returns one page as a linked
// list. The result is overwritten before the handle is checked, so a list from an earlier search
// must be released with NETDVR_recFilesSearchClean first or it leaks.
int NETDVR_recFilesSearch(NETDVR_HANDLE h, const NetDvrSearchQuery* query, NetDvrSearchResult* result) {
    if (!query || !result) return NETDVR_ERR_FAILED;
    LogCall("NETDVR_recFilesSearch", h, query->channelMask, query->kind, query->startTime,
            query->endTime, query->firstEntry, query->pageSize);
    *result = NetDvrSearchResult{};
    auto dvr = Lookup(h);
    if (!dvr) return NETDVR_ERR_NOT_CONNECTED;
    // firstEntry counts from 1, so 0 is refused; it would also wrap when 1 is subtracted below.
    if (query->pageSize == 0 || query->firstEntry == 0) return NETDVR_ERR_FAILED;
    std::vector<NetDvrFile> files;
    for (int ch = 0; ch < 16; ++ch) {
        if (!(query->channelMask & (1u << ch))) continue;
        auto found = dvr->device->RecordFiles(ch, query->startTime, query->endTime);
        files.insert(files.end(), found.begin(), found.end());
    }
    // Newest first: a caller pages backwards by ending its next query before
    // the last start it received.
    std::sort(files.begin(), files.end(),
              [](const NetDvrFile& a, const NetDvrFile& b) { return a.startTime > b.startTime; });
    // total counts the matches before paging, capped at 65535 to fit its 16 bits, so a caller can
    // tell whether more pages remain.
    result->total = std::uint16_t(std::min<std::size_t>(files.size(), 0xFFFF));
    // tail points at the link to fill next, first the head and then each entry's next, so entries
    // are appended in order with no special case for the first.
    NetDvrRecordEntry** tail = &result->first;
    // With 25 files, firstEntry 11 and pageSize 10, first is 10 and entries 10 to 19 are returned:
    // count 10, total 25. A firstEntry past the end gives success with an empty list.
    const std::size_t first = query->firstEntry - 1u;
    for (std::size_t i = first; i < files.size() && i < first + query->pageSize; ++i) {
        auto* entry = new NetDvrRecordEntry{std::uint16_t(files[i].channel), files[i].startTime,
                                            files[i].endTime, files[i].size, nullptr};
        *tail = entry;
        tail = &entry->next;
        ++result->count;
    }
    return 0;
}

// Frees the entries allocated by the search, then resets the result, so cleaning the same result
// twice does no harm.
int NETDVR_recFilesSearchClean(NetDvrSearchResult* result) {
    AppendCall("NETDVR_recFilesSearchClean");
    if (!result) return NETDVR_ERR_FAILED;
    for (NetDvrRecordEntry* entry = result->first; entry;) {
        // next is read before the delete, as the entry is gone afterwards.
        NetDvrRecordEntry* next = entry->next;
        delete entry;
        entry = next;
    }
    *result = NetDvrSearchResult{};
    return 0;
}

}  // extern "C"

// Snapshots and playback by time.

namespace {

// Writes a format-6 picture as a JPEG file; false when it cannot.
bool WriteJpeg(const std::string& path, const std::vector<std::uint8_t>& picture, int width, int height) {
    // The picture needs one luma byte per pixel plus two quarter-size colour planes: 352 x 288
    // takes 101376 + 2 * 25344 = 152064 bytes. An empty picture fails here, before a file is
    // created.
    if (width <= 0 || height <= 0 || picture.size() < std::size_t(width) * height * 3 / 2) return false;
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    jpeg_compress_struct info{};
    jpeg_error_mgr error{};
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    jpeg_stdio_dest(&info, file);
    info.image_width = JDIMENSION(width);
    info.image_height = JDIMENSION(height);
    info.input_components = 3;
    // Must be set before jpeg_set_defaults, which derives its settings from the input colour
    // space.
    info.in_color_space = JCS_YCbCr;
    jpeg_set_defaults(&info);
    jpeg_set_colorspace(&info, JCS_YCbCr);
    jpeg_set_quality(&info, 90, TRUE);
    jpeg_start_compress(&info, TRUE);
    const std::uint8_t* luma = picture.data();
    // The planes lie as luma, Cr, Cb, while JPEG rows want Y, Cb, Cr; hence the swapped order when
    // the row is filled.
    const std::uint8_t* cr = luma + std::size_t(width) * height;
    const std::uint8_t* cb = cr + std::size_t(width / 2) * (height / 2);
    std::vector<std::uint8_t> row(std::size_t(width) * 3);
    while (info.next_scanline < info.image_height) {
        const int y = int(info.next_scanline);
        for (int x = 0; x < width; ++x) {
            // Each colour sample covers 2 x 2 pixels. The min handles an odd width: with width 5 a
            // colour row has 2 samples, and x = 4 would give 2 but is held to 1.
            const std::size_t c = std::size_t(y / 2) * (width / 2) + std::size_t(std::min(x / 2, width / 2 - 1));
            row[3 * x] = luma[std::size_t(y) * width + x];
            row[3 * x + 1] = cb[c];
            row[3 * x + 2] = cr[c];
        }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    // fclose writes out buffered data, so a full disk may only show here.
    return std::fclose(file) == 0;
}

int Snapshot(const char* name, NETDVR_HANDLE h, int channel, const char* folder, const char* file) {
    LogCall(name, h, channel, folder ? folder : "(null)", file ? file : "(null)");
    auto dvr = Lookup(h);
    if (!dvr) return NETDVR_ERR_NOT_CONNECTED;
    if (!folder || !file || !ValidChannel(*dvr, channel)) return NETDVR_ERR_FAILED;
    const std::string leaf(file);
    // file must be a bare name; a slash would let it point outside folder.
    if (leaf.empty() || leaf.find('/') != std::string::npos) return NETDVR_ERR_FAILED;
    int width = 0, height = 0;
    const auto picture = dvr->device->Picture(channel, width, height);
    std::string path(folder);
    // An empty folder is left empty, which makes the path relative to the working directory.
    if (!path.empty() && path.back() != '/') path += '/';
    return WriteJpeg(path + leaf, picture, width, height) ? 0 : NETDVR_ERR_FAILED;
}

// Playback state of one handle. It is created by the first callback registration or start, and
// callbacks stay registered across stop and restart until the receiver is closed. The mutex guards
// the fields; wake signals changes to them.
struct TimePlay {
    std::mutex mutex;
    std::condition_variable wake;
    std::thread thread;
    bool stop = false;
    bool paused = false;
    // Pictures still allowed while paused. Two single-frame calls raise it by 2, and PlayLoop
    // takes one off for each picture it then shows.
    int stepCredit = 0;
    int rate = 0;
    bool muted = false;
    NETDVR_PICTURE_CALLBACK picture = nullptr;
    void* pictureContext = nullptr;
    NETDVR_PLAYOVER_CALLBACK over = nullptr;
    void* overContext = nullptr;
    NETDVR_PROGRESS_CALLBACK progress = nullptr;
    void* progressContext = nullptr;
};

// Guards only the g_plays map; the fields of a TimePlay have their own mutex.
std::mutex g_playMutex;
std::map<NETDVR_HANDLE, std::shared_ptr<TimePlay>> g_plays;

// Finds the playback of a logged-in handle, making one if create is set. Null means no login or no
// playback.
std::shared_ptr<TimePlay> PlayOf(NETDVR_HANDLE h, bool create) {
    if (!Lookup(h)) return nullptr;
    std::lock_guard lock(g_playMutex);
    // The lookup inserts a null entry for a handle without playback, so users of the map must
    // treat a null value as absent.
    auto& play = g_plays[h];
    if (!play && create) play = std::make_shared<TimePlay>();
    return play;
}

// Same scheme as StopFeed: flag under the mutex, join outside it, and no join from the play thread
// itself.
void StopPlay(TimePlay& play) {
    std::thread finished;
    {
        std::lock_guard lock(play.mutex);
        play.stop = true;
        if (play.thread.joinable() && play.thread.get_id() != std::this_thread::get_id())
            finished = std::move(play.thread);
    }
    play.wake.notify_all();
    if (finished.joinable()) finished.join();
}

// One picture per second of recording; the rate shortens or lengthens the
// interval between them.
void PlayLoop(std::shared_ptr<Dvr> dvr, std::shared_ptr<TimePlay> play, NetDvrTimePlayQuery query) {
    // Length in seconds, which is also the number of pictures: 1000 to 1003 gives progress 1, 2
    // and 3 of 3, then the play-over callback.
    const std::uint32_t total = query.endTime > query.startTime ? query.endTime - query.startTime : 0;
    std::uint32_t current = 0;
    for (;;) {
        {
            std::unique_lock lock(play->mutex);
            const int rate = std::clamp(play->rate, -8, 6);
            // Rate 0 waits 40 ms. Positive rates halve it per step, so 2 gives 10 ms, and 3 to 6
            // all give 5 ms; negative ones double it, so -2 gives 160 ms and -8 gives 10240 ms.
            const auto interval = std::chrono::milliseconds(rate >= 0 ? 40 >> std::min(rate, 3) : 40 << -rate);
            // Only a stop ends this wait early; a new rate applies from the next picture.
            play->wake.wait_for(lock, interval, [&] { return play->stop; });
            // While paused the loop sleeps here until it is stopped, resumed or given a step.
            play->wake.wait(lock, [&] { return play->stop || !play->paused || play->stepCredit > 0; });
            if (play->stop) return;
            if (play->paused) --play->stepCredit;
        }
        int width = 0, height = 0;
        auto picture = dvr->device->Picture(query.channel, width, height);
        NETDVR_PICTURE_CALLBACK callback;
        void* context;
        NETDVR_PROGRESS_CALLBACK progress;
        void* progressContext;
        {
            std::lock_guard lock(play->mutex);
            callback = play->picture;
            context = play->pictureContext;
            progress = play->progress;
            progressContext = play->progressContext;
        }
        if (callback && !picture.empty()) {
            NetDvrPicture record{NETDVR_PICTURE_FORMAT_YV12, picture.data(), std::uint16_t(width),
                                 std::uint16_t(height)};
            callback(&record, context);
        }
        // Advances even without a callback or picture, so playback still reaches its end.
        current = std::min(total, current + 1);
        if (progress) progress(current, total, progressContext);
        if (current >= total) {
            NETDVR_PLAYOVER_CALLBACK over;
            void* overContext;
            {
                std::lock_guard lock(play->mutex);
                over = play->over;
                overContext = play->overContext;
            }
            // Reached only when the range has been played through; a stop returns earlier without
            // this callback.
            if (over) over(overContext);
            return;
        }
    }
}

// Applies a small change to existing playback under its mutex, then wakes PlayLoop so that a
// paused loop sees it. It does not create playback, so calls before registration or start return
// NETDVR_ERR_NOT_CONNECTED.
template <typename Change>
int ChangePlay(const char* name, NETDVR_HANDLE h, int r, int value, Change change) {
    LogCall(name, h, r, value);
    auto play = PlayOf(h, false);
    if (!play) return NETDVR_ERR_NOT_CONNECTED;
    {
        std::lock_guard lock(play->mutex);
        change(*play);
    }
    play->wake.notify_all();
    return 0;
}

}  // namespace

extern "C" {

int NETDVR_snapshot(NETDVR_HANDLE h, int channel, const char* folder, const char* name) {
    return Snapshot("NETDVR_snapshot", h, channel, folder, name);
}
int NETDVR_Subsnapshot(NETDVR_HANDLE h, int channel, const char* folder, const char* name) {
    return Snapshot("NETDVR_Subsnapshot", h, channel, folder, name);
}

// May be called before NETDVR_startTimePlay, so that the callback is in place for the first
// picture.
int NETDVR_openPlayCBReciever(NETDVR_HANDLE h, int r, NETDVR_PICTURE_CALLBACK cb, void* context) {
    LogCall("NETDVR_openPlayCBReciever", h, r, cb ? "callback" : "null", context ? "context" : "null");
    auto play = PlayOf(h, true);
    if (!play) return NETDVR_ERR_NOT_CONNECTED;
    std::lock_guard lock(play->mutex);
    play->picture = cb;
    play->pictureContext = context;
    return 0;
}
int NETDVR_setPlayCBDecoderFMT(NETDVR_HANDLE h, int r, int format) {
    LogCall("NETDVR_setPlayCBDecoderFMT", h, r, format);
    if (!PlayOf(h, false)) return NETDVR_ERR_NOT_CONNECTED;
    return format == NETDVR_PICTURE_FORMAT_YV12 ? 0 : NETDVR_ERR_FAILED;
}
int NETDVR_regCBMsgPlayOver(NETDVR_HANDLE h, int r, NETDVR_PLAYOVER_CALLBACK cb, void* context) {
    LogCall("NETDVR_regCBMsgPlayOver", h, r, cb ? "callback" : "null");
    auto play = PlayOf(h, true);
    if (!play) return NETDVR_ERR_NOT_CONNECTED;
    std::lock_guard lock(play->mutex);
    play->over = cb;
    play->overContext = context;
    return 0;
}
int NETDVR_regCBMsgProgress(NETDVR_HANDLE h, int r, NETDVR_PROGRESS_CALLBACK cb, void* context) {
    LogCall("NETDVR_regCBMsgProgress", h, r, cb ? "callback" : "null", context ? "context" : "null");
    auto play = PlayOf(h, true);
    if (!play) return NETDVR_ERR_NOT_CONNECTED;
    std::lock_guard lock(play->mutex);
    play->progress = cb;
    play->progressContext = context;
    return 0;
}
// Starts playback of a channel over a time range, replacing playback already running on the
// handle. Pause and step state are reset, while the rate set earlier is kept.
int NETDVR_startTimePlay(NETDVR_HANDLE h, int r, const NetDvrTimePlayQuery* query) {
    if (!query) return NETDVR_ERR_FAILED;
    // Copies: the packed fields must not be bound to references.
    const unsigned kind = query->kind, start = query->startTime, end = query->endTime;
    LogCall("NETDVR_startTimePlay", h, r, int(query->channel), kind, start, end);
    auto dvr = Lookup(h);
    auto play = PlayOf(h, true);
    if (!dvr || !play) return NETDVR_ERR_NOT_CONNECTED;
    if (!ValidChannel(*dvr, query->channel) || query->endTime <= query->startTime) return NETDVR_ERR_FAILED;
    // A range without any recording is refused before the running playback is touched.
    if (dvr->device->RecordFiles(query->channel, query->startTime, query->endTime).empty())
        return NETDVR_ERR_FAILED;
    StopPlay(*play);
    std::lock_guard lock(play->mutex);
    // True when called from a callback of this playback: StopPlay has flagged it to end but could
    // not join it, so a new thread cannot take its place yet.
    if (play->thread.joinable()) return NETDVR_ERR_FAILED;
    play->stop = false;
    play->paused = false;
    play->stepCredit = 0;
    play->thread = std::thread(PlayLoop, dvr, play, *query);
    return 0;
}
int NETDVR_playProgress(NETDVR_HANDLE h, int r, int on) {
    LogCall("NETDVR_playProgress", h, r, on);
    return PlayOf(h, false) ? 0 : NETDVR_ERR_NOT_CONNECTED;
}
// Keeps the TimePlay and its callbacks, so playback can be started again without registering them
// anew.
int NETDVR_stopTimePlay(NETDVR_HANDLE h, int r) {
    LogCall("NETDVR_stopTimePlay", h, r);
    auto play = PlayOf(h, false);
    if (!play) return NETDVR_ERR_NOT_CONNECTED;
    StopPlay(*play);
    return 0;
}
int NETDVR_closePlayCBReciever(NETDVR_HANDLE h, int r) {
    LogCall("NETDVR_closePlayCBReciever", h, r);
    std::shared_ptr<TimePlay> play;
    {
        std::lock_guard lock(g_playMutex);
        const auto it = g_plays.find(h);
        if (it == g_plays.end() || !it->second) return NETDVR_ERR_NOT_CONNECTED;
        play = it->second;
        // Removed from the map here, and joined only after g_playMutex is released, because a
        // callback on the play thread may be waiting for that mutex in PlayOf.
        g_plays.erase(it);
    }
    StopPlay(*play);
    if (play->thread.joinable() && play->thread.get_id() != std::this_thread::get_id()) play->thread.join();
    return 0;
}
int NETDVR_pausePlay(NETDVR_HANDLE h, int r) {
    return ChangePlay("NETDVR_pausePlay", h, r, 1, [](TimePlay& p) { p.paused = true; });
}
int NETDVR_resumePlay(NETDVR_HANDLE h, int r) {
    return ChangePlay("NETDVR_resumePlay", h, r, 0, [](TimePlay& p) { p.paused = false; });
}
// Also pauses running playback, so the first call both pauses it and lets one more picture
// through.
int NETDVR_singleFramePlay(NETDVR_HANDLE h, int r) {
    return ChangePlay("NETDVR_singleFramePlay", h, r, 1, [](TimePlay& p) {
        p.paused = true;
        ++p.stepCredit;
    });
}
int NETDVR_setPlayRate(NETDVR_HANDLE h, int r, int rate) {
    // An out-of-range rate is refused before the call is logged.
    if (rate < -8 || rate > 6) return NETDVR_ERR_FAILED;
    return ChangePlay("NETDVR_setPlayRate", h, r, rate, [rate](TimePlay& p) { p.rate = rate; });
}
int NETDVR_playMute(NETDVR_HANDLE h, int r, int on) {
    return ChangePlay("NETDVR_playMute", h, r, on, [on](TimePlay& p) { p.muted = on != 0; });
}

}  // extern "C"
