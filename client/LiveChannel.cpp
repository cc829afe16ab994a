/*
 * Runs one live video window: it builds a source string from a camera's URL, plays it in the
 * control that fits the camera's kind, and sends console commands from a thread of its own. The
 * public camera fields must be set before SetUrl, which reads them to build the source and any
 * relay path, and Play then hands that source to the control. PostConsoleCommand copies host,
 * port, account and kind under the mutex and ConsoleLoop copies them out again, so the thread does
 * not read the plain fields the window side changes. Command results come back through the atomic
 * fields and, when a reply window was named, a posted message.
 */
#include "client/LiveChannel.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cctype>
#include <cstdio>

#include "platform/FixedText.h"
#include "platform/Socket.h"
#include "relay/common/StreamUrl.h"
#include "server/device/CameraWebProbe.h"

namespace client {

namespace {

// Text of nothing but spaces leaves begin equal to end and gives an empty string. The casts are
// needed because isspace is undefined for negative char values.
std::string Trim(const std::string& text) {
    std::size_t begin = 0, end = text.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
    return text.substr(begin, end - begin);
}

// The size test comes first because the unsigned subtraction would wrap for a text shorter than
// the tail.
bool EndsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// The format must take exactly one int; a result over 63 characters is cut.
std::string Format(const char* format, int value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

}  // namespace

bool IsPrivateAddress(const std::string& address) {
    in_addr parsed{};
    if (::inet_pton(AF_INET, address.c_str(), &parsed) != 1) return false;
    const std::uint32_t a = ntohl(parsed.s_addr);
    if (a == 0x7F000001u) return true;
    return (a >> 24) == 10 || (a >> 20) == (0xAC100000u >> 20) || (a >> 16) == 0xC0A8u;
}

void StopChannels(const std::vector<CLiveChannel*>& channels) {
    for (CLiveChannel* channel : channels)
        if (channel) channel->WakeToStop();
    for (CLiveChannel* channel : channels)
        if (channel) channel->JoinConsole();
}

CLiveChannel::CLiveChannel(LiveEnvironment* environment) : environment_(environment) {
    console_.SetReplyRule(server::CConsoleClient::ReplyRule::OkAnywhere);
}

// The thread uses this object's members, and destroying a joinable std::thread ends the program,
// so it has to be joined here. After StopChannels the join finds nothing left to do.
CLiveChannel::~CLiveChannel() {
    WakeToStop();
    JoinConsole();
}

// Call this once, since assigning to consoleThread_ while it is joinable would end the program.
// Both failure results return before the thread starts; after NoOtherControl the player stays set
// up and the missing controls stay null.
CLiveChannel::CreateResult CLiveChannel::Create(ILiveControlFactory& factory, int controlId) {
    controls_ = factory.Create(controlId);
    if (!controls_.player) return CreateResult::NoPlayer;
    controls_.player->SetEnableRescaleColor(0);
    controls_.player->SetStopState(1);
    controls_.player->ShowTime2(1, -200, 10, 255, 10);
    controls_.player->SetDisconnectionTimeOut(20000);
    playerHandle_ = controls_.player->Handle();
    if (!controls_.pelvane || !controls_.card || !controls_.dvr || !controls_.trunix)
        return CreateResult::NoOtherControl;
    // A URL set before the controls existed is played now. The console command Play may post is
    // not lost: signalled_ stays true until the thread starts and reaches its wait.
    if (!source_.empty() && playState == 0) Play();
    EnableAudio(0);
    {
        // Must be set before the thread starts, or ConsoleLoop would find running_ false and
        // return at once.
        std::lock_guard lock(mutex_);
        running_ = true;
    }
    consoleThread_ = std::thread([this] { ConsoleLoop(); });
    return CreateResult::Ok;
}

// Rebuilds the source only when the URL text differs from the last one, so a new kind, account or
// channel number under the same URL has no effect until the URL changes, for example by passing an
// empty one first. It does not start playing.
void CLiveChannel::SetUrl(const std::string& url) {
    if (url == givenUrl_) return;
    givenUrl_ = url;
    imageLoaded = false;
    gpioLoaded = false;
    relayRefused_ = false;
    if (givenUrl_.empty()) {
        if (controls_.player) controls_.player->SetStopState(0);
        source_.clear();
        if (visible) ShowKindWindow();
        return;
    }
    if (controls_.player) controls_.player->SetStopState(1);
    // Kind 7 needs no source string; Play looks up its stream name instead.
    if (sourceKind >= 7 || sourceKind < 0) return;

    std::string source = Trim(givenUrl_);
    if (source.compare(0, 7, "http://") != 0) source = "http://" + source;
    if (sourceKind == 0) {
        if (EndsWith(source, "/"))
            source += "vdata.v";
        else if (!EndsWith(source, "/vdata.v"))
            source += "/vdata.v";
    } else if (sourceKind == 1) {
        if (EndsWith(source, "/"))
            source += "nph-mjpeg.cgi?0";
        else if (!EndsWith(source, "/nph-mjpeg.cgi?0"))
            source += "/nph-mjpeg.cgi?0";
    } else {
        // With channelNumber 3 a host alone gets "/vdata3.v". A source ending in ".v" is kept, so
        // a URL can name its own stream.
        if (EndsWith(source, "/"))
            source += Format("vdata%d.v", channelNumber);
        else if (!EndsWith(source, ".v"))
            source += Format("/vdata%d.v", channelNumber);
    }

    // The console is the camera's: its host and port, before any relay.
    const std::size_t colon = source.rfind(':');
    std::size_t hostEnd = std::string::npos;
    int port = 80;
    if (colon != std::string::npos && colon > 4) {
        const std::size_t slash = source.find('/', colon);
        port = 0;
        if (slash != std::string::npos) {
            const std::string digits = source.substr(colon + 1, slash - colon - 1);
            port = std::atoi(digits.c_str());
        }
        hostEnd = colon;
    } else if (source.size() > 7) {
        hostEnd = source.find('/', 7);
    }
    std::string host = (hostEnd != std::string::npos && hostEnd > 7) ? source.substr(7, hostEnd - 7) : "";
    host.resize(platform::FixedText::CutLength(host, 31));
    consoleHost_ = host;
    // Keeps the low 16 bits: 65616 becomes 80.
    consolePort_ = port & 0xFFFF;

    // True when the server has a public address but the camera a private one, which a client
    // outside that network cannot reach directly. Kinds 0 and 2 are then relayed through the
    // server here; kind 0 also when ipCameraTransfer asks for it. DVR kinds make the same test in
    // Play.
    const bool outsideToInside = !IsPrivateAddress(camera.serverAddress) && IsPrivateAddress(camera.address);
    const bool relayKind0 =
        sourceKind == 0 && ((environment_ && environment_->ipCameraTransfer) || outsideToInside);
    const bool relayKind2 = sourceKind == 2 && outsideToInside;
    if (relayKind0 || relayKind2) {
        const std::string path = sourceKind == 0 ? "/vdata.v" : Format("/vdata%d.v", channelNumber);
        const std::string relayPath =
            relay::RelayStreamPath(user, password, camera.address, camera.cameraPort, path);
        if (relayPath.empty() || camera.transferPort <= 0 || camera.transferPort > 65535) {
            // The relay could not tell the account apart, or the server holds
            // no relay port: do not play.
            relayRefused_ = true;
        } else {
            source = "http://" + camera.serverAddress + ":" + std::to_string(camera.transferPort) + relayPath;
        }
    }
    // After a refused relay this still holds the direct address; relayRefused_ is what keeps Play
    // from using it.
    source_ = source;
}

// Pass null for shown to leave just the player, or nothing at all when playerShown is false. The
// player is switched through ShowOcx rather than Show, so it is not in the list.
void CLiveChannel::ShowOnly(IShownWindow* shown, bool playerShown) {
    if (controls_.player) controls_.player->ShowOcx(playerShown ? 1 : 0);
    IShownWindow* others[] = {controls_.pelvane.get(), controls_.card.get(), controls_.dvr.get(),
                              controls_.trunix.get()};
    for (IShownWindow* window : others)
        if (window && window != shown) window->Show(false);
    if (shown) shown->Show(true);
}

void CLiveChannel::ShowKindWindow() {
    // A window without a camera shows the stopped player control (black),
    // whatever kind its last camera was: a device window of no camera has
    // no picture to paint and would only cover the page.
    if (givenUrl_.empty()) {
        ShowOnly(nullptr, true);
        return;
    }
    switch (sourceKind) {
        case 0:
        case 2:
            ShowOnly(nullptr, true);
            break;
        case 1:
            ShowOnly(controls_.pelvane.get(), false);
            break;
        case 3:
            ShowOnly(controls_.card.get(), false);
            break;
        case 4:
        case 5:
        case 6:
            ShowOnly(controls_.dvr.get(), false);
            break;
        case 7:
            ShowOnly(controls_.trunix.get(), false);
            break;
        default:
            break;
    }
}

// Returns the new playState, 0 or 1. It stops first, so onStopped runs on every call, even when
// nothing was playing. The control of the current kind must exist, as it is used without a null
// test.
int CLiveChannel::Play() {
    Stop();
    if (visible) ShowKindWindow();
    switch (sourceKind) {
        case 0:
        case 2: {
            auto& player = *controls_.player;
            // playState is still 0 from Stop, and no console command is posted either.
            if (relayRefused_) break;
            // Stop has just set the stop state to 0; kind 0 goes back to 1 before it plays.
            if (sourceKind == 0) player.SetStopState(1);
            player.SetSource(source_);
            player.SetAccountsPassword(user, password);
            playState = player.Play() == 1 ? 1 : 0;
            if (playState) {
                player.ShowMDRegion(2);
                player.StartEventChannel();
            }
            // Asked for whether or not playing succeeded. No window gets a reply: the result is
            // left in the gpioPin fields and gpioLoaded.
            if (!givenUrl_.empty()) PostConsoleCommand(CmdGetGpio, platform::kNoWindow);
            break;
        }
        case 1: {
            auto& window = *controls_.pelvane;
            window.Stop();
            window.SetSource(source_);
            window.SetAccountsPassword(user, password);
            playState = window.Play(ipCameraPlayParameter) != 0 ? 1 : 0;
            break;
        }
        case 3: {
            auto& window = *controls_.card;
            const std::int64_t card =
                environment_ && environment_->cardSource ? environment_->cardSource(camera) : 0;
            // Works on a copy, so source_ keeps its "vdata" name: "/vdata3.v" is passed on as
            // "/ddata3.v". The search resumes after each replaced word.
            std::string source = source_;
            for (std::size_t at = source.find("vdata"); at != std::string::npos;
                 at = source.find("vdata", at + 5))
                source.replace(at, 5, "ddata");
            window.SetSource(source);
            window.SetAccountsPassword(user, password);
            window.SetVideoSource(card);
            playState = window.Play() == 1 ? 1 : 0;
            break;
        }
        case 4:
        case 5:
        case 6: {
            auto& window = *controls_.dvr;
            // Kinds 4, 5 and 6 become device types 0, 1 and 2.
            window.SetDeviceType(sourceKind - 4);
            // Kind 5 always connects directly, whatever dvrTransfer or the addresses say.
            if (sourceKind == 5) {
                window.SetSource(source_);
            } else {
                const bool outsideToInside =
                    !IsPrivateAddress(camera.serverAddress) && IsPrivateAddress(camera.address);
                if ((environment_ && environment_->dvrTransfer) || outsideToInside) {
                    // The source now names the server and its transfer port, with the channel
                    // taken from camera.dvrChannel, not channelNumber. SetTransfer gives the
                    // window the camera's real address. source_ is overwritten and stays so until
                    // SetUrl builds a new one.
                    source_ = "http://" + camera.serverAddress + ":" + std::to_string(camera.transferPort) +
                              Format("/vdata%d.v", camera.dvrChannel);
                    window.SetSource(source_);
                    window.SetTransfer(camera.address, camera.cameraPort);
                } else {
                    window.SetSource(source_);
                }
            }
            window.SetAccountsPassword(user, password);
            playState = window.Play() == 1 ? 1 : 0;
            if (sourceKind == 6 && playState) window.StartAlarm();
            break;
        }
        case 7: {
            auto& window = *controls_.trunix;
            window.Close(0);
            std::string stream;
            if (environment_ && environment_->webStreamName) {
                stream = environment_->webStreamName(camera);
            } else {
                // The stream name is on the camera's web page.
                server::CCameraWebProbe probe;
                // The probe runs on the calling thread, so Play does not return before it has
                // finished.
                probe.SetHost(camera.address, camera.cameraPort);
                probe.SetAccount(camera.user, camera.password);
                stream = probe.GetStreamName();
            }
            window.Open(stream);
            // Here 1 means that Open was called; its result is not looked at.
            playState = 1;
            break;
        }
        default:
            break;
    }
    return playState;
}

// Stops every control, not just the current kind's, because sourceKind may have changed since
// Play. The null tests let it run before Create. playState is cleared before onStopped, so the
// callback sees a stopped channel.
void CLiveChannel::Stop() {
    if (controls_.player) controls_.player->SetStopState(0);
    if (controls_.pelvane) controls_.pelvane->Stop();
    if (controls_.player) {
        controls_.player->StopEventChannel();
        controls_.player->Stop();
    }
    if (controls_.card) controls_.card->Stop();
    if (controls_.dvr) controls_.dvr->Stop();
    if (controls_.trunix) controls_.trunix->Close(0);
    if (controls_.player) controls_.player->SetStopState(0);
    playState = 0;
    if (environment_ && environment_->onStopped) environment_->onStopped(*this);
}

void CLiveChannel::TogglePlay() {
    if (playState == 0)
        Play();
    else
        Stop();
}

// Gives -1 for kind 7, whose control has no snapshot call, and for unknown kinds. For the other
// kinds the control must exist.
int CLiveChannel::SnapShot() {
    const std::string name = environment_ && environment_->snapshotName ? environment_->snapshotName() : "";
    const int colour = environment_ ? environment_->snapshotColour : 255;
    switch (sourceKind) {
        case 0:
        case 2:
            return controls_.player->SnapShot(1, 1, colour, name);
        case 1:
            return controls_.pelvane->SnapShot(1, 1, colour, name);
        case 3:
            return controls_.card->SnapShot(1, 1, colour, name);
        case 4:
        case 5:
        case 6:
            return controls_.dvr->SnapShot(1, 1, colour, name);
        default:
            return -1;
    }
}

// Set on every control with an audio call, so the setting holds when the camera's kind changes.
// The kind 1 window has no such call.
void CLiveChannel::EnableAudio(int on) {
    if (controls_.player) controls_.player->SetEnableAudio(on);
    if (controls_.card) controls_.card->SetEnableAudio(on);
    if (controls_.dvr) controls_.dvr->SetEnableAudio(on);
    if (controls_.trunix) controls_.trunix->SetAudio(on);
    audio = on;
}

void CLiveChannel::ShowOSD() {
    captionEnabled = 1;
    captionX = 10;
    captionY = 10;
    captionColour = 255;
    captionSize = 7;
    char text[160];
    // With position 0, dvrChannel 2 and the name "Gate", kinds 2 to 6 show "NO-01-CH-03-Gate" and
    // the others "NO-01-Gate". A long name is cut to fit the buffer.
    if (sourceKind >= 2 && sourceKind <= 6)
        std::snprintf(text, sizeof text, "NO-%02d-CH-%02d-%s", camera.position + 1, camera.dvrChannel + 1,
                      camera.name.c_str());
    else
        std::snprintf(text, sizeof text, "NO-%02d-%s", camera.position + 1, camera.name.c_str());
    captionText = text;
    switch (sourceKind) {
        case 0:
        case 2:
            // Only the player takes position, colour and size; the other windows get just the
            // text.
            controls_.player->ShowOSD(captionEnabled, captionX, captionY, captionColour, captionSize,
                                      captionText);
            break;
        case 1:
            controls_.pelvane->ShowOSD(1, captionText);
            break;
        case 3:
            controls_.card->ShowOSD(1, captionText);
            break;
        case 4:
        case 5:
        case 6:
            controls_.dvr->ShowOSD(1, captionText);
            break;
        default:
            break;
    }
}

// An unchanged state is ignored unless force is set, and force works only for showing: it picks
// the control again after the camera's kind has changed.
void CLiveChannel::ShowActive(int show, bool force) {
    if (show == visible) {
        if (!force || show == 0) return;
    }
    if (show == 0)
        ShowOnly(nullptr, false);
    else
        ShowKindWindow();
    visible = show;
    if (playState && !givenUrl_.empty())
        PostConsoleCommand(CmdGridSide,
                           show ? static_cast<platform::WindowId>(environment_ ? environment_->gridSide : 4)
                                : platform::WindowId{4});
}

// There is one slot, not a queue: a newer command replaces one that has not run yet.
void CLiveChannel::PostConsoleCommand(int code, platform::WindowId replyWindow) {
    if (givenUrl_.empty()) return;
    console_.Close();  // aborts the exchange in progress
    std::lock_guard lock(mutex_);
    queuedCommand_ = code;
    // For CmdGridSide, ShowActive passes a grid value in this parameter, not a window, so it must
    // not be kept as a place to reply to.
    replyWindow_ = code == CmdGridSide ? platform::kNoWindow : replyWindow;
    hostForThread_ = consoleHost_;
    portForThread_ = consolePort_;
    accountUser_ = user;
    accountPassword_ = password;
    kindForThread_ = sourceKind;
    // The flag keeps the command when the thread is busy and not waiting: its next wait sees the
    // flag and returns at once.
    signalled_ = true;
    wake_.notify_one();
}

// Kinds 3 to 7 report 0, as does a player without a window handle.
int CLiveChannel::GetFrameRate() {
    if (sourceKind == 1 && controls_.pelvane) return controls_.pelvane->GetDecFps();
    if ((sourceKind == 0 || sourceKind == 2) && controls_.player && controls_.player->Handle() != 0)
        return controls_.player->FrameRate();
    return 0;
}

int CLiveChannel::GetBitRate() {
    if (sourceKind == 1 && controls_.pelvane) return controls_.pelvane->GetRcvBps();
    if ((sourceKind == 0 || sourceKind == 2) && controls_.player && controls_.player->Handle() != 0)
        return controls_.player->BitRate();
    return 0;
}

void CLiveChannel::PlayerPtzControl(const std::string& text) {
    if (controls_.player) controls_.player->PtzControl(text);
}

// Kinds 3 to 6 only; the player takes its commands as text through PlayerPtzControl.
void CLiveChannel::DevicePtzControl(int code, int parameter) {
    if (sourceKind == 3 && controls_.card)
        controls_.card->PtzControl(code, parameter);
    else if (sourceKind >= 4 && sourceKind <= 6 && controls_.dvr)
        controls_.dvr->PtzControl(code, parameter);
}

void CLiveChannel::WakeToStop() {
    {
        // Changing running_ under the mutex keeps the thread from missing the wake-up between
        // testing the condition and going to sleep.
        std::lock_guard lock(mutex_);
        running_ = false;
        wake_.notify_one();
    }
    // The thread tests running_ only at its wait, so an exchange in progress has to be broken off
    // for it to get there.
    console_.Cancel();
}

// Call WakeToStop first, or this waits forever on an idle thread. It does nothing if Create never
// started the thread or it is already joined.
void CLiveChannel::JoinConsole() {
    if (consoleThread_.joinable()) consoleThread_.join();
}

// Runs on the console thread after a login. True lets ConsoleLoop post the reply; false means no
// message is sent.
bool CLiveChannel::RunCommand(int code) {
    switch (code) {
        case CmdGetImage: {
            server::ConsoleImageSettings settings;
            const bool ok = console_.GetImageSettings(settings);
            imageLoaded = ok;
            return ok;
        }
        case CmdSetGpio:
            return console_.SetGpio(gpioPin, gpioValue);
        case CmdGetGpio: {
            // Starts from the stored pins, so a pin that GetGpio leaves alone is written back
            // unchanged.
            server::ConsoleGpioStates states{gpioPin5, gpioPin0, gpioPin4, false};
            const bool ok = console_.GetGpio(states);
            gpioPin5 = states.pin5;
            gpioPin0 = states.pin0;
            gpioPin4 = states.pin4;
            // Set after the pins, so a reader that sees it turn true finds the new values.
            gpioLoaded = ok;
            return ok;
        }
        default:
            return false;  // nothing after the login, no reply
    }
}

// Each pass serves one signal: wait, connect, log in, run. Any failure goes back to the top, where
// the connection is closed and the thread waits again; nothing is retried and no failure is
// reported to the reply window.
void CLiveChannel::ConsoleLoop() {
    for (;;) {
        console_.Close();
        std::string host, account, secret;
        int port = 80, kind = 4;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return signalled_ || !running_; });
            // Tested before the command is taken, so stopping drops one that is still waiting.
            if (!running_) return;
            // Cleared before the slow connect, so a command posted from here on signals again and
            // gets a pass with its own host and account.
            signalled_ = false;
            host = hostForThread_;
            port = portForThread_;
            account = accountUser_;
            secret = accountPassword_;
            kind = kindForThread_;
        }
        // The console is spoken by cameras played by the player control.
        if (kind != 0 && kind != 2) continue;
        console_.Close();
        const std::uint32_t address = platform::ResolveHost(host);
        if (address == INADDR_NONE) continue;
        const int timeout = environment_ ? environment_->consoleTimeoutSeconds : 10;
        if (!console_.ConnectAddress(address, port, timeout)) continue;
        if (!console_.Login(account.substr(0, platform::FixedText::CutLength(account, 31)),
                            secret.substr(0, platform::FixedText::CutLength(secret, 31))))
            continue;
        int code = 0;
        platform::WindowId reply = platform::kNoWindow;
        {
            // The newest command queued so far is the one that runs.
            std::lock_guard lock(mutex_);
            code = queuedCommand_;
            reply = replyWindow_;
        }
        // The player's handle tells the receiver which channel answered. It is read without the
        // lock because Create sets it before the thread starts.
        if (RunCommand(code) && reply != platform::kNoWindow)
            platform::PostMessage(
                reply, platform::Message(MsgChannelReply, static_cast<platform::WindowId>(playerHandle_), 1));
    }
}

}  // namespace client
