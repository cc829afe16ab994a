// The dispatch table, the Invoke checks and conversions, and the parsing of
// Source texts: plain code, no window.

#include "platform/SettingsStore.h"
#include "player/ShownPart.h"
#include "player/StreamSourceFactory.h"
#include "player/VidrelDispatch.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <unistd.h>

using namespace player;

// The set catches a repeated dispid: insert reports false in its second field for an id already
// held, and the failure names the member. Each entry counts as either a method or a property, so
// 86 and 63 together fix the table at 149 entries.
TEST(VidrelDispatchTest, TableHoldsEveryMemberOnceWithItsDeclaredTypes) {
    std::set<int> ids;
    int methods = 0, properties = 0;
    for (const DispMember& m : DispMembers()) {
        EXPECT_TRUE(ids.insert(m.dispid).second) << m.name;
        (m.kind == DispKind::Method ? methods : properties)++;
        if (m.kind == DispKind::Property) {
            EXPECT_EQ(m.ArgCount(), 0) << m.name;
        }
        // Every letter in args must map to a real type. A letter that maps to Empty fails here,
        // before a host could pass an argument for it.
        for (int i = 0; i < m.ArgCount(); ++i) EXPECT_NE(TypeOfCode(m.args[i]), VarType::Empty) << m.name;
    }
    EXPECT_EQ(methods, 86);
    EXPECT_EQ(properties, 63);
    // Gaps in the numbering. A lookup of such an id gives a null pointer, and PrepareInvoke
    // answers NotFound, as the case for 33 shows further down.
    for (int unused : {33, 34, 40, 53, 67}) EXPECT_EQ(FindMember(unused), nullptr);
    EXPECT_EQ(DispEvents().size(), 19u);

    // Spot checks against the declared signatures hosts bind to.
    const DispMember* snap = FindMemberByName("SnapShot");
    // Stops the test here, since the next lines read through the pointer.
    ASSERT_NE(snap, nullptr);
    EXPECT_EQ(snap->dispid, 14);
    // One letter per argument in call order: "iiis" is three I4 values and a text, which is how
    // the host test calls 14.
    EXPECT_STREQ(snap->args, "iiis");
    EXPECT_EQ(FindMember(111)->ArgCount(), 7);  // ShowOSD2
    EXPECT_EQ(FindMember(61)->returns, 'v');    // FullScreen: declared I4, returns nothing
    EXPECT_EQ(FindMember(61)->declared, 'i');
    EXPECT_EQ(FindMember(136)->returns, 'B');   // SetSelectAdapter
    EXPECT_EQ(FindMember(146)->returns, 'B');   // SearchFile
    EXPECT_EQ(FindMember(31)->returns, 'B');    // UseRGB
    EXPECT_STREQ(FindMember(46)->args, "ooo");  // GetOcxInfo
    EXPECT_STREQ(FindEvent(4)->name, "LButtonDown");
    EXPECT_STREQ(FindEvent(19)->name, "SearchFileFound");
}

