// The plain rules behind the camera settings and discovery windows: page
// switching, the camera line, frame-rate, resolution and baud-rate items, the
// schedule text, the password scramble, the network assignment commands, the
// model tags of found devices, and saving a camera entry against a recording
// store and device tree.

#include "common/DeviceScramble.h"
#include "server/CameraEntrySaver.h"
#include "server/CameraSettingsValues.h"
#include "server/DataManager.h"
#include "server/FoundCameraModel.h"
#include "server/device/DeviceText.h"
#include "server/device/NetworkAssignment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace server;

namespace {

// Collects, for each camera type, the digits of the tree indices that show a page and compares
// them as one string: "01278" means pages 0, 1, 2, 7 and 8.
TEST(SettingsPages, SwitchTableByCameraType) {
    // Shown tree indices per type; types 3, 5 and 7 show none.
    const struct {
        int type;
        bool starDot;
        std::string shown;
    } cases[] = {{0, false, "012345678"}, {1, true, "01278"}, {2, false, "078"}, {3, false, ""},
                 {4, false, "7"},         {5, false, ""},     {6, false, "7"},   {7, false, ""}};
    for (const auto& c : cases) {
        std::string shown;
        for (int index = 0; index < kSettingsPageCount; ++index) {
            const SettingsPageSwitch s = SwitchSettingsPage(c.type, index);
            // Checked for hidden indices as well: which page set applies depends on the type
            // alone, not on whether the index has a page.
            EXPECT_EQ(s.starDotSet, c.starDot) << "type " << c.type;
            // One character per index, which works while the page count is at most 10.
            if (s.shown) shown += static_cast<char>('0' + index);
        }
        EXPECT_EQ(shown, c.shown) << "type " << c.type;
    }
}

TEST(SettingsPages, CameraLineByType) {
    // Positions and channels are passed counting from 0 and shown counting from 1 with two digits:
    // position 2 becomes NO-03.
    EXPECT_EQ(SettingsCameraLine(0, 2, 0, "Lobby", "10.0.0.5"), "NO-03  Lobby  10.0.0.5");
    EXPECT_EQ(SettingsCameraLine(1, 0, 0, "Gate", "10.0.0.6"), "NO-01  Gate  10.0.0.6");
    // Type 2 also names the channel: position 11 and channel 3 give NO-12-CH-04.
    EXPECT_EQ(SettingsCameraLine(2, 11, 3, "QR-27V", "10.0.0.7"), "NO-12-CH-04  QR-27V  10.0.0.7");
    for (int type : {3, 4, 5, 6, 7}) EXPECT_EQ(SettingsCameraLine(type, 0, 0, "x", "y"), "") << type;
}

TEST(SettingsPages, FrameRatesAndResolutionItems) {
    // The standard is found inside a longer version text, so the words around it do not matter.
    EXPECT_EQ(ConsoleFrameRates("IPCAM PAL 1/3"), (std::vector<int>{1, 2, 4, 5, 10, 20, 25}));
    // An unknown text gives no list at all, which is why the result is dereferenced here and
    // tested for false below.
    EXPECT_EQ(ConsoleFrameRates("NTSC")->size(), 13u);
    EXPECT_EQ(ConsoleFrameRates("CMOS sensor")->back(), 30);
    EXPECT_FALSE(ConsoleFrameRates("pal"));  // case counts: the list stays as it was
    EXPECT_FALSE(ConsoleFrameRates(""));

    // One code yields both the list and the item in it; used together they name the resolution,
    // here Half D1 for code 2.
    EXPECT_EQ(ConsoleResolutionItems(2)[static_cast<std::size_t>(ConsoleResolutionItem(2))], "Half D1");
    EXPECT_EQ(ConsoleResolutionItems(5), (std::vector<std::string>{"VGA", "QVGA"}));
    // Code 5 is the second entry of the two-item list, QVGA.
    EXPECT_EQ(ConsoleResolutionItem(5), 1);
    EXPECT_TRUE(ConsoleResolutionItems(6).empty());
    EXPECT_EQ(ConsoleResolutionItem(-1), -1);
    // Back from a selected item: the two-item list is the VGA family.
    EXPECT_EQ(ConsoleResolutionCode(1, 2), 5);
    EXPECT_EQ(ConsoleResolutionCode(3, 4), 3);
    // No selection stays -1 and does not turn into a valid code.
    EXPECT_EQ(ConsoleResolutionCode(-1, 4), -1);
}

TEST(SettingsPages, BaudRateItems) {
    const struct {
        int rate;
        int item;
    } toItem[] = {{2400, 0}, {4800, 1}, {9600, 2}, {14400, 3}, {19200, 4}, {38400, 5},
                  {57600, 6}, {1200, -1}, {115200, -1}, {0, -1}, {-2400, -1}};
    // Rates outside the seven items, including zero and negative ones, give -1, which a combo box
    // shows as no selection.
    for (const auto& c : toItem) EXPECT_EQ(BaudRateItem(c.rate), c.item) << c.rate;
    // Within 0 to 6 the two functions undo each other. Outside that range they do not: item -1
    // becomes 9600, and 9600 comes back as item 2.
    for (int item = 0; item < 7; ++item) EXPECT_EQ(BaudRateItem(ItemBaudRate(item)), item);
    EXPECT_EQ(ItemBaudRate(-1), 9600);  // no selection
    EXPECT_EQ(ItemBaudRate(7), 9600);
}

TEST(SettingsPages, ScheduleTextRoundTripAndPartialParse) {
    std::array<std::int32_t, 24> hours{};
    for (int h = 0; h < 24; ++h) hours[static_cast<std::size_t>(h)] = h % 5;
    const std::string text = FormatScheduleText(hours);
    // One blank between the numbers and none at the end.
    EXPECT_EQ(text, "0 1 2 3 4 0 1 2 3 4 0 1 2 3 4 0 1 2 3 4 0 1 2 3");
    // The store's hour table reads the same text.
    EXPECT_EQ(ParseScheduleClock(text), hours);

    std::array<std::int32_t, 24> parsed;
    // A known value in every hour, so that the hours the parser leaves alone can be told from
    // those it writes.
    parsed.fill(3);
    ParseScheduleText(text, parsed);
    EXPECT_EQ(parsed, hours);

    // Fewer numbers: only the first hours change; values are clamped to 0..4;
    // a trailing blank (the older form) is read alike.
    parsed.fill(3);
    // 9 is cut to 4 and -2 raised to 0. The text holds three numbers, so hours 3 to 23 keep the 3
    // they were filled with.
    ParseScheduleText("1 9 -2 ", parsed);
    EXPECT_EQ(parsed[0], 1);
    EXPECT_EQ(parsed[1], 4);
    EXPECT_EQ(parsed[2], 0);
    EXPECT_EQ(parsed[3], 3);
    EXPECT_EQ(parsed[23], 3);
    parsed.fill(2);
    // An empty text changes no hour, so the caller must fill the array with its defaults
    // beforehand.
    ParseScheduleText("", parsed);
    EXPECT_EQ(parsed[0], 2);
}

TEST(SettingsPages, ConsoleValueChecks) {
    // A true result means the value is refused. The number is the greatest length allowed, and the
    // last argument tells whether blanks are accepted.
    EXPECT_FALSE(ConsoleValueFault("mail.example.org", 31, false));
    // A line break is refused even where blanks are allowed, as it would end the console command
    // early.
    EXPECT_TRUE(ConsoleValueFault("a\nb", 259, true));
    EXPECT_TRUE(ConsoleValueFault("two words", 31, false));
    EXPECT_FALSE(ConsoleValueFault("two words", 31, true));
    // The limit itself is still accepted: 31 characters pass and 32 do not.
    EXPECT_FALSE(ConsoleValueFault(std::string(31, 'x'), 31, true));
    EXPECT_TRUE(ConsoleValueFault(std::string(32, 'x'), 31, true));
    EXPECT_TRUE(ConsoleValueFault(std::string(260, 'x'), 259, true));

    for (const char* good : {"10.0.0.5", "0.0.0.0", "255.255.255.255"}) EXPECT_TRUE(IsDottedIPv4(good)) << good;
    // Covers too few and too many parts, a part above 255, an empty part, letters, a trailing
    // blank and a part of four digits.
    for (const char* bad : {"", "10.0.0", "10.0.0.256", "10.0.0.5.1", "10..0.5", "a.b.c.d", "10.0.0.5 ", "1234.0.0.1"})
        EXPECT_FALSE(IsDottedIPv4(bad)) << bad;
}

TEST(DeviceScramble, XorWithKeyAndTerminatingZero) {
    const common::DeviceScrambleKey key = {1, 2, 3, 4, 5, 6, 7, 8};
    const std::uint8_t in[10] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j'};
    // One byte longer than the password, because the function writes a zero after the scrambled
    // bytes.
    std::uint8_t out[11];
    // Filled with a value other than zero, so the check of out[10] shows that the ending zero was
    // really written.
    std::fill(std::begin(out), std::end(out), 0xEE);
    common::ScrambleDevicePassword(in, out, 10, key);
    // XOR with the input gives back the key byte used. The key repeats after eight bytes, so byte
    // 8 uses key[0] again.
    for (std::size_t i = 0; i < 10; ++i) EXPECT_EQ(out[i] ^ in[i], key[i % 8]) << i;
    EXPECT_EQ(out[10], 0);
    // Scrambling twice with the same key restores the text, so one function serves both
    // directions.
    EXPECT_EQ(common::ScrambleDevicePassword(common::ScrambleDevicePassword("secret!", key), key), "secret!");

    EXPECT_EQ(common::ParseDeviceScrambleKey("0102030405060708"), key);
    // Either case is read, and the output is in capitals.
    EXPECT_EQ(common::FormatDeviceScrambleKey(*common::ParseDeviceScrambleKey("9bC4e7A2f18DB6d3")),
              "9BC4E7A2F18DB6D3");
    // The empty text, 15 digits, 17 digits, and 16 characters with a G among them: only 16
    // hexadecimal digits make the eight bytes.
    for (const char* bad : {"", "010203040506070", "01020304050607080", "0102030405060G08"})
        EXPECT_FALSE(common::ParseDeviceScrambleKey(bad)) << bad;
}

TEST(DeviceScramble, EveryPrintablePasswordTravelsWithTheDefaultKey) {
    // Printable characters are below 0x80. With the top bit set in every key byte it stays set in
    // every scrambled byte, so neither 0 nor a comma (0x2C) can result.
    for (const std::uint8_t byte : common::kDefaultDeviceScrambleKey) EXPECT_GE(byte, 0x80);
    for (int c = 0x20; c < 0x7F; ++c) {
        // 31 is the greatest length accepted, and it makes each character meet all eight key
        // bytes.
        const std::string password(31, static_cast<char>(c));
        EXPECT_EQ(common::CheckScrambledPassword(password, common::kDefaultDeviceScrambleKey).fault,
                  common::ScrambledPasswordFault::None)
            << c;
    }
    // Another key: a byte equal to the key byte scrambles to 0, one that
    // meets a comma to ','.
    const common::DeviceScrambleKey key = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'};
    // The 'a' stands at position 2 and meets the key byte 'c', so it does not cancel out. Only a
    // character that equals the key byte at its own place gives 0.
    auto check = common::CheckScrambledPassword("xya", key);
    EXPECT_EQ(check.fault, common::ScrambledPasswordFault::None);
    check = common::CheckScrambledPassword("xyc", key);
    // In "xyc" the 'c' meets the 'c' of the key. The reported position counts from 0, so the third
    // character is 2.
    EXPECT_EQ(check.fault, common::ScrambledPasswordFault::ZeroByte);
    EXPECT_EQ(check.position, 2u);
    // 'a' XOR ',' is scrambled with the key byte 'a', which leaves the comma. The commands
    // separate their fields with commas, so this byte would split the password.
    check = common::CheckScrambledPassword(std::string(1, static_cast<char>('a' ^ ',')), key);
    EXPECT_EQ(check.fault, common::ScrambledPasswordFault::Comma);
    EXPECT_EQ(common::CheckScrambledPassword(std::string(32, 'x'), key).fault,
              common::ScrambledPasswordFault::TooLong);
}

CameraEntry FoundDevice() {
    CameraEntry e;
    e.mac = "00:0F:7C:00:00:01";
    e.name = "lobby";
    e.address = "192.168.1.20";
    e.port = 80;
    // For a found device the first dialog text holds the network mask and the second the gateway,
    // the order in which Unchanged copies them into a row.
    e.dialogTexts[0] = "255.255.255.0";
    e.dialogTexts[1] = "192.168.1.1";
    return e;
}

NetworkAssignmentRow Unchanged(const CameraEntry& e) {
    // The port is text in the row and a number in the device. FoundDevice sets no user or
    // password, and the empty plan expected for this row shows that the two do not count as a
    // change.
    return {e.name, e.address, "80", e.dialogTexts[0], e.dialogTexts[1], "admin", "pw"};
}

TEST(NetworkAssignment, CommandsForWhatChanged) {
    const CameraEntry device = FoundDevice();
    const auto& key = common::kDefaultDeviceScrambleKey;
    // The password travels scrambled, so the expected commands are built with the scrambled text.
    const std::string pw = common::ScrambleDevicePassword("pw", key);

    EXPECT_TRUE(PlanNetworkAssignment(device, Unchanged(device), key).commands.empty());

    NetworkAssignmentRow row = Unchanged(device);
    // A changed port alone gives one command of kind 4, with the device's MAC to address it and
    // the credentials at the end.
    row.port = "8080";
    auto plan = PlanNetworkAssignment(device, row, key);
    ASSERT_EQ(plan.commands.size(), 1u);
    EXPECT_EQ(plan.commands[0], "QUORELQUERY,4,00:0F:7C:00:00:01,8080,admin," + pw);

    row = Unchanged(device);
    // A changed address gives kind 1, which also carries mask and gateway although they are
    // unchanged. The changed name adds kind 3 after it; 19 characters is the longest name that is
    // sent.
    row.address = "192.168.1.30";
    row.name = std::string(19, 'n');
    plan = PlanNetworkAssignment(device, row, key);
    ASSERT_EQ(plan.commands.size(), 2u);
    EXPECT_EQ(plan.commands[0],
              "QUORELQUERY,1,00:0F:7C:00:00:01,192.168.1.30,255.255.255.0,192.168.1.1,admin," + pw);
    EXPECT_EQ(plan.commands[1], "QUORELQUERY,3,00:0F:7C:00:00:01," + std::string(19, 'n') + ",admin," + pw);

    // The row still holds the new address, so one command remains. The name that is too long is
    // reported by a flag and is not a refusal of the whole row.
    row.name = std::string(20, 'n');  // left out, the rest still goes
    plan = PlanNetworkAssignment(device, row, key);
    EXPECT_TRUE(plan.nameLeftOut);
    ASSERT_EQ(plan.commands.size(), 1u);
    EXPECT_EQ(plan.commands[0].rfind("QUORELQUERY,1,", 0), 0u);

    row = Unchanged(device);
    row.name = "new";
    row.password.clear();  // an empty password is an empty field
    plan = PlanNetworkAssignment(device, row, key);
    ASSERT_EQ(plan.commands.size(), 1u);
    // The password field stays in place, so the command ends with a comma.
    EXPECT_EQ(plan.commands[0], "QUORELQUERY,3,00:0F:7C:00:00:01,new,admin,");
}

TEST(NetworkAssignment, RefusedRowsSendNothing) {
    const CameraEntry device = FoundDevice();
    const struct {
        const char* what;
        // Each row has one bad field. The password and user rows also rename the device to x,
        // since new credentials alone lead to no command that could be refused.
        NetworkAssignmentRow row;
        const char* reason;
    } cases[] = {
        {"address", {"lobby", "192.168.1.300", "80", "255.255.255.0", "192.168.1.1", "admin", "pw"}, "address"},
        {"port 0", {"lobby", "192.168.1.20", "0", "255.255.255.0", "192.168.1.1", "admin", "pw"}, "port"},
        {"port text", {"lobby", "192.168.1.20", "80a", "255.255.255.0", "192.168.1.1", "admin", "pw"}, "port"},
        {"port high", {"lobby", "192.168.1.20", "65536", "255.255.255.0", "192.168.1.1", "admin", "pw"}, "port"},
        {"password", {"x", "192.168.1.20", "80", "255.255.255.0", "192.168.1.1", "admin", std::string(32, 'p')},
         "password"},
        {"comma name", {"a,b", "192.168.1.20", "80", "255.255.255.0", "192.168.1.1", "admin", "pw"}, "name"},
        {"user", {"x", "192.168.1.20", "80", "255.255.255.0", "192.168.1.1", "ad\nmin", "pw"}, "user"},
    };
    for (const auto& c : cases) {
        const auto plan = PlanNetworkAssignment(device, c.row, common::kDefaultDeviceScrambleKey);
        EXPECT_TRUE(plan.commands.empty()) << c.what;
        // Stops here if there is no refusal, as the next line reads the first one.
        ASSERT_FALSE(plan.refusals.empty()) << c.what;
        EXPECT_NE(plan.refusals[0].find(c.reason), std::string::npos) << c.what << ": " << plan.refusals[0];
    }
    // A key that scrambles a typed byte to zero: named with its position.
    NetworkAssignmentRow row = Unchanged(device);
    row.port = "81";
    row.password = "pq";
    // 'p' XOR 'x' is not zero, but the second character equals its key byte 'q' and gives 0. The
    // message counts from 1 and says byte 2, unlike the position in CheckScrambledPassword.
    const common::DeviceScrambleKey key = {'x', 'q', 0, 0, 0, 0, 0, 0};
    const auto plan = PlanNetworkAssignment(device, row, key);
    EXPECT_TRUE(plan.commands.empty());
    ASSERT_EQ(plan.refusals.size(), 1u);
    EXPECT_NE(plan.refusals[0].find("byte 2"), std::string::npos) << plan.refusals[0];
}

TEST(FoundDevices, ModelTags) {
    const struct {
        const char* name;
        int channels;
        const char* shown;
        int type;
    } cases[] = {{"lobby_qr27v", 0, "QR-27V", 2}, {"frontvm4826", 8, "8CH-B DVR", 6},
                 {"lobby_QR27V", 0, "lobby_QR27V", 0}, {"FRONTVM4826", 8, "FRONTVM4826", 0},
                 {"_qr27", 0, "_qr27", 0},           {"", 0, "", 0}};
    // The tag must match in lower case and in full. "lobby_qr27v" becomes type 2 and loses its own
    // name, while "lobby_QR27V" and "_qr27" keep theirs and stay type 0.
    for (const auto& c : cases) {
        const FoundCameraModel model = ModelOfFoundDevice(c.name, c.channels);
        EXPECT_EQ(model.name, c.shown) << c.name;
        EXPECT_EQ(model.type, c.type) << c.name;
    }
}

// A store and device tree that keep entries in memory and record each call.
class FakeStore : public ICameraEntryStore, public IDeviceTree {
public:
    // Kept current by InsertCameraItem and RemoveCamera, so a save that moves an entry sees its
    // own earlier steps.
    std::vector<CameraEntry> entries;
    std::vector<std::string> calls;
    // IDs start at 100 and AddCamera takes the position as ID minus 100; the two numbers have to
    // change together.
    int nextId = 100;
    int rowsLeft = 100;
    bool updateAnswer = true;
    std::string macAtNewAddress = "AA:AA:AA:AA:AA:AA";

