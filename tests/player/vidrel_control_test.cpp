// The player control through its host wrapper, loaded from the library by
// absolute path: defaults, the small members and their edge cases, every
// member called with its declared types, notifications, folders and the
// registration entries. The settings and documents folders are temporary.

#include "platform/QueueReceiver.h"
#include "platform/Socket.h"
#include "platform/SettingsStore.h"
#include "platform/DynamicLibrary.h"
#include "platform/qt/MessageBoxService.h"
#include "player/PlayerMessages.h"
#include "player/StreamSourceFactory.h"
#include "player/VidrelDispatch.h"
#include "player/host/Vidrelcontrolctrl1.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>

#include <gtest/gtest.h>

#include <cstdlib>
#include <arpa/inet.h>
#include <filesystem>
#include <set>
#include <fstream>
#include <memory>

using namespace player;
namespace fs = std::filesystem;

namespace {

// Temporary folder that main fills in before any test runs. HOME lies on the same path, so
// settings, documents and test files share one tree that is deleted after the run.
fs::path g_root;

std::string Library() { return VIDREL_LIBRARY; }

// Runs Qt's event loop for about the given number of milliseconds. The loop tests its deadline at
// the end, so Pump() with 0 still processes events once.
void Pump(int ms = 0) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    do {
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    } while (std::chrono::steady_clock::now() < until);
}

// Opens a new store on each call, so a check made after the control has gone does not lean on an
// object opened before it.
platform::SettingsStore Settings() { return platform::SettingsStore(platform::SettingsStore::UserFolder()); }

// Copy of one message the control sent to its host. The text is filled only when the payload holds
// a std::string and stays empty otherwise.
struct Note {
    std::uint32_t number;
    std::int64_t lParam;
    std::string text;
};

// Plays the host for one control: messages land in notes_, events in events_, and calls go out
// through the wrapper. Both callbacks capture this, so they are valid only while the fixture
// lives. Nothing empties the two lists by itself; tests that need a fresh start call
// events_.clear().
class ControlTest : public ::testing::Test {
protected:
    ControlTest()
        : host_([this](const platform::Message& m) {
              Note note{m.number, m.lParam, {}};
              if (const auto* t = m.payload.As<std::string>()) note.text = *t;
              notes_.push_back(note);
              return std::int64_t{0};
          }) {}

    // The notify window and onEvent are set before Create, so whatever the control reports while
    // it is being made is recorded too. A failed ASSERT_EQ here leaves only Make, not the test
    // that called it. Calling it again replaces the control but keeps the notes and events
    // gathered so far.
    void Make(QWidget* parent = nullptr) {
        wrapper_ = std::make_unique<CVidrelcontrolctrl1>(parent);
        wrapper_->resize(400, 300);
        wrapper_->SetNotifyWindow(host_.Id());
        wrapper_->onEvent = [this](int dispid, const std::vector<Variant>& args) { events_.push_back({dispid, args}); };
        ASSERT_EQ(wrapper_->Create(Library()), CVidrelcontrolctrl1::CreateStatus::Ok);
    }
    // Takes the arguments by value, so anything written into out parameters is lost here. A test
    // that wants those results calls wrapper_->Invoke with a vector of its own.
    InvokeResult Call(int dispid, InvokeKind kind, std::vector<Variant> args = {}) {
        return wrapper_->Invoke(dispid, kind, args);
    }
    // A bad status is recorded as a failure but does not stop the test; the value is returned all
    // the same.
    Variant Get(int dispid) {
        const InvokeResult r = Call(dispid, InvokeKind::Get);
        EXPECT_EQ(r.status, DispStatus::Ok) << dispid;
        return r.value;
    }
    void Put(int dispid, Variant v) { EXPECT_EQ(Call(dispid, InvokeKind::Put, {std::move(v)}).status, DispStatus::Ok); }
    Variant Method(int dispid, std::vector<Variant> args = {}) {
        const InvokeResult r = Call(dispid, InvokeKind::Method, std::move(args));
        EXPECT_EQ(r.status, DispStatus::Ok) << dispid;
        return r.value;
    }
    // Delivers the queued messages first, then copies out the ones with this number. The matches
    // stay in notes_, so a later call for the same number returns them again and counts are totals
    // since the start of the test.
    std::vector<Note> Take(std::uint32_t number) {
        host_.Pump();
        std::vector<Note> out;
        for (const Note& n : notes_)
            if (n.number == number) out.push_back(n);
        return out;
    }

