// Demonstration host of the capture-card window: a shown parent window with
// the shown control, driven from the command line. Prints "play <result>",
// then "msg <number> <lParam>" for every message to the parent, in order,
// then "snapshot <result>" and "dropped <count>".
//
//   zorcard_host --source S [--user U --password P] [--video-source S2]
//                [--seconds N] [--snapshot PATH] [--record PATH] [--save-avi]
//                [--audio FILE]

#include "devices/zorcard/CardAudio.h"
#include "devices/zorcard/ZORCardControlCtrl.h"
#include "platform/qt/QtMessageReceiver.h"
#include "player/AudioOutput.h"

#include <QApplication>
#include <QWidget>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

namespace {

void Usage(const char* program, FILE* out) {
    std::fprintf(out,
                 "usage: %s --source S [--user U --password P] [--video-source S2] [--seconds N]\n"
                 "       [--snapshot PATH] [--record PATH] [--save-avi] [--audio FILE]\n",
                 program);
}

template <typename Done>
void PumpUntil(Done done, std::chrono::milliseconds bound) {
    const auto end = std::chrono::steady_clock::now() + bound;
    while (!done() && std::chrono::steady_clock::now() < end) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::string source, user, password, videoSource, snapshot, record, audio;
    int seconds = 5;
    bool saveAvi = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            Usage(argv[0], stdout);
            return 0;
        }
        if (arg == "--save-avi") {
            saveAvi = true;
            continue;
        }
        // Options with a text value only choose where it goes; the shared code at the end of the
        // loop stores it.
        std::string* target = nullptr;
        if (arg == "--source") target = &source;
        else if (arg == "--user") target = &user;
        else if (arg == "--password") target = &password;
        else if (arg == "--video-source") target = &videoSource;
        else if (arg == "--snapshot") target = &snapshot;
        else if (arg == "--record") target = &record;
        else if (arg == "--audio") target = &audio;
        else if (arg == "--seconds") {
            char* end = nullptr;
            const long value = i + 1 < argc ? std::strtol(argv[i + 1], &end, 10) : -1;
            // The whole text has to be a number from 0 to 86400: "12x" stops at the x and is
            // refused, and a missing value counts as -1.
            if (i + 1 >= argc || !end || *end != '\0' || value < 0 || value > 86400) {
                std::fprintf(stderr, "%s: --seconds needs a number of seconds\n", argv[0]);
                return 2;
            }
            seconds = static_cast<int>(value);
            // Steps over the value, which would otherwise be read as the next option.
            ++i;
            continue;
        }
        // Catches both an unknown option and a known one that has no value behind it.
        if (target == nullptr || i + 1 >= argc) {
            std::fprintf(stderr, "%s: bad argument %s\n", argv[0], arg.c_str());
            Usage(argv[0], stderr);
            return 2;
        }
        *target = argv[++i];
    }
    if (source.empty()) {
        std::fprintf(stderr, "%s: --source is required\n", argv[0]);
        Usage(argv[0], stderr);
        return 2;
    }

    // Created after the arguments are checked, so help and usage errors need no display, but
    // before any widget, as Qt requires.
    QApplication app(argc, argv);
    std::shared_ptr<player::CCaptureAudioOutput> capture;
    if (!audio.empty()) {
        capture = std::make_shared<player::CCaptureAudioOutput>();
        // The factory hands out the same capture object each time, so all sound ends up in one
        // place and can be read after the windows are gone. It is set before a window starts
        // playing.
        zorcard::SetCardAudioOutputFactory([capture] { return capture; });
    } else {
        zorcard::SetCardAudioOutputFactory([] { return std::make_shared<player::CNullAudioOutput>(); });
    }

    bool recordDone = false;
    QWidget parentWidget;
    parentWidget.resize(720, 600);
    parentWidget.show();
    platform::QtMessageReceiver parent([&](const platform::Message& message) {
        std::printf("msg %u %lld\n", message.number, static_cast<long long>(message.lParam));
        std::fflush(stdout);
        // Ends the recording wait below; the flag is set while PumpUntil processes events.
        if (message.number == zorcard::kMsgRecordFileDone) recordDone = true;
        return 0;
    });

    std::unique_ptr<zorcard::CZORCardControlCtrl> sourceWindow;
    auto window = std::make_unique<zorcard::CZORCardControlCtrl>();
    window->Create(QRect(0, 0, 352, 288), &parentWidget, parent.Id(), 1000);
    window->show();
    window->SetSource(source);
    window->SetAccountsPassword(user, password);
    int result = 0;
    if (!videoSource.empty()) {
        sourceWindow = std::make_unique<zorcard::CZORCardControlCtrl>();
        sourceWindow->Create(QRect(360, 0, 352, 288), &parentWidget, parent.Id(), 1001);
        sourceWindow->show();
        sourceWindow->SetSource(videoSource);
        sourceWindow->SetAccountsPassword(user, password);
        sourceWindow->Play();
        // Gives the source window up to five seconds to log in. PlayZORCard is called even if it
        // hasn't by then, and its result is printed.
        PumpUntil([&] { return sourceWindow->IsLogin() == 1; }, std::chrono::seconds(5));
        // Stored as a plain pointer, so sourceWindow has to outlive its use by window.
        window->SetVideoSource(sourceWindow.get());
        result = window->PlayZORCard();
    } else {
        result = window->Play();
    }
    std::printf("play %d\n", result);
    std::fflush(stdout);
    if (!audio.empty()) window->SetEnableAudio(1);
    if (!record.empty()) {
        // Set before the recording starts, so that the choice is in place when the recording
        // begins.
        window->SetSaveAvi(saveAvi ? 1 : 0);
        window->StartOnlyRecord(record);
        // A recording runs until its done message, for ten minutes at most; --seconds has no
        // effect here.
        PumpUntil([&] { return recordDone; }, std::chrono::seconds(600));
    } else {
        PumpUntil([] { return false; }, std::chrono::seconds(seconds));
    }
    // Taken before stopping, because Stop destroys the player and SnapShot would then return -1.
    if (!snapshot.empty()) std::printf("snapshot %ld\n", window->SnapShot(0, 0, 0, snapshot));
    if (!record.empty()) window->StopOnlyRecord();
    if (!videoSource.empty())
        window->StopZORCard();
    else
        window->Stop();
    // The window that borrows goes before the one it borrows from.
    window.reset();
    sourceWindow.reset();
    if (capture) {
        const auto samples = capture->Samples();
        std::ofstream out(audio, std::ios::binary);
        // Raw samples of two bytes each, with no file header.
        out.write(reinterpret_cast<const char*>(samples.data()), static_cast<std::streamsize>(samples.size() * 2));
    }
    // The count covers all windows together, so it can still be read after both are destroyed.
    std::printf("dropped %llu\n", static_cast<unsigned long long>(zorcard::CZORCardControlCtrl::DroppedRecords()));
    return 0;
}
