// Command lines of both protocols, checked byte for byte against frames
// worked out by hand from the published Pelco-D and Pelco-P layouts.

#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <optional>
#include <string>

#include "ptz/PelcoDProtocol.h"
#include "ptz/PelcoPProtocol.h"

namespace {

using ptz::CommandText;
using ptz::CPtzProtocol;
using ptz::PtzSerialSettings;

// Feeds a table of cases straight to the Pelco-D and Pelco-P classes and compares the whole
// command text. For each row the test builds a new protocol object, applies settings and a speed
// where the row asks for them, lets Command make the one call named by op, and matches the result
// against header plus frame, or against no value at all. Rows share no state, so their order is
// free. They lean on the defaults in Case, so changing a default changes what every row that omits
// the field tests.
enum class Protocol { D, P };
// The test compares with D alone and builds the Pelco-P class for any other value, so a third
// protocol would need its own branch there as well as a name here.
constexpr Protocol D = Protocol::D;
constexpr Protocol P = Protocol::P;
// One value for each protocol method whose returned text is checked. SetPTZSettings and SetSpeed
// are not among them because they only prepare the object; configured and speedWhich control those
// two. A new value also needs a case in Command.
enum class Op { Move, Action, SetPreset, CallPreset, Reset };

// Unless a row says otherwise: address 1, dome type 0, 9600 baud 8N1, speeds 31.
struct Case {
    // Goes into the failure trace, so it should tell rows apart. The rows use designated
    // initializers, which C++ requires in declaration order: moving a field in this struct means
    // reordering it in the rows that name it.
    const char* name;
    Protocol protocol;
    Op op;
    // A direction for Move, an action number for Action and a preset number for the other three.
    // Directions 0 to 8 give text, while 9 and -1 give none. Actions 1 to 4 and 7 to 10 give text,
    // while 0, 5, 6 and 11 give none. The serial rows leave it out and so send direction 0, a
    // stop.
    int32_t arg = 0;
    // Only Action receives it. For zoom, 1 selects tele and the other values tried, 0 and 2, both
    // select wide, so it is compared with 1 and not just tested for nonzero.
    int32_t parameter = 0;
    // Hex digits that follow the header: 14 for the seven bytes of Pelco-D, 16 for the eight of
    // Pelco-P. There is no default member value, but a row that omits it gets nullptr and would
    // then expect no text, so every row should state it.
    const char* frame;  // nullptr: the call writes nothing
    // Pelco-D sends the low byte as it is, so 257 (hex 101) goes out as 01. Pelco-P sends the low
    // byte of address minus 1: 1 becomes 00 and 0 becomes ff. INT32_MIN must also give ff,
    // although subtracting 1 from it does not fit in a signed 32-bit value.
    int32_t address = 1;
    // Selects the frames for cruise start and stop, actions 7 and 8. Several are preset calls:
    // Pelco-D with dome 0 starts with command 07 and number 62, the same command byte as
    // CallPreset. The protocols do not share one table: dome 4 starts with number 20 in Pelco-D
    // but 63 in Pelco-P. Outside 0 to 5, Pelco-D sends a stop frame for both actions, while
    // Pelco-P starts with 46, as for dome 5, and stops with a stop frame.
    int32_t dome = 0;
    // Baud, data bits, parity and stop code. Parity 1 prints o, 2 prints e, and the others tried
    // (0, 7 and -1) print n. Stop code 2 prints 2, while 0, 1 and INT32_MAX print 1. Baud and data
    // bits are printed as given, with no range check.
    PtzSerialSettings serial{9600, 8, 0, 0};
    // Must agree with serial, since the test does not derive one from the other. {4800, 8, 2, 2}
    // needs baud=4800e82, for example. The widest line puts the longest 32-bit number, 11
    // characters with its sign, in both numeric places to try the text's capacity.
    const char* header = "ptzcmd&baud=9600n81&cmd=0x";
    // The marker cannot be -1, because -1 is itself a slot under test that must be ignored.
    int32_t speedWhich = -100;  // -100: SetSpeed is not called
    // Only the low byte reaches the frame: 300 is hex 12c and goes out as 2c. The value is not
    // clamped.
    int32_t speedValue = 0;
    // Without settings, both protocols put 00 in the address byte. For Pelco-P that differs from
    // setting address 0, which sends ff, so the unconfigured state needs rows of its own.
    bool configured = true;  // false: no SetPTZSettings after creation
};

// The last byte is a checksum and must be worked out again whenever another byte of a row changes.
// Pelco-D adds the bytes after ff, modulo 256: for left and up, 01 + 00 + 0c + 1f + 1f = 4b.
// Pelco-P XORs all the bytes before it, a0 and af included: for left, a0 ^ 04 ^ 1f ^ af = 14.
// Diagonals combine the bits of two directions, 04 | 08 = 0c, and a speed byte stays 00 when its
// axis does not move.
const Case kCases[] = {
    // Moves are the same for both protocols.
    {.name = "D move stop", .protocol = D, .op = Op::Move, .arg = 0, .frame = "ff010000000001"},
    {.name = "D move left", .protocol = D, .op = Op::Move, .arg = 1, .frame = "ff0100041f0024"},
    {.name = "D move right", .protocol = D, .op = Op::Move, .arg = 2, .frame = "ff0100021f0022"},
    {.name = "D move up", .protocol = D, .op = Op::Move, .arg = 3, .frame = "ff010008001f28"},
    {.name = "D move down", .protocol = D, .op = Op::Move, .arg = 4, .frame = "ff010010001f30"},
    {.name = "D move left and up", .protocol = D, .op = Op::Move, .arg = 5, .frame = "ff01000c1f1f4b"},
    {.name = "D move left and down", .protocol = D, .op = Op::Move, .arg = 6, .frame = "ff0100141f1f53"},
    {.name = "D move right and up", .protocol = D, .op = Op::Move, .arg = 7, .frame = "ff01000a1f1f49"},
    {.name = "D move right and down", .protocol = D, .op = Op::Move, .arg = 8, .frame = "ff0100121f1f51"},
    {.name = "P move stop", .protocol = P, .op = Op::Move, .arg = 0, .frame = "a00000000000af0f"},
    {.name = "P move left", .protocol = P, .op = Op::Move, .arg = 1, .frame = "a00000041f00af14"},
    {.name = "P move up", .protocol = P, .op = Op::Move, .arg = 3, .frame = "a0000008001faf18"},
    {.name = "P move right and down", .protocol = P, .op = Op::Move, .arg = 8, .frame = "a00000121f1faf1d"},
    {.name = "D move 9", .protocol = D, .op = Op::Move, .arg = 9, .frame = nullptr},
    {.name = "P move -1", .protocol = P, .op = Op::Move, .arg = -1, .frame = nullptr},
    // Presets; only the low byte of the number is sent.
    {.name = "D set preset 5", .protocol = D, .op = Op::SetPreset, .arg = 5, .frame = "ff010003000509"},
    {.name = "D go to preset 5", .protocol = D, .op = Op::CallPreset, .arg = 5, .frame = "ff01000700050d"},
    {.name = "D clear preset 5", .protocol = D, .op = Op::Reset, .arg = 5, .frame = "ff01000500050b"},
    {.name = "D go to preset 300", .protocol = D, .op = Op::CallPreset, .arg = 300, .frame = "ff010007002c34"},
    {.name = "P set preset 5", .protocol = P, .op = Op::SetPreset, .arg = 5, .frame = "a00000030005af09"},
    {.name = "P go to preset 5", .protocol = P, .op = Op::CallPreset, .arg = 5, .frame = "a00000070005af0d"},
    {.name = "P clear preset 5", .protocol = P, .op = Op::Reset, .arg = 5, .frame = "a00000050005af0f"},
    {.name = "P go to preset 300", .protocol = P, .op = Op::CallPreset, .arg = 300, .frame = "a0000007002caf24"},
    // Lens actions.
    {.name = "D zoom tele", .protocol = D, .op = Op::Action, .arg = 1, .parameter = 1, .frame = "ff010020000021"},
    {.name = "D zoom wide", .protocol = D, .op = Op::Action, .arg = 1, .parameter = 0, .frame = "ff010040000041"},
    {.name = "D zoom, parameter 2 is wide", .protocol = D, .op = Op::Action, .arg = 1, .parameter = 2, .frame = "ff010040000041"},
    {.name = "D zoom stop", .protocol = D, .op = Op::Action, .arg = 2, .parameter = 0, .frame = "ff010000000001"},
    {.name = "D focus far", .protocol = D, .op = Op::Action, .arg = 3, .parameter = 1, .frame = "ff010080000081"},
    {.name = "D focus near", .protocol = D, .op = Op::Action, .arg = 3, .parameter = 0, .frame = "ff010100000002"},
    {.name = "D focus stop", .protocol = D, .op = Op::Action, .arg = 4, .parameter = 1, .frame = "ff010000000001"},
    {.name = "D iris, parameter 1", .protocol = D, .op = Op::Action, .arg = 9, .parameter = 1, .frame = "ff010400000005"},
    {.name = "D iris, parameter 0", .protocol = D, .op = Op::Action, .arg = 9, .parameter = 0, .frame = "ff010200000003"},
    {.name = "D iris stop", .protocol = D, .op = Op::Action, .arg = 10, .parameter = 0, .frame = "ff010000000001"},
    {.name = "D action 0", .protocol = D, .op = Op::Action, .arg = 0, .parameter = 0, .frame = nullptr},
    {.name = "D action 5", .protocol = D, .op = Op::Action, .arg = 5, .parameter = 0, .frame = nullptr},
    {.name = "D action 6", .protocol = D, .op = Op::Action, .arg = 6, .parameter = 0, .frame = nullptr},
    {.name = "D action 11", .protocol = D, .op = Op::Action, .arg = 11, .parameter = 0, .frame = nullptr},
    {.name = "P zoom tele", .protocol = P, .op = Op::Action, .arg = 1, .parameter = 1, .frame = "a00000200000af2f"},
    {.name = "P zoom wide", .protocol = P, .op = Op::Action, .arg = 1, .parameter = 0, .frame = "a00000400000af4f"},
    {.name = "P zoom, parameter 2 is wide", .protocol = P, .op = Op::Action, .arg = 1, .parameter = 2, .frame = "a00000400000af4f"},
    {.name = "P zoom stop", .protocol = P, .op = Op::Action, .arg = 2, .parameter = 0, .frame = "a00000000000af0f"},
    {.name = "P focus far", .protocol = P, .op = Op::Action, .arg = 3, .parameter = 1, .frame = "a00001000000af0e"},
    {.name = "P focus near", .protocol = P, .op = Op::Action, .arg = 3, .parameter = 0, .frame = "a00002000000af0d"},
    {.name = "P focus stop", .protocol = P, .op = Op::Action, .arg = 4, .parameter = 1, .frame = "a00000000000af0f"},
    {.name = "P iris, parameter 1", .protocol = P, .op = Op::Action, .arg = 9, .parameter = 1, .frame = "a00004000000af0b"},
    {.name = "P iris, parameter 0", .protocol = P, .op = Op::Action, .arg = 9, .parameter = 0, .frame = "a00008000000af07"},
    {.name = "P iris stop", .protocol = P, .op = Op::Action, .arg = 10, .parameter = 0, .frame = "a00000000000af0f"},
    {.name = "P action 0", .protocol = P, .op = Op::Action, .arg = 0, .parameter = 0, .frame = nullptr},
    {.name = "P action 5", .protocol = P, .op = Op::Action, .arg = 5, .parameter = 0, .frame = nullptr},
    {.name = "P action 6", .protocol = P, .op = Op::Action, .arg = 6, .parameter = 0, .frame = nullptr},
    {.name = "P action 11", .protocol = P, .op = Op::Action, .arg = 11, .parameter = 0, .frame = nullptr},
    // Cruise by dome type; -1 and 6 are outside the dome list.
    {.name = "D cruise start, dome 0", .protocol = D, .op = Op::Action, .arg = 7, .parameter = 0, .frame = "ff01000700626a", .dome = 0},
    {.name = "D cruise stop, dome 0", .protocol = D, .op = Op::Action, .arg = 8, .parameter = 0, .frame = "ff010021000022", .dome = 0},
    {.name = "D cruise start, dome 1", .protocol = D, .op = Op::Action, .arg = 7, .parameter = 0, .frame = "ff01000700525a", .dome = 1},
    {.name = "D cruise stop, dome 1", .protocol = D, .op = Op::Action, .arg = 8, .parameter = 0, .frame = "ff010021000022", .dome = 1},
    {.name = "D cruise start, dome 2", .protocol = D, .op = Op::Action, .arg = 7, .parameter = 0, .frame = "ff01000700636b", .dome = 2},
    {.name = "D cruise stop, dome 2", .protocol = D, .op = Op::Action, .arg = 8, .parameter = 0, .frame = "ff010000000001", .dome = 2},
    {.name = "D cruise start, dome 3", .protocol = D, .op = Op::Action, .arg = 7, .parameter = 0, .frame = "ff010023000024", .dome = 3},
    {.name = "D cruise stop, dome 3", .protocol = D, .op = Op::Action, .arg = 8, .parameter = 0, .frame = "ff010000000001", .dome = 3},
    {.name = "D cruise start, dome 4", .protocol = D, .op = Op::Action, .arg = 7, .parameter = 0, .frame = "ff010007002028", .dome = 4},
    {.name = "D cruise stop, dome 4", .protocol = D, .op = Op::Action, .arg = 8, .parameter = 0, .frame = "ff010000000001", .dome = 4},
    {.name = "D cruise start, dome 5", .protocol = D, .op = Op::Action, .arg = 7, .parameter = 0, .frame = "ff01000700464e", .dome = 5},
    {.name = "D cruise stop, dome 5", .protocol = D, .op = Op::Action, .arg = 8, .parameter = 0, .frame = "ff010007006068", .dome = 5},
    {.name = "D cruise start, dome 6", .protocol = D, .op = Op::Action, .arg = 7, .parameter = 0, .frame = "ff010000000001", .dome = 6},
    {.name = "D cruise stop, dome 6", .protocol = D, .op = Op::Action, .arg = 8, .parameter = 0, .frame = "ff010000000001", .dome = 6},
    {.name = "D cruise start, dome -1", .protocol = D, .op = Op::Action, .arg = 7, .parameter = 0, .frame = "ff010000000001", .dome = -1},
    {.name = "D cruise stop, dome -1", .protocol = D, .op = Op::Action, .arg = 8, .parameter = 0, .frame = "ff010000000001", .dome = -1},
    {.name = "P cruise start, dome 0", .protocol = P, .op = Op::Action, .arg = 7, .parameter = 0, .frame = "a00000070062af6a", .dome = 0},
    {.name = "P cruise stop, dome 0", .protocol = P, .op = Op::Action, .arg = 8, .parameter = 0, .frame = "a00000210000af2e", .dome = 0},
    {.name = "P cruise start, dome 1", .protocol = P, .op = Op::Action, .arg = 7, .parameter = 0, .frame = "a00000070052af5a", .dome = 1},
    {.name = "P cruise stop, dome 1", .protocol = P, .op = Op::Action, .arg = 8, .parameter = 0, .frame = "a00000210000af2e", .dome = 1},
    {.name = "P cruise start, dome 2", .protocol = P, .op = Op::Action, .arg = 7, .parameter = 0, .frame = "a00000070063af6b", .dome = 2},
    {.name = "P cruise stop, dome 2", .protocol = P, .op = Op::Action, .arg = 8, .parameter = 0, .frame = "a00000000000af0f", .dome = 2},
    {.name = "P cruise start, dome 3", .protocol = P, .op = Op::Action, .arg = 7, .parameter = 0, .frame = "a00000230000af2c", .dome = 3},
    {.name = "P cruise stop, dome 3", .protocol = P, .op = Op::Action, .arg = 8, .parameter = 0, .frame = "a00000000000af0f", .dome = 3},
    {.name = "P cruise start, dome 4", .protocol = P, .op = Op::Action, .arg = 7, .parameter = 0, .frame = "a00000070063af6b", .dome = 4},
    {.name = "P cruise stop, dome 4", .protocol = P, .op = Op::Action, .arg = 8, .parameter = 0, .frame = "a00000000000af0f", .dome = 4},
    {.name = "P cruise start, dome 5", .protocol = P, .op = Op::Action, .arg = 7, .parameter = 0, .frame = "a00000070046af4e", .dome = 5},
    {.name = "P cruise stop, dome 5", .protocol = P, .op = Op::Action, .arg = 8, .parameter = 0, .frame = "a00000000000af0f", .dome = 5},
    {.name = "P cruise start, dome 6", .protocol = P, .op = Op::Action, .arg = 7, .parameter = 0, .frame = "a00000070046af4e", .dome = 6},
    {.name = "P cruise stop, dome 6", .protocol = P, .op = Op::Action, .arg = 8, .parameter = 0, .frame = "a00000000000af0f", .dome = 6},
    {.name = "P cruise start, dome -1", .protocol = P, .op = Op::Action, .arg = 7, .parameter = 0, .frame = "a00000070046af4e", .dome = -1},
    {.name = "P cruise stop, dome -1", .protocol = P, .op = Op::Action, .arg = 8, .parameter = 0, .frame = "a00000000000af0f", .dome = -1},
    // Addresses: Pelco-P counts from 0 on the wire; only the low byte is sent.
    {.name = "D address 2 right and down", .protocol = D, .op = Op::Move, .arg = 8, .frame = "ff0200121f1f52", .address = 2},
    {.name = "P address 0 wraps to ff", .protocol = P, .op = Op::Move, .arg = 0, .frame = "a0ff00000000aff0", .address = 0},
    {.name = "D address 257 sends 01", .protocol = D, .op = Op::Move, .arg = 0, .frame = "ff010000000001", .address = 257},
    {.name = "P address INT32_MIN", .protocol = P, .op = Op::Move, .arg = 0, .frame = "a0ff00000000aff0", .address = INT32_MIN},
    // Speeds: slot 0 pan, 1 tilt, any other slot changes nothing.
    {.name = "D pan speed 63 left", .protocol = D, .op = Op::Move, .arg = 1, .frame = "ff0100043f0044", .speedWhich = 0, .speedValue = 63},
    {.name = "D pan speed 63 up keeps tilt", .protocol = D, .op = Op::Move, .arg = 3, .frame = "ff010008001f28", .speedWhich = 0, .speedValue = 63},
    {.name = "P tilt speed 63 down", .protocol = P, .op = Op::Move, .arg = 4, .frame = "a0000010003faf20", .speedWhich = 1, .speedValue = 63},
    {.name = "D pan speed 300 sent as 2c", .protocol = D, .op = Op::Move, .arg = 2, .frame = "ff0100022c002f", .speedWhich = 0, .speedValue = 300},
    {.name = "D speed slot 2 ignored", .protocol = D, .op = Op::Move, .arg = 5, .frame = "ff01000c1f1f4b", .speedWhich = 2, .speedValue = 63},
    {.name = "D speed slot 4 ignored", .protocol = D, .op = Op::Move, .arg = 5, .frame = "ff01000c1f1f4b", .speedWhich = 4, .speedValue = 63},
    {.name = "D speed slot 5 ignored", .protocol = D, .op = Op::Move, .arg = 5, .frame = "ff01000c1f1f4b", .speedWhich = 5, .speedValue = 63},
    {.name = "D speed slot -1 ignored", .protocol = D, .op = Op::Move, .arg = 5, .frame = "ff01000c1f1f4b", .speedWhich = -1, .speedValue = 63},
    // The serial half of the text.
    {.name = "D 4800 even 8 two stop bits", .protocol = D, .op = Op::Move, .frame = "ff010000000001",
     .serial = {4800, 8, 2, 2}, .header = "ptzcmd&baud=4800e82&cmd=0x"},
    {.name = "P odd parity 7 data bits", .protocol = P, .op = Op::Move, .frame = "a00000000000af0f",
     .serial = {19200, 7, 1, 0}, .header = "ptzcmd&baud=19200o71&cmd=0x"},
    {.name = "D parity 7 is none, stop 1 is one", .protocol = D, .op = Op::Move, .frame = "ff010000000001",
     .serial = {2400, 8, 7, 1}, .header = "ptzcmd&baud=2400n81&cmd=0x"},
    {.name = "P widest line", .protocol = P, .op = Op::Move, .frame = "a00000000000af0f",
     .serial = {INT32_MIN, INT32_MIN, -1, INT32_MAX}, .header = "ptzcmd&baud=-2147483648n-21474836481&cmd=0x"},
    // A new instance before any settings: 4800 8N1 and address 0.
    {.name = "D new instance", .protocol = D, .op = Op::Move, .arg = 1, .frame = "ff0000041f0023",
     .header = "ptzcmd&baud=4800n81&cmd=0x", .configured = false},
    {.name = "P new instance", .protocol = P, .op = Op::Move, .arg = 1, .frame = "a00000041f00af14",
     .header = "ptzcmd&baud=4800n81&cmd=0x", .configured = false},
};

// Turns a row into one call on the protocol. The reference is const, so settings and speed have to
// be applied before this point. An empty optional is a real result here, meaning the protocol has
// no frame for the arguments, and it is passed on for the caller to compare.
std::optional<CommandText> Command(const CPtzProtocol& protocol, const Case& c) {
    // With no default label, compilers that check switches over enums can warn when a new Op has
    // no case.
    switch (c.op) {
        case Op::Move: return protocol.Move(c.arg);
        case Op::Action: return protocol.Action(c.arg, c.parameter);
        case Op::SetPreset: return protocol.SetPreset(c.arg);
        case Op::CallPreset: return protocol.CallPreset(c.arg);
        case Op::Reset: return protocol.Reset(c.arg);
    }
    // Reached only for a value outside the five names. The test would take it for a command
    // without text, so a row with a null frame would pass.
    return std::nullopt;
}

TEST(PelcoFrameTest, CommandLinesMatchTheFrameTables) {
    // One test covers the whole table. A failed EXPECT lets the loop go on to the next row, so a
    // single run can report several wrong frames.
    for (const Case& c : kCases) {
        // Lasts until the end of this pass and adds the row's name to failures reported within it;
        // without it they would show only the texts, not the row.
        SCOPED_TRACE(c.name);
        // Created anew for each row, so that an address, dome or speed from one row cannot leak
        // into the next and the unconfigured rows see true defaults.
        std::unique_ptr<CPtzProtocol> protocol;
        if (c.protocol == D) {
            protocol = std::make_unique<ptz::CPelcoDProtocol>();
        } else {
            protocol = std::make_unique<ptz::CPelcoPProtocol>();
        }
        // Skipping the call is the only way to see the built-in defaults; passing zeros would
        // replace them.
        if (c.configured) {
            protocol->SetPTZSettings(c.address, c.dome, c.serial);
        }
        // The speeds need not be in a settings call: a row without one relies on the initial 31,
        // hex 1f, for pan and tilt.
        if (c.speedWhich != -100) {
            protocol->SetSpeed(c.speedWhich, c.speedValue);
        }
        const std::optional<CommandText> text = Command(*protocol, c);
        if (c.frame == nullptr) {
            // The streamed message is evaluated only when the check fails, which is when text
            // holds a value, so the dereference never meets an empty optional.
            EXPECT_FALSE(text.has_value()) << text->data();
        } else {
            // Fatal on purpose of the next line, which dereferences text. A failure here ends the
            // whole test, and the rows after this one are not run.
            ASSERT_TRUE(text.has_value());
            // Both sides become std::string so that characters are compared and not pointers. The
            // left side is read up to its terminator, so extra or missing digits fail as well as
            // wrong ones.
            EXPECT_EQ(std::string(text->data()), std::string(c.header) + c.frame);
        }
    }
}

}  // namespace
