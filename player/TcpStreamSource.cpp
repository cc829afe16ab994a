#include "player/TcpStreamSource.h"

#include "player/PlayerMessages.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <deque>
#include <vector>

namespace player {

CTcpStreamSource::CTcpStreamSource(DataPathState& state, CVBuffer2& video, CABuffer& audio, CRecorder* recorder,
                                   SourceSettings settings, const platform::Clock& clock)
    : CStreamSource(state, video, audio, recorder, clock), settings_(std::move(settings)) {}

CTcpStreamSource::~CTcpStreamSource() {
    CTcpStreamSource::Stop();
    CloseConnection();
}

bool CTcpStreamSource::Start() {
    exceptState_.store(1);
    return CStreamSource::Start();
}

void CTcpStreamSource::Wake() {
    {
        std::lock_guard lock(tcpMutex_);
        tcp_.Abort();
    }
    CStreamSource::Wake();
}

void CTcpStreamSource::PostToHost(std::uint32_t number) {
    platform::PostMessage(state_.hostWindow.load(), platform::Message{number, state_.controlWindow.load(), 0});
}

void CTcpStreamSource::PostToControl(std::uint32_t number) {
    platform::PostMessage(state_.controlWindow.load(), platform::Message{number});
}

bool CTcpStreamSource::Receive(void* buffer, size_t size) {
    return reader_.ReadExact(tcp_.Socket(), buffer, size) == platform::IoStatus::Ok;
}

void CTcpStreamSource::CloseConnection() {
    std::lock_guard lock(tcpMutex_);
    tcp_.Close();
}

CTcpStreamSource::LoginResult CTcpStreamSource::Login(const std::string& path) {
    const int timeoutMs = settings_.disconnectionTimeoutMs > 0 ? settings_.disconnectionTimeoutMs : 5000;
    {
        std::lock_guard lock(tcpMutex_);
        tcp_.Close();
        if (!Running() || !tcp_.Create()) return LoginResult::Failed;
    }
    reader_.Clear();
    if (!tcp_.SetOptions(timeoutMs, nullptr) ||
        !tcp_.ConnectHost(settings_.host, settings_.port, std::max(1, timeoutMs / 1000)))
        return LoginResult::Failed;

    // The server answers nothing on a connection before its login.
    common::UserRow account;
    account.USER_UserName = settings_.user;
    account.USER_PassWord = settings_.password;
    std::vector<std::uint8_t> login(common::RemoteRequest::kSize + common::UserRow::kSize);
    common::RemoteRequest::Make(common::RemoteCommand::Login)
        .Encode(std::span<std::uint8_t, common::RemoteRequest::kSize>(login.data(), common::RemoteRequest::kSize));
    account.Encode(std::span<std::uint8_t, common::UserRow::kSize>(login.data() + common::RemoteRequest::kSize,
                                                                   common::UserRow::kSize));
    std::uint8_t status[4];
    if (!tcp_.SendAll(login.data(), login.size()) || !Receive(status, sizeof status))
        return LoginResult::Failed;
    if (common::DecodeInt32(std::span<const std::uint8_t, 4>(status, 4)) != 1) return LoginResult::Refused;
    std::vector<std::uint8_t> rest(common::LoginReply::kSize - 4);
    if (!Receive(rest.data(), rest.size())) return LoginResult::Failed;

    common::RemoteRequest open = common::RemoteRequest::Make(common::RemoteCommand::OpenRecordFile,
                                                             static_cast<std::int32_t>(path.size()));
    open.kind = 1;
    std::vector<std::uint8_t> bytes(common::RemoteRequest::kSize + path.size());
    open.Encode(std::span<std::uint8_t, common::RemoteRequest::kSize>(bytes.data(), common::RemoteRequest::kSize));
    std::copy(path.begin(), path.end(), bytes.begin() + common::RemoteRequest::kSize);
    if (!tcp_.SendAll(bytes.data(), bytes.size())) return LoginResult::Failed;

    std::uint8_t reply[common::RemoteRequest::kSize];
    if (!Receive(reply, sizeof reply)) return LoginResult::Failed;
    const auto answer = common::RemoteRequest::Decode(std::span<const std::uint8_t, 8>(reply, 8));
    indexWord_.store(answer.wrap != 0 ? answer.value : 0);
    return answer.mode != 0 ? LoginResult::Ok : LoginResult::Refused;
}

size_t CTcpStreamSource::RequestWindow() const {
    size_t window = static_cast<size_t>(std::clamp(settings_.recordRequestWindow, 1, kMaxRequestWindow));
    // No more frames asked ahead than the video queue holds of its largest.
    const size_t full = videoQueue_.FullCount();
    if (full > 0) window = std::min(window, full);
    return window;
}

void CTcpStreamSource::DrainReplies(size_t count, std::vector<std::uint8_t>& skip) {
    for (; count > 0; --count) {
        std::uint8_t head[common::kStreamFrameHeaderSize];
        if (!Receive(head, sizeof head)) return;
        const common::StreamFrameHeader header = common::StreamFrameHeader::Decode(head);
        if (!header.HasMagic() || header.PayloadLength() > kMaxFramePayload) return;
        skip.resize(header.PayloadLength());
        if (!skip.empty() && !Receive(skip.data(), skip.size())) return;
    }
}

void CTcpStreamSource::Lost(int& countdown) {
    CloseConnection();
    exceptState_.store(1);
    if (Running()) PostToHost(kMsgPlayerVideoLost);
    // The record-server source retries whatever the live-view retry says.
    countdown = settings_.reconnectionMs > 0 ? settings_.reconnectionMs / 10 : 0;
}

int CTcpStreamSource::Run() {
    std::string path = settings_.path;
    if (!path.empty() && path.front() == '/') path.erase(0, 1);
    if (path.empty() || path.size() > static_cast<size_t>(common::kMaxRecordPathLength)) {
        // The server cannot take it: nothing is sent.
        PostToControl(kMsgCtrlSourceEnded);
        return 0;
    }

    FrameRecord video, audio;
    std::vector<std::uint8_t> skip;
    const size_t window = RequestWindow();
    int countdown = 0;
    while (Running()) {
        if (countdown > 0) {
            // One wait for the whole pause; Stop ends it.
            Sleep(countdown * 10);
            countdown = 0;
            continue;
        }
        const LoginResult login = Login(path);
        if (login == LoginResult::Refused) {
            PostToControl(kMsgCtrlSourceEnded);
            break;
        }
        if (login == LoginResult::Failed) {
            if (!Running()) break;
            Lost(countdown);
            continue;
        }
        exceptState_.store(0);
        GetWritePos(video, audio);
        video.length = 0;
        PostToHost(kMsgPlayerVideoRestored);

        // Frame requests sent and not yet answered, oldest first; the server
        // answers in order, each reply one self-delimiting frame.
        struct InFlight {
            int speed;
            bool wanted;  // false: sent before a jump or a change of speed or direction
        };
        std::deque<InFlight> inFlight;
        // A file's configuration is its first frame and the server sends it
        // once: a jump asked before that reply is read would have it dropped
        // with the other stale replies, and no picture after the jump would
        // decode. A jump waits for the first reply.
        bool firstReplyRead = false;
        common::RemoteRequest lastSent;
        bool ended = false;
        bool broken = false;
        while (Running() && !broken) {
            while (inFlight.size() < window) {
                const int speed = state_.fileSpeed.load();
                common::RemoteRequest request;
                request.kind = 0;
                request.mode = static_cast<std::uint8_t>(std::min(std::abs(speed), 255));
                request.wrap = state_.playbackLoop.load() ? 1 : 0;
                request.value = -1;
                request.command = static_cast<std::uint8_t>(speed >= 0 ? common::RemoteCommand::NextFrame
                                                                       : common::RemoteCommand::PreviousFrame);
                const bool changed = !inFlight.empty() &&
                                     (request.command != lastSent.command || request.mode != lastSent.mode);
                lastSent = request;
                // Taken once: a jump the host asks for meanwhile goes out with the next request.
                const std::int64_t jump = firstReplyRead ? state_.jumpTarget.exchange(-1) : -1;
                if (jump >= 0) {
                    request.command = static_cast<std::uint8_t>(common::RemoteCommand::SeekFrame);
                    request.value = static_cast<std::int32_t>(std::min<std::int64_t>(jump, INT_MAX));
                }
                if (!tcp_.SendAll(request.Encode().data(), common::RemoteRequest::kSize)) {
                    // Not sent: the jump is still wanted, unless a newer one came.
                    if (jump >= 0) {
                        std::int64_t none = -1;
                        state_.jumpTarget.compare_exchange_strong(none, jump);
                    }
                    broken = true;
                    break;
                }
                // What was asked before a jump or a new speed or direction would
                // show stale pictures: those replies are read and dropped.
                if (jump >= 0 || changed)
                    for (InFlight& earlier : inFlight) earlier.wanted = false;
                // Nor may the frames and sound already queued from before the
                // jump be played (the queues hold most of a second of them).
                if (jump >= 0) DropQueuedForJump(video, audio);
                inFlight.push_back({speed, true});
            }
            if (broken || inFlight.empty()) break;

            const InFlight asked = inFlight.front();
            inFlight.pop_front();
            std::uint8_t head[common::kStreamFrameHeaderSize];
            if (!Receive(head, sizeof head)) break;
            common::StreamFrameHeader header = common::StreamFrameHeader::Decode(head);
            if (!header.HasMagic() || header.PayloadLength() > kMaxFramePayload) break;
            firstReplyRead = true;
            const std::uint32_t length = header.PayloadLength();
            if (!asked.wanted) {
                skip.resize(length);
                if (length > 0 && !Receive(skip.data(), length)) break;
                continue;
            }
            if (length == 0) {
                // The end of the file: the video player ends the play at this
                // record. The replies still due are read off before the
                // connection closes, so the server's sends do not fail.
                video.length = 0;
                video.type = frame_type::kEndOfStream;
                videoQueue_.Push(video);
                ended = true;
                DrainReplies(inFlight.size(), skip);
                break;
            }
            std::uint8_t* target = PieceTarget(header, video, audio);
            if (target == nullptr) {
                skip.resize(length);
                if (!Receive(skip.data(), length)) break;
                continue;
            }
            if (!Receive(target, length)) break;
            video.aux = asked.speed;
            if (!DeliverFrame(header, video, audio)) {
                ended = true;
                break;
            }
        }
        if (ended || !Running()) break;
        Lost(countdown);
    }
    CloseConnection();
    exceptState_.store(1);
    return 0;
}

}  // namespace player
