// PTZ commands of the selected window with the real driver library: the code
// table for both direction flags, cruise alternation per window, device
// codes for capture-card and DVR cameras, and nothing sent where there is no
// text.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "client/PtzBinding.h"
#include "client/ServerData.h"

namespace {

struct FakeTarget : client::IPtzTarget {
    int PlayState() const override { return playState; }
    int SourceKind() const override { return kind; }
    // Returned by reference, so the cruise state can be changed in place and stays with this
    // target.
    bool& CruiseFlag() override { return cruise; }
    void PlayerPtzControl(const std::string& text) override { texts.push_back(text); }
    void DevicePtzControl(int code, int parameter) override { codes.push_back({code, parameter}); }
    int playState = 1;
    int kind = 0;
    bool cruise = false;
    std::vector<std::string> texts;
    std::vector<std::pair<int, int>> codes;
};

// Each test gets a fresh fixture and driver object, so one test may change the direction flag or
// destroy the instance without affecting the next.
class PtzBindingTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(driver.Load(PANVEX_LIBRARY_PATH));
        client::ClientCameraRecord camera;
        camera.ptzProtocol = 0;  // the driver's first protocol
        camera.ptzAddress = 1;
        camera.ptzBaudRate = 9600;
        camera.ptzDirect = 0;
        // The camera's settings must be in the driver first, because InitPtzInstance is given
        // nothing but the driver.
        client::CopyCameraPtz(driver, camera);
        ASSERT_TRUE(client::InitPtzInstance(driver));
    }
    // The buffer starts zeroed, so a driver call that writes nothing comes back as an empty
    // string.
    std::string Direct(auto call) {
        char text[256] = {};
        call(text);
        return text;
    }

    server::PtzDriver driver;
};

TEST_F(PtzBindingTest, CodeTableForBothDirectionFlags) {
    // The flag swaps opposite moves: code 1 expects Move(3) with flag 0 and Move(4) with flag 1,
    // and code 2 the reverse.
    struct {
        int code;
        int flag;
        std::function<void(server::PtzDriver&, char*)> expected;
    } cases[] = {
        {0, 0, [](auto& d, char* t) { d.Move(0, t, 0); }},
        {1, 0, [](auto& d, char* t) { d.Move(3, t, 0); }},
        {1, 1, [](auto& d, char* t) { d.Move(4, t, 0); }},
        {2, 0, [](auto& d, char* t) { d.Move(4, t, 0); }},
        {2, 1, [](auto& d, char* t) { d.Move(3, t, 0); }},
        {3, 0, [](auto& d, char* t) { d.Move(1, t, 0); }},
        {3, 1, [](auto& d, char* t) { d.Move(2, t, 0); }},
        {4, 1, [](auto& d, char* t) { d.Move(1, t, 0); }},
        {5, 1, [](auto& d, char* t) { d.Action(3, 0, t, 0); }},
        {6, 0, [](auto& d, char* t) { d.Action(3, 1, t, 0); }},
        {7, 0, [](auto& d, char* t) { d.Action(4, 1, t, 0); }},
        {8, 0, [](auto& d, char* t) { d.Action(1, 0, t, 0); }},
        {9, 0, [](auto& d, char* t) { d.Action(1, 1, t, 0); }},
        {10, 0, [](auto& d, char* t) { d.Action(2, 0, t, 0); }},
        {11, 0, [](auto& d, char* t) { d.SetPreset(5, t, 0); }},
        {12, 0, [](auto& d, char* t) { d.Reset(5, t, 0); }},
        {13, 1, [](auto& d, char* t) { d.CallPreset(5, t, 0); }},
    };
    for (const auto& c : cases) {
        driver.directionFlag = c.flag;
        FakeTarget target;
        // The 5 matters for codes 11 to 13, whose expected calls take it as the preset number.
        client::PtzControl(driver, &target, c.code, 5);
        const std::string expected = Direct([&](char* t) { c.expected(driver, t); });
        ASSERT_FALSE(expected.empty()) << c.code;
        ASSERT_EQ(target.texts.size(), 1u) << c.code;
        EXPECT_EQ(target.texts[0], expected) << "code " << c.code << " flag " << c.flag;
    }
    // If both moves gave the same text, the swapped rows above would pass without proving
    // anything.
    EXPECT_NE(Direct([&](char* t) { driver.Move(3, t, 0); }), Direct([&](char* t) { driver.Move(4, t, 0); }));
}

