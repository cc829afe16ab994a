/*
 * Tests message passing between threads without Qt. A QueueReceiver owns a queue and a handler,
 * and is addressed by the id it hands out. Posts are queued and run when the owner calls Pump or
 * Receive, while a send waits for the handler's answer, or calls the handler directly if the
 * sender is on the receiver's own thread. The tests cover order, time-outs, cancelling, payload
 * copies and what happens when the receiver is destroyed. Where the receiver needs a live thread
 * of its own, PumpThread supplies it.
 */
#include "platform/Message.h"
#include "platform/QueueReceiver.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using platform::Message;
using platform::MessagePayload;
using platform::QueueReceiver;
using platform::SendCancel;
using platform::SendStatus;
using platform::WindowId;

namespace {

using Clock = std::chrono::steady_clock;

// A receiver owned and pumped by its own thread until Stop().
class PumpThread {
public:
    // Blocks until the new thread has built its receiver and published the id, so Id() is valid as
    // soon as construction ends. The receiver is created inside the thread because the creating
    // thread is the one that handles its messages.
    explicit PumpThread(QueueReceiver::Handler handler) {
        std::promise<WindowId> ready;
        auto id = ready.get_future();
        thread_ = std::thread([this, handler = std::move(handler), &ready]() mutable {
            QueueReceiver receiver(std::move(handler));
            // Written before set_value, and the constructor waits on that future, so the owner can
            // read threadId_ without a lock.
            threadId_ = std::this_thread::get_id();
            ready.set_value(receiver.Id());
            while (!stop_.load()) receiver.Receive(10ms);
        });
        id_ = id.get();
    }
    ~PumpThread() { Stop(); }
    // The loop checks the flag between receives of up to 10 ms, so the join ends soon after.
    // Calling it again is harmless, since the thread is then no longer joinable; the destructor
    // relies on this after an explicit Stop().
    void Stop() {
        stop_.store(true);
        if (thread_.joinable()) thread_.join();
    }
    WindowId Id() const { return id_; }
    std::thread::id ThreadId() const { return threadId_; }

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::thread::id threadId_;
    WindowId id_ = platform::kNoWindow;
};

struct Alarm {
    int channel = 0;
    char text[16] = {};
};

}  // namespace

// The inner scope destroys the receiver with one post still queued. After that the id is refused
// for posts and answers Gone for sends, just as kNoWindow does.
TEST(MessageTest, GoneReceiverDropsPostsAndAnswersSendsGone) {
    WindowId old;
    std::atomic<int> handled{0};
    {
        QueueReceiver receiver([&](const Message&) { return ++handled; });
        old = receiver.Id();
        ASSERT_NE(old, platform::kNoWindow);
        EXPECT_TRUE(platform::IsWindow(old));
        EXPECT_TRUE(platform::PostMessage(old, Message{1}));
    }
    EXPECT_FALSE(platform::IsWindow(old));
    EXPECT_FALSE(platform::PostMessage(old, Message{2}));
    EXPECT_EQ(platform::SendMessage(old, Message{3}, 1s).status, SendStatus::Gone);
    EXPECT_FALSE(platform::PostMessage(platform::kNoWindow, Message{4}));
    EXPECT_EQ(platform::SendMessage(platform::kNoWindow, Message{5}, 1s).status, SendStatus::Gone);
    EXPECT_EQ(handled.load(), 0);  // the one queued post died with its receiver

    // Ids are not reused, so an old id never reaches a new receiver.
    QueueReceiver next([](const Message&) { return 0; });
    EXPECT_GT(next.Id(), old);
    EXPECT_FALSE(platform::PostMessage(old, Message{6}));
    EXPECT_EQ(next.Pending(), 0u);
}

