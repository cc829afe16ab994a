// player_probe: drives the player's network sources and camera channels from
// the command line, for tests and by hand. Every message the probe's window
// receives is printed on a line of its own, starting with its number.

#include "common/StreamFrame.h"
#include "platform/QueueReceiver.h"
#include "player/ABuffer.h"
#include "player/DeviceRecordConsole.h"
#include "player/EventChannel.h"
#include "player/HttpSource.h"
#include "player/PlayerMessages.h"
#include "player/Recorder.h"
#include "player/StreamSourceFactory.h"
#include "player/TwoWayAudio.h"
#include "player/VBuffer2.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

using namespace player;
using SteadyClock = std::chrono::steady_clock;

namespace {

const char* kUsage =
    "usage: player_probe COMMAND [OPTIONS]\n"
    "  record --source TEXT --out FILE.av [--seconds N] [--speed S] [--loop 0|1] [--jump SECONDS]\n"
    "         [--user U --password P] [--reconnect-ms MS]\n"
    "  talkback --source URL --type 0|1 --input FILE.wav [--seconds N] [--event-user U --event-password P]\n"
    "         [--reconnect-ms MS]\n"
    "  ptz --source URL [--pause MS] PATH...\n"
    "  console --source URL --code N --data TEXT [--user U --password P] [--type T --page P --rows R]\n"
    "  events --source URL [--seconds N] [--event-user U --event-password P]\n"
    "  download --source URL --data TEXT --record-path DIR/ [--user U --password P]\n"
    "Prints one line per message received, starting with its number.\n";

// Returns 2 for the caller to pass on as the exit code: the request was wrong or was turned down.
// A run that started and then failed returns 1.
int Refuse(const std::string& why) {
    std::fprintf(stderr, "player_probe: %s\n%s", why.c_str(), kUsage);
    return 2;
}

// The command line after the command. Options are stored with their leading dashes, so look them
// up as "--source"; a repeated option keeps its last value. Words without dashes go to rest in
// their order.
struct Args {
    std::map<std::string, std::string> options;
    std::vector<std::string> rest;

