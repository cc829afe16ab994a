/*
 * Plays recordings back minute by minute and downloads them to files. A slot holds the rings, the
 * decoder and the day map of one channel; when its decoder runs dry, a hook looks up the next
 * recorded minute and posts a message, and WindowProc sends the request. The answers carry the
 * slot's index or the download job's id, by which OnRecord finds the ring or file they belong to.
 * Decoder and job threads send nothing themselves but post to the control, and a slot's mutex
 * guards the fields they share with it. The channel sessions at the end own no slots and pass
 * their calls on to a source window.
 */
#include "devices/zorcard/CardPlaybackSessions.h"

#include "devices/zorcard/CardPlayer.h"
#include "devices/zorcard/ZORCardControlCtrl.h"
#include "platform/qt/MessageBoxService.h"

#include <atomic>
#include <ctime>
#include <cstdio>

namespace zorcard {

using common::CardDrop;

namespace {
// Atomic because SetWaits may change them while a job thread reads them; a wait that has already
// begun keeps its old length.
std::atomic<int> pieceWaitMs{CCardDownloadJob::kPieceWaitMs};
std::atomic<int> confirmWaitMs{CCardDownloadJob::kConfirmWaitMs};
// Job ids are never 0 to 3 (the slots' ids).
std::atomic<int> nextJobId{100};
}  // namespace

// Start of the local day that contains t, in seconds. It is also the key by which an arriving day
// map is matched to a slot.
std::int64_t LocalMidnight(std::int64_t t) {
    const std::time_t time = static_cast<std::time_t>(t);
    std::tm local{};
    localtime_r(&time, &local);
    local.tm_hour = local.tm_min = local.tm_sec = 0;
    // Lets mktime work out daylight saving for midnight itself, which can differ from that at t on
    // the day the clocks change.
    local.tm_isdst = -1;
    return static_cast<std::int64_t>(std::mktime(&local));
}

// Index into the day map, which has two characters per minute. 13:45 is minute 825 and gives 1650.
// Results are even, run from 0 to 2878, and depend on the time of day alone, not the date.
int MinutePosition(std::int64_t t) {
    const std::time_t time = static_cast<std::time_t>(t);
    std::tm local{};
    localtime_r(&time, &local);
    return 2 * (local.tm_hour * 60 + local.tm_min);
}

// Swaps a final "avi" in any letter case for "mv4", so "a.AVI" becomes "a.mv4". Only the last
// three characters are looked at, the dot is not; other and shorter paths come back unchanged.
std::string RecordPathOf(const std::string& path) {
    if (path.size() >= 3) {
        std::string tail = path.substr(path.size() - 3);
        for (auto& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (tail == "avi") return path.substr(0, path.size() - 3) + "mv4";
    }
    return path;
}

// ---- download job ----

void CCardDownloadJob::SetWaits(int pieceMs, int confirmMs) {
    // The waits are shared by all jobs, not kept per job.
    pieceWaitMs.store(pieceMs);
    confirmWaitMs.store(confirmMs);
}

CCardDownloadJob::CCardDownloadJob(platform::WindowId control, int id) : control_(control), id_(id) {}

// The thread uses this class's mutex and condition variable, so it has to end here, before they
// are destroyed.
CCardDownloadJob::~CCardDownloadJob() { Stop(); }

void CCardDownloadJob::Begin(std::int64_t start, std::int64_t stop) {
    // With the old thread ended, the fields below can be set without the lock.
    Stop();
    start_ = start;
    stop_ = stop;
    current_.store(start);
    pieceEnd_ = confirm_ = false;
    Start();
}

// Tells the job thread that the requested minute has arrived in full. The flag is set under the
// mutex, so the signal can't fall between WaitFor's test and its sleep.
void CCardDownloadJob::PieceEnd() {
    std::lock_guard lock(mutex_);
    pieceEnd_ = true;
    signalled_.notify_all();
}

void CCardDownloadJob::Confirm() {
    std::lock_guard lock(mutex_);
    confirm_ = true;
    signalled_.notify_all();
}

// The base wake alone would not end a wait on this condition variable. Notifying it lets WaitFor
// see that Running() has turned false, so a stop need not wait for the timeout.
void CCardDownloadJob::Wake() {
    devices::CCardThread::Wake();
    std::lock_guard lock(mutex_);
    signalled_.notify_all();
}

// Returns true only when the flag was set. A timeout and a stop both give false, and the caller
// tells them apart with Running(). The flag is used up in each case, ready for the next wait.
bool CCardDownloadJob::WaitFor(bool& flag, int ms) {
    std::unique_lock lock(mutex_);
    const bool got = signalled_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return flag || !Running(); });
    const bool set = got && flag;
    flag = false;
    return set;
}

