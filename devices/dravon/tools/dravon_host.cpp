// Demonstration host of the DVR window: a shown parent window with the shown
// control, driven from the command line, optionally against a simulated DVR
// registered in this process. Prints "play <result>", "record <result>",
// "msg <number> <lParam>" for every message to the parent, "search <result>
// <count>" with a "file <start> <end> <size> <name>" line per record file,
// and "snapshot <result>" at the end.

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "devices/dravon/DravonCtrl.h"
#include "devices/dravon/DvrDevice.h"
#include "devices/dravon/DvrSource.h"
#include "outside/dvr/DvrBackend.h"
#include "platform/qt/QtMessageReceiver.h"
#include "sim/SimDvr.h"
#include "sim/SimDvrWindows.h"

namespace {

// The stream is a parameter so that requested help goes to stdout, while the text after a bad
// argument goes to stderr with its error message.
void Usage(const char* program, FILE* out) {
    std::fprintf(out,
                 "usage: %s [--simulate ADDRESS:PORT] [--cut-download BYTES] [--device-type N] [--source S]\n"
                 "       [--user U --password P] [--transfer ADDRESS PORT] [--folder DIR] [--file-type N]\n"
                 "       [--download REMOTE LOCAL] [--record PATH] [--snapshot PATH]\n"
                 "       [--ip-port-ch ADDRESS PORT CH --search YYYY-MM-DD] [--seconds N]\n",
                 program);
}

// Accepts the text when strtol consumes it to the end and the value lies within low and high, so
// "12x" and "" are refused. errno is cleared first because strtol sets it on overflow but does not
// reset it on success. On failure out keeps its old value.
bool Number(const char* text, long low, long high, long& out) {
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || value < low || value > high) return false;
    out = value;
    return true;
}

// The has flags tell an option that was given from one left at its default, so an empty user name
// still counts as given. For source, download, record and snapshot an empty string itself means
// the option is absent.
struct Options {
    std::string simulateHost;
    int simulatePort = 0;
    long cutDownload = 0;
    int deviceType = 0;
    std::string source;
    bool hasUser = false, hasPassword = false;
    std::string user, password;
    bool hasTransfer = false;
    std::string transferHost;
    long transferPort = 0;
    std::string folder;
    int fileType = 0;
    std::string downloadRemote, downloadLocal;
    std::string record, snapshot;
    bool hasIpPortCh = false;
    std::string queryHost;
    int queryPort = 0, queryChannel = 0;
    bool hasSearch = false;
    int year = 0, month = 0, day = 0;
    int seconds = 5;
};

