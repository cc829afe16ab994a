// The options sheet: what each page shows, what Apply changes in the
// settings and in the live view, the checks that keep the sheet open, and
// the start-with-login entry.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "client/AutostartEntry.h"
#include "client/ClientTexts.h"
#include "client/TessariumApp.h"
#include "client/ui/FilePathDlg.h"
#include "client/ui/LangDlg.h"
#include "client/ui/PreferencesSheet.h"
#include "client/ui/RunInformation.h"
#include "client/ui/SetMoveLog.h"
#include "client/ui/TransferDlg.h"
#include "platform/qt/ChooserService.h"
#include "platform/qt/MessageBoxService.h"

using namespace client;
namespace fs = std::filesystem;

namespace {

// Stands in for the panel's timers without ever firing. The map holds what is running now, the log
// keeps the order of calls, and a test can compare either one.
struct RecordingTimers : ITimerSet {
    void Start(int id, int ms) override { running[id] = ms, log.push_back("start " + std::to_string(id) + " " + std::to_string(ms)); }
    // Logs the call even when the timer was not running, so a needless stop shows up in a
    // comparison of the log.
    void Stop(int id) override { running.erase(id), log.push_back("stop " + std::to_string(id)); }
    bool Running(int id) const override { return running.count(id) != 0; }
    int Interval(int id) const override { return running.count(id) ? running.at(id) : 0; }
    std::map<int, int> running;
    std::vector<std::string> log;
};

// Turns the calls the sheet makes on its host into text, arguments included, so that a test can
// look for one afterwards. PanelTimers is not logged here; its effects land in the log of timers.
struct RecordingHost : IPreferencesHost {
    ITimerSet& PanelTimers() override { return timers; }
    void EndAlarmView() override { calls.push_back("end alarm view"); }
    void ArrangeWindows() override { calls.push_back("arrange"); }
    void ApplyMaxChannels(int n) override { calls.push_back("max " + std::to_string(n)); }
    void RestartNews(const std::string& text) override { calls.push_back("news " + text); }
    void ShowLogo(const std::string& path) override { calls.push_back("logo " + path); }
    void SetPlaybackSavePath(const std::string& path) override { calls.push_back("playback path " + path); }
    void ApplyTransfer(int ip, int dvr) override {
        calls.push_back("transfer " + std::to_string(ip) + " " + std::to_string(dvr));
    }
    void RetextWindows() override { calls.push_back("retext"); }
    // Compares whole entries, so "max 3" does not match a recorded "max 36".
    bool Called(const std::string& call) const { return std::find(calls.begin(), calls.end(), call) != calls.end(); }
    RecordingTimers timers;
    std::vector<std::string> calls;
};

// Returns the whole content, or an empty string when the file cannot be opened.
std::string ReadFile(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Gives each test a sheet working on its own settings and data, with a recording host and a
// temporary folder as home. Message boxes are answered by a hook and their texts kept in
// messages_, so a test can check what the user would have been told.
class Preferences : public ::testing::Test {
  protected:
    // The comma expression creates the folder before program_ gets its value, so the folder exists
    // by the time settings_ and data_ are constructed with it.
    Preferences()
        : folder_(fs::temp_directory_path() / ("preferences_" + std::to_string(::getpid()))),
          program_((fs::create_directories(folder_), folder_ / "tessarium")),
          settings_(folder_.string(), program_.string()),
          data_(folder_.string()) {
        std::ofstream(program_) << "#!/bin/sh\n";
        settings_.maxChannels = 16;
        data_.live.gridSide = 3;
        context_.settings = &settings_;
        context_.data = &data_;
        context_.host = [this] { return &host_; };
        platform::SetMessageBoxHook([this](const platform::MessageBoxRequest& request) {
            messages_.push_back(request.text);
            return platform::kIdOk;
        });
        sheet_ = std::make_unique<CPreferencesSheet>(context_);
        // Sends the autostart entry into the test folder, so that Apply does not touch the login
        // entries of the user running the tests.
        sheet_->SetPage().autostartFolder = [this] { return (folder_ / "autostart").string(); };
    }
    // The sheet goes first, while the settings, data and host it reaches through the context still
    // exist. The hooks are global and capture this fixture or a test's locals, so they must be
    // cleared before those are gone.
    ~Preferences() override {
        sheet_.reset();
        platform::SetMessageBoxHook({});
        platform::SetChooserHook({});
        fs::remove_all(folder_);
    }
    // The casts are unchecked, so the id must name a control of that kind on that page. Ids repeat
    // between pages: 1443 is a combo box on both the set page and the news page.
    QLineEdit* Edit(CPreferencesPage& page, int id) { return static_cast<QLineEdit*>(page.Control(id)); }
    QComboBox* Combo(CPreferencesPage& page, int id) { return static_cast<QComboBox*>(page.Control(id)); }
    QAbstractButton* Check(CPreferencesPage& page, int id) { return static_cast<QAbstractButton*>(page.Control(id)); }

    // Members are constructed in the order declared here, so folder_ must stay ahead of program_,
    // and both ahead of settings_ and data_.
    fs::path folder_;
    fs::path program_;
    CClientSettings settings_;
    CServerData data_;
    RecordingHost host_;
    PreferencesContext context_;
    std::vector<std::string> messages_;
    std::unique_ptr<CPreferencesSheet> sheet_;
};

TEST_F(Preferences, SetPageOffersTheGridsOfMaxChannelsAndPutsABackwardFlipRangeBack) {
    settings_.maxChannels = 144;
    settings_.flipRangeFirst = 4;
    settings_.flipRangeLast = 9;
    sheet_->Open();
    CRunInformation& page = sheet_->SetPage();
    QComboBox* style = Combo(page, 1443);
    // One entry for each square grid up to the maximum: 144 is 12 by 12, so the sides 1 to 12 give
    // 12 entries, and index 2 is the 3 by 3 grid.
    ASSERT_EQ(style->count(), 12);
    EXPECT_EQ(style->itemText(0), "1");
    EXPECT_EQ(style->itemText(11), "144");
    EXPECT_EQ(style->currentIndex(), 2);  // grid side 3
    EXPECT_EQ(Combo(page, 1444)->count(), 144);
    EXPECT_EQ(Combo(page, 1450)->itemText(143), "144");
    EXPECT_FALSE(sheet_->Button(CPreferencesSheet::kApplyButton)->isEnabled());

    // A last window before the first: both go back to the stored ones.
    Combo(page, 1450)->setCurrentIndex(2);
    // Setting the index from code does not emit activated, which Qt sends only for a user's
    // choice, so the signal is raised by hand. Index 2 lies before the stored first index 4, and
    // both boxes return to 4 and 9.
    emit Combo(page, 1450)->activated(2);
    EXPECT_EQ(Combo(page, 1444)->currentIndex(), 4);
    EXPECT_EQ(Combo(page, 1450)->currentIndex(), 9);
    EXPECT_TRUE(sheet_->Button(CPreferencesSheet::kApplyButton)->isEnabled());
}

// Timer 2 is the flip timer and is touched only when its time changes: 10 to 0 stops it, 0 to 10
// starts it at 10000 ms, and 5 to 5 leaves it alone. Timer 3 starts in each case from the 20
// seconds entered in field 1406.
TEST_F(Preferences, FlipTimeStartsAndStopsTheFlipTimerAndMotionTimeZeroEndsTheAlarmView) {
    const struct {
        int before, after;
        std::vector<std::string> log;
    } cases[] = {
        {10, 0, {"stop 2", "start 3 20000"}},
        {0, 10, {"start 2 10000", "start 3 20000"}},
        {5, 5, {"start 3 20000"}},
    };
    for (const auto& c : cases) {
        settings_.flipTime = c.before;
        settings_.turnBackTime = 0;
        host_.timers = {};
        // Puts the flip timer straight into the map as already running, matching the stored time,
        // without adding a line to the log that is compared below.
        if (c.before) host_.timers.running[2] = c.before * 1000;
        host_.calls.clear();
        sheet_->Open();
        Edit(sheet_->SetPage(), 1285)->setText(QString::number(c.after));
        Edit(sheet_->SetPage(), 1406)->setText("20");
        // A motion time of 0 is what makes Apply end the alarm view.
        Edit(sheet_->SetPage(), 1286)->setText("0");
        EXPECT_TRUE(sheet_->Apply());
        EXPECT_EQ(host_.timers.log, c.log) << c.before << " -> " << c.after;
        EXPECT_EQ(settings_.flipTime, c.after);
        EXPECT_TRUE(host_.Called("end alarm view"));
        EXPECT_TRUE(host_.Called("arrange"));
    }
}

// Each case puts one bad value into one field, either past its upper limit or empty. Apply must
// then return false with a single message, and no timer or setting may change.
TEST_F(Preferences, AValueOutOfRangeKeepsTheSheetOnItsFieldAndAppliesNothing) {
    const struct {
        int id;
        const char* text;
        const char* message;
    } cases[] = {
        {1285, "3601", "Please enter an integer between 0 and 3600."},
        {1286, "5000", "Please enter an integer between 0 and 3600."},
        {1287, "99999", "Please enter an integer between 0 and 3600."},
        {1288, "601", "Please enter an integer between 0 and 600."},
        {1406, "", "Please enter an integer between 0 and 3600."},
    };
    for (const auto& c : cases) {
        settings_.flipTime = 7;
        sheet_->Open();
        // Starts on another page, so finding index 0 afterwards proves that the sheet went back to
        // the page with the bad field.
        sheet_->Tabs()->setCurrentIndex(2);
        // A valid change next to the bad one. The flip time must still be 7 at the end, which
        // shows that checking comes before storing; in the first case the next line replaces this
        // 8 with 3601.
        Edit(sheet_->SetPage(), 1285)->setText("8");
        Edit(sheet_->SetPage(), c.id)->setText(c.text);
        messages_.clear();
        host_.timers.log.clear();
        EXPECT_FALSE(sheet_->Apply()) << c.id;
        ASSERT_EQ(messages_.size(), 1u) << c.id;
        EXPECT_EQ(messages_[0], c.message);
        EXPECT_EQ(sheet_->Tabs()->currentIndex(), 0);
        EXPECT_TRUE(host_.timers.log.empty());
        EXPECT_EQ(settings_.flipTime, 7);
    }
}

TEST_F(Preferences, StartWithLoginWritesAQuotedEntryAndRemovesItAgain) {
    const fs::path entry = folder_ / "autostart" / CRunInformation::kAutostartFile;
    // The space in the folder name forces quotes around the argument in the Exec line, which the
    // search below looks for.
    sheet_->SetPage().homeArgument = (folder_ / "my data").string();
    sheet_->Open();
    Check(sheet_->SetPage(), 1446)->setChecked(true);
    Check(sheet_->SetPage(), 1447)->setChecked(true);
    ASSERT_TRUE(sheet_->Apply());
    EXPECT_EQ(settings_.autoStart, 1);
    EXPECT_EQ(settings_.autoLogin, 1);
    // Automatic login is kept in two places, the general settings and the current login, and Apply
    // has to update both.
    EXPECT_EQ(settings_.currentLogin.autoLogin, 1);
    const std::string text = ReadFile(entry);
    EXPECT_NE(text.find("Type=Application\nName=Tessarium\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Exec=" + program_.string() + " --home \"" + (folder_ / "my data").string() + "\"\n"),
              std::string::npos)
        << text;
    // desktop-file-validate is installed by the test command's packages.
    EXPECT_EQ(std::system(("desktop-file-validate '" + entry.string() + "'").c_str()), 0);

    // Applying with the box cleared deletes the entry file, so switching off leaves nothing behind
    // in the autostart folder.
    sheet_->Open();
    Check(sheet_->SetPage(), 1446)->setChecked(false);
    ASSERT_TRUE(sheet_->Apply());
    EXPECT_FALSE(fs::exists(entry));
    EXPECT_TRUE(messages_.empty());
}

// Covers two causes of failure in turn. With the program missing, the message depends on whether
// the box is being set or cleared, and Apply returns false both ways.
TEST_F(Preferences, AMissingProgramOrAnUnwritableFolderIsReportedAndTheSheetStays) {
    // The program file is gone: "Error!!" while setting, nothing written.
    fs::remove(program_);
    sheet_->Open();
    Check(sheet_->SetPage(), 1446)->setChecked(true);
    EXPECT_FALSE(sheet_->Apply());
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0], "Error!!");
    Check(sheet_->SetPage(), 1446)->setChecked(false);
    EXPECT_FALSE(sheet_->Apply());
    EXPECT_EQ(messages_.back(), "Not Find the software");
    // The missing program is noticed before the folder is created, so a failed attempt leaves no
    // trace on disk.
    EXPECT_FALSE(fs::exists(folder_ / "autostart"));

