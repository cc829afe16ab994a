/*
 * Lets a test put card windows in front of a simulated server and drive them from one thread. A
 * test starts the server, makes a Parent, builds a window on the server's address, calls Play
 * itself and then pumps the Qt event loop until a condition holds. Each window is given the
 * parent's id, and messages posted to that id are collected in Parent::messages. Events queued for
 * the test thread stay unhandled while nobody pumps.
 */
#pragma once
// Offscreen windows against the simulated card server on loopback.
#include "devices/zorcard/CardAudio.h"
#include "devices/zorcard/CardPlayer.h"
#include "devices/zorcard/ZORCardControlCtrl.h"
#include "platform/qt/QtMessageReceiver.h"
#include "sim/SimCardServer.h"

#include <QApplication>
#include <QThread>
#include <QWidget>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace zorcard_test {

// Runs the event loop until done() holds or the hang bound passes.
template <typename Done>
bool PumpUntil(Done done, std::chrono::milliseconds bound = std::chrono::seconds(15)) {
    // done() is tested before the first round of events, so a condition that already holds returns
    // true without handling anything. The bound is checked between rounds only, so one long
    // handler can overrun it.
    const auto end = std::chrono::steady_clock::now() + bound;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

inline void PumpFor(std::chrono::milliseconds span) {
    // The extra second keeps the bound from ending the wait before the span is over.
    const auto end = std::chrono::steady_clock::now() + span;
    PumpUntil([&] { return std::chrono::steady_clock::now() > end; }, span + std::chrono::seconds(1));
}

struct ParentMessage {
    std::uint32_t number;
    platform::WindowId sender;
    std::int64_t lParam;
};

// A shown parent window that records the messages posted to it.
class Parent {
public:
    Parent()
        : receiver_([this](const platform::Message& m) {
              messages.push_back({m.number, m.sender, m.lParam});
              return 0;
          }) {
        widget.resize(800, 600);
        widget.show();
    }
    platform::WindowId Id() const { return receiver_.Id(); }
    int Count(std::uint32_t number) const {
        int n = 0;
        for (const auto& m : messages) n += m.number == number ? 1 : 0;
        return n;
    }
    QWidget widget;
    std::vector<ParentMessage> messages;

private:
    // Declared last so that it is destroyed first: its handler writes to messages, which must
    // still exist.
    platform::QtMessageReceiver receiver_;
};

inline std::unique_ptr<zorcard::CZORCardControlCtrl> MakeWindow(Parent& parent, const std::string& source,
                                                                 int width = 352, int height = 288) {
    auto window = std::make_unique<zorcard::CZORCardControlCtrl>();
    window->Create(QRect(0, 0, width, height), &parent.widget, parent.Id(), 100);
    window->show();
    window->SetSource(source);
    window->SetAccountsPassword("admin", "admin");
    return window;
}

inline std::string Source(const sim::CSimCardServer& server, const std::string& path) {
    return "http://127.0.0.1:" + std::to_string(server.Port()) + "/" + path;
}

inline int CountRecords(sim::CSimCardServer& server, const std::string& record) {
    int n = 0;
    for (const auto& r : server.Records()) n += r == record ? 1 : 0;
    return n;
}

}  // namespace zorcard_test
