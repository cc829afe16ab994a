/*
 * Edits the general server settings: window count, language, ports, start options and the account
 * for new cameras. The constructor fills the controls from the settings and the store, and OK
 * reads everything back in one pass, with the checks that can refuse placed ahead of the first
 * change. Work that belongs to the main program, such as switching the servers or reloading texts,
 * goes through hooks, and most of them may be left empty. The start-up option also writes or
 * removes a desktop autostart file.
 */
#include "server/ui/CameraStyleSetDlg.h"

#include "platform/qt/MessageBoxService.h"
#include "server/LangString.h"
#include "server/ui/AutoAddCameraSetDlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace server {

namespace {

constexpr int kStringTitle = 154;
constexpr int kStringNewCameraSet = 117;
constexpr int kStringOk = 130;
constexpr int kStringCancel = 131;
constexpr int kStringMaxWindow = 155;
constexpr int kStringLanguage = 163;
constexpr int kStringPort = 111;
constexpr int kStringTransfer = 336;
constexpr int kStringAutoRecordAll = 156;
constexpr int kStringAutoLogin = 157;
constexpr int kStringRunAtStart = 158;
constexpr int kStringAddOnConnect = 164;
constexpr int kStringUser = 166;
constexpr int kStringPassword = 167;
constexpr int kStringProgram = 266;
// Name strings of the seven languages by language index.
constexpr std::array<int, 7> kLanguageNames{162, 161, 160, 337, 339, 340, 341};
constexpr int kEnglishIndex = 2;

enum : int {
    kIdGroup = 1031,
    kIdWindowLabel = 1081,
    kIdLanguageLabel = 1083,
    kIdPortLabel = 1084,
    kIdTransferLabel = 1085,
    kIdDvrTransferLabel = 1086,
    kIdUserLabel = 1034,
    kIdPasswordLabel = 1035
};

}  // namespace

// Makes one argument ready for the Exec line of a desktop file. Plain arguments pass unchanged;
// the others are quoted and then escaped a second time for the file format. For example, a$b first
// becomes "a\$b" and ends as "a\\$b", and a single backslash ends up as four.
std::string DesktopExecArgument(const std::string& argument) {
    static const std::string reserved = " \t\n\"'\\><~|&;$*?#()`";
    // An empty argument has to be quoted as well, or it would vanish from the command line.
    if (!argument.empty() && argument.find_first_of(reserved) == std::string::npos && argument.find('=') == std::string::npos)
        return argument;
    // Inside double quotes ", `, $ and \ take a backslash; the file format
    // then doubles every backslash once more.
    std::string quoted = "\"";
    for (char c : argument) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        quoted += c;
    }
    quoted += '"';
    std::string escaped;
    // A separate pass, because it must also double the backslashes that the first pass added.
    for (char c : quoted) {
        if (c == '\\') escaped += '\\';
        escaped += c;
    }
    return escaped;
}