// Three threads keep posting and sending to an id whose receiver is destroyed and replaced over
// and over for 300 ms. A poster may load an id just before its receiver dies, and that must end as
// a refusal or a dropped message.
TEST(MessageTest, PostsRacingWithDestructionAreSafe) {
    std::atomic<WindowId> target{platform::kNoWindow};
    std::atomic<bool> stop{false};
    std::atomic<long> accepted{0};
    std::vector<std::thread> posters;
    for (int i = 0; i < 3; ++i) {
        posters.emplace_back([&] {
            while (!stop.load()) {
                Message message{7, platform::kNoWindow, 1, MessagePayload::Of(std::string(64, 'x'))};
                if (platform::PostMessage(target.load(), std::move(message))) ++accepted;
                platform::SendMessage(target.load(), Message{8}, 0ms);
            }
        });
    }
    std::atomic<long> handled{0};
    const auto until = Clock::now() + 300ms;
    while (Clock::now() < until) {
        QueueReceiver receiver([&](const Message& m) { return handled += m.lParam; });
        target.store(receiver.Id());
        receiver.Pump();
        // Gives the posters a chance to queue something between the two pumps. What arrives after
        // the second pump is dropped with the receiver.
        std::this_thread::yield();
        receiver.Pump();
    }
    stop.store(true);
    for (auto& poster : posters) poster.join();
    EXPECT_GT(accepted.load(), 0);
    // Each accepted post carries lParam 1, so the handler's sum counts handled posts. It can be
    // lower than accepted, because posts still queued at destruction are lost, but a higher sum
    // would mean a message was handled twice.
    EXPECT_LE(handled.load(), accepted.load());
}

TEST(MessageTest, PostsArriveInOrderOnTheReceiversThread) {
    constexpr int kPerSender = 500;
    // Both vectors are declared before the pump, so its destructor joins the thread while they
    // still exist.
    std::vector<std::thread::id> threads;
    std::vector<std::pair<std::int64_t, int>> seen;  // (sender, sequence)
    PumpThread pump([&](const Message& m) {
        threads.push_back(std::this_thread::get_id());
        seen.emplace_back(m.lParam, *m.payload.As<int>());
        return 0;
    });
    std::vector<std::thread> senders;
    for (int s = 0; s < 2; ++s) {
        senders.emplace_back([&, s] {
            for (int i = 0; i < kPerSender; ++i) {
                ASSERT_TRUE(platform::PostMessage(pump.Id(), Message{1, platform::kNoWindow, s, MessagePayload::Of(i)}));
            }
        });
    }
    for (auto& sender : senders) sender.join();
    // A send from here returns only after everything posted before it.
    EXPECT_EQ(platform::SendMessage(pump.Id(), Message{2, platform::kNoWindow, -1, MessagePayload::Of(-1)}, 10s).status,
              SendStatus::Delivered);
    // The join puts the handler's writes to the two vectors before the reads below; they have no
    // lock of their own.
    pump.Stop();

    // Two senders with 500 posts each, plus the closing send, make 1001 entries.
    ASSERT_EQ(seen.size(), 2u * kPerSender + 1);
    int next[2] = {0, 0};
    for (const auto& [sender, sequence] : seen) {
        // The closing send used lParam -1, which would be a bad index into next. Order is promised
        // per sender only, so each sender has its own expected sequence number.
        if (sender < 0) continue;
        EXPECT_EQ(sequence, next[sender]) << "sender " << sender;
        next[sender] = sequence + 1;
    }
    EXPECT_EQ(next[0], kPerSender);
    EXPECT_EQ(next[1], kPerSender);
    for (auto id : threads) EXPECT_EQ(id, pump.ThreadId());
}