    bool Has(const std::string& name) const { return options.count(name) != 0; }
    std::string Get(const std::string& name, const std::string& fallback = "") const {
        const auto it = options.find(name);
        return it == options.end() ? fallback : it->second;
    }
    // A whole decimal number, or nullopt.
    std::optional<long long> Number(const std::string& name, long long fallback) const {
        // A missing option yields the fallback, so nullopt means that the option was given but is
        // not a number, as with "12s". The empty string needs its own test, since strtoll() stops
        // at its end at once and would report 0. Commands that require the option ask Has() as
        // well.
        if (!Has(name)) return fallback;
        const std::string& text = options.at(name);
        char* end = nullptr;
        const long long value = std::strtoll(text.c_str(), &end, 10);
        if (text.empty() || *end != '\0') return std::nullopt;
        return value;
    }
};

// An unknown number gets an empty name, so its line still starts with the number and nothing is
// dropped from the output.
const char* MessageName(std::uint32_t number) {
    switch (number) {
    case kMsgPlayerVideoLost: return "video lost";
    case kMsgPlayerVideoRestored: return "video restored";
    case kMsgPlayerFormatChanged: return "format changed";
    case kMsgPlayerMotion: return "motion";
    case kMsgPlayerGpio: return "gpio";
    case kMsgPlayerTwoWayBusy: return "two-way busy";
    case kMsgPlayerEmptyFrame: return "empty frame";
    case kMsgPlayerRecordStarted: return "record started";
    case kMsgPlayerRecordFinished: return "record finished";
    case kMsgPlayerValidateFailed: return "validation failed";
    case kMsgCtrlSourceEnded: return "source ended";
    case kMsgCtrlDeviceReply: return "device reply";
    default: return "";
    }
}

// The probe's window: prints every message and remembers the numbers.
struct Window {
    // numbers and extra stand before receiver so that they exist before the first message can
    // arrive and until the receiver is gone. The callback holds this, so a Window must stay where
    // it was made; a copied or moved one would still write to the old object.
    std::vector<std::uint32_t> numbers;
    std::function<void(const platform::Message&)> extra;
    platform::QueueReceiver receiver{[this](const platform::Message& m) {
        std::printf("%u %s\n", m.number, MessageName(m.number));
        // Flushed line by line, so that a script reading through a pipe sees each message when it
        // arrives and not when the buffer fills.
        std::fflush(stdout);
        numbers.push_back(m.number);
        // Runs after the number line, so whatever it prints follows the message it belongs to.
        if (extra) extra(m);
        return std::int64_t{0};
    }};
    // Looks through everything received since the window was made, so a message that arrived
    // before the caller began to wait still counts.
    bool Seen(std::uint32_t number) const {
        for (const auto n : numbers)
            if (n == number) return true;
        return false;
    }
};

int TypeOf(const std::string& text) {
    const std::string scheme = text.substr(0, text.find("://"));
    for (const auto& info : SourceTypeTable())
        if (scheme == info.form) return info.type;
    return 0;
}

// Parses the text by the rules of the HTTP source and keeps only host and port; path and account
// are ignored here, and the other fields of endpoint keep their defaults. On failure endpoint is
// not touched.
bool Endpoint(const std::string& url, ChannelEndpoint& endpoint) {
    SourceSettings settings;
    if (!ParseNetworkSource(url, source_type::kHttp, settings)) return false;
    endpoint.host = settings.host;
    endpoint.port = settings.port;
    return true;
}

// 5000 ms unless given, with 0 to 3600000 (one hour) accepted. The limit is checked on the long
// long, so the cast to int cannot lose anything, and ms is written on success alone.
bool ReconnectMs(const Args& args, int& ms) {
    const auto value = args.Number("--reconnect-ms", 5000);
    if (!value || *value < 0 || *value > 3600000) return false;
    ms = static_cast<int>(*value);
    return true;
}

// Runs a source of the text's type into the recorder until it ends (an end
// record, or the source ended) or the time runs out.
int RecordSource(const std::string& text, const std::string& out, double seconds, const Args& args,
                 bool downloading) {
    const int type = TypeOf(text);
    SourceSettings settings;
    if (type == 0 || !ParseNetworkSource(text, type, settings)) return Refuse("not a network source: " + text);
    settings.user = args.Get("--user");
    settings.password = args.Get("--password");
    // Set by the presence of --user, even with an empty name; --password alone does not set it.
    settings.accountSet = args.Has("--user");
    if (!ReconnectMs(args, settings.reconnectionMs)) return Refuse("bad --reconnect-ms");
    settings.liveViewRetry = !downloading;

    Window window;
    DataPathState state;
    // The probe plays both the host and the control, so messages meant for either end up in the
    // same printed list.
    state.hostWindow = window.receiver.Id();
    state.controlWindow = window.receiver.Id();
    state.sourceType = type;
    const auto speed = args.Number("--speed", 1);
    const auto loop = args.Number("--loop", 0);
    const auto jump = args.Number("--jump", -1);
    if (!speed || *speed < -255 || *speed > 255) return Refuse("bad --speed");
    if (!loop || (*loop != 0 && *loop != 1)) return Refuse("bad --loop");
    // -1, the default, is the one negative value let through; --jump 0 is therefore a target of
    // its own and not the same as leaving the option out.
    if (!jump || *jump < -1) return Refuse("bad --jump");
    state.fileSpeed = static_cast<int>(*speed);
    state.playbackLoop = *loop == 1;
    state.jumpTarget = *jump;
    state.recFileTimeExt = false;
    // The file name and the recording flag are in place before the source starts, so that
    // recording can begin with its first frames.
    state.SetRecordFileName(out);
    state.recordingActive = true;

    CVBuffer2 video;
    CABuffer audio;
    // File-like sources wait for the players; live ones drop what is not taken.
    const bool blocking = FindSourceType(type)->blockingQueues;
    // The video queue gets 4194304 and 262144 as its sizes, the audio queue 65536 and 8192.
    if (!video.Init(4u << 20, 256u << 10, blocking) || !audio.Init(64u << 10, 8u << 10, blocking)) return 1;
    CRecorder recorder(state);
    // Made after the state, both queues and the recorder, and therefore destroyed before them on
    // every return path. Keep this order, as the source works with all four.
    auto source = CStreamSourceFactory::Create(type, {state, video, audio, &recorder}, settings);
    if (!source) return Refuse("no source for type " + std::to_string(type));
    // The cast gives null for other kinds of source, and for those the flag is simply not set. It
    // comes before Start(), so the source knows from its first request.
    if (auto* http = dynamic_cast<CHttpSource*>(source.get())) http->SetDownloading(downloading);
    if (!source->Start()) return 1;
    const auto end = SteadyClock::now() + std::chrono::duration<double>(seconds);
    bool ended = false;
    std::uint64_t pictures = 0;
    // With seconds at 0 the deadline is already past, but the first half of the test then skips it
    // and the loop runs until the source ends. Download() relies on this.
    while (!ended && (seconds <= 0 || SteadyClock::now() < end)) {
        window.receiver.Receive(std::chrono::milliseconds(5));
        FrameRecord r;
        // Both queues are emptied in each round although nothing is shown: a blocking queue that
        // stayed full would hold up the source, and with it the recording. Every video record
        // other than the end record counts as a picture.
        while (video.Pop(r)) {
            if (r.type == frame_type::kEndOfStream) {
                ended = true;
            } else {
                ++pictures;
            }
        }
        while (audio.Pop(r)) {
        }
        if (window.Seen(kMsgCtrlSourceEnded)) ended = true;
    }
    // The order matters: once the source has stopped, nothing more is fed to the recorder, so it
    // can close the file. Pump() then prints the messages that arrived during both steps.
    source->Stop();
    recorder.Close();
    window.receiver.Pump();
    // A dead source or one that sent nothing is a failure, not a run.
    if (pictures == 0) {
        std::fprintf(stderr, "player_probe: no picture came from %s\n", text.c_str());
        return 1;
    }
    return 0;
}

// Stands in for the control towards CDeviceRecordConsole. The getters answer from plain fields
// that the commands fill in beforehand, and the setters just store what the console decided, so
// that Download() can act on it.
class ProbeConsoleHost : public IDeviceConsoleHost {
public:
    ChannelEndpoint CameraEndpoint() override { return endpoint; }
    ChannelAccount ControlAccount() override { return account; }
    platform::WindowId ControlWindow() override { return window; }
    // A constant false, so a command is not put off on account of playback.
    bool Busy() override { return false; }
    int SourceType() override { return sourceType; }
    std::string RecordPath() override { return recordPath; }
    void SetSource(const std::string& text) override { source = text; }
    bool RecFileTimeExt() override { return recFileTimeExt; }
    void SetRecFileTimeExt(bool on) override { recFileTimeExt = on; }
    bool EnableLiveViewRetry() override { return liveViewRetry; }
    void SetEnableLiveViewRetry(bool on) override { liveViewRetry = on; }
    // Starts no recording. It keeps the name and reports success; Download() then records to that
    // file itself.
    bool StartOnlyRecord(const std::string& name) override {
        file = name;
        return true;
    }

