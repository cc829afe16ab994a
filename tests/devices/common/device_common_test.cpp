/*
 * Checks the worker thread, the picture surface and the control window that device code builds on,
 * with platform message queues as the link between them. Commands posted to a worker's queue are
 * handled on its own thread, pictures presented from any thread are kept for a window and
 * announced by a repaint message, and mouse events on the control travel to its parent's queue.
 * Queued messages reach a receiver's callback when the test pumps it, so each test pumps before it
 * looks at what arrived. The surface and control tests need the application object that main
 * creates first.
 */
#include "devices/common/CardThread.h"
#include "devices/common/DeviceControlWnd.h"
#include "platform/QueueReceiver.h"
#include "platform/WindowSurface.h"
#include "player/PlayerMessages.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QWheelEvent>
#include <atomic>
#include <cstdlib>
#include <chrono>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

// Records the lParam of each command it handles. The list is filled on the worker thread and read
// by the test, so both sides take the mutex.
class CommandWorker : public devices::CCardThread {
public:
    // The thread has to end here, while the mutex, the list and the OnThreadMessage override still
    // exist. By the time the base destructor runs they are gone, and a late command would touch
    // destroyed members.
    ~CommandWorker() override { Stop(); }
    // A wait of -1 ms has no time limit, so Running() is looked at again only after something
    // wakes the queue. Clearing the running state without waking it would leave the thread
    // blocked.
    int Run() override {
        BindQueue();
        while (Running()) WaitMessage(-1ms);
        return 0;
    }
    // Returns a copy made under the lock, so the caller can compare it while the worker goes on
    // adding.
    std::vector<std::int64_t> Taken() {
        std::lock_guard lock(mutex_);
        return taken_;
    }

protected:
    std::int64_t OnThreadMessage(const platform::Message& message) override {
        std::lock_guard lock(mutex_);
        taken_.push_back(message.lParam);
        return 0;
    }

private:
    std::mutex mutex_;
    std::vector<std::int64_t> taken_;
};

// Polls the condition every 2 ms for up to ten seconds of steady time, which a change of the
// system clock cannot shorten. The condition is tried before the deadline, so one that already
// holds succeeds at once.
template <typename Done>
bool WaitFor(Done done) {
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

}  // namespace

TEST(CardThread, TakesCommandsInOrderAndStopsWhenWoken) {
    CommandWorker worker;
    ASSERT_TRUE(worker.Start());
    for (int i = 1; i <= 5; ++i) platform::PostMessage(worker.QueueId(), platform::Message(1066, 0, i));
    ASSERT_TRUE(WaitFor([&] { return worker.Taken().size() == 5; }));
    EXPECT_EQ(worker.Taken(), (std::vector<std::int64_t>{1, 2, 3, 4, 5}));
    worker.Join();  // blocked without limit in WaitMessage: Stop wakes it
    EXPECT_FALSE(worker.IsRunning());
    ASSERT_TRUE(worker.Start());  // a stopped worker starts again
    platform::PostMessage(worker.QueueId(), platform::Message(1066, 0, 6));
    // The list is kept across the restart, so the sixth entry proves that the second run took the
    // new command.
    ASSERT_TRUE(WaitFor([&] { return worker.Taken().size() == 6; }));
}

// Follows one window's surface through its life: presents that pile up, a paint that reads them,
// padded rows, refused sizes, and finally a window whose surface is gone.
TEST(WindowSurface, PresentsWholePicturesAndDropsThemForGoneWindows) {
    std::atomic<int> repaints{0};
    platform::QueueReceiver window([&](const platform::Message& m) {
        if (m.number == platform::kMsgSurfaceRepaint) ++repaints;
        return 0;
    });
    auto surface = std::make_unique<platform::WindowSurface>(window.Id());
    // Many presents without a paint leave one repaint pending.
    std::vector<std::uint32_t> picture(8 * 4);
    for (std::uint32_t v = 1; v <= 10; ++v) {
        std::fill(picture.begin(), picture.end(), v);
        ASSERT_TRUE(platform::WindowSurface::Present(window.Id(), picture.data(), 8, 4, 8));
    }
    window.Pump();
    EXPECT_EQ(repaints.load(), 1);
    // Use reads the newest picture, 10, and also ends the pending state of the repaint. Without
    // that, the next Present would post nothing and the count would stay at 1.
    EXPECT_TRUE(surface->Use([](const platform::SurfacePicture& p) {
        EXPECT_EQ(p.width, 8);
        EXPECT_EQ(p.pixels.front(), 10u);
    }));
    ASSERT_TRUE(platform::WindowSurface::Present(window.Id(), picture.data(), 8, 4, 8));
    window.Pump();
    EXPECT_EQ(repaints.load(), 2);

    // A stride wider than the picture; insane sizes are refused.
    std::vector<std::uint32_t> wide(10 * 2, 7);
    // With nine pixels shown and a stride of ten, index 9 is the padding at the end of the first
    // row. The 99 must not appear among the 18 copied pixels.
    wide[9] = 99;
    ASSERT_TRUE(platform::WindowSurface::Present(window.Id(), wide.data(), 9, 2, 10));
    EXPECT_EQ(surface->Copy().pixels, std::vector<std::uint32_t>(18, 7));
    // A stride of 8 is shorter than the nine pixels of a row, and a width of 0 holds no picture;
    // both are turned down before anything is stored.
    EXPECT_FALSE(platform::WindowSurface::Present(window.Id(), wide.data(), 9, 2, 8));
    EXPECT_FALSE(platform::WindowSurface::Present(window.Id(), wide.data(), 0, 2, 10));

    surface.reset();
    EXPECT_FALSE(platform::WindowSurface::Present(window.Id(), picture.data(), 8, 4, 8));
}