    // A file where the autostart folder should be.
    std::ofstream(program_) << "#!/bin/sh\n";
    // A plain file with the folder's name keeps the directory from being created.
    std::ofstream(folder_ / "autostart") << "in the way";
    messages_.clear();
    Check(sheet_->SetPage(), 1446)->setChecked(true);
    EXPECT_FALSE(sheet_->Apply());
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_NE(messages_[0].find("could not be set"), std::string::npos) << messages_[0];
}

// Browsing only remembers the chosen picture. Apply copies it to logo.bmp in the home folder,
// tells the host to show it and then forgets the pending path.
TEST_F(Preferences, NewsPageSetsTheWindowsTheTickerAndTheLogo) {
    const fs::path logo = folder_ / "chosen.bmp";
    QImage picture(186, 77, QImage::Format_RGB32);
    picture.fill(Qt::red);
    ASSERT_TRUE(picture.save(QString::fromStdString(logo.string()), "BMP"));
    // Answers the file chooser at once, so OnBrowse runs without opening a dialog.
    platform::SetChooserHook([&logo](const platform::ChooserRequest&) { return logo.string(); });
    sheet_->Open();
    sheet_->Tabs()->setCurrentIndex(1);
    CSetMoveLog& page = sheet_->NewsPage();
    // Indexes count from 0 over the square grids, so 3 means 4 by 4, and index 5 below means 6 by
    // 6, or 36 windows.
    EXPECT_EQ(Combo(page, 1443)->currentIndex(), 3);  // 16 windows
    static_cast<QPlainTextEdit*>(page.Control(1285))->setPlainText("Gate 3 closed");
    Combo(page, 1443)->setCurrentIndex(5);
    page.OnBrowse();
    EXPECT_EQ(page.PendingLogo(), logo.string());
    ASSERT_TRUE(sheet_->Apply());
    EXPECT_EQ(settings_.maxChannels, 36);
    EXPECT_EQ(settings_.moveLogText, "Gate 3 closed");
    EXPECT_TRUE(host_.Called("news Gate 3 closed"));
    EXPECT_TRUE(host_.Called("max 36"));
    // The host is given the path of the chosen file, not that of the copy in the home folder.
    EXPECT_TRUE(host_.Called("logo " + logo.string()));
    EXPECT_EQ(ReadFile(folder_ / "logo.bmp"), ReadFile(logo));
    EXPECT_TRUE(page.PendingLogo().empty());
}