    platform::QueueReceiver host_;
    std::vector<Note> notes_;
    std::vector<std::pair<int, std::vector<Variant>>> events_;
    // Declared last, so it is destroyed first: the control goes while the receiver and the lists
    // its callbacks use still exist.
    std::unique_ptr<CVidrelcontrolctrl1> wrapper_;
};

}  // namespace

TEST_F(ControlTest, EveryPropertyStartsAtItsDefault) {
    Make();
    struct Case {
        int dispid;
        Variant value;
    };
    // DISPIDs 2 and 3 read 0 here although Make already resized the wrapper to 400 by 300. They
    // take the real size only after the window is shown, which the end of the test checks.
    const Case cases[] = {
        {2, Variant::I4(0)},        {3, Variant::I4(0)},        {4, Variant::R4(30.0f)},    {5, Variant::I4(0)},
        {10, Variant::Text("")},    {16, Variant::I4(0)},       {18, Variant::I4(0)},       {19, Variant::I4(0)},
        {20, Variant::I4(0)},       {21, Variant::I4(0)},       {22, Variant::I4(10000)},   {23, Variant::I4(0)},
        {25, Variant::I4(5000)},    {26, Variant::I4(5000)},    {27, Variant::I4(0)},       {28, Variant::I4(0)},
        {31, Variant::Bool(true)},  {55, Variant::I4(1)},       {57, Variant::R4(30.0f)},   {58, Variant::I4(0)},
        {65, Variant::I4(0)},       {80, Variant::I4(1)},       {83, Variant::Text("admin:")}, {85, Variant::I4(1)},
        {86, Variant::I4(0)},       {87, Variant::I4(0)},       {89, Variant::I4(0)},       {108, Variant::UI4(0)},
        {109, Variant::UI4(0)},     {113, Variant::UI4(0)},     {114, Variant::UI4(5)},     {116, Variant::UI4(0)},
        {117, Variant::UI4(0)},     {121, Variant::Bool(true)}, {124, Variant::Bool(false)}, {129, Variant::I4(8)},
        {130, Variant::I4(0)},      {133, Variant::I4(0)},      {134, Variant::Bool(false)}, {149, Variant::Bool(true)},
        {151, Variant::I4(24)},     {152, Variant::I4(4096)},   {153, Variant::I4(0)},
    };
    for (const Case& c : cases) EXPECT_EQ(Get(c.dispid), c.value) << FindMember(c.dispid)->name;
    for (int id = 94; id <= 107; ++id) EXPECT_EQ(Get(id), Variant::UI4(0)) << id;

    // Module information: the library's own path, the built-in version.
    EXPECT_EQ(Get(47).text, "2, 20, 2, 10");
    // The control reports its path with links resolved, so the configured path has to be made
    // canonical before the two can match.
    EXPECT_EQ(fs::path(Get(49).text), fs::canonical(Library()));
    EXPECT_EQ(Get(48).text.size(), 19u);  // "YYYY-MM-DD hh:mm:ss"
    // The vector is passed straight to Invoke because the three results are written back into it:
    // the version at index 0 and the library path at index 2.
    std::vector<Variant> out{Variant::OutText(), Variant::OutText(), Variant::OutText()};
    const InvokeResult info = wrapper_->Invoke(46, InvokeKind::Method, out);
    EXPECT_EQ(info.value, Variant::I4(1));
    EXPECT_EQ(out[0].text, "2, 20, 2, 10");
    EXPECT_EQ(out[2].text, Get(49).text);
    std::string v, t, f;
    EXPECT_EQ(wrapper_->GetOcxInfo(v, t, f), 1);
    EXPECT_EQ(t, Get(48).text);

    // The width follows the window once it is there.
    wrapper_->show();
    Pump(50);
    EXPECT_EQ(Get(2), Variant::I4(400));
    EXPECT_EQ(Get(3), Variant::I4(300));
}