// Fetches one minute per round: post a request, wait for the end of the piece, wait for the
// confirmation, move on 60 seconds. With start 600 and stop 720 it asks for 600 and 660; the next
// value, 720, reaches the stop time, so progress 1 is posted and the thread ends.
int CCardDownloadJob::Run() {
    int timeouts = 0;
    while (Running()) {
        {
            // Cleared before the request is posted: a late signal for an earlier request is
            // forgotten, and one for this request can't be erased.
            std::lock_guard lock(mutex_);
            pieceEnd_ = confirm_ = false;
        }
        platform::PostMessage(control_, platform::Message(kMsgJobRequest, platform::kNoWindow, id_));
        if (!WaitFor(pieceEnd_, pieceWaitMs.load())) {
            if (!Running()) break;
            // Counts timeouts in a row, as each minute that arrives sets it back to 0. Reaching
            // the limit ends the job with progress 2.
            if (++timeouts >= kMaxTimeouts) {
                platform::PostMessage(control_, platform::Message(kMsgJobProgress, platform::kNoWindow, 2));
                break;
            }
            continue;  // ask for the same minute again
        }
        timeouts = 0;
        // The result is not used: a missing confirmation costs the length of the wait, but the
        // minute counts as fetched.
        WaitFor(confirm_, confirmWaitMs.load());
        if (!Running()) break;
        // Advanced only after the piece has ended, so a request repeated after a timeout reads the
        // same minute from Current().
        const std::int64_t next = current_.load() + 60;
        current_.store(next);
        if (next >= stop_) {
            platform::PostMessage(control_, platform::Message(kMsgJobProgress, platform::kNoWindow, 1));
            break;
        }
    }
    return 0;
}

// ---- slots and the shared playback machinery ----

CCardPlaybackBase::CCardPlaybackBase(CCardPlayer& player, int slotCount, const char* word)
    : CCardSession(player), slotCount_(slotCount), word_(word) {}

CCardPlaybackBase::~CCardPlaybackBase() { Stop(); }

void CCardPlaybackBase::Stop() {
    // The job ends before its files are closed, and the decoders end while the slots that own
    // their rings still exist.
    if (job_) job_->Stop();
    jobFiles_.Close();
    for (auto& slot : slots_)
        if (slot && slot->decoder) slot->decoder->Stop();
    if (sound_) sound_->Stop();
    for (auto& connection : connections_) connection->socket.reset();
}

// Hands work to the control's message queue, which is how the decoder threads reach WindowProc.
// The first value travels both as lParam and in the pair, so a handler may read either.
void CCardPlaybackBase::Post(std::uint32_t number, std::int64_t a, std::int64_t b) {
    platform::PostMessage(ControlId(), platform::Message(number, platform::kNoWindow, a,
                                                         platform::MessagePayload::Of(CardMessagePair{a, b})));
}

bool CCardPlaybackBase::Start() {
    Stop();
    source_ = ParseCardSource(player_.source, word_);
    for (int i = 0; i < slotCount_; ++i) {
        auto slot = std::make_unique<CardSlot>();
        slot->index = i;
        if (slot->video.Init(kPlaybackVideoRing) != 0 || slot->audio.Init(kPlaybackAudioRing) != 0) return false;
        slot->context.index = i;
        slot->context.windows = {ControlId(), platform::kNoWindow, platform::kNoWindow, platform::kNoWindow};
        // The hooks keep this bare pointer. It stays good when the unique_ptr is moved into
        // slots_, since the slot itself does not move.
        CardSlot* raw = slot.get();
        CCardDecoderThread::Hooks hooks;
        hooks.state = [raw] { return raw->state.load(); };
        // waiting is true from the moment a minute is chosen until its piece end arrives, so its
        // opposite means that the ring holds all there is.
        hooks.inputComplete = [raw] { return !raw->waiting.load(); };
        hooks.inputEmpty = [this, raw] {
            // Decoder thread: the minute has been played; ask for the next
            // recorded one, or end the slot.
            std::lock_guard lock(raw->mutex);
            // An idle slot (no later recording that day) is not fed again:
            // searching from the forgotten position would replay the day
            // for ever.
            if (raw->waiting.load() || raw->state.load() == 0 || raw->channel < 0 ||
                raw->map.size() != common::kCardDayMapLength)
                return;
            int next = -1;
            // Starts at the minute after the current one, two characters on: from 1650 (13:45) the
            // search begins at 1652 (13:46). With no position yet it begins at 0. A '0' marks a
            // minute without a recording.
            for (int p = raw->position < 0 ? 0 : raw->position + 2; p < static_cast<int>(common::kCardDayMapLength);
                 p += 2)
                if (raw->map[static_cast<size_t>(p)] != '0') {
                    next = p;
                    break;
                }
            // Set before the message is posted, so the hook can run again in the meantime without
            // asking twice. When nothing is left, next is -1, waiting stays false and AskMinute
            // ends the slot.
            raw->waiting.store(next >= 0);
            Post(kMsgNextMinute, raw->index, next);
        };
        hooks.secondPlayed = [this, raw] { Post(kMsgSecondPlayed, raw->index, 0); };
        hooks.stopped = [this, raw] { Post(kMsgSlotEnded, raw->index, 3); };
        slot->decoder = std::make_unique<CCardDecoderThread>(CCardDecoderThread::Kind::Playback, slot->video,
                                                            slot->context, hooks);
        // A slot whose decoder did not start is kept; the code that sends commands tests for the
        // missing decoder.
        if (!slot->decoder->Start()) slot->decoder.reset();
        slots_[static_cast<size_t>(i)] = std::move(slot);
    }
    // The sound output reads the ring of slot 0, so it is that slot's sound that is heard.
    sound_ = std::make_unique<CCardAudio>(slots_[0]->audio);
    if (!sound_->Open()) sound_.reset();
    CardConnection* connection = AddConnection(16);
    if (connection == nullptr) return false;
    current_ = connection;
    connection->channelCount = common::kCardMaxChannels;
    Connect(*connection);
    return true;
}