// The two browse buttons behave differently: the folder is stored the moment it is picked and
// survives Cancel, while the sound file and its switch wait for OK.
TEST_F(Preferences, FolderBrowseTakesEffectAtOnceAndCancelKeepsEverythingElse) {
    const std::string chosen = (folder_ / "shots").string();
    // One hook serves both browse calls and tells them apart by the kind of request.
    platform::SetChooserHook([&chosen](const platform::ChooserRequest& request) {
        return request.kind == platform::ChooserKind::Folder ? chosen : std::string("/sounds/alarm.wav");
    });
    settings_.motionSoundEnabled = 0;
    const std::string sound = settings_.motionSoundFile;
    // DoModal blocks until the sheet closes, so the user's steps are queued beforehand and run
    // inside its event loop. The last step presses Cancel, button 2, which is also the value
    // DoModal returns.
    QTimer::singleShot(0, [this] {
        CFilePathDlg& page = sheet_->PathPage();
        page.OnBrowseFolder();
        page.OnBrowseSound(1286);
        Check(page, 1339)->setChecked(true);
        sheet_->Button(2)->click();
    });
    EXPECT_EQ(sheet_->DoModal(), 2);
    EXPECT_EQ(settings_.snapshotFolder, chosen);
    EXPECT_TRUE(host_.Called("playback path " + chosen));
    EXPECT_EQ(settings_.motionSoundEnabled, 0);
    EXPECT_EQ(settings_.motionSoundFile, sound);

    // The same through OK: the sound and its switch are stored.
    QTimer::singleShot(0, [this] {
        // Brings the path page to the front before changing it, as pages fill themselves when
        // first shown.
        sheet_->Tabs()->setCurrentIndex(2);
        sheet_->PathPage().OnBrowseSound(1286);
        Check(sheet_->PathPage(), 1339)->setChecked(true);
        sheet_->Button(1)->click();
    });
    EXPECT_EQ(sheet_->DoModal(), 1);
    EXPECT_EQ(settings_.motionSoundFile, "/sounds/alarm.wav");
    EXPECT_EQ(settings_.motionSoundEnabled, 1);
}

