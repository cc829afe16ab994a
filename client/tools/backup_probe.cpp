// Drives a record download or an .av to AVI conversion from the command line.
//
//   backup_probe download --server HOST:PORT --user U --camera ID
//                --from "YYYY-MM-DD HH:MM:SS" --to "..." --out F.av|F.avi
//                [--stop-after-ms MS]
//     The password comes from TESSARIUM_PASSWORD (never the command line).
//     Prints "progress P" at each change (0-99, 100 at a normal end),
//     "part PATH BYTES" for each part written, then "done" or "stopped";
//     a broken stream prints "failed stream".
//   backup_probe convert IN.av OUT.avi
//     Prints "chunks N samples M".
// Exit status: 0 done, 1 failed connection, login or stream, 2 bad arguments.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "client/backup/AvToAviConverter.h"
#include "client/backup/RecordDownloadClient.h"
#include "common/AvRecordFile.h"
#include "common/DateTimeText.h"

namespace {

// Runs one backup job per call and turns its outcome into printed lines and an exit status. main
// picks Download or Convert from the first argument. Download checks its options, hands a
// PrintingObserver to the download client and blocks in Start, while an optional stopper thread
// asks for an early end; a mutex, a condition variable and the flag over tell that thread when
// Start has returned. Convert walks a record file through one sliding buffer and feeds its pieces
// to the AVI converter, which has to be opened by an opening piece before it takes frames.
void Usage(std::FILE* out) {
    std::fprintf(out,
                 "usage: backup_probe download --server HOST:PORT --user U --camera ID\n"
                 "                    --from \"YYYY-MM-DD HH:MM:SS\" --to \"YYYY-MM-DD HH:MM:SS\"\n"
                 "                    --out F.av|F.avi [--stop-after-ms MS]\n"
                 "       backup_probe convert IN.av OUT.avi\n"
                 "The password of the download is read from TESSARIUM_PASSWORD.\n");
}

int BadArguments(const std::string& why) {
    std::fprintf(stderr, "backup_probe: %s\n", why.c_str());
    Usage(stderr);
    return 2;
}

bool EndsWith(const std::string& text, const std::string& tail) {
    // The length is compared first, so the subtraction cannot wrap when text is shorter than tail.
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

bool ParseInt(const char* text, long long low, long long high, long long& value) {
    char* end = nullptr;
    // strtoll sets errno on overflow but does not clear it on success, so an old value has to go
    // first. The test below also refuses text without digits and text with a tail, such as "12x".
    errno = 0;
    value = std::strtoll(text, &end, 10);
    return errno == 0 && end != text && *end == '\0' && value >= low && value <= high;
}

class PrintingObserver : public client::IDownloadObserver {
  public:
    PrintingObserver(std::int32_t from, std::int32_t to) : from_(from), to_(to) {}
    void OnPieceTime(std::int32_t time) override {
        // Equal --from and --to are accepted, so the span is raised to at least 1 to keep the
        // division defined.
        const long long span = std::max<long long>(1, static_cast<long long>(to_) - from_);
        long long percent = (static_cast<long long>(time) - from_) * 100 / span;
        // With from 1000 and to 1200, a piece at 1050 gives 50 * 100 / 200 = 25. A piece at 1200
        // would give 100 but is held at 99, because 100 is printed by Download once the result is
        // Done.
        percent = std::clamp<long long>(percent, 0, 99);
        Progress(static_cast<int>(percent));
    }
    void OnPart(const std::string& path, std::uint64_t bytes) override {
        std::lock_guard lock(mutex_);
        std::printf("part %s %llu\n", path.c_str(), static_cast<unsigned long long>(bytes));
        std::fflush(stdout);
    }
    void Progress(int percent) {
        // The lock OnPart also takes: it guards last_ and keeps a progress line and a part line
        // from mixing.
        std::lock_guard lock(mutex_);
        if (percent == last_) return;
        last_ = percent;
        std::printf("progress %d\n", percent);
        std::fflush(stdout);
    }

  private:
    std::mutex mutex_;
    const std::int32_t from_, to_;
    // No percentage is -1, so the first report is printed even when it is 0.
    int last_ = -1;
};

int Download(int argc, char** argv) {
    std::string server, user, from, to, out;
    long long camera = -1, stopAfter = -1;
    for (int i = 2; i < argc; ++i) {
        const std::string option = argv[i];
        // Each option takes a value, so a lone last word is refused before its name is looked at.
        if (i + 1 >= argc) return BadArguments("missing value after " + option);
        const char* value = argv[++i];
        if (option == "--server") server = value;
        else if (option == "--user") user = value;
        else if (option == "--from") from = value;
        else if (option == "--to") to = value;
        else if (option == "--out") out = value;
        else if (option == "--camera") {
            if (!ParseInt(value, INT32_MIN, INT32_MAX, camera)) return BadArguments("bad camera id");
        } else if (option == "--stop-after-ms") {
            if (!ParseInt(value, 0, 24LL * 3600 * 1000, stopAfter)) return BadArguments("bad --stop-after-ms");
        } else {
            return BadArguments("unknown option " + option);
        }
    }
    // camera still holds -1 when --camera was not given; a negative id is refused by the same
    // test.
    if (server.empty() || user.empty() || out.empty() || camera < 0 || from.empty() || to.empty())
        return BadArguments("download needs --server, --user, --camera, --from, --to and --out");
    const bool avi = EndsWith(out, ".avi");
    // The two endings cannot be confused: the last three characters of "F.avi" are "avi", not
    // ".av". Case counts, so "F.AVI" is refused.
    if (!avi && !EndsWith(out, ".av")) return BadArguments("--out must end in .av or .avi");
    const std::time_t start = common::ParseDateTimeText(from);
    const std::time_t end = common::ParseDateTimeText(to);
    if (start <= 0 || end <= 0 || end < start) return BadArguments("bad --from or --to");
    const char* password = std::getenv("TESSARIUM_PASSWORD");

    client::CRecordDownloadClient download(server);
    PrintingObserver observer(static_cast<std::int32_t>(start), static_cast<std::int32_t>(end));
    // An unset variable comes back as a null pointer, which must not be made into a string; the
    // login is then tried with an empty password.
    download.SetAccount(user, password ? password : "");
    download.SetTargetKind(avi ? 1 : 0);
    download.SetObserver(&observer);

    std::mutex mutex;
    std::condition_variable finished;
    bool over = false;
    std::thread stopper;
    if (stopAfter >= 0) {
        stopper = std::thread([&] {
            std::unique_lock lock(mutex);
            // Returns true as soon as over is set, so a download that ends before the delay is not
            // asked to stop.
            if (finished.wait_for(lock, std::chrono::milliseconds(stopAfter), [&] { return over; })) return;
            // As the backup dialog's stop button does: the server ends the
            // stream. Until the download has connected there is no
            // connection to send it on; it is asked again until it goes.
            for (;;) {
                // The lock is not held during the request, so the main thread can set over
                // meanwhile. It is taken again for the wait below, which ends the retries if the
                // download finished without ever accepting a stop.
                lock.unlock();
                if (download.RequestStop()) return;
                lock.lock();
                if (finished.wait_for(lock, std::chrono::milliseconds(10), [&] { return over; })) return;
            }
        });
    }
    const auto result = download.Start(static_cast<std::int32_t>(start), static_cast<std::int32_t>(end),
                                       static_cast<std::int32_t>(camera), out);
    {
        // Set under the mutex, so the change cannot fall between the stopper's test of over and
        // its going to sleep, where the wake-up would be lost.
        std::lock_guard lock(mutex);
        over = true;
    }
    finished.notify_all();
    // The stopper uses this function's locals by reference, so it has to end before they do.
    // Without --stop-after-ms the thread was not started and there is nothing to join.
    if (stopper.joinable()) stopper.join();

    using Result = client::CRecordDownloadClient::Result;
    switch (result) {
    case Result::Done:
        observer.Progress(100);
        std::printf("done\n");
        return 0;
    case Result::Stopped: std::printf("stopped\n"); return 0;
    case Result::ConnectFailed: std::fprintf(stderr, "backup_probe: cannot connect to %s\n", server.c_str()); return 1;
    case Result::LoginFailed: std::fprintf(stderr, "backup_probe: login refused\n"); return 1;
    default: std::printf("failed stream\n"); return 1;
    }
}

int Convert(int argc, char** argv) {
    if (argc != 4) return BadArguments("convert needs IN.av and OUT.avi");
    const std::string in = argv[2], out = argv[3];
    std::ifstream file(in, std::ios::binary | std::ios::ate);
    if (!file) {
        std::fprintf(stderr, "backup_probe: cannot read %s\n", in.c_str());
        return 1;
    }
    // The file was opened at its end, so the position is its size.
    std::uint64_t end = static_cast<std::uint64_t>(file.tellg());
    file.seekg(0);
    // The index entries and the fixed trailer behind the pieces are not pieces themselves; end is
    // moved back to where they begin.
    if (const auto index = common::ReadAvIndex(in))
        end -= common::kAvTrailerFixedSize + common::AvIndexEntry::kSize * index->entries.size();
    // The file is read as it is converted, through one buffer: a recording
    // may be far larger than the memory it is worth holding at once.
    std::vector<std::uint8_t> buffer(1u << 20);
    std::size_t at = 0, held = 0;  // the next piece's offset in the buffer; bytes in it
    std::uint64_t read = 0;        // bytes of the file read so far
    // Makes need bytes available from at on, and tells whether it could. With at 100, held 150 and
    // need 80, the 50 unread bytes move to the front, at becomes 0 and the file fills the rest. A
    // call may move or reallocate the buffer, so pointers into it do not survive one.
    const auto hold = [&](std::size_t need) {
        if (held - at >= need) return true;
        std::memmove(buffer.data(), buffer.data() + at, held - at);
        held -= at;
        at = 0;
        if (need > buffer.size()) buffer.resize(need);
        while (held < need && read < end) {
            // Asks for all the free room rather than just need, so one read brings in many small
            // pieces, but does not go past end.
            const auto want = static_cast<std::streamsize>(std::min<std::uint64_t>(buffer.size() - held, end - read));
            file.read(reinterpret_cast<char*>(buffer.data() + held), want);
            const auto got = static_cast<std::size_t>(file.gcount());
            if (got == 0) break;
            held += got;
            read += got;
        }
        return held >= need;
    };
    client::CAvToAviConverter converter;
    while (hold(common::kStreamFrameHeaderSize)) {
        const auto header = common::StreamFrameHeader::Decode(buffer.data() + at);
        const std::size_t length = header.PayloadLength();
        // at still points to the header here, so the second hold covers header and payload
        // together. A wrong magic or a piece cut short ends the conversion with what was converted
        // so far.
        if (!header.HasMagic() || !hold(common::kStreamFrameHeaderSize + length)) break;
        // Taken after the hold, which may have moved the bytes; it stays valid until the next one.
        const std::uint8_t* payload = buffer.data() + at + common::kStreamFrameHeaderSize;
        at += common::kStreamFrameHeaderSize + length;
        // As a download does: the file opens with the first opening piece.
        if (!converter.IsOpen()) {
            const bool opening = header.IsVideo() && length >= 6 && payload[0] == 0 && payload[1] == 0 &&
                                 payload[2] == 1 && payload[3] == 0;
            // The opening piece goes to Open and not to PushFrame as well. Pieces before it are
            // dropped, and if the converter is still not open, the next opening piece is tried.
            if (opening) converter.Open(out, header, payload, length);
            continue;
        }
        converter.PushFrame(header, payload, length);
    }
    converter.Close();
    std::printf("chunks %u samples %llu\n", converter.LastVideoChunks(),
                static_cast<unsigned long long>(converter.LastAudioSamples()));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        Usage(stdout);
        return 0;
    }
    if (argc >= 2 && std::strcmp(argv[1], "download") == 0) return Download(argc, argv);
    if (argc >= 2 && std::strcmp(argv[1], "convert") == 0) return Convert(argc, argv);
    return BadArguments(argc < 2 ? "no command" : std::string("unknown command ") + argv[1]);
}
