// The player's factory and the session framework: which sources make no
// session, what Record2 and SnapShot answer without one, and the worker's
// restart.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>

#include "devices/dravon/DvrDeviceLink.h"
#include "devices/dravon/DvrPlayer.h"
#include "devices/dravon/RodeViza.h"

using namespace dravon;

namespace {

class CountingSession final : public CDvrSession {
  public:
    using CDvrSession::CDvrSession;
    // The worker calls the overridden Run, so it is ended here, while runs and the override still
    // exist. By the time the base destructor runs, both are gone.
    ~CountingSession() override { CDvrSession::Stop(); }
    bool Start() override {
        // An earlier worker is ended before the next one is made, so Start can be called again on
        // the same object.
        Stop();
        return StartWorker();
    }
    int Run() override {
        ++runs;
        return 0;
    }
    int SnapShot(long, long, long, const std::string&) override { return 0; }
    // Atomic because the worker thread adds to it while the test thread reads it.
    std::atomic<int> runs{0};
};

}  // namespace

TEST(DvrPlayer, SourcesWithoutSession) {
    struct Row {
        const char* source;
        int deviceType;
    } rows[] = {
        {"", 0},
        {"rmtp://srv:10001/a.264:3", 1},  // no server play on the second family
        {"/home/x/a.264", 1},             // no file play either
        {"http://10.0.0.1/vdata1.v", 3},  // unknown device type
        {"http://10.0.0.1/vdata1.v", -1},
    };
    for (const auto& row : rows) {
        DvrWindowSettings settings;
        settings.deviceType = row.deviceType;
        CDvrPlayer player(nullptr, settings);
        player.SetSource(row.source);
        EXPECT_FALSE(player.Start()) << row.source << " type " << row.deviceType;
        EXPECT_EQ(player.Session(), nullptr);
        // Without a session the calls answer with fixed failure values, false or -1, so callers
        // need no null check of their own.
        EXPECT_FALSE(player.Record2(1, "/tmp/x.264"));
        EXPECT_FALSE(player.IsRecording());
        EXPECT_EQ(player.SnapShot(0, 0, 0, "/tmp/x.bmp"), -1);
        EXPECT_FALSE(player.RecordWish().first) << "nothing is stored without a running session";
    }
}

TEST(DvrSession, StartMakesLinkAndSkinAndRestartRunsAgain) {
    CDvrPlayer player(nullptr, DvrWindowSettings{});
    CountingSession session(player);
    EXPECT_FALSE(session.Restart()) << "not running";
    EXPECT_EQ(session.Link(), nullptr);
    ASSERT_TRUE(session.Start());
    CDvrDeviceLink* first = session.Link();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(session.Skin(), nullptr);
    EXPECT_EQ(first->Open(), nullptr) << "no host, no port";
    EXPECT_FALSE(first->Opened());
    EXPECT_TRUE(session.IsSessionRunning()) << "the flag stays after Run ends";
    ASSERT_TRUE(session.Restart());
    // Join waits for the second worker, so the count read next is final: one Run from Start and
    // one from Restart. It is also after Join that the running flag is down.
    session.Join();
    EXPECT_EQ(session.runs.load(), 2);
    EXPECT_FALSE(session.IsSessionRunning());
    EXPECT_EQ(session.RetryWaitMs(), 10000);
}
