// The sim_camera program as scripts start it: its camera lines, several
// cameras on their own ports, the stream options and the scripted faults.

#include "common/StreamFrame.h"
#include "platform/Socket.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

// Passed to each connect, send and read of the helpers below, so a silent program fails a test
// instead of hanging it. It bounds one step, not a whole test.
constexpr platform::Milliseconds kWait{10000};

struct Camera {
    int index = -1;
    std::uint16_t port = 0;
    std::string mac;
};

// sim_camera with the given options, stopped (SIGTERM) at the end.
class Program {
public:
    // Forks and runs the program with its standard output in a pipe, which Cameras() reads later.
    // If the pipe or the fork fails, pid_ stays -1 and the destructor has no process to stop.
    explicit Program(std::vector<std::string> args) {
        // execv needs the path as argv[0], ahead of the options, so a caller passes the options
        // only.
        args.insert(args.begin(), SIM_CAMERA_PATH);
        int out[2];
        if (pipe(out) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            // Descriptor 1 becomes the pipe's write end. Both original descriptors can then be
            // closed, since the duplicate keeps the pipe open across execv.
            dup2(out[1], STDOUT_FILENO);
            close(out[0]);
            close(out[1]);
            // The pointers refer to the strings in args, which must stay unchanged until execv has
            // taken them; the array has to end in a null pointer.
            std::vector<char*> argv;
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            // Reached only when execv fails. _exit leaves without running the exit handlers or
            // flushing the stdio buffers that the child inherited from the test process.
            _exit(127);
        }
        // The parent must give up its write end, or fgets would never see the end of the output
        // after the program has exited.
        close(out[1]);
        stdout_ = fdopen(out[0], "r");
    }
    // Stops a program that is still running, also when an ASSERT leaves the test early. After
    // Stop() pid_ is -1, so the process is neither signalled nor waited for a second time.
    ~Program() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            int status = 0;
            waitpid(pid_, &status, 0);
        }
        if (stdout_ != nullptr) fclose(stdout_);
    }
    // Reads the camera lines (the first `count` lines of the output).
    std::vector<Camera> Cameras(int count) {
        std::vector<Camera> cameras;
        const std::regex form(R"(camera (\d+) 127\.0\.0\.1:(\d+) ([0-9A-F]{2}(-[0-9A-F]{2}){5}))");
        char line[256];
        // Each fgets blocks until the program prints a line or closes its output, so no sleep is
        // needed after the start. Output that ends early gives a shorter list, which the callers
        // catch by its size.
        while (static_cast<int>(cameras.size()) < count && stdout_ != nullptr && fgets(line, sizeof line, stdout_)) {
            std::string text(line);
            // regex_match has to cover the whole text, so a newline left at the end would make it
            // fail.
            if (!text.empty() && text.back() == '\n') text.pop_back();
            std::smatch m;
            EXPECT_TRUE(std::regex_match(text, m, form)) << text;
            // A failed match leaves m empty; going on would hand empty groups to std::stoi, which
            // throws on them.
            if (m.empty()) break;
            cameras.push_back({std::stoi(m[1]), static_cast<std::uint16_t>(std::stoi(m[2])), m[3]});
        }
        return cameras;
    }
    // Stops the program; its exit status.
    int Stop() {
        // Returns 0 only if the program handles SIGTERM and exits by itself with 0. A program that
        // the signal kills has no exit status and gives -1.
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t pid_ = -1;
    FILE* stdout_ = nullptr;
};

std::string Line(const platform::Socket& socket) {
    std::string line;
    return socket.ReadLine(line, 1024, kWait) == platform::IoStatus::Ok ? line : "<none>";
}

// Opens "/vdata.v"; the status line, with the reply's header read.
std::string OpenStream(platform::Socket& socket, std::uint16_t port) {
    // The address goes in network byte order, the port as the plain number from the camera line.
    EXPECT_TRUE(socket.Connect(htonl(INADDR_LOOPBACK), port, kWait));
    EXPECT_EQ(socket.SendAll("GET /vdata.v HTTP/1.1\r\n\r\n", kWait), platform::IoStatus::Ok);
    const std::string status = Line(socket);
    for (std::string line = status; !line.empty() && line != "<none>";) line = Line(socket);
    return status;
}

