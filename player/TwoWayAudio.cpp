/*
 * Sends captured sound to a camera over its own TCP connection, from a worker thread that logs in,
 * then reads and sends block after block. A failed login, read or send closes the connection,
 * tells the control window and starts over after a pause, until the thread is stopped. The type
 * selects the capture rate, the login text and the sample encoding together. The socket is
 * created, closed and aborted under one mutex, because stopping comes from another thread.
 */
#include "player/TwoWayAudio.h"

#include "common/G711.h"
#include "player/PlayerMessages.h"

#include <vector>

namespace player {

// A missing input is replaced by a null one, so input_ can be used everywhere without a test.
CTwoWayAudio::CTwoWayAudio(ChannelEndpoint endpoint, ChannelAccount eventAccount, int type,
                           std::unique_ptr<CAudioInput> input, platform::WindowId controlWindow)
    : endpoint_(std::move(endpoint)),
      account_(std::move(eventAccount)),
      type_(type),
      input_(input ? std::move(input) : std::make_unique<CNullAudioInput>()),
      controlWindow_(controlWindow) {}

CTwoWayAudio::~CTwoWayAudio() {
    CTwoWayAudio::Stop();
    Close();
}

bool CTwoWayAudio::Start() {
    // LoginText pastes account and host into the login unescaped, so both are checked before the
    // device is opened or a thread exists.
    if (CaptureRate(type_) == 0 || !account_.IsSafe() || !platform::IsSafeValue(endpoint_.host, false)) return false;
    if (!input_->Open(CaptureRate(type_))) return false;
    if (!CMyThread::Start()) {
        input_->Close();
        return false;
    }
    return true;
}

bool CTwoWayAudio::Stop(int waitMs) {
    // The worker is stopped first, so that it can leave its read or send before the connection and
    // the input are closed under it.
    const bool inTime = CMyThread::Stop(waitMs);
    Close();
    input_->Close();
    return inTime;
}

void CTwoWayAudio::Wake() {
    {
        // Connecting, sending and reading run without this mutex, so Abort can get through while
        // the worker is blocked in them.
        std::lock_guard lock(tcpMutex_);
        tcp_.Abort();
    }
    input_->Abort();
}

void CTwoWayAudio::Close() {
    std::lock_guard lock(tcpMutex_);
    connected_.store(false);
    tcp_.Close();
}

std::string CTwoWayAudio::LoginText() const {
    if (type_ == 0) return "TWOWAYAUDIO " + account_.user + ":" + account_.password + "\r\n";
    // The camera's own form: the account travels as plain text in this header.
    return "GET /2way.a HTTP/1.1\r\nAccept: text/*\r\nUser-Agent: VidrelControl\r\nHost: " + endpoint_.host + ":" +
           std::to_string(endpoint_.port) + "\r\nCache-Control: no-cache\r\nAuthorization: " + account_.user + ":" +
           account_.password + "\r\n\r\n";
}

bool CTwoWayAudio::Login() {
    {
        std::lock_guard lock(tcpMutex_);
        tcp_.Close();
        // Running is tested under the lock Wake takes, so an abort cannot fall between closing the
        // old socket and creating the new one.
        if (!Running() || !tcp_.Create()) return false;
    }
    if (!tcp_.SetOptions(endpoint_.TimeoutMs(), nullptr) ||
        !tcp_.ConnectHost(endpoint_.host, endpoint_.port, endpoint_.ConnectSeconds()))
        return false;
    const std::string login = LoginText();
    if (!tcp_.SendAll(login.data(), login.size())) return false;
    std::string line;
    // The line has to be exactly "OK"; a reply such as "HTTP/1.1 200 OK" counts as a refusal.
    const bool accepted = tcp_.Socket().ReadLine(line, 1023, platform::Milliseconds(endpoint_.TimeoutMs())) ==
                              platform::IoStatus::Ok &&
                          line == "OK";
    connected_.store(accepted);
    return accepted;
}

bool CTwoWayAudio::SendBlock(const std::int16_t* samples, std::size_t count) {
    std::vector<std::uint8_t> bytes;
    // Type 0 sends one mu-law byte per sample, the others 16-bit samples low byte first: 0x1234
    // goes out as 34 12.
    if (type_ == 0) {
        bytes.resize(count);
        for (std::size_t i = 0; i < count; ++i) bytes[i] = common::LinearToMuLaw(samples[i]);
    } else {
        bytes.resize(count * 2);
        for (std::size_t i = 0; i < count; ++i) {
            bytes[2 * i] = static_cast<std::uint8_t>(samples[i] & 0xFF);
            bytes[2 * i + 1] = static_cast<std::uint8_t>((samples[i] >> 8) & 0xFF);
        }
    }
    if (!tcp_.SendAll(bytes.data(), bytes.size())) return false;
    bytesSent_.fetch_add(bytes.size());
    return true;
}

int CTwoWayAudio::Run() {
    std::int16_t block[kBlockSamples];
    int countdown = 0;
    while (Running()) {
        if (countdown > 0) {
            // One wait for the whole pause; Stop ends it.
            Sleep(countdown * 10);
            countdown = 0;
            // Goes back to the loop test, so a stop during the pause ends the thread without
            // another login.
            continue;
        }
        if (Login()) {
            while (Running() && input_->Read(block, kBlockSamples) && SendBlock(block, kBlockSamples)) {
            }
        }
        // Closed before the message is posted, so connected_ is already false when the control
        // handles it. A deliberate stop posts nothing.
        Close();
        if (!Running()) break;
        platform::PostMessage(controlWindow_, platform::Message{kMsgPlayerTwoWayBusy});
        countdown = endpoint_.ReconnectSteps();
    }
    Close();
    return 0;
}

}  // namespace player