    ChannelEndpoint endpoint;
    ChannelAccount account{"admin", ""};
    platform::WindowId window = platform::kNoWindow;
    int sourceType = source_type::kHttp;
    std::string recordPath;
    std::string source;
    std::string file;
    bool recFileTimeExt = true;
    bool liveViewRetry = true;
};

int Console(const Args& args) {
    ProbeConsoleHost host;
    if (!Endpoint(args.Get("--source"), host.endpoint)) return Refuse("bad --source");
    const auto code = args.Number("--code", -1);
    const auto type = args.Number("--type", -1), page = args.Number("--page", 1), rows = args.Number("--rows", 10);
    // The fallback -1 would pass as a number, so a missing --code is caught by Has(). The other
    // three may be left out and get -1, 1 and 10.
    if (!code || !args.Has("--code") || !type || !page || !rows) return Refuse("bad number");
    host.account = {args.Get("--user", "admin"), args.Get("--password")};
    Window window;
    // The id must be in the host before CtrlDevice() is called, since the reply is awaited in this
    // window. The console is made last and so destroyed first, before the window and the host it
    // refers to.
    host.window = window.receiver.Id();
    CDeviceRecordConsole console(host);
    // The code has gone through a number and back, so "007" is sent as "7".
    if (console.CtrlDevice(std::to_string(*code), args.Get("--data")) != 1) return Refuse("the command was refused");
    // Waits up to 30 seconds for the reply message, in steps of 50 ms. After a timeout the two
    // lines below are printed all the same, and the exit code 1 tells that no reply came.
    const auto end = SteadyClock::now() + std::chrono::seconds(30);
    while (!window.Seen(kMsgCtrlDeviceReply) && SteadyClock::now() < end)
        window.receiver.Receive(std::chrono::milliseconds(50));
    std::printf("reply: %s\n", console.GetCtrlEvent().c_str());
    std::printf("list: %s\n", console.GetDeviceRecordTypeList(static_cast<int>(*type), static_cast<int>(*page),
                                                              static_cast<int>(*rows)).c_str());
    console.Stop();
    return window.Seen(kMsgCtrlDeviceReply) ? 0 : 1;
}

int Download(const Args& args) {
    ProbeConsoleHost host;
    if (!Endpoint(args.Get("--source"), host.endpoint) || !args.Has("--data") || !args.Has("--record-path"))
        return Refuse("download needs --source, --data and --record-path");
    host.recordPath = args.Get("--record-path");
    host.sourceType = TypeOf(args.Get("--source"));
    CDeviceRecordConsole console(host);
    // By the time this returns 1, the console has to have called SetSource() and
    // StartOnlyRecord(), because host.source and host.file are read straight afterwards.
    if (console.StartDeviceDownload(args.Get("--data")) != 1) return Refuse("the download was refused");
    std::printf("file: %s\n", host.file.c_str());
    std::fflush(stdout);
    // Time 0 means no limit: the download runs until the source ends. main() lets no playback
    // options through for this command, so speed 1, no loop and no jump apply. The result is kept,
    // not returned at once, so that EndDownload() runs after a failure too.
    const int result = RecordSource(host.source, host.file, 0, args, true);
    console.EndDownload();
    return result;
}

int Talkback(const Args& args) {
    ChannelEndpoint endpoint;
    if (!Endpoint(args.Get("--source"), endpoint)) return Refuse("bad --source");
    const auto type = args.Number("--type", -1);
    const auto seconds = args.Number("--seconds", 5);
    // --type has no default that would make sense, hence Has() beside the number test; the
    // fallback -1 by itself would get past it.
    if (!type || !args.Has("--type") || !args.Has("--input") || !seconds) return Refuse("talkback needs --type and --input");
    if (!ReconnectMs(args, endpoint.reconnectionMs)) return Refuse("bad --reconnect-ms");
    Window window;
    // User and password fall back to those of a default EventAccount, each on its own, so one can
    // be given without the other. The window is made first and outlives the object that posts to
    // it.
    CTwoWayAudio talk(endpoint,
                      {args.Get("--event-user", EventAccount{}.user), args.Get("--event-password", EventAccount{}.password)},
                      static_cast<int>(*type), std::make_unique<CFileAudioInput>(args.Get("--input")),
                      window.receiver.Id());
    if (!talk.Start()) return Refuse("talk-back does not start (type, account or input)");
    // Runs for the full time, 5 seconds by default, even when the input ends sooner. Receiving in
    // the loop keeps messages printed as they come instead of all at the end.
    const auto end = SteadyClock::now() + std::chrono::seconds(*seconds);
    while (SteadyClock::now() < end) window.receiver.Receive(std::chrono::milliseconds(50));
    talk.Stop();
    window.receiver.Pump();
    // Read after Stop(), when the count no longer grows.
    std::printf("sent: %llu\n", static_cast<unsigned long long>(talk.BytesSent()));
    return 0;
}

int Ptz(const Args& args) {
    ChannelEndpoint endpoint;
    if (!Endpoint(args.Get("--source"), endpoint) || args.rest.empty()) return Refuse("ptz needs --source and PATH...");
    const auto pause = args.Number("--pause", 0);
    if (!pause || *pause < 0) return Refuse("bad --pause");
    CHttpCommandSender sender(endpoint);
    // Queues the paths in the order given, each with the same pause. A refused path ends the
    // command with 2, though earlier ones may have gone out by then. The loop below waits until as
    // many were handled as were given; returning sooner would destroy the sender with commands
    // still waiting.
    for (const auto& path : args.rest)
        if (!sender.Queue(path, 0, static_cast<int>(*pause))) return Refuse("refused path");
    while (sender.Handled() < args.rest.size()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return 0;
}

int Events(const Args& args) {
    ChannelEndpoint endpoint;
    if (!Endpoint(args.Get("--source"), endpoint)) return Refuse("bad --source");
    const auto seconds = args.Number("--seconds", 10);
    if (!seconds) return Refuse("bad --seconds");
    Window window;
    // Prints the text of messages that carry a string; others show just their number line. It is
    // set before Start(), so the first event is covered as well.
    window.extra = [](const platform::Message& m) {
        if (const auto* line = m.payload.As<std::string>()) std::printf("line: %s\n", line->c_str());
    };
    CEventChannel events(endpoint,
                         {args.Get("--event-user", EventAccount{}.user), args.Get("--event-password", EventAccount{}.password)},
                         window.receiver.Id());
    if (!events.Start()) return Refuse("the account was refused");
    const auto end = SteadyClock::now() + std::chrono::seconds(*seconds);
    while (SteadyClock::now() < end) window.receiver.Receive(std::chrono::milliseconds(50));
    // Stopped before the last Pump(), so that messages posted up to the stop are still printed.
    events.Stop();
    window.receiver.Pump();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return Refuse("no command");
    const std::string command = argv[1];
    if (command == "--help" || command == "-h") {
        std::fputs(kUsage, stdout);
        return 0;
    }
    Args args;
    for (int i = 2; i < argc; ++i) {
        // Any word starting with two dashes takes the next word as its value, whatever that looks
        // like, so "--jump -1" works. --help is the exception, and it is recognised only where an
        // option may stand, not as a value.
        const std::string word = argv[i];
        if (word == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (word.starts_with("--")) {
            if (i + 1 >= argc) return Refuse("missing value for " + word);
            args.options[word] = argv[++i];
        } else {
            args.rest.push_back(word);
        }
    }
    // The options each command accepts. Adding one means listing it here as well as reading it in
    // the command, or it is refused as unknown; the usage text has to follow by hand.
    static const std::map<std::string, std::vector<std::string>> known = {
        {"record", {"--source", "--out", "--seconds", "--speed", "--loop", "--jump", "--user", "--password", "--reconnect-ms"}},
        {"talkback", {"--source", "--type", "--input", "--seconds", "--event-user", "--event-password", "--reconnect-ms"}},
        {"ptz", {"--source", "--pause"}},
        {"console", {"--source", "--code", "--data", "--user", "--password", "--type", "--page", "--rows"}},
        {"events", {"--source", "--seconds", "--event-user", "--event-password"}},
        {"download", {"--source", "--data", "--record-path", "--user", "--password"}},
    };
    const auto it = known.find(command);
    if (it == known.end()) return Refuse("unknown command " + command);
    // Checked after the whole line was read, so --help anywhere among the options wins over an
    // unknown command or option.
    for (const auto& [name, value] : args.options)
        if (std::find(it->second.begin(), it->second.end(), name) == it->second.end())
            return Refuse("unknown option " + name);
    if (command != "ptz" && !args.rest.empty()) return Refuse("unexpected argument " + args.rest.front());

    if (command == "record") {
        // Without --seconds the value is 0, which records until the source ends. The test for a
        // negative number keeps a mistyped one from meaning the same.
        const auto seconds = args.Number("--seconds", 0);
        if (!args.Has("--source") || !args.Has("--out") || !seconds || *seconds < 0)
            return Refuse("record needs --source and --out");
        return RecordSource(args.Get("--source"), args.Get("--out"), static_cast<double>(*seconds), args, false);
    }
    if (command == "talkback") return Talkback(args);
    if (command == "ptz") return Ptz(args);
    if (command == "console") return Console(args);
    if (command == "events") return Events(args);
    // Only "download" can get here: commands not in the table were refused above, and the other
    // five have returned.
    return Download(args);
}
