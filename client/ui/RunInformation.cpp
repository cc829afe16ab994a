/*
 * The options page for timings, window layout and start-up behaviour. The constructor registers
 * each input control under a number, and the other methods find most of them again by that number.
 * OnInitDialog copies the settings into the controls; OnApply reads and checks the times first,
 * then writes the settings and the live view's data and restarts the panel timers through the
 * host. The autostart entry comes last, as it is the one step after the checks that can still
 * fail.
 */
#include "client/ui/RunInformation.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>
#include <cmath>
#include <filesystem>

#include "client/AutostartEntry.h"
#include "client/ClientTexts.h"
#include "platform/qt/MessageBoxService.h"

namespace client {

namespace {

// The largest side whose square fits into n: 16 and 20 both give 4, and zero or a negative number
// gives 0.
int IntegerSquareRoot(int n) {
    int side = 0;
    while ((side + 1) * (side + 1) <= n) ++side;
    return side;
}

}  // namespace

CRunInformation::CRunInformation(const PreferencesContext& context, QWidget* parent)
    : CPreferencesPage(context, parent) {
    // Held as a replaceable function; ApplyAutostart treats an empty one like an unknown folder.
    autostartFolder = AutostartFolder;
    auto* layout = new QVBoxLayout(this);
    auto group = [this, layout](int id, int text) {
        auto* box = Texted(new QGroupBox(this), text);
        Register(id, box);
        layout->addWidget(box);
        return new QGridLayout(box);
    };
    auto label = [this](int text) { return Texted(new QLabel(this), text); };
    auto check = [this](int id, int text) {
        auto* box = Texted(new QCheckBox(this), text);
        Register(id, box);
        // Qt does not emit clicked for setChecked, so filling the page in OnInitDialog does not
        // mark it as modified. The combo boxes use activated for the same reason.
        connect(box, &QCheckBox::clicked, this, [this] { Modified(); });
        return box;
    };
    // A "Time: [edit] Sec" row, with "0:Disable" where zero switches it off.
    auto timeRow = [&](QGridLayout* grid, int row, int editId, bool disable) {
        grid->addWidget(label(1084), row, 0);
        grid->addWidget(AddNumberEdit(editId), row, 1);
        grid->addWidget(label(1085), row, 2);
        if (disable) grid->addWidget(label(1086), row, 3);
    };

    QGridLayout* flip = group(1426, 1083);
    timeRow(flip, 0, 1285, true);
    style_ = new QComboBox(this);
    Register(1443, style_);
    first_ = new QComboBox(this);
    Register(1444, first_);
    last_ = new QComboBox(this);
    Register(1450, last_);
    flip->addWidget(label(1188), 1, 0);
    flip->addWidget(style_, 1, 1);
    flip->addWidget(label(1189), 2, 0);
    flip->addWidget(first_, 2, 1);
    flip->addWidget(new QLabel("---", this), 2, 2);
    flip->addWidget(last_, 2, 3);
    flip->addWidget(check(1448, 1137), 3, 0, 1, 4);
    connect(style_, &QComboBox::activated, this, [this] { Modified(); });
    connect(first_, &QComboBox::activated, this, [this] { OnFlipRangeChanged(); });
    connect(last_, &QComboBox::activated, this, [this] { OnFlipRangeChanged(); });

    QGridLayout* turnBack = group(1427, 1087);
    timeRow(turnBack, 0, 1406, false);
    // Pairs of control number and text number. In this order the buttons stand for turnBackStyle
    // 2, 3 and 4.
    const int radios[3][2] = {{1339, 1028}, {1340, 1029}, {1341, 1030}};
    for (int i = 0; i < 3; ++i) {
        auto* radio = Texted(new QRadioButton(this), radios[i][1]);
        Register(radios[i][0], radio);
        connect(radio, &QRadioButton::clicked, this, [this] { Modified(); });
        turnBack->addWidget(radio, 1, i);
    }

    timeRow(group(1431, 1125), 0, 1286, true);

    QGridLayout* emap = group(2907, 1127);
    emap->addWidget(check(1375, 1128), 0, 0, 1, 4);
    timeRow(emap, 1, 1287, true);

    QGridLayout* disconnection = group(2909, 1181);
    timeRow(disconnection, 0, 1288, false);
    disconnection->addWidget(new QLabel("(0-600)", this), 0, 3);

    QGridLayout* run = group(2908, 1131);
    run->addWidget(check(1447, 1132), 0, 0);
    run->addWidget(check(1446, 1133), 1, 0);
    layout->addStretch(1);
    SetTexts();
}

void CRunInformation::SetTexts() {
    RetextControls();
}

void CRunInformation::OnInitDialog() {
    const CClientSettings& settings = *context_.settings;
    // The cast is unchecked, so the number must belong to a registered line edit.
    auto setNumber = [this](int id, int value) { static_cast<QLineEdit*>(Control(id))->setText(QString::number(value)); };
    setNumber(1285, settings.flipTime);
    setNumber(1406, settings.turnBackTime);
    setNumber(1286, settings.motionTime);
    setNumber(1287, settings.emapAlarmTime);
    setNumber(1288, settings.disconnectionTimeout);

    // The lists are rebuilt at each opening because their length follows maxChannels, which may
    // have changed since the last one.
    style_->clear();
    const int sides = IntegerSquareRoot(settings.maxChannels);
    for (int i = 1; i <= sides; ++i) style_->addItem(QString::number(i * i));
    // Entry i - 1 shows i squared, so the index is the side less one: with 16 channels the list is
    // 1, 4, 9, 16, and a side of 3 selects index 2, the 9. Without live data nothing is selected.
    style_->setCurrentIndex(context_.data ? context_.data->live.gridSide - 1 : -1);
    first_->clear();
    last_->clear();
    for (int i = 1; i <= settings.maxChannels; ++i) {
        first_->addItem(QString::number(i));
        last_->addItem(QString::number(i));
    }
    // The settings hold zero-based positions while the entries count from 1, so a stored 0 shows
    // as 1.
    first_->setCurrentIndex(settings.flipRangeFirst);
    last_->setCurrentIndex(settings.flipRangeLast);

    static_cast<QRadioButton*>(Control(1339))->setChecked(settings.turnBackStyle == 2);
    static_cast<QRadioButton*>(Control(1340))->setChecked(settings.turnBackStyle == 3);
    static_cast<QRadioButton*>(Control(1341))->setChecked(settings.turnBackStyle == 4);
    static_cast<QCheckBox*>(Control(1448))->setChecked(settings.stopFlip == 1);
    static_cast<QCheckBox*>(Control(1375))->setChecked(settings.emapDisplayAlarm == 1);
    static_cast<QCheckBox*>(Control(1447))->setChecked(settings.autoLogin == 1);
    static_cast<QCheckBox*>(Control(1446))->setChecked(settings.autoStart == 1);
}

void CRunInformation::OnFlipRangeChanged() {
    // A last window before the first puts both back.
    if (last_->currentIndex() < first_->currentIndex()) {
        // Back to the values in the settings, not to the previous choice. With 0 and 15 stored,
        // picking index 5 as first and then 3 as last restores 0 and 15. setCurrentIndex does not
        // emit activated, so this does not call itself again.
        first_->setCurrentIndex(context_.settings->flipRangeFirst);
        last_->setCurrentIndex(context_.settings->flipRangeLast);
    }
    Modified();
}

bool CRunInformation::OnApply() {
    CClientSettings& settings = *context_.settings;
    // The five times are read into locals before anything is written, so a refused number leaves
    // settings and timers as they were.
    int flipTime = 0, turnBackTime = 0, motionTime = 0, alarmTime = 0, disconnection = 0;
    // Large times would overflow the millisecond timers and the blink counts.
    if (!ReadNumber(1285, 0, kMaxSeconds, flipTime) || !ReadNumber(1406, 0, kMaxSeconds, turnBackTime) ||
        !ReadNumber(1286, 0, kMaxSeconds, motionTime) || !ReadNumber(1287, 0, kMaxSeconds, alarmTime) ||
        !ReadNumber(1288, 0, kMaxDisconnection, disconnection))
        return false;
    IPreferencesHost* host = Host();
    // An unchanged time leaves the running flip timer alone, so pressing Apply does not begin its
    // interval again. A new time of 5 starts it with 5000 ms, and 0 only stops it.
    if (flipTime != settings.flipTime) {
        if (host) {
            ITimerSet& timers = host->PanelTimers();
            if (timers.Running(2)) timers.Stop(2);
            if (flipTime != 0) timers.Start(2, flipTime * 1000);
        }
        settings.flipTime = flipTime;
    }
    if (host) {
        ITimerSet& timers = host->PanelTimers();
        // Tests the old time, so the setting may be overwritten only after this block. Unlike the
        // flip timer, this one starts afresh on each apply, changed or not.
        if (settings.turnBackTime != 0) timers.Stop(3);
        if (turnBackTime != 0) timers.Start(3, turnBackTime * 1000);
    }
    settings.turnBackTime = turnBackTime;
    if (static_cast<QRadioButton*>(Control(1339))->isChecked()) settings.turnBackStyle = 2;
    if (static_cast<QRadioButton*>(Control(1340))->isChecked()) settings.turnBackStyle = 3;
    if (static_cast<QRadioButton*>(Control(1341))->isChecked()) settings.turnBackStyle = 4;
    // Zero also ends an alarm view that is already on screen.
    if (motionTime == 0 && host) host->EndAlarmView();

    settings.disconnectionTimeout = disconnection;
    if (context_.data) {
        // With nothing selected the index is -1, which would store a side of 0, so the old side is
        // kept.
        if (style_->currentIndex() >= 0) context_.data->live.gridSide = style_->currentIndex() + 1;
        // The live view's page now begins at the first window of the flip range. Side and start
        // are both stored before the host is asked to rearrange the windows.
        context_.data->live.pageStart = first_->currentIndex();
    }
    settings.flipRangeFirst = first_->currentIndex();
    settings.flipRangeLast = last_->currentIndex();
    if (host) host->ArrangeWindows();

    settings.motionTime = motionTime;
    settings.emapAlarmTime = alarmTime;
    settings.emapDisplayAlarm = static_cast<QCheckBox*>(Control(1375))->isChecked() ? 1 : 0;
    // Automatic login: the switch and the current login record's flag (the
    // record written first in the server file), so both readings agree.
    settings.autoLogin = static_cast<QCheckBox*>(Control(1447))->isChecked() ? 1 : 0;
    settings.currentLogin.autoLogin = settings.autoLogin;
    settings.autoStart = static_cast<QCheckBox*>(Control(1446))->isChecked() ? 1 : 0;
    settings.stopFlip = static_cast<QCheckBox*>(Control(1448))->isChecked() ? 1 : 0;
    // A failure here makes the sheet's Apply return false and keeps the dialog open on this page,
    // although the values above are already in the settings.
    return ApplyAutostart(settings.autoStart);
}

// Runs on each apply of the page, not just when the switch has changed, so the entry is written or
// removed anew every time.
bool CRunInformation::ApplyAutostart(int on) {
    const std::string& program = context_.settings->ProgramPath();
    std::error_code ec;
    // Checked for switching off as well as on. The error_code overload reports a file system error
    // as false instead of throwing.
    if (program.empty() || !std::filesystem::is_regular_file(program, ec)) {
        // The settings stay as they are, unsaved changes included.
        platform::ShowMessageBox(this, on ? "Error!!" : "Not Find the software", "Tessarium",
                                 platform::kMbOk | platform::kMbIconError);
        return false;
    }
    const std::string folder = autostartFolder ? autostartFolder() : std::string();
    std::string error;
    bool done = false;
    if (folder.empty()) {
        error = "no autostart folder is known (neither XDG_CONFIG_HOME nor HOME is set)";
    } else if (on) {
        std::vector<std::string> command{program};
        // Passes the home argument on, so that a start with the session gets the same one.
        if (!homeArgument.empty()) {
            command.push_back("--home");
            command.push_back(homeArgument);
        }
        done = WriteAutostartEntry(folder, kAutostartFile, "Tessarium", command, &error);
    } else {
        // Uses the same folder and file name as the writing branch, or the entry would not be
        // found again.
        done = RemoveAutostartEntry(folder, kAutostartFile, &error);
    }
    if (!done) {
        platform::ShowMessageBox(this, "The start with the desktop session could not be " +
                                           std::string(on ? "set: " : "removed: ") + error,
                                 "Tessarium", platform::kMbOk | platform::kMbIconError);
        return false;
    }
    return true;
}

}  // namespace client
