// The server log window: lines from any thread, the 500-line write of
// "Log.txt" and the write when the window goes.

#include "server/LogLines.h"
#include "server/ui/LogDlg.h"
#include "tests/server/ServerTestSupport.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

using namespace server;
using servertest::TempDir;

namespace {

class LogWindowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "log_window_test";
        static char* argv[] = {name, nullptr};
        if (qgetenv("QT_QPA_PLATFORM").isEmpty()) qputenv("QT_QPA_PLATFORM", "offscreen");
        if (QApplication::instance() == nullptr) app_ = new QApplication(argc, argv);
    }
    static void TearDownTestSuite() {
        delete app_;
        app_ = nullptr;
    }
    void SetUp() override { servertest::PinTimeZone("CET-1CEST,M3.5.0,M10.5.0/3"); }

    static bool RunUntil(const std::function<bool()>& done) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done()) {
            if (std::chrono::steady_clock::now() > until) return false;
            QApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        return true;
    }

    TempDir dir;
    platform::ManualClock clock{std::time_t{1712394307}};  // 2024-04-06 11:05:07 CEST
    static inline QApplication* app_ = nullptr;
};

const std::string kStamp = "                [2024/04/06 - 11:05:07]";

TEST_F(LogWindowTest, LinesFromOtherThreadsArriveStampedAndInOrder) {
    CLogDlg log(dir.Path(), clock);
    std::thread worker([&] {
        log.AddLog("User [admin] Login in");
        CLogDlg::PostLog(log.Id(), "second", clock);
    });
    worker.join();
    ASSERT_TRUE(RunUntil([&] { return log.Lines().size() == 2; }));
    log.AddLog("third");  // own thread: at once
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{"User [admin] Login in" + kStamp, "second" + kStamp,
                                                     "third" + kStamp}));
    EXPECT_EQ(log.LineCount(), 3);
}

TEST_F(LogWindowTest, FiveHundredthLineWritesLogTxtAndEmptiesTheWindow) {
    servertest::WriteFile(dir.File("Log.txt"), "old 1\r\nold 2\r\n");
    auto log = std::make_unique<CLogDlg>(dir.Path(), clock);
    log->LoadFromFile(log->LogFilePath());
    EXPECT_EQ(log->Lines().size(), 2u);
    EXPECT_EQ(log->LineCount(), 0);  // loaded lines do not count
    for (int i = 1; i < 500; ++i) log->AddLog("line " + std::to_string(i));
    EXPECT_EQ(log->Lines().size(), 501u);
    EXPECT_EQ(servertest::ReadFile(dir.File("Log.txt")), "old 1\r\nold 2\r\n");
    log->AddLog("line 500");
    EXPECT_TRUE(log->Lines().empty());
    EXPECT_EQ(log->LineCount(), 0);
    const auto written = ReadLogLines(dir.File("Log.txt"));
    ASSERT_EQ(written.size(), 502u);
    EXPECT_EQ(written[2], "line 1" + kStamp);
    EXPECT_EQ(written[501], "line 500" + kStamp);
    const std::string bytes = servertest::ReadFile(dir.File("Log.txt"));
    EXPECT_EQ(bytes.substr(bytes.size() - 2), "\r\n");

    log->AddLog("line 501");
    EXPECT_EQ(log->Lines(), std::vector<std::string>{"line 501" + kStamp});
    log->close();  // only hides
    EXPECT_EQ(log->Lines().size(), 1u);
    log.reset();
    EXPECT_EQ(servertest::ReadFile(dir.File("Log.txt")), "line 501" + kStamp + "\r\n");
}

TEST_F(LogWindowTest, CleanEmptiesAndPostsToAGoneWindowAreDropped) {
    platform::WindowId id = platform::kNoWindow;
    {
        CLogDlg log(dir.Path(), clock);
        id = log.Id();
        log.AddLog("a");
        log.Clean();
        EXPECT_TRUE(log.Lines().empty());
        EXPECT_EQ(log.LineCount(), 0);
        EXPECT_FALSE(log.SaveToFile(dir.File("no-such-folder/x.txt")));
    }
    EXPECT_FALSE(CLogDlg::PostLog(id, "late", clock));
}

}  // namespace
