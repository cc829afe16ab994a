/*
 * Drives the card playback, download and AVI export code from outside and checks what it leaves
 * behind. The fixture tests talk to a simulated card server: windows made from source strings send
 * it requests, the server keeps a record of each, and messages to the host window collect in
 * `parent`. A test waits on a condition over those records or messages, then compares exact
 * request text, positions or files. The export tests need no server; they write a .mv4/.ma4 pair,
 * run the exporter on it and inspect the result. Finished AVI files are judged by ffprobe and
 * ffmpeg, so both tools must be on the path.
 */
#include "ZorcardTestKit.h"

#include "devices/zorcard/CardAviExporter.h"
#include "devices/zorcard/CardPlaybackSessions.h"
#include "platform/QueueReceiver.h"
#include "platform/qt/MessageBoxService.h"
#include "player/AudioOutput.h"
#include "sim/Mpeg4Encoder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

using namespace zorcard_test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// 2024-05-01 00:00 UTC; the tests run with TZ=UTC0.
constexpr std::int64_t kDay = 1714521600;

// Returns what the command writes to standard output, or an empty string if the pipe cannot be
// opened. Standard error is not captured unless the command redirects it with 2>&1, and the exit
// status is dropped.
std::string Shell(const std::string& command) {
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t got;
        while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, got);
        pclose(pipe);
    }
    return out;
}

// Reads the server's records anew on each call, so a wait condition built on it sees requests as
// they arrive. The caret is part of the prefix, so code 106 cannot match a longer number that
// begins with 106.
std::vector<std::string> RecordsWithCode(sim::CSimCardServer& server, const std::string& code) {
    std::vector<std::string> found;
    for (const auto& r : server.Records())
        if (r.rfind(code + "^", 0) == 0) found.push_back(r);
    return found;
}