TEST_F(PtzBindingTest, CruiseAlternatesPerWindowAndDeviceCodes) {
    // The calls interleave on purpose: first gets Action 8, second also 8, then first gets 7. A
    // flag shared between windows would give second a 7.
    FakeTarget first, second;
    client::PtzControl(driver, &first, 14, 0);
    client::PtzControl(driver, &second, 14, 0);
    client::PtzControl(driver, &first, 14, 0);
    ASSERT_EQ(first.texts.size(), 2u);
    EXPECT_EQ(first.texts[0], Direct([&](char* t) { driver.Action(8, 0, t, 0); }));
    EXPECT_EQ(first.texts[1], Direct([&](char* t) { driver.Action(7, 0, t, 0); }));
    EXPECT_EQ(second.texts[0], first.texts[0]);

    for (int kind : {3, 4, 5, 6}) {
        FakeTarget device;
        device.kind = kind;
        client::PtzControl(driver, &device, 14, 0);
        client::PtzControl(driver, &device, 14, 0);
        client::PtzControl(driver, &device, 3, 9);
        // Code 14 alternates here too, as 15 then 14, while code 3 passes through with its
        // parameter 9.
        EXPECT_EQ(device.codes, (std::vector<std::pair<int, int>>{{15, 0}, {14, 0}, {3, 9}})) << kind;
        EXPECT_TRUE(device.texts.empty());
    }
}

TEST_F(PtzBindingTest, NothingSentWithoutTextOrPlayOrForOtherKinds) {
    for (int code : {15, 16, 17, 18, 19, -1}) {
        FakeTarget target;
        client::PtzControl(driver, &target, code, 0);
        EXPECT_TRUE(target.texts.empty()) << code;
    }
    // Neither the text kind 0 nor one of the device kinds 3 to 6, so both lists must stay empty.
    for (int kind : {1, 7}) {
        FakeTarget target;
        target.kind = kind;
        client::PtzControl(driver, &target, 1, 0);
        EXPECT_TRUE(target.texts.empty() && target.codes.empty()) << kind;
    }
    // Code 1 produces text for a playing window, so the play state alone explains the silence.
    FakeTarget stopped;
    stopped.playState = 0;
    client::PtzControl(driver, &stopped, 1, 0);
    EXPECT_TRUE(stopped.texts.empty());
    // Passes by returning without a crash.
    client::PtzControl(driver, nullptr, 1, 0);

    // A protocol beyond the list keeps the old instance.
    driver.selectedProtocol = 1000;
    EXPECT_FALSE(client::InitPtzInstance(driver));
    FakeTarget still;
    client::PtzControl(driver, &still, 1, 0);
    // One text shows that the instance from SetUp still answers after the failed call.
    EXPECT_EQ(still.texts.size(), 1u);

    // No instance: the driver writes nothing, and nothing is sent.
    driver.Destroy();
    FakeTarget none;
    client::PtzControl(driver, &none, 1, 0);
    EXPECT_TRUE(none.texts.empty());

    server::PtzDriver missing;
    EXPECT_FALSE(missing.Load("/nonexistent/libPanvex.so"));
    EXPECT_FALSE(client::InitPtzInstance(missing));
    FakeTarget target;
    client::PtzControl(missing, &target, 1, 0);
    EXPECT_TRUE(target.texts.empty());
}

}  // namespace