struct Piece {
    common::StreamFrameHeader header;
    std::vector<std::uint8_t> payload;
};

// Reads one header and the payload length it announces. False stands for a timeout, a closed
// connection, a header without the magic or a payload above 1 MiB, so callers can also use it to
// notice the end of a stream.
bool ReadPiece(const platform::Socket& socket, Piece& piece) {
    std::uint8_t head[common::kStreamFrameHeaderSize];
    if (socket.ReceiveExact(head, sizeof head, kWait) != platform::IoStatus::Ok) return false;
    piece.header = common::StreamFrameHeader::Decode(head);
    // Checked before the resize, because the length comes from the wire and would otherwise decide
    // how much memory is taken.
    if (!piece.header.HasMagic() || piece.header.PayloadLength() > 1024 * 1024) return false;
    piece.payload.resize(piece.header.PayloadLength());
    return piece.payload.empty() ||
           socket.ReceiveExact(piece.payload.data(), piece.payload.size(), kWait) == platform::IoStatus::Ok;
}

TEST(SimCameraProgram, CamerasOnTheirOwnPortsWithMacsFromThePort) {
    Program program({"--count", "3", "--resolution", "6", "--mjpeg-resolution", "6", "--fps", "10"});
    const auto cameras = program.Cameras(3);
    ASSERT_EQ(cameras.size(), 3u);
    std::set<std::uint16_t> ports;
    std::set<std::string> macs;
    for (int i = 0; i < 3; ++i) {
        const Camera& c = cameras[static_cast<size_t>(i)];
        EXPECT_EQ(c.index, i);
        ports.insert(c.port);
        macs.insert(c.mac);
        char low[8];
        // The last two MAC bytes are the port in hexadecimal, high byte first: port 40001 is
        // 0x9C41 and gives "9C-41".
        std::snprintf(low, sizeof low, "%02X-%02X", c.port >> 8, c.port & 0xFF);
        EXPECT_EQ(c.mac.substr(c.mac.size() - 5), low) << c.mac;
        platform::Socket socket;
        ASSERT_EQ(OpenStream(socket, c.port), "HTTP/1.1 200 OK");
        Piece piece;
        ASSERT_TRUE(ReadPiece(socket, piece));
        EXPECT_TRUE(piece.header.IsVideo());
    }
    // A set drops duplicates, so three entries mean that no two cameras share a port; the same
    // holds for the MACs.
    EXPECT_EQ(ports.size(), 3u);
    EXPECT_EQ(macs.size(), 3u);
    EXPECT_EQ(program.Stop(), 0);
}