// The process id keeps runs going on at the same time apart. Leftovers of an earlier folder of
// that name are removed first, so a check that a file exists cannot be met by an old one.
fs::path Folder(const std::string& name) {
    const fs::path folder = fs::path(::testing::TempDir()) / ("zorcard_" + name + std::to_string(getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

// Each test must call StartServer before it ends, because TearDown uses `server` without a null
// check. The audio factory and the message box hook are set through free functions and outlive a
// test, so TearDown puts both back to empty.
class ZorcardPlayback : public ::testing::Test {
protected:
    void SetUp() override {
        zorcard::SetCardAudioOutputFactory([] { return std::make_shared<player::CNullAudioOutput>(); });
    }
    void TearDown() override {
        server->Stop();
        zorcard::SetCardAudioOutputFactory({});
        platform::SetMessageBoxHook({});
    }
    // Returns void because the ASSERT macros need that; options have to be complete here, since
    // the server is built from them.
    void StartServer(const sim::SimCardOptions& options) {
        server = std::make_unique<sim::CSimCardServer>(options);
        ASSERT_TRUE(server->Start());
    }
    std::unique_ptr<sim::CSimCardServer> server;
    Parent parent;
};

}  // namespace

// The source names 07:00 to 08:00 but the card holds only 08:00 and 08:01. Playing has to pass
// over the empty hour, ask once for each recorded minute and then stop by itself.
TEST_F(ZorcardPlayback, DayMapPlayedFromSevenAsksForEachRecordedMinuteThenGoesIdle) {
    sim::SimCardOptions options;
    options.recordedFirstMinute = 8 * 60;
    options.recordedLastMinute = 8 * 60 + 1;
    // Each recorded minute carries 0.4 seconds of material, which keeps the test far shorter than
    // the time it stands for.
    options.recordedSeconds = 0.4;
    StartServer(options);
    const std::int64_t seven = kDay + 7 * 3600;
    auto window = MakeWindow(parent, Source(*server, "ldata2 " + std::to_string(seven) + " " +
                                                        std::to_string(seven + 3600) + ".v"));
    ASSERT_EQ(window->Play(), 1);
    // A single window counts in half minutes from midnight: 7 * 60 * 2 = 840.
    ASSERT_TRUE(PumpUntil([&] { return window->GetCurPlaybackTime() == 840; }));  // 07:00
    EXPECT_EQ(window->GetFileStartTime(), kDay);
    ASSERT_TRUE(PumpUntil([&] { return RecordsWithCode(*server, "106").size() == 2 && !window->IsRunning(); }));
    const auto asked = RecordsWithCode(*server, "106");
    // The request carries the minute as text and, after a tab, as Unix seconds: 1714521600 + 28800
    // = 1714550400 for 08:00, and 60 more for 08:01.
    EXPECT_EQ(asked[0], "106^2^2024-05-01-08-00^0\t" + std::to_string(kDay + 8 * 3600));
    EXPECT_EQ(asked[1], "106^2^2024-05-01-08-01^0\t" + std::to_string(kDay + 8 * 3600 + 60));
    EXPECT_EQ(RecordsWithCode(*server, "107").size(), 2u);
    EXPECT_EQ(RecordsWithCode(*server, "105"), std::vector<std::string>{"105^2^2024-05-01"});
    // Leaves time for a third request to show up; without this wait the count below would merely
    // repeat the condition already met.
    PumpFor(300ms);
    EXPECT_EQ(RecordsWithCode(*server, "106").size(), 2u) << ::testing::PrintToString(server->Records());
    // The list that started the slot went to the parent.
    ASSERT_EQ(parent.Count(zorcard::kMsgRecordListReady), 1);
    for (const auto& m : parent.messages)
        if (m.number == zorcard::kMsgRecordListReady) {
            EXPECT_EQ(m.lParam, kDay);
        }
    std::string map;
    window->GetRecordList(&map);
    // The map has two characters for each minute of the day, 1440 * 2 = 2880. Minute 480 (08:00)
    // therefore starts at 960, and the four characters from there cover 08:00 and 08:01.
    ASSERT_EQ(map.size(), 2880u);
    EXPECT_EQ(map.substr(960, 4), "1010");
    // The host's own list request is answered to the parent too.
    window->PostRecordList(static_cast<int>(kDay + 100));
    ASSERT_TRUE(PumpUntil([&] { return parent.Count(zorcard::kMsgRecordListReady) == 2; }));
}

// Compares the two position units at the same time of day, 08:30, and then tries a seek, a speed
// change and a stop on a window bound to a multi window.
TEST_F(ZorcardPlayback, PositionUnitsAndSeekWhileFetching) {
    sim::SimCardOptions options;
    options.recordedFirstMinute = 8 * 60;
    options.recordedLastMinute = 9 * 60;
    options.recordedSeconds = 2;
    options.recordedRealTime = true;  // a minute takes two seconds to arrive
    StartServer(options);
    const std::int64_t half = kDay + 8 * 3600 + 30 * 60;
    auto single = MakeWindow(parent, Source(*server, "ldata1 " + std::to_string(half) + " " +
                                                        std::to_string(half + 600) + ".v"));
    ASSERT_EQ(single->Play(), 1);
    // 08:30 is minute 510, and 510 * 2 = 1020.
    ASSERT_TRUE(PumpUntil([&] { return single->GetCurPlaybackTime() == 1020; }));  // 08:30 in minute units

    auto multi = MakeWindow(parent, Source(*server, "pdata0 0.v"));
    auto bound = MakeWindow(parent, Source(*server, "pldata3 " + std::to_string(half) + " " +
                                                       std::to_string(half + 600) + ".v"));
    // The bound window plays through the multi window, so the link is made before either is
    // started.
    bound->SetVideoSource(multi.get());
    ASSERT_EQ(multi->Play(), 1);
    ASSERT_EQ(bound->PlayZORCard(), 1);
    // The multi window counts in seconds from midnight: 8 * 3600 + 30 * 60 = 30600. The argument 3
    // matches the digit in pldata3.
    ASSERT_TRUE(PumpUntil([&] { return multi->OnGetCurPlaybackTime(3) == 30600; }));  // seconds
    EXPECT_EQ(bound->GetCurPlaybackTime(), 30600);
    EXPECT_EQ(bound->GetFileStartTime(), kDay);
    // While 08:31 is being fetched, a seek is ignored.
    ASSERT_TRUE(PumpUntil([&] { return RecordsWithCode(*server, "106").size() >= 2; }));
    const size_t before = RecordsWithCode(*server, "106").size();
    bound->FileJump(static_cast<long>(kDay + 8 * 3600 + 50 * 60));
    PumpFor(200ms);
    // An obeyed seek would have asked for minute 08-50, so its absence from the requests shows the
    // seek was dropped.
    for (const auto& r : RecordsWithCode(*server, "106")) EXPECT_EQ(r.find("08-50"), std::string::npos) << r;
    EXPECT_GE(RecordsWithCode(*server, "106").size(), before);
    // Speed steps: 7 is half speed; continuing plays at normal speed.
    EXPECT_EQ(bound->FileForward(7), 1);
    // The decoder's speed is only visible through the concrete session type, hence the cast. The
    // slot index is 0 although the source says 3.
    auto* session = dynamic_cast<zorcard::CCardMultiPlaybackSession*>(multi->Player()->Session());
    ASSERT_NE(session, nullptr);
    // Speed index 5 is what step 7 turns into, and 6 is normal speed. Both are waited for and not
    // read at once, as the change need not have reached the decoder when the call returns.
    ASSERT_TRUE(PumpUntil([&] { return session->Slot(0)->decoder->SpeedIndex() == 5; }));
    bound->FileContinue();
    ASSERT_TRUE(PumpUntil([&] { return session->Slot(0)->decoder->SpeedIndex() == 6; }));
    bound->StopZORCard();
    ASSERT_TRUE(PumpUntil([&] { return RecordsWithCode(*server, "165").size() == 1; }));
    EXPECT_EQ(RecordsWithCode(*server, "164"), std::vector<std::string>{"164^3^0"});
}

// Follows a download from its requests to the finished AVI, including the removal of the
// intermediate .mv4 and .ma4 files.
TEST_F(ZorcardPlayback, DownloadOfSixMinutesBecomesAnAviAndThePairIsGone) {
    sim::SimCardOptions options;
    options.recordedSeconds = 1;  // 25 pictures a minute
    StartServer(options);
    const fs::path folder = Folder("download");
    // 08:00:30 to 08:05:10 touches six calendar minutes, 08:00 to 08:05. Pieces are fetched as
    // whole minutes, so six requests are expected although the span is only 4 minutes 40 seconds.
    const std::int64_t from = kDay + 8 * 3600 + 30, to = kDay + 8 * 3600 + 5 * 60 + 10;
    auto multi = MakeWindow(parent, Source(*server, "pdata0 0.v"));
    auto record = MakeWindow(parent, Source(*server, "ssdata6 " + std::to_string(from) + " " + std::to_string(to) + ".v"));
    record->SetVideoSource(multi.get());
    ASSERT_EQ(multi->Play(), 1);
    ASSERT_EQ(record->PlayZORCard(), 1);
    // The download goes over the multi window's connection, so the test waits for its login before
    // starting the record.
    ASSERT_TRUE(PumpUntil([&] { return multi->IsLogin() == 1; }));
    record->SetSaveAvi(1);
    const std::string path = (folder / "backup.AVI").string();
    record->StartOnlyRecord(path);
    // For a download this is the exact start of the interval, not midnight as in playback.
    EXPECT_EQ(record->GetFileStartTime(), from);
    ASSERT_TRUE(PumpUntil([&] { return parent.Count(zorcard::kMsgRecordFileDone) == 1; }, 60s));
    for (const auto& m : parent.messages)
        if (m.number == zorcard::kMsgRecordFileDone) {
            EXPECT_EQ(m.lParam, 0);
            EXPECT_EQ(m.sender, record->Id());
        }
    EXPECT_EQ(RecordsWithCode(*server, "106").size(), 6u);  // 08:00 to 08:05
    EXPECT_EQ(RecordsWithCode(*server, "107").size(), 6u);
    // The target was given as .AVI, but the finished file has the extension in lower case.
    const std::string avi = (folder / "backup.avi").string();
    ASSERT_TRUE(fs::exists(avi));
    EXPECT_FALSE(fs::exists(folder / "backup.mv4"));
    EXPECT_FALSE(fs::exists(folder / "backup.ma4"));
    const std::string video = Shell("ffprobe -v error -select_streams v:0 -count_frames -show_entries "
                                  "stream=codec_name,codec_tag_string,r_frame_rate,nb_read_frames -of csv=p=0 '" + avi + "'");
    // -count_frames makes ffprobe decode and count the pictures instead of trusting the header.
    // Six minutes of 25 pictures give 150.
    EXPECT_EQ(video, "mpeg4,DX50,25/1," + std::to_string(server->RecordedPictures()) + "\n");
    EXPECT_EQ(server->RecordedPictures(), 150);
    const std::string audio = Shell("ffprobe -v error -select_streams a:0 -show_entries "
                                  "stream=codec_name,sample_rate,channels -of csv=p=0 '" + avi + "'");
    EXPECT_EQ(audio, "pcm_s16le,8000,1\n");
    // Decodes the whole file to nowhere; at this log level any output is an error, and 2>&1 brings
    // it into the result.
    EXPECT_EQ(Shell("ffmpeg -v error -i '" + avi + "' -f null - 2>&1"), "");
}

// Checks both ends of the allowed interval: a day and a minute is too long, an end before the
// start is refused as well, and exactly 86400 seconds passes.
TEST_F(ZorcardPlayback, IntervalsOutsideOneMinuteToADayAreRefusedWithTheMessageBox) {
    StartServer({});
    std::vector<std::string> shown;
    // The hook answers in place of a real box, which would wait for a user. It writes to the local
    // `shown`, so it must not stay set beyond this test.
    platform::SetMessageBoxHook([&](const platform::MessageBoxRequest& request) {
        shown.push_back(request.text);
        return platform::kIdOk;
    });
    auto multi = MakeWindow(parent, Source(*server, "pdata0 0.v"));
    ASSERT_EQ(multi->Play(), 1);
    ASSERT_TRUE(PumpUntil([&] { return multi->IsLogin() == 1; }));
    const fs::path folder = Folder("refused");
    auto record = MakeWindow(parent, Source(*server, "ssdata0 0 0.v"));
    multi->OnStartOnlyRecord(0, record.get(), (folder / "a").string(), kDay, kDay + 86400 + 60);
    multi->OnStartOnlyRecord(0, record.get(), (folder / "b").string(), kDay, kDay - 100);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0], zorcard::kIntervalMessage);
    // Exactly a day is accepted.
    multi->OnStartOnlyRecord(0, record.get(), (folder / "c").string(), kDay, kDay + 86400);
    EXPECT_EQ(shown.size(), 2u);
    // A request on the wire shows that the accepted interval really started, beyond the lack of a
    // third message.
    ASSERT_TRUE(PumpUntil([&] { return RecordsWithCode(*server, "106").size() >= 1; }));
    multi->OnStopOnlyRecord(0);
}