CardSlot* CCardPlaybackBase::SlotOfChannel(int ch) {
    for (int i = 0; i < slotCount_; ++i) {
        CardSlot* slot = slots_[static_cast<size_t>(i)].get();
        // Free slots have channel -1; the test on ch keeps a search for -1 from finding one of
        // them.
        if (slot && slot->channel == ch && ch >= 0) return slot;
    }
    return nullptr;
}

// Asks the server for the minute at a map position and makes it the slot's current one. A negative
// position means that no recorded minute is left, and the slot is put into state 0.
void CCardPlaybackBase::AskMinute(CardSlot& slot, int position) {
    if (position < 0) {
        Post(kMsgSlotEnded, slot.index, 0);
        return;
    }
    std::int64_t t = 0;
    int channel = -1;
    {
        std::lock_guard lock(slot.mutex);
        slot.position = position;
        // Each position stands for 30 seconds, as there are two per minute: 1650 gives 49500
        // seconds after midnight, which is 13:45.
        t = slot.day + static_cast<std::int64_t>(position) * 30;
        channel = slot.channel;
    }
    // Emptied before the request goes out, so the new minute is not mixed with the rest of the old
    // one.
    slot.video.Reset();
    slot.audio.Reset();
    // The position is stored by now, so a minute that can't be sent for lack of a connection can
    // be asked for again by OnLogin.
    if (current_ == nullptr || channel < 0) return;
    const std::string minute = common::CardMinuteText(static_cast<std::time_t>(t));
    // The slot's index goes along as the id; the data records bring it back, and OnRecord uses it
    // to find the ring.
    Send(*current_, common::CardPlayFromRecord(common::kCardPlayAudioFrom, channel, minute, slot.index, t));
    Send(*current_, common::CardPlayFromRecord(common::kCardPlayVideoFrom, channel, minute, slot.index, t));
}

// Moves the slot to another minute of the day it already plays; the date in time is ignored. A
// minute without a recording leaves playback as it was.
void CCardPlaybackBase::Jump(CardSlot& slot, std::int64_t time) {
    if (slot.waiting.load()) return;  // a seek while a minute is fetched is ignored
    const int position = MinutePosition(time);
    {
        std::lock_guard lock(slot.mutex);
        // Until the day map has arrived the string is empty, and the length test stops it from
        // being indexed.
        if (slot.map.size() != common::kCardDayMapLength || slot.map[static_cast<size_t>(position)] == '0') return;
    }
    if (slot.decoder) slot.decoder->Command(kDecoderClear);
    // Set before the decoder is started again: the ring is empty at that point, and without this
    // flag the inputEmpty hook would choose a minute of its own.
    slot.waiting.store(true);
    Post(kMsgSeekMinute, slot.index, position);
    if (slot.decoder) slot.decoder->Command(kDecoderStart);
    slot.state.store(1);
}

void CCardPlaybackBase::Forward(CardSlot& slot, int step) {
    if (slot.decoder) slot.decoder->Command(kDecoderSpeed, SpeedIndexOfStep(step));
    slot.state.store(4);
}

void CCardPlaybackBase::Pause(CardSlot& slot) {
    if (slot.decoder) slot.decoder->Command(kDecoderPause);
    slot.state.store(2);
}

void CCardPlaybackBase::Continue(CardSlot& slot) {
    // A slot in state 0 has run out of recordings, so there is nothing to continue.
    if (slot.state.load() == 0) return;
    if (slot.decoder) slot.decoder->Command(kDecoderStart);
    slot.state.store(1);
}

void CCardPlaybackBase::OnClosed(CardConnection&) {
    // The connection object stays current and gets a new socket; what was
    // asked for is asked again after the next login.
}