// Each case runs one value through CoerceVariant. A refusal is judged by the return value alone;
// the out value is compared only where the conversion is expected to work.
TEST(VidrelDispatchTest, ArgumentsAreConvertedOrRefusedAsTheAutomationLayerDoes) {
    struct Case {
        Variant in;
        VarType want;
        bool ok;
        Variant out;
    };
    // The limits come in pairs. 0x80000000 is 2147483648, one more than an I4 holds, so it is
    // refused, and 70000 is refused for UI2 while 65535 just fits. A text must be a number as a
    // whole: blanks around 42 are accepted, but trailing letters or no text at all are not. An
    // empty Variant differs from an empty text, as it turns into 0 or "". Bool true becomes -1,
    // not 1.
    const Case cases[] = {
        {Variant::I4(-1), VarType::I4, true, Variant::I4(-1)},
        {Variant::UI4(7), VarType::I4, true, Variant::I4(7)},
        {Variant::UI4(0x80000000u), VarType::I4, false, {}},
        {Variant::I4(-1), VarType::UI4, false, {}},
        {Variant::I4(70000), VarType::UI2, false, {}},
        {Variant::I4(65535), VarType::UI2, true, Variant::UI2(65535)},
        {Variant::R4(2.5f), VarType::I4, true, Variant::I4(2)},  // half to even
        {Variant::R4(3.5f), VarType::I4, true, Variant::I4(4)},
        {Variant::Text(" 42 "), VarType::I4, true, Variant::I4(42)},
        {Variant::Text("12abc"), VarType::I4, false, {}},
        {Variant::Text(""), VarType::I4, false, {}},
        {Variant::I4(5), VarType::Text, true, Variant::Text("5")},
        {Variant::Bool(true), VarType::I4, true, Variant::I4(-1)},
        {Variant::I4(3), VarType::Bool, true, Variant::Bool(true)},
        {Variant{}, VarType::I4, true, Variant::I4(0)},
        {Variant{}, VarType::Text, true, Variant::Text("")},
        {Variant::Bytes({1, 2}), VarType::I4, false, {}},
        {Variant::Text("x"), VarType::Bytes, false, {}},
        {Variant::Text("x"), VarType::OutText, false, {}},
        {Variant::I4(1), VarType::R4, true, Variant::R4(1.0f)},
    };
    for (const Case& c : cases) {
        Variant out;
        EXPECT_EQ(CoerceVariant(c.in, c.want, out), c.ok) << FormatVariant(c.in) << " -> " << VarTypeName(c.want);
        if (c.ok) {
            EXPECT_EQ(out, c.out) << FormatVariant(c.in);
        }
    }
}

// Walks through the refusals of PrepareInvoke: unknown member or wrong kind of access, then a
// wrong number of arguments, then an argument that does not convert.
TEST(VidrelDispatchTest, PrepareInvokeChecksMemberKindAndCount) {
    struct Case {
        int dispid;
        InvokeKind kind;
        std::vector<Variant> args;
        DispStatus status;
    };
    // Id 2 is an I4 property, so writing "17" works, "x" is a type mismatch, a write without a
    // value is a bad count and so is a read with one. Id 46 takes three OutText arguments; the
    // count is right here, but the I4 in third place cannot stand in for one.
    const Case cases[] = {
        {33, InvokeKind::Method, {}, DispStatus::NotFound},
        {999, InvokeKind::Get, {}, DispStatus::NotFound},
        {6, InvokeKind::Put, {Variant::I4(1)}, DispStatus::NotFound},     // a method cannot be written
        {1, InvokeKind::Get, {Variant::Text("hi")}, DispStatus::Ok},      // a method called as a get
        {6, InvokeKind::Method, {Variant::I4(1)}, DispStatus::BadCount},
        {9, InvokeKind::Method, {Variant::I4(1)}, DispStatus::BadCount},
        {2, InvokeKind::Put, {Variant::Text("x")}, DispStatus::TypeMismatch},
        {2, InvokeKind::Put, {Variant::Text("17")}, DispStatus::Ok},
        {2, InvokeKind::Put, {}, DispStatus::BadCount},
        {2, InvokeKind::Get, {Variant::I4(1)}, DispStatus::BadCount},
        {2, InvokeKind::Method, {}, DispStatus::Ok},                      // read
        {46, InvokeKind::Method, {Variant::OutText(), Variant::OutText(), Variant::I4(0)}, DispStatus::TypeMismatch},
        {88, InvokeKind::Method, {Variant::Bytes({1}), Variant::I4(1)}, DispStatus::Ok},
    };
    for (const Case& c : cases) {
        InvokeKind kind = c.kind;
        // The cases are const and PrepareInvoke converts the arguments in place, so each call gets
        // its own copy.
        std::vector<Variant> args = c.args;
        const DispMember* member = nullptr;
        EXPECT_EQ(PrepareInvoke(c.dispid, kind, args, member), c.status) << c.dispid;
    }
    // Repeats one accepted case to look at what the call leaves behind: the caller's vector then
    // holds I4 17 in place of the text "17".
    InvokeKind kind = InvokeKind::Put;
    std::vector<Variant> args{Variant::Text("17")};
    const DispMember* member = nullptr;
    ASSERT_EQ(PrepareInvoke(2, kind, args, member), DispStatus::Ok);
    EXPECT_EQ(args[0], Variant::I4(17));
}

