// The host wrapper's members that the client uses: each is exactly one
// dispatch call with its DISPID, call kind and argument types, checked
// against a control library that records what it gets.

#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>
#include <functional>

#include "outside/trunix/Trunix1.h"
#include "outside/trunix/Trunix.h"
#include "platform/DynamicLibrary.h"
#include "player/host/Vidrelcontrolctrl1.h"

namespace {

using player::CVidrelcontrolctrl1;
using player::InvokeKind;
using player::VarType;

using TakeCalls = std::size_t(int*, int*, unsigned char*, std::size_t);

// Calls each member in a table once on a real control object, then asks the recording library what
// arrived. The test opens the library a second time by the same path; the loader hands back the
// copy already in the process, so the test and the control share one record.
TEST(WrapperDispids, EachClientMemberIsOneInvoke) {
    platform::DynamicLibrary library;
    ASSERT_TRUE(library.Load(FAKE_VIDREL_LIBRARY));
    TakeCalls* take = nullptr;
    ASSERT_TRUE(library.Bind("FakeVidrelTakeCalls", take));
    CVidrelcontrolctrl1 control;
    // The control needs its library before a member is called, hence an assertion that stops the
    // test.
    ASSERT_EQ(control.Create(FAKE_VIDREL_LIBRARY), CVidrelcontrolctrl1::CreateStatus::Ok);
    int dispids[8];
    int kinds[8];
    // Eight type slots for each of up to eight calls.
    unsigned char types[64];
    // Empties the record of whatever Create caused, so that the first row starts from zero calls.
    take(dispids, kinds, types, 8);

    const auto M = InvokeKind::Method, G = InvokeKind::Get, P = InvokeKind::Put;
    const auto I4 = VarType::I4, UI4 = VarType::UI4, T = VarType::Text;
    struct Case {
        const char* name;
        // Returning void lets getters, setters and methods share one table; their results are
        // dropped, since just the call itself is checked.
        std::function<void(CVidrelcontrolctrl1&)> call;
        int dispid;
        InvokeKind kind;
        std::vector<VarType> types;
    };
    // The types stand in argument order: ShowOSD's fourth value, 255, travels as UI4 while its
    // neighbours are I4. The kind doesn't follow from the name: GetCurPlaybackTime and
    // SetStopState are methods, but GetBitRate is a property get and SetSource a property put.
    const Case cases[] = {
        {"Play", [](auto& c) { c.Play(); }, 6, M, {}},
        {"Stop", [](auto& c) { c.Stop(); }, 7, M, {}},
        {"ShowOSD", [](auto& c) { c.ShowOSD(1, 10, 10, 255, 7, "x"); }, 13, M, {I4, I4, I4, UI4, I4, T}},
        {"SnapShot", [](auto& c) { c.SnapShot(1, 1, 255, "n"); }, 14, M, {I4, I4, I4, T}},
        {"ShowOcx", [](auto& c) { c.ShowOcx(1); }, 35, M, {I4}},
        {"SetStopState", [](auto& c) { c.SetStopState(1); }, 36, M, {I4}},
        {"FilePause", [](auto& c) { c.FilePause(); }, 37, M, {}},
        {"FileContinue", [](auto& c) { c.FileContinue(); }, 38, M, {}},
        {"GetCurPlaybackTime", [](auto& c) { c.GetCurPlaybackTime(); }, 51, M, {}},
        {"GetFileRecTime", [](auto& c) { c.GetFileRecTime("f"); }, 52, M, {T}},
        {"FileJump", [](auto& c) { c.FileJump(3); }, 54, M, {I4}},
        {"FileForward", [](auto& c) { c.FileForward(2); }, 59, M, {I4}},
        {"FileRewind", [](auto& c) { c.FileRewind(2); }, 60, M, {I4}},
        {"ShowMDRegion", [](auto& c) { c.ShowMDRegion(2); }, 72, M, {UI4}},
        {"SetAccountsPassword", [](auto& c) { c.SetAccountsPassword("u", "p"); }, 77, M, {T, T}},
        {"StartEventChannel", [](auto& c) { c.StartEventChannel(); }, 78, M, {}},
        {"StopEventChannel", [](auto& c) { c.StopEventChannel(); }, 79, M, {}},
        {"PtzControl", [](auto& c) { c.PtzControl("t"); }, 90, M, {T}},
        {"ShowTime2", [](auto& c) { c.ShowTime2(1, -200, 10, 255, 10); }, 110, M, {I4, I4, I4, UI4, I4}},
        {"GetFileStartTime", [](auto& c) { c.GetFileStartTime("f"); }, 120, M, {T}},
        {"CtrlDevice", [](auto& c) { c.CtrlDevice("13", "0"); }, 138, M, {T, T}},
        {"GetDeviceRecordTypeList",
         [](auto& c) { c.GetDeviceRecordTypeList(-1, 1, 100000); },
         148,
         M,
         {I4, I4, I4}},
        {"SetSource", [](auto& c) { c.SetSource("s"); }, 10, P, {T}},
        {"GetBitRate", [](auto& c) { c.GetBitRate(); }, 16, G, {}},
        {"GetFrameRate", [](auto& c) { c.GetFrameRate(); }, 20, G, {}},
        {"GetIsPlaying", [](auto& c) { c.GetIsPlaying(); }, 23, G, {}},
        {"SetDisconnectionTimeOut", [](auto& c) { c.SetDisconnectionTimeOut(20000); }, 25, P, {I4}},
        {"GetOcxVer", [](auto& c) { c.GetOcxVer(); }, 47, G, {}},
        {"GetOcxFileName", [](auto& c) { c.GetOcxFileName(); }, 49, G, {}},
        {"SetEnableAudio", [](auto& c) { c.SetEnableAudio(1); }, 55, P, {I4}},
        {"SetEnableRescaleColor", [](auto& c) { c.SetEnableRescaleColor(0); }, 130, P, {I4}},
    };
    // Must be raised along with the table; it catches a row lost by accident.
    EXPECT_EQ(std::size(cases), 31u);
    for (const auto& c : cases) {
        c.call(control);
        // Taking the calls also clears them, which is why each row can expect a count of exactly
        // one.
        const std::size_t n = take(dispids, kinds, types, 8);
        // Stops the test here, since without exactly one call the arrays may still hold an earlier
        // row's values.
        ASSERT_EQ(n, 1u) << c.name;
        EXPECT_EQ(dispids[0], c.dispid) << c.name;
        EXPECT_EQ(kinds[0], static_cast<int>(c.kind)) << c.name;
        for (std::size_t t = 0; t < 8; ++t) {
            // All eight slots are compared, with 0xFF for an unused one, so a surplus argument
            // fails too. ShowTime2 has five types, so slots 5 to 7 must be 0xFF.
            const unsigned char expected = t < c.types.size() ? static_cast<unsigned char>(c.types[t]) : 0xFF;
            EXPECT_EQ(types[t], expected) << c.name << " argument " << t;
        }
    }
}

TEST(WrapperDispids, TrunixMembersOnTheSameSite) {
    outside::CTrunix1 trunix(nullptr);
    ASSERT_TRUE(trunix.Create(TRUNIX_LIBRARY));
    // Closing before anything was opened still has to reach the library and return 0.
    EXPECT_EQ(trunix.Close(0), 0);
    EXPECT_EQ(trunix.Open("live/ch00_0"), 0);
    trunix.SetAudio(1);
    platform::DynamicLibrary library;
    // Opened again by the same path to reach the call log, as in the test above.
    ASSERT_TRUE(library.Load(TRUNIX_LIBRARY));
    std::size_t (*log)(char*, std::size_t) = nullptr;
    ASSERT_TRUE(library.Bind("TrunixCallLog", log));
    char text[256];
    EXPECT_EQ(log(text, sizeof text), 3u);
    // One line a call, in call order: number, kind and argument. Close and Open go out as gets
    // that carry an argument, SetAudio as a put.
    EXPECT_STREQ(text, "2 get 0\n1 get live/ch00_0\n3 put 1\n");

    outside::CTrunix1 missing(nullptr);
    // A library that can't be loaded is reported by the return value.
    EXPECT_FALSE(missing.Create("/nonexistent/libTrunix.so"));
}

}  // namespace

// The program has its own main because the controls need a QApplication, which has to exist before
// the first test runs and outlive the last.
int main(int argc, char** argv) {
    // Set before QApplication, which reads it when constructed. The final 0 keeps a platform the
    // caller has already chosen; otherwise no display is needed.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