// The server never marks the end of a piece. The job asks for the same minute three times, reports
// failure with lParam 1 and leaves the .mv4/.ma4 pair without making an AVI.
TEST_F(ZorcardPlayback, AJobWhosePiecesNeverEndGivesUpAndKeepsItsFiles) {
    sim::SimCardOptions options;
    options.recordedSeconds = 0.2;
    StartServer(options);
    sim::SimCardFaults faults;
    faults.omitPieceEnd = true;
    server->SetFaults(faults);
    // The files hold what came before the job gave up: each wait is long
    // enough for the server to encode and send its first pictures, even under
    // the thread sanitizer on a loaded machine.
    zorcard::CCardDownloadJob::SetWaits(1500, 100);
    auto multi = MakeWindow(parent, Source(*server, "pdata0 0.v"));
    ASSERT_EQ(multi->Play(), 1);
    ASSERT_TRUE(PumpUntil([&] { return multi->IsLogin() == 1; }));
    const fs::path folder = Folder("giveup");
    auto record = MakeWindow(parent, Source(*server, "ssdata0 0 0.v"));
    record->SetSaveAvi(1);
    // Two minutes are wanted, yet only 08:00 is ever requested, because the job does not move on
    // from a piece that has not ended.
    multi->OnStartOnlyRecord(1, record.get(), (folder / "x").string(), kDay + 8 * 3600, kDay + 8 * 3600 + 120);
    ASSERT_TRUE(PumpUntil([&] { return parent.Count(zorcard::kMsgRecordFileDone) == 1; }, 60s));
    // The waits belong to the class and not to one job, so the usual values are restored for later
    // tests.
    zorcard::CCardDownloadJob::SetWaits(zorcard::CCardDownloadJob::kPieceWaitMs, zorcard::CCardDownloadJob::kConfirmWaitMs);
    EXPECT_EQ(parent.messages.back().lParam, 1);
    // The last request went out before the job gave up; the server's thread
    // may read it a little later.
    EXPECT_TRUE(PumpUntil([&] { return RecordsWithCode(*server, "106").size() >= 3; }));
    EXPECT_EQ(RecordsWithCode(*server, "106").size(), 3u);  // the same minute, three times
    for (const auto& r : RecordsWithCode(*server, "106")) EXPECT_NE(r.find("08-00"), std::string::npos);
    EXPECT_TRUE(fs::exists(folder / "x.mv4"));
    EXPECT_TRUE(fs::exists(folder / "x.ma4"));
    EXPECT_FALSE(fs::exists(folder / "x.avi"));
}

