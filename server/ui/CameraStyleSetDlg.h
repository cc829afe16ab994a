#pragma once
// System Set: the most camera windows, the language, the three server
// ports, the new-camera defaults, automatic login, recording of every camera
// at start and starting with the desktop session. What it needs of the main
// window and the device tree comes through SystemSetHooks.

#include "server/DataManager.h"
#include "server/ServerSettings.h"
#include "server/ui/DialogControls.h"

#include <QDialog>

#include <array>
#include <cstdint>
#include <functional>
#include <string>

namespace server {

struct SystemSetHooks {
    // True when the store has at least one record path.
    std::function<bool()> hasRecordPath;
    // Runs the record path dialog modally.
    std::function<void(QWidget* parent)> recordPathDialog;
    // The main window's servers on/off command.
    std::function<void()> toggleServers;
    // Every open window reloads its texts.
    std::function<void()> languageChanged;
    // Where start-with-session entries go; empty: $XDG_CONFIG_HOME/autostart
    // (default ~/.config/autostart).
    std::string autostartFolder;
    // The data folder handed to the program in the entry (--home), if any.
    std::string homeFolder;
};

class CCameraStyleSetDlg : public QDialog, public CDialogControls {
    Q_OBJECT
public:
    enum : int {
        kIdWindowCount = 1023,
        kIdLanguage = 1082,
        kIdPort = 1090,
        kIdTransferPort = 1091,
        kIdDvrTransferPort = 1092,
        kIdUser = 1032,
        kIdPassword = 1033,
        kIdAddOnConnect = 1029,
        kIdAutoRecordAll = 1065,
        kIdAutoLogin = 1037,
        kIdRunAtStart = 1038,
        kIdOk = 1,
        kIdCancel = 2
    };
    static constexpr int kStringTooManyCameras = 291;
    static constexpr int kStringRestart = 292;
    static constexpr int kStringNoRecordPath = 293;
    // The standard message of a number field outside its range.
    static constexpr const char* kBadPortText = "Please enter an integer between 1 and 65535.";
    static constexpr const char* kAutostartName = "CMSKelvasto_Start.desktop";
    // The offered languages by language index: LANGID and name string.
    static constexpr std::array<std::uint16_t, 7> kLangIds{2052, 1028, 1033, 1049, 1032, 1055, 1041};

    CCameraStyleSetDlg(CServerSettings& settings, CDataManager& store, SystemSetHooks hooks,
                       QWidget* parent = nullptr);

    // The OK button's work; true when the dialog closed with OK.
    bool OnOK();
    void OnAutoRecordAll();
    void SetLanguageTexts();
    // The language index (0..6) of each listed item, in list order.
    const std::vector<int>& LanguageItems() const { return languageItems_; }
    std::string AutostartPath() const;
    // The desktop entry that starts the program, from the settings' program path.
    std::string AutostartEntry() const;

private:
    void FillLanguageList();
    bool ReadPort(int id, std::int32_t& port);
    bool WriteAutostart(bool on);

    CServerSettings& settings_;
    CDataManager& store_;
    SystemSetHooks hooks_;
    std::vector<int> languageItems_;
};

// A value of a desktop entry's Exec key: each argument quoted as the desktop
// entry rules ask when it holds a reserved character.
std::string DesktopExecArgument(const std::string& argument);

}  // namespace server
