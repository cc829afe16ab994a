// Card library speed against its peers, each pair alternated in one run with
// the same clock; prints min/median/max of each and the ratio of medians.
//
//   zorcard_bench split [MB]     record splitting and dispatch into a ring
//                                vs a bulk loopback read of the same bytes
//   zorcard_bench export MB DIR  AVI export of a .mv4/.ma4 pair vs
//                                ffmpeg -c copy of the same pair
//   zorcard_bench decode W H     decoding the card stream (units cut as the
//                                decoder threads cut them) vs
//                                ffmpeg -benchmark -threads 1 -c:v mpeg4
//   zorcard_bench live SECONDS   intervals between pictures presented by a
//                                live window (simulated server, 25 per second)
//                                against the stream's 40 ms

#include "common/CardRecord.h"
#include "devices/zorcard/CardAviExporter.h"
#include "devices/zorcard/CardAudio.h"
#include "devices/zorcard/CardPlayer.h"
#include "devices/zorcard/CardRingBuffer.h"
#include "devices/zorcard/ZORCardControlCtrl.h"
#include "devices/zorcard/Mpeg4Chunker.h"
#include "platform/QueueReceiver.h"
#include "platform/Socket.h"
#include "player/Mpeg4Decoder.h"
#include "sim/Mpeg4Encoder.h"
#include "sim/SimCardServer.h"
#include "player/AudioOutput.h"

#include <QApplication>
#include <QWidget>
#include <atomic>

#include <arpa/inet.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
// An odd count, so that the middle element Report picks is a true median: index 2 of 5.
constexpr int kRuns = 5;
// Enough pictures that starting the ffmpeg process is small beside decoding.
constexpr int kDecodePictures = 3000;

// Wall-clock time on the steady clock, so work done by other threads or by a child process counts
// for as long as the caller waits for it.
double Seconds(const std::function<void()>& work) {
    const auto begin = Clock::now();
    work();
    return std::chrono::duration<double>(Clock::now() - begin).count();
}

// Takes both vectors by value because it sorts them; after that ours[i] and peer[i] no longer come
// from the same run. The figures are rates, so a ratio above 1.00 means ours is faster: medians of
// 300 and 200 print 1.50.
void Report(const char* what, const char* unit, std::vector<double> ours, std::vector<double> peer) {
    std::sort(ours.begin(), ours.end());
    std::sort(peer.begin(), peer.end());
    const auto m = [](const std::vector<double>& v) { return v[v.size() / 2]; };
    std::printf("%s ours %s min/median/max %.1f/%.1f/%.1f; peer %.1f/%.1f/%.1f; ratio of medians %.2f\n", what, unit,
                ours.front(), m(ours), ours.back(), peer.front(), m(peer), peer.back(), m(ours) / m(peer));
}

// Encodes synthetic pictures into one contiguous elementary stream. The flag passed to Encode is
// true for pictures 0, 25, 50 and so on.
std::vector<std::uint8_t> Stream(int width, int height, int pictures) {
    sim::CMpeg4Encoder encoder(width, height, 25);
    std::vector<std::uint8_t> stream;
    for (int i = 0; i < pictures; ++i) {
        std::vector<std::uint8_t> picture;
        encoder.Encode(sim::SyntheticPicture(width, height, i).data(), i % 25 == 0, picture);
        stream.insert(stream.end(), picture.begin(), picture.end());
    }
    return stream;
}

