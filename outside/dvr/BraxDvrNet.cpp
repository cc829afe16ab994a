// Stand-in for the first DVR family's connection library. Devices are found
// in the in-process registry; live and download data come on threads of this
// library, as the real one delivers them on its own threads.

#include "outside/dvr/BraxDvrNet.h"

#include <atomic>

#include <arpa/inet.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>
#include <utility>

#include "outside/dvr/DvrBackend.h"

namespace outside::dvr {

namespace {

// The registry accessors keep their objects as function-local statics, built on first use, so
// registration works even while other globals are still being constructed. This one mutex guards
// both Devices() and TransferServices(); the accessors don't lock, so the caller must hold it.
std::mutex& RegistryMutex() {
    static std::mutex m;
    return m;
}
std::map<std::string, std::shared_ptr<IDvrDevice>>& Devices() {
    static std::map<std::string, std::shared_ptr<IDvrDevice>> d;
    return d;
}
std::map<std::string, bool>& TransferServices() {
    static std::map<std::string, bool> t;
    return t;
}
// The call log has its own mutex, so writing a line never waits on the registry or on an open
// device.
std::mutex& LogMutex() {
    static std::mutex m;
    return m;
}
std::vector<std::string>& Log() {
    static std::vector<std::string> l;
    return l;
}

// Dotted IPv4 or "localhost"; anything else is refused (the stand-in never
// looks names up).
bool NormaliseHost(const std::string& host, std::string& out) {
    if (host == "localhost") {
        out = "127.0.0.1";
        return true;
    }
    in_addr address{};
    if (inet_pton(AF_INET, host.c_str(), &address) != 1) return false;
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &address, text, sizeof text);
    out = text;
    return true;
}
std::string Key(const std::string& host, int port) { return host + ":" + std::to_string(port); }

}  // namespace

// A second registration under the same host and port replaces the first. Handles already open keep
// the device they logged in to, because each OpenDevice holds its own shared_ptr. A host that
// NormaliseHost refuses is ignored without a report.
void RegisterDevice(const std::string& host, int port, std::shared_ptr<IDvrDevice> device) {
    std::string normal;
    if (!NormaliseHost(host, normal)) return;
    std::lock_guard lock(RegistryMutex());
    Devices()[Key(normal, port)] = std::move(device);
}
void UnregisterDevice(const std::string& host, int port) {
    std::string normal;
    if (!NormaliseHost(host, normal)) return;
    std::lock_guard lock(RegistryMutex());
    Devices().erase(Key(normal, port));
}
void RegisterTransferService(const std::string& host, int port) {
    std::string normal;
    if (!NormaliseHost(host, normal)) return;
    std::lock_guard lock(RegistryMutex());
    TransferServices()[Key(normal, port)] = true;
}
void ClearRegistry() {
    std::lock_guard lock(RegistryMutex());
    Devices().clear();
    TransferServices().clear();
}
// Returns a shared_ptr copied under the lock, so the device stays alive for the caller even if
// UnregisterDevice or ClearRegistry drops it a moment later.
std::shared_ptr<IDvrDevice> FindDevice(const std::string& host, int port) {
    std::string normal;
    if (!NormaliseHost(host, normal)) return nullptr;
    std::lock_guard lock(RegistryMutex());
    const auto it = Devices().find(Key(normal, port));
    return it == Devices().end() ? nullptr : it->second;
}
// Only the presence of the key counts; the stored bool is not read.
static bool IsTransferService(const std::string& host, int port) {
    std::string normal;
    if (!NormaliseHost(host, normal)) return false;
    std::lock_guard lock(RegistryMutex());
    return TransferServices().count(Key(normal, port)) != 0;
}

namespace {
// Atomic because it can be set on one thread and read on another without a lock. It is null until
// SetWindowPresenter is called, so a reader must allow for null.
std::atomic<DvrWindowPresenter> g_presenter{nullptr};
}
void SetWindowPresenter(DvrWindowPresenter presenter) { g_presenter.store(presenter); }
DvrWindowPresenter WindowPresenter() { return g_presenter.load(); }

