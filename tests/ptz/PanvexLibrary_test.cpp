// libPanvex.so as hosts use it: loaded by absolute path, every export bound by
// name, one instance per process.

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/DynamicLibrary.h"
#include "ptz/Panvex.h"

namespace {

// Drives the built library through its exports and compares the text that command calls put into a
// caller's buffer. Before each test the fixture loads the library and fills one Exports table; the
// tests then call through those pointers alone. The library holds its instance across tests in the
// same process, so both SetUp and TearDown call Destroy. Within a test the order matters: create
// first, then settings and speeds, then commands, because a new instance starts again from its
// defaults.
struct Exports {
    ptz::GetSupportProtocolsFunction* GetSupportProtocols = nullptr;
    ptz::GetSpeedDomeTypeFunction* GetSpeedDomeType = nullptr;
    ptz::CreatePTZInstanceFunction* CreatePTZInstance = nullptr;
    ptz::SetPTZSettingsFunction* SetPTZSettings = nullptr;
    ptz::MoveFunction* Move = nullptr;
    ptz::ActionFunction* Action = nullptr;
    ptz::SetSpeedFunction* SetSpeed = nullptr;
    ptz::DeviceSwitchFunction* DeviceSwitch = nullptr;
    ptz::SetPresetFunction* SetPreset = nullptr;
    ptz::CallPresetFunction* CallPreset = nullptr;
    ptz::ResetFunction* Reset = nullptr;
    ptz::SelfCheckFunction* SelfCheck = nullptr;
    ptz::GetCapsFunction* GetCaps = nullptr;
    ptz::ExtendOpFunction* ExtendOp = nullptr;
    ptz::DestroyFunction* Destroy = nullptr;
};

using Buffer = std::array<char, ptz::kCommandBufferSize>;

// A buffer full of a pattern, to see whether a call wrote to it.
Buffer Untouched() {
    Buffer buffer;
    // A zero fill would hide a call that writes just a terminator; '#' shows that too.
    buffer.fill('#');
    return buffer;
}

// Baud, data bits, parity code and stop code. They print as 9600n81: parity 0 gives n and stop
// code 0 gives 1.
const ptz::PtzSerialSettings kSettings{9600, 8, 0, 0};

class PanvexLibraryTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(library_.Load(PANVEX_LIBRARY_PATH)) << library_.Error();
// #name turns the field's name into the symbol to look up, so a field must be spelled like its
// export. The ASSERT leaves SetUp at the first symbol that cannot be bound.
#define BIND(name) ASSERT_TRUE(library_.Bind(#name, x_.name)) << library_.Error()
        BIND(GetSupportProtocols);
        BIND(GetSpeedDomeType);
        BIND(CreatePTZInstance);
        BIND(SetPTZSettings);
        BIND(Move);
        BIND(Action);
        BIND(SetSpeed);
        BIND(DeviceSwitch);
        BIND(SetPreset);
        BIND(CallPreset);
        BIND(Reset);
        BIND(SelfCheck);
        BIND(GetCaps);
        BIND(ExtendOp);
        BIND(Destroy);
#undef BIND
        x_.Destroy();
    }

    void TearDown() override {
        // TearDown also runs after a fatal failure in SetUp. If the library did not load, Destroy
        // was never bound and is still null.
        if (x_.Destroy != nullptr) {
            x_.Destroy();
        }
    }

    // The buffer starts zeroed, so a call that writes nothing yields an empty string.
    std::string MoveText(int32_t direction) {
        Buffer buffer{};
        x_.Move(direction, buffer.data(), 0);
        return buffer.data();
    }

    // True when none of the command functions writes to the buffer.
    bool NothingWritten() {
        // Direction 0, action 2 and preset 1 are all valid, so an untouched buffer points to a
        // missing instance and not to a refused command.
        const Buffer before = Untouched();
        Buffer buffer = before;
        x_.Move(0, buffer.data(), 0);
        x_.Action(2, 0, buffer.data(), 0);
        x_.SetPreset(1, buffer.data(), 0);
        x_.CallPreset(1, buffer.data(), 0);
        x_.Reset(1, buffer.data(), 0);
        return buffer == before;
    }

    platform::DynamicLibrary library_;
    Exports x_;
};

// Copies entries up to the null pointer, which is the only mark of the list's end.
std::vector<std::string> Entries(const char* const* list) {
    std::vector<std::string> entries;
    for (; *list != nullptr; ++list) {
        entries.emplace_back(*list);
    }
    return entries;
}

