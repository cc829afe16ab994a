#pragma once
// The main window's toolbar: eleven buttons that open the setting dialogs,
// switch the right-hand view, switch record-all, show the log window and
// leave, and the logo at the right end. It owns the server log window.

#include "platform/Clock.h"
#include "server/ui/DialogControls.h"
#include "server/ui/ToolBarButton.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace server {

class CCameraChannel;
class CDataManager;
class CLogDlg;

// What the buttons ask of the main window; an empty action leaves its
// button disabled.
struct ToolBarActions {
    std::function<void()> about;
    std::function<void()> exit;
    std::function<void()> showEMapView;
    std::function<void()> showDeviceListView;
    std::function<void()> recordPathDialog;
    std::function<void()> systemSettingsDialog;
    std::function<void()> userDialog;
    // The record-all switch changed (the record threads read it).
    std::function<void(bool on)> recordAllChanged;
};

class CTopToolBarDlg : public QWidget, public CDialogControls {
    Q_OBJECT
public:
    enum : int {
        kIdLogo = 1068,
        kIdRecordAll = 1051,
        kIdUsers = 1054,
        kIdRecordPaths = 1052,
        kIdSystemSettings = 1053,
        kIdCameraList = 1098,
        kIdEMap = 1057,
        kIdLog = 1137,
        kIdExit = 1056,
        kIdAbout = 1055,
        kIdCameraSettings = 1097
    };
    static constexpr int kHeight = 42;
    static constexpr int kStringNoRecordPath = 293;
    static constexpr const char* kLogoFile = "serverlogo.bmp";
    using Channels = std::vector<std::unique_ptr<CCameraChannel>>;

    CTopToolBarDlg(CDataManager& store, Channels& channels, const std::string& dataFolder,
                   const std::string& loginUser, ToolBarActions actions,
                   const platform::Clock& clock = platform::SystemClock::Instance(), QWidget* parent = nullptr);
    ~CTopToolBarDlg() override;

    void ToggleRecordAll();
    // Reloads the buttons' tooltips after a language change.
    void SetLanguageTexts();
    bool RecordAll() const { return recordAll_; }
    CLogDlg& Log() { return *log_; }
    CToolBarButton* Button(int id) const { return ControlAs<CToolBarButton>(id); }
    // The button ids in their order on the bar.
    static const std::vector<int>& ButtonIds();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void OnCommand(int id);

    CDataManager& store_;
    Channels& channels_;
    ToolBarActions actions_;
    bool layoutReady_ = false;
    bool recordAll_ = false;
    std::unique_ptr<CLogDlg> log_;
};

// The tooltip of a string id: its text after the first line break (all of
// it without one), at most 79 characters.
QString TooltipText(int stringId);

}  // namespace server