TEST(SimCameraProgram, BitRateSerialNumbersAndJpegPictures) {
    // Bytes per second of stream time: bytes over the pictures received,
    // times the rate (the camera's pacing does not enter).
    Program program({"--count", "2", "--resolution", "6", "--mjpeg-resolution", "6", "--fps", "25", "--bitrate",
                     "800", "--serial"});
    const auto cameras = program.Cameras(2);
    ASSERT_EQ(cameras.size(), 2u);
    platform::Socket socket;
    ASSERT_EQ(OpenStream(socket, cameras[1].port), "HTTP/1.1 200 OK");
    std::size_t bytes = 0;
    int pictures = 0;
    Piece piece;
    // Runs until the 26th picture starts, as only that shows the 25th to be complete. The serial
    // number goes up by one with each piece, whatever the piece carries.
    for (std::uint32_t expected = 0; pictures <= 25; ++expected) {
        ASSERT_TRUE(ReadPiece(socket, piece));
        ASSERT_GE(piece.payload.size(), 4u);
        // The serial is the first four payload bytes, lowest byte first. The top byte is cast
        // before its shift so that a value of 128 or more does not reach the sign bit of an int.
        const std::uint32_t serial = piece.payload[0] | piece.payload[1] << 8 | piece.payload[2] << 16 |
                                     static_cast<std::uint32_t>(piece.payload[3]) << 24;
        ASSERT_EQ(serial, expected);
        // The frame start flag alone is not enough, as configuration records carry it too; only
        // larger payloads count as pictures.
        if (piece.header.IsVideo() && piece.header.IsFrameStart() && piece.header.PayloadLength() > 64) ++pictures;
        // The piece that opens the 26th picture is left out. Headers and pieces other than video
        // count, since the rate is that of the whole stream.
        if (pictures <= 25) bytes += common::kStreamFrameHeaderSize + piece.payload.size();
    }
    // 25 pictures at 25 per second are one second of stream: 100000 bytes give 800 kbit/s. The
    // limits below allow 680 to 920.
    const double kbit = static_cast<double>(bytes) * 8 * 25 / 25 / 1000;
    std::printf("sim_camera --bitrate 800: %.0f kbit/s over 25 pictures\n", kbit);
    EXPECT_GT(kbit, 800 * 0.85);
    EXPECT_LT(kbit, 800 * 1.15);

    Program jpeg({"--resolution", "6", "--mjpeg-resolution", "6", "--fps", "10", "--framed-jpeg"});
    const auto one = jpeg.Cameras(1);
    ASSERT_EQ(one.size(), 1u);
    platform::Socket jpegSocket;
    ASSERT_EQ(OpenStream(jpegSocket, one[0].port), "HTTP/1.1 200 OK");
    ASSERT_TRUE(ReadPiece(jpegSocket, piece));
    ASSERT_TRUE(piece.header.IsVideo());
    ASSERT_GE(piece.payload.size(), 2u);
    // FF D8 is the JPEG start-of-image marker, so the payload begins with the image itself.
    EXPECT_EQ(piece.payload[0], 0xFF);
    EXPECT_EQ(piece.payload[1], 0xD8);
}

TEST(SimCameraProgram, ScriptedFaultsReachTheChosenCameraOnly) {
    struct Case {
        std::string fault;
        std::string status;  // of the faulty camera
    };
    // Only the 401 shows in the status line. The other two accept the request and differ in what
    // follows the header, hence the branches below.
    for (const Case& c : {Case{"401", "HTTP/1.1 401 Unauthorized"}, Case{"garbage", "HTTP/1.1 200 OK"},
                          Case{"stall", "HTTP/1.1 200 OK"}}) {
        SCOPED_TRACE(c.fault);
        Program program({"--count", "2", "--resolution", "6", "--mjpeg-resolution", "6", "--fps", "10",
                         "--fault-camera", "1", "--fault", c.fault, "--fault-after", "0"});
        const auto cameras = program.Cameras(2);
        ASSERT_EQ(cameras.size(), 2u);
        Piece piece;
        platform::Socket good;
        ASSERT_EQ(OpenStream(good, cameras[0].port), "HTTP/1.1 200 OK");
        EXPECT_TRUE(ReadPiece(good, piece));
        platform::Socket bad;
        ASSERT_EQ(OpenStream(bad, cameras[1].port), c.status);
        if (c.fault == "garbage") {
            // Garbage: the first bytes are no stream header.
            std::uint8_t head[common::kStreamFrameHeaderSize];
            ASSERT_EQ(bad.ReceiveExact(head, sizeof head, kWait), platform::IoStatus::Ok);
            EXPECT_FALSE(common::StreamFrameHeader::Decode(head).HasMagic());
        } else if (c.fault == "stall") {
            std::uint8_t byte = 0;
            size_t got = 0;
            // This wait runs out in full when the test passes, so it is much shorter than kWait.
            // TimedOut, rather than another status, shows that the connection is open but silent.
            EXPECT_EQ(bad.ReceiveSome(&byte, 1, &got, platform::Milliseconds(500)), platform::IoStatus::TimedOut);
        }
    }
}

TEST(SimCameraProgram, A401LaterDropsOpenStreamsAndRefusesNewOnes) {
    Program program({"--resolution", "6", "--mjpeg-resolution", "6", "--fps", "10", "--fault-camera", "0", "--fault",
                     "401", "--fault-after", "2"});
    const auto cameras = program.Cameras(1);
    ASSERT_EQ(cameras.size(), 1u);
    platform::Socket first;
    ASSERT_EQ(OpenStream(first, cameras[0].port), "HTTP/1.1 200 OK");
    Piece piece;
    // The loop ends when ReadPiece fails; the limit of 1000 ends it if the stream is never
    // dropped. At least one piece must arrive first, which shows that the fault was not there from
    // the start.
    int pieces = 0;
    while (ReadPiece(first, piece) && pieces < 1000) ++pieces;
    EXPECT_GT(pieces, 0);
    EXPECT_LT(pieces, 1000);  // the stream was dropped
    platform::Socket again;
    EXPECT_EQ(OpenStream(again, cameras[0].port), "HTTP/1.1 401 Unauthorized");
}