TEST_F(PanvexLibraryTest, ListsKeepTheirOrderAndEndWithNull) {
    EXPECT_EQ(Entries(x_.GetSupportProtocols()), (std::vector<std::string>{"PELCO-P", "PELCO-D", "MIKAMI"}));
    EXPECT_EQ(Entries(x_.GetSpeedDomeType()),
              (std::vector<std::string>{"DXR-418", "DXR-416", "KVL 507MX", "WB_RT311", "Tarvik", "DXR-412"}));
}

TEST_F(PanvexLibraryTest, HostSequenceWritesTheCommandText) {
    // The client's order: Destroy, create from the list, settings, commands.
    x_.Destroy();
    EXPECT_NE(x_.CreatePTZInstance(x_.GetSupportProtocols()[1]), 0);
    x_.SetPTZSettings(0, 1, 0, &kSettings);
    // Address 01, command 04 and pan speed 1f add up to 24, the checksum in the last byte.
    EXPECT_EQ(MoveText(1), "ptzcmd&baud=9600n81&cmd=0xff0100041f0024");

    Buffer buffer{};
    x_.CallPreset(5, buffer.data(), 0);
    EXPECT_STREQ(buffer.data(), "ptzcmd&baud=9600n81&cmd=0xff01000700050d");
    x_.Action(1, 1, buffer.data(), 0);
    EXPECT_STREQ(buffer.data(), "ptzcmd&baud=9600n81&cmd=0xff010020000021");

    // No Destroy is needed before switching protocol, but the settings must be sent again.
    EXPECT_NE(x_.CreatePTZInstance("PELCO-P"), 0);
    x_.SetPTZSettings(0, 1, 0, &kSettings);
    x_.CallPreset(5, buffer.data(), 0);
    EXPECT_STREQ(buffer.data(), "ptzcmd&baud=9600n81&cmd=0xa00000070005af0d");
    x_.SetPreset(5, buffer.data(), 0);
    EXPECT_STREQ(buffer.data(), "ptzcmd&baud=9600n81&cmd=0xa00000030005af09");
    x_.Reset(5, buffer.data(), 0);
    EXPECT_STREQ(buffer.data(), "ptzcmd&baud=9600n81&cmd=0xa00000050005af0f");
}

TEST_F(PanvexLibraryTest, NewInstanceReplacesTheOldOneWithItsDefaults) {
    ASSERT_NE(x_.CreatePTZInstance("PELCO-P"), 0);
    const ptz::PtzSerialSettings odd{19200, 7, 1, 2};
    x_.SetPTZSettings(0, 5, 0, &odd);
    x_.SetSpeed(0, 63);
    // Pelco-P sends address 5 as 04 and speed 63 as 3f. The last byte is the XOR of the seven
    // before it: a0, 04, 00, 04, 3f, 00 and af give 30.
    EXPECT_EQ(MoveText(1), "ptzcmd&baud=19200o72&cmd=0xa00400043f00af30");

    ASSERT_NE(x_.CreatePTZInstance("PELCO-D"), 0);
    EXPECT_EQ(MoveText(1), "ptzcmd&baud=4800n81&cmd=0xff0000041f0023");
}

TEST_F(PanvexLibraryTest, UnknownProtocolKeepsTheCurrentInstance) {
    ASSERT_NE(x_.CreatePTZInstance("PELCO-D"), 0);
    x_.SetPTZSettings(0, 1, 0, &kSettings);
    for (const char* name : {"pelco-d", "MIKAMI", "PELCO-D ", ""}) {
        SCOPED_TRACE(name);
        // The result is nonzero for unknown names too, so it does not prove that a new instance
        // was made. The text from Move does: address 01 and 9600n81 are still those set before the
        // loop.
        EXPECT_NE(x_.CreatePTZInstance(name), 0);
        EXPECT_EQ(MoveText(0), "ptzcmd&baud=9600n81&cmd=0xff010000000001");
    }
    EXPECT_NE(x_.CreatePTZInstance(nullptr), 0);
    EXPECT_EQ(MoveText(0), "ptzcmd&baud=9600n81&cmd=0xff010000000001");
}

TEST_F(PanvexLibraryTest, WithoutAnInstanceNothingIsWritten) {
    EXPECT_TRUE(NothingWritten());
    EXPECT_NE(x_.CreatePTZInstance("MIKAMI"), 0);
    // MIKAMI is in the protocol list, yet creating it leaves no instance behind.
    EXPECT_TRUE(NothingWritten());
    // Settings and speeds without an instance are dropped, not kept for later.
    x_.SetPTZSettings(0, 9, 0, &kSettings);
    x_.SetSpeed(0, 63);
    ASSERT_NE(x_.CreatePTZInstance("PELCO-D"), 0);
    EXPECT_EQ(MoveText(1), "ptzcmd&baud=4800n81&cmd=0xff0000041f0023");
    x_.Destroy();
    EXPECT_TRUE(NothingWritten());
}