TEST_F(Preferences, LanguagesWithoutAFileStayGreyAndApplyReTextsTheListedWindows) {
    settings_.languageIndex = 9;  // not one of the seven: English
    sheet_->Open();
    LangDlg& page = sheet_->LanguagePage();
    EXPECT_TRUE(Check(page, 1339)->isEnabled());
    EXPECT_TRUE(static_cast<QRadioButton*>(page.Control(1339))->isChecked());
    // The test folder has no language files, so these choices are disabled; English, 1339, can
    // still be picked.
    for (int id : {1340, 1341, 1346, 1461, 1462, 1385}) EXPECT_FALSE(page.Control(id)->isEnabled()) << id;
    EXPECT_TRUE(page.Control(LangDlg::kThailandRadio)->isHidden());

    // The radio is already checked, but click still emits clicked, and the handler stores the
    // language right away, before Apply: the index goes from the unknown 9 to 2.
    Check(page, 1339)->click();
    EXPECT_EQ(settings_.languageIndex, 2);
    EXPECT_EQ(settings_.selectLanguage, 1);
    sheet_->Tabs()->setCurrentIndex(3);
    ASSERT_TRUE(sheet_->Apply());
    EXPECT_EQ(Texts().CurrentLangId(), CClientTexts::kEnglish);
    EXPECT_TRUE(host_.Called("retext"));
    // The sheet is still open here, so its own title and tab names must be replaced along with the
    // windows the host re-texts.
    EXPECT_EQ(sheet_->windowTitle(), "Option");
    EXPECT_EQ(sheet_->Tabs()->tabText(4), "Transfer");
}

