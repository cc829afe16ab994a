#pragma once
// The main frame: the program's one window after the login. It covers the
// screen, fetches the logged-in server's groups, cameras, rights and e-maps,
// hosts the live panel (and the playback panel, hidden), carries the tray
// icon and the About item, and ends only through the exit dialog. Its end
// stops every live window in two steps: all are woken, then all are joined.

#include <QDialog>
#include <QWidget>
#include <functional>
#include <memory>

#include "client/ui/LiveViewDlg.h"
#include "platform/qt/SkinDialog.h"

class QEventLoop;
class QLabel;
class QMenu;
class QSystemTrayIcon;

namespace client {

// The About box (100): the player control's version, OK, dragged by any point.
class CAboutDlg : public QDialog {
  public:
    CAboutDlg(const std::string& ocxVersion, QWidget* parent = nullptr);
    QLabel* versionText = nullptr;  // 1459
    QWidget* okButton = nullptr;    // 1
  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

  private:
    QPoint dragOffset_;
};

struct MainFrameContext {
    CTessariumApp* app = nullptr;
    CClientSettings* settings = nullptr;
    CServerData* data = nullptr;
    LiveViewServices services;
    CAlarmSound* sound = nullptr;
    ILiveControlFactory* controls = nullptr;  // null: the program's own
    std::string playerLibrary;                // for the program's own factory
    int screenWidth = 1280, screenHeight = 1024;
    // The exit dialog: true when it confirmed the user.
    std::function<bool(QWidget*)> exitDialog;
    // The saved view of that name (nothing visible when there is none).
    std::function<void(const std::string&, bool)> openSavedView;
    // The About box, modal (tests record instead).
    std::function<void(const std::string& ocxVersion)> showAbout;
    // Whatever the live panel needs beyond the frame's part.
    LivePanelContext live;
};

class CMainFrameDlg : public platform::CSkinDialog, public ILiveFrame {
  public:
    static constexpr int kDialogId = 1200;
    static constexpr int kAboutItem = 16;

    explicit CMainFrameDlg(const MainFrameContext& context);
    ~CMainFrameDlg() override;

    // Fetches, lays out and creates the live windows. False when the
    // player control cannot be made (the caller tells and ends).
    bool OnInitDialog();
    // Shows the frame and runs until the exit dialog confirms.
    int Exec();
    void OnCommand(int id);
    // The tray icon's double click.
    void OnTrayDoubleClick();
    // The small menu of Alt+Space with the About item (16); the menu is
    // returned for tests before it is shown.
    QMenu* SystemMenu();
    bool Initialised() const { return initialised_; }
    bool FullScreen() const { return fullScreen_; }
    bool HasTray() const { return tray_ != nullptr; }
    CLiveViewDlg& LivePanel() { return *live_; }
    // Ends the frame: every live window is stopped, woken first, then joined.
    void End();

    // ILiveFrame
    void SetGridSide(int side) override;
    void ToggleFullScreen() override;
    void MinimiseFrame() override;
    void OpenExitDialog() override;
    void ShowAbout() override;
    void StartFrameDrag(const QPoint& globalPoint) override;

  protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    using platform::CSkinDialog::exec;  // the frame runs its own loop (Exec)
    MainFrameContext context_;
    std::unique_ptr<ILiveControlFactory> ownControls_;
    CLiveViewDlg* live_ = nullptr;
    QSystemTrayIcon* tray_ = nullptr;
    QMenu* trayMenu_ = nullptr;
    QMenu* systemMenu_ = nullptr;
    QEventLoop* loop_ = nullptr;
    bool initialised_ = false;
    bool fullScreen_ = false;
    bool ended_ = false;
    bool dragging_ = false;
    QPoint dragOffset_;
};

// The program icon (128), drawn.
QIcon ProgramIcon();

}  // namespace client