TEST_F(ControlTest, SmallMembersKeepTheirEdgeCases) {
    Make();
    struct Volume {
        int in, out;
    };
    // Inputs 0 to 10 are steps of 1000, so 5 becomes 5000 and 10 becomes 10000. From 11 on the
    // number is taken as it stands, so 11 stays 11, with a ceiling of 10000, so 20000 becomes
    // 10000. Negative input becomes 0.
    for (const Volume& c : {Volume{5, 5000}, Volume{0, 0}, Volume{10, 10000}, Volume{11, 11}, Volume{20000, 10000},
                            Volume{-3, 0}}) {
        wrapper_->SetRecordVolume(c.in);
        EXPECT_EQ(wrapper_->GetRecordVolume(), c.out) << c.in;
    }
    wrapper_->SetAudioVolume(7);  // the property runs the same steps
    EXPECT_EQ(wrapper_->GetAudioVolume(), 7000);

    const int screens = static_cast<int>(QGuiApplication::screens().size());
    EXPECT_EQ(wrapper_->GetAdapterCount(), screens);
    // The accepted range is 0 up to and including the number of screens. With one screen, 0 and 1
    // pass while 2 and -1 are refused.
    EXPECT_TRUE(wrapper_->SetSelectAdapter(0));
    EXPECT_TRUE(wrapper_->SetSelectAdapter(screens));
    EXPECT_FALSE(wrapper_->SetSelectAdapter(screens + 1));
    EXPECT_FALSE(wrapper_->SetSelectAdapter(-1));
    EXPECT_EQ(Method(136, {Variant::I4(0)}).type, VarType::Bool);

    wrapper_->SetAlarmPreRecordTime(45);
    // Larger values are cut to 30 rather than refused.
    EXPECT_EQ(wrapper_->GetAlarmPreRecordTime(), 30u);
    wrapper_->SetPlaybackLoop(7);
    // An out-of-range value is ignored and the old one stays, unlike the clamping above; 3 is then
    // accepted.
    EXPECT_EQ(wrapper_->GetPlaybackLoop(), 0);
    wrapper_->SetPlaybackLoop(3);
    EXPECT_EQ(wrapper_->GetPlaybackLoop(), 3);
    wrapper_->SetUseRGB(5);  // held as a boolean
    EXPECT_EQ(Get(31), Variant::Bool(true));
    wrapper_->SetRecordPath("/var/rec");
    // The setter adds the closing slash, so file names can be appended to the result directly.
    EXPECT_EQ(wrapper_->GetRecordPath(), "/var/rec/");

    // Accounts: cut at 31 characters; UserAndPwd without a colon changes nothing.
    wrapper_->SetAccountsPassword(std::string(40, 'u'), "pw");
    EXPECT_EQ(wrapper_->GetUserAndPwd(), std::string(31, 'u') + ":pw");
    wrapper_->SetUserAndPwd("nocolon");
    // The property text itself reads back just as it was set, colon or not.
    EXPECT_EQ(wrapper_->GetUserAndPwd(), "nocolon");

    // File controls.
    EXPECT_EQ(wrapper_->FileForward(12), -1);
    EXPECT_EQ(wrapper_->FileForward(0), -1);
    // Order matters in these file control calls: FileForward(1) answers 0, the first FileRewind(3)
    // answers 1, and repeating it answers 0. Values outside the accepted range give -1.
    EXPECT_EQ(wrapper_->FileForward(1), 0);
    EXPECT_EQ(wrapper_->FileRewind(3), 1);
    EXPECT_EQ(wrapper_->FileRewind(3), 0);
    EXPECT_EQ(wrapper_->FileRewind(7), -1);
    EXPECT_EQ(wrapper_->GetCurPlaybackTime(), -1);
    EXPECT_EQ(wrapper_->StreamInput({1, 2, 3}, 3), -1);
    EXPECT_EQ(wrapper_->Play(), 0);  // nothing to play
    // Without the camera's command channel: nothing to set, nothing to ask.
    wrapper_->SetMotionReply(1);
    EXPECT_EQ(wrapper_->GetMotionReply(), 0u);
    EXPECT_EQ(wrapper_->SpecialGetObralVariant(2), -1);
    EXPECT_EQ(wrapper_->SetMotionRegion(16, 0, 0, 10, 10), 0);
    EXPECT_EQ(wrapper_->ReversePlay(), 0);

    // Unused DISPIDs, wrong types and counts.
    for (int id : {33, 34, 40, 53, 67}) EXPECT_EQ(Call(id, InvokeKind::Method).status, DispStatus::NotFound) << id;
    // Text is refused only when it cannot be converted: "wide" is no number, while "4" below is
    // accepted for DISPID 64 and ends up as volume 4000.
    EXPECT_EQ(Call(2, InvokeKind::Put, {Variant::Text("wide")}).status, DispStatus::TypeMismatch);
    EXPECT_EQ(Call(64, InvokeKind::Method, {Variant::Bytes({1})}).status, DispStatus::TypeMismatch);
    EXPECT_EQ(Call(9, InvokeKind::Method, {Variant::I4(1)}).status, DispStatus::BadCount);
    EXPECT_EQ(Call(64, InvokeKind::Method, {Variant::Text("4")}).status, DispStatus::Ok);
    EXPECT_EQ(wrapper_->GetAudioVolume(), 4000);
}