    std::vector<CameraEntry> CameraEntries() const override { return entries; }
    std::int32_t FindGroupId(const std::string& name) const override {
        if (name == "G0") return 0;
        if (name == "G1") return 1;
        // A name that is neither G0 nor G1, such as the NEW used by the tests, means no group.
        return -1;
    }
    std::int32_t FindCameraTypeId(const std::string& name) const override {
        for (int t = 0; t < 8; ++t) {
            if (name == "T" + std::to_string(t)) return t;
        }
        return -1;
    }
    bool IsCameraTableFull() const override { return rowsLeft <= 0; }
    // Succeeds with a fixed MAC. The address case below expects this call in the log before the
    // update, so the MAC is read from the new address first.
    bool ReadCameraMac(common::CameraRow& row) override {
        calls.push_back("readmac " + row.CameraIP);
        row.CameraMac = macAtNewAddress;
        return true;
    }
    bool AddCamera(common::CameraRow& row) override {
        // Logged before the check for free rows, so even a refused attempt shows up in the list of
        // calls.
        calls.push_back("add g" + std::to_string(row.GroupID) + " ch" + std::to_string(row.CameraDVRCH));
        // The counter goes down on refused calls too and may become negative, which
        // IsCameraTableFull still reports as full.
        if (rowsLeft-- <= 0) return false;
        row.ID = nextId++;
        row.CameraPos = row.ID - 100;
        return true;
    }
    bool UpdateCamera(const common::CameraRow& row) override {
        calls.push_back("update g" + std::to_string(row.GroupID) + " " + row.CameraName);
        return updateAnswer;
    }
    bool DeleteCamera(const common::CameraRow& row) override {
        calls.push_back("delete " + std::to_string(row.ID));
        return true;
    }
    bool UpdateCameraEntry(const CameraEntry& entry) override {
        // The tree item is part of the log to show that an entry that stays in its group keeps its
        // place in the tree, item 42.
        calls.push_back("entry " + entry.name + " item" + std::to_string(entry.treeItem));
        return true;
    }
    void InsertCameraItem(CameraEntry& entry) override {
        calls.push_back("insert g" + std::to_string(entry.group) + " ch" + std::to_string(entry.dvrChannel));
        entries.push_back(entry);
    }
    void RemoveCamera(const CameraEntry& entry) override {
        calls.push_back("remove " + entry.mac + " ch" + std::to_string(entry.dvrChannel));
        // MAC and channel together identify an entry, because the channels of one device share its
        // MAC.
        std::erase_if(entries, [&](const CameraEntry& e) { return e.mac == entry.mac && e.dvrChannel == entry.dvrChannel; });
    }
    void OnAddCamera() override {}
    std::int32_t SelectedGroupId() const override { return -2; }
};

CameraEntry Entry(const std::string& mac, int group, int type, int channel = 0) {
    CameraEntry e;
    // An entry without a group has no database row either, so ID and position are -1. Grouped
    // entries get ID 7, which the expected "delete 7" refers to.
    e.ID = group >= 0 ? 7 : -1;
    e.group = group;
    e.position = group >= 0 ? 3 : -1;
    e.dvrChannel = channel;
    e.mac = mac;
    e.name = "cam";
    e.user = "admin";
    e.password = e.pendingPassword = "pw";
    e.address = "10.0.0.5";
    e.port = 80;
    e.commandPort = 8000;
    e.type = type;
    e.treeItem = 42;
    return e;
}

CameraEntryInput InputOf(const CameraEntry& e, const std::string& group) {
    // The input holds what a user would type: the channel counts from 1, so channel 0 becomes "1",
    // and the type is a name the fake lookup understands.
    return {e.mac, std::to_string(e.dvrChannel + 1), group, e.name, e.user, e.password, e.address,
            std::to_string(e.port), std::to_string(e.commandPort), "T" + std::to_string(e.type), 0};
}

// Each case starts from one entry, edits the input made from it and compares the result and the
// exact sequence of store and tree calls.
TEST(SaveCameraEntry, OldEntryAgainstInputs) {
    struct Case {
        const char* what;
        CameraEntry old;
        std::function<void(CameraEntryInput&)> edit;
        int result;
        std::vector<std::string> calls;
    };
    // Staying in the group gives an update and then the entry. A change of group writes the
    // database first, then removes the old tree item and inserts the new one. The result is 1 when
    // a one-channel camera joins or leaves the groups, and 0 in the other cases, a four-channel
    // join included.
    const std::vector<Case> cases = {
        {"unchanged", Entry("M1", 0, 0), [](CameraEntryInput&) {}, 0, {}},
        {"stays without group", Entry("M1", -1, 0), [](CameraEntryInput& in) { in.name = "x"; }, 0, {}},
        {"renamed in its group", Entry("M1", 0, 0), [](CameraEntryInput& in) { in.name = "x"; }, 0,
         {"update g0 x", "entry x item42"}},
        {"moved to another group", Entry("M1", 0, 0), [](CameraEntryInput& in) { in.group = "G1"; }, 0,
         {"update g1 cam", "remove M1 ch0", "insert g1 ch0"}},
        {"taken out of its group", Entry("M1", 1, 0), [](CameraEntryInput& in) { in.group = "NEW"; }, 1,
         {"delete 7", "remove M1 ch0", "insert g-1 ch0"}},
        {"one-channel camera joins", Entry("M1", -1, 0), [](CameraEntryInput& in) { in.group = "G0"; }, 1,
         {"add g0 ch0", "remove M1 ch0", "insert g0 ch0"}},
        {"address changed", Entry("M1", 0, 0), [](CameraEntryInput& in) { in.address = "10.0.0.9"; }, 0,
         {"readmac 10.0.0.9", "update g0 cam", "entry cam item42"}},
        {"four-channel device joins", Entry("M1", -1, 2), [](CameraEntryInput& in) { in.group = "G0"; }, 0,
         {"add g0 ch0", "remove M1 ch0", "insert g0 ch0", "add g0 ch1", "insert g0 ch1", "add g0 ch2",
          "insert g0 ch2", "add g0 ch3", "insert g0 ch3"}},
        {"DVR with no channels", Entry("M1", -1, 6), [](CameraEntryInput& in) { in.group = "G0"; }, 0, {}},
        {"DVR channel count clamped", Entry("M1", -1, 6),
         [](CameraEntryInput& in) {
             in.group = "G0";
             // Far above the limit; the number of adds must come out as kMaxDvrChannels and not
             // 200.
             in.channelCount = 200;
         },
         0, {}},
        {"channel matches no entry", Entry("M1", 0, 0), [](CameraEntryInput& in) { in.channel = "5"; }, 0, {}},
    };
    for (const auto& c : cases) {
        FakeStore fake;
        fake.entries.push_back(c.old);
        // The same object serves as store and as tree, so the calls to both land in one list and
        // their order can be checked.
        CCameraEntrySaver saver(fake, fake);
        std::vector<std::string> status;
        saver.SetStatus([&](const std::string& text) { status.push_back(text); });
        // Names the group the entry is already in, so that only the case's own edit makes a
        // difference. Group -1 becomes NEW, which the lookup does not know.
        CameraEntryInput input = InputOf(c.old, c.old.group == 0 ? "G0" : c.old.group == 1 ? "G1" : "NEW");
        c.edit(input);
        EXPECT_EQ(saver.SaveCameraEntry(input), c.result) << c.what;
        // Only the adds are counted here, as the full list of calls would depend on the limit.
        if (std::string(c.what) == "DVR channel count clamped") {
            EXPECT_EQ(std::count_if(fake.calls.begin(), fake.calls.end(),
                                    [](const std::string& s) { return s.rfind("add ", 0) == 0; }),
                      CCameraEntrySaver::kMaxDvrChannels);
            continue;
        }
        EXPECT_EQ(fake.calls, c.calls) << c.what;
        if (std::string(c.what) == "channel matches no entry") {
            // Channel "5" is channel 4 counting from 0, which no entry has. The result is 0 as in
            // a successful save, so the status text is what tells the user.
            EXPECT_EQ(status.size(), 1u);
        }
    }
}

TEST(SaveCameraEntry, FailuresAreReportedAndGroupedChannelsSkipped) {
    // A failed update in the same group is told and returns 0; the entry is
    // left alone.
    FakeStore fake;
    fake.entries.push_back(Entry("M1", 0, 0));
    fake.updateAnswer = false;
    CCameraEntrySaver saver(fake, fake);
    std::vector<std::string> status;
    saver.SetStatus([&](const std::string& text) { status.push_back(text); });
    CameraEntryInput input = InputOf(fake.entries[0], "G0");
    input.name = "renamed";
    // 0 is also the result of a good update, so the failure shows only in the status. The missing
    // "entry" call in the next check proves that the entry was not touched.
    EXPECT_EQ(saver.SaveCameraEntry(input), 0);
    EXPECT_EQ(fake.calls, (std::vector<std::string>{"update g0 renamed"}));
    EXPECT_EQ(status.size(), 1u);

    // A channel already in group 0 (a grouped channel: IDs start at 0) is not
    // added again; a full table stops the loop.
    FakeStore multi;
    multi.entries.push_back(Entry("M2", -1, 2));
    // Channel 1 of the same device, already in group 0. A test for a group above 0 would wrongly
    // take it as ungrouped.
    CameraEntry grouped = Entry("M2", 0, 2, 1);
    multi.entries.push_back(grouped);
    // Channel 0 uses the first free row, channel 1 is skipped without using one, and channel 2
    // takes the last.
    multi.rowsLeft = 2;
    CCameraEntrySaver multiSaver(multi, multi);
    EXPECT_EQ(multiSaver.SaveCameraEntry(InputOf(multi.entries[0], "G0")), 0);
    // No "add g0 ch3" appears, although the fake logs refused adds too: the full table is noticed
    // before the call is made.
    EXPECT_EQ(multi.calls, (std::vector<std::string>{"add g0 ch0", "remove M2 ch0", "insert g0 ch0", "add g0 ch2",
                                                     "insert g0 ch2"}));
}

}  // namespace

