// The test host program against the simulated camera: it makes the control
// from the library, plays the camera and prints what the host hears. The
// camera runs in this process; the host is driven line by line.

#include "common/StreamFrame.h"
#include "sim/SimCameraHttp.h"
#include "tests/player/PlayerTestSupport.h"

#include <QImage>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <regex>
#include <string>
#include <vector>

using namespace player_test;

namespace {

// Serves as both the length of the simulated stream and its key interval, so one loop holds one
// key interval. At the camera's 25 pictures a second a loop lasts one second.
constexpr int kLoop = 25;

// One run of vidrel_host with its stdin and stdout on pipes.
class HostProcess {
public:
    // Starts the host at once. If a pipe cannot be made, the members keep their -1 values and the
    // destructor has nothing to close or kill.
    explicit HostProcess(std::vector<std::string> args) {
        int in[2], out[2];
        if (::pipe(in) != 0 || ::pipe(out) != 0) return;
        pid_ = ::fork();
        // The child puts its pipe ends on descriptors 0 and 1 and closes the parent's ends. If it
        // kept the write end of its own input, it would never see the end of the script. When
        // execv fails, the child leaves with 127, which Finish then returns.
        if (pid_ == 0) {
            ::dup2(in[0], 0);
            ::dup2(out[1], 1);
            ::close(in[1]);
            ::close(out[0]);
            // execv wants the program name first and a null pointer last. The pointers lead into
            // args, which lives until the call.
            std::vector<char*> argv{const_cast<char*>(VIDREL_HOST)};
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execv(VIDREL_HOST, argv.data());
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        // The parent has closed the child's ends by now, so a read reports the end of output once
        // the host is gone.
        toHost_ = in[1];
        fromHost_ = out[0];
    }
    ~HostProcess() {
        if (toHost_ >= 0) ::close(toHost_);
        // Only a host that Finish has not collected is killed, for example when an ASSERT left the
        // test early. The waitpid after it keeps a dead process from lingering.
        if (pid_ > 0 && !exited_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (fromHost_ >= 0) ::close(fromHost_);
    }

    // Writes one command and does not wait for its answer. A failed ASSERT here leaves only Send,
    // not the calling test, which goes on to its next Expect.
    void Send(const std::string& line) {
        const std::string text = line + "\n";
        ASSERT_EQ(::write(toHost_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }
    // The next line that matches, reading on from where the last match ended;
    // empty after the time-out or the end of the output. The deadline is
    // generous: under the thread sanitizer on a loaded machine the first
    // picture alone takes several seconds.
    std::string Expect(const std::string& pattern, int ms = 60000) {
        const std::regex re(pattern);
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            while (next_ < lines_.size()) {
                // Lines that do not match are passed over for good as well, so Expect calls must
                // follow the order of the output. A line skipped here can still be found with All.
                const std::string& line = lines_[next_++];
                if (std::regex_search(line, re)) return line;
            }
            // The time left is worked out anew before each read, so a host that keeps printing
            // other lines cannot push the deadline back.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
            if (left.count() <= 0 || !ReadMore(static_cast<int>(left.count()))) return {};
        }
    }
    // All lines so far that match.
    std::vector<std::string> All(const std::string& pattern) {
        // Searches from the first line and leaves the position of Expect alone. It reads nothing
        // new, so a count covers the whole run only after Finish.
        const std::regex re(pattern);
        std::vector<std::string> out;
        for (const auto& line : lines_)
            if (std::regex_search(line, re)) out.push_back(line);
        return out;
    }
    // Ends the script and returns the exit code.
    int Finish(int ms = 20000) {
        ::close(toHost_);
        // Closing the pipe is the end of the script for the host; -1 keeps the destructor from
        // closing the descriptor a second time.
        toHost_ = -1;
        // Reads the output to its end before waiting for the exit, since a host blocked on a full
        // pipe would never exit. The limit applies to each read, not to the whole loop.
        while (ReadMore(ms)) {
        }
        int status = 0;
        ::waitpid(pid_, &status, 0);
        // The process id is free for reuse from here on, so the destructor must not send a signal
        // to it.
        exited_ = true;
        // A host ended by a signal has no exit code and gives -1, which no test expects.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    // Returns false for a time-out, a failed read and the end of the output alike, so callers
    // cannot tell these apart.
    bool ReadMore(int ms) {
        pollfd p{fromHost_, POLLIN, 0};
        if (::poll(&p, 1, ms) <= 0) return false;
        char buffer[4096];
        const ssize_t n = ::read(fromHost_, buffer, sizeof buffer);
        if (n <= 0) return false;
        // A read can end in the middle of a line. From "= I4 1" with its newline followed by "ms",
        // one line is stored and "ms" waits here for the rest.
        partial_.append(buffer, static_cast<std::size_t>(n));
        for (std::size_t pos; (pos = partial_.find('\n')) != std::string::npos;) {
            lines_.push_back(partial_.substr(0, pos));
            partial_.erase(0, pos + 1);
        }
        return true;
    }

    pid_t pid_ = -1;
    int toHost_ = -1;
    int fromHost_ = -1;
    bool exited_ = false;
    std::string partial_;
    std::vector<std::string> lines_;
    // Index of the first line that Expect has not looked at yet. It only moves forward.
    std::size_t next_ = 0;
};

// Forged on first use and then shared, so the cost of encoding the pictures is paid once for all
// tests of the fixture.
const sim::SimStreamContent& Content() {
    static const sim::SimStreamContent content = [] {
        sim::ForgeOptions o;
        o.resolutionIndex = 2;  // 720 x 576
        o.keyInterval = kLoop;
        return sim::CSimCameraHttp::ForgeFramed(o, kLoop);
    }();
    return content;
}


std::vector<std::string> HostArgs(const char* size = "720x576") {
    return {"--library", VIDREL_LIBRARY, "--size", size};
}

// Gives -1 when the prefix is missing, which includes the empty line of an Expect that ran out.
// The callers then see a value that fails their check for more than 0.
long long IntAfter(const std::string& line, const std::string& prefix) {
    const auto pos = line.find(prefix);
    return pos == std::string::npos ? -1 : std::stoll(line.substr(pos + prefix.size()));
}

// PSNR of one colour channel (0 blue, 1 green, 2 red) of a shown picture
// against a source picture.
double ChannelPsnr(const QImage& shown, const std::vector<std::uint8_t>& rgb, int width, int height, int channel) {
    // A picture of the wrong size scores 0 and so fails every floor, and no pixel outside it is
    // read.
    if (shown.width() != width || shown.height() != height) return 0;
    std::uint64_t sum = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const QRgb p = shown.pixel(x, y);
            const int have = channel == 0 ? qBlue(p) : channel == 1 ? qGreen(p) : qRed(p);
            // The source holds four bytes per pixel in the order blue, green, red and one unused,
            // with no padding between rows.
            const int want = rgb[(static_cast<std::size_t>(y) * width + x) * 4 + channel];
            sum += static_cast<std::uint64_t>((have - want) * (have - want));
        }
    }
    // Equal pictures would divide by zero below; 99 dB stands for no difference.
    if (sum == 0) return 99.0;
    // A mean square error of 1 gives about 48.1 dB. The floor of 33 dB used below allows about
    // 32.6, a typical error of nearly 6 of 255 levels.
    return 10.0 * std::log10(255.0 * 255.0 * width * height / static_cast<double>(sum));
}

class VidrelHostTest : public ::testing::Test {
protected:
    // Each test gets a camera of its own, with account, rate and stream set before it starts.
    // EXPECT is used because ASSERT returns from its function and cannot be used in a constructor.
    VidrelHostTest() {
        camera_.SetAccount("admin", "secret");
        camera_.SetFrameRate(25);
        camera_.SetFramedStream(Content());
        EXPECT_TRUE(camera_.Start());
    }
    // Runs after the test body, so the local HostProcess is already gone when the camera stops.
    ~VidrelHostTest() override { camera_.Stop(); }

    std::string Url(const char* path = "/vdata.v") {
        // The port is asked from the running camera, so no test depends on a fixed number.
        return "http://127.0.0.1:" + std::to_string(camera_.Port()) + path;
    }

    sim::CSimCameraHttp camera_;
};

}  // namespace

// Follows one picture from the camera to the window: play, read the rates and the size, grab the
// control and compare the grab with the forged source.
TEST_F(VidrelHostTest, PlaysTheCameraAndShowsItsPicture) {
    HostProcess host(HostArgs());
    host.Send("put 10 BSTR \"" + Url() + "\"");
    host.Send("call 77 BSTR \"admin\" BSTR \"secret\"");
    host.Send("call 6");
    ASSERT_NE(host.Expect("^= I4 1$"), "");
    // Connected, then the first record of the connection.
    ASSERT_NE(host.Expect("^msg 1177 lparam=0$"), "");
    ASSERT_NE(host.Expect("^msg 1425 lparam=0$"), "");
    // The rate counts the pictures of the last whole second: asked until the
    // first pictures are shown, which under a thread checker on a busy machine
    // can take seconds.
    long long frameRate = 0;
    for (int attempt = 0; attempt < 60 && frameRate <= 0; ++attempt) {
        // Longer than one second, so a whole second has passed between two readings of the rate.
        host.Send("wait 1100");
        host.Send("get 20");
        frameRate = IntAfter(host.Expect("^= I4 "), "= I4 ");
    }
    host.Send("get 16");
    const long long bitRate = IntAfter(host.Expect("^= I4 "), "= I4 ");
    EXPECT_GT(frameRate, 0);
    EXPECT_GT(bitRate, 0);
    host.Send("get 27");
    EXPECT_EQ(host.Expect("^= I4 "), "= I4 720");
    host.Send("get 28");
    EXPECT_EQ(host.Expect("^= I4 "), "= I4 576");
    std::printf("vidrel_host against the camera: FrameRate %lld, BitRate %lld bytes/s\n", frameRate, bitRate);

    // A still camera gives a still picture to grab.
    camera_.SetStalled(true);
    // Gives pictures already on their way time to be shown, so that the grab does not fall into a
    // change.
    host.Send("wait 600");
    // The host inherits this process's working directory, so the relative name leads to the same
    // file when it is loaded below.
    host.Send("grab vidrel_host_live.png");
    ASSERT_NE(host.Expect("^grabbed 720x576$"), "");
    host.Send("call 7");
    host.Send("get 23");
    // Call 7 answers "= VOID", which this pattern passes over to reach the answer of get 23.
    EXPECT_EQ(host.Expect("^= I4 "), "= I4 0");
    EXPECT_EQ(host.Finish(), 0);

    QImage shown("vidrel_host_live.png");
    ASSERT_FALSE(shown.isNull());
    double best = -1;
    int index = -1;
    // Which picture of the loop was on show at the stall is unknown, so the grab is compared with
    // all 25 and the closest is taken.
    for (int i = 0; i < kLoop; ++i) {
        const double v = RgbPsnr(shown, SourceRgb(720, 576, i), 720, 576);
        if (v > best) {
            best = v;
            index = i;
        }
    }
    const auto source = SourceRgb(720, 576, index);
    // Each colour is measured by itself, so an error in one channel is not averaged away by the
    // two others.
    const double r = ChannelPsnr(shown, source, 720, 576, 2);
    const double g = ChannelPsnr(shown, source, 720, 576, 1);
    const double b = ChannelPsnr(shown, source, 720, 576, 0);
    std::printf("grab of the control (picture %d): PSNR R %.2f dB, G %.2f dB, B %.2f dB\n", index, r, g, b);
    EXPECT_GE(r, 33.0);
    EXPECT_GE(g, 33.0);
    EXPECT_GE(b, 33.0);
}

TEST_F(VidrelHostTest, RefusedAccountReachesTheHost) {
    HostProcess host(HostArgs("352x288"));
    host.Send("put 10 BSTR \"" + Url() + "\"");
    host.Send("call 77 BSTR \"admin\" BSTR \"wrong\"");
    host.Send("call 6");
    ASSERT_NE(host.Expect("^= I4 1$"), "");
    EXPECT_NE(host.Expect("^event 12 EventValidateFailed$"), "");
    // Holds call 7 back until the message has come, so that stopping does not cut the report
    // short.
    host.Send("wait-msg 1431 10000");
    host.Send("call 7");
    EXPECT_EQ(host.Finish(), 0);
    // Searched in the whole output, because the message may come before or after the event that
    // Expect has already read past.
    EXPECT_FALSE(host.All("^msg 1431 lparam=0$").empty());
}

TEST_F(VidrelHostTest, DroppedStreamWithoutRetryStopsTheControl) {
    HostProcess host(HostArgs("352x288"));
    host.Send("put 10 BSTR \"" + Url() + "\"");
    host.Send("call 77 BSTR \"admin\" BSTR \"secret\"");
    // Switches the retry off, so the lost connection ends playing instead of starting a new
    // attempt.
    host.Send("put 149 I4 0");
    host.Send("call 6");
    ASSERT_NE(host.Expect("^msg 1425 lparam=0$"), "");
    // The camera must refuse new connections before the old ones are cut; the other way round, a
    // client could connect again in between.
    camera_.SetDown(true);
    camera_.DropConnections();
    ASSERT_NE(host.Expect("^msg 1179 lparam=0$"), "");
    host.Send("get 23");
    EXPECT_EQ(host.Expect("^= I4 "), "= I4 0");
    EXPECT_EQ(host.Finish(), 0);
}

// One output line of a command, or the first line.
std::vector<std::string> Lines(const std::string& command) {
    std::vector<std::string> out;
    FILE* pipe = ::popen(command.c_str(), "r");
    // A command that cannot be started gives an empty list, the same as one that prints nothing.
    if (pipe == nullptr) return out;
    char line[512];
    // fgets stops at 511 characters, so a longer line comes out as several entries.
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        std::string text = line;
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        out.push_back(text);
    }
    ::pclose(pipe);
    return out;
}

// Records from the camera, plays the file forwards and backwards, then converts it and checks the
// results with ffmpeg tools. The steps build on each other: the later ones all use the file made
// by the first host.
TEST_F(VidrelHostTest, RecordingPlaysBackAsARecordFile) {
    // HOME is the temporary folder made in main. This process does not create rec itself; writing
    // junk.av there further down relies on the host having done so.
    const std::string file = std::string(std::getenv("HOME")) + "/rec/cam.av";
    {
        // The recording host ends within this block, so the file is complete before its bytes are
        // read.
        HostProcess host(HostArgs("352x288"));
        host.Send("put 10 BSTR \"" + Url() + "\"");
        host.Send("call 77 BSTR \"admin\" BSTR \"secret\"");
        host.Send("put 85 I4 0");
        host.Send("call 6");
        ASSERT_NE(host.Expect("^msg 1425 lparam=0$"), "");
        // Call 15 starts recording with 1 and stops it with 0, reported by messages 1434 and 1435.
        host.Send("call 15 I4 1 BSTR \"" + file + "\" I4 0");
        ASSERT_NE(host.Expect("^msg 1434 "), "");
        host.Send("wait 3000");
        host.Send("call 15 I4 0 BSTR \"\" I4 0");
        ASSERT_NE(host.Expect("^msg 1435 "), "");
        host.Send("call 7");
        EXPECT_EQ(host.Finish(), 0);
    }
    // The file's own times, read by Python.
    const std::string command = "python3 -c \"import struct,sys; d=open(sys.argv[1],'rb').read(); "
                                "n=struct.unpack('<I',d[4:8])[0]>>8; s=struct.unpack('<I',d[28+n:32+n])[0]; "
                                "e=struct.unpack('<I',d[-12:-8])[0]; print(e-s, s)\" " + file;
    // Python takes the first payload length n from the upper 24 bits of the word at byte 4, the
    // start time from byte 28 + n, and the end time from 12 bytes before the end of the file. With
    // n = 19 the start time is at byte 47. It prints the length in seconds, then the start.
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    long long seconds = -1, start = -1;
    // If the script fails it prints no numbers, and the test stops here instead of comparing with
    // -1.
    ASSERT_EQ(std::fscanf(pipe, "%lld %lld", &seconds, &start), 2);
    ::pclose(pipe);

    // A fresh host without an account: the source is now a file path, and no camera is involved.
    HostProcess host(HostArgs("352x288"));
    host.Send("put 10 BSTR \"" + file + "\"");
    host.Send("call 6");
    ASSERT_NE(host.Expect("^= I4 1$"), "");
    // The host prints payloads as hex, two digits per byte, so "/" is looked for as 2f. The
    // unsigned char keeps bytes above 7F from being widened to negative numbers.
    std::string hexName;
    for (unsigned char c : file) {
        char two[3];
        std::snprintf(two, sizeof two, "%02x", c);
        hexName += two;
    }
    EXPECT_NE(host.Expect("^msg 1183 lparam=0 payload=" + hexName + "$"), "");
    EXPECT_NE(host.Expect("^msg 1185 lparam=0 payload=" + hexName + "$"), "");
    // All sees only the lines read up to message 1185, so the event must have come by then.
    EXPECT_NE(host.All("^event 16 BeginPlayFile BSTR").size(), 0u);
    host.Send("call 52 BSTR \"" + file + "\"");
    // The control's own figures for length and start are held against those Python read from the
    // same file.
    EXPECT_EQ(host.Expect("^= I4 "), "= I4 " + std::to_string(seconds));
    host.Send("call 120 BSTR \"" + file + "\"");
    EXPECT_EQ(host.Expect("^= UI4 "), "= UI4 " + std::to_string(start));
    // To its end, then backwards from the end to the start.
    ASSERT_NE(host.Expect("^msg 1179 lparam=0$", 30000), "");
    // Starts the backward run; its end is reported by the same message 1179 as the forward one.
    host.Send("call 122");
    EXPECT_EQ(host.Expect("^= I4 "), "= I4 1");
    ASSERT_NE(host.Expect("^msg 1179 lparam=0$", 30000), "");

    // Conversions: the record into an AVI, its first picture into a JPEG;
    // a record file without a picture is reported by name.
    const std::string avi = std::string(std::getenv("HOME")) + "/rec/cam.avi";
    const std::string junk = std::string(std::getenv("HOME")) + "/rec/junk.av";
    {
        // Builds a record from a header with 19 bytes of payload and a sound frame with 4 bytes.
        // Both frames are complete, but the file holds no picture to convert.
        common::StreamFrameHeader config, sound;
        config.SetPayloadLength(19);
        config.time = 1700000000;
        sound.SetKind(1);
        sound.SetPayloadLength(4);
        std::vector<std::uint8_t> bytes;
        const auto c = config.Encode();
        bytes.insert(bytes.end(), c.begin(), c.end());
        bytes.insert(bytes.end(), 19, 0x7F);
        const auto a = sound.Encode();
        bytes.insert(bytes.end(), a.begin(), a.end());
        bytes.insert(bytes.end(), 4, 0xFF);
        std::FILE* f = std::fopen(junk.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    host.Send("call 29 BSTR \"" + file + "\" BSTR \"" + avi + "\"");
    EXPECT_EQ(host.Expect("^= "), "= VOID");
    // Works on the whole folder, so it meets both records: cam.av gives the cam.jpg read below,
    // and junk.av gives message 1180.
    host.Send("call 56 I4 1 BSTR \"" + std::string(std::getenv("HOME")) + "/rec\"");
    std::string junkHex;
    for (unsigned char ch : junk) {
        char two[3];
        std::snprintf(two, sizeof two, "%02x", ch);
        junkHex += two;
    }
    // Sent during the call, so before its answer; only the file without a picture.
    EXPECT_NE(host.Expect("^msg 1180 lparam=0 payload=" + junkHex + "$"), "");
    EXPECT_EQ(host.Expect("^= "), "= VOID");
    // The answer of the call has been read, so every message sent during it is among the lines
    // counted here.
    EXPECT_EQ(host.All("^msg 1180 ").size(), 1u);
    EXPECT_EQ(host.Finish(), 0);

    // One line per stream. The video line is shorter because it has no sample rate or channel
    // count to print.
    EXPECT_EQ(Lines("ffprobe -v error -show_entries stream=codec_name,width,height,sample_rate,channels -of csv=p=0 " + avi),
              (std::vector<std::string>{"mpeg4,720,576", "pcm_s16le,8000,1"}));
    // Decodes the whole file and throws the result away. At this log level only errors are
    // printed, so no output means that every frame decoded.
    EXPECT_TRUE(Lines("ffmpeg -v error -i " + avi + " -f null - 2>&1").empty());
    const std::string reference = std::string(std::getenv("HOME")) + "/rec/first.png";
    // PNG keeps the decoded frame without loss, so the comparison below measures the JPEG against
    // ffmpeg's own decoding of the same frame.
    ASSERT_TRUE(Lines("ffmpeg -v error -y -i " + avi + " -frames:v 1 " + reference + " 2>&1").empty());
    QImage jpeg(QString::fromStdString(std::string(std::getenv("HOME")) + "/rec/cam.jpg"));
    QImage first(QString::fromStdString(reference));
    ASSERT_FALSE(jpeg.isNull());
    ASSERT_EQ(jpeg.size(), first.size());
    // ChannelPsnr wants its reference as four bytes per pixel, so the PNG is copied into that
    // layout. The fourth byte stays 0 and is never read.
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(first.width()) * first.height() * 4);
    for (int y = 0; y < first.height(); ++y) {
        for (int x = 0; x < first.width(); ++x) {
            const QRgb p = first.pixel(x, y);
            std::uint8_t* d = &rgb[(static_cast<std::size_t>(y) * first.width() + x) * 4];
            d[0] = static_cast<std::uint8_t>(qBlue(p));
            d[1] = static_cast<std::uint8_t>(qGreen(p));
            d[2] = static_cast<std::uint8_t>(qRed(p));
        }
    }
    const double r = ChannelPsnr(jpeg, rgb, first.width(), first.height(), 2);
    const double g = ChannelPsnr(jpeg, rgb, first.width(), first.height(), 1);
    const double b = ChannelPsnr(jpeg, rgb, first.width(), first.height(), 0);
    std::printf("IFrame2Jpeg against ffmpeg's decoding of the first frame: PSNR R %.2f dB, G %.2f dB, B %.2f dB\n", r, g, b);
    EXPECT_GE(std::min({r, g, b}), 30.0);
}

std::string Probe(const std::string& file) {
    const std::string command = "ffprobe -v error -show_entries stream=codec_name,width,height -of csv=p=0 " + file;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return {};
    char line[256] = {};
    // Only the first stream is kept, enough for a file with a single picture. No output gives an
    // empty string, which matches no expected value.
    const bool read = std::fgets(line, sizeof line, pipe) != nullptr;
    ::pclose(pipe);
    std::string out = read ? line : "";
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

// Waits, with a generous deadline, until a file exists.
bool WaitForFile(const std::string& path) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Looks every 20 ms and asks only whether the name exists, not whether the file is complete.
    while (::access(path.c_str(), F_OK) != 0) {
        if (std::chrono::steady_clock::now() > until) return false;
        ::usleep(20000);
    }
    return true;
}

TEST_F(VidrelHostTest, SnapshotsHoldThePictureWithItsOverlays) {
    const std::string dir = std::string(std::getenv("HOME")) + "/snap";
    HostProcess host(HostArgs("352x288"));
    // Before any picture: the first request waits, a second one is refused.
    host.Send("call 14 I4 0 I4 0 I4 0 BSTR \"" + dir + "/y\"");
    // No source is set yet, so this request stays pending until the first picture arrives after
    // call 6.
    EXPECT_EQ(host.Expect("^= I4 "), "= I4 1");
    host.Send("call 14 I4 1 I4 0 I4 0 BSTR \"" + dir + "/z\"");
    EXPECT_EQ(host.Expect("^= I4 "), "= I4 0");
    // A green rectangle (0x00BBGGRR) with a 4-pixel pen; index 5 is no rectangle.
    host.Send("call 112 I4 0 I4 1 I4 100 I4 100 I4 300 I4 200 UI4 65280 I4 4");
    // The rectangle calls number 0 to 4, so 5 is out of range. In this byte order 255 is pure red.
    host.Send("call 112 I4 5 I4 1 I4 0 I4 0 I4 700 I4 500 UI4 255 I4 9");
    host.Send("put 10 BSTR \"" + Url() + "\"");
    host.Send("call 77 BSTR \"admin\" BSTR \"secret\"");
    host.Send("call 6");
    ASSERT_NE(host.Expect("^msg 1425 lparam=0$"), "");
    // The request is done before its file is written: once the file is
    // there, a next one is taken, however slowly the first picture came.
    ASSERT_TRUE(WaitForFile(dir + "/y.bmp"));
    // The first argument picks the format, 0 for BMP and 1 for JPEG. The ending is added even to a
    // name that has one, so x.JPG becomes x.JPG.jpg.
    host.Send("call 14 I4 1 I4 1 I4 0 BSTR \"" + dir + "/x.JPG\"");
    EXPECT_EQ(host.Expect("^= I4 "), "= I4 1");
    // Stop joins the player thread that writes it.
    EXPECT_TRUE(WaitForFile(dir + "/x.JPG.jpg"));
    host.Send("call 7");
    EXPECT_EQ(host.Finish(), 0);

    // The control is only 352 x 288, yet the files have the camera's 720 x 576: a snapshot takes
    // the picture's size, not the window's. ffprobe calls the JPEG format mjpeg.
    EXPECT_EQ(Probe(dir + "/y.bmp"), "bmp,720,576");
    EXPECT_EQ(Probe(dir + "/x.JPG.jpg"), "mjpeg,720,576");
    // Only the BMP is checked for exact colours, as JPEG compression would shift them.
    QImage bmp(QString::fromStdString(dir + "/y.bmp"));
    ASSERT_EQ(bmp.size(), QSize(720, 576));
    // On the pen (centred on the edge) the rectangle's colour; inside it the picture.
    for (const QPoint p : {QPoint(200, 100), QPoint(100, 150), QPoint(300, 199), QPoint(101, 101)})
        EXPECT_EQ(bmp.pixel(p), qRgb(0, 255, 0)) << p.x() << "," << p.y();
    // The middle of the rectangle from 100,100 to 300,200, far from the 4-pixel pen.
    EXPECT_NE(bmp.pixel(200, 150), qRgb(0, 255, 0));
    EXPECT_NE(bmp.pixel(10, 10), qRgb(255, 0, 0));  // rectangle 5 was never set
}

TEST_F(VidrelHostTest, SettingsChangedWhilePlayingAreTakenCleanly) {
    // The player thread reads overlays, crops and picture settings for every
    // picture while the host changes them (a race shows under the thread
    // sanitizer build of this test).
    HostProcess host(HostArgs("352x288"));
    host.Send("put 10 BSTR \"" + Url() + "\"");
    host.Send("call 77 BSTR \"admin\" BSTR \"secret\"");
    host.Send("call 6");
    ASSERT_NE(host.Expect("^msg 1425 lparam=0$"), "");
    // 20 rounds of 20 ms span about 400 ms, or ten pictures at 25 a second, so the changes fall
    // between and during drawing. The indexes run through all six text lines and all five
    // rectangles.
    for (int round = 0; round < 20; ++round) {
        const std::string n = std::to_string(round);
        host.Send("call 111 I4 " + std::to_string(round % 6) + " I4 1 I4 -100 I4 " + n + " UI4 65535 I4 12 BSTR \"line " + n + "\"");
        host.Send("call 112 I4 " + std::to_string(round % 5) + " I4 1 I4 " + n + " I4 20 I4 200 I4 200 UI4 255 I4 2");
        host.Send("call 110 I4 1 I4 -180 I4 " + n + " UI4 16777215 I4 10");
        host.Send("call 32 UI2 " + n + " UI2 2 UI2 4 UI2 6 UI2 8 UI2 10 UI2 12 UI2 14");
        // Alternates between a part of the picture and four zeros, so the shown part changes every
        // round.
        host.Send(round % 2 ? "call 39 I4 10 I4 10 I4 300 I4 200" : "call 39 I4 0 I4 0 I4 0 I4 0");
        host.Send("call 24 I4 " + std::to_string(round % 2));
        host.Send("put 153 I4 " + std::to_string(round * 5));
        host.Send("put 4 R4 " + std::to_string(10 + round));
        host.Send("call 125 UI4 1 BSTR \"lost " + n + "\"");
        host.Send("wait 20");
    }
    host.Send("call 7");
    host.Send("get 23");
    // This takes the first I4 answer after message 1425, so no call in the loop may answer with
    // another I4 value before get 23 does.
    EXPECT_EQ(host.Expect("^= I4 ", 30000), "= I4 0");
    EXPECT_EQ(host.Finish(), 0);
    // A refused command prints a line starting with "!", so none means that every id, type and
    // count above was accepted.
    EXPECT_TRUE(host.All("^!").empty());
}

TEST_F(VidrelHostTest, MotionRegionsAreOutlinedOnThePicture) {
    // The control has the size of the picture here, so the region's coordinates can be looked up
    // directly in the grab.
    HostProcess host(HostArgs());
    host.Send("put 10 BSTR \"" + Url() + "\"");
    host.Send("call 77 BSTR \"admin\" BSTR \"secret\"");
    host.Send("call 6");
    ASSERT_NE(host.Expect("^msg 1425 lparam=0$"), "");
    // Stored here and queued on the camera's command channel, which Play started.
    host.Send("call 93 I4 0 I4 0 I4 0 I4 360 I4 288");
    EXPECT_EQ(host.Expect("^= I4 "), "= I4 1");
    // Region 16 is beyond the last one and is refused with 0, while region 0 above was taken.
    host.Send("call 93 I4 16 I4 0 I4 0 I4 360 I4 288");
    EXPECT_EQ(host.Expect("^= I4 "), "= I4 0");
    host.Send("call 72 UI4 2");
    host.Send("call 123");
    EXPECT_EQ(host.Expect("^= UI4 "), "= UI4 2");
    // The outline comes with the next picture drawn, later on a loaded machine.
    QImage grab;
    // Up to 100 grabs 200 ms apart, at least 20 seconds, ending early once the right edge of the
    // region shows the outline colour.
    for (int attempt = 0; attempt < 100; ++attempt) {
        host.Send("wait 200");
        host.Send("grab regions.png");
        ASSERT_NE(host.Expect("^grabbed "), "");
        grab.load("regions.png");
        if (grab.size() == QSize(720, 576) && grab.pixel(360, 150) == qRgb(0xDC, 0xDC, 0xDC)) break;
    }
    host.Send("call 7");
    EXPECT_EQ(host.Finish(), 0);
    // The loop can also run out with another size, so the size is checked before single pixels are
    // read.
    ASSERT_EQ(grab.size(), QSize(720, 576));
    // A set region without a hit is outlined in light grey, 576 / 176 = 3 pixels wide.
    EXPECT_EQ(grab.pixel(360, 150), qRgb(0xDC, 0xDC, 0xDC));
    EXPECT_EQ(grab.pixel(200, 288), qRgb(0xDC, 0xDC, 0xDC));
    EXPECT_NE(grab.pixel(365, 150), qRgb(0xDC, 0xDC, 0xDC));
}

TEST_F(VidrelHostTest, LocalMotionEnteringARegionTellsTheHostOnce) {
    // The camera's box moves through the lower third; the colour bars above
    // stay still. Region 3 covers the lower third, region 5 the bars.
    HostProcess host(HostArgs());
    host.Send("put 10 BSTR \"" + Url() + "\"");
    host.Send("call 77 BSTR \"admin\" BSTR \"secret\"");
    host.Send("call 11 UI4 1 UI4 10 UI4 0 UI4 0");
    host.Send("call 93 I4 3 I4 0 I4 400 I4 720 I4 576");
    host.Send("call 93 I4 5 I4 0 I4 0 I4 720 I4 300");
    host.Send("call 6");
    ASSERT_NE(host.Expect("^msg 1181 lparam=3$"), "");
    // The box runs through its loop more than once in this time, so a message per picture or per
    // entry would show up in the count.
    host.Send("wait 1500");
    host.Send("get 23");
    // Besides checking that the control still plays, reading this answer brings in all lines
    // printed during the wait, which the count below needs.
    ASSERT_NE(host.Expect("^= I4 1$"), "");
    EXPECT_EQ(host.All("^msg 1181 ").size(), 1u);  // once until the region is written again
    // Writing the region again, even with the same values, arms it for one more message.
    host.Send("call 93 I4 3 I4 0 I4 400 I4 720 I4 576");
    ASSERT_NE(host.Expect("^msg 1181 lparam=3$"), "");
    host.Send("call 7");
    EXPECT_EQ(host.Finish(), 0);
    EXPECT_EQ(host.All("^msg 1181 lparam=3$").size(), 2u);
    // Region 5 is as active as region 3, so its silence shows that still parts of the picture
    // raise nothing.
    EXPECT_TRUE(host.All("^msg 1181 lparam=5$").empty());
}

TEST_F(VidrelHostTest, StopReturnsWhileTheCameraStalls) {
    HostProcess host(HostArgs("352x288"));
    host.Send("put 10 BSTR \"" + Url() + "\"");
    host.Send("call 77 BSTR \"admin\" BSTR \"secret\"");
    host.Send("put 25 I4 60000");  // the receive time-out alone would not end it
    host.Send("call 6");
    ASSERT_NE(host.Expect("^msg 1425 lparam=0$"), "");
    camera_.SetStalled(true);
    host.Send("wait 300");
    host.Send("call 7");
    // The 15 seconds are far below the 60000 ms set for receiving, so a stop that waited for that
    // time-out would fail here.
    EXPECT_EQ(host.Expect("^= ", 15000), "= VOID");
    host.Send("get 23");
    EXPECT_EQ(host.Expect("^= I4 "), "= I4 0");
    EXPECT_EQ(host.Finish(), 0);
}

// Feeds clicks, keys, wheel and a resize to the control, then compares the complete lists of
// messages and events, so a missing, extra or misplaced one fails.
TEST_F(VidrelHostTest, InputReachesTheHostWithExactParameters) {
    HostProcess host(HostArgs("352x288"));
    host.Send("click 10 20");
    host.Send("dblclick 30 40");
    host.Send("rclick 351 287");
    host.Send("click -5 -7");
    host.Send("key 37");
    host.Send("key 65");
    host.Send("key 9");   // Tab and the navigation keys reach the control too
    host.Send("key 33");
    host.Send("wheel 1");
    host.Send("wheel -2");
    host.Send("resize 320 240");
    host.Send("wait 100");
    EXPECT_EQ(host.Finish(), 0);
    // Packs x into the low and y into the high 16 bits: 10, 20 gives 20 * 65536 + 10 = 1310730.
    // Negative values keep their low 16 bits, so -5, -7 becomes 0xFFF9FFFB. The cast before the
    // shift avoids shifting a negative number.
    auto pos = [](int x, int y) {
        return std::to_string((static_cast<std::uint32_t>(x) & 0xFFFFu) | ((static_cast<std::uint32_t>(y) & 0xFFFFu) << 16));
    };
    // A double click is down, up, double click, up, with no second down. The wheel puts 120 per
    // notch into the high word, so two notches back are -240, which is 0xFF10 in 16 bits.
    const std::vector<std::string> expected = {
        "msg 1125 lparam=" + pos(10, 20),   "msg 1126 lparam=" + pos(10, 20),
        "msg 1125 lparam=" + pos(30, 40),   "msg 1126 lparam=" + pos(30, 40),
        "msg 1132 lparam=" + pos(30, 40),   "msg 1126 lparam=" + pos(30, 40),
        "msg 1127 lparam=" + pos(351, 287), "msg 1128 lparam=" + pos(351, 287),
        "msg 1125 lparam=" + pos(-5, -7),   "msg 1126 lparam=" + pos(-5, -7),
        "msg 1129 lparam=37",               "msg 1130 lparam=37",
        "msg 1129 lparam=65",               "msg 1130 lparam=65",
        "msg 1129 lparam=9",                "msg 1130 lparam=9",
        "msg 1129 lparam=33",               "msg 1130 lparam=33",
        "msg 1138 lparam=" + std::to_string(120 << 16),
        "msg 1138 lparam=" + std::to_string(0xFF10u << 16),
        "msg 1131 lparam=" + pos(320, 240),
    };
    std::vector<std::string> input;
    // Keeps messages 1125 to 1132 and 1138. Size messages for the starting 352 x 288 are dropped,
    // since they come from opening the window and not from the script.
    for (const auto& line : host.All("^msg 11(2[5-9]|3[0-28]) "))
        if (line.rfind("msg 1131 lparam=" + pos(352, 288), 0) != 0) input.push_back(line);
    EXPECT_EQ(input, expected);
    // The events carry the coordinates as separate signed numbers, so the click outside the window
    // arrives as -5 and -7 and not as packed 16-bit values.
    const std::vector<std::string> events = {
        "event 4 LButtonDown I4 10 I4 20",  "event 5 LButtonUp I4 10 I4 20",   "event 4 LButtonDown I4 30 I4 40",
        "event 5 LButtonUp I4 30 I4 40",    "event 6 LButtonDblClk I4 30 I4 40", "event 5 LButtonUp I4 30 I4 40",
        "event 7 RButtonDown I4 351 I4 287", "event 8 RButtonUp I4 351 I4 287", "event 4 LButtonDown I4 -5 I4 -7",
        "event 5 LButtonUp I4 -5 I4 -7",
    };
    EXPECT_EQ(host.All("^event [4-8] "), events);
}

TEST_F(VidrelHostTest, BadLinesMissingControlAndTimeOutsExitWithTheirCodes) {
    {
        HostProcess host(HostArgs("352x288"));
        host.Send("get 23");
        host.Send("frobnicate");
        // An unknown command gives exit code 2, but the line before it has still been answered.
        EXPECT_EQ(host.Finish(), 2);
        EXPECT_EQ(host.All("^= I4 0$").size(), 1u);
    }
    {
        HostProcess host(HostArgs("352x288"));
        host.Send("call 33");
        host.Send("put 2 BSTR \"x\"");
        host.Send("call 6 I4 1");
        host.Send("put 10 BSTR \"with \\\"quotes\\\"\"");
        host.Send("get 10");
        host.Send("wait-msg 1177 200");
        EXPECT_EQ(host.Finish(), 4);
        // A refused call prints its reason and the script goes on: all three reasons appear, and
        // the property is still written and read after them.
        EXPECT_EQ(host.All("^! "), (std::vector<std::string>{"! not-found", "! type-mismatch", "! bad-count"}));
        // Quotes are escaped with a backslash in both directions, so a printed value has the form
        // the script accepts.
        EXPECT_EQ(host.All("^= BSTR").at(0), "= BSTR \"with \\\"quotes\\\"\"");
    }
    {
        // The library path leads nowhere, so no control can be made and the code is 3.
        HostProcess host({"--library", "/nonexistent/libVidrelControl.so"});
        EXPECT_EQ(host.Finish(), 3);
    }
    {
        // A width of 0 is refused with the same code as a bad script line.
        HostProcess host({"--size", "0x5"});
        EXPECT_EQ(host.Finish(), 2);
    }
}

TEST(VidrelDemoTest, AFileThatCannotBeReadIsAnErrorNotABlackPane) {
    // Error output is merged into the normal output and the exit code is printed last, so Lines
    // returns both the message and the code.
    const std::string command = std::string(VIDREL_DEMO) + " --file /nonexistent.av 2>&1; echo \"exit $?\"";
    EXPECT_EQ(Lines("QT_QPA_PLATFORM=offscreen " + command),
              (std::vector<std::string>{"vidrel_demo: cannot read /nonexistent.av: No such file or directory",
                                        "exit 1"}));
}

TEST(VidrelDemoTest, WindowShowsTheLiveAndTheRecordedPictureInColour) {
    // The demo records 4 s of its camera, then plays the file beside it.
    const std::string command = std::string(VIDREL_DEMO) + " --grab-after 7 vidrel_demo.png 2>/dev/null";
    // The program's own line must be the only output, which also shows that the picture was saved
    // before it is loaded.
    ASSERT_EQ(Lines(command), (std::vector<std::string>{"saved vidrel_demo.png"}));
    QImage window("vidrel_demo.png");
    ASSERT_FALSE(window.isNull());
    // Each half holds the saturated bars of the camera picture.
    for (int half = 0; half < 2; ++half) {
        int yellow = 0, magenta = 0, cyan = 0;
        for (int y = 0; y < window.height(); y += 2) {
            // Every second pixel of every second row is looked at, a quarter of the half. A point
            // counts only with two channels above 150 and the third below 60, so grey or
            // washed-out bars do not pass.
            for (int x = half * window.width() / 2; x < (half + 1) * window.width() / 2; x += 2) {
                const QColor c = window.pixelColor(x, y);
                if (c.red() > 150 && c.green() > 150 && c.blue() < 60) ++yellow;
                if (c.red() > 150 && c.blue() > 150 && c.green() < 60) ++magenta;
                if (c.green() > 150 && c.blue() > 150 && c.red() < 60) ++cyan;
            }
        }
        EXPECT_GT(yellow, 500) << half;
        EXPECT_GT(magenta, 500) << half;
        EXPECT_GT(cyan, 500) << half;
    }
}

int main(int argc, char** argv) {
    // Set only when the caller has not chosen a platform. The environment must be ready before
    // QApplication and before any host starts, since child processes inherit it.
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // The host's settings stay out of the user's.
    char pattern[] = "/tmp/vidrel_host_test.XXXXXX";
    // mkdtemp writes the chosen name over the X letters, which is why the pattern is a writable
    // array.
    if (::mkdtemp(pattern) == nullptr) return 1;
    // The tests build their rec and snap paths from HOME, and the host programs inherit it, so
    // both sides use the same folder.
    setenv("HOME", pattern, 1);
    setenv("XDG_CONFIG_HOME", (std::string(pattern) + "/config").c_str(), 1);
    ::signal(SIGPIPE, SIG_IGN);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const int rc = RUN_ALL_TESTS();
    // The result is kept first, so the folder is removed after failed tests too and the exit code
    // stays theirs.
    std::system((std::string("rm -rf ") + pattern).c_str());
    return rc;
}
