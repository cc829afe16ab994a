/*
 * Plays one camera's recordings through one of four controls: types 0 and 2 use the player, 1 the
 * Pelvane control, 3 the card and 4 to 6 the DVR. The recordedByServer_ flag decides whether
 * sources come from the record list or are built as device addresses. OpenFirstFile, JumpToTime
 * and PlayNextFile choose source_ and fileIndex_, and Play hands the source to the control and
 * notes the time range it covers. Play leaves a running control alone, so a new source takes
 * effect only once the old playback has stopped. Create must come first, as a control that is
 * absent is skipped.
 */
#include "client/playback/PlaybackChannel.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

#include "client/ClientSettings.h"
#include "client/playback/TimeBarMarks.h"

namespace client {

namespace {

// Text past 511 characters is cut off. Strings must be passed as C strings, because the arguments
// go straight to snprintf.
std::string Printf(const char* format, auto... args) {
    char text[512];
    std::snprintf(text, sizeof text, format, args...);
    return text;
}

std::string Trim(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

bool EndsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

// Waiting and the clock get defaults, so they can be called without a test. The other callbacks
// are optional and are tested where they are used. The DVR file range starts out empty, with both
// ends at the same moment.
CPlaybackChannel::CPlaybackChannel(Environment environment) : env_(std::move(environment)) {
    if (!env_.wait) env_.wait = [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
    if (!env_.now) env_.now = [] { return std::time(nullptr); };
    const std::time_t dvrInitial = CTimeBarMarks::DayStart(2000, 1, 1);
    dvrFileStart_ = dvrFileEnd_ = static_cast<std::int32_t>(dvrInitial);
}

CPlaybackChannel::~CPlaybackChannel() = default;

void CPlaybackChannel::Create(LiveControls controls) {
    controls_ = std::move(controls);
    controls_.trunix.reset();
    // A control that could not be made is reported once; its device types
    // stay inert (every call below checks for it).
    const auto missing = [this](const char* library) {
        if (env_.controlMissing) env_.controlMissing(library);
    };
    if (!controls_.player) missing("VidrelControl");
    if (!controls_.pelvane) missing("Pelvane");
    if (!controls_.card) missing("ZORCardControl");
    if (!controls_.dvr) missing("Dravon");
    if (auto* player = controls_.player.get()) {
        player->SetPlaybackLoop(0);
        player->SetEnableRescaleColor(0);
        player->SetStopState(0);
        player->ShowTime2(1, -200, 10, 255, 10);
        player->SetDisconnectionTimeOut(30000);
    }
    if (controls_.dvr) controls_.dvr->SetPBFileSavePath(env_.snapshotFolder);
    // Comes after the controls are in place, since it works through controls_ and would reach none
    // of the new ones earlier.
    EnableAudio(false);
}

void CPlaybackChannel::SetAccount(const std::string& user, const std::string& password) {
    user_ = user;
    password_ = password;
}

// Keeps a copy of the camera's data but clears its two channel pointers, so this copy does not
// refer to any channel.
void CPlaybackChannel::SetCamera(const ClientCameraRecord& camera) {
    camera_ = camera;
    camera_.liveChannel = nullptr;
    camera_.playbackChannel = nullptr;
}

void CPlaybackChannel::CtrlDevice(const std::string& command, const std::string& value) {
    if (controls_.player) controls_.player->CtrlDevice(command, value);
}

std::string CPlaybackChannel::GetDeviceRecordTypeList(int type, int from, int count) {
    return controls_.player ? controls_.player->GetDeviceRecordTypeList(type, from, count) : std::string();
}

// Types 0 and 1 count as server recordings whatever the flag says; types 2, 4 and 6 need the flag
// at 1. Types 3 and 5 never count. OpenFirstFile uses this to choose the source, and Play to
// choose the account.
bool CPlaybackChannel::OnServer() const {
    return deviceType_ == 0 || deviceType_ == 1 || (deviceType_ == 2 && recordedByServer_ == 1) ||
           ((deviceType_ == 4 || deviceType_ == 6) && recordedByServer_ == 1);
}

std::int32_t CPlaybackChannel::DayStart() const {
    return static_cast<std::int32_t>(CTimeBarMarks::DayStart(searchDay_.year, searchDay_.month, searchDay_.day));
}

std::int32_t CPlaybackChannel::DayEnd() const {
    return static_cast<std::int32_t>(CTimeBarMarks::DayEnd(searchDay_.year, searchDay_.month, searchDay_.day));
}

// Device recordings are addressed by channel and time span, joined by underscores: channel 3 from
// 1000 to 2000 ends in ldata3_1000_2000.v. Everything else uses the path stored in the entry.
std::string CPlaybackChannel::RecordSource(const common::RecordFileEntry& record) const {
    if (deviceType_ == 2 && recordedByServer_ == 0)
        return Printf("http://%s:%d/ldata%d_%d_%d.v", deviceHost_.c_str(), devicePort_, channelNumber_,
                      record.REC_StartTime, record.REC_EndTime);
    return record.REC_FilePath;
}

int CPlaybackChannel::DvrCalendar(int year, int month, int day, std::array<std::uint32_t, 3>& masks) {
    // Cleared before the control is looked for, so without a DVR control the caller gets 0 and
    // masks that mark no day.
    masks = {};
    if (!controls_.dvr) return 0;
    return controls_.dvr->GetVideoFileCalendar(year, month, day, masks);
}

// Covers a span rather than one listed file. Unlike RecordSource it separates the numbers with
// spaces, as in ldata3 1000 2000.v, so the two forms are not interchangeable.
std::string CPlaybackChannel::DaySource(std::int32_t from, std::int32_t to) const {
    return Printf("http://%s:%d/ldata%d %d %d.v", deviceHost_.c_str(), devicePort_, channelNumber_, from, to);
}

// Completes the address, splits it into host and port, and passes it to the control of the current
// type. The device type, account and channel number must be set before this, because they are read
// here and an unchanged address returns at once.
void CPlaybackChannel::SetSource(const std::string& address) {
    if (address == deviceAddress_) return;
    deviceAddress_ = address;
    if (deviceType_ == 0 || deviceType_ == 1) return;

    // With channel 2, the text cam:8080/ gains the scheme in front and vdata2.v behind, giving
    // host cam and port 8080. An address already ending in .v keeps its file name.
    std::string source = Trim(address);
    if (source.compare(0, 7, "http://") != 0) source = "http://" + source;
    if (EndsWith(source, "/"))
        source += Printf("vdata%d.v", channelNumber_);
    else if (!EndsWith(source, ".v"))
        source += Printf("/vdata%d.v", channelNumber_);

    const auto colon = source.rfind(':');
    std::string host;
    long port = 80;
    // Without a port, the last colon is the one in the scheme, at index 4. Only a colon further on
    // introduces a port; otherwise port 80 stands.
    if (colon != std::string::npos && colon >= 5) {
        const auto slash = source.find('/', colon);
        const std::string digits = source.substr(colon + 1, slash == std::string::npos ? std::string::npos : slash - colon - 1);
        char* end = nullptr;
        port = std::strtol(digits.c_str(), &end, 10);
        // Missing digits or trailing characters, as in 80a, become -1, so the range test below
        // turns them away together with numbers that are too large.
        if (digits.empty() || *end != '\0') port = -1;
        host = source.substr(7, colon > 7 ? colon - 7 : 0);
    } else {
        const auto slash = source.find('/', 7);
        host = source.substr(7, slash == std::string::npos ? std::string::npos : slash - 7);
    }
    // A port the 16-bit field cannot hold would wrap to another one: no
    // device source at all.
    if (port < 1 || port > 65535) {
        deviceSource_.clear();
        deviceHost_.clear();
        devicePort_ = 80;
        return;
    }
    deviceSource_ = source;
    deviceHost_ = host.substr(0, 31);
    devicePort_ = static_cast<int>(port);

    if (deviceType_ == 2 && controls_.player) {
        controls_.player->SetSource(deviceSource_);
        controls_.player->SetAccountsPassword(user_, password_);
    } else if (deviceType_ == 3 && controls_.card) {
        controls_.card->SetSource(deviceSource_);
        controls_.card->SetAccountsPassword(user_, password_);
    } else if (deviceType_ >= 4 && deviceType_ <= 6 && controls_.dvr) {
        // Types 4 to 6 become the control's own numbers 0 to 2; Play does the same conversion.
        controls_.dvr->SetDeviceType(deviceType_ - 4);
        controls_.dvr->SetSource(deviceSource_);
        controls_.dvr->SetAccountsPassword(user_, password_);
        controls_.dvr->SetSourceIPPortChn(deviceHost_, devicePort_, channelNumber_);
    }
}

// Without force, only a change of state does anything. With force, showing is applied again even
// when already shown, which picks up a changed device type, while hiding something already hidden
// still does nothing.
void CPlaybackChannel::ShowActive(bool show, bool force) {
    if (!force && shown_ == show) return;
    if (force && !show && !shown_) return;
    shown_ = show;
    if (!show) {
        if (controls_.player) {
            controls_.player->ShowOcx(0);
            controls_.player->Show(false);  // its window takes no input off the tile
        }
        if (controls_.pelvane) controls_.pelvane->Show(false);
        if (controls_.card) controls_.card->Show(false);
        if (controls_.dvr) controls_.dvr->Show(false);
        // With these flags down, IsAnyControlVisible is false, so the jump methods return early
        // and UpdateCurrentTime gives 0.
        playerShown_ = pelvaneShown_ = cardShown_ = dvrShown_ = false;
        return;
    }
    ShowOnly();
}

// Hides the controls of the other types as well as showing the right one. A flag is changed only
// if its control exists, so an absent control never counts as visible. Play calls this directly,
// and shown_ is not touched here.
void CPlaybackChannel::ShowOnly() {
    if (deviceType_ < 0 || deviceType_ > 6) return;
    const bool player = deviceType_ == 0 || deviceType_ == 2;
    if (controls_.player) {
        controls_.player->ShowOcx(player ? 1 : 0);
        controls_.player->Show(player);
        playerShown_ = player;
    }
    if (controls_.pelvane) {
        pelvaneShown_ = deviceType_ == 1;
        controls_.pelvane->Show(pelvaneShown_);
    }
    if (controls_.card) {
        cardShown_ = deviceType_ == 3;
        controls_.card->Show(cardShown_);
    }
    if (controls_.dvr) {
        dvrShown_ = deviceType_ >= 4;
        controls_.dvr->Show(dvrShown_);
    }
}

bool CPlaybackChannel::IsAnyControlVisible() const { return playerShown_ || pelvaneShown_ || cardShown_ || dvrShown_; }

void CPlaybackChannel::OpenFirstFile() {
    const bool needsList = deviceType_ == 0 || deviceType_ == 1 || deviceType_ == 2 ||
                           ((deviceType_ == 4 || deviceType_ == 6) && recordedByServer_ == 1);
    // Returns before Stop, so an empty list leaves the present playback running. It also guards
    // the front() call below, because each case that reads the list is included in needsList.
    if (needsList && records_.empty()) return;
    // Needed before Play, which would otherwise find the control running and ignore the new
    // source.
    Stop();
    fileIndex_ = 0;
    speed_ = 1;
    if (OnServer() || deviceType_ == 2) {
        source_ = RecordSource(records_.front());
    } else if (deviceType_ == 3 || (deviceType_ >= 4 && deviceType_ <= 6 && recordedByServer_ == 0)) {
        source_ = DaySource(DayStart(), DayEnd());
    }
    // Type 5 with the flag keeps its source text.
    Play();
}

// Called by Play just after a successful start, so the control is known to exist. A positive
// speed_ plays forward; otherwise its negated value is the rewind speed.
void CPlaybackChannel::ApplySpeedAfterStart(bool pelvane) {
    if (speed_ > 0) {
        if (pelvane)
            controls_.pelvane->FileForward(speed_);
        else
            controls_.player->FileForward(speed_);
        return;
    }
    // Reverse play begins at the file's last second.
    if (pelvane) {
        auto* p = controls_.pelvane.get();
        p->FilePause();
        const int length = p->GetFileRecTime();
        p->FileRewind(-speed_);
        // The jump counts from 0, so a file of 600 seconds starts its reverse play at 599. The
        // length is read first, and the whole change is made while paused.
        p->FileJump(length - 1);
        p->FileContinue();
    } else {
        auto* p = controls_.player.get();
        p->FilePause();
        const int length = p->GetFileRecTime("");
        p->FileRewind(-speed_);
        p->FileJump(length - 1);
        p->FileContinue();
    }
}

// Starts the control for the device type unless it already runs, which lets JumpToTime call this
// before every seek. The file range is updated only after a successful start. At the end state_
// records that playing was asked for, not that a control runs, so other methods also ask the
// control itself.
void CPlaybackChannel::Play() {
    const auto currentRecord = [this]() -> const common::RecordFileEntry* {
        // The index may lie outside a list that has since been replaced. The null result then
        // leaves the file range as it was.
        if (fileIndex_ < 0 || static_cast<std::size_t>(fileIndex_) >= records_.size()) return nullptr;
        return &records_[static_cast<std::size_t>(fileIndex_)];
    };
    bool showControl = true;
    if (deviceType_ == 0 || deviceType_ == 2) {
        auto* player = controls_.player.get();
        if (player && player->IsPlaying() != 1) {
            player->Stop();
            player->SetSource(source_);
            std::string user, password;
            // Server recordings are opened with the server's account, not the camera's. If the
            // callback is absent or returns false, no account is passed here.
            if (OnServer() && env_.serverAccount &&
                env_.serverAccount(camera_.serverAddress, camera_.serverPort, user, password))
                player->SetAccountsPassword(user, password);
            if (player->Play() == 1) {
                Wait();
                if (deviceType_ == 0 || recordedByServer_ == 1) {
                    if (const auto* record = currentRecord()) {
                        fileStart_ = record->REC_StartTime;
                        fileEnd_ = record->REC_EndTime;
                    }
                    ApplySpeedAfterStart(false);
                } else {
                    // An empty range at 0 makes JumpToTime treat a real time as outside the file,
                    // so it asks FindFileForTime for a source that begins at that time. The speed
                    // is not applied on this path.
                    fileStart_ = fileEnd_ = 0;
                }
            }
        }
    } else if (deviceType_ == 1) {
        auto* pelvane = controls_.pelvane.get();
        if (pelvane && !pelvane->IsRunning()) {
            pelvane->Stop();
            pelvane->SetSource(source_);
            if (pelvane->Play(30) == 1) {
                Wait();
                if (const auto* record = currentRecord()) {
                    fileStart_ = record->REC_StartTime;
                    fileEnd_ = record->REC_EndTime;
                }
                ApplySpeedAfterStart(true);
                ShowOSD();
            }
        }
    } else if (deviceType_ == 3) {
        auto* card = controls_.card.get();
        if (card && !card->IsRunning()) {
            card->Stop();
            const std::int64_t shared =
                env_.cardSource ? env_.cardSource(camera_.address, camera_.cameraPort, camera_.user, camera_.password) : 0;
            std::string cardSource = source_;
            // Only the copy given to the card is altered. source_ keeps the ldata form, which
            // JumpToTime compares with the result of FindFileForTime.
            if (const auto at = cardSource.find("ldata"); at != std::string::npos) cardSource.replace(at, 5, "pldata");
            card->SetSource(cardSource);
            card->SetAccountsPassword(user_, password_);
            card->SetVideoSource(shared);
            if (card->Play() == 1) {
                Wait();
                // The range is the whole searched day, so a jump within that day is a plain seek
                // and needs no new source.
                fileStart_ = DayStart();
                fileEnd_ = DayEnd();
                if (speed_ > 0) card->FileForward(speed_);
                ShowOSD();
            }
        }
    } else if (deviceType_ >= 4 && deviceType_ <= 6) {
        auto* dvr = controls_.dvr.get();
        const bool server = recordedByServer_ == 1;
        if (deviceType_ == 5 && server) {
            showControl = false;  // never plays
        } else if (dvr && !dvr->IsRunning()) {
            dvr->Stop();
            dvr->SetDeviceType(deviceType_ - 4);
            dvr->SetSource(source_);
            if (dvr->Play() == 1) {
                Wait();
                if (server) {
                    if (const auto* record = currentRecord()) {
                        fileStart_ = dvrFileStart_ = record->REC_StartTime;
                        fileEnd_ = dvrFileEnd_ = record->REC_EndTime;
                    }
                    // Called after the range has been stored, so a listener that reads it back
                    // sees the new times.
                    if (env_.dvrTimesChanged) env_.dvrTimesChanged();
                } else {
                    fileStart_ = DayStart();
                    fileEnd_ = DayEnd();
                }
                if (speed_ > 0) dvr->FileForward(speed_);
                ShowOSD();
            }
        }
    }
    if (showControl) ShowOnly();
    state_ = kPlaying;
}

// Stops all four controls whatever the type, so one left running under an earlier device type ends
// too. The source, index and file range are kept, and a later Play can start the same file again.
void CPlaybackChannel::Stop() {
    if (controls_.pelvane) controls_.pelvane->Stop();
    if (controls_.player) controls_.player->Stop();
    if (controls_.card) controls_.card->Stop();
    if (controls_.dvr) controls_.dvr->Stop();
    state_ = kStopped;
}

// The state changes only if the control was really running. While it is kPaused, the jump methods
// do nothing and UpdateCurrentTime gives 0, until Continue or another state change.
void CPlaybackChannel::Pause() {
    if (deviceType_ == 0 || deviceType_ == 2) {
        if (controls_.player && controls_.player->IsPlaying() == 1) {
            controls_.player->FilePause();
            state_ = kPaused;
        }
    } else if (deviceType_ == 1) {
        if (controls_.pelvane && controls_.pelvane->IsRunning()) {
            controls_.pelvane->FilePause();
            state_ = kPaused;
        }
    } else if (deviceType_ >= 3 && deviceType_ <= 6) {
        IDeviceWindow* device = deviceType_ == 3 ? controls_.card.get() : controls_.dvr.get();
        if (device && device->IsRunning()) {
            device->FilePause();
            state_ = kPaused;
        }
    }
}

// Resumes a control that is still running; one that was stopped needs Play instead.
void CPlaybackChannel::Continue() {
    if (deviceType_ == 0 || deviceType_ == 2) {
        if (controls_.player && controls_.player->IsPlaying() == 1) {
            controls_.player->FileContinue();
            state_ = kPlaying;
        }
    } else if (deviceType_ == 1) {
        if (controls_.pelvane && controls_.pelvane->IsRunning()) {
            controls_.pelvane->FileContinue();
            state_ = kPlaying;
        }
    } else if (deviceType_ >= 3 && deviceType_ <= 6) {
        IDeviceWindow* device = deviceType_ == 3 ? controls_.card.get() : controls_.dvr.get();
        if (device && device->IsRunning()) {
            device->FileContinue();
            state_ = kPlaying;
        }
    }
}

// The code is stored even when no control takes it, because Play applies it to the next file and
// PlayNextFile takes its direction from the sign. A code of -4 calls FileRewind(4) and makes the
// previous entry follow.
void CPlaybackChannel::SetPlaySpeed(int code) {
    speed_ = code;
    if ((deviceType_ == 0 || deviceType_ == 2) && controls_.player) {
        code > 0 ? controls_.player->FileForward(code) : controls_.player->FileRewind(-code);
    } else if (deviceType_ == 1 && controls_.pelvane) {
        code > 0 ? controls_.pelvane->FileForward(code) : controls_.pelvane->FileRewind(-code);
    } else if (deviceType_ >= 3 && deviceType_ <= 6) {
        IDeviceWindow* device = deviceType_ == 3 ? controls_.card.get() : controls_.dvr.get();
        if (device) code > 0 ? device->FileForward(code) : device->FileRewind(-code);
    }
}

// Adds the seconds played to the file's start, so 25 seconds into a file from 1000 gives 1025.
// Zero means no time is known: hidden, paused, not running, or a type from 3 to 6.
void CPlaybackChannel::UpdateCurrentTime() {
    currentTime_ = 0;
    if (!IsAnyControlVisible() || state_ == kPaused) return;
    if ((deviceType_ == 0 || deviceType_ == 2) && controls_.player && controls_.player->IsPlaying() == 1) {
        currentTime_ = controls_.player->GetFileStartTime("") + controls_.player->GetCurPlaybackTime();
    } else if (deviceType_ == 1 && controls_.pelvane && controls_.pelvane->IsRunning()) {
        currentTime_ = controls_.pelvane->GetFileStartTime() + controls_.pelvane->GetCurPlaybackTime();
    }
}

// Returns the source that plays the given time, or an empty text if nothing fits. For listed files
// it also moves fileIndex_ to the chosen entry, so PlayNextFile continues from there; with an
// empty result the index stays.
std::string CPlaybackChannel::FindFileForTime(std::int32_t time) {
    if (deviceType_ == 3 || (deviceType_ >= 4 && deviceType_ <= 6 && recordedByServer_ == 0)) {
        std::tm tm{};
        const std::time_t t = time;
        localtime_r(&t, &tm);
        // The end is that of the day the time falls on, which need not be the searched day.
        const std::time_t end = CTimeBarMarks::DayEnd(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
        return DaySource(time, static_cast<std::int32_t>(end));
    }
    std::string fallback;
    std::int64_t fallbackStart = INT64_MAX;
    const bool deviceFiles = deviceType_ == 2 && recordedByServer_ == 0;
    const auto sourceFor = [&](const common::RecordFileEntry& record) {
        // The address begins at the asked time instead of the entry's start, so jumping to another
        // time usually yields a different source and a fresh start.
        return deviceFiles ? Printf("http://%s:%d/ldata%d_%d_%d.v", deviceHost_.c_str(), devicePort_, channelNumber_,
                                    time, record.REC_EndTime)
                           : record.REC_FilePath;
    };
    for (std::size_t i = 0; i < records_.size(); ++i) {
        const auto& record = records_[i];
        // Both ends count as inside. The first entry holding the time wins at once, even over a
        // later-starting candidate found earlier in the loop.
        if (record.REC_StartTime <= time && time <= record.REC_EndTime) {
            fileIndex_ = static_cast<int>(i);
            return sourceFor(record);
        }
        // A file that starts within a minute after the time plays from its start.
        const std::int64_t start = record.REC_StartTime;
        // The list need not be sorted: for time 1000 and starts at 1030 and 1010, the one at 1010
        // is kept. The sum is made in 64 bits so that it cannot overflow near the top of the
        // 32-bit range.
        if (start > time && start < static_cast<std::int64_t>(time) + kNextFileWindow && start < fallbackStart) {
            fallbackStart = start;
            fileIndex_ = static_cast<int>(i);
            fallback = sourceFor(record);
        }
    }
    return fallback;
}

// A time inside the current range only seeks. Outside it, another source is looked up, and
// playback stops if there is none. Nothing happens while paused or hidden.
void CPlaybackChannel::JumpToTime(std::int32_t time) {
    if (!IsAnyControlVisible() || state_ == kPaused) return;
    if (time < fileStart_ || time > fileEnd_) {
        const std::string source = FindFileForTime(time);
        if (source.empty()) {
            Stop();
            return;
        }
        if (source != source_) {
            // Stopping first lets the Play below load the new source. If the source is the same,
            // the control keeps running and is only moved.
            Stop();
            source_ = source;
        }
    }
    Play();
    if ((deviceType_ == 0 || deviceType_ == 2) && controls_.player && controls_.player->IsPlaying() == 1) {
        // The player and Pelvane seek by seconds from the file's start. A file chosen because it
        // starts shortly after the time would give a negative offset, such as 1000 - 1010, so it
        // is held at 0. The card and DVR below take the absolute time.
        controls_.player->FileJump(std::max(time - controls_.player->GetFileStartTime(""), 0));
    } else if (deviceType_ == 1 && controls_.pelvane && controls_.pelvane->IsRunning()) {
        controls_.pelvane->FileJump(std::max(time - controls_.pelvane->GetFileStartTime(), 0));
    } else if (deviceType_ == 3 && controls_.card && controls_.card->IsRunning()) {
        controls_.card->FileJump(time);
    } else if (deviceType_ >= 4 && deviceType_ <= 6 && recordedByServer_ == 0 && controls_.dvr &&
               controls_.dvr->IsRunning()) {
        controls_.dvr->FileJump(time);
    }
}

void CPlaybackChannel::JumpToPosition(int position) {
    if (!IsAnyControlVisible() || state_ == kPaused || position > dvrLength_) return;
    if (deviceType_ >= 4 && deviceType_ <= 6 && controls_.dvr && controls_.dvr->IsRunning())
        controls_.dvr->FileJumpPos(position);
}

// Moves through the list in the direction of play and stops at either end. It is meant for when a
// file has ended, because Play does not load the new source into a control that still runs.
void CPlaybackChannel::PlayNextFile() {
    if (speed_ > 0) {
        if (records_.empty() || static_cast<std::size_t>(fileIndex_) + 1 >= records_.size()) {
            Stop();
            return;
        }
        ++fileIndex_;
    } else {
        // A list searched again may be shorter than the index of the file
        // that played: nothing before it is known then.
        if (fileIndex_ <= 0 || records_.empty() || static_cast<std::size_t>(fileIndex_) > records_.size()) {
            Stop();
            return;
        }
        --fileIndex_;
    }
    source_ = RecordSource(records_[static_cast<std::size_t>(fileIndex_)]);
    Play();
}

void CPlaybackChannel::Restart() {
    if (state_ != kPlaying) return;
    if (deviceType_ >= 0 && deviceType_ <= 2) {
        // The time must be read before Stop, since only a running control reports it. Play then
        // reopens the same source and JumpToTime returns to that point.
        UpdateCurrentTime();
        Stop();
        Play();
        JumpToTime(currentTime_);
    } else if (deviceType_ == 3) {
        if (IsAnyControlVisible() && controls_.card && controls_.card->IsRunning()) {
            // UpdateCurrentTime has no case for the card, so the time is put together here.
            currentTime_ = controls_.card->GetCurPlaybackTime() + controls_.card->GetFileStartTime();
            if (currentTime_ > 0) {
                // A card window started afresh seeks only once the day's list
                // has come: it starts at the time by its source instead.
                source_ = FindFileForTime(currentTime_);
                Stop();
                Play();
                JumpToTime(currentTime_);
                currentTime_ = 0;
            }
        }
    }
}

// Positions are stored from 0 and shown from 1: position 4 named Gate gives CH-05-Gate. On types
// from 2 up with DVR channel 1 it is NO-05-CH-02-Gate, with -HD added when the flag is 0.
std::string CPlaybackChannel::Caption() const {
    if (deviceType_ == 0 || deviceType_ == 1) return Printf("CH-%02d-%s", camera_.position + 1, camera_.name.c_str());
    std::string text = Printf("NO-%02d-CH-%02d-%s", camera_.position + 1, camera_.dvrChannel + 1, camera_.name.c_str());
    if (recordedByServer_ == 0) text += "-HD";
    return text;
}

// Play calls this after a successful start for types 1 and 3 to 6, but not for the player's types
// 0 and 2.
void CPlaybackChannel::ShowOSD() {
    const std::string text = Caption();
    if ((deviceType_ == 0 || deviceType_ == 2) && controls_.player)
        controls_.player->ShowOSD(1, 10, 10, 255, 7, text);
    else if (deviceType_ == 1 && controls_.pelvane)
        controls_.pelvane->ShowOSD(1, text);
    else if (deviceType_ == 3 && controls_.card)
        controls_.card->ShowOSD(1, text);
    else if (deviceType_ >= 4 && deviceType_ <= 6 && controls_.dvr)
        controls_.dvr->ShowOSD(1, text);
}

// Switches every control that exists, not just the one in use, so the setting still holds after a
// change of device type. The Pelvane control gets no call.
void CPlaybackChannel::EnableAudio(bool on) {
    if (controls_.player) controls_.player->SetEnableAudio(on ? 1 : 0);
    if (controls_.card) controls_.card->SetEnableAudio(on ? 1 : 0);
    if (controls_.dvr) controls_.dvr->SetEnableAudio(on ? 1 : 0);
}

int CPlaybackChannel::SnapShot() {
    if (deviceType_ < 0 || deviceType_ > 6) return -1;
    const std::string name = MakeCameraFileName(env_.snapshotFolder, camera_.position, camera_.name, env_.now());
    const int colour = env_.selectionColour;
    if (deviceType_ == 0 || deviceType_ == 2) return controls_.player ? controls_.player->SnapShot(1, 1, colour, name) : -1;
    if (deviceType_ == 1) return controls_.pelvane ? controls_.pelvane->SnapShot(1, 1, colour, name) : -1;
    // Only types 3 to 6 are left at this point. The result is the control's own, or -1 when it is
    // absent.
    IDeviceWindow* device = deviceType_ == 3 ? controls_.card.get() : controls_.dvr.get();
    return device ? device->SnapShot(1, 1, colour, name) : -1;
}

}  // namespace client