// The two switches start with opposite values and both are flipped, so a mix-up between them would
// show in the settings or in the "transfer 1 0" call.
TEST_F(Preferences, TransferPageStoresBothSwitchesAndTellsTheLiveChannels) {
    settings_.ipCameraTransfer = 0;
    settings_.dvrTransfer = 1;
    sheet_->Open();
    CTransferDlg& page = sheet_->TransferPage();
    EXPECT_FALSE(Check(page, 1375)->isChecked());
    EXPECT_TRUE(Check(page, 1376)->isChecked());
    Check(page, 1375)->click();
    Check(page, 1376)->click();
    sheet_->Tabs()->setCurrentIndex(4);
    ASSERT_TRUE(sheet_->Apply());
    EXPECT_EQ(settings_.ipCameraTransfer, 1);
    EXPECT_EQ(settings_.dvrTransfer, 0);
    EXPECT_TRUE(host_.Called("transfer 1 0"));
}

// Runs the real application sequence with the sheet in place of the main window, changes settings
// on each of the five pages and closes with OK. The saved result is then checked twice: by a
// script reading the files and by a new settings object.
TEST(PreferencesRoundTrip, EverythingSetThroughTheSheetIsWrittenByTheExitPath) {
    // The files stay in the build folder for inspection.
    const fs::path keep = fs::current_path() / "preferences";
    // Clears what an earlier run left, so old files cannot make this one pass.
    fs::remove_all(keep);
    fs::create_directories(keep / "lang");
    const fs::path program = keep / "tessarium";
    std::ofstream(program) << "#!/bin/sh\n";
    // Having this file in the lang folder is what enables the Russian choice, 1346, on the
    // language page.
    std::ofstream(keep / "lang" / "ru_RU.lang") << "105=ru\n1078=Ustanovki\n";
    std::ofstream(keep / "alarm.wav") << "RIFF";
    int languageIndex = 2;
    // The texts are shared by the whole process, so the test begins from a known language whatever
    // ran before it.
    Texts().SelectLanguage(keep.string(), 1, languageIndex);

    CClientSettings settings(keep.string(), program.string());
    CServerData data(keep.string());
    RecordingHost host;
    PreferencesContext context;
    context.settings = &settings;
    context.data = &data;
    context.host = [&host] { return &host; };
    platform::SetChooserHook([&keep](const platform::ChooserRequest& request) {
        return (keep / (request.kind == platform::ChooserKind::Folder ? "shots" : "alarm.wav")).string();
    });
    std::vector<std::string> messages;
    platform::SetMessageBoxHook([&messages](const platform::MessageBoxRequest& request) {
        messages.push_back(request.text);
        return platform::kIdOk;
    });

    LiveEnvironment environment;
    CTessariumApp app(&environment);
    CTessariumApp::StartupSteps steps;
    // The login step reports failure and the dialog reports success, which is enough for Run to go
    // on to runMainFrame.
    steps.login = [](LoginContext&) { return false; };
    steps.loginDialog = [] { return true; };
    int sheetResult = 0;
    steps.runMainFrame = [&] {
        // Assigned inside the step rather than before Run, so nothing Run does to the settings on
        // its way here can undo it.
        settings.maxChannels = 16;
        CPreferencesSheet sheet(context);
        sheet.SetPage().autostartFolder = [&keep] { return (keep / "autostart").string(); };
        // Queued before DoModal and run by its event loop. Capturing by reference works because
        // the sheet and the locals outlive the modal call.
        QTimer::singleShot(0, [&] {
            CRunInformation& set = sheet.SetPage();
            auto edit = [&set](int id, const char* text) { static_cast<QLineEdit*>(set.Control(id))->setText(text); };
            edit(1285, "10");
            edit(1406, "20");
            edit(1286, "15");
            edit(1287, "7");
            // 600 is the largest value this field accepts; 601 is refused.
            edit(1288, "600");
            static_cast<QCheckBox*>(set.Control(1448))->setChecked(true);
            static_cast<QRadioButton*>(set.Control(1340))->setChecked(true);  // 9 windows
            static_cast<QCheckBox*>(set.Control(1375))->setChecked(true);
            static_cast<QCheckBox*>(set.Control(1446))->setChecked(true);
            static_cast<QCheckBox*>(set.Control(1447))->setChecked(true);

            sheet.Tabs()->setCurrentIndex(1);  // a page fills itself when first shown
            CSetMoveLog& news = sheet.NewsPage();
            // The dash is not ASCII, so the comparison after reading back also shows that the text
            // keeps its encoding on the way through the file.
            static_cast<QPlainTextEdit*>(news.Control(1285))
                ->setPlainText(QString::fromUtf8("Gate 3 closed \u2014 use east door"));
            static_cast<QComboBox*>(news.Control(1443))->setCurrentIndex(5);  // 36 windows

            sheet.Tabs()->setCurrentIndex(2);  // a page fills itself when first shown
            CFilePathDlg& paths = sheet.PathPage();
            paths.OnBrowseFolder();
            paths.OnBrowseSound(1286);
            // On this page 1339 is the motion sound switch; on the language page the same number
            // is the English radio.
            static_cast<QRadioButton*>(paths.Control(1339))->setChecked(true);
            static_cast<QRadioButton*>(paths.Control(1342))->setChecked(true);

            sheet.Tabs()->setCurrentIndex(3);  // a page fills itself when first shown
            LangDlg& language = sheet.LanguagePage();
            // Checked first because clicking a disabled button does nothing, and the test would
            // then fail later with a less clear cause.
            EXPECT_TRUE(language.Control(1346)->isEnabled()) << "the Russian file was not found";
            static_cast<QRadioButton*>(language.Control(1346))->click();

            sheet.Tabs()->setCurrentIndex(4);  // a page fills itself when first shown
            CTransferDlg& transfer = sheet.TransferPage();
            static_cast<QCheckBox*>(transfer.Control(1375))->setChecked(true);
            static_cast<QCheckBox*>(transfer.Control(1376))->setChecked(false);
            sheet.Button(1)->click();
        });
        sheetResult = sheet.DoModal();
    };
    EXPECT_EQ(app.Run(settings, steps), 0);
    // The hooks hold references to this test's locals and would otherwise outlive them.
    platform::SetChooserHook({});
    platform::SetMessageBoxHook({});
    EXPECT_EQ(sheetResult, 1);
    // messages.front() is evaluated only when the check fails, and then the list has at least one
    // entry.
    EXPECT_TRUE(messages.empty()) << messages.front();
    EXPECT_EQ(Texts().CurrentLangId(), 1049);
    // The 36 picked on the news page replaces the 16 set before the sheet was opened.
    EXPECT_TRUE(host.Called("max 36"));

    // The script gets the folder and the program path and judges the files without using the
    // client's own reader; exit code 0 means they are as expected.
    const std::string command = std::string("python3 ") + CHECK_PREFERENCES_SCRIPT + " '" + keep.string() +
                                "' '" + program.string() + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;

    // The next start reads the same set back.
    CClientSettings again(keep.string(), program.string());
    again.ReadConfig();
    EXPECT_EQ(again.turnBackStyle, 3);
    EXPECT_EQ(again.disconnectionTimeout, 600);
    EXPECT_EQ(again.currentLogin.autoLogin, 1);
    EXPECT_EQ(again.moveLogText, "Gate 3 closed \u2014 use east door");
    // Returns the shared texts to English, so that tests running later in this process do not meet
    // Russian ones.
    int english = 2;
    Texts().SelectLanguage(keep.string(), 1, english);
}

