/*
 * Brings live video and sound from the server to one or more windows. A session with its own
 * connection asks for a channel after login and sorts the incoming records into rings; a decoder
 * thread empties each video ring and one sound output empties the audio ring. A bound session has
 * neither: it waits for its source window and forwards calls to it, which makes its own window one
 * more target of the source's decoder. Two arrays on the connection hold this together:
 * decoderSlot lets a channel's data in, and windowCount decides when the channel is asked for and
 * when it is stopped.
 */
#include "devices/zorcard/CardLiveSessions.h"

#include "devices/zorcard/CardPlayer.h"
#include "devices/zorcard/ZORCardControlCtrl.h"

namespace zorcard {

using common::CardDrop;

namespace {

// 206 and 211: the data of a channel a decoder serves, else dropped.
void TakeLiveData(CardConnection& connection, std::string_view record, int code, CardRingBuffer* video,
                  CardRingBuffer& audio) {
    const auto data = common::ParseCardLiveData(record);
    if (!data) return CardDrops().Count(CardDrop::Unparsable);
    // The channel comes from the record, so both limits are checked before it indexes decoderSlot
    // below.
    if (data->channel < 0 || data->channel >= connection.channelCount || data->channel >= common::kCardMaxChannels)
        return CardDrops().Count(CardDrop::ChannelOutOfRange);
    // A slot of -1 means that no decoder takes this channel. Audio passes the same gate, so the
    // sound of a channel whose video is not open is dropped too.
    if (connection.decoderSlot[static_cast<size_t>(data->channel)] < 0) return CardDrops().Count(CardDrop::NotServed);
    if (code == common::kCardLiveVideo) {
        if (video) video->Write(data->payload.data(), data->payload.size());
    } else {
        audio.Write(data->payload.data(), data->payload.size());
    }
}

}  // namespace

// ---- mode 0 ----

CCardLiveSession::CCardLiveSession(CCardPlayer& player) : CCardSession(player) {}

CCardLiveSession::~CCardLiveSession() { Stop(); }

// The threads end before the sockets go. The connection objects stay in the list without a socket,
// so pointers to them remain usable.
void CCardLiveSession::Stop() {
    if (decoder_) decoder_->Stop();
    if (sound_) sound_->Stop();
    for (auto& connection : connections_) connection->socket.reset();
}

// Fails when a ring, the decoder thread or the connection can't be had. Nothing is requested from
// the server yet: that happens in OnRecord once the login is accepted.
bool CCardLiveSession::Start() {
    Stop();
    source_ = ParseCardSource(player_.source, "vdata");
    if (video_.Init(kLiveVideoRing) != 0 || audio_.Init(kLiveAudioRing) != 0) return false;
    context_.index = 0;
    context_.windows = {ControlId(), platform::kNoWindow, platform::kNoWindow, platform::kNoWindow};
    CCardDecoderThread::Hooks hooks;
    hooks.setRunning = [this](bool running) { SetRunning(running); };
    decoder_ = std::make_unique<CCardDecoderThread>(CCardDecoderThread::Kind::Live, video_, context_, hooks);
    if (!decoder_->Start()) return false;
    sound_ = std::make_unique<CCardAudio>(audio_);
    if (!sound_->Open()) sound_.reset();  // no sound device: pictures without sound
    CardConnection* connection = AddConnection(16);
    if (connection == nullptr) return false;
    Connect(*connection);
    return true;
}

void CCardLiveSession::OnRecord(CardConnection& connection, std::string_view record, int code) {
    switch (code) {
    case common::kCardLoginAccepted: {
        connection.channelCount = common::kCardMaxChannels;
        const int ch = source_.channel;
        // A count above zero means the channel was already asked for on this connection. OnClosed
        // sets the counts back to zero, so the login after a reconnection gets past this test and
        // asks again.
        if (connection.windowCount[static_cast<size_t>(ch)] > 0) return;
        // The ring is emptied before the request goes out, so that bytes from before a
        // reconnection are not joined to the new stream.
        video_.Reset();
        Send(connection, common::CardChannelRecord(common::kCardLiveVideoStart, ch));
        decoder_->Command(kDecoderStart);
        // From here on TakeLiveData accepts this channel's records; until then they are counted as
        // not served.
        connection.decoderSlot[static_cast<size_t>(ch)] = 0;
        audio_.Reset();
        Send(connection, common::CardChannelRecord(common::kCardLiveAudioStart, ch));
        connection.windowCount[static_cast<size_t>(ch)] = 1;
        viewConnection_ = &connection;
        viewChannel_ = ch;
        return;
    }
    case common::kCardLiveVideo:
        return TakeLiveData(connection, record, code, &video_, audio_);
    case common::kCardLiveAudio:
        return TakeLiveData(connection, record, code, nullptr, audio_);
    case common::kCardLoggedIn:
        return;
    default:
        return CardDrops().Count(CardDrop::UnknownCode);
    }
}

// Forgets what was asked for, since a new login knows nothing of it. OnRecord then starts the
// channel afresh.
void CCardLiveSession::OnClosed(CardConnection& connection) {
    connection.decoderSlot.fill(-1);
    connection.windowCount.fill(0);
}

void CCardLiveSession::SetEnableAudio(long enable) {
    if (sound_) sound_->SetMuted(enable == 0);
}

void CCardLiveSession::PtzControl(int type, int value) {
    // Both are set when the first login is accepted, so camera control before that does nothing.
    if (viewConnection_ == nullptr || viewChannel_ < 0) return;
    Send(*viewConnection_, common::CardPtzRecord(viewChannel_, type, value, true));
}

// ---- mode 2 ----

CCardMultiLiveSession::CCardMultiLiveSession(CCardPlayer& player) : CCardSession(player) {}

CCardMultiLiveSession::~CCardMultiLiveSession() { Stop(); }

void CCardMultiLiveSession::Stop() {
    // Wake every decoder first, then join them: they end together.
    for (auto& decoder : decoders_)
        if (decoder) decoder->Command(0);
    // Command(0) is none of the decoder commands and serves just as a wake-up, so this loop does
    // not have to wait for each thread to wake in turn.
    for (auto& decoder : decoders_)
        if (decoder) decoder->Stop();
    if (sound_) sound_->Stop();
    for (auto& connection : connections_) connection->socket.reset();
}

bool CCardMultiLiveSession::Start() {
    Stop();
    source_ = ParseCardSource(player_.source, "cdata");
    if (audio_.Init(kLiveAudioRing) != 0) return false;
    for (int ch = 0; ch < common::kCardMaxChannels; ++ch) {
        const auto i = static_cast<size_t>(ch);
        if (video_[i].Init(kLiveVideoRing) != 0) continue;  // that channel simply shows nothing
        contexts_[i].index = ch;
        contexts_[i].windows = {ControlId(), platform::kNoWindow, platform::kNoWindow, platform::kNoWindow};
        decoders_[i] = std::make_unique<CCardDecoderThread>(CCardDecoderThread::Kind::Live, video_[i], contexts_[i],
                                                           CCardDecoderThread::Hooks{});
        // Without a decoder the channel's slot stays at -1 in StartChannel, and its data is
        // dropped while the other channels go on.
        if (!decoders_[i]->Start()) decoders_[i].reset();
    }
    sound_ = std::make_unique<CCardAudio>(audio_);
    if (!sound_->Open()) sound_.reset();
    CardConnection* connection = AddConnection(common::kCardMaxChannels);
    if (connection == nullptr) return false;
    current_ = connection;
    Connect(*connection);
    return true;
}

// Asks for a channel's video and sound and opens it for data. Callers check the range of ch, as it
// is used as an index here. It leaves windowCount alone, because it also serves channels whose
// windows are still attached after a reconnection.
void CCardMultiLiveSession::StartChannel(CardConnection& connection, int ch) {
    const auto i = static_cast<size_t>(ch);
    video_[i].Reset();
    Send(connection, common::CardChannelRecord(common::kCardLiveVideoStart, ch));
    if (decoders_[i]) decoders_[i]->Command(kDecoderStart);
    connection.decoderSlot[i] = decoders_[i] ? ch : -1;
    // All channels share this one audio ring, so starting any channel discards sound that is still
    // waiting from another.
    audio_.Reset();
    Send(connection, common::CardChannelRecord(common::kCardLiveAudioStart, ch));
}

void CCardMultiLiveSession::OnRecord(CardConnection& connection, std::string_view record, int code) {
    switch (code) {
    case common::kCardLoginAccepted:
        connection.channelCount = common::kCardMaxChannels;
        current_ = &connection;
        // The first login starts nothing, as channels start when a window opens them. A later
        // login is a reconnection: the channels that still count a window are asked for again,
        // without the windows having to do anything.
        if (loggedInBefore_) {
            for (int ch = 0; ch < common::kCardMaxChannels; ++ch)
                if (connection.windowCount[static_cast<size_t>(ch)] > 0) StartChannel(connection, ch);
        }
        loggedInBefore_ = true;
        loggedIn_.store(true);
        return;
    case common::kCardLoggedIn:
        loggedIn_.store(true);
        return;
    case common::kCardLiveVideo: {
        // Parsed here just to choose the ring; TakeLiveData parses again and does the counting.
        // The ring is null only for records that it drops before writing.
        const auto data = common::ParseCardLiveData(record);
        CardRingBuffer* video = data && data->channel >= 0 && data->channel < common::kCardMaxChannels
                                    ? &video_[static_cast<size_t>(data->channel)]
                                    : nullptr;
        return TakeLiveData(connection, record, code, video, audio_);
    }
    case common::kCardLiveAudio:
        return TakeLiveData(connection, record, code, nullptr, audio_);
    default:
        return CardDrops().Count(CardDrop::UnknownCode);
    }
}

void CCardMultiLiveSession::OnOpenVideo(int ch, CZORCardControlCtrl* window, int) {
    if (current_ == nullptr || window == nullptr || ch < 0 || ch >= current_->channelCount ||
        ch >= common::kCardMaxChannels)
        return;
    const auto i = static_cast<size_t>(ch);
    // The first window starts the channel; later ones join the running decoder and get its
    // pictures without a new request.
    if (current_->windowCount[i] == 0) StartChannel(*current_, ch);
    // The first context entry is this session's own control, which leaves three for other windows.
    // A window that finds no free entry is not counted, so windowCount stays in step with the
    // context.
    if (contexts_[i].Add(window->Id())) {
        ++current_->windowCount[i];
        // These decoders are created with empty hooks, so nothing else here would set the running
        // flag of the window's session.
        if (CCardSession* session = window->SessionForBinding()) session->SetRunning(true);
    }
}

// Detaches one window and stops the channel when the last one has left. With two windows open, the
// first close takes the count from 2 to 1 and returns early; the second takes it to 0 and sends
// the stop records.
void CCardMultiLiveSession::OnCloseVideo(int ch, CZORCardControlCtrl* window) {
    if (current_ == nullptr || ch < 0 || ch >= current_->channelCount || ch >= common::kCardMaxChannels) return;
    const auto i = static_cast<size_t>(ch);
    if (current_->decoderSlot[i] < 0 && current_->windowCount[i] == 0) return;
    // A window that is not in the context leaves the count as it is, so closing the same window
    // twice does not count twice.
    if (window != nullptr && contexts_[i].Remove(window->Id())) {
        --current_->windowCount[i];
        window->update();
    }
    if (current_->windowCount[i] > 0) return;
    Send(*current_, common::CardChannelRecord(common::kCardLiveAudioStop, ch));
    audio_.Reset();
    Send(*current_, common::CardChannelRecord(common::kCardLiveVideoStop, ch));
    if (decoders_[i]) decoders_[i]->Command(kDecoderStop);
    // Data still under way after the stop request is now dropped instead of filling a ring that
    // nobody empties.
    current_->decoderSlot[i] = -1;
}

// The sound goes into the ring shared by all channels, so what was waiting is discarded first. It
// is heard only while the channel also has a decoder slot.
void CCardMultiLiveSession::OnOpenAudio(int ch) {
    if (current_ == nullptr || ch < 0 || ch >= current_->channelCount) return;
    audio_.Reset();
    Send(*current_, common::CardChannelRecord(common::kCardLiveAudioStart, ch));
}

void CCardMultiLiveSession::OnCloseAudio(int ch) {
    if (current_ == nullptr || ch < 0 || ch >= current_->channelCount) return;
    Send(*current_, common::CardChannelRecord(common::kCardLiveAudioStop, ch));
    audio_.Reset();
}

void CCardMultiLiveSession::SetEnableAudio(long enable) {
    if (sound_) sound_->SetMuted(enable == 0);
}

void CCardMultiLiveSession::PtzControl(int type, int value) {
    if (current_ != nullptr) Send(*current_, common::CardPtzRecord(source_.channel, type, value, false));
}

void CCardMultiLiveSession::OnPtzControl(int ch, int type, int value) {
    if (current_ != nullptr) Send(*current_, common::CardPtzRecord(ch, type, value, true));
}

// ---- modes 3, 5, 6: bound to a video source ----

CCardBoundSession::CCardBoundSession(CCardPlayer& player, const char* word) : CCardSession(player), word_(word) {}

CZORCardControlCtrl* CCardBoundSession::SourceWindow() const { return player_.VideoSource(); }

// Returns true before anything is attached. Whether the source can be reached shows later, in
// Poll.
bool CCardBoundSession::Start() {
    source_ = ParseCardSource(player_.source, word_);
    Poll(0);
    return true;
}

void CCardBoundSession::Poll(int round) {
    CZORCardControlCtrl* source = SourceWindow();
    if (source == nullptr) return;  // gone: nothing to attach to
    // Round 0 looks at once and each later round comes 50 ms after the one before, so round 100 is
    // reached after about 5 seconds. It then attaches even if the source has reported no login.
    if (source->IsLogin() == 1 || round >= 100) return OnSourceReady();
    After(50, [this, round] { Poll(round + 1); });
}

CCardChannelLiveSession::CCardChannelLiveSession(CCardPlayer& player) : CCardBoundSession(player, "ddata") {}

CCardChannelLiveSession::~CCardChannelLiveSession() {
    // A window destroyed without StopZORCard leaves its source as
    // StopZORCard would.
    OnCloseVideo(0, nullptr);
}

void CCardChannelLiveSession::OnSourceReady() {
    if (CZORCardControlCtrl* source = SourceWindow()) {
        source->OnOpenVideo(source_.channel, &Control(), 0);
        // Set only when there was a source to attach to; OnCloseVideo relies on it to detach no
        // more often than this attached.
        attached_ = true;
    }
}

// Unlike the sessions with their own sound output, this does not mute: it has the source start or
// stop the channel's sound at the server.
void CCardChannelLiveSession::SetEnableAudio(long enable) {
    CZORCardControlCtrl* source = SourceWindow();
    if (source == nullptr) return;
    if (enable != 0)
        source->OnOpenAudio(source_.channel);
    else
        source->OnCloseAudio(source_.channel);
}

void CCardChannelLiveSession::PtzControl(int type, int value) {
    if (CZORCardControlCtrl* source = SourceWindow()) source->OnPtzControl(source_.channel, type, value);
}

// Both arguments are ignored: the source is told this session's own channel and control, which is
// why the destructor can pass null.
void CCardChannelLiveSession::OnCloseVideo(int, CZORCardControlCtrl*) {
    if (!attached_) return;
    // Cleared before the call, so a second close, such as the destructor's after an explicit one,
    // does nothing.
    attached_ = false;
    if (CZORCardControlCtrl* source = SourceWindow()) source->OnCloseVideo(source_.channel, &Control());
}

}  // namespace zorcard