void CCardPlaybackBase::OnRecord(CardConnection& connection, std::string_view record, int code) {
    switch (code) {
    case common::kCardLoginAccepted:
        connection.channelCount = common::kCardMaxChannels;
        current_ = &connection;
        OnLogin(connection);
        return;
    case common::kCardLoggedIn:
        if (slotCount_ > 1) loggedIn_.store(true);
        return;
    case common::kCardDayMap: {
        const auto map = common::ParseCardDayMap(record);
        if (!map) return CardDrops().Count(CardDrop::Unparsable);
        if (map->channel < 0 || map->channel >= connection.channelCount)
            return CardDrops().Count(CardDrop::ChannelOutOfRange);
        // Converts the calendar date to the fields of tm, which count years from 1900 and months
        // from 0. The result has to equal LocalMidnight to the second, as it is compared with
        // slot.day below.
        std::tm day{};
        day.tm_year = map->year - 1900;
        day.tm_mon = map->month - 1;
        day.tm_mday = map->day;
        day.tm_isdst = -1;
        const std::int64_t midnight = static_cast<std::int64_t>(std::mktime(&day));
        for (int i = 0; i < slotCount_; ++i) {
            CardSlot& slot = *slots_[static_cast<size_t>(i)];
            if (slot.channel != map->channel) continue;
            // One field tells two uses of the same answer apart. At 0 the map belongs to a slot
            // being opened and starts it; at 1 the host merely asked for a list, so hostMap
            // changes and the map that steers playback stays.
            if (listRequest_ == 0) {
                // A map for another day is not what this slot asked for and must not start it.
                if (slot.day != midnight) continue;
                {
                    std::lock_guard lock(slot.mutex);
                    slot.map = map->map;
                    slot.hostMap = map->map;
                }
                PostListReady(slot, true);
                if (slotRunningIsSession_) Post(kMsgSlotRunning, slot.channel, slot.index);
                // No minute is asked for here. That is left to the inputEmpty hook, which needs
                // the map just stored to find one.
                if (slot.decoder) slot.decoder->Command(kDecoderStart);
                slot.state.store(1);
            } else {
                {
                    std::lock_guard lock(slot.mutex);
                    slot.hostMap = map->map;
                }
                PostListReady(slot, false);
            }
            return;
        }
        return CardDrops().Count(CardDrop::NotServed);
    }
    case common::kCardRecordedVideo:
    case common::kCardRecordedAudio: {
        const auto data = common::ParseCardRecordedData(record);
        if (!data) return CardDrops().Count(CardDrop::Unparsable);
        if (data->channel < 0 || data->channel >= connection.channelCount)
            return CardDrops().Count(CardDrop::ChannelOutOfRange);
        const bool video = code == common::kCardRecordedVideo;
        if (data->id >= 0 && data->id < slotCount_) {
            CardSlot& slot = *slots_[static_cast<size_t>(data->id)];
            // The index alone is not enough: the slot may have been given to another channel while
            // data for the old one was still under way.
            if (slot.channel != data->channel) return CardDrops().Count(CardDrop::NotServed);
            (video ? slot.video : slot.audio).Write(data->payload.data(), data->payload.size());
            return;
        }
        // Ids that are not slot indexes belong to the download job. Data for a job that has ended
        // is not written, as its files may be closed.
        if (job_ && data->id == job_->Id() && job_->IsRunning()) {
            jobFiles_.Append(video, data->payload.data(), data->payload.size());
            return;
        }
        return CardDrops().Count(CardDrop::UnknownId);
    }
    case common::kCardPieceEnd:
    case common::kCardPieceConfirm: {
        const auto end = common::ParseCardPieceEnd(record);
        if (!end) return CardDrops().Count(CardDrop::Unparsable);
        if (end->id >= 0 && end->id < slotCount_) {
            if (code == common::kCardPieceEnd) {
                CardSlot& slot = *slots_[static_cast<size_t>(end->id)];
                // Cleared before Notify, so the decoder that wakes up sees its input as complete,
                // can finish the last picture and may then ask for the next minute.
                slot.waiting.store(false);
                slot.video.Notify();
            }
            return;
        }
        // Passes the signal to the job thread, which sleeps in WaitFor.
        if (job_ && end->id == job_->Id()) {
            if (code == common::kCardPieceEnd)
                job_->PieceEnd();
            else
                job_->Confirm();
            return;
        }
        return CardDrops().Count(CardDrop::UnknownId);
    }
    default:
        return CardDrops().Count(CardDrop::UnknownCode);
    }
}

