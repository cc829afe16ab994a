// One instance per data folder: a second one is refused and wakes the
// first; the lock of a killed instance does not block the next start.

#include "platform/SingleInstance.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>

namespace {

// Gives each test a fresh folder of its own, so a lock left by one test or by a parallel run
// cannot change the result of another.
class SingleInstanceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp overwrites the six X's in place, so the pattern has to be a writable string;
        // afterwards it holds the name of the created folder.
        std::string pattern = (std::filesystem::temp_directory_path() / "instance-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(folder); }
    std::string folder;
};

TEST_F(SingleInstanceTest, SecondInstanceIsRefusedAndAsksTheFirstToShow) {
    std::atomic<int> shown{0};
    platform::SingleInstance first;
    ASSERT_EQ(first.Acquire(folder, "Prog", [&] { ++shown; }), platform::SingleInstance::Result::First);

    platform::SingleInstance second;
    EXPECT_EQ(second.Acquire(folder, "Prog"), platform::SingleInstance::Result::Another);
    // The count is checked right after this call with no waiting, so the callback must have
    // finished before AskToShow returns.
    EXPECT_TRUE(platform::SingleInstance::AskToShow(folder, "Prog"));
    EXPECT_EQ(shown.load(), 1) << "answered after the first showed itself";

    // Another folder, or another program in the same folder, is independent.
    platform::SingleInstance other;
    EXPECT_EQ(other.Acquire(folder, "Other"), platform::SingleInstance::Result::First);
    EXPECT_FALSE(platform::SingleInstance::AskToShow(folder + "/..", "Prog")) << "no instance there";

    first.Release();
    EXPECT_FALSE(platform::SingleInstance::AskToShow(folder, "Prog"));
    // The object that was refused earlier is used again: a refusal must leave it able to acquire
    // once the holder has released.
    EXPECT_EQ(second.Acquire(folder, "Prog"), platform::SingleInstance::Result::First);
}

TEST_F(SingleInstanceTest, KilledInstanceLeavesNoBlockingLock) {
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child never returns into the test framework. It reports over the pipe only after
    // Acquire, so the parent's blocking read guarantees the lock is already held.
    if (child == 0) {
        platform::SingleInstance held;
        const bool first = held.Acquire(folder, "Prog") == platform::SingleInstance::Result::First;
        const char c = first ? '1' : '0';
        (void)!write(ready[1], &c, 1);
        for (;;) pause();
    }
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    ASSERT_EQ(c, '1');
    platform::SingleInstance blocked;
    EXPECT_EQ(blocked.Acquire(folder, "Prog"), platform::SingleInstance::Result::Another);
    EXPECT_TRUE(platform::SingleInstance::AskToShow(folder, "Prog"));

    // SIGKILL cannot be caught, so neither Release nor the destructor runs in the child.
    kill(child, SIGKILL);
    int status = 0;
    // Waiting for the child's end matters: until then it may still hold the lock, and the Acquire
    // below could be refused.
    waitpid(child, &status, 0);
    // The file is still there, so the next Acquire has to succeed in spite of it; its mere
    // existence must not count as a lock.
    EXPECT_TRUE(std::filesystem::exists(folder + "/Prog.lock"));
    platform::SingleInstance next;
    EXPECT_EQ(next.Acquire(folder, "Prog"), platform::SingleInstance::Result::First);
    close(ready[0]);
    close(ready[1]);
}

TEST_F(SingleInstanceTest, UnwritableFolderFails) {
    platform::SingleInstance instance;
    EXPECT_EQ(instance.Acquire(folder + "/missing", "Prog"), platform::SingleInstance::Result::Failed);
}

}  // namespace