// Message 1 is posted and stays queued. Message 2 is sent from the owning thread, so the handler
// runs inside the call and a zero time-out is enough: 21 * 2 gives 42. The later pump then handles
// message 1, which leaves the order 2, 1.
TEST(MessageTest, SameThreadSendIsDirectAndOvertakesQueuedPosts) {
    std::vector<std::uint32_t> order;
    QueueReceiver receiver([&](const Message& m) {
        order.push_back(m.number);
        return m.lParam * 2;
    });
    ASSERT_TRUE(platform::PostMessage(receiver.Id(), Message{1}));
    const auto result = platform::SendMessage(receiver.Id(), Message{2, platform::kNoWindow, 21}, 0ms);
    EXPECT_EQ(result.status, SendStatus::Delivered);
    EXPECT_EQ(result.value, 42);
    EXPECT_EQ(order, std::vector<std::uint32_t>{2});
    EXPECT_EQ(receiver.Pump(), 1u);
    EXPECT_EQ(order, (std::vector<std::uint32_t>{2, 1}));
}

TEST(MessageTest, HandlerThatPostsToItselfDoesNotLockUp) {
    QueueReceiver* self = nullptr;
    int handled = 0;
    QueueReceiver receiver([&](const Message& m) {
        ++handled;
        // Posting and sending to itself from the handler must not deadlock.
        if (m.number == 1) {
            platform::PostMessage(self->Id(), Message{1});
            return platform::SendMessage(self->Id(), Message{2}, 1s).value + 1;
        }
        // The explicit type matches the other return; a lambda with a deduced return type needs
        // both to be the same.
        return std::int64_t{10};
    });
    self = &receiver;
    platform::PostMessage(receiver.Id(), Message{1});
    // The handler ran twice, for message 1 and for the nested send of message 2, but Pump counts
    // just the one message it took from the queue.
    EXPECT_EQ(receiver.Pump(), 1u);  // the re-post waits for the next pump
    EXPECT_EQ(handled, 2);
    EXPECT_EQ(receiver.Pending(), 1u);
}

// The Alarm travels as the payload and the answer combines it with lParam: 7 * 1000 + 5 = 7005. A
// payload of the wrong type would answer -1.
TEST(MessageTest, CrossThreadSendReturnsTheReceiversAnswer) {
    std::thread::id handledOn;
    PumpThread pump([&](const Message& m) {
        handledOn = std::this_thread::get_id();
        const auto* alarm = m.payload.As<Alarm>();
        return alarm ? alarm->channel * 1000 + m.lParam : -1;
    });
    Alarm alarm;
    alarm.channel = 7;
    const auto result = platform::SendMessage(pump.Id(), Message{3, 99, 5, MessagePayload::Of(alarm)}, 10s);
    EXPECT_EQ(result.status, SendStatus::Delivered);
    EXPECT_EQ(result.value, 7005);
    pump.Stop();
    EXPECT_EQ(handledOn, pump.ThreadId());
}

// The receiver belongs to the test thread, which sits in join(), so nothing can handle the send
// before its 200 ms run out. The timed-out message stays queued, and the later pump still sees the
// old text although the sender has overwritten its string.
TEST(MessageTest, CrossThreadSendTimesOutWhenTheReceiverNeverPumps) {
    std::vector<std::string> seen;
    QueueReceiver receiver([&](const Message& m) {
        seen.push_back(*m.payload.As<std::string>());
        return 1;
    });
    platform::SendResult result;
    Clock::duration took{};
    std::thread sender([&] {
        std::string text = "motion on 3";
        const auto start = Clock::now();
        result = platform::SendMessage(receiver.Id(), Message{4, 0, 0, MessagePayload::Of(text)}, 200ms);
        took = Clock::now() - start;
        text.assign("overwritten after the time-out");
    });
    sender.join();
    EXPECT_EQ(result.status, SendStatus::TimedOut);
    EXPECT_GE(took, 200ms);
    EXPECT_LT(took, 2s);
    // Handled late, on its own copy; the answer goes nowhere.
    EXPECT_EQ(receiver.Pump(), 1u);
    EXPECT_EQ(seen, std::vector<std::string>{"motion on 3"});
}