// Each presenter fills its pictures with its own number, so a picture that mixes two writers shows
// at least two different values.
TEST(WindowSurface, ConcurrentPresentersNeverShowATornPicture) {
    platform::QueueReceiver window([](const platform::Message&) { return 0; });
    platform::WindowSurface surface(window.Id());
    std::atomic<bool> stop{false};
    std::vector<std::thread> presenters;
    for (std::uint32_t t = 1; t <= 3; ++t)
        presenters.emplace_back([&, t] {
            std::vector<std::uint32_t> picture(64 * 48, t);
            while (!stop) platform::WindowSurface::Present(window.Id(), picture.data(), 64, 48, 64);
        });
    int checked = 0;
    while (checked < 300) {
        window.Pump();
        surface.Use([&](const platform::SurfacePicture& p) {
            // A failed ASSERT leaves just this lambda, and the picture is then not counted.
            for (auto v : p.pixels) ASSERT_EQ(v, p.pixels.front());
            ++checked;
        });
    }
    // The presenters loop until this is set, so it has to come before the joins.
    stop = true;
    for (auto& p : presenters) p.join();
}

TEST(DeviceControlWnd, MouseMessagesGoToTheParentWithLParamZero) {
    std::vector<platform::Message> got;
    // Answers 77 to the notify message alone, so a 77 that comes back below proves that the
    // parent's own answer was passed through.
    platform::QueueReceiver parentQueue([&](const platform::Message& m) {
        got.push_back(m);
        return m.number == devices::kMsgNotify ? 77 : 0;
    });
    QWidget parent;
    devices::CDeviceControlWnd control;
    ASSERT_EQ(control.Create(QRect(0, 0, 100, 80), &parent, parentQueue.Id(), 1234), 1);
    EXPECT_STREQ(control.GetOcxVer(), "1.0.1.12");
    control.SetSource("http://h/vdata1.v");
    EXPECT_EQ(control.GetSource(), "http://h/vdata1.v");

    const QPointF at(20, 20);
    // Sends the event straight to the control, without a window system. The button is given both
    // as the one that changed and as the one held down.
    auto press = [&](QEvent::Type type, Qt::MouseButton button) {
        QMouseEvent event(type, at, control.mapToGlobal(at), button, button, Qt::NoModifier);
        QCoreApplication::sendEvent(&control, &event);
    };
    press(QEvent::MouseButtonPress, Qt::LeftButton);
    press(QEvent::MouseButtonRelease, Qt::LeftButton);
    press(QEvent::MouseButtonPress, Qt::RightButton);
    press(QEvent::MouseButtonRelease, Qt::RightButton);
    press(QEvent::MouseButtonDblClick, Qt::LeftButton);
    press(QEvent::MouseMove, Qt::NoButton);
    QWheelEvent wheel(at, control.mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(&control, &wheel);
    parentQueue.Pump();
    std::vector<std::uint32_t> numbers;
    for (const auto& m : got) {
        numbers.push_back(m.number);
        EXPECT_EQ(m.lParam, 0);
        EXPECT_EQ(m.sender, control.Id());
    }
    EXPECT_EQ(numbers, (std::vector<std::uint32_t>{player::kMsgPlayerLButtonDown, player::kMsgPlayerLButtonUp,
                                                   player::kMsgPlayerRButtonDown, player::kMsgPlayerRButtonUp,
                                                   player::kMsgPlayerLButtonDblClk, player::kMsgPlayerMouseMove,
                                                   player::kMsgPlayerMouseWheel}));
    // Same thread: the send is a direct call answered by the parent.
    EXPECT_EQ(control.SendMessageToParent(5), 77);
    ASSERT_EQ(got.back().number, devices::kMsgNotify);
    // The header belongs to the message stored in the list, so the pointer holds only as long as
    // no further message is added.
    const auto* header = got.back().payload.As<devices::NotifyHeader>();
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->code, 5);
    EXPECT_EQ(header->controlId, 1234u);
}

int main(int argc, char** argv) {
    // Qt picks its platform when the application object is built, so the variable must be set
    // before that. A value already in the environment wins.
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
