// The server log window and its file: lines from any thread, each line in
// "Log.txt" as it comes, rotation by size, and the window's tail.

#include "server/LogFile.h"
#include "server/LogLines.h"
#include "server/ui/LogDlg.h"
#include "tests/server/ServerTestSupport.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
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

TEST_F(LogWindowTest, EveryLineIsInLogTxtAtOnceAndTheWindowShowsTheTail) {
    servertest::WriteFile(dir.File("Log.txt"), "old 1\r\nold 2\r\n");
    auto log = std::make_unique<CLogDlg>(dir.Path(), clock);
    log->LoadFromFile(log->LogFilePath());
    EXPECT_EQ(log->Lines(), (std::vector<std::string>{"old 1", "old 2"}));
    EXPECT_EQ(log->LineCount(), 0);  // loaded lines do not count
    log->AddLog("Login Fail");
    // On disk before anything else happens (a kill now loses nothing).
    EXPECT_EQ(servertest::ReadFile(dir.File("Log.txt")), "old 1\r\nold 2\r\nLogin Fail" + kStamp + "\r\n");
    for (int i = 2; i <= 600; ++i) log->AddLog("line " + std::to_string(i));
    const auto lines = log->Lines();
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(CLogDlg::kWindowLines));
    EXPECT_EQ(lines.front(), "line 101" + kStamp);
    EXPECT_EQ(lines.back(), "line 600" + kStamp);
    EXPECT_EQ(ReadLogLines(dir.File("Log.txt")).size(), 602u);  // nothing lost or written twice
    log.reset();
    EXPECT_EQ(ReadLogLines(dir.File("Log.txt")).size(), 602u);

    // The next run shows the last lines of the file.
    CLogDlg next(dir.Path(), clock);
    next.LoadFromFile(next.LogFilePath());
    EXPECT_EQ(next.Lines(), lines);
}

TEST(LogFile, RotatesBySizeKeepsAFewOldFilesAndReadsItsTailAcrossThem) {
    TempDir dir;
    const std::string path = dir.File("Log.txt");
    CLogFile file(path, 100, 2);  // 100 bytes a file, two old files
    std::vector<std::string> written;
    for (int i = 0; i < 40; ++i) {
        written.push_back("line " + std::to_string(i) + std::string(10, '.'));  // 17 bytes and CR LF
        ASSERT_TRUE(file.Append(written.back()));
    }
    // Five lines a file: 35-39 in Log.txt, 30-34 in .1, 25-29 in .2, no .3.
    EXPECT_EQ(ReadLogLines(path), std::vector<std::string>(written.begin() + 35, written.end()));
    EXPECT_EQ(ReadLogLines(file.OldPath(1)), std::vector<std::string>(written.begin() + 30, written.begin() + 35));
    EXPECT_EQ(ReadLogLines(file.OldPath(2)), std::vector<std::string>(written.begin() + 25, written.begin() + 30));
    EXPECT_FALSE(std::filesystem::exists(file.OldPath(3)));
    EXPECT_EQ(file.Tail(3), std::vector<std::string>(written.begin() + 37, written.end()));
    EXPECT_EQ(file.Tail(8), std::vector<std::string>(written.begin() + 32, written.end()));
    // A line longer than the limit still goes whole into a file of its own.
    const std::string longLine(300, 'x');
    ASSERT_TRUE(file.Append(longLine));
    EXPECT_EQ(ReadLogLines(path), std::vector<std::string>{longLine});
    EXPECT_FALSE(CLogFile(dir.File("no-such-folder/Log.txt")).Append("x"));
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
