// The simulated camera's command and event channels, driven by a raw socket:
// logins, heartbeats, pushed alarm lines and drops.

#include "sim/SimCameraConsole.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

namespace {

using sim::CSimCameraConsole;
// Logs in to the simulated camera over loopback sockets and compares the lines each side sees.
// Open and Line wrap connecting and reading, with this limit on each wait so that a silent camera
// fails a test instead of hanging it. The first word of the login line picks the command or the
// event channel, and the camera keeps a separate log of received lines for each.
constexpr platform::Milliseconds kWait{5000};

platform::Socket Open(const CSimCameraConsole& camera) {
    platform::Socket socket;
    EXPECT_TRUE(socket.Connect(htonl(INADDR_LOOPBACK), camera.Port(), kWait));
    return socket;
}

std::string Line(const platform::Socket& socket) {
    std::string line;
    return socket.ReadLine(line, 1024, kWait) == platform::IoStatus::Ok ? line : "<none>";
}

TEST(SimCameraChannels, CommandChannelLogsInAndAnswersScriptedLines) {
    CSimCameraConsole camera;
    camera.Script("GET MOTION REGION 1 0", "REGION 1 0 0 100 100");
    ASSERT_TRUE(camera.Start());
    platform::Socket socket = Open(camera);
    // Login and command go out in one send, so the camera has to split them at the line ends
    // itself.
    ASSERT_EQ(socket.SendAll("OCX CLI motion:motion\r\nGET MOTION REGION 1 0\r\n", kWait), platform::IoStatus::Ok);
    EXPECT_EQ(Line(socket), "OK");
    EXPECT_EQ(Line(socket), "REGION 1 0 0 100 100");
    EXPECT_EQ(camera.Lines(CSimCameraConsole::Channel::Command),
              (std::vector<std::string>{"OCX CLI motion:motion", "GET MOTION REGION 1 0"}));

    platform::Socket wrong = Open(camera);
    ASSERT_EQ(wrong.SendAll("OCX CLI motion:nope\r\n", kWait), platform::IoStatus::Ok);
    // Searching from position 0 gives 0 only when the reply begins with OK, so an error line or a
    // closed connection both pass.
    EXPECT_NE(Line(wrong).rfind("OK", 0), 0u);
}

TEST(SimCameraChannels, EventChannelHeartbeatsAlarmsAndDrops) {
    CSimCameraConsole camera;
    camera.SetHeartbeatInterval(20);
    ASSERT_TRUE(camera.Start());
    platform::Socket socket = Open(camera);
    ASSERT_EQ(socket.SendAll("EVENT CHANNEL motion:motion\r\n", kWait), platform::IoStatus::Ok);
    EXPECT_EQ(Line(socket), "HEART");
    ASSERT_EQ(socket.SendAll("H\r\n", kWait), platform::IoStatus::Ok);
    // The login line counts as the first of the two. Without this wait the answer might not have
    // been counted yet.
    ASSERT_TRUE(camera.WaitForLines(CSimCameraConsole::Channel::Event, 2, 5000));
    EXPECT_EQ(camera.HeartbeatAnswers(), 1);

    camera.SetHeartbeatInterval(0);
    EXPECT_EQ(camera.SendEvent("MOTION 1 2\r\nGPIO 3 1\r\n"), 1u);
    std::vector<std::string> lines;
    // Heartbeats sent before the interval was set to 0 may still be queued ahead of the events, so
    // they are skipped.
    for (std::string line; lines.size() < 2 && (line = Line(socket)) != "<none>";)
        if (line != "HEART") lines.push_back(line);
    EXPECT_EQ(lines, (std::vector<std::string>{"MOTION 1 2", "GPIO 3 1"}));

    camera.DropConnections();
    std::string rest;
    platform::IoStatus status;
    // Reads past leftover heartbeats to the status that ends the stream, which Line would hide
    // behind its placeholder.
    while ((status = socket.ReadLine(rest, 1024, kWait)) == platform::IoStatus::Ok) {
    }
    EXPECT_EQ(status, platform::IoStatus::Closed);

    // A wrong account gets no event channel.
    platform::Socket wrong = Open(camera);
    ASSERT_EQ(wrong.SendAll("EVENT CHANNEL motion:nope\r\n", kWait), platform::IoStatus::Ok);
    EXPECT_EQ(wrong.ReadLine(rest, 1024, kWait), platform::IoStatus::Closed);
}

}  // namespace