TEST_F(ControlTest, FullScreenEntersOnceAndComesBack) {
    QWidget top;
    top.resize(640, 480);
    Make(&top);
    top.show();
    Pump(20);
    // The same widget is moved between parents, so this pointer stays good through the whole test
    // and shows where the control is at each step.
    QWidget* control = wrapper_->ControlWidget();
    wrapper_->FullScreen(0);  // not full screen: nothing happens
    EXPECT_EQ(control->parentWidget(), wrapper_.get());
    wrapper_->FullScreen(1);
    // The second request must change nothing. If it stored the full-screen state as the one to
    // return to, the single FullScreen(0) below could not bring the control back under the
    // wrapper.
    wrapper_->FullScreen(1);
    EXPECT_TRUE(control->isWindow());
    EXPECT_EQ(control->parentWidget(), nullptr);
    EXPECT_FALSE(top.isVisible());
    wrapper_->FullScreen(0);
    EXPECT_EQ(control->parentWidget(), wrapper_.get());
    EXPECT_FALSE(control->isWindow());
    EXPECT_TRUE(top.isVisible());
    // The wrapper is a Qt child of top, and top would delete it when it goes out of scope.
    // Releasing it here first keeps the unique_ptr from deleting it a second time.
    wrapper_.reset();
}

TEST_F(ControlTest, EveryMemberAnswersWithItsDeclaredTypes) {
    Make();
    std::vector<platform::MessageBoxRequest> boxes;
    // Catches message boxes instead of showing them, so no dialog waits for a click. The lambda
    // holds a reference to boxes, so the hook has to be cleared before this test returns.
    platform::SetMessageBoxHook([&](const platform::MessageBoxRequest& r) {
        boxes.push_back(r);
        return platform::kIdOk;
    });
    // Walks the control's own member table, so a newly added member is covered without touching
    // this test. Properties are read and written back; methods are called with neutral arguments
    // built from their declared types.
    for (const DispMember& m : DispMembers()) {
        if (m.kind == DispKind::Property) {
            const Variant before = Get(m.dispid);
            EXPECT_EQ(before.type, TypeOfCode(m.returns)) << m.name;
            Variant back = before;
            // A boolean is written back as the integer 0 or 1, so the put also has to convert from
            // I4.
            if (back.type == VarType::Bool) back = Variant::I4(back.integer != 0 ? 1 : 0);
            EXPECT_EQ(Call(m.dispid, InvokeKind::Put, {back}).status, DispStatus::Ok) << m.name;
            continue;
        }
        std::vector<Variant> args;
        for (int i = 0; i < m.ArgCount(); ++i) {
            const VarType t = TypeOfCode(m.args[i]);
            // Only DISPID 1 gets real text, which makes its message box recognisable below. Other
            // text arguments are empty, and whatever is not text, out text or bytes starts as I4
            // zero.
            args.push_back(t == VarType::Text      ? Variant::Text(m.dispid == 1 ? "hello" : "")
                           : t == VarType::OutText ? Variant::OutText()
                           : t == VarType::Bytes   ? Variant::Bytes({})
                                                   : Variant::I4(0));  // converted to the declared type
        }
        const InvokeResult r = wrapper_->Invoke(m.dispid, InvokeKind::Method, args);
        EXPECT_EQ(r.status, DispStatus::Ok) << m.name;
        // The result type must match the table even when the call had nothing to do, since hosts
        // read the value by its declared type.
        EXPECT_EQ(r.value.type, TypeOfCode(m.returns)) << m.name;
    }
    // Methods can be called as a property get, as hosts do with DoSayHello.
    EXPECT_EQ(Call(1, InvokeKind::Get, {Variant::Text("again")}).status, DispStatus::Ok);
    platform::SetMessageBoxHook({});
    ASSERT_EQ(boxes.size(), 3u);  // AboutBox, DoSayHello twice
    // The boxes are checked in call order, so this relies on AboutBox coming before DoSayHello in
    // the member table.
    EXPECT_NE(boxes[0].text.find("2, 20, 2, 10"), std::string::npos);
    EXPECT_EQ(boxes[1].text, "hello");
    EXPECT_EQ(boxes[2].text, "again");
}