// Carries out what was posted by the hooks, the job and the sessions. Messages that need two
// values come with a pair and are ignored without one; the job's own messages use lParam alone.
void CCardPlaybackBase::WindowProc(const platform::Message& message) {
    const auto* pair = message.payload.As<CardMessagePair>();
    switch (message.number) {
    case kMsgSendDayQuery:
        if (pair && current_)
            Send(*current_, common::CardDayQueryRecord(static_cast<int>(pair->a),
                                                       common::CardDayText(static_cast<std::time_t>(pair->b))));
        return;
    case kMsgSlotRunning:
        SetRunning(true);
        return;
    case kMsgSendSlotStop:
        if (pair && current_) {
            Send(*current_, common::CardStopRecord(common::kCardPlayStopVideo, static_cast<int>(pair->a),
                                                   static_cast<int>(pair->b)));
            Send(*current_, common::CardStopRecord(common::kCardPlayStopAudio, static_cast<int>(pair->a),
                                                   static_cast<int>(pair->b)));
        }
        return;
    // Both ask for the minute in b; they differ just in whether a seek or the decoder chose it.
    case kMsgSeekMinute:
    case kMsgNextMinute:
        if (pair)
            if (CardSlot* slot = Slot(static_cast<int>(pair->a))) AskMinute(*slot, static_cast<int>(pair->b));
        return;
    case kMsgJobRequest:
        // A request left in the queue by a replaced job carries the old id and is ignored.
        if (job_ && current_ && message.lParam == job_->Id()) {
            const std::int64_t t = job_->Current();
            const std::string minute = common::CardMinuteText(static_cast<std::time_t>(t));
            Send(*current_, common::CardPlayFromRecord(common::kCardPlayAudioFrom, jobChannel_, minute, job_->Id(), t));
            Send(*current_, common::CardPlayFromRecord(common::kCardPlayVideoFrom, jobChannel_, minute, job_->Id(), t));
        }
        return;
    case kMsgJobProgress: {
        if (!job_) return;
        // The job has left its loop by now. It is joined and the files are closed before a
        // conversion reads them or the host is told about them.
        job_->Stop();
        jobFiles_.Close();
        const std::string videoName = jobFiles_.VideoName();
        CZORCardControlCtrl* window = jobWindow_.data();
        // When the window is gone there is nobody to tell; the files stay as they are.
        if (window == nullptr) return;
        // A complete download is converted if the window wants that, "rec.mv4" to "rec.avi", and
        // no done message is posted from this branch. Otherwise the host gets 0 for a complete
        // download and 1 for one that was given up.
        if (message.lParam == 1 && window->GetSaveAvi() != 0) {
            window->ToAvi(videoName, videoName.substr(0, videoName.size() - 3) + "avi");
        } else {
            // lParam 1: the server stopped answering; the files are kept.
            window->PostToParent(kMsgRecordFileDone, message.lParam == 1 ? 0 : 1);
        }
        return;
    }
    case kMsgSecondPlayed:
        // Outside normal play (1) and pause (2), for instance when playing at another speed (4), a
        // fixed amount of sound is dropped for each second of video, so that the ring does not
        // fill with sound nobody hears.
        if (pair)
            if (CardSlot* slot = Slot(static_cast<int>(pair->a)); slot && slot->state != 1 && slot->state != 2)
                slot->audio.Skip(16000);
        return;
    // The second value is the new state: 0 when the day has no further recording, 3 after a stop
    // command. Clearing waiting lets a later Jump through again.
    case kMsgSlotEnded:
        if (pair)
            if (CardSlot* slot = Slot(static_cast<int>(pair->a))) {
                slot->waiting.store(false);
                slot->state.store(static_cast<int>(pair->b));
                if (slotRunningIsSession_) {
                    std::lock_guard lock(slot->mutex);
                    slot->position = -1;
                    SetRunning(false);
                }
            }
        return;
    default:
        return;
    }
}

// ---- mode 4 ----

CCardMultiPlaybackSession::CCardMultiPlaybackSession(CCardPlayer& player) : CCardPlaybackBase(player, 4, "pdata") {}

// Picks up each open slot where it was: without a map it repeats the day query, with a minute in
// flight it repeats that minute, and otherwise the decoder still has input and asks by itself.
void CCardMultiPlaybackSession::OnLogin(CardConnection& connection) {
    loggedIn_.store(true);
    // After a reconnection, ask again for what was asked for.
    for (int i = 0; i < slotCount_; ++i) {
        CardSlot& slot = *slots_[static_cast<size_t>(i)];
        if (slot.channel < 0) continue;
        if (slot.map.empty())
            Send(connection, common::CardDayQueryRecord(slot.channel, common::CardDayText(static_cast<std::time_t>(slot.day))));
        else if (slot.waiting.load() && slot.position >= 0)
            AskMinute(slot, slot.position);
    }
    // Repeats the job's current minute at once instead of leaving it to the job's timeout.
    if (job_ && job_->IsRunning()) Post(kMsgJobRequest, job_->Id(), 0), void();
}

