// The IP-camera decoder against the simulated camera's Motion JPEG stream:
// it plays "/nph-mjpeg.cgi?0" with the account, records ".avs" files whose
// JPEG units ffprobe decodes, and reads their times back.

#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

#include "outside/pelvane/AvsFile.h"
#include "outside/pelvane/IPCameraDecoder.h"
#include "sim/SimCameraHttp.h"
#include "tests/outside/AvsWalk.h"
#include "tests/player/PlayerTestSupport.h"

namespace {

namespace fs = std::filesystem;
using player_test::WaitFor;

// Owns a fresh directory for one test and removes it with all its contents at the end of scope, so
// files made through File() need no clean-up of their own.
struct Scratch {
    Scratch() {
        // mkdtemp replaces the X characters in place, so this must be a writable array; assigning
        // the result to dir copies the text before the array goes out of scope.
        char pattern[] = "/tmp/ipdecoderXXXXXX";
        dir = ::mkdtemp(pattern);
    }
    ~Scratch() { fs::remove_all(dir); }
    std::string File(const std::string& name) const { return dir + "/" + name; }
    std::string dir;
};

// The ASSERT macros need a void function, so the caller supplies the camera by reference instead
// of getting one back.
void StartCamera(sim::CSimCameraHttp& camera) {
    camera.SetAccount("admin", "secret");
    camera.SetFrameRate(10);
    sim::ForgeOptions options;
    options.resolutionIndex = 0;  // 352 x 288
    camera.SetMjpegStream(sim::CSimCameraHttp::ForgeMjpeg(options, 10));
    ASSERT_TRUE(camera.Start());
}

std::string StreamAddress(const sim::CSimCameraHttp& camera) {
    return "http://127.0.0.1:" + std::to_string(camera.Port()) + "/nph-mjpeg.cgi?0";
}

TEST(IPCameraDecoder, RecordsJpegUnitsIntoAPreparedFileAndReadsTheirTimes) {
    sim::CSimCameraHttp camera;
    StartCamera(camera);
    Scratch scratch;
    // The server prepares the file (preallocated); the decoder cuts it to length.
    const std::string path = scratch.File("cam/00-00-00-0.avs");
    fs::create_directories(scratch.File("cam"));
    {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(fd, 0);
        // The file is already 4194304 bytes long before recording starts, which is what gives the
        // length check at the end of the test its meaning. posix_fallocate returns the error
        // number itself, so 0 is success.
        ASSERT_EQ(::posix_fallocate(fd, 0, 4 << 20), 0);
        ::close(fd);
    }

    outside::CIPCameraDecoder decoder(nullptr, VIDREL_LIBRARY);
    ASSERT_TRUE(decoder.Created());
    EXPECT_EQ(decoder.Play(10), 0) << "no stream address yet";
    std::string address = StreamAddress(camera);
    decoder.SetStreamAddress(address);
    // Overwrites the caller's string with the same length; a decoder that still pointed into it
    // would ask for a path of x characters and fail the request check below.
    address.assign(address.size(), 'x');  // the decoder keeps its own copy
    decoder.SetAccountsPassword("admin", "secret");
    ASSERT_EQ(decoder.Play(10), 1);
    EXPECT_EQ(decoder.RequestedFrameRate(), 10);
    // Starting needs a path, so a null one is refused; the stopping call further down passes null
    // and is expected to succeed.
    EXPECT_EQ(decoder.Record2(1, nullptr), 0);
    ASSERT_EQ(decoder.Record2(1, path.c_str()), 1);
    // Whole pictures reach the file within a second; let it hold a few seconds.
    ASSERT_TRUE(WaitFor([&] { return decoder.GetRecTotalSize() > 0; }, 10000));
    const auto firstSeen = decoder.GetRecTotalSize();
    // Growth beyond the first size seen shows that writing goes on after the first data.
    ASSERT_TRUE(WaitFor([&] { return decoder.GetRecTotalSize() > firstSeen && decoder.FrameRate() >= 0; }, 10000));
    // The predicate never holds, so this only lets recording run on until the wait gives up; the
    // result is dropped on purpose.
    WaitFor([] { return false; }, 1000);
    // Recording is ended before the file is walked, because the checks below expect a trailer and
    // the final length.
    ASSERT_EQ(decoder.Record2(0, nullptr), 1);
    decoder.Stop();
    camera.Stop();

    EXPECT_FALSE(decoder.GetOcxVer().empty());
    ASSERT_FALSE(camera.Requests().empty());
    EXPECT_EQ(camera.Requests().front().path, "/nph-mjpeg.cgi?0");
    EXPECT_EQ(camera.Requests().front().status, 200);

    const avstest::AvsWalk walk = avstest::WalkAvs(path);
    ASSERT_TRUE(walk.ok) << walk.error;
    ASSERT_GE(walk.units.size(), 10u);
    std::size_t pictures = 0;
    for (const auto& unit : walk.units) {
        // Only units of kind 0 count as pictures; others may be in the file and must not upset the
        // trailer count.
        if (unit.kind != 0) continue;
        ++pictures;
        // One whole JPEG picture a unit.
        ASSERT_GE(unit.payload.size(), 4u);
        // FF D8 opens a JPEG picture and FF D9 closes it. The size check above has to come first,
        // since size() - 2 would wrap round on an empty payload.
        EXPECT_EQ(unit.payload[0], 0xFF);
        EXPECT_EQ(unit.payload[1], 0xD8);
        EXPECT_EQ(unit.payload[unit.payload.size() - 2], 0xFF);
        EXPECT_EQ(unit.payload[unit.payload.size() - 1], 0xD9);
    }
    EXPECT_EQ(walk.trailerCount, pictures) << "every picture is a key entry";
    EXPECT_EQ(avstest::FfprobeJpegFrames(walk, scratch.File("units.mjpeg")), static_cast<int>(pictures));

    // Times: the first and last picture's, as the trailer and the decoder say.
    const std::uint32_t first = walk.units.front().time;
    std::uint32_t last = 0;
    // Takes the time of the last picture, so units of another kind at the end do not move it.
    for (const auto& unit : walk.units) if (unit.kind == 0) last = unit.time;
    EXPECT_GE(last, first + 1) << "a few seconds were recorded";
    EXPECT_EQ(walk.trailerFirst, first);
    EXPECT_EQ(walk.trailerLast, last);
    EXPECT_EQ(decoder.GetFileStartTime(path), first);
    EXPECT_EQ(decoder.GetFileRecTime(path), static_cast<std::int32_t>(last - first));

    // Cut to length: nothing of the preallocation is left after the trailer.
    const auto times = outside::ReadAvsFileTimes(path);
    ASSERT_TRUE(times.has_value());
    // Had the 4 MiB preallocation stayed, the file would be longer than its whole units and
    // trailer.
    EXPECT_EQ(times->wholeBytes, fs::file_size(path));
}

// Three units carry times 1000, 1004 and 1005, and the last loses 1000 of its 3000 payload bytes.
// The start must then be 1000 and the duration 1004 - 1000 = 4, with the torn 1005 ignored.
TEST(IPCameraDecoder, FileTimesOfAFileWithoutTrailerComeFromItsWholePictures) {
    Scratch scratch;
    // Two pictures, then one cut short (a writer that died in it).
    std::vector<std::uint8_t> bytes;
    // Appends a header and its payload. Both flags are set, so each unit is a complete picture in
    // one piece; the payload has only the JPEG opening bytes and filler.
    auto unit = [&](std::uint32_t time, std::size_t length) {
        common::StreamFrameHeader h;
        h.SetPayloadLength(static_cast<std::uint32_t>(length));
        h.flags = common::frame_flags::kFrameStart | common::frame_flags::kLastPiece;
        h.time = time;
        const auto head = h.Encode();
        bytes.insert(bytes.end(), head.begin(), head.end());
        for (std::size_t i = 0; i < length; ++i) bytes.push_back(i == 0 ? 0xFF : i == 1 ? 0xD8 : 0x11);
    };
    unit(1000, 3000);
    unit(1004, 3000);
    // Taken before the third unit is added, so it marks the end of the second: two headers and
    // 6000 payload bytes.
    const std::size_t whole = bytes.size();
    unit(1005, 3000);
    bytes.resize(bytes.size() - 1000);
    const std::string path = scratch.File("torn.avs");
    {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        ::close(fd);
    }
    outside::CIPCameraDecoder decoder(nullptr, VIDREL_LIBRARY);
    EXPECT_EQ(decoder.GetFileStartTime(path), 1000u);
    EXPECT_EQ(decoder.GetFileRecTime(path), 4);
    const auto times = outside::ReadAvsFileTimes(path);
    ASSERT_TRUE(times.has_value());
    EXPECT_EQ(times->wholeBytes, whole);
    // A file that does not exist yields zero for both times.
    EXPECT_EQ(decoder.GetFileStartTime(scratch.File("missing.avs")), 0u);
    EXPECT_EQ(decoder.GetFileRecTime(scratch.File("missing.avs")), 0);
}

}  // namespace

int main(int argc, char** argv) {
    // The last argument 0 keeps a platform already chosen in the environment. This must precede
    // QApplication, which reads the variable when constructed.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