TEST_F(ControlTest, HostHearsSizesBadSourcesAndCreation) {
    Make();
    wrapper_->show();
    Pump(50);
    wrapper_->resize(320, 240);
    // Pumping between the two resizes lets the first size be reported before the second replaces
    // it.
    Pump(20);
    wrapper_->resize(352, 288);
    Pump(20);
    const auto sizes = Take(kMsgPlayerSize);
    // Showing the window may report sizes as well, so only the last two messages are compared.
    ASSERT_GE(sizes.size(), 2u);
    // Width sits in the low 16 bits and height above it: 320 by 240 gives 240 * 65536 + 320 =
    // 15728960.
    EXPECT_EQ(sizes[sizes.size() - 2].lParam, 320 | (240 << 16));
    EXPECT_EQ(sizes.back().lParam, 352 | (288 << 16));
    ASSERT_GE(events_.size(), 1u);
    EXPECT_EQ(events_[0].first, event_id::kCreateFinish);

    // Refused in turn for an upper-case scheme, a port above 65535, and nothing left after
    // trimming. That is why the third message carries empty text.
    for (const char* text : {"HTTP://cam", "http://cam:70000/vdata.v", "   "}) wrapper_->SetSource(text);
    wrapper_->SetSource("  http://127.0.0.1:81/vdata1.v \t");
    EXPECT_EQ(wrapper_->GetSource(), "http://127.0.0.1:81/vdata1.v");
    const auto bad = Take(kMsgPlayerBadSource);
    // Still three, so the address with blanks around it was trimmed and accepted without a
    // message.
    ASSERT_EQ(bad.size(), 3u);
    EXPECT_EQ(bad[0].text, "HTTP://cam");
    EXPECT_EQ(bad[1].text, "http://cam:70000/vdata.v");
    EXPECT_EQ(bad[2].text, "");
}

