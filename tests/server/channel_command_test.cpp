// Channel command thread against the simulated camera console and StarDot
// CGI: codes by camera kind, replies only after success, newest command wins.

#include "platform/QueueReceiver.h"
#include "server/channel/ChannelCommandThread.h"
#include "sim/SimCameraConsole.h"
#include "sim/SimStarDot.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

using namespace server;
using namespace std::chrono_literals;
using sim::CSimCameraConsole;

namespace {

// Drives the channel command thread with numeric codes and checks what it answers, stores and
// saves. The host callbacks supply the account and record saves in the fixture, while replies come
// back as messages through a queue receiver. Simulated cameras play the far end, and their
// received lines tell a test how far a command has got. Since the thread works in the background,
// tests wait for a reply, a line or a changed value, and show that nothing was answered by
// listening for a short while.
constexpr auto kHang = 10s;  // hang guard only

class ChannelCommandTest : public ::testing::Test {
protected:
    // The callbacks capture the fixture, so a thread using this host must end before the fixture
    // does; the tests keep their threads as locals. The stored-settings callbacks are left unset
    // for the test that needs them.
    CChannelCommandThread::Host MakeHost(int port) {
        CChannelCommandThread::Host host;
        host.account = [this, port] {
            std::lock_guard lock(mutex);
            // An unbound channel yields a default account. Reading the fields at call time lets a
            // test change the password between two commands.
            return bound ? ChannelAccount{"127.0.0.1", port, user, password} : ChannelAccount{};
        };
        host.saveRecordSettings = [this](const ChannelRecordSettings& r) {
            std::lock_guard lock(mutex);
            // The schedule is added unchanged, so type 2 with "1 1 " is logged as "record 2 1 1 ",
            // trailing space included.
            saved.push_back("record " + std::to_string(r.recordType) + " " + r.schedule);
            return true;
        };
        host.savePtzSettings = [this](const ChannelPtzSettings& p) {
            std::lock_guard lock(mutex);
            saved.push_back("ptz " + std::to_string(p.baudRate));
            return true;
        };
        host.frameRate = [this] { return frameRate.load(); };
        host.frameRateChanged = [this](std::int32_t rate) {
            std::lock_guard lock(mutex);
            // The log entry is written before frameRate changes, so a test that sees the new rate
            // can rely on the entry being there.
            saved.push_back("rate " + std::to_string(rate));
            frameRate = rate;
        };
        // An arbitrary id that WaitForReply looks for, which proves that replies carry the sender
        // given by the host.
        host.replySender = [] { return platform::WindowId{777}; };
        return host;
    }

    // The replies that arrive within `wait`.
    std::vector<platform::Message> Replies(std::chrono::milliseconds wait) {
        std::vector<platform::Message> got;
        const auto end = std::chrono::steady_clock::now() + wait;
        while (std::chrono::steady_clock::now() < end) {
            // The mutex must not be held here: the receiver's handler locks it, and std::mutex
            // cannot be locked twice by one thread.
            replies.Receive(10ms);
        }
        std::lock_guard lock(mutex);
        got.swap(received);
        return got;
    }
    // Waits for one reply and takes it.
    bool WaitForReply() {
        if (!replies.Receive(std::chrono::duration_cast<std::chrono::milliseconds>(kHang))) return false;
        std::lock_guard lock(mutex);
        // A reply counts only with the right message number, the host's sender id and lParam 1. It
        // is taken off the list even when it does not match.
        const bool ok = !received.empty() && received.front().number == kMsgChannelReply &&
                        received.front().sender == 777u && received.front().lParam == 1;
        received.erase(received.begin());
        return ok;
    }