TEST(VidrelDispatchTest, SourceTextsParseAsTheControlReadsThem) {
    struct Case {
        const char* text;
        int type;
        const char* host;
        int port;
        const char* path;
        // -1 cannot mark an untouched channel, because the parser itself sets -1 for an http path
        // that names none.
        int channel;  // -2: left as it was
    };
    const Case cases[] = {
        {"http://10.0.0.5", 4, "10.0.0.5", 80, "/vdata.v", -1},
        {"http://10.0.0.5/", 4, "10.0.0.5", 80, "/vdata.v", -1},
        {"http://10.0.0.5:8080/vdata2.v", 4, "10.0.0.5", 8080, "/vdata2.v", 2},
        {"http://10.0.0.5/mdata3.v", 4, "10.0.0.5", 80, "/mdata3.v", 2},
        {"http://10.0.0.5/mdata1.v", 4, "10.0.0.5", 80, "/mdata1.v", 0},
        {"http://10.0.0.5/VDATA1.v", 4, "10.0.0.5", 80, "/VDATA1.v", -1},
        {"http://cam/a:b", 4, "cam", 80, "/a:b", -1},
        {"http://cam:x/y", 4, "cam", 0, "/y", -1},
        {"http://cam:65535", 4, "cam", 65535, "/vdata.v", -1},
        {"http://cam:70000/v", 0, "cam", 4464, "/v", -2},
        {"rmtp://192.168.1.2/ch1.av", 7, "192.168.1.2", 10001, "/ch1.av", -2},
        {"udp://192.168.1.2/x", 3, "192.168.1.2", 0, "/x", -2},
        {"mjpg://cam/nph-mjpeg.cgi?0", 8, "cam", 80, "/nph-mjpeg.cgi?0", -2},
        {"stream://x", 5, "x", 0, "/vdata.v", -2},
        {"mcast://239.1.1.1:5000", 6, "239.1.1.1", 5000, "/vdata.v", -2},
        {"HTTP://cam", 0, "cam", 0, "/vdata.v", -2},
        {"ftp://cam", 0, "cam", 0, "/vdata.v", -2},
        {"D:\\rec\\a.jpeg", 9, "", 0, "", -2},
        {"/rec/a.mjpg", 9, "", 0, "", -2},
        {"/rec/a.jpg", 9, "", 0, "", -2},
        {"D:\\rec\\a.AVI", 1, "", 0, "", -2},
        {"/rec/a.avi", 2, "", 0, "", -2},
        {"/rec/a.av", 1, "", 0, "", -2},
        {"", 0, "", 0, "", -2},
    };
    for (const Case& c : cases) {
        const ParsedSource p = ParseSource(c.text);
        EXPECT_EQ(p.type, c.type) << c.text;
        EXPECT_EQ(p.host, c.host) << c.text;
        EXPECT_EQ(p.port, c.port) << c.text;
        EXPECT_EQ(p.path, c.path) << c.text;
        EXPECT_EQ(p.setsDeviceChannel, c.channel != -2) << c.text;
        if (c.channel != -2) {
            EXPECT_EQ(p.deviceChannel, c.channel) << c.text;
        }
    }
    // Host and path over 260 bytes name no camera.
    EXPECT_EQ(ParseSource("http://" + std::string(260, 'h') + "/v").type, 4);
    EXPECT_EQ(ParseSource("http://" + std::string(261, 'h') + "/v").type, 0);
    // The leading slash counts as part of the path: with 259 letters it is 260 bytes long and
    // still accepted, with one more it is refused.
    EXPECT_EQ(ParseSource("http://cam/" + std::string(259, 'p')).type, 4);
    EXPECT_EQ(ParseSource("http://cam/" + std::string(260, 'p')).type, 0);

    SourceSettings settings;
    EXPECT_TRUE(ParseNetworkSource("http://cam:81/vdata1.v", 4, settings));
    EXPECT_EQ(settings.host, "cam");
    EXPECT_EQ(settings.port, 81);
    // Refused even though the caller passes type 4: the port is out of range, as in the table
    // above.
    EXPECT_FALSE(ParseNetworkSource("http://cam:70000/v", 4, settings));
    EXPECT_FALSE(ParseNetworkSource("/rec/a.av", 1, settings));
}