TEST_F(ControlTest, FileTimesAndRecordRequests) {
    Make();
    const fs::path dir = g_root / "records";
    fs::create_directories(dir);
    // 3000 bytes that are no recording. An unreadable file and a missing one both give 0 and one
    // message each.
    std::ofstream(dir / "junk.av") << std::string(3000, 'x');
    EXPECT_EQ(wrapper_->GetFileRecTime((dir / "junk.av").string()), 0);
    EXPECT_EQ(wrapper_->GetFileRecTime((dir / "none.av").string()), 0);
    EXPECT_EQ(Take(kMsgPlayerFileTimeFailed).size(), 2u);
    EXPECT_EQ(wrapper_->GetFileRecTime((dir / "none.avi").string()), 0);  // AVI: 0 without a message
    // Take counts from the start of the test, so 2 again means that the AVI call added no message.
    EXPECT_EQ(Take(kMsgPlayerFileTimeFailed).size(), 2u);
    EXPECT_EQ(wrapper_->GetFileStartTime((dir / "junk.av").string()), 0u);
    EXPECT_EQ(wrapper_->GetFileRecTime(""), 0);
    EXPECT_EQ(wrapper_->GetRecTotalTime(), -1);  // no recorder yet
    EXPECT_EQ(wrapper_->GetRecTotalSize(), 0);

    // Without time stamps, Record(0) removes the host's prepared file when
    // nothing was written to it, and only then.
    wrapper_->SetRecFileTimeExt(0);
    // Three cases for the clean-up: an empty file that must go, a file with data that must stay,
    // and a folder that has the name of a recording.
    std::ofstream(dir / "empty.av").close();
    std::ofstream(dir / "kept.av") << "data";
    fs::create_directories(dir / "folder.av");
    for (const char* name : {"empty.av", "kept.av", "folder.av"}) {
        EXPECT_EQ(wrapper_->Record(1, (dir / name).string(), 60), 1);
        // A request while one is already active still answers 1 but does not switch to the new
        // path, so Record(0) acts on the first name.
        EXPECT_EQ(wrapper_->Record(1, (dir / "other.av").string(), 60), 1);  // already requested: unchanged
        EXPECT_EQ(wrapper_->Record(0, "", 0), 1);
    }
    EXPECT_FALSE(fs::exists(dir / "empty.av"));
    EXPECT_TRUE(fs::exists(dir / "kept.av"));
    EXPECT_TRUE(fs::is_directory(dir / "folder.av"));
    EXPECT_FALSE(fs::exists(dir / "other.av"));

    // The folders on the way are made; a file in the way refuses.
    EXPECT_EQ(wrapper_->Record2(1, (dir / "x" / "y" / "z.av").string(), 0, 1), 1);
    EXPECT_TRUE(fs::is_directory(dir / "x" / "y"));
    // The last argument of Record2 replaced the time stamp setting, which was set to 0 above.
    EXPECT_EQ(wrapper_->GetRecFileTimeExt(), 1);
    EXPECT_EQ(wrapper_->Record(0, "", 0), 1);
    // kept.av is a plain file, so no folder can be made at that path and the request is refused
    // with 0, as is an empty path below.
    EXPECT_EQ(wrapper_->Record(1, (dir / "kept.av" / "z.av").string(), 0), 0);
    EXPECT_EQ(wrapper_->Record(1, "", 0), 0);
}

TEST_F(ControlTest, SearchFileFiresForFilesOnly) {
    Make();
    const fs::path dir = g_root / "search";
    fs::create_directories(dir / "folder.av");
    std::ofstream(dir / "a.av") << "x";
    std::ofstream(dir / "b.av") << "y";
    std::ofstream(dir / "c.txt") << "z";
    // Drops the events recorded while the control was made; otherwise the loop would meet one that
    // is not a found file.
    events_.clear();
    EXPECT_TRUE(wrapper_->SearchFile((dir / "*.av").string()));
    // A set, because the order in which a folder is listed is not fixed.
    std::set<std::string> found;
    for (const auto& [id, args] : events_) {
        EXPECT_EQ(id, event_id::kSearchFileFound);
        found.insert(args.at(0).text);
    }
    EXPECT_EQ(found, (std::set<std::string>{(dir / "a.av").string(), (dir / "b.av").string()}));
    events_.clear();
    // The return value says whether anything matched, folders included, while the event fires for
    // files only. So this call is true without an event, and a pattern that matches nothing is
    // false.
    EXPECT_TRUE(wrapper_->SearchFile((dir / "folder*").string()));  // only a folder matches
    EXPECT_TRUE(events_.empty());
    EXPECT_FALSE(wrapper_->SearchFile((dir / "none*").string()));
}

TEST_F(ControlTest, CheckConnectionConnectsAndSendsNothing) {
    Make();
    // Port 0 lets the system choose a free port, which LocalPort then reads back.
    platform::Socket listener = platform::Socket::Listen(htonl(INADDR_LOOPBACK), 0, 4);
    ASSERT_TRUE(listener.Valid());
    const int port = listener.LocalPort();
    // Nobody calls accept: the system completes the connection from the listen queue, and that is
    // enough for an answer of 1.
    EXPECT_EQ(wrapper_->CheckConnection("127.0.0.1", port, 2), 1);
    // With the listener closed the same port refuses, so the next call shows the failing case
    // without guessing at an unused port.
    listener.Close();
    EXPECT_EQ(wrapper_->CheckConnection("127.0.0.1", port, 1), 0);
    // A port above 65535 also answers 0.
    EXPECT_EQ(wrapper_->CheckConnection("127.0.0.1", 70000, 1), 0);
}