TEST_F(PanvexLibraryTest, InvalidCommandsLeaveTheBufferUntouched) {
    ASSERT_NE(x_.CreatePTZInstance("PELCO-D"), 0);
    x_.SetPTZSettings(0, 1, 0, &kSettings);
    const Buffer before = Untouched();
    Buffer buffer = before;
    x_.Move(9, buffer.data(), 0);
    x_.Move(-1, buffer.data(), 0);
    for (int32_t action : {0, 5, 6, 11}) {
        x_.Action(action, 1, buffer.data(), 0);
    }
    EXPECT_EQ(buffer, before);

    // Only the text and its terminator are written.
    x_.Move(0, buffer.data(), 0);
    const std::string text = "ptzcmd&baud=9600n81&cmd=0xff010000000001";
    EXPECT_EQ(std::string(buffer.data()), text);
    // The terminator sits at text.size(), so the byte after it is the first that must still hold
    // the pattern.
    EXPECT_EQ(buffer[text.size() + 1], '#');
}

TEST_F(PanvexLibraryTest, NullPointersAreIgnored) {
    ASSERT_NE(x_.CreatePTZInstance("PELCO-D"), 0);
    x_.SetPTZSettings(0, 1, 0, &kSettings);
    // Address 7 must not get through either: the final check still expects 01, so a null settings
    // pointer drops the whole call.
    x_.SetPTZSettings(0, 7, 3, nullptr);
    x_.Move(1, nullptr, 0);
    x_.Action(1, 1, nullptr, 0);
    x_.SetPreset(1, nullptr, 0);
    x_.CallPreset(1, nullptr, 0);
    x_.Reset(1, nullptr, 0);
    EXPECT_EQ(MoveText(0), "ptzcmd&baud=9600n81&cmd=0xff010000000001");
}

TEST_F(PanvexLibraryTest, SpeedsAndInertExports) {
    ASSERT_NE(x_.CreatePTZInstance("PELCO-D"), 0);
    x_.SetPTZSettings(0, 1, 0, &kSettings);
    x_.SetSpeed(5, 10);
    x_.SetSpeed(2, 10);
    x_.DeviceSwitch(1, 2, 3, 4);
    x_.SelfCheck(1, 2);
    x_.GetCaps(1, 2);
    x_.ExtendOp(1, 2);
    // Left and up sends both speeds, so 1f1f shows that slots 5 and 2 and the four calls above
    // changed neither.
    EXPECT_EQ(MoveText(5), "ptzcmd&baud=9600n81&cmd=0xff01000c1f1f4b");
    x_.SetSpeed(0, 63);
    x_.SetSpeed(1, 1);
    // Slot 0 is pan (63 is 3f) and slot 1 is tilt: 01 + 0c + 3f + 01 = 4d.
    EXPECT_EQ(MoveText(5), "ptzcmd&baud=9600n81&cmd=0xff01000c3f014d");
    // Settings leave the speeds as they are.
    x_.SetPTZSettings(0, 1, 0, &kSettings);
    EXPECT_EQ(MoveText(5), "ptzcmd&baud=9600n81&cmd=0xff01000c3f014d");
}

// Hosts may call from several threads; the instance must never be freed under
// a command. Run under the sanitizers, a missing lock shows as a race or a
// use after free.
TEST_F(PanvexLibraryTest, ConcurrentCallersShareOneInstanceSafely) {
    std::atomic<int> badTexts{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([this, t, &badTexts] {
            for (int i = 0; i < 500; ++i) {
                // Even and odd threads keep swapping the protocol, so a text may come from another
                // thread's instance. That is why the loop checks the prefix and no exact frame.
                x_.CreatePTZInstance(t % 2 == 0 ? "PELCO-D" : "PELCO-P");
                x_.SetPTZSettings(0, 1, t, &kSettings);
                x_.SetSpeed(0, i);
                Buffer buffer{};
                x_.Move(i % 9, buffer.data(), 0);
                x_.Action(7, 0, buffer.data(), 0);
                const std::string text = buffer.data();
                // Empty is a valid outcome: another thread may have destroyed the instance before
                // both commands ran.
                if (!text.empty() && text.rfind("ptzcmd&baud=", 0) != 0) {
                    ++badTexts;
                }
                if (i % 7 == 0) {
                    x_.Destroy();
                }
            }
        });
    }
    // All threads must finish before the count is read and before TearDown calls Destroy.
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(badTexts.load(), 0);
}

}  // namespace
