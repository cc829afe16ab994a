#include "devices/dravon/DvrServerPlaySession.h"

#include "devices/dravon/DvrDevice.h"
#include "devices/dravon/DvrDeviceLink.h"
#include "devices/dravon/DvrLocalCopy.h"
#include "devices/dravon/DvrPlayer.h"
#include "devices/dravon/DvrRules.h"
#include "devices/dravon/DvrSessionFactory.h"

namespace dravon {

namespace {
CDvrPlaybackControl::Options ServerOptions(const CDvrPlayer& player) {
    CDvrPlaybackControl::Options options;
    options.parent = player.Settings().parent;
    options.control = player.Settings().window;
    return options;
}
}  // namespace

std::unique_ptr<CDvrSession> MakeDvrServerPlaySession(CDvrPlayer& player) {
    return std::make_unique<CDvrServerPlaySession>(player);
}

CDvrServerPlaySession::CDvrServerPlaySession(CDvrPlayer& player)
    : CDvrSession(player),
      playback_(ServerOptions(player)),
      fetch_(DvrServerFetchHooks{[this](std::int64_t perMille) { playback_.PostLength(perMille); },
                                 [this](const std::string& localPath, std::int64_t total) {
                                     // The local copy plays while it grows, unless the host only downloads.
                                     if (Link() && Link()->HasDownloadTarget()) return;
                                     // The hook comes again after a retry, so the playback of the
                                     // earlier attempt is ended before the file is set anew.
                                     playback_.StopPlayback();
                                     playback_.SetFile(localPath, total, source_.recordPath, -1);
                                     playback_.Play();
                                 }},
             *player.Settings().waits) {}

CDvrServerPlaySession::~CDvrServerPlaySession() {
    // The worker has to be joined while source_, playback_ and fetch_ still exist. The base
    // destructor runs after they are gone and would no longer reach this class's Wake.
    CDvrServerPlaySession::Stop();
}

void CDvrServerPlaySession::Parse() {
    source_ = ParseDvrSource(player_.Source(), DvrSourceWord::Rmtp, player_.Settings().deviceType);
}

bool CDvrServerPlaySession::Start() {
    Stop();
    Parse();
    runEnded_ = false;
    return StartWorker();
}

void CDvrServerPlaySession::Wake() {
    // A worker in a receive ends at once; one in the retry wait too.
    fetch_.Stop();
    CDvrSession::Wake();
}

bool CDvrServerPlaySession::Stop(int waitMs) {
    // The worker goes first; its play hook could otherwise start the playback again after it was
    // stopped here.
    const bool inTime = CDvrSession::Stop(waitMs);
    playback_.StopPlayback();
    return inTime;
}

std::string CDvrServerPlaySession::LocalPath() const {
    std::lock_guard lock(localLock_);
    return localPath_;
}

int CDvrServerPlaySession::Run() {
    // The destructor sets the flag on every way out of Run, early returns included.
    struct Ended {
        std::atomic<bool>& flag;
        ~Ended() { flag = true; }
    } ended{runEnded_};
    lastOutcome_ = CDvrServerFetch::Outcome::Stopped;
    if (!source_.valid || source_.recordPath == kIdlePath) return 0;
    const DvrWindowSettings& settings = player_.Settings();
    std::string local;
    // A download target names the local file itself; without one, the path is built from the
    // download folder, host, port and record name.
    if (Link() && Link()->HasDownloadTarget()) {
        local = LocalCopyPath(Link()->DownloadTarget(), settings.fileType);
    } else if (const auto path = DownloadLocalPath(settings.downloadFolder, source_.host, source_.port,
                                                   source_.recordPath, settings.fileType)) {
        local = *path;
    }
    {
        std::lock_guard lock(localLock_);
        localPath_ = local;
    }
    // A record path whose name cannot be a local file is refused: nothing is fetched.
    if (local.empty()) return 0;
    // Reset clears the fetch's stop flag and could wipe out a stop that has just come, so
    // Running() is tested after it. A later stop sets the flag again and ends the fetch.
    fetch_.Reset();
    if (!Running()) return 0;  // a stop that came before the reset
    fetch_.Set(source_.host, source_.port, source_.recordPath, local, settings.fileType, source_.channel);
    fetch_.SetAccount(player_.User(), player_.Password());
    lastOutcome_ = fetch_.Run();
    return 0;
}

bool CDvrServerPlaySession::ToDownLoadFile(const std::string& remote, const std::string& local) {
    // The link is made by Start, so this fails on a session that was never started.
    if (!Link()) return false;
    player_.SetSource(remote);
    Link()->SetDownloadTarget(local);
    // The worker reads the source; it is stopped (joined) before the new one is parsed.
    Stop();
    Parse();
    runEnded_ = false;
    // The thread is started directly: StartWorker would make a new link and lose the download
    // target set above.
    return relay::CMyThread::Start();
}

int CDvrServerPlaySession::SnapShot(long, long, long, const std::string& path) {
    return playback_.SnapShot(path);
}

}  // namespace dravon