TEST_F(ControlTest, OcxPtrNamesEachLiveControl) {
    Make();
    // Two controls from the same library live at once, so their values can be compared while both
    // are valid.
    CVidrelcontrolctrl1 other;
    ASSERT_EQ(other.Create(Library()), CVidrelcontrolctrl1::CreateStatus::Ok);
    EXPECT_NE(wrapper_->GetOcxPtr(), 0u);
    EXPECT_NE(wrapper_->GetOcxPtr(), other.GetOcxPtr());
}

TEST_F(ControlTest, FoldersComeFromTheSettingsElseTheDocumentsFolder) {
    auto store = Settings();
    // Tests in one run share the settings folder, and controls write their folders back to it.
    // Both values are removed before Make so that the fallback is what gets read.
    store.DeleteValue(kPlayerSettingsKey, "RecordPath");
    store.DeleteValue(kPlayerSettingsKey, "SnapshotPath");
    // This is the fallback location because main points HOME at the temporary folder and unsets
    // XDG_DOCUMENTS_DIR.
    const std::string documents = (fs::path(std::getenv("HOME")) / "Documents").string();
    Make();
    EXPECT_EQ(wrapper_->GetRecordPath(), documents + "/Rec/");
    EXPECT_EQ(wrapper_->GetSnapshotPath(), documents + "/Pic/");
    wrapper_->SetRecordPath("/srv/rec");
    wrapper_.reset();  // written back at destruction
    EXPECT_EQ(Settings().GetString(kPlayerSettingsKey, "RecordPath").value_or(""), "/srv/rec/");

    // Only the missing one falls back.
    Settings().DeleteValue(kPlayerSettingsKey, "SnapshotPath");
    Make();
    EXPECT_EQ(wrapper_->GetRecordPath(), "/srv/rec/");
    EXPECT_EQ(wrapper_->GetSnapshotPath(), documents + "/Pic/");
}

TEST_F(ControlTest, FoldersAreWrittenBackOnlyWhenTheyChanged) {
    // The seeded paths already end in a slash, so the control has nothing to add and they still
    // equal the stored text when it is destroyed.
    Settings().SetString(kPlayerSettingsKey, "RecordPath", "/srv/rec/");
    Settings().SetString(kPlayerSettingsKey, "SnapshotPath", "/srv/pic/");
    // A second name for the file as it is now: a write replaces the file, so
    // the name then leads elsewhere.
    const fs::path file = fs::path(platform::SettingsStore::UserFolder()) / platform::SettingsStore::kFileName;
    const fs::path kept = file.string() + ".kept";
    fs::remove(kept);
    // The link has to come after the seeding, since those writes replace the file too. Any
    // leftover link is removed first because create_hard_link fails on an existing name.
    fs::create_hard_link(file, kept);
    for (int i = 0; i < 3; ++i) {
        Make();
        wrapper_.reset();
    }
    // Both names still lead to the same file after three controls have come and gone, so none of
    // them wrote. Comparing the text would not show this, as a needless write would leave the same
    // content.
    EXPECT_TRUE(fs::equivalent(file, kept));

    Make();
    wrapper_->SetSnapshotPath("/srv/shots");
    wrapper_.reset();
    EXPECT_FALSE(fs::equivalent(file, kept));
    EXPECT_EQ(Settings().GetString(kPlayerSettingsKey, "SnapshotPath").value_or(""), "/srv/shots/");
    // The folder that did not change must survive the write of the other one.
    EXPECT_EQ(Settings().GetString(kPlayerSettingsKey, "RecordPath").value_or(""), "/srv/rec/");
    fs::remove(kept);
}