void CCardMultiPlaybackSession::PostListReady(CardSlot& slot, bool startingSlot) {
    CZORCardControlCtrl* window = slotWindows_[static_cast<size_t>(slot.index)].data();
    (void)startingSlot;
    if (window) window->PostToParent(kMsgRecordListReady, slot.day);
}

// Gives the window the first free slot and asks for the day map; playing begins when the map
// arrives. With all four slots taken, nothing happens.
void CCardMultiPlaybackSession::OnOpenVideo(int ch, CZORCardControlCtrl* window, int start) {
    if (current_ == nullptr || window == nullptr || ch < 0 || ch >= common::kCardMaxChannels) return;
    for (int i = 0; i < slotCount_; ++i) {
        CardSlot& slot = *slots_[static_cast<size_t>(i)];
        if (slot.channel >= 0) continue;
        const std::int64_t day = LocalMidnight(start);
        {
            // The decoder thread is already running and its hook reads these fields, so they
            // change together under the lock.
            std::lock_guard lock(slot.mutex);
            slot.context.Add(window->Id());
            slot.channel = ch;
            slot.day = day;
            slot.position = MinutePosition(start);
            slot.map.clear();
            slot.hostMap.clear();
            slot.waiting.store(false);
        }
        if (CCardSession* session = window->SessionForBinding()) session->SetRunning(true);
        slotWindows_[static_cast<size_t>(i)] = window;
        // Has to be 0 before the answer comes, or the map would be taken for a host's list and the
        // slot would not start.
        listRequest_ = 0;
        Post(kMsgSendDayQuery, ch, day);
        return;
    }
}

void CCardMultiPlaybackSession::OnCloseVideo(int ch, CZORCardControlCtrl* window) {
    CardSlot* slot = current_ ? SlotOfChannel(ch) : nullptr;
    if (slot == nullptr) return;
    // Channel and index are copied into the message, so the stop request is still right after the
    // slot has been freed below.
    Post(kMsgSendSlotStop, ch, slot->index);
    if (slot->decoder) slot->decoder->Command(kDecoderStop);
    slot->video.Reset();
    slot->audio.Reset();
    {
        // The slot's mutex is taken before the context's; code that needs both should keep this
        // order to avoid a deadlock.
        std::lock_guard lock(slot->mutex);
        slot->position = -1;
        slot->waiting.store(false);
        slot->channel = -1;
        std::lock_guard context(slot->context.mutex);
        // Starts at 1 because entry 0 is the session's own control, which stays for the next
        // channel.
        for (size_t i = 1; i < slot->context.windows.size(); ++i) slot->context.windows[i] = platform::kNoWindow;
    }
    slotWindows_[static_cast<size_t>(slot->index)] = nullptr;
    if (window) window->update();
    slot->state.store(3);
}

void CCardMultiPlaybackSession::OnFileJump(int ch, long time) {
    if (CardSlot* slot = current_ ? SlotOfChannel(ch) : nullptr) Jump(*slot, time);
}

// The calls without a channel act on slot 0; those with one look up the slot that plays the
// channel.
void CCardMultiPlaybackSession::FileJump(long time) { Jump(*slots_[0], time); }
void CCardMultiPlaybackSession::FilePause() { Pause(*slots_[0]); }
void CCardMultiPlaybackSession::FileContinue() { Continue(*slots_[0]); }

int CCardMultiPlaybackSession::FileForward(long step) {
    Forward(*slots_[0], static_cast<int>(step));
    return 1;
}

void CCardMultiPlaybackSession::SetEnableAudio(long enable) {
    if (sound_) sound_->SetMuted(enable == 0);
}

// Returns 1 when the command was passed on and -1 when no slot plays the channel.
int CCardMultiPlaybackSession::OnFileForward(int ch, long step) {
    CardSlot* slot = current_ ? SlotOfChannel(ch) : nullptr;
    if (slot == nullptr) return -1;
    Forward(*slot, static_cast<int>(step));
    return 1;
}

int CCardMultiPlaybackSession::OnFileRewind(int ch, long) { return current_ && SlotOfChannel(ch) ? 1 : -1; }

void CCardMultiPlaybackSession::OnFilePause(int ch) {
    if (CardSlot* slot = current_ ? SlotOfChannel(ch) : nullptr) Pause(*slot);
}

void CCardMultiPlaybackSession::OnFileContinue(int ch) {
    if (CardSlot* slot = current_ ? SlotOfChannel(ch) : nullptr) Continue(*slot);
}

// Gives the map that was last received for the host, which may be of another day than the one
// playing. Without a slot for the channel the buffer is left untouched.
void CCardMultiPlaybackSession::OnGetRecordList(int ch, std::string* buffer) {
    CardSlot* slot = current_ ? SlotOfChannel(ch) : nullptr;
    if (slot == nullptr) return;
    std::lock_guard lock(slot->mutex);
    *buffer = slot->hostMap;
}