#include "common/PasswordProtector.h"
#include "platform/Clock.h"
#include "server/AdoConnection.h"
#include "server/DatabaseSchema.h"
#include "server/PasswordHasher.h"
#include "tests/server/ServerTestSupport.h"

namespace {

TEST(DataStoreLookups, ScrambleKeySettingAndCameraTableLimits) {
    servertest::TempDir dir;
    server::CAdoConnection db;
    server::CPasswordHasher hasher;
    ASSERT_TRUE(server::CDatabaseSchema::CreateDatabase(db, dir.File(server::CDatabaseSchema::kFileName), hasher, "pw"));
    // Takes the database and the hasher, which are declared above it and so outlive it.
    server::CDataManager store(db, platform::SystemClock::Instance(), hasher, nullptr);
    store.LoadCameraTypes();
    store.LoadSystemValues();
    store.LoadGroups();
    store.LoadCameras();

    // A new database has no such setting, so the default key is used.
    EXPECT_EQ(store.ReadDeviceScrambleKey(), common::kDefaultDeviceScrambleKey);
    ASSERT_TRUE(db.Execute("INSERT INTO VIEW_SysSet (SYS_KeyWord, SYS_KeyValue) VALUES (?, ?)",
                           {std::string("DeviceScrambleKey"), std::string("0102030405060708")}));
    // The row was inserted after LoadSystemValues ran and is still found, with no second load.
    EXPECT_EQ(store.ReadDeviceScrambleKey(), (common::DeviceScrambleKey{1, 2, 3, 4, 5, 6, 7, 8}));
    // A value that is not 16 hexadecimal digits falls back to the default key and does not raise
    // an error.
    ASSERT_TRUE(db.Execute("UPDATE VIEW_SysSet SET SYS_KeyValue = 'xyz' WHERE SYS_KeyWord = 'DeviceScrambleKey'"));
    EXPECT_EQ(store.ReadDeviceScrambleKey(), common::kDefaultDeviceScrambleKey);

    store.SetMaxCameraCount(1);
    // The limit is 1 and no camera has been added yet, so there is room for one.
    EXPECT_FALSE(store.IsCameraTableFull());
    EXPECT_TRUE(store.IsEntryMacFree("00:0f:7c:00:00:01"));
    server::CameraEntry entry;
    entry.mac = "00:0F:7C:00:00:01";
    // Added in capitals and looked up in lower case, before and after, so the second lookup can
    // find it only by ignoring case.
    ASSERT_TRUE(store.AddCameraEntry(entry));
    EXPECT_FALSE(store.IsEntryMacFree("00:0f:7c:00:00:01"));  // case ignored
}

}  // namespace
