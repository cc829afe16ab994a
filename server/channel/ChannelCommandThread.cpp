/*
 * Runs one camera's settings commands on a background thread, one at a time, with a loop chosen by
 * camera kind. A caller edits the shared settings cache, queues a command code, and later gets a
 * message carrying that command's number if the command succeeded. Each exchange works on a copy
 * of the cache taken under the mutex, so no lock is held while the camera is talked to. There is a
 * single pending slot, not a queue: a newer command replaces an older one. Failed or replaced
 * commands post no reply, so callers must not wait for one unconditionally.
 */
#include "server/channel/ChannelCommandThread.h"

#include "platform/FixedText.h"

namespace server {

namespace {

// CutLength picks the cut position, which may depend on the text as well as on the limit.
std::string Cut(const std::string& text, std::size_t length) {
    return text.substr(0, platform::FixedText::CutLength(text, length));
}

}  // namespace

// Any callback in the host may be empty; each use tests for that first and falls back or fails the
// command.
CChannelCommandThread::CChannelCommandThread(Host host) : host_(std::move(host)) {}

// The loop uses this object's members, so the thread has to be joined before they are destroyed.
CChannelCommandThread::~CChannelCommandThread() { Stop(); }

// Restarts cleanly: the old thread is joined first, because assigning to a std::thread that is
// still joinable terminates the process.
void CChannelCommandThread::Start(std::int32_t cameraKind) {
    Stop();
    void (CChannelCommandThread::*loop)() = nullptr;
    switch (cameraKind) {
    case 0:
    case 2:
        loop = &CChannelCommandThread::ConsoleLoop;
        break;
    case 1:
        loop = &CChannelCommandThread::StarDotLoop;
        break;
    case 4:
    case 6:
        loop = &CChannelCommandThread::DvrLoop;
        break;
    default:
        return;  // capture cards and other kinds take no commands
    }
    {
        std::lock_guard lock(mutex_);
        // Both flags are set before the thread exists. With running_ still false the loop would
        // return at once, and with signalled_ left true by Stop() it would run the stale pending
        // command.
        running_ = true;
        signalled_ = false;
    }
    thread_ = std::thread(loop, this);
}

// Clearing running_ and notifying ends a waiting loop; closing the connections is meant to end one
// that is busy with a camera. It joins, so it must not be called from the command thread itself,
// host callbacks included. Calling it again, or without a thread, does no harm.
void CChannelCommandThread::Stop() {
    {
        std::lock_guard lock(mutex_);
        running_ = false;
        signalled_ = true;
    }
    wake_.notify_all();
    console_.Close();
    starDot_.Close();
    if (thread_.joinable()) thread_.join();
}

bool CChannelCommandThread::Running() const {
    std::lock_guard lock(mutex_);
    return running_;
}

// Returns the number the reply will carry, or 0 when there is no camera address and nothing was
// queued. Only the code is stored, not the settings: the command uses the cache as it stands when
// it runs, so edit the cache before queuing.
std::uint64_t CChannelCommandThread::QueueCommand(std::int32_t code, platform::WindowId replyTo) {
    if (!host_.account || host_.account().host.empty()) return 0;
    // The running exchange fails at once and posts nothing.
    console_.Close();
    starDot_.Close();
    std::uint64_t number = 0;
    {
        std::lock_guard lock(mutex_);
        number = ++lastNumber_;
        pending_ = {code, replyTo, number};
        signalled_ = true;
    }
    wake_.notify_all();
    return number;
}

ChannelSettingsCache CChannelCommandThread::Settings() const {
    std::lock_guard lock(mutex_);
    return settings_;
}

// Counting the edit makes a camera read already under way discard its result instead of
// overwriting these values.
void CChannelCommandThread::SetSettings(const ChannelSettingsCache& settings) {
    std::lock_guard lock(mutex_);
    settings_ = settings;
    ++edits_;
}

// The edit runs with the mutex held, so it should be short: the command thread and other readers
// of the settings wait for it.
void CChannelCommandThread::EditSettings(const std::function<void(ChannelSettingsCache&)>& edit) {
    std::lock_guard lock(mutex_);
    edit(settings_);
    ++edits_;
}

// The copy and the edit count are taken under one lock so that they belong together; StoreRead()
// later compares that count.
ChannelSettingsCache CChannelCommandThread::SettingsForExchange(std::uint64_t& edits) const {
    std::lock_guard lock(mutex_);
    edits = edits_;
    return settings_;
}

// Stores a read only if nobody edited the cache meanwhile. For example, a read starts at count 4
// and a page edit makes it 5: the read is dropped, false is returned, no reply is posted and the
// edit survives.
bool CChannelCommandThread::StoreRead(const ChannelSettingsCache& s, std::uint64_t edits, bool starDot) {
    std::lock_guard lock(mutex_);
    if (edits != edits_) return false;
    if (starDot) {
        settings_.starDotInfo = s.starDotInfo;
        settings_.starDotImage = s.starDotImage;
        settings_.starDotNetwork = s.starDotNetwork;
        return true;
    }
    // The record and PTZ settings are left out because they come from the store, not from the
    // camera. Records this command did not read still hold their snapshot values.
    settings_.image = s.image;
    settings_.status = s.status;
    settings_.audioVideo = s.audioVideo;
    settings_.network = s.network;
    settings_.pppoe = s.pppoe;
    settings_.ddns = s.ddns;
    settings_.ftp = s.ftp;
    settings_.smtp = s.smtp;
    settings_.motion = s.motion;
    return true;
}

// Blocks until a command or a stop arrives; false means the loop must end. If commands 7 and 8 are
// queued before the thread wakes, only 8 is seen.
bool CChannelCommandThread::WaitForCommand(Pending& pending) {
    std::unique_lock lock(mutex_);
    wake_.wait(lock, [this] { return signalled_ || !running_; });
    // Tested before the pending command, as Stop() also sets signalled_ and a stop must not run an
    // old command.
    if (!running_) return false;
    signalled_ = false;
    pending = pending_;
    return true;
}

// WaitForCommand() cleared signalled_, so finding it set again means a newer command or a stop
// came in during this one.
bool CChannelCommandThread::StillNewest() const {
    std::lock_guard lock(mutex_);
    return !signalled_ && running_;
}

void CChannelCommandThread::Reply(const Pending& pending) const {
    if (!StillNewest()) return;  // a newer command replaced this one
    const platform::WindowId sender = host_.replySender ? host_.replySender() : platform::kNoWindow;
    platform::PostMessage(pending.replyTo, platform::Message(kMsgChannelReply, sender, 1,
                                                             platform::MessagePayload::Of(ChannelReply{pending.number})));
}

// The return value tells whether the code was a store command at all; ok tells whether it
// succeeded. The loops need both: false sends the code on to the camera, while a failed save ends
// there without a reply.
bool CChannelCommandThread::RunStoreCommand(std::int32_t code, bool& ok) {
    switch (static_cast<ChannelCommand>(code)) {
    case ChannelCommand::RefreshRecordSettings: {
        // Fetched before the lock is taken, since Settings() locks the same mutex and the store
        // should not hold up other users of the cache. Without a callback the cached values are
        // kept and marked valid.
        ChannelRecordSettings stored = host_.storedRecordSettings ? host_.storedRecordSettings() : Settings().record;
        stored.valid = true;
        std::lock_guard lock(mutex_);
        settings_.record = stored;
        ok = true;
        return true;
    }
    case ChannelCommand::RefreshPTZSettings: {
        ChannelPtzSettings stored = host_.storedPtzSettings ? host_.storedPtzSettings() : Settings().ptz;
        stored.valid = true;
        std::lock_guard lock(mutex_);
        settings_.ptz = stored;
        ok = true;
        return true;
    }
    case ChannelCommand::SaveRecordSettings:
        ok = host_.saveRecordSettings && host_.saveRecordSettings(Settings().record);
        return true;
    case ChannelCommand::SavePTZSettings:
        ok = host_.savePtzSettings && host_.savePtzSettings(Settings().ptz);
        return true;
    default:
        return false;
    }
}

// Each command gets its own connection, closed at the top of the next pass whichever way the last
// one ended. A failed connect or login drops the command without a retry.
void CChannelCommandThread::ConsoleLoop() {
    Pending pending;
    for (;;) {
        console_.Close();
        if (!WaitForCommand(pending)) return;
        // Saving settings to the store needs no camera.
        bool ok = false;
        if (RunStoreCommand(pending.code, ok)) {
            if (ok) Reply(pending);
            continue;
        }
        const ChannelAccount account = host_.account ? host_.account() : ChannelAccount{};
        if (!console_.ConnectHost(account.host, account.port, kConnectSeconds)) continue;
        if (!console_.Login(Cut(account.user, kAccountText), Cut(account.password, kAccountText))) continue;
        if (RunConsoleCommand(pending.code)) Reply(pending);
    }
}

// Passes the result through, so a failed write also posts no reply. The member pointer selects the
// one record to invalidate: a failed ApplyFTP marks ftp and leaves the other records alone.
template <class Record>
bool CChannelCommandThread::Written(bool ok, Record ChannelSettingsCache::*record) {
    // A write that failed part-way leaves the camera with values the cache
    // cannot tell: the next show reads them back.
    if (!ok) {
        std::lock_guard lock(mutex_);
        (settings_.*record).valid = false;
    }
    return ok;
}

// Reads fill the local copy and break to the common store step at the end; writes send values from
// the copy and return directly, as they have nothing to store.
bool CChannelCommandThread::RunConsoleCommand(std::int32_t code) {
    std::uint64_t edits = 0;
    ChannelSettingsCache s = SettingsForExchange(edits);
    bool ok = false;
    switch (static_cast<ChannelCommand>(code)) {
    case ChannelCommand::ReadImage:
        ok = console_.GetImageSettings(s.image);
        break;
    case ChannelCommand::SetResolution:
        return console_.SetResolution(s.image.resolution);
    case ChannelCommand::SetBrightness:
        return console_.SetBrightness(s.image.brightness);
    case ChannelCommand::SetContrast:
        return console_.SetContrast(s.image.contrast);
    case ChannelCommand::SetSaturation:
        return console_.SetSaturation(s.image.saturation);
    case ChannelCommand::SetHue:
        return console_.SetHue(s.image.hue);
    case ChannelCommand::SetAudio:
        return console_.SetAudioVolume(s.image.audioVolume);
    case ChannelCommand::ReadStatus:
        ok = console_.QueryVersion(s.status);
        break;
    case ChannelCommand::ReadAVSettings:
        ok = console_.GetAVSettings(s.audioVideo);
        break;
    case ChannelCommand::ReadNetwork:
        ok = console_.GetNetwork(s.network);
        break;
    case ChannelCommand::ReadPPPoE:
        ok = console_.GetPPPoE(s.pppoe);
        break;
    case ChannelCommand::ReadDDNS:
        ok = console_.GetDDNS(s.ddns);
        break;
    case ChannelCommand::ApplyAVSettings:
        return Written(console_.SetAVSettings(s.audioVideo), &ChannelSettingsCache::audioVideo);
    case ChannelCommand::ApplyNetwork:
        return Written(console_.SetNetwork(s.network), &ChannelSettingsCache::network);  // the camera restarts
    case ChannelCommand::ApplyPPPoE:
        return Written(console_.SetPPPoE(s.pppoe), &ChannelSettingsCache::pppoe);
    case ChannelCommand::ApplyDDNS:
        return Written(console_.SetDDNS(s.ddns), &ChannelSettingsCache::ddns);
    case ChannelCommand::UpdateDDNS:
        return console_.UpdateDDNS();
    case ChannelCommand::ReadFTP:
        ok = console_.GetFTP(s.ftp);
        break;
    case ChannelCommand::ReadSMTP:
        ok = console_.GetSMTP(s.smtp);
        break;
    case ChannelCommand::ReadMotion:
        ok = console_.GetMotion(s.motion);
        break;
    case ChannelCommand::ApplyFTP:
        return Written(console_.SetFTP(s.ftp), &ChannelSettingsCache::ftp);
    case ChannelCommand::ApplySMTP:
        return Written(console_.SetSMTP(s.smtp), &ChannelSettingsCache::smtp);
    case ChannelCommand::ApplyMotion:
        return console_.SetMotion(s.motion);
    default:
        return false;  // no action: no reply
    }
    if (!ok) return false;  // the cache keeps its old values
    return StoreRead(s, edits, false);
}

// Same cycle as ConsoleLoop(), except that the account is only handed over after connecting, with
// no login result to test.
void CChannelCommandThread::StarDotLoop() {
    Pending pending;
    for (;;) {
        starDot_.Close();
        if (!WaitForCommand(pending)) return;
        bool ok = false;
        if (RunStoreCommand(pending.code, ok)) {
            if (ok) Reply(pending);
            continue;
        }
        const ChannelAccount account = host_.account ? host_.account() : ChannelAccount{};
        if (!starDot_.ConnectHost(account.host, account.port, kConnectSeconds)) continue;
        starDot_.SetAccount(Cut(account.user, kAccountText), Cut(account.password, kAccountText));
        if (RunStarDotCommand(pending.code)) Reply(pending);
    }
}

bool CChannelCommandThread::RunStarDotCommand(std::int32_t code) {
    std::uint64_t edits = 0;
    ChannelSettingsCache s = SettingsForExchange(edits);
    bool ok = false;
    switch (static_cast<ChannelCommand>(code)) {
    case ChannelCommand::ReadStatus:
        ok = starDot_.GetInfo(s.starDotInfo);
        break;
    case ChannelCommand::ReadAVSettings:
        ok = starDot_.GetResolution(s.starDotImage);
        // The rate comes from the channel, not the camera. Setting it after a failed read is
        // harmless, because the copy is then discarded.
        s.starDotImage.frameRate = host_.frameRate ? host_.frameRate() : 0;
        break;
    case ChannelCommand::ReadNetwork:
        ok = starDot_.GetNetwork(s.starDotNetwork);
        break;
    case ChannelCommand::ApplyAVSettings: {
        ok = starDot_.SetResolution(s.starDotImage);
        // The frame rate is the channel's own: it changes even when the
        // camera refused the resolution.
        const std::int32_t current = host_.frameRate ? host_.frameRate() : 0;
        // With 15 in the cache and the channel at 10, the callback gets 15, even if ok is false;
        // equal rates skip it. It runs on the command thread, and the reply still depends on the
        // resolution alone.
        if (s.starDotImage.frameRate != current && host_.frameRateChanged) {
            host_.frameRateChanged(s.starDotImage.frameRate);
        }
        return ok;
    }
    case ChannelCommand::ApplyNetwork:
        return starDot_.SetNetwork(s.starDotNetwork);
    default:
        return false;
    }
    if (!ok) return false;
    return StoreRead(s, edits, true);
}

void CChannelCommandThread::DvrLoop() {
    Pending pending;
    // A DVR channel takes no camera commands, but its record and PTZ
    // settings are saved like any other camera's.
    while (WaitForCommand(pending)) {
        bool ok = false;
        // Codes that are not store commands are consumed here without a reply.
        if (RunStoreCommand(pending.code, ok) && ok) Reply(pending);
    }
}

}  // namespace server
