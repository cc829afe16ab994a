#include "platform/qt/QtMessageReceiver.h"
#include "platform/qt/QueuePump.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using platform::Message;
using platform::MessagePayload;
using platform::QtMessageReceiver;
using platform::SendStatus;

namespace {

class QtMessageTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "message_qt_test";
        static char* argv[] = {name, nullptr};
        if (QCoreApplication::instance() == nullptr) app_ = new QCoreApplication(argc, argv);
    }
    static void TearDownTestSuite() {
        delete app_;
        app_ = nullptr;
    }

    // Runs the event loop until `done` holds or the deadline passes.
    static bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() > until) return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        return true;
    }

    static inline QCoreApplication* app_ = nullptr;
};

}  // namespace

TEST_F(QtMessageTest, PostedMessagesArriveInOrderInTheEventLoop) {
    std::vector<std::string> seen;
    std::vector<QThread*> threads;
    QtMessageReceiver receiver([&](const Message& m) {
        seen.push_back(*m.payload.As<std::string>());
        threads.push_back(QThread::currentThread());
        return 0;
    });
    std::thread poster([&] {
        for (int i = 0; i < 100; ++i) {
            std::string text = "line " + std::to_string(i);
            ASSERT_TRUE(platform::PostMessage(receiver.Id(), Message{1, 0, i, MessagePayload::Of(text)}));
            text.clear();
        }
    });
    poster.join();
    EXPECT_TRUE(seen.empty());  // queued, not called from the poster
    ASSERT_TRUE(RunUntil([&] { return seen.size() == 100; }));
    for (int i = 0; i < 100; ++i) EXPECT_EQ(seen[i], "line " + std::to_string(i));
    for (auto* thread : threads) EXPECT_EQ(thread, QThread::currentThread());
}

TEST_F(QtMessageTest, SendsAreAnsweredDirectlyOrFromTheEventHandler) {
    QThread* handledOn = nullptr;
    QtMessageReceiver receiver([&](const Message& m) {
        handledOn = QThread::currentThread();
        return m.lParam + 1;
    });
    // Same thread: direct, no event loop needed.
    auto direct = platform::SendMessage(receiver.Id(), Message{1, 0, 41}, 0ms);
    EXPECT_EQ(direct.status, SendStatus::Delivered);
    EXPECT_EQ(direct.value, 42);

    // Another thread: answered once the event loop runs.
    std::atomic<bool> done{false};
    platform::SendResult result;
    std::thread sender([&] {
        result = platform::SendMessage(receiver.Id(), Message{2, 0, 99}, 10s);
        done.store(true);
    });
    const bool answered = RunUntil([&] { return done.load(); });
    sender.join();
    ASSERT_TRUE(answered);
    EXPECT_EQ(result.status, SendStatus::Delivered);
    EXPECT_EQ(result.value, 100);
    EXPECT_EQ(handledOn, QThread::currentThread());
}

TEST_F(QtMessageTest, DestroyedReceiverDropsPostsAndReleasesSenders) {
    auto receiver = std::make_unique<QtMessageReceiver>([](const Message&) { return 1; });
    const auto id = receiver->Id();
    platform::SendResult result;
    std::atomic<bool> done{false};
    std::thread sender([&] {
        result = platform::SendMessage(id, Message{3}, 60s);
        done.store(true);
    });
    // Give the send time to be queued, without running the event loop.
    std::this_thread::sleep_for(100ms);
    receiver.reset();
    sender.join();
    EXPECT_EQ(result.status, SendStatus::Gone);
    EXPECT_FALSE(platform::PostMessage(id, Message{4}));
    QCoreApplication::processEvents();  // nothing left that points at the receiver
}

TEST_F(QtMessageTest, AQueuePumpHandlesPostsAndSendsAsTheyArriveWithoutATimer) {
    int handled = 0;
    platform::QueueReceiver queue([&](const Message& m) {
        ++handled;
        return m.lParam;
    });
    ASSERT_TRUE(platform::PostMessage(queue.Id(), Message{1}));
    auto pump = std::make_unique<platform::QueuePump>(queue);
    platform::SendResult sent;
    std::thread sender([&] {
        for (int i = 0; i < 100; ++i) ASSERT_TRUE(platform::PostMessage(queue.Id(), Message{2, 0, i}));
        sent = platform::SendMessage(queue.Id(), Message{3, 0, 77}, 60s);
    });
    // The loop sleeps until an event comes: only the pump's wake-ups bring
    // the messages in. The single shot is the test's deadline, nothing more.
    bool late = false;
    QTimer::singleShot(30000, [&] { late = true; });
    while (!late && handled < 102) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    sender.join();
    EXPECT_FALSE(late);
    EXPECT_EQ(handled, 102);  // the one before the pump, 100 posts and the send
    EXPECT_EQ(sent.status, SendStatus::Delivered);
    EXPECT_EQ(sent.value, 77);
    // Arrivals while a wake-up is pending share it.
    EXPECT_LE(pump->Wakes(), 102u);
    EXPECT_GE(pump->Wakes(), 1u);

    // Without the pump an arrival waits in the queue, and nothing points at the pump.
    pump.reset();
    ASSERT_TRUE(platform::PostMessage(queue.Id(), Message{4}));
    QCoreApplication::processEvents();
    EXPECT_EQ(queue.Pending(), 1u);
    EXPECT_EQ(handled, 102);
}