// Sends bytes over loopback to a reader; returns the reader's seconds.
double OverLoopback(const std::string& bytes, const std::function<void(const char*, size_t)>& take) {
    // Port 0 lets the system choose a free port, which the sender reads back through LocalPort.
    // The listener exists before the thread starts, so a connection made before Accept is reached
    // simply waits in the backlog.
    platform::Socket listener = platform::Socket::Listen(htonl(INADDR_LOOPBACK), 0, 1);
    std::thread sender([&] {
        platform::Socket out = platform::Socket::Tcp();
        out.Connect(htonl(INADDR_LOOPBACK), listener.LocalPort(), std::chrono::milliseconds(5000));
        out.SendAll(bytes);
    });
    platform::Socket in = listener.Accept();
    std::vector<char> chunk(102400);
    size_t total = 0;
    // The clock starts only after Accept, which keeps connection set-up out of the figure. The
    // take callback runs inside the timed loop, so its cost slows the reader, and that is the
    // difference Split measures.
    const double seconds = Seconds([&] {
        // The end is found by counting bytes, not by waiting for the sender to close the
        // connection.
        while (total < bytes.size()) {
            size_t got = 0;
            if (in.ReceiveSome(chunk.data(), chunk.size(), &got) != platform::IoStatus::Ok) break;
            take(chunk.data(), got);
            total += got;
        }
    });
    // The sender uses bytes and listener by reference, so it has to finish before this function
    // returns.
    sender.join();
    return seconds;
}

// Builds the whole input in memory first, so that generating it is not timed. Each record carries
// a 4000-byte payload, and its second field cycles through 0 to 31. The last record may carry the
// total slightly past the requested size.
int Split(int megabytes) {
    std::string bytes;
    const std::string payload(4000, 'p');
    for (int i = 0; bytes.size() < static_cast<size_t>(megabytes) * 1000000; ++i)
        bytes += "206^" + std::to_string(i % 32) + "^" + payload + std::string(common::kCardTerminator);
    std::vector<double> ours, peer;
    for (int run = 0; run < kRuns; ++run) {
        common::CCardRecordSplitter splitter;
        zorcard::CardRingBuffer ring;
        ring.Init(zorcard::kLiveVideoRing);
        const double a = OverLoopback(bytes, [&](const char* data, size_t size) {
            // Append reports how many bytes it took, which may be fewer than offered, so the rest
            // is offered again after the finished records have been drained. A record cut by the
            // end of a chunk is completed by a later call, which is why the splitter lives outside
            // the callback.
            for (size_t at = 0; at < size;) {
                at += splitter.Append(data + at, size - at);
                while (auto record = splitter.Next())
                    if (auto live = common::ParseCardLiveData(*record)) {
                        // Skipping exactly what was just written leaves the ring empty after each
                        // record, so the run pays for the copy into the ring but never fills it.
                        ring.Write(live->payload.data(), live->payload.size());
                        ring.Skip(live->payload.size());
                    }
            }
        });
        // The same bytes and the same transport with an empty callback: this is the ceiling that
        // splitting and dispatch are compared with.
        const double b = OverLoopback(bytes, [](const char*, size_t) {});
        // Decimal megabytes: 200,000,000 bytes in 0.5 s give 400 MB/s.
        ours.push_back(bytes.size() / a / 1e6);
        peer.push_back(bytes.size() / b / 1e6);
    }
    Report("split+dispatch vs bulk read", "MB/s", ours, peer);
    return 0;
}