CCameraStyleSetDlg::CCameraStyleSetDlg(CServerSettings& settings, CDataManager& store, SystemSetHooks hooks,
                                       QWidget* parent)
    : QDialog(parent), settings_(settings), store_(store), hooks_(std::move(hooks)) {
    auto* counts = Bind(kIdWindowCount, new QComboBox(this));
    // Offers the squares 1, 4, 9 up to 144, so item n stands for a grid with n + 1 windows a side.
    for (int n = 1; n <= 12; ++n) counts->addItem(QString::number(n * n));
    // The root is cut to a whole side: 16 gives 4 and selects item 3, and 20 gives 4 too. A count
    // of zero or less gives side 0, and so no selection.
    const int side = static_cast<int>(std::sqrt(static_cast<double>(std::max(store_.MaxCameraCount(), 0))));
    counts->setCurrentIndex(side - 1);  // -1 selects nothing
    Bind(kIdLanguage, new QComboBox(this));
    auto* add = Bind(kIdAddOnConnect, new QCheckBox(this));
    add->setChecked(settings_.addCameraOnConnect == 1);
    auto* recordAll = Bind(kIdAutoRecordAll, new QCheckBox(this));
    recordAll->setChecked(settings_.autoRecordAll == 1);
    auto* autoLogin = Bind(kIdAutoLogin, new QCheckBox(this));
    autoLogin->setChecked(settings_.currentLogin.autoLogin == 1);
    auto* runAtStart = Bind(kIdRunAtStart, new QCheckBox(this));
    runAtStart->setChecked(settings_.runAtStart == 1);
    auto* user = Bind(kIdUser, new QLineEdit(QString::fromStdString(settings_.newCameraUser), this));
    auto* password = Bind(kIdPassword, new QLineEdit(QString::fromStdString(settings_.newCameraPassword), this));
    password->setEchoMode(QLineEdit::Password);
    auto* port = Bind(kIdPort, new QLineEdit(QString::number(settings_.port), this));
    auto* transfer = Bind(kIdTransferPort, new QLineEdit(QString::number(settings_.transferPort), this));
    auto* dvrTransfer = Bind(kIdDvrTransferPort, new QLineEdit(QString::number(settings_.dvrTransferPort), this));
    auto* ok = Bind(kIdOk, new QPushButton(this));
    auto* cancel = Bind(kIdCancel, new QPushButton(this));
    ok->setDefault(true);

    auto* group = Bind(kIdGroup, new QGroupBox(this));
    auto* groupGrid = new QGridLayout(group);
    // Adding the boxes to the group's layout also makes them children of the group, though they
    // were created with the dialog as parent.
    groupGrid->addWidget(add, 0, 0, 1, 2);
    groupGrid->addWidget(Bind(kIdUserLabel, new QLabel(group)), 1, 0);
    groupGrid->addWidget(user, 1, 1);
    groupGrid->addWidget(Bind(kIdPasswordLabel, new QLabel(group)), 2, 0);
    groupGrid->addWidget(password, 2, 1);
    auto* grid = new QGridLayout(this);
    int row = 0;
    grid->addWidget(Bind(kIdWindowLabel, new QLabel(this)), row, 0);
    grid->addWidget(counts, row++, 1, 1, 2);
    grid->addWidget(Bind(kIdLanguageLabel, new QLabel(this)), row, 0);
    grid->addWidget(ControlAs<QComboBox>(kIdLanguage), row++, 1, 1, 2);
    grid->addWidget(Bind(kIdPortLabel, new QLabel(this)), row, 0);
    grid->addWidget(port, row++, 1, 1, 2);
    grid->addWidget(Bind(kIdTransferLabel, new QLabel(this)), row, 0);
    grid->addWidget(transfer, row++, 1, 1, 2);
    grid->addWidget(Bind(kIdDvrTransferLabel, new QLabel(this)), row, 0);
    grid->addWidget(dvrTransfer, row++, 1, 1, 2);
    grid->addWidget(group, row++, 0, 1, 3);
    grid->addWidget(recordAll, row++, 0, 1, 3);
    grid->addWidget(autoLogin, row++, 0, 1, 3);
    grid->addWidget(runAtStart, row++, 0, 1, 3);
    grid->addWidget(ok, row, 1);
    grid->addWidget(cancel, row, 2);
    setMinimumWidth(400);
    // Needs every control bound, and fills the language list, which is empty until now.
    SetLanguageTexts();
    // The clicked signal comes only from the user. The handler unticks the box itself, and with
    // toggled that would call it again.
    connect(recordAll, &QCheckBox::clicked, this, [this] { OnAutoRecordAll(); });
    connect(ok, &QPushButton::clicked, this, [this] { OnOK(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void CCameraStyleSetDlg::SetLanguageTexts() {
    setWindowTitle(LangText(kStringTitle));
    ControlAs<QGroupBox>(kIdGroup)->setTitle(LangText(kStringNewCameraSet));
    ControlAs<QCheckBox>(kIdAddOnConnect)->setText(LangText(kStringAddOnConnect));
    ControlAs<QLabel>(kIdUserLabel)->setText(LangText(kStringUser));
    ControlAs<QLabel>(kIdPasswordLabel)->setText(LangText(kStringPassword));
    ControlAs<QLabel>(kIdWindowLabel)->setText(LangText(kStringMaxWindow));
    ControlAs<QLabel>(kIdLanguageLabel)->setText(LangText(kStringLanguage));
    ControlAs<QLabel>(kIdPortLabel)->setText(LangText(kStringPort));
    ControlAs<QLabel>(kIdTransferLabel)->setText(QStringLiteral("IPCAM ") + LangText(kStringTransfer));
    ControlAs<QLabel>(kIdDvrTransferLabel)->setText(QStringLiteral("DVR ") + LangText(kStringTransfer));
    ControlAs<QCheckBox>(kIdAutoRecordAll)->setText(LangText(kStringAutoRecordAll));
    ControlAs<QCheckBox>(kIdAutoLogin)->setText(LangText(kStringAutoLogin));
    ControlAs<QCheckBox>(kIdRunAtStart)->setText(LangText(kStringRunAtStart));
    ControlAs<QPushButton>(kIdOk)->setText(LangText(kStringOk));
    ControlAs<QPushButton>(kIdCancel)->setText(LangText(kStringCancel));
    FillLanguageList();
}

// Rebuilds the list and languageItems_ together. Entry i of the vector holds the language index
// behind item i of the box, which is needed because languages that are not available are left out:
// if only indexes 2 and 5 are listed, in that order, item 1 means index 5.
void CCameraStyleSetDlg::FillLanguageList() {
    auto* list = ControlAs<QComboBox>(kIdLanguage);
    list->clear();
    languageItems_.clear();
    // The server's language table in its order, the seven offered ones that
    // are there; English is built in.
    for (const auto& row : CServerSettings::LanguageTable()) {
        for (std::size_t index = 0; index < kLangIds.size(); ++index) {
            if (row.lcid != kLangIds[index]) continue;
            if (row.lcid != CServerSettings::kEnglish && !settings_.IsLanguageAvailable(row.lcid)) continue;
            list->addItem(LangText(kLanguageNames[index]));
            // Must stay paired with addItem, or OK would pick the wrong language.
            languageItems_.push_back(static_cast<int>(index));
        }
    }
    // A stored index outside 0 to 6 falls back to English.
    const int current = settings_.languageIndex >= 0 && settings_.languageIndex < 7 ? settings_.languageIndex
                                                                                      : kEnglishIndex;
    for (std::size_t item = 0; item < languageItems_.size(); ++item)
        if (languageItems_[item] == current) list->setCurrentIndex(static_cast<int>(item));
}

// Runs on a click in either direction. With a recording folder the box keeps its new state and OK
// stores it. Without one, or without the hook that tells, the option is switched off in the
// settings at once, not at OK, and the folder dialog opens. The box stays unticked afterwards, so
// the user has to tick it again once a folder is set.
void CCameraStyleSetDlg::OnAutoRecordAll() {
    if (hooks_.hasRecordPath && hooks_.hasRecordPath()) return;
    settings_.autoRecordAll = 0;
    ControlAs<QCheckBox>(kIdAutoRecordAll)->setChecked(false);
    platform::ShowMessageBox(this, LoadLangString(kStringNoRecordPath), LoadLangString(kStringProgram));
    if (hooks_.recordPathDialog) hooks_.recordPathDialog(this);
}

// Accepts whole numbers from 1 to 65535, with spaces around them allowed. Texts such as 80a, an
// empty field or a number too large for an int fail in toInt. On refusal the focus goes to the bad
// field and the caller's variable is left as it was.
bool CCameraStyleSetDlg::ReadPort(int id, std::int32_t& port) {
    const QString text = ControlAs<QLineEdit>(id)->text().trimmed();
    bool number = false;
    const int value = text.toInt(&number);
    if (!number || value < 1 || value > 65535) {
        ControlAs<QLineEdit>(id)->setFocus();
        platform::ShowMessageBox(this, kBadPortText, LoadLangString(kStringProgram));
        return false;
    }
    port = value;
    return true;
}

// A folder given in the hooks is used as it stands, without adding autostart. Otherwise the path
// follows the desktop convention: XDG_CONFIG_HOME if set, else .config under HOME.
std::string CCameraStyleSetDlg::AutostartPath() const {
    std::string folder = hooks_.autostartFolder;
    if (folder.empty()) {
        const char* config = std::getenv("XDG_CONFIG_HOME");
        const char* home = std::getenv("HOME");
        // An empty XDG_CONFIG_HOME counts as not set.
        folder = config && *config ? std::string(config) : std::string(home ? home : "") + "/.config";
        folder += "/autostart";
    }
    return folder + "/" + kAutostartName;
}

// The program path and the home folder are escaped separately, so a space inside either does not
// split it into two arguments.
std::string CCameraStyleSetDlg::AutostartEntry() const {
    std::string exec = DesktopExecArgument(settings_.programPath);
    if (!hooks_.homeFolder.empty()) exec += " --home " + DesktopExecArgument(hooks_.homeFolder);
    return "[Desktop Entry]\nType=Application\nName=CMSKelvasto_Start\nExec=" + exec + "\nX-GNOME-Autostart-enabled=true\n";
}

// Switching off removes the file and succeeds even if there was none. Switching on replaces any
// earlier entry, so a changed program path or home folder gets into the file.
bool CCameraStyleSetDlg::WriteAutostart(bool on) {
    std::error_code ignored;
    const std::string path = AutostartPath();
    if (!on) {
        std::filesystem::remove(path, ignored);
        return true;
    }
    // The error can be ignored here: if the folder is missing, opening the file fails and the
    // result is false.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << AutostartEntry();
    return static_cast<bool>(out);
}

// All three ports are read into local variables first, so one bad port leaves the settings as they
// were. The camera count is the last check that can refuse; from there on the changes are made
// step by step and the dialog closes.
bool CCameraStyleSetDlg::OnOK() {
    std::int32_t port = 0, transferPort = 0, dvrTransferPort = 0;
    if (!ReadPort(kIdPort, port) || !ReadPort(kIdTransferPort, transferPort) ||
        !ReadPort(kIdDvrTransferPort, dvrTransferPort))
        return false;

    // No count chosen keeps the side and the limit as they are.
    const int item = ControlAs<QComboBox>(kIdWindowCount)->currentIndex();
    if (item >= 0) {
        const int side = item + 1;
        const int count = side * side;
        // Item 3 means side 4 and 16 windows, so a store with 17 cameras refuses it.
        if (static_cast<int>(store_.Cameras().size()) > count) {
            platform::ShowMessageBox(this, LoadLangString(kStringTooManyCameras), LoadLangString(kStringProgram));
            return false;
        }
        // Side and limit change together, and the message appears only when the side really
        // differs.
        if (side != store_.GridSide()) {
            store_.SetGridSide(side);
            store_.SetMaxCameraCount(count);
            platform::ShowMessageBox(this, LoadLangString(kStringRestart), LoadLangString(kStringProgram));
        }
    }

    const int languageItem = ControlAs<QComboBox>(kIdLanguage)->currentIndex();
    // Used when no entry is selected; languageChosen then keeps its old value.
    int languageIndex = kEnglishIndex;
    if (languageItem >= 0 && languageItem < static_cast<int>(languageItems_.size())) {
        languageIndex = languageItems_[static_cast<std::size_t>(languageItem)];
        settings_.languageChosen = 1;
    }
    settings_.languageIndex = languageIndex;
    // The index is within the table: it is either English or one that FillLanguageList took from
    // the same table.
    settings_.SelectLanguage(kLangIds[static_cast<std::size_t>(languageIndex)]);
    // Called after the language is selected, so that texts loaded by the hook come in the new one.
    if (hooks_.languageChanged) hooks_.languageChanged();

    if (port != settings_.port || transferPort != settings_.transferPort ||
        dvrTransferPort != settings_.dvrTransferPort) {
        // The new ports are stored before the servers are switched, so that they are in place when
        // the servers start again.
        settings_.port = port;
        settings_.transferPort = transferPort;
        settings_.dvrTransferPort = dvrTransferPort;
        if (hooks_.toggleServers) {
            hooks_.toggleServers();
            // A second toggle is needed to bring the servers back to the state they were in before
            // the first.
            hooks_.toggleServers();
        }
    }
    store_.SaveMaxCameraCount();

    settings_.currentLogin.autoLogin = ControlAs<QCheckBox>(kIdAutoLogin)->isChecked() ? 1 : 0;
    settings_.runAtStart = ControlAs<QCheckBox>(kIdRunAtStart)->isChecked() ? 1 : 0;
    settings_.autoRecordAll = ControlAs<QCheckBox>(kIdAutoRecordAll)->isChecked() ? 1 : 0;
    settings_.addCameraOnConnect = ControlAs<QCheckBox>(kIdAddOnConnect)->isChecked() ? 1 : 0;
    // Cut to the same length as in the New Camera Set dialog, since both write these fields.
    settings_.newCameraUser =
        CutToField(ControlAs<QLineEdit>(kIdUser)->text().toStdString(), CAutoAddCameraSetDlg::kFieldBytes);
    settings_.newCameraPassword =
        CutToField(ControlAs<QLineEdit>(kIdPassword)->text().toStdString(), CAutoAddCameraSetDlg::kFieldBytes);

    // A missing program file is told and the settings are kept; the
    // process carries on.
    std::error_code error;
    // Passing an error code makes a path that cannot be examined count as no file instead of
    // throwing.
    if (settings_.programPath.empty() || !std::filesystem::is_regular_file(settings_.programPath, error)) {
        platform::ShowMessageBox(this, settings_.runAtStart == 1 ? "Error!!" : "Not Find the software",
                                 LoadLangString(kStringProgram));
    } else {
        // Also called when the option is off, to remove an entry left from before.
        WriteAutostart(settings_.runAtStart == 1);
    }
    accept();
    return true;
}

}  // namespace server
