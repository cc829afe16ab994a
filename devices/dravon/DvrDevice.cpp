/*
 * Runs the live channels of one DVR on top of the vendor SDK. StartChannel registers DataCallback,
 * opens a decoder and starts the stream; OnData then takes each piece, collects the 512-byte
 * header, feeds the decoder and appends to an active recording. A negative length makes OnData
 * start ReconnectLoop on its own thread, which StopChannel ends before it stops the stream.
 * Channels have separate locks for decoder, reconnection and recording, and settingsLock_ guards
 * what they share. Where locks nest, decoderLock comes first and settingsLock_ last; new code must
 * keep that order.
 */
#include "devices/dravon/DvrDevice.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "common/DvrStream.h"
#include "devices/dravon/DvrRules.h"

namespace dravon {

using namespace std::chrono_literals;

CDvrDevice::CDvrDevice(HI_HANDLE handle, std::uint32_t deviceKind, std::uint32_t modelCode, platform::Clock& clock,
                       IDvrWaits& waits)
    : handle_(handle),
      deviceKind_(deviceKind),
      modelCode_(modelCode),
      channelCount_(ChannelCountOfModel(modelCode)),
      clock_(clock),
      waits_(waits) {}

// Reconnect threads must be joined before channels_ goes, because destroying a joinable
// std::thread ends the program. StopChannel leaves a recording open, so the file is closed here,
// under recordLock as CloseRecordFile expects.
CDvrDevice::~CDvrDevice() {
    for (int ch = 0; ch < kMaxChannels; ++ch) {
        if (channels_[ch].live || channels_[ch].decoder) StopChannel(ch);
        JoinReconnect(ch);
        // A record file is never left without its trailer.
        std::lock_guard lock(channels_[ch].recordLock);
        CloseRecordFile(channels_[ch]);
    }
}

void CDvrDevice::SetWindows(platform::WindowId parent, platform::WindowId control) {
    std::lock_guard lock(settingsLock_);
    parent_ = parent;
    control_ = control;
    controlWindowValue_ = control;
}

void CDvrDevice::SetAccount(const std::string& user, const std::string& password, bool publicAddress) {
    std::lock_guard lock(settingsLock_);
    user_ = user;
    password_ = password;
    publicAddress_ = publicAddress;
}

void CDvrDevice::SetRecordWish(std::function<std::pair<bool, std::string>()> wish) {
    std::lock_guard lock(settingsLock_);
    recordWish_ = std::move(wish);
}

// With the shared-stream kind every number becomes 0, so StartRecord(3) records channel 0 there;
// otherwise the number passes unchanged. Mapping twice gives the same result, so StartRecord can
// hand its mapped number to StopRecord.
int CDvrDevice::Mapped(int ch) const { return deviceKind_ == kSharedStreamKind ? 0 : ch; }

void CDvrDevice::Post(std::uint32_t message) {
    platform::WindowId parent, control;
    {
        std::lock_guard lock(settingsLock_);
        parent = parent_;
        control = control_;
    }
    // Sent from copies after settingsLock_ is released, so the lock is not held during the
    // platform call.
    if (parent != platform::kNoWindow) platform::PostMessage(parent, platform::Message(message, control, 0));
}

// Returns the SDK's result, 0 for success. The account is copied first, so the strings behind
// c_str() stay unchanged during the call even if SetAccount runs, and OnData can take
// settingsLock_ meanwhile.
int CDvrDevice::StartStream(int ch) {
    std::string user, password;
    bool publicAddress;
    {
        std::lock_guard lock(settingsLock_);
        user = user_;
        password = password_;
        publicAddress = publicAddress_;
    }
    // The address flag is inverted here: a public address passes 0, while OpenDecoder in
    // StartChannel gets 1 for it.
    return HI_DVR_NET_StartRealAV(handle_, 1, ch, 0, 0, 1, publicAddress ? 0 : 1, user.c_str(), password.c_str());
}

int CDvrDevice::StartChannel(int ch) {
    if (!Valid(ch)) return int(HI_ERR_BAD_ARGUMENT);
    JoinReconnect(ch);
    Channel& channel = channels_[ch];
    std::lock_guard lock(channel.decoderLock);
    HI_DVR_NET_SetRealDataCallBack(handle_, ch, this, &CDvrDevice::DataCallback);
    // Set before StartStream, because OnData drops whatever comes for a channel that is not live,
    // and the stream's first 512 bytes are its header. An early piece passes that check and waits
    // at decoderLock until the decoder is ready.
    channel.live = true;
    {
        std::lock_guard reconnect(channel.reconnectLock);
        channel.stopReconnect = false;
    }
    bool publicAddress;
    {
        std::lock_guard settings(settingsLock_);
        publicAddress = publicAddress_;
    }
    channel.decoder = HI_DVR_MEDIA_OpenDecoder(deviceKind_, modelCode_, 1, publicAddress ? 1 : 0);
    const std::int32_t channelValue = ch;
    HI_DVR_MEDIA_StartPlay(channel.decoder, &controlWindowValue_, 1, &channelValue, 1, 0);
    // A new stream brings its own header, so collecting starts again at byte 0.
    channel.headerFill = 0;
    const int result = StartStream(ch);
    if (result != 0) {
        channel.live = false;
        {
            // With stopReconnect set, a late loss report cannot start a reconnect thread for a
            // channel that failed to start.
            std::lock_guard reconnect(channel.reconnectLock);
            channel.stopReconnect = true;
        }
        HI_DVR_MEDIA_StopPlay(channel.decoder, ch);
        HI_DVR_MEDIA_CloseDecoder(channel.decoder);
        channel.decoder = 0;
    }
    return result;
}

// Moves the thread out under reconnectLock but joins it without the lock: ReconnectLoop needs that
// lock to finish, so joining with it held would deadlock. On the reconnect thread itself this does
// nothing, since a thread cannot join itself.
void CDvrDevice::JoinReconnect(int ch) {
    Channel& channel = channels_[ch];
    std::thread finished;
    {
        std::lock_guard lock(channel.reconnectLock);
        if (channel.reconnect.joinable() && channel.reconnect.get_id() != std::this_thread::get_id())
            finished = std::move(channel.reconnect);
    }
    if (finished.joinable()) finished.join();
}

// The order matters: the flag and the wake-up end ReconnectLoop's waits, the join makes sure it
// cannot start the stream again, and only then is the stream stopped. The decoder goes last, under
// decoderLock, so OnData is not feeding it while it closes. Returns 0 only for an invalid channel.
int CDvrDevice::StopChannel(int ch) {
    if (!Valid(ch)) return 0;
    Channel& channel = channels_[ch];
    {
        std::lock_guard lock(channel.reconnectLock);
        channel.stopReconnect = true;
    }
    channel.reconnectWake.notify_all();
    JoinReconnect(ch);
    HI_DVR_NET_StopRealAV(handle_, ch);
    channel.live = false;
    std::lock_guard lock(channel.decoderLock);
    if (channel.decoder) {
        HI_DVR_MEDIA_CloseSound(channel.decoder, ch);
        HI_DVR_MEDIA_StopPlay(channel.decoder, ch);
        HI_DVR_MEDIA_CloseDecoder(channel.decoder);
        channel.decoder = 0;
    }
    channel.soundOpen = false;
    return 1;
}

// Stops and restarts the stream until that succeeds or StopChannel sets stopReconnect. A wait that
// returns true means stop. The first try comes after 3 seconds; a failed round adds 3 more, or 4
// when StopRealAV returned nonzero and the extra second is spent. Each exit clears
// reconnectRunning under the lock, which lets OnData start a later thread.
void CDvrDevice::ReconnectLoop(int ch) {
    Channel& channel = channels_[ch];
    auto stopped = [&] { return channel.stopReconnect; };
    auto wait = [&](std::chrono::milliseconds duration) {
        std::unique_lock lock(channel.reconnectLock);
        return waits_.WaitFor(lock, channel.reconnectWake, duration, stopped);
    };
    auto finish = [&] {
        std::lock_guard lock(channel.reconnectLock);
        channel.reconnectRunning = false;
    };
    if (wait(3000ms)) return finish();
    for (;;) {
        if (HI_DVR_NET_StopRealAV(handle_, ch) != 0) {
            channel.live = false;
            if (wait(1000ms)) return finish();
        }
        {
            std::lock_guard lock(channel.reconnectLock);
            if (channel.stopReconnect) {
                channel.reconnectRunning = false;
                return;
            }
            // Counts tries, not successes: two refused restarts and a good one add 3.
            ++channel.reconnects;
        }
        const int result = StartStream(ch);
        // An already running stream counts as success. If StopChannel comes at this moment, its
        // join waits for this return and it then stops the new stream itself.
        if (result == 0 || result == int(HI_ERR_ALREADY_STARTED)) {
            channel.live = true;
            return finish();
        }
        {
            std::lock_guard lock(channel.reconnectLock);
            if (channel.stopReconnect) {
                channel.reconnectRunning = false;
                HI_DVR_NET_StopRealAV(handle_, ch);
                return;
            }
        }
        if (wait(3000ms)) return finish();
    }
}

int CDvrDevice::Reconnects(int ch) const {
    if (!Valid(ch)) return 0;
    std::lock_guard lock(channels_[ch].reconnectLock);
    return channels_[ch].reconnects;
}

bool CDvrDevice::IsLive(int ch) const { return Valid(ch) && channels_[ch].live; }

void CDvrDevice::DataCallback(HI_HANDLE, int channel, int, unsigned char* data, int length, void* context) {
    static_cast<CDvrDevice*>(context)->OnData(channel, data, length);
}

// Handles three cases by length: negative is a loss, 0 is ignored, positive is stream data. It
// takes its locks in separate steps, and the recording check runs before decoderLock is taken.
void CDvrDevice::OnData(int ch, const std::uint8_t* data, int length) {
    if (!Valid(ch)) return;
    Channel& channel = channels_[ch];
    if (!channel.live || length == 0) return;
    if (length < 0) {
        channel.videoLost = true;
        Post(kMsgPlayerVideoLost);
        {
            std::lock_guard lock(channel.decoderLock);
            // The restarted stream sends a header again. headerWritten stays set, so a running
            // recording does not get a second one.
            channel.headerFill = 0;
        }
        std::thread finished;
        {
            std::lock_guard lock(channel.reconnectLock);
            if (channel.reconnectRunning || channel.stopReconnect) return;  // one reconnect thread per channel
            // Assigning to a joinable std::thread ends the program, so the finished thread is
            // taken out and joined first. Setting reconnectRunning in the same locked step turns
            // away a second loss report meanwhile.
            finished = std::move(channel.reconnect);
            channel.reconnectRunning = true;
        }
        if (finished.joinable()) finished.join();
        std::lock_guard lock(channel.reconnectLock);
        channel.reconnect = std::thread(&CDvrDevice::ReconnectLoop, this, ch);
        return;
    }

    const int recordCh = Mapped(ch);
    // On a shared-stream device only channel 0 passes this test, so pieces of other channels never
    // reach the one record file.
    if (recordCh == ch) {
        std::function<std::pair<bool, std::string>()> wish;
        {
            std::lock_guard lock(settingsLock_);
            wish = recordWish_;
        }
        if (wish) {
            // Called on a copy without settingsLock_, so the wish may itself use the device's
            // settings.
            const auto [on, path] = wish();
            bool active;
            {
                std::lock_guard lock(channel.recordLock);
                active = channel.recordActive;
            }
            if (on && !active) StartRecord(ch, path);
        }
    }
    // The exchange clears the flag as it reads it, so the restored message goes out once per loss,
    // with the first data after it.
    if (channel.videoLost.exchange(false)) Post(kMsgPlayerVideoRestored);

    std::lock_guard lock(channel.decoderLock);
    // Splits the piece between header and stream. With 500 header bytes held and 100 arriving,
    // take is 12, the header is full at 512 and the other 88 bytes go on. Once it is full, take is
    // 0 and the whole piece goes on.
    const std::size_t take = std::min(kHeaderSize - channel.headerFill, std::size_t(length));
    std::memcpy(channel.header.data() + channel.headerFill, data, take);
    channel.headerFill += take;
    const bool headerJustFull = take > 0 && channel.headerFill == kHeaderSize;
    const std::uint8_t* rest = data + take;
    const std::size_t restLength = std::size_t(length) - take;
    if (restLength > 0 && channel.decoder) HI_DVR_MEDIA_InputDataToDecoder(channel.decoder, 0, rest, int(restLength));
    {
        std::lock_guard settings(settingsLock_);
        lastData_ = clock_.NowTime();
    }
    if (recordCh == ch) {
        std::lock_guard record(channel.recordLock);
        WriteRecord(channel, rest, restLength, headerJustFull);
    }
}

// The record holds the stream header once, then every stream byte after it.
void CDvrDevice::WriteRecord(Channel& channel, const std::uint8_t* data, std::size_t length, bool) {
    if (!channel.recordActive || !channel.record) return;
    if (!channel.headerWritten) {
        // Nothing is lost by returning here: while the header is incomplete, the whole piece went
        // into it and length is 0. If the first piece has 600 bytes, the file gets 512 and then
        // 88.
        if (channel.headerFill < kHeaderSize) return;
        if (std::fwrite(channel.header.data(), 1, kHeaderSize, channel.record) != kHeaderSize) return;
        channel.headerWritten = true;
        channel.written += std::int64_t(kHeaderSize);
    }
    if (length > 0 && std::fwrite(data, 1, length, channel.record) == length) channel.written += std::int64_t(length);
    const auto now = clock_.MonotonicNow();
    // The clock runs from the first piece after a flush, not from the latest. Pieces at 0, 400 and
    // 1000 ms are all flushed at 1000, since the last was written just above; the next piece
    // starts a new period.
    if (!channel.buffered) {
        channel.buffered = true;
        channel.bufferedSince = now;
    } else if (now - channel.bufferedSince >= kRecordFlushAge) {
        std::fflush(channel.record);
        channel.buffered = false;
    }
}

// Caller holds recordLock. Without an open file it does nothing, so it can be called twice.
void CDvrDevice::CloseRecordFile(Channel& channel) {
    if (!channel.record) return;
    std::time_t start, last;
    {
        std::lock_guard lock(settingsLock_);
        // The trailer's end time is the moment of closing, not that of the last piece.
        lastData_ = clock_.NowTime();
        start = recordStart_;
        last = lastData_;
    }
    const auto trailer = common::MakeDvrTrailer(std::uint32_t(start), std::uint32_t(last));
    std::fwrite(trailer.data(), 1, trailer.size(), channel.record);
    // ftruncate works on the descriptor below the stdio buffer, so the buffer is emptied first.
    // OpenRecord may have reused a longer file: if 10000 old bytes are there and the trailer ends
    // at 6000, the file is cut to 6000.
    std::fflush(channel.record);
    const long end = std::ftell(channel.record);
    if (end >= 0 && ftruncate(fileno(channel.record), end) != 0) {
        // The trailer is written; a longer old file keeps its tail.
    }
    std::fclose(channel.record);
    channel.record = nullptr;
    channel.buffered = false;
}

// Writing starts at byte 0 in both modes: "r+b" keeps an existing file's content and fails when
// there is none, and then "w+b" creates it. The attempt time is stored before opening, so failures
// count too.
int CDvrDevice::OpenRecord(Channel& channel, const std::string& path) {
    channel.lastOpenAttempt = clock_.NowTime();
    // Kept when it exists; the end is cut when the recording stops.
    std::FILE* file = std::fopen(path.c_str(), "r+b");
    if (!file) file = std::fopen(path.c_str(), "w+b");
    if (!file) return 0;
    channel.record = file;
    return 1;
}

// Works as a switch: while a recording is active, a further call stops it and also returns 1. A 0
// means an invalid or idle channel, a failed open or a retry within the same second.
int CDvrDevice::StartRecord(int ch, const std::string& path) {
    ch = Mapped(ch);
    if (!Valid(ch) || !channels_[ch].live) return 0;
    Channel& channel = channels_[ch];
    {
        std::lock_guard lock(channel.recordLock);
        if (!channel.recordActive) {
            // A failed open is retried at most once a second.
            const std::time_t now = clock_.NowTime();
            if (channel.lastOpenAttempt == now) return 0;
            channel.headerWritten = false;
            CloseRecordFile(channel);
            channel.written = 0;
            {
                std::lock_guard settings(settingsLock_);
                recordStart_ = now;
                lastData_ = now;
            }
            if (!OpenRecord(channel, path)) return 0;
            channel.recordActive = true;
            return 1;
        }
    }
    // Reached after the block has released recordLock, which StopRecord takes itself; std::mutex
    // cannot be locked twice by one thread.
    StopRecord(ch);
    return 1;
}

int CDvrDevice::StopRecord(int ch) {
    ch = Mapped(ch);
    if (!Valid(ch)) return 0;
    Channel& channel = channels_[ch];
    std::lock_guard lock(channel.recordLock);
    CloseRecordFile(channel);
    channel.recordActive = false;
    // Clears the once-a-second limit, so a new recording can start in the same second.
    channel.lastOpenAttempt = -1;
    return 1;
}

bool CDvrDevice::IsRecording(int ch) const {
    ch = Mapped(ch);
    if (!Valid(ch)) return false;
    std::lock_guard lock(channels_[ch].recordLock);
    return channels_[ch].recordActive;
}

std::int64_t CDvrDevice::RecordedBytes(int ch) const {
    ch = Mapped(ch);
    if (!Valid(ch)) return 0;
    std::lock_guard lock(channels_[ch].recordLock);
    return channels_[ch].written;
}

// Both times are whole seconds kept for the device, not per channel: a start at 1000 and last data
// at 1075 give 75.
long CDvrDevice::RecordedSeconds() const {
    std::lock_guard lock(settingsLock_);
    return long(lastData_ - recordStart_);
}

int CDvrDevice::OpenStreamSound(int ch) {
    ch = Mapped(ch);
    if (!Valid(ch)) return 0;
    if (HI_DVR_NET_OpenStreamSound(handle_, ch) != 0) return 0;
    std::lock_guard lock(channels_[ch].decoderLock);
    channels_[ch].soundOpen = true;
    return 1;
}

// Returns -1 when no decoder is open, otherwise 0, also for an invalid channel. The SDK takes a
// mute flag, so on is inverted.
int CDvrDevice::SetSound(int ch, int on) {
    ch = Mapped(ch);
    if (!Valid(ch)) return 0;
    std::lock_guard lock(channels_[ch].decoderLock);
    const HI_DECODER decoder = channels_[ch].decoder;
    if (!decoder) return -1;
    HI_DVR_MEDIA_OpenSound(decoder, ch);
    HI_DVR_MEDIA_SetMute(decoder, ch, on ? 0 : 1);
    return 0;
}

// Unmutes ch and mutes the other live channels, holding one decoderLock at a time. A number
// outside the range mutes them all.
void CDvrDevice::MuteOthers(int ch) {
    for (int i = 0; i < std::min(channelCount_, kMaxChannels); ++i) {
        std::lock_guard lock(channels_[i].decoderLock);
        if (channels_[i].live && channels_[i].decoder) HI_DVR_MEDIA_SetMute(channels_[i].decoder, i, i != ch ? 1 : 0);
    }
}

// Turns the SDK's 0 for success into 1, and any other result into 0.
int CDvrDevice::PtzAction(int ch, int code, int value) {
    if (!Valid(ch)) return 0;
    HI_PTZ_ACTION action{code, value, {0, 0, 0}};
    return HI_DVR_NET_PZTAction(handle_, &action, ch, 0) == 0 ? 1 : 0;
}

// The lock covers only the read. StopChannel may close the decoder afterwards, so callers must not
// use the value beyond that.
HI_DECODER CDvrDevice::DecoderOf(int ch) const {
    if (!Valid(ch)) return 0;
    std::lock_guard lock(channels_[ch].decoderLock);
    return channels_[ch].decoder;
}

bool CDvrDevice::CaptureImage(int ch, unsigned char* buffer, int& width, int& height) {
    if (!Valid(ch) || !channels_[ch].live) return false;
    // Held through the capture so that StopChannel cannot close the decoder meanwhile. The
    // buffer's size is not passed on, so the caller must provide enough room.
    std::lock_guard lock(channels_[ch].decoderLock);
    if (!channels_[ch].decoder) return false;
    return HI_DVR_MEDIA_CaptureVideoImage(channels_[ch].decoder, ch, buffer, &width, &height, 1) == 0;
}

}  // namespace dravon