TEST(VidrelDispatchTest, EventAccountComesFromTheSettingsWithItsDefaults) {
    // The process id in the name keeps test runs at the same time out of each other's folder.
    const std::string folder = ::testing::TempDir() + "event_account_" + std::to_string(::getpid());
    platform::SettingsStore store(folder);
    // Nothing is stored yet, so both values are the built-in defaults.
    EventAccount account = ReadEventAccount(store);
    EXPECT_EQ(account.user, "motion");
    EXPECT_EQ(account.password, "tavrim847");
    ASSERT_TRUE(store.SetString(kPlayerSettingsKey, kEventUserName, "alarms"));
    ASSERT_TRUE(store.SetString(kPlayerSettingsKey, kEventPasswordName, std::string(40, 'p')));
    account = ReadEventAccount(store);
    EXPECT_EQ(account.user, "alarms");
    // 40 characters were stored and 31 come back: the reader cuts a long password and does not
    // refuse it.
    EXPECT_EQ(account.password, std::string(31, 'p'));
    std::filesystem::remove_all(folder);
}

// Zoom wins over the cuts when all four of its values are set. Otherwise the picture size picks
// one pair of cuts, which trims the sides and leaves the height alone.
TEST(VidrelDispatchTest, ShownPartUsesTheZoomOrTheCutsOfTheSizeClass) {
    const std::array<int, 8> cuts = {1, 2, 3, 4, 5, 6, 7, 8};  // D1, CIF, FIELD, QCIF: left, right
    struct Case {
        int width, height;
        std::array<int, 4> zoom;
        SurfaceRect part;
    };
    // The part is given by its edges, not by a width and height. For 720 x 576 the pair is 1 and
    // 2, so the left edge is 1 and the right edge 720 - 2 = 718. A width of 352 is CIF at either
    // height, and 704 already falls to the last pair. A zoom of 9000 is held to the picture's own
    // 720 and 576.
    const Case cases[] = {
        {720, 576, {}, {1, 0, 718, 576}},              // D1
        {720, 288, {}, {5, 0, 714, 288}},              // FIELD
        {704, 576, {}, {7, 0, 696, 576}},              // QCIF: under 720 wide
        {352, 288, {}, {3, 0, 348, 288}},              // CIF
        {352, 240, {}, {3, 0, 348, 240}},
        {320, 240, {}, {7, 0, 312, 240}},              // QCIF
        {720, 576, {0, 10, 100, 100}, {1, 0, 718, 576}},  // one zoom value 0: no zoom
        {720, 576, {10, 20, 300, 200}, {10, 20, 300, 200}},
        {720, 576, {10, 20, 9000, 9000}, {10, 20, 720, 576}},
    };
    for (const Case& c : cases) {
        SurfaceRect part;
        EXPECT_TRUE(ShownPart(c.width, c.height, c.zoom, cuts, part)) << c.width << "x" << c.height;
        EXPECT_EQ(part, c.part) << c.width << "x" << c.height;
    }
    SurfaceRect part;
    // With 6 cut from each side of 10 pixels the left edge is 6 and the right edge 4, so nothing
    // remains to show.
    EXPECT_FALSE(ShownPart(10, 10, {}, {6, 6, 6, 6, 6, 6, 6, 6}, part));  // cut away entirely
    EXPECT_FALSE(ShownPart(0, 10, {}, cuts, part));
}