TEST_F(ControlTest, RegistrationWritesAndRemovesTheClassEntries) {
    platform::DynamicLibrary library;
    ASSERT_TRUE(library.Load(Library()));
    DllRegisterServerFn reg = nullptr;
    DllUnregisterServerFn unreg = nullptr;
    DllCanUnloadNowFn canUnload = nullptr;
    DllGetClassObjectFn getClass = nullptr;
    // All four entry points must be found before any is called, as the pointers start out null.
    ASSERT_TRUE(library.Bind("DllRegisterServer", reg) && library.Bind("DllUnregisterServer", unreg) &&
                library.Bind("DllCanUnloadNow", canUnload) && library.Bind("DllGetClassObject", getClass));
    ASSERT_EQ(reg(), kSOk);
    const std::string key = std::string(kClassesKey) + "/CLSID/" + kControlClsid;
    EXPECT_EQ(Settings().GetString(key, "InprocServer32").value_or(""), fs::canonical(Library()).string());
    EXPECT_EQ(Settings().GetString(key, "ProgID").value_or(""), kControlProgId);
    // value_or makes a missing entry compare as 0, so absence shows up as a failed check rather
    // than an exception.
    EXPECT_EQ(Settings().GetInt(key, "MiscStatus").value_or(0), 0x20191);
    EXPECT_EQ(Settings().GetString(key, "TypeLib").value_or(""), kLibId);
    EXPECT_EQ(Settings().GetString(std::string(kClassesKey) + "/" + kControlProgId, "CLSID").value_or(""), kControlClsid);
    // The wrapper finds the library through the entries just written, which is what Create()
    // without a path depends on below.
    EXPECT_EQ(CVidrelcontrolctrl1::FindLibrary(), fs::canonical(Library()).string());

    // Made by the registered path; the library cannot go while it lives.
    CVidrelcontrolctrl1 byRegistration;
    ASSERT_EQ(byRegistration.Create(), CVidrelcontrolctrl1::CreateStatus::Ok);
    EXPECT_EQ(canUnload(), kSFalse);
    // Classes can be asked for by ProgID as well as by CLSID; an unknown id gives null.
    EXPECT_NE(getClass(kControlProgId), nullptr);
    EXPECT_NE(getClass(kPropPageClsid), nullptr);
    EXPECT_EQ(getClass("{00000000-0000-0000-0000-000000000000}"), nullptr);

    // Removing the entries works while a control is still alive, since only the settings are
    // touched.
    ASSERT_EQ(unreg(), kSOk);
    EXPECT_FALSE(Settings().GetString(key, "InprocServer32").has_value());
    EXPECT_FALSE(Settings().GetString(std::string(kClassesKey) + "/" + kControlProgId, "CLSID").has_value());
}

TEST_F(ControlTest, MissingLibraryOrClassIsAStatus) {
    CVidrelcontrolctrl1 wrapper;
    EXPECT_EQ(wrapper.Create("/nonexistent/libVidrelControl.so"), CVidrelcontrolctrl1::CreateStatus::NoLibrary);
    // A relative path gives the same status as a missing file.
    EXPECT_EQ(wrapper.Create("relative/libVidrelControl.so"), CVidrelcontrolctrl1::CreateStatus::NoLibrary);
    EXPECT_EQ(wrapper.Create(Library(), "{00000000-0000-0000-0000-000000000000}"),
              CVidrelcontrolctrl1::CreateStatus::NoClass);
    // The property page class exists in the library but produces no control, so this is told apart
    // from the unknown class above.
    EXPECT_EQ(wrapper.Create(Library(), kPropPageClsid), CVidrelcontrolctrl1::CreateStatus::NoControl);
    EXPECT_FALSE(wrapper.HasControl());
    // After the failed attempts the wrapper can still be called: members answer with 0 or empty
    // text, and Invoke reports NotFound.
    EXPECT_EQ(wrapper.Play(), 0);
    EXPECT_EQ(wrapper.GetSource(), "");
    std::vector<Variant> none;
    EXPECT_EQ(wrapper.Invoke(6, InvokeKind::Method, none).status, DispStatus::NotFound);
}

int main(int argc, char** argv) {
    // Lets the tests run without a display, but leaves a platform chosen by the caller in place.
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // A writable array, because mkdtemp replaces the X characters in place with the name it
    // created.
    char pattern[] = "/tmp/vidrel_control_test.XXXXXX";
    if (::mkdtemp(pattern) == nullptr) return 1;
    g_root = pattern;
    // The environment is redirected before QApplication and the first control exist, so whatever
    // they look up under HOME or the config folder is temporary.
    setenv("HOME", pattern, 1);
    setenv("XDG_CONFIG_HOME", (g_root / "config").c_str(), 1);
    unsetenv("XDG_DOCUMENTS_DIR");
    // Widgets need a QApplication, so it is created before the tests run and outlives them all. It
    // also takes Qt's own options out of argv before the test framework reads the rest.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const int rc = RUN_ALL_TESTS();
    std::error_code ignored;
    // The error_code form does not throw, so a failed clean-up cannot change the result of the
    // run.
    fs::remove_all(g_root, ignored);
    return rc;
}