namespace {

// Writes a .mv4/.ma4 pair of n pictures at base / increment per second.
void WritePair(const fs::path& stem, int base, int increment, int n, bool withLayer) {
    sim::CMpeg4Encoder encoder(176, 144, base, increment);
    std::ofstream video(stem.string() + ".mv4", std::ios::binary), sound(stem.string() + ".ma4", std::ios::binary);
    for (int i = 0; i < n; ++i) {
        std::vector<std::uint8_t> picture;
        ASSERT_TRUE(encoder.Encode(sim::SyntheticPicture(176, 144, i).data(), i % 10 == 0, picture));
        // Without the layer header, the first picture of each group of ten is written from its 00
        // 00 01 B6 start code on; the other pictures go out as encoded. If no start code is found,
        // nothing is cut.
        size_t skip = 0;
        if (!withLayer && i % 10 == 0) {
            // Cut everything before the picture start code.
            for (size_t at = 0; at + 3 < picture.size(); ++at)
                if (picture[at] == 0 && picture[at + 1] == 0 && picture[at + 2] == 1 && picture[at + 3] == 0xB6) {
                    skip = at;
                    break;
                }
        }
        video.write(reinterpret_cast<const char*>(picture.data() + skip), static_cast<long>(picture.size() - skip));
        // 640 bytes are 320 samples of 16 bits, or 40 ms of mono sound at 8000 Hz.
        const std::vector<char> pcm(640, 1);
        sound.write(pcm.data(), static_cast<long>(pcm.size()));
    }
}

// The initial -1 differs from both results the tests expect, 0 for success and 1 for failure.
struct ExportResult {
    bool posted = false;
    std::int64_t lParam = -1;
};

// Runs one export and waits for its done message, in up to `tenths` steps of 100 ms: 300 allows
// about 30 seconds, 10 about one. `result` is declared before the receiver and the exporter, so it
// outlives the handler that writes to it.
ExportResult Export(const std::string& source, const std::string& target, int tenths = 300) {
    ExportResult result;
    platform::QueueReceiver parentQueue([&](const platform::Message& m) {
        if (m.number == zorcard::kMsgRecordFileDone) {
            result.posted = true;
            result.lParam = m.lParam;
        }
        return 0;
    });
    zorcard::CCardAviExporter exporter(77, parentQueue.Id());
    exporter.ToAvi(source, target);
    for (int i = 0; i < tenths && !result.posted; ++i) parentQueue.Receive(100ms);
    return result;
}

}  // namespace