// 1 parsed, 0 help shown, -1 bad arguments (message printed).
int Parse(int argc, char** argv, Options& o) {
    // Returns -1 so that a branch can report the problem and leave Parse in one statement.
    auto fail = [&](const std::string& text) {
        std::fprintf(stderr, "%s: %s\n", argv[0], text.c_str());
        Usage(argv[0], stderr);
        return -1;
    };
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Checks that enough values follow the option. When they do not, the option's branch is
        // not entered and the argument ends up in the last else: a trailing "--user" is reported
        // as a bad argument.
        auto need = [&](int count) { return i + count < argc; };
        long value = 0;
        if (arg == "--help" || arg == "-h") {
            Usage(argv[0], stdout);
            return 0;
        } else if (arg == "--simulate" && need(1)) {
            const std::string text = argv[++i];
            // The last colon is the separator, so an address may contain colons itself: "a:b:80"
            // gives host "a:b" and port 80. A colon at position 0 would leave the address empty
            // and is refused.
            const std::size_t colon = text.rfind(':');
            if (colon == std::string::npos || colon == 0 ||
                !Number(text.c_str() + colon + 1, 1, 65535, value))
                return fail("--simulate needs ADDRESS:PORT");
            o.simulateHost = text.substr(0, colon);
            o.simulatePort = int(value);
        } else if (arg == "--cut-download" && need(1)) {
            // The lower bound of 1 leaves 0 free to mean that no cut was asked for.
            if (!Number(argv[++i], 1, 0x7FFFFFFF, o.cutDownload))
                return fail("--cut-download needs a byte count");
        } else if (arg == "--device-type" && need(1)) {
            if (!Number(argv[++i], 0, 2, value)) return fail("--device-type needs 0, 1 or 2");
            o.deviceType = int(value);
        } else if (arg == "--source" && need(1)) {
            o.source = argv[++i];
        } else if (arg == "--user" && need(1)) {
            o.user = argv[++i];
            o.hasUser = true;
        } else if (arg == "--password" && need(1)) {
            o.password = argv[++i];
            o.hasPassword = true;
        } else if (arg == "--transfer" && need(2)) {
            o.transferHost = argv[++i];
            if (!Number(argv[++i], 0, 65535, o.transferPort)) return fail("--transfer needs ADDRESS PORT");
            o.hasTransfer = true;
        } else if (arg == "--folder" && need(1)) {
            o.folder = argv[++i];
        } else if (arg == "--file-type" && need(1)) {
            if (!Number(argv[++i], -1000, 1000, value)) return fail("--file-type needs a number");
            o.fileType = int(value);
        } else if (arg == "--download" && need(2)) {
            o.downloadRemote = argv[++i];
            o.downloadLocal = argv[++i];
        } else if (arg == "--record" && need(1)) {
            o.record = argv[++i];
        } else if (arg == "--snapshot" && need(1)) {
            o.snapshot = argv[++i];
        } else if (arg == "--ip-port-ch" && need(3)) {
            o.queryHost = argv[++i];
            long port = 0, channel = 0;
            // The || runs left to right, so the first ++i is sure to take the port and the second
            // the channel.
            if (!Number(argv[++i], 1, 65535, port) || !Number(argv[++i], 0, 255, channel))
                return fail("--ip-port-ch needs ADDRESS PORT CH");
            o.queryPort = int(port);
            o.queryChannel = int(channel);
            o.hasIpPortCh = true;
        } else if (arg == "--search" && need(1)) {
            const std::string date = argv[++i];
            // sscanf alone would also take shorter fields or trailing text. The length of 10 and
            // the dashes at positions 4 and 7 force the full form, so "2024-1-15" fails on its
            // length.
            if (date.size() != 10 ||
                std::sscanf(date.c_str(), "%4d-%2d-%2d", &o.year, &o.month, &o.day) != 3 || date[4] != '-' ||
                date[7] != '-' || o.month < 1 || o.month > 12 || o.day < 1 || o.day > 31 || o.year < 2000 ||
                o.year > 2255)
                return fail("--search needs a date YYYY-MM-DD");
            o.hasSearch = true;
        } else if (arg == "--seconds" && need(1)) {
            if (!Number(argv[++i], 0, 86400, value)) return fail("--seconds needs a number of seconds");
            o.seconds = int(value);
        } else {
            return fail("bad argument " + arg);
        }
    }
    // Rules between options are checked after the loop, so the order of options on the command
    // line does not matter.
    if (o.hasUser != o.hasPassword) return fail("--user and --password go together");
    if (o.hasSearch != o.hasIpPortCh) return fail("--search and --ip-port-ch go together");
    if (o.cutDownload != 0 && o.simulateHost.empty()) return fail("--cut-download needs --simulate");
    if (o.source.empty() && (!o.downloadRemote.empty() || !o.record.empty() || !o.snapshot.empty()))
        return fail("--download, --record and --snapshot need --source");
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    const int parsed = Parse(argc, argv, o);
    // Help ends with exit code 0 and bad arguments with 2, both before the QApplication exists.
    if (parsed <= 0) return parsed == 0 ? 0 : 2;

    QApplication app(argc, argv);
    if (!o.simulateHost.empty()) {
        sim::SimDvrOptions options;
        // The simulated family has to match what the control will speak: the NetDvr2 device type
        // gets a NetDvr2 device, the other types a Brax one. Registration comes before the control
        // is created, so the address is already known when the control first uses it.
        options.family = o.deviceType == dravon::kDeviceTypeNetDvr2 ? outside::dvr::DvrFamily::NetDvr2
                                                                    : outside::dvr::DvrFamily::Brax;
        auto dvr = std::make_shared<sim::CSimDvr>(options);
        if (o.cutDownload > 0) dvr->CutFirstTransferAt(std::size_t(o.cutDownload));
        outside::dvr::RegisterDevice(o.simulateHost, o.simulatePort, dvr);
        sim::InstallDvrWindowPresenter();
    }

    // Set by the message handler below and polled by downloadWatch. It is declared first because
    // the handler captures it by reference.
    bool downloaded = false;
    QWidget parentWidget;
    parentWidget.resize(720, 600);
    parentWidget.show();
    platform::QtMessageReceiver parent([&](const platform::Message& message) {
        std::printf("msg %u %lld\n", message.number, static_cast<long long>(message.lParam));
        std::fflush(stdout);
        // Only the value 1000 ends the run early; other playback length messages are just printed.
        if (message.number == dravon::kMsgPlaybackLength && message.lParam == 1000) downloaded = true;
        return 0;
    });

    // Held by pointer so that the control can be destroyed at a chosen moment at the end of main,
    // ahead of the registry and the parent widget.
    auto window = std::make_unique<dravon::CDravonCtrl>();
    window->Create(QRect(0, 0, 352, 288), &parentWidget, parent.Id(), 1000);
    window->show();
    window->SetDeviceType(o.deviceType);
    window->SetAccountsPassword(o.user, o.password);
    if (o.hasTransfer) window->SetTransfer(o.transferHost.c_str(), o.transferPort);
    window->SetPBFileSavePath(o.folder);
    window->SetFileType(o.fileType);
    window->InitNETDVR();

    if (o.hasSearch) {
        window->SetSourceIPPortChn(o.queryHost, o.queryPort, o.queryChannel);
        int count = 0;
        hisi_file* list = nullptr;
        const int result = window->GetSearchAVFileList(o.year, o.month, o.day, &count, &list);
        std::printf("search %d %d\n", result, count);
        // The list may stay null even though count was printed, so both are checked before an
        // entry is read.
        for (int i = 0; list && i < count; ++i) {
            const hisi_file& f = list[i];
            // The name is printed with an explicit length because one that fills its whole array
            // has no terminating zero.
            std::printf("file %02d:%02d:%02d %02d:%02d:%02d %u %.*s\n", f.startHour, f.startMinute,
                        f.startSecond, f.endHour, f.endMinute, f.endSecond, f.size,
                        int(strnlen(f.name, sizeof f.name)), f.name);
        }
        window->FreeSearchAVFileList(list);
        std::fflush(stdout);
    }

    if (!o.source.empty()) {
        window->SetSource(o.source);
        std::printf("play %d\n", window->Play());
        std::fflush(stdout);
        if (!o.downloadRemote.empty()) window->ToDownLoadFile(o.downloadRemote, o.downloadLocal);
        if (!o.record.empty()) {
            // The timer can fire only inside app.exec, so recording begins about a second into the
            // run. With --seconds 0 the loop ends first and no recording is started.
            QTimer::singleShot(1000, [&] {
                std::printf("record %d\n", window->Record2(1, o.record) ? 1 : 0);
                std::fflush(stdout);
            });
        }
        QTimer end;
        end.setSingleShot(true);
        QObject::connect(&end, &QTimer::timeout, &app, &QApplication::quit);
        // Parse limits seconds to 86400, so the product is at most 86400000 and fits an int.
        end.start(o.seconds * 1000);
        QTimer downloadWatch;
        // Looks at the flag every 20 ms instead of quitting from the message handler. A download
        // that finishes before app.exec starts is still noticed, since the flag stays set until
        // the first tick.
        QObject::connect(&downloadWatch, &QTimer::timeout, [&] {
            if (downloaded) app.quit();
        });
        downloadWatch.start(20);
        app.exec();
        // Taken before recording and playback are stopped, while the session is still there to
        // supply a picture.
        if (!o.snapshot.empty()) std::printf("snapshot %ld\n", window->SnapShot(0, 0, 0, o.snapshot));
        // Called whether or not a recording was started, so that one still running is ended before
        // Stop.
        window->Record2(0, "");
        window->Stop();
        std::fflush(stdout);
    }
    // The control goes before the registry is cleared, so it can still reach the simulated device
    // while it shuts down. The parent widget and the application outlive it as well.
    window.reset();
    outside::dvr::ClearRegistry();
    return 0;
}
