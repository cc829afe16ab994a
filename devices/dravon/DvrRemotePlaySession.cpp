#include "devices/dravon/DvrRemotePlaySession.h"

#include <cstring>
#include <ctime>

#include "devices/dravon/DvrDevice.h"
#include "devices/dravon/DvrDeviceLink.h"
#include "devices/dravon/DvrLocalCopy.h"
#include "devices/dravon/DvrPlayer.h"
#include "devices/dravon/DvrRules.h"
#include "devices/dravon/DvrSessionFactory.h"
#include "outside/dvr/BraxDvrNet.h"

namespace dravon {

namespace {

// The length is not posted with each position here, because the download's progress hook posts it.
CDvrPlaybackControl::Options RemoteOptions(const CDvrPlayer& player) {
    CDvrPlaybackControl::Options options;
    options.parent = player.Settings().parent;
    options.control = player.Settings().window;
    return options;
}

void PostTo(const CDvrPlayer& player, std::uint32_t message, std::int64_t value) {
    const auto& settings = player.Settings();
    if (settings.parent != platform::kNoWindow)
        platform::PostMessage(settings.parent, platform::Message(message, settings.window, value));
}

// Seconds since 1970 of a local day's hour, minute and second.
std::int64_t LocalSeconds(const std::tm& day, int hour, int minute, int second) {
    std::tm at = day;
    at.tm_hour = hour;
    at.tm_min = minute;
    at.tm_sec = second;
    // The copied day carries the daylight saving flag of the start time. On a day when the clocks
    // change, other hours may need the other flag, so mktime decides afresh.
    at.tm_isdst = -1;
    return std::int64_t(std::mktime(&at));
}

}  // namespace

// The refusal hook compares its text with the one for 0 to get the number back, so the two texts
// must stay different.
const char* DownloadRefusalText(std::int64_t code) {
    return code == 0 ? "Other User Configuring..." : "Other user Downloading now";
}

std::unique_ptr<CDvrSession> MakeDvrRemotePlaySession(CDvrPlayer& player) {
    return std::make_unique<CDvrRemotePlaySession>(player);
}

// The hooks look up handle_ and playback_ when they are called, not here: the handle stays 0 until
// Run has opened the device.
CDvrRemotePlaySession::CDvrRemotePlaySession(CDvrPlayer& player)
    : CDvrSession(player),
      playback_(RemoteOptions(player)),
      download_(DvrDownloadHooks{[this] { return handle_.load(); },
                                 [this](std::int64_t perMille) { playback_.PostLength(perMille); },
                                 [this](const std::string& text) {
                                     // Shown by the window on its own thread.
                                     const auto& settings = player_.Settings();
                                     if (settings.window != platform::kNoWindow)
                                         platform::PostMessage(
                                             settings.window,
                                             platform::Message(kMsgDvrDownloadRefused, settings.window,
                                                               text == DownloadRefusalText(0) ? 0 : 1));
                                 }},
                *player.Settings().waits) {}

CDvrRemotePlaySession::~CDvrRemotePlaySession() {
    // Ends the worker, the decoder and the download while the members they use still exist. The
    // qualified name makes plain that a destructor runs this class's own version.
    CDvrRemotePlaySession::Stop();
}

bool CDvrRemotePlaySession::Start() {
    // A worker from an earlier start must be gone before source_, which it reads, is replaced.
    Stop();
    source_ = ParseDvrSource(player_.Source(), DvrSourceWord::Ldata, player_.Settings().deviceType);
    // A channel outside the DVR kind's range plays nothing.
    if (!source_.valid) return false;
    // Cleared before the worker starts; clearing it afterwards could wipe out the end of a very
    // quick run.
    runEnded_ = false;
    return StartWorker();
}

bool CDvrRemotePlaySession::Stop(int waitMs) {
    // The worker goes first, because a Run still under way could start a download or open the
    // decoder again after they were stopped.
    const bool inTime = CDvrSession::Stop(waitMs);
    StopPlayback();
    return inTime;
}

void CDvrRemotePlaySession::StopPlayback() {
    playback_.StopPlayback();
    download_.Stop();
}

std::map<int, CDvrRemotePlaySession::RecordFile> CDvrRemotePlaySession::Files() const {
    std::lock_guard lock(filesLock_);
    return files_;
}

int CDvrRemotePlaySession::CurrentFile() const {
    std::lock_guard lock(filesLock_);
    return current_;
}

// With files 0 (100 to 200) and 1 (300 to 400), time 150 gives 0, and 250 falls in the gap and
// gives 1. The end is exclusive, so 200 also gives 1, and 400 gives -1.
int CDvrRemotePlaySession::FileFor(const std::map<int, RecordFile>& files, std::int64_t time) {
    for (const auto& [index, file] : files) {
        if ((file.start <= time && time < file.end) || file.start > time) return index;
    }
    return -1;
}

int CDvrRemotePlaySession::Run() {
    // Sets the flag on every way out of Run, early returns included.
    struct Ended {
        std::atomic<bool>& flag;
        ~Ended() { flag = true; }
    } ended{runEnded_};
    CDvrDeviceLink* link = Link();
    if (!link) return 0;
    const DvrWindowSettings& settings = player_.Settings();
    link->ForgetDevice();
    link->SetHost(source_.host);
    link->SetPort(source_.port);
    link->SetUser(player_.User());
    link->SetPassword(player_.Password());
    link->SetRelayHost(settings.transferHost);
    link->SetRelayPort(settings.transferPort);
    {
        // Forgetting the current index matters on a restart: SelectFile ignores a file that is
        // already current, so the same file would not play again.
        std::lock_guard lock(filesLock_);
        files_.clear();
        current_ = -1;
    }
    CDvrDevice* device = link->Open();
    if (!device) return 0;
    // Published before any download starts, since the download's hook reads it.
    handle_ = device->Handle();

    if (link->HasDownloadTarget()) {
        std::string remote;
        {
            std::lock_guard lock(filesLock_);
            remote = remoteName_;
        }
        // Keeps a jump from another thread from changing the download while it is set up.
        std::lock_guard select(selectLock_);
        download_.Stop();
        download_.Set(remote, LocalCopyPath(link->DownloadTarget(), settings.fileType), settings.fileType,
                      source_.channel);
        // No search has run in this mode, so there is no size to give.
        download_.SetTotal(0);
        download_.Start();
        return 0;
    }

    // The record files of the start time's local day.
    const auto day = platform::Clock::LocalTime(std::time_t(source_.start));
    if (!day) return 0;
    // The month and year are already in the form the search takes, from 0 and from 1900, and go in
    // unchanged.
    HI_SEARCH_TIME from{0, 0, 0, day->tm_mday, day->tm_mon, day->tm_year, 0, 0, 0};
    HI_SEARCH_TIME to{59, 59, 23, day->tm_mday, day->tm_mon, day->tm_year, 0, 0, 0};
    HI_SEARCH_RESULT result{};
    if (HI_DVR_NET_SearchAVFileList(handle_, 1u << unsigned(source_.channel % 32), &from, &to, 0, 0, 3,
                                    &result) != 0)
        return 0;
    std::map<int, RecordFile> files;
    for (int i = 0; result.entries && i < result.count; ++i) {
        const HI_SEARCH_ENTRY& entry = result.entries[i];
        RecordFile file;
        file.start = LocalSeconds(*day, entry.startHour, entry.startMinute, entry.startSecond);
        file.end = LocalSeconds(*day, entry.endHour, entry.endMinute, entry.endSecond);
        file.size = entry.size;
        // Bounded by the field's size, in case the name fills it without a closing zero.
        file.name.assign(entry.name, strnlen(entry.name, sizeof entry.name));
        files[i] = file;
    }
    {
        std::lock_guard lock(filesLock_);
        files_ = std::move(files);
    }
    // Called after the block above has released filesLock_, which SelectFile takes itself; a
    // std::mutex cannot be locked twice by one thread.
    SelectFile(source_.start);
    return 0;
}

void CDvrRemotePlaySession::FileJump(std::int64_t time) {
    SelectFile(time);
}

void CDvrRemotePlaySession::SelectFile(std::int64_t time) {
    std::lock_guard select(selectLock_);
    // A copy, so the slow stop and start below run without filesLock_ and callers of Files or
    // CurrentFile need not wait for them.
    RecordFile chosen;
    {
        std::lock_guard lock(filesLock_);
        const int index = FileFor(files_, time);
        // With no matching file, or with the current one, whatever is playing is left alone.
        if (index < 0 || index == current_) return;
        current_ = index;
        chosen = files_.at(index);
        remoteName_ = chosen.name;
    }
    StopPlayback();
    PlayFile(chosen);
}

bool CDvrRemotePlaySession::PlayFile(const RecordFile& file) {
    const DvrWindowSettings& settings = player_.Settings();
    if (Link()) Link()->ClearDownloadTarget();
    // The download is set up and started before the decoder is given the same local path, together
    // with the full size, since the file is still growing.
    if (!playback_.DecoderOpen()) {
        const auto local = DownloadLocalPath(settings.downloadFolder, source_.host, source_.port, file.name,
                                             settings.fileType);
        // A name that cannot be a local file is refused: nothing is fetched.
        if (!local) return false;
        download_.Set(file.name, *local, settings.fileType, source_.channel);
        download_.SetTotal(file.size);
        if (!download_.Start()) return false;
        playback_.SetFile(*local, file.size, file.name, -1);
    }
    if (!playback_.Play()) return false;
    // Both times use the same message and are told apart by sign: a file from 1000 to 1600 posts
    // 1000, then -1600.
    PostTo(player_, kMsgPlaybackFileTimes, file.start);
    PostTo(player_, kMsgPlaybackFileTimes, -file.end);
    return true;
}

bool CDvrRemotePlaySession::ToDownLoadFile(const std::string& remote, const std::string& local) {
    if (!Link()) return false;
    // The worker may have opened its device and chosen a file already: it is
    // stopped first, since choosing a file clears the target and the name,
    // then starts again and, seeing the target, only downloads.
    CDvrSession::Stop();
    StopPlayback();
    {
        std::lock_guard lock(filesLock_);
        remoteName_ = remote;
    }
    Link()->SetDownloadTarget(local);
    runEnded_ = false;
    // Starts the thread alone: source_ stays as the last Start parsed it, so host, port and
    // channel are kept.
    return relay::CMyThread::Start();
}

int CDvrRemotePlaySession::SnapShot(long, long, long, const std::string& path) {
    return playback_.SnapShot(path);
}

}  // namespace dravon