// Two layers of escaping apply. In /x/$HOME the dollar sign forces quotes and gets a backslash,
// and that backslash is doubled for the string value, giving "/x/\\$HOME". A percent sign is
// doubled without needing quotes, and an empty argument becomes a pair of quotes so that it is not
// lost.
TEST(DesktopExecArgument, QuotesReservedCharactersAndEscapesForTheStringValue) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"/usr/bin/tessarium", "/usr/bin/tessarium"},
        {"/home/a b/tessarium", "\"/home/a b/tessarium\""},
        {"/data/100%", "/data/100%%"},
        {"/x/\"q\"", "\"/x/\\\\\"q\\\\\"\""},
        {"/x/$HOME", "\"/x/\\\\$HOME\""},
        {"", "\"\""},
    };
    for (const auto& c : cases) EXPECT_EQ(DesktopExecArgument(c.in), c.out) << c.in;
    bool ok = true;
    // A line break cannot be carried in the entry, so the result is empty and ok turns false;
    // callers must look at ok, not just at the text.
    EXPECT_EQ(DesktopExecArgument("a\nb", &ok), "");
    EXPECT_FALSE(ok);
}

}  // namespace

int main(int argc, char** argv) {
    // Widgets need a QApplication, so it is created before any test runs and lives until the last
    // one ends.
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