void AppendCall(const std::string& line) {
    std::lock_guard lock(LogMutex());
    Log().push_back(line);
}
// Hands over the lines and leaves an empty log in one locked step, so a line appended at the same
// time lands either in this result or in the next one.
std::vector<std::string> TakeCallLog() {
    std::lock_guard lock(LogMutex());
    return std::exchange(Log(), {});
}

namespace {

// Joins the name and arguments with single spaces into one line before taking the log lock, so
// lines from different threads don't mix. The entry points log before they look up the handle, so
// refused calls appear in the log too.
template <typename... Args>
void LogCall(const char* name, const Args&... args) {
    std::ostringstream line;
    line << name;
    ((line << ' ' << args), ...);
    AppendCall(line.str());
}
// Building a std::string from a null pointer is undefined, so null arguments are turned into
// visible text first.
std::string Text(const char* text) { return text ? std::string(text) : std::string("(null)"); }

constexpr int kMaxChannels = 16;

// The fields are guarded by the mutex of the owning OpenDevice, apart from joins, which are made
// without it. A stop request sets stop but leaves running as it was, so a worker counts as busy
// only when running is true and stop is false.
struct Worker {
    std::thread thread;
    bool stop = false;
    bool running = false;  // cleared by the worker when it ends by itself
};

// State behind one handle. The table and each worker thread hold it by shared_ptr, so it outlives
// removal from the table while a loop still runs. The mutex guards the callbacks, the worker flags
// and the two result buffers; handle and device are set before any worker starts and then only
// read.
struct OpenDevice {
    HI_HANDLE handle = 0;
    std::shared_ptr<IDvrDevice> device;
    DvrIdentity identity;
    std::mutex mutex;
    std::condition_variable wake;
    HI_REALDATA_CALLBACK liveCallback[kMaxChannels] = {};
    void* liveContext[kMaxChannels] = {};
    Worker live[kMaxChannels];
    HI_FILEDATA_CALLBACK fileCallback = nullptr;
    void* fileContext = nullptr;
    Worker download;
    std::vector<HI_SEARCH_ENTRY> searchEntries;
    std::vector<std::uint8_t> configuration;
};

std::mutex& HandlesMutex() {
    static std::mutex m;
    return m;
}
std::map<HI_HANDLE, std::shared_ptr<OpenDevice>>& Handles() {
    static std::map<HI_HANDLE, std::shared_ptr<OpenDevice>> h;
    return h;
}
// Guarded by HandlesMutex(). Counting starts above 0 because Open_Device returns 0 for failure.
HI_HANDLE g_nextHandle = 0x100;

// The table lock is released before the caller uses the result, so a slow device call on one
// handle doesn't hold up the others.
std::shared_ptr<OpenDevice> Lookup(HI_HANDLE handle) {
    std::lock_guard lock(HandlesMutex());
    const auto it = Handles().find(handle);
    return it == Handles().end() ? nullptr : it->second;
}

// Stops a worker and joins it, unless the caller is that worker (a callback
// that stops its own stream): then the thread ends by itself and is joined
// at the next start or at close.
void StopWorker(OpenDevice& open, Worker& worker) {
    std::thread finished;
    {
        // The thread is moved out under the lock but joined after it is released: the worker needs
        // this same mutex to see stop, so joining while holding it would deadlock. The move also
        // leaves worker.thread empty, so a second stop finds nothing to join.
        std::lock_guard lock(open.mutex);
        worker.stop = true;
        if (worker.thread.joinable() && worker.thread.get_id() != std::this_thread::get_id())
            finished = std::move(worker.thread);
    }
    // All workers of the device share one condition variable, so every waiter is woken and checks
    // its own stop flag.
    open.wake.notify_all();
    if (finished.joinable()) finished.join();
}

// A thread that joins itself gets a std::system_error, hence the id check. Call it without holding
// the device's mutex, which the ending thread may still need.
void JoinIfOther(Worker& worker) {
    if (worker.thread.joinable() && worker.thread.get_id() != std::this_thread::get_id())
        worker.thread.join();
}

void LiveLoop(std::shared_ptr<OpenDevice> open, int channel) {
    std::vector<std::uint8_t> piece;
    for (;;) {
        HI_REALDATA_CALLBACK callback;
        void* context;
        {
            // Callback and context are copied together under the lock, then used without it. The
            // callback may therefore call back into the library, for instance to stop its own
            // stream, without locking the same mutex twice.
            std::lock_guard lock(open->mutex);
            if (open->live[channel].stop) return;
            callback = open->liveCallback[channel];
            context = open->liveContext[channel];
        }
        const int length = open->device->ReadLive(channel, piece);
        // A length of 0 means there is nothing to deliver this round. A negative length is passed
        // on with a null data pointer, so the callback must check the length before it touches the
        // data.
        if (callback && length != 0)
            callback(open->handle, channel, 0, length > 0 ? piece.data() : nullptr, length, context);
        if (length < 0) {
            open->device->StopLive(channel);
            // The loss has already been reported at this point. Until running is cleared here, a
            // new StartRealAV still gets HI_ERR_ALREADY_STARTED, so a restart belongs on another
            // thread after the callback has returned.
            std::lock_guard lock(open->mutex);
            open->live[channel].running = false;
            return;  // lost: the caller restarts the stream
        }
        std::unique_lock lock(open->mutex);
        // Paces the reads by the device's interval. The wait ends early once stop is set, so
        // stopping doesn't have to sit out the interval.
        open->wake.wait_for(lock, std::chrono::milliseconds(open->device->LiveIntervalMs()),
                            [&] { return open->live[channel].stop; });
    }
}

void DownloadLoop(std::shared_ptr<OpenDevice> open, DvrTransferPlan plan, std::size_t offset) {
    constexpr std::size_t kPiece = 32 * 1024;
    const auto& content = *plan.content;
    const std::int32_t total = std::int32_t(content.size());
    // Sends one record and returns false once a stop was requested, which ends the transfer at the
    // next piece. The callback is fetched anew for each record and called without the lock, as in
    // LiveLoop.
    auto deliver = [&](HI_DOWNLOAD_DATA& record) {
        HI_FILEDATA_CALLBACK callback;
        void* context;
        {
            std::lock_guard lock(open->mutex);
            if (open->download.stop) return false;
            callback = open->fileCallback;
            context = open->fileContext;
        }
        if (callback) callback(context, &record);
        return true;
    };
    // With a file of 5000 bytes and a start offset of 5000, one record of length 0 and total 5000
    // goes out, followed by the end record.
    if (offset >= plan.endAt) {
        // Nothing to send: the caller still learns the file's size.
        HI_DOWNLOAD_DATA empty{0, total, const_cast<unsigned char*>(content.data())};
        if (!deliver(empty)) return;
    }
    // Sends pieces of at most 32768 bytes that point straight into the content. For 70000 bytes
    // from offset 0 they are 32768, 32768 and 4464 long; total stays 70000 in each, also when the
    // transfer starts at a later offset.
    for (std::size_t at = offset; at < plan.endAt;) {
        const std::size_t n = std::min(kPiece, plan.endAt - at);
        HI_DOWNLOAD_DATA record{std::int32_t(n), total, const_cast<unsigned char*>(content.data() + at)};
        if (!deliver(record)) return;
        at += n;
    }
    HI_DOWNLOAD_DATA end{-1, -3, nullptr};
    {
        // Cleared before the end record is sent, so another thread that reacts to that record
        // isn't refused because a download is running. It waits in JoinIfOther until the callback
        // returns. After a stop, deliver holds the end record back.
        std::lock_guard lock(open->mutex);
        open->download.running = false;
    }
    deliver(end);
}

}  // namespace

}  // namespace outside::dvr