int Export(int megabytes, const std::string& folder) {
    namespace fs = std::filesystem;
    fs::create_directories(folder);
    // Ten seconds of video at 25 pictures a second, encoded once and then repeated to reach the
    // requested size.
    const auto unit = Stream(704, 576, 250);
    const std::string video = folder + "/pair.mv4", sound = folder + "/pair.ma4";
    {
        // The enclosing block closes both streams, and so flushes them, before the files are
        // measured and copied below.
        std::ofstream v(video, std::ios::binary), a(sound, std::ios::binary);
        const std::vector<char> pcm(16000, 3);
        // Only video bytes count towards the requested size; the sound comes on top. Whole units
        // are written, so the video can end up to one unit past it.
        for (size_t written = 0; written < static_cast<size_t>(megabytes) * 1000000; written += unit.size()) {
            v.write(reinterpret_cast<const char*>(unit.data()), static_cast<long>(unit.size()));
            a.write(pcm.data(), static_cast<long>(pcm.size()) * 10);
        }
    }
    // Both rates are input bytes per second, video and sound together, whatever the size of the
    // AVI that comes out.
    const double size = static_cast<double>(fs::file_size(video) + fs::file_size(sound));
    std::vector<double> ours, peer;
    for (int run = 0; run < kRuns; ++run) {
        // Ours deletes the pair when it is done: export copies of it.
        fs::copy_file(video, folder + "/run.mv4", fs::copy_options::overwrite_existing);
        fs::copy_file(sound, folder + "/run.ma4", fs::copy_options::overwrite_existing);
        // Stands in for the window that the exporter reports to. It is created before the exporter
        // and outlives it, so the id stays valid for the whole export.
        platform::QueueReceiver parent([](const platform::Message&) { return 0; });
        const double a = Seconds([&] {
            zorcard::CCardAviExporter exporter(1, parent.Id());
            // Only the video path is passed, and the call does not mark the end of the export: the
            // clock runs on until the first message reaches the parent. The exporter's destruction
            // is timed as well.
            exporter.ToAvi(folder + "/run.mv4", folder + "/ours.avi");
            while (!parent.Receive(std::chrono::milliseconds(20))) {
            }
        });
        // Raw PCM has no header, so format, rate and channel count must be given to ffmpeg. With
        // -y it overwrites the previous run's output instead of asking.
        const std::string command = "ffmpeg -y -v error -f m4v -i '" + video + "' -f s16le -ar 8000 -ac 1 -i '" + sound +
                                    "' -c copy '" + folder + "/peer.avi'";
        const double b = Seconds([&] {
            if (std::system(command.c_str()) != 0) std::fprintf(stderr, "ffmpeg failed\n");
        });
        ours.push_back(size / a / 1e6);
        peer.push_back(size / b / 1e6);
    }
    Report("AVI export vs ffmpeg -c copy", "MB/s", ours, peer);
    return 0;
}

int Decode(int width, int height) {
    const auto stream = Stream(width, height, kDecodePictures);
    const std::string file = "/tmp/zorcard_bench_" + std::to_string(width) + ".m4v";
    // The temporary stream is destroyed at the end of this statement, so the file is complete on
    // disk before ffmpeg opens it.
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(stream.data()), static_cast<long>(stream.size()));
    std::vector<double> ours, peer;
    std::vector<std::uint32_t> picture(static_cast<size_t>(width) * static_cast<size_t>(height));
    for (int run = 0; run < kRuns; ++run) {
        int pictures = 0;
        const double a = Seconds([&] {
            // A new decoder for each run, with its creation inside the timing, because the peer
            // also starts from nothing each time.
            player::CMpeg4Decoder decoder;
            decoder.Create();
            player::Mpeg4Result config;
            player::Mpeg4Output output;
            output.form = player::Mpeg4Output::Form::Rgb32;
            output.planes[0] = reinterpret_cast<std::uint8_t*>(picture.data());
            // Bytes per row at four bytes a pixel: a width of 704 gives 2816. It must agree with
            // the size of the picture buffer above.
            output.strides[0] = width * 4;
            bool configured = false;
            for (size_t at = 0; at < stream.size();) {
                const size_t unit = zorcard::NextMpeg4Unit(stream.data() + at, stream.size() - at, true);
                // Offered each unit in turn until one yields a configuration. The same unit still
                // goes through Decode afterwards, so nothing is taken out of the stream.
                if (!configured) configured = decoder.ReadConfig(stream.data() + at, static_cast<int>(unit), config);
                // One Decode call may use only part of a unit, so the remainder is passed again. A
                // result that uses no bytes abandons the rest of the unit; without that check the
                // loop would never end.
                for (size_t used = 0; used < unit;) {
                    const auto r = decoder.Decode(stream.data() + at + used, static_cast<int>(unit - used), output, {});
                    if (r.used <= 0) break;
                    used += static_cast<size_t>(r.used);
                    // Only results with a positive type count as pictures; other calls just
                    // advance through the data.
                    if (r.type > 0) ++pictures;
                }
                at += unit;
            }
        });
        // Output as bgra makes ffmpeg pay for a conversion to 32-bit pixels, as our Rgb32 form
        // does, and the null muxer discards the frames. The time used is our own clock around the
        // process, not what -benchmark prints.
        const std::string command = "ffmpeg -v error -benchmark -threads 1 -c:v mpeg4 -f m4v -i " + file +
                                    " -pix_fmt bgra -f null - >/dev/null 2>&1";
        const double b = Seconds([&] { std::system(command.c_str()); });
        ours.push_back(pictures / a);
        peer.push_back(kDecodePictures / b);
    }
    char what[64];
    std::snprintf(what, sizeof what, "decode %dx%d", width, height);
    Report(what, "frames/s", ours, peer);
    return 0;
}