    // Guards the fixture data that the callbacks and the test both use. frameRate is atomic
    // instead, so it can be polled without the lock.
    std::mutex mutex;
    bool bound = true;
    std::string user = "admin", password = "admin";
    std::vector<std::string> saved;
    std::atomic<std::int32_t> frameRate{10};
    std::vector<platform::Message> received;
    // Declared last, so it is destroyed first, while the mutex and the list its handler uses still
    // exist.
    platform::QueueReceiver replies{[this](const platform::Message& m) {
        std::lock_guard lock(mutex);
        received.push_back(m);
        return std::int64_t{0};
    }};
};

TEST_F(ChannelCommandTest, DvrChannelsAnswerRecordCommandsWithoutTheNetwork) {
    CChannelCommandThread thread(MakeHost(1));  // port 1: nothing may connect there
    thread.Start(4);
    ChannelSettingsCache settings;
    settings.record = {2, "1 1 ", 90};
    thread.SetSettings(settings);

    thread.QueueCommand(14, replies.Id());
    ASSERT_TRUE(WaitForReply());
    thread.QueueCommand(21, replies.Id());
    ASSERT_TRUE(WaitForReply());
    thread.QueueCommand(8, replies.Id());  // no action for a DVR
    EXPECT_TRUE(Replies(300ms).empty());
    // Locked only after the last wait, because both reply helpers take the same mutex.
    std::lock_guard lock(mutex);
    // Two commands were answered but a single save is logged, so answering does not by itself mean
    // saving.
    EXPECT_EQ(saved, std::vector<std::string>{"record 2 1 1 "});
}

TEST_F(ChannelCommandTest, FreeChannelIgnoresCommandsAndOtherKindsRunNoThread) {
    // With no account to work on, code 14 gets no reply, although the same kind answers it in the
    // test above.
    bound = false;
    CChannelCommandThread thread(MakeHost(1));
    thread.Start(4);
    thread.QueueCommand(14, replies.Id());
    EXPECT_TRUE(Replies(300ms).empty());

    bound = true;
    CChannelCommandThread card(MakeHost(1));
    card.Start(3);
    // Kind 3 starts no thread at all, so the queued command has nothing to run it.
    EXPECT_FALSE(card.Running());
    card.QueueCommand(14, replies.Id());
    EXPECT_TRUE(Replies(200ms).empty());
}

TEST_F(ChannelCommandTest, ConsoleCommandsReadIntoTheCacheAndReplyOnlyOnSuccess) {
    CSimCameraConsole camera;
    ASSERT_TRUE(camera.Start());
    // These canned answers should turn up in the cache: type "2" as slot 2, and the status text
    // unchanged.
    camera.Script("net show ddns type", "2");
    camera.Script("net show ddns status", "updated");
    CChannelCommandThread thread(MakeHost(camera.Port()));
    thread.Start(0);

    thread.QueueCommand(13, replies.Id());
    ASSERT_TRUE(WaitForReply());
    EXPECT_EQ(thread.Settings().ddns.slot, 2);
    EXPECT_EQ(thread.Settings().ddns.status, "updated");

    // Code 10 connects and logs in, and answers nothing.
    camera.ClearLines();
    thread.QueueCommand(10, replies.Id());
    ASSERT_TRUE(camera.WaitForLines(CSimCameraConsole::Channel::Console, 1, 10000));
    EXPECT_EQ(camera.Lines(CSimCameraConsole::Channel::Console),
              std::vector<std::string>{"IPCAM CONSOLE admin:admin"});

    // A refused login: no reply, the cache keeps its values.
    {
        // The lock lives only in this block. Held any longer, it would block the account callback,
        // and the login awaited below could not happen.
        std::lock_guard lock(mutex);
        password = "wrong";
    }
    camera.ClearLines();
    thread.QueueCommand(13, replies.Id());
    // The login line reaches the camera even when it is refused. Waiting for it ensures that the
    // silence below follows a real attempt and not a command that has yet to start.
    ASSERT_TRUE(camera.WaitForLines(CSimCameraConsole::Channel::Console, 1, 10000));
    EXPECT_TRUE(Replies(300ms).empty());
    EXPECT_EQ(thread.Settings().ddns.status, "updated");
    thread.Stop();
    camera.Stop();
}

TEST_F(ChannelCommandTest, ANewerCommandAbortsTheRunningOneAndAloneIsAnswered) {
    CSimCameraConsole camera;
    ASSERT_TRUE(camera.Start());
    camera.Script("net show ddns type", "1");
    camera.Script("net show ddns status", "ok");
    CChannelCommandThread thread(MakeHost(camera.Port()));
    thread.Start(0);

    camera.SetStall(true);  // 11 hangs on its first line
    thread.QueueCommand(11, replies.Id());
    // The first line is the login and the second is the command itself, so code 11 is known to be
    // in progress before it is overtaken.
    ASSERT_TRUE(camera.WaitForLines(CSimCameraConsole::Channel::Console, 2, 10000));
    // The stall is lifted before the newer command is queued, as that one needs the camera to
    // answer.
    camera.SetStall(false);
    thread.QueueCommand(13, replies.Id());
    ASSERT_TRUE(WaitForReply());
    EXPECT_TRUE(Replies(300ms).empty()) << "only the newest command is answered";
    // The aborted command must not leave its half-read network settings marked as valid.
    EXPECT_FALSE(thread.Settings().network.valid);
    EXPECT_EQ(thread.Settings().ddns.status, "ok");
    thread.Stop();
    camera.Stop();
}

TEST_F(ChannelCommandTest, StarDotFrameRateChangesEvenWhenTheResolutionIsRefused) {
    sim::CSimStarDot camera;
    ASSERT_TRUE(camera.Start());
    camera.SetAccount("admin", "admin");
    CChannelCommandThread thread(MakeHost(camera.Port()));
    thread.Start(1);

    thread.QueueCommand(9, replies.Id());
    ASSERT_TRUE(WaitForReply());
    // The value comes from the host's frameRate, which the fixture starts at 10.
    EXPECT_EQ(thread.Settings().starDotImage.frameRate, 10) << "the channel's rate";

    ChannelSettingsCache s = thread.Settings();
    s.starDotImage.frameRate = 5;
    thread.SetSettings(s);
    camera.SetAccount("admin", "changed");  // the resolution request gets 401
    thread.QueueCommand(15, replies.Id());
    // Without a reply to wait for, the test polls the rate. It goes from 10 to 5 in the host
    // callback, which shows that the rate is applied apart from the refused resolution.
    const auto deadline = std::chrono::steady_clock::now() + kHang;
    while (frameRate.load() != 5 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
    EXPECT_TRUE(Replies(300ms).empty()) << "the failed request answers nothing";
    std::lock_guard lock(mutex);
    EXPECT_EQ(saved, std::vector<std::string>{"rate 5"});
    thread.Stop();
    camera.Stop();
}

TEST_F(ChannelCommandTest, RefreshHandsOverTheStoredValuesAndDvrsSaveTheirPtz) {
    CChannelCommandThread::Host host = MakeHost(1);
    // Both stored groups come with valid set to false, so the true seen later must have been set
    // while the command handed them over.
    host.storedRecordSettings = [] { return ChannelRecordSettings{2, "0 1 2", 30, false}; };
    host.storedPtzSettings = [] { return ChannelPtzSettings{1, 57600, 3, 0, 1, false}; };
    CChannelCommandThread thread(std::move(host));
    thread.Start(6);
    thread.QueueCommand(14, replies.Id());
    ASSERT_TRUE(WaitForReply());
    thread.QueueCommand(25, replies.Id());
    ASSERT_TRUE(WaitForReply());
    const ChannelSettingsCache s = thread.Settings();
    EXPECT_TRUE(s.record.valid);
    EXPECT_EQ(s.record.schedule, "0 1 2");
    EXPECT_TRUE(s.ptz.valid);
    EXPECT_EQ(s.ptz.baudRate, 57600);
    // Saves what code 25 put in the cache: 57600 goes from the stored settings to the cache and on
    // to the save callback. The single log entry shows that the two refreshes saved nothing.
    thread.QueueCommand(29, replies.Id());
    ASSERT_TRUE(WaitForReply());
    std::lock_guard lock(mutex);
    EXPECT_EQ(saved, std::vector<std::string>{"ptz 57600"});
}

TEST_F(ChannelCommandTest, AFailedWriteClearsTheValidFlag) {
    CSimCameraConsole camera;
    ASSERT_TRUE(camera.Start());
    camera.ScriptRaw("net set ftp user 0 u", "", true);  // the camera drops the line mid-write
    CChannelCommandThread thread(MakeHost(camera.Port()));
    thread.Start(0);
    thread.EditSettings([](ChannelSettingsCache& s) {
        s.ftp = {"ftp.example.org", "u", "p", 21, "/up", true};
        // Serves as a control: the failed FTP write must clear its own flag and leave this one
        // set.
        s.smtp.valid = true;
    });
    thread.QueueCommand(26, replies.Id());
    ASSERT_TRUE(camera.WaitForLines(CSimCameraConsole::Channel::Console, 2, 10000));
    const auto deadline = std::chrono::steady_clock::now() + kHang;
    // The camera sees the line before the thread notices the dropped connection, so the flag is
    // polled instead of being read once.
    while (thread.Settings().ftp.valid && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_FALSE(thread.Settings().ftp.valid);
    EXPECT_EQ(thread.Settings().ftp.server, "ftp.example.org") << "the typed values stay for the page";
    EXPECT_TRUE(thread.Settings().smtp.valid);
    EXPECT_TRUE(Replies(100ms).empty());
    thread.Stop();
    camera.Stop();
}

}  // namespace