void CCardMultiPlaybackSession::OnPostRecordList(int ch, int day) {
    if (current_ == nullptr || SlotOfChannel(ch) == nullptr) return;
    // Makes OnRecord store the answer in hostMap only, so listing another day does not disturb
    // playback.
    listRequest_ = 1;
    Post(kMsgSendDayQuery, ch, LocalMidnight(day));
}

int CCardMultiPlaybackSession::OnGetFileStartTime(int ch) {
    CardSlot* slot = current_ ? SlotOfChannel(ch) : nullptr;
    return slot ? static_cast<int>(slot->day) : 0;
}

int CCardMultiPlaybackSession::OnGetCurPlaybackTime(int ch) {
    CardSlot* slot = current_ ? SlotOfChannel(ch) : nullptr;
    if (slot == nullptr) return 0;
    std::lock_guard lock(slot->mutex);
    // Seconds since local midnight: position 1650 gives 49500. A slot without a position gives 0,
    // the same as midnight.
    return slot->position < 0 ? 0 : slot->position * 30;
}

void CCardMultiPlaybackSession::OnStartOnlyRecord(int ch, CZORCardControlCtrl* window, const std::string& path,
                                                  std::int64_t start, std::int64_t stop) {
    if (current_ == nullptr || window == nullptr) return;
    // Widens the span to whole minutes, since the job fetches whole minutes: 605 to 665 becomes
    // 600 to 720. Adding 60 before the second remainder keeps it from being negative for negative
    // times.
    start -= ((start % 60) + 60) % 60;
    if (stop % 60 != 0) stop += 60 - ((stop % 60) + 60) % 60;
    // Checked after the rounding, so a span of a few seconds still passes as one minute. An empty
    // or reversed span and one longer than 86400 seconds, a day, are refused.
    if (stop - start < 60 || stop - start > 86400) {
        platform::ShowMessageBox(window, kIntervalMessage, "", platform::kMbOk);
        return;
    }
    if (job_) job_->Stop();
    jobFiles_.Close();
    jobWindow_ = window;
    jobChannel_ = ch;
    jobStart_ = start;
    jobPath_ = path;
    jobFiles_.SetPath(path);
    // Each job gets a fresh id, so late records and requests of the previous job match nothing.
    job_ = std::make_unique<CCardDownloadJob>(ControlId(), nextJobId.fetch_add(1));
    job_->Begin(start, stop);
}

// A job stopped this way leaves its loop without posting progress. job_ is kept, so the total time
// can still be read.
void CCardMultiPlaybackSession::OnStopOnlyRecord(int) {
    if (job_) job_->Stop();
    jobFiles_.Close();
}

int CCardMultiPlaybackSession::OnGetRecTotalTime(int) {
    // Grows in steps of 60 as minutes are completed: a job begun at 600 that has reached 720 gives
    // 120.
    return job_ ? static_cast<int>(job_->Current() - job_->StartTime()) : 0;
}

// ---- mode 1 ----

CCardPlaybackSession::CCardPlaybackSession(CCardPlayer& player) : CCardPlaybackBase(player, 1, "ldata") {
    // With a single slot, the slot's start and end are also those of the session, so WindowProc
    // sets and clears the running flag with them.
    slotRunningIsSession_ = true;
}

void CCardPlaybackSession::OnLogin(CardConnection&) {
    CardSlot& slot = *slots_[0];
    // The slot has its map, so this is not the first login and playback must not go back to the
    // start time. If the connection was lost before the map came, the code below runs again and
    // repeats the day query.
    if (slot.channel >= 0 && !slot.map.empty()) {
        // A reconnection: ask again for the minute in flight.
        if (slot.waiting.load() && slot.position >= 0) AskMinute(slot, slot.position);
        return;
    }
    {
        std::lock_guard lock(slot.mutex);
        slot.channel = source_.channel;
        slot.day = LocalMidnight(source_.first);
        slot.position = MinutePosition(source_.first);
        slot.map.clear();
        slot.hostMap.clear();
    }
    listRequest_ = 0;
    Post(kMsgSendDayQuery, slot.channel, slot.day);
}

void CCardPlaybackSession::PostListReady(CardSlot& slot, bool) { Control().PostToParent(kMsgRecordListReady, slot.day); }

// These act on slot 0, which Start creates, so Start has to have succeeded before they are called.
void CCardPlaybackSession::FileJump(long time) { Jump(*slots_[0], time); }
void CCardPlaybackSession::FilePause() { Pause(*slots_[0]); }
void CCardPlaybackSession::FileContinue() { Continue(*slots_[0]); }

int CCardPlaybackSession::FileForward(long step) {
    Forward(*slots_[0], static_cast<int>(step));
    return 1;
}

void CCardPlaybackSession::SetEnableAudio(long enable) {
    if (sound_) sound_->SetMuted(enable == 0);
}

