// backup_probe as people and benchmarks run it: a download from the
// simulated record server and a conversion of an .av file.

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "sim/SimRecordServer.h"
#include "sim/StreamForge.h"
#include "tests/common/MediaTools.h"

namespace {

using media_test::RunCommand;
using media_test::ScratchFolder;

// The forged stream starts at this second and the download asks for the same two seconds, so the
// requested range covers the whole stream.
constexpr std::uint32_t kStart = 1700000000;

// Uses the process time zone, so SetUp must have run tzset first. In Berlin's winter time kStart
// becomes "2023-11-14 23:13:20", one hour ahead of UTC.
std::string LocalText(std::time_t t) {
    std::tm tm{};
    localtime_r(&t, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm);
    return text;
}

// Keeps one vector per forged piece, because the server is given pieces; the conversion test joins
// them into a file itself. At 10 pictures a second, 2 seconds make 20 pictures.
std::vector<std::vector<std::uint8_t>> Forge(double seconds) {
    sim::ForgeOptions options;
    options.fps = 10;
    options.keyInterval = 10;
    options.resolutionIndex = 9;
    options.startTime = kStart;
    sim::CStreamForge forge(options);
    std::vector<std::vector<std::uint8_t>> out;
    for (const auto& piece : forge.Forge(seconds)) out.push_back(piece.Bytes());
    return out;
}

class BackupProbe : public testing::Test {
  protected:
    void SetUp() override {
        // A zone with an offset from UTC: a probe that read the times as UTC would ask for a range
        // an hour off. The setting is in the environment, so the probe's process inherits it.
        setenv("TZ", "Europe/Berlin", 1);
        tzset();
        sim::SimRecordTables tables;
        common::UserRow user;
        user.USER_UserName = "op";
        user.USER_PassWord = "pw";
        tables.users.push_back(user);
        server_.SetTables(tables);
        // Camera 3 is the one Download asks for; the two numbers must change together.
        server_.SetRecordStreamPieces(3, Forge(2.0));
        ASSERT_TRUE(server_.Start());
    }
    // The leading assignment hands the password over in the probe's environment. BACKUP_PROBE must
    // be a string literal, since it is joined to its neighbours at compile time. The times are
    // quoted because they contain a space.
    std::string Download(const std::string& password, const std::string& out, const std::string& more = "") {
        return "TESSARIUM_PASSWORD=" + password + " " BACKUP_PROBE " download --server 127.0.0.1:" +
               std::to_string(server_.Port()) + " --user op --camera 3 --from '" + LocalText(kStart) + "' --to '" +
               LocalText(kStart + 2) + "' --out " + out + " " + more;
    }

    ScratchFolder dir_{"probe"};
    // Declared after dir_, whose path it is built from.
    sim::CSimRecordServer server_{dir_.Path().string()};
};

TEST_F(BackupProbe, DownloadPrintsProgressPartsAndTheEnd) {
    const auto run = RunCommand(Download("pw", dir_.File("d.avi")));
    EXPECT_EQ(run.status, 0) << run.output;
    // Position 0, not just present: nothing may be printed before the first progress line.
    EXPECT_EQ(run.output.find("progress 0\n"), 0u) << run.output;
    EXPECT_NE(run.output.find("progress 50\n"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("part " + dir_.File("d.avi") + " "), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("progress 100\ndone\n"), std::string::npos) << run.output;
    // The password never travels on the command line: a wrong one is refused.
    EXPECT_EQ(WEXITSTATUS(RunCommand(Download("nope", dir_.File("e.av"))).status), 1);
}

TEST_F(BackupProbe, StopAfterSendsTheStopAndTheStreamEnds) {
    server_.ScriptStreamFault(sim::CSimRecordServer::StreamFault::Hold, 3);
    const auto run = RunCommand(Download("pw", dir_.File("s.av"), "--stop-after-ms 0"));
    // A download stopped on request still ends with status 0; a refused password ends with 1.
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("stopped\n"), std::string::npos) << run.output;
}

TEST_F(BackupProbe, ConvertAndBadArguments) {
    // The second file is longer than the probe's read buffer: pieces lie
    // across its refills.
    for (const int seconds : {2, 45}) {
        std::vector<std::uint8_t> file;
        for (const auto& piece : Forge(seconds)) file.insert(file.end(), piece.begin(), piece.end());
        if (seconds > 2) {
            // Checks that the 45 second file really exceeds 1 MiB; a smaller one would pass
            // without testing the refills.
            ASSERT_GT(file.size(), 1u << 20);
        }
        media_test::WriteBytes(dir_.File("in.av"), file);
        const auto run =
            RunCommand(std::string(BACKUP_PROBE) + " convert " + dir_.File("in.av") + " " + dir_.File("o.avi"));
        EXPECT_EQ(run.status, 0) << run.output;
        // Ten pictures and 8000 samples a second: 20 and 16000 for the short file, 450 and 360000
        // for the long one.
        EXPECT_EQ(run.output, "chunks " + std::to_string(10 * seconds) + " samples " +
                                  std::to_string(8000 * seconds) + "\n");
    }
    // Bad arguments end with status 2, which a caller can tell from the 1 of a failed download.
    for (const std::string args : {"", "nothing", "download --server x", "convert a", "download --camera x"}) {
        EXPECT_EQ(WEXITSTATUS(RunCommand(std::string(BACKUP_PROBE) + " " + args).status), 2) << args;
    }
}

}  // namespace