TEST(SimCameraProgram, AResizeSendsTheNewSizesConfigurationAndKeyPictureWithoutAGap) {
    constexpr int kRate = 10;
    Program program({"--resolution", "6", "--fps", std::to_string(kRate), "--resize-to", "7", "--resize-after", "2"});
    const auto cameras = program.Cameras(1);
    ASSERT_EQ(cameras.size(), 1u);
    platform::Socket socket;
    ASSERT_EQ(OpenStream(socket, cameras[0].port), "HTTP/1.1 200 OK");
    std::map<std::uint32_t, int> perSecond;  // picture starts a second
    std::vector<std::uint32_t> configs;      // resolution rows of the configuration records
    std::uint32_t changed = 0;               // second of the first picture at the new size
    Piece piece;
    // Until two seconds after the change, so that its second lies inside.
    for (int pieces = 0; pieces < 5000; ++pieces) {
        ASSERT_TRUE(ReadPiece(socket, piece));
        // A picture may span several pieces; counting only its first one makes the map hold
        // pictures, not pieces.
        if (!piece.header.IsVideo() || !piece.header.IsFrameStart()) continue;
        if (common::IsConfigRecord(piece.payload.data(), piece.payload.size())) {
            // Configuration records repeat, so only a change of size is stored: sizes 6, 6, 7, 7
            // leave {6, 7}.
            if (configs.empty() || configs.back() != piece.header.ResolutionIndex())
                configs.push_back(piece.header.ResolutionIndex());
            continue;
        }
        // Two entries mean that the new size has been announced, and changed is still 0 only for
        // the first picture after that.
        if (configs.size() == 2 && changed == 0) {
            EXPECT_FALSE(piece.header.IsNonKey()) << "the new size starts with a key picture";
            changed = piece.header.time;
        }
        // Leaves before the picture is counted, so no partly filled second enters the map. With
        // the change in second 100, seconds 100 and 101 are complete and the first picture of 102
        // ends the loop.
        if (changed != 0 && piece.header.time >= changed + 2) break;
        ++perSecond[piece.header.time];
    }
    // Also fails when the loop used up its 5000 pieces without seeing the new size.
    ASSERT_NE(changed, 0u);
    EXPECT_EQ(configs, (std::vector<std::uint32_t>{6, 7}));
    // The camera's clock runs on across the change: every second but the
    // first (cut by the connection) holds the full rate.
    ASSERT_TRUE(perSecond.count(changed));
    for (auto it = std::next(perSecond.begin()); it != perSecond.end(); ++it)
        EXPECT_EQ(it->second, kRate) << "second " << it->first;
}

TEST(SimCameraProgram, BadArgumentsFailWithTheUsage) {
    // Some sets are wrong by combination, not by value: a fault without its camera, or a resize
    // size without its time and the reverse.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--count", "0"}, {"--fault", "401"}, {"--fault-camera", "2", "--fault", "stall"},
          {"--fault-camera", "0", "--fault", "melt"}, {"--bitrate", "x"}, {"--nonsense", "1"},
          {"--resize-to", "10", "--resize-after", "1"}, {"--resize-to", "3"}, {"--resize-after", "2"}}) {
        // The arguments are joined unquoted for the shell, so a new case must not contain spaces
        // or shell characters.
        std::string command = std::string(SIM_CAMERA_PATH);
        for (const auto& a : args) command += " " + a;
        command += " >/dev/null 2>&1";
        const int status = std::system(command.c_str());
        // std::system returns a wait status, which the macros take apart. Asking for exactly 2
        // tells the usage error from a crash and from the shell's 127 for a program it cannot
        // find.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << command;
    }
}

}  // namespace