void CCardPlaybackSession::GetRecordList(std::string* buffer) {
    std::lock_guard lock(slots_[0]->mutex);
    *buffer = slots_[0]->hostMap;
}

void CCardPlaybackSession::PostRecordList(int day) {
    listRequest_ = 1;
    Post(kMsgSendDayQuery, slots_[0]->channel, LocalMidnight(day));
}

int CCardPlaybackSession::GetFileStartTime() { return static_cast<int>(slots_[0]->day); }

// Gives the map position itself, not seconds: 13:45 gives 1650, where the session with four slots
// gives 49500. It is -1 once the slot has ended.
int CCardPlaybackSession::GetCurPlaybackTime() {
    std::lock_guard lock(slots_[0]->mutex);
    return slots_[0]->position;
}

// ---- mode 5 ----

CCardChannelPlaybackSession::CCardChannelPlaybackSession(CCardPlayer& player) : CCardBoundSession(player, "pldata") {}

CCardChannelPlaybackSession::~CCardChannelPlaybackSession() { OnCloseVideo(0, nullptr); }

void CCardChannelPlaybackSession::OnSourceReady() {
    if (CZORCardControlCtrl* source = SourceWindow()) {
        // The start time comes from this session's own source text; the source session derives the
        // day and the first position from it.
        source->OnOpenVideo(source_.channel, &Control(), static_cast<int>(source_.first));
        attached_ = true;
    }
}

// This call and those below look the source up each time, because its window may be destroyed
// between two calls.
void CCardChannelPlaybackSession::FileJump(long time) {
    if (auto* s = SourceWindow()) s->OnFileJump(source_.channel, time);
}
void CCardChannelPlaybackSession::FilePause() {
    if (auto* s = SourceWindow()) s->OnFilePause(source_.channel);
}
void CCardChannelPlaybackSession::FileContinue() {
    if (auto* s = SourceWindow()) s->OnFileContinue(source_.channel);
}
int CCardChannelPlaybackSession::FileForward(long step) {
    auto* s = SourceWindow();
    // 0 means that the source is gone, which differs from the -1 the source gives for a channel
    // without a slot.
    return s ? static_cast<int>(s->OnFileForward(source_.channel, step)) : 0;
}
int CCardChannelPlaybackSession::FileRewind(long step) {
    auto* s = SourceWindow();
    return s ? static_cast<int>(s->OnFileRewind(source_.channel, step)) : 0;
}
void CCardChannelPlaybackSession::PtzControl(int type, int value) {
    if (auto* s = SourceWindow()) s->OnPtzControl(source_.channel, type, value);
}
void CCardChannelPlaybackSession::OnCloseVideo(int, CZORCardControlCtrl*) {
    if (!attached_) return;
    // Cleared first, so the destructor does not close the channel a second time after an explicit
    // close.
    attached_ = false;
    if (auto* s = SourceWindow()) s->OnCloseVideo(source_.channel, &Control());
}
void CCardChannelPlaybackSession::GetRecordList(std::string* buffer) {
    if (auto* s = SourceWindow()) s->OnGetRecordList(source_.channel, buffer);
}
void CCardChannelPlaybackSession::PostRecordList(int day) {
    if (auto* s = SourceWindow()) s->OnPostRecordList(source_.channel, day);
}
int CCardChannelPlaybackSession::GetFileStartTime() {
    auto* s = SourceWindow();
    return s ? static_cast<int>(s->OnGetFileStartTime(source_.channel)) : 0;
}
int CCardChannelPlaybackSession::GetCurPlaybackTime() {
    auto* s = SourceWindow();
    return s ? static_cast<int>(s->OnGetCurPlaybackTime(source_.channel)) : 0;
}

// ---- mode 6 ----

CCardChannelRecordSession::CCardChannelRecordSession(CCardPlayer& player) : CCardBoundSession(player, "ssdata") {}

// Answered from this session's own source text, so it works without the source window.
int CCardChannelRecordSession::GetFileStartTime() { return static_cast<int>(source_.first); }

// The source session runs the download; this one supplies the channel, the time span and the path,
// with an "avi" ending changed to "mv4" because that is the file written first.
void CCardChannelRecordSession::StartOnlyRecord(const std::string& path) {
    if (auto* s = SourceWindow())
        s->OnStartOnlyRecord(source_.channel, &Control(), RecordPathOf(path), source_.first, source_.second);
}

void CCardChannelRecordSession::StopOnlyRecord() {
    if (auto* s = SourceWindow()) s->OnStopOnlyRecord(source_.channel);
}

// Seconds fetched so far by the source's job, or 0 when the source is gone.
int CCardChannelRecordSession::GetRecTotalTime() {
    auto* s = SourceWindow();
    return s ? static_cast<int>(s->OnGetRecTotalTime(source_.channel)) : 0;
}

}  // namespace zorcard