TEST(ZorcardAviExport, RateOfTwelveAndAHalfAndKeyFrameFlags) {
    const fs::path folder = Folder("rate");
    WritePair(folder / "slow", 25, 2, 30, true);
    const std::string avi = (folder / "slow.avi").string();
    // The sound file names the pair just as well.
    const ExportResult second = Export((folder / "slow.ma4").string(), avi);
    ASSERT_TRUE(second.posted);
    EXPECT_EQ(second.lParam, 0);
    EXPECT_EQ(Shell("ffprobe -v error -select_streams v:0 -show_entries stream=r_frame_rate,nb_frames -of csv=p=0 '" + avi + "'"),
              "25/2,30\n");
    // Only the I pictures (every tenth) carry the key-frame flag.
    EXPECT_EQ(Shell("ffprobe -v error -select_streams v:0 -show_entries packet=flags -of csv=p=0 '" + avi +
                  "' | grep -c K"),
              "3\n");
    EXPECT_FALSE(fs::exists(folder / "slow.mv4"));
    EXPECT_FALSE(fs::exists(folder / "slow.ma4"));
    EXPECT_EQ(Shell("ffprobe -v error -select_streams a:0 -show_entries stream=codec_name -of csv=p=0 '" + avi + "'"),
              "pcm_s16le\n");
}

// A pair whose layer header is gone must fail with lParam 1, leave no AVI and keep its sources. A
// missing video file ends in silence instead.
TEST(ZorcardAviExport, NoLayerHeaderOrNoVideoFile) {
    const fs::path folder = Folder("nolayer");
    WritePair(folder / "bare", 25, 1, 12, false);
    const ExportResult result = Export((folder / "bare.mv4").string(), (folder / "bare.avi").string());
    ASSERT_TRUE(result.posted);
    EXPECT_EQ(result.lParam, 1);
    EXPECT_FALSE(fs::exists(folder / "bare.avi"));
    EXPECT_TRUE(fs::exists(folder / "bare.mv4"));
    EXPECT_TRUE(fs::exists(folder / "bare.ma4"));
    // Without a video file nothing is made and nothing is posted.
    const ExportResult missing = Export((folder / "none.mv4").string(), (folder / "none.avi").string(), 10);
    EXPECT_FALSE(missing.posted);
}

int main(int argc, char** argv) {
    // The time zone is set before anything converts a time, because the expected day starts and
    // minute texts are in UTC.
    setenv("TZ", "UTC0", 1);
    tzset();
    // Has to come before QApplication, which picks its platform plugin when constructed. A
    // platform already set by the caller is kept; otherwise the tests run without a display.
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