int Live(int seconds, int argc, char** argv) {
    // Qt reads this variable when the application object is built, so it is set first. A platform
    // the user has already chosen is kept.
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    // Installed before the window exists, so that no sound device is needed for the run.
    zorcard::SetCardAudioOutputFactory([] { return std::make_shared<player::CNullAudioOutput>(); });
    sim::CSimCardServer server;
    server.Start();
    QWidget parent;
    parent.resize(400, 300);
    parent.show();
    zorcard::CZORCardControlCtrl window;
    window.Create(QRect(0, 0, 352, 288), &parent, platform::kNoWindow, 1);
    window.show();
    window.SetSource("http://127.0.0.1:" + std::to_string(server.Port()) + "/vdata0.v");
    window.SetAccountsPassword("admin", "admin");
    window.Play();
    // Taken after Play and then read by the poller thread, which must therefore be joined before
    // the window is stopped.
    zorcard::CCardRenderer* renderer = window.Player()->Renderer();
    std::atomic<bool> done{false};
    std::vector<double> intervals;
    // A poller on its own thread notes when each picture was presented.
    std::thread poller([&] {
        std::uint64_t seen = renderer->Drawn();
        auto last = Clock::now();
        bool first = true;
        while (!done) {
            const std::uint64_t now = renderer->Drawn();
            if (now != seen) {
                const auto at = Clock::now();
                // The first change is dropped because last still holds the poller's start, not a
                // presentation. A jump of more than one, say from 7 to 9, is dropped too, since
                // the time would span several pictures.
                if (!first && now == seen + 1) intervals.push_back(std::chrono::duration<double, std::milli>(at - last).count());
                first = false;
                seen = now;
                last = at;
            }
            // The polling step limits the resolution: about 0.1 ms, plus scheduling delay, against
            // a 40 ms period.
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
    });
    const auto end = Clock::now() + std::chrono::seconds(seconds);
    while (Clock::now() < end) {
        // Widgets get their events on this thread, so it keeps pumping them while the poller
        // measures.
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The join comes before Stop and before the sort: afterwards nothing else touches the renderer
    // pointer or intervals, which has no lock.
    done = true;
    poller.join();
    window.Stop();
    server.Stop();
    // At 25 pictures a second, ten intervals take about 0.4 s.
    if (intervals.size() < 10) {
        std::fprintf(stderr, "too few pictures\n");
        return 1;
    }
    std::sort(intervals.begin(), intervals.end());
    // The rank is rounded down: with 251 sorted intervals, 0.5 picks index 125 and 0.99 picks
    // index 247.
    const auto at = [&](double q) { return intervals[static_cast<size_t>(q * (intervals.size() - 1))]; };
    std::printf("live presentation interval over %zu pictures: p50 %.2f ms, p99 %.2f ms, min %.2f, max %.2f "
                "(stream period 40 ms)\n",
                intervals.size(), at(0.5), at(0.99), intervals.front(), intervals.back());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Needs argc and argv for QApplication. Without a duration it falls through to the usage text.
    if (std::string(argc > 1 ? argv[1] : "") == "live" && argc > 2) return Live(std::atoi(argv[2]), argc, argv);
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "split") return Split(argc > 2 ? std::atoi(argv[2]) : 200);
    if (mode == "export" && argc > 3) return Export(std::atoi(argv[2]), argv[3]);
    if (mode == "decode" && argc > 3) return Decode(std::atoi(argv[2]), std::atoi(argv[3]));
    // Asking for help is a success on stdout; an unknown mode or missing arguments print the same
    // text to stderr and exit with 2.
    std::fprintf(mode == "--help" ? stdout : stderr,
                 "usage: %s split [MB] | export MB DIR | decode WIDTH HEIGHT | live SECONDS\n", argv[0]);
    return mode == "--help" ? 0 : 2;
}