using namespace outside::dvr;

extern "C" {

HI_HANDLE HI_DVR_NET_Open_Device(const char* host, int port, int port2, const char* user,
                                 const char* password, uint32_t* deviceKind, uint32_t* modelCode,
                                 uint32_t* third, int reserved, const char* relayHost, int relayPort,
                                 int useRelay) {
    // The log line carries the user name but not the password.
    LogCall("HI_DVR_NET_Open_Device", Text(host), port, port2, Text(user), reserved, Text(relayHost),
            relayPort, useRelay);
    if (!host || !user || !password) return 0;
    auto device = FindDevice(host, port);
    // The relay is tried only when the direct lookup fails, useRelay is exactly 1 and host:port is
    // registered as a transfer service. The device is then looked up under the relay address
    // instead.
    if (!device && useRelay == 1 && relayHost && IsTransferService(host, port))
        device = FindDevice(relayHost, relayPort);
    if (!device || device->Family() != DvrFamily::Brax) return 0;
    DvrIdentity identity;
    // Login comes before a handle is assigned, so a refused login leaves nothing in the table.
    // Every failure returns 0 and leaves the output values unwritten.
    if (device->Login(user, password, identity) != 0) return 0;
    auto open = std::make_shared<OpenDevice>();
    open->device = device;
    open->identity = identity;
    {
        std::lock_guard lock(HandlesMutex());
        open->handle = g_nextHandle++;
        Handles()[open->handle] = open;
    }
    if (deviceKind) *deviceKind = identity.deviceKind;
    if (modelCode) *modelCode = identity.modelCode;
    if (third) *third = identity.third;
    return open->handle;
}

int HI_DVR_NET_Close_Device(HI_HANDLE handle) {
    LogCall("HI_DVR_NET_Close_Device", handle);
    std::shared_ptr<OpenDevice> open;
    {
        std::lock_guard lock(HandlesMutex());
        const auto it = Handles().find(handle);
        if (it == Handles().end()) return int(HI_ERR_NO_DEVICE);
        open = it->second;
        // The handle leaves the table first, so new calls on it get HI_ERR_NO_DEVICE while the
        // workers are being stopped.
        Handles().erase(it);
    }
    for (int ch = 0; ch < kMaxChannels; ++ch) {
        StopWorker(*open, open->live[ch]);
        JoinIfOther(open->live[ch]);
        open->device->StopLive(ch);
    }
    StopWorker(*open, open->download);
    JoinIfOther(open->download);
    return 0;
}

// Only checks the handle; text and value go to the log and nowhere else.
int HI_DVR_NET_SetTransfer(HI_HANDLE handle, const char* text, long value) {
    LogCall("HI_DVR_NET_SetTransfer", handle, Text(text), value);
    return Lookup(handle) ? 0 : int(HI_ERR_NO_DEVICE);
}

int HI_DVR_NET_SetRealDataCallBack(HI_HANDLE handle, int channel, void* context,
                                   HI_REALDATA_CALLBACK callback) {
    LogCall("HI_DVR_NET_SetRealDataCallBack", handle, channel, context ? "context" : "null",
            callback ? "callback" : "null");
    auto open = Lookup(handle);
    if (!open) return int(HI_ERR_NO_DEVICE);
    if (channel < 0 || channel >= kMaxChannels) return int(HI_ERR_BAD_ARGUMENT);
    // The pair is replaced under the lock, so LiveLoop never combines a new callback with an old
    // context. A piece already being read still goes to the previous callback. With a null
    // callback the stream is read on but not delivered.
    std::lock_guard lock(open->mutex);
    open->liveCallback[channel] = callback;
    open->liveContext[channel] = context;
    return 0;
}

int HI_DVR_NET_StartRealAV(HI_HANDLE handle, int one, int channel, int r1, int r2, int r3,
                           int streamArgument, const char* user, const char* password) {
    LogCall("HI_DVR_NET_StartRealAV", handle, one, channel, r1, r2, r3, streamArgument, Text(user));
    (void)password;
    auto open = Lookup(handle);
    if (!open) return int(HI_ERR_NO_DEVICE);
    // Limited by the device's channel count and by the size of the per-channel arrays, whichever
    // is smaller.
    if (channel < 0 || channel >= std::min(kMaxChannels, open->device->ChannelCount()))
        return int(HI_ERR_BAD_ARGUMENT);
    Worker& worker = open->live[channel];
    {
        std::lock_guard lock(open->mutex);
        if (worker.running && !worker.stop) return int(HI_ERR_ALREADY_STARTED);
    }
    // Collects a thread that ended after a lost stream or was stopped from its own callback. This
    // happens outside the lock, since that thread may need the mutex to finish.
    JoinIfOther(worker);
    // Assigning to a std::thread that is still joinable would terminate the process.
    if (worker.thread.joinable()) return int(HI_ERR_FAILED);  // asked from its own, ending thread
    const int result = open->device->StartLive(channel);
    if (result != 0) return result;
    std::lock_guard lock(open->mutex);
    // StopWorker leaves stop set, so it must be reset or the new loop would return at once. The
    // lock is held while the thread is created, so LiveLoop can't pass its first check before
    // worker.thread is stored.
    worker.stop = false;
    worker.running = true;
    worker.thread = std::thread(LiveLoop, open, channel);
    return 0;
}

int HI_DVR_NET_StopRealAV(HI_HANDLE handle, int channel) {
    LogCall("HI_DVR_NET_StopRealAV", handle, channel);
    auto open = Lookup(handle);
    if (!open) return int(HI_ERR_NO_DEVICE);
    if (channel < 0 || channel >= kMaxChannels) return int(HI_ERR_BAD_ARGUMENT);
    // The worker is stopped before the device's stream, so no read is under way when StopLive
    // runs, unless the call comes from the channel's own callback.
    StopWorker(*open, open->live[channel]);
    open->device->StopLive(channel);
    return 0;
}

int HI_DVR_NET_OpenStreamSound(HI_HANDLE handle, int channel) {
    LogCall("HI_DVR_NET_OpenStreamSound", handle, channel);
    auto open = Lookup(handle);
    return open ? open->device->OpenSound(channel) : int(HI_ERR_NO_DEVICE);
}

int HI_DVR_NET_PZTAction(HI_HANDLE handle, HI_PTZ_ACTION* action, int channel, int reserved) {
    // Checked before logging, because the log line reads the action's fields.
    if (!action) return int(HI_ERR_BAD_ARGUMENT);
    LogCall("HI_DVR_NET_PZTAction", handle, action->action, action->value, action->reserved[0],
            action->reserved[1], action->reserved[2], channel, reserved);
    auto open = Lookup(handle);
    return open ? open->device->Ptz(channel, action->action, action->value) : int(HI_ERR_NO_DEVICE);
}

int HI_DVR_NET_GetState(HI_HANDLE handle, uint8_t state[8]) {
    LogCall("HI_DVR_NET_GetState", handle);
    auto open = Lookup(handle);
    if (!open || !state) return int(HI_ERR_NO_DEVICE);
    return open->device->GetState(state);
}

int HI_DVR_NET_GetVideoFileCalendar(HI_HANDLE handle, HI_DATE7 date, int reserved, uint32_t* dayMask) {
    // The byte-sized fields are cast to int because a stream would print them as characters. The
    // reserved bytes are combined with OR into one number, which is 0 only if all five are 0.
    LogCall("HI_DVR_NET_GetVideoFileCalendar", handle, int(date.year), int(date.month),
            int(date.reserved[0] | date.reserved[1] | date.reserved[2] | date.reserved[3] |
                date.reserved[4]),
            reserved);
    auto open = Lookup(handle);
    if (!open || !dayMask) return int(HI_ERR_NO_DEVICE);
    if (date.month < 1 || date.month > 12) return int(HI_ERR_BAD_ARGUMENT);
    // The year byte counts from 2000, so 24 asks the device for 2024; the month is passed on as 1
    // to 12.
    return open->device->Calendar(2000 + date.year, date.month, *dayMask);
}

int HI_DVR_NET_SearchAVFileList(HI_HANDLE handle, uint32_t channelMask, HI_SEARCH_TIME* start,
                                HI_SEARCH_TIME* end, int r1, int r2, int kind,
                                HI_SEARCH_RESULT* result) {
    if (!start || !end || !result) return int(HI_ERR_BAD_ARGUMENT);
    LogCall("HI_DVR_NET_SearchAVFileList", handle, channelMask, start->year, start->month, start->day,
            start->hour, start->minute, start->second, end->hour, end->minute, end->second, r1, r2,
            kind);
    auto open = Lookup(handle);
    if (!open) return int(HI_ERR_NO_DEVICE);
    // The search fills a local list without the lock. If it fails, the entries of the previous
    // search and the caller's result stay as they were.
    std::vector<HI_SEARCH_ENTRY> entries;
    const int error = open->device->Search(channelMask, *start, *end, entries);
    if (error != 0) return error;
    std::lock_guard lock(open->mutex);
    open->searchEntries = std::move(entries);
    result->count = std::int32_t(open->searchEntries.size());
    // The result points into the handle's own list, so the caller must copy what it needs before
    // the next search on this handle or before closing it. With no matches the pointer is null and
    // count is 0.
    result->entries = open->searchEntries.empty() ? nullptr : open->searchEntries.data();
    return 0;
}

int HI_DVR_NET_SetFileDataCallBackVMS(HI_HANDLE handle, void* context, HI_FILEDATA_CALLBACK callback) {
    LogCall("HI_DVR_NET_SetFileDataCallBackVMS", handle, context ? "context" : "null",
            callback ? "callback" : "null");
    auto open = Lookup(handle);
    if (!open) return int(HI_ERR_NO_DEVICE);
    std::lock_guard lock(open->mutex);
    open->fileCallback = callback;
    open->fileContext = context;
    return 0;
}

int HI_DVR_NET_VodDownloadClipVMS(HI_HANDLE handle, const char* fileName, int r1, int r2, int r3,
                                  uint32_t startOffset) {
    LogCall("HI_DVR_NET_VodDownloadClipVMS", handle, Text(fileName), r1, r2, r3, startOffset);
    auto open = Lookup(handle);
    if (!open) return int(HI_ERR_NO_DEVICE);
    if (!fileName) return int(HI_ERR_BAD_ARGUMENT);
    {
        std::lock_guard lock(open->mutex);
        if (open->download.running && !open->download.stop) return int(HI_ERR_FAILED);
    }
    // As with live streams, a finished thread is joined before its slot is reused. A download
    // callback can't start the next download itself: its own thread is still joinable, so the call
    // returns HI_ERR_FAILED.
    JoinIfOther(open->download);
    if (open->download.thread.joinable()) return int(HI_ERR_FAILED);
    DvrTransferPlan plan;
    const int error = open->device->BeginTransfer(fileName, startOffset, plan);
    if (error != 0) return error;
    if (!plan.content) return int(HI_ERR_BAD_ARGUMENT);
    // An offset at or past the end sends nothing but the file's size.
    plan.endAt = std::min<std::size_t>(plan.endAt, plan.content->size());
    std::lock_guard lock(open->mutex);
    open->download.stop = false;
    open->download.running = true;
    open->download.thread = std::thread(DownloadLoop, open, plan, std::size_t(startOffset));
    return 0;
}

int HI_DVR_NET_StopDownLoadVideoFile(HI_HANDLE handle) {
    LogCall("HI_DVR_NET_StopDownLoadVideoFile", handle);
    auto open = Lookup(handle);
    if (!open) return int(HI_ERR_NO_DEVICE);
    // When called from a thread other than the download's, no further file callback comes after
    // this returns, and no end record is sent.
    StopWorker(*open, open->download);
    return 0;
}

int HI_DVR_NET_GetAllConfigParaEx(HI_HANDLE handle, HI_CONFIG_QUERY* query) {
    LogCall("HI_DVR_NET_GetAllConfigParaEx", handle);
    auto open = Lookup(handle);
    if (!open || !query) return int(HI_ERR_NO_DEVICE);
    std::vector<std::uint8_t> record;
    const int error = open->device->Configuration(record);
    if (error != 0) return error;
    std::lock_guard lock(open->mutex);
    // Kept in the handle so that query->data stays valid after the call. The next successful query
    // on the same handle replaces the buffer.
    open->configuration = std::move(record);
    query->size = std::uint32_t(open->configuration.size());
    query->data = open->configuration.data();
    return 0;
}

// The array size in the parameter is not enforced by the language: the function receives a plain
// pointer, so the caller must provide HI_SYSTEM_ATTR_SIZE bytes.
int HI_SRDK_SYS_GetSystemAttr(HI_HANDLE handle, uint8_t attributes[HI_SYSTEM_ATTR_SIZE]) {
    LogCall("HI_SRDK_SYS_GetSystemAttr", handle);
    auto open = Lookup(handle);
    if (!open || !attributes) return int(HI_ERR_NO_DEVICE);
    return open->device->SystemAttributes(attributes);
}

}  // extern "C"