TEST(MessageTest, CancelReleasesAWaitingSenderAtOnce) {
    QueueReceiver receiver([](const Message&) { return 1; });  // never pumped while waiting
    SendCancel cancel;
    std::promise<void> started;
    platform::SendResult result;
    Clock::duration took{};
    std::thread sender([&] {
        started.set_value();
        const auto start = Clock::now();
        result = platform::SendMessage(receiver.Id(), Message{5}, 60s, &cancel);
        took = Clock::now() - start;
    });
    started.get_future().wait();
    // The promise only shows that the thread has started; the pause gives it time to get into the
    // wait. Should the cancel come first, the send still ends as Cancelled, because the cancel
    // holds until Reset().
    std::this_thread::sleep_for(50ms);
    cancel.Cancel();
    sender.join();
    EXPECT_EQ(result.status, SendStatus::Cancelled);
    EXPECT_LT(took, 2s);

    // Once cancelled, later sends do not wait nor deliver, until Reset().
    receiver.Pump();
    // The queue was pumped just before, so the zero Pending() below shows that this refused send
    // was not queued at all. It runs on another thread because a send from here would be a direct
    // call.
    std::thread again([&] { result = platform::SendMessage(receiver.Id(), Message{6}, 60s, &cancel); });
    again.join();
    EXPECT_EQ(result.status, SendStatus::Cancelled);
    EXPECT_EQ(receiver.Pending(), 0u);
    cancel.Reset();
    EXPECT_EQ(platform::SendMessage(receiver.Id(), Message{7}, 0ms, &cancel).status, SendStatus::Delivered);
}

// Waiting for Pending() to leave zero makes sure the send is already queued. Destroying the
// receiver earlier would also answer Gone, but would not test the release of a sender that is
// waiting.
TEST(MessageTest, ReceiverDestroyedWithAPendingSendAnswersGone) {
    auto receiver = std::make_unique<QueueReceiver>([](const Message&) { return 1; });
    const WindowId id = receiver->Id();
    platform::SendResult result;
    Clock::duration took{};
    std::thread sender([&] {
        const auto start = Clock::now();
        result = platform::SendMessage(id, Message{8}, 60s);
        took = Clock::now() - start;
    });
    while (receiver->Pending() == 0) std::this_thread::sleep_for(1ms);
    receiver.reset();
    sender.join();
    EXPECT_EQ(result.status, SendStatus::Gone);
    EXPECT_LT(took, 2s);
}

// The originals are changed and the string is freed before the pump, so the handler can only see
// "first" and channel 1 if the payload holds its own copies. The third message has an empty
// payload, which adds to neither vector but still counts in the pump's 3.
TEST(MessageTest, PayloadIsACopyOfTheSendersData) {
    std::vector<std::string> texts;
    std::vector<int> channels;
    QueueReceiver receiver([&](const Message& m) {
        if (const auto* text = m.payload.As<std::string>()) texts.push_back(*text);
        if (const auto* alarm = m.payload.As<Alarm>()) channels.push_back(alarm->channel);
        EXPECT_EQ(m.payload.As<double>(), nullptr);  // wrong type reads as nothing
        return 0;
    });
    {
        auto text = std::make_unique<std::string>("first");
        Alarm alarm;
        alarm.channel = 1;
        platform::PostMessage(receiver.Id(), Message{1, 0, 0, MessagePayload::Of(*text)});
        platform::PostMessage(receiver.Id(), Message{2, 0, 0, MessagePayload::Of(alarm)});
        *text = "changed";
        alarm.channel = 2;
        text.reset();  // freed before delivery
    }
    Message empty{3};
    EXPECT_TRUE(empty.payload.Empty());
    platform::PostMessage(receiver.Id(), empty);
    EXPECT_EQ(receiver.Pump(), 3u);
    EXPECT_EQ(texts, std::vector<std::string>{"first"});
    EXPECT_EQ(channels, std::vector<int>{1});
}
