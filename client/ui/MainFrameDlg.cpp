/*
 * Builds the frame window, runs it and shuts it down. After construction OnInitDialog fetches the
 * server's data and creates the live channels, then Exec spins a local event loop until End quits
 * it. Grid, full-screen, tray and close requests arrive through OnCommand, the ILiveFrame methods
 * or Qt events, and the ways for the user to quit meet in OpenExitDialog. End runs its work once,
 * guarded by ended_, and the destructor calls it too.
 */
#include "client/ui/MainFrameDlg.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QVBoxLayout>

#include "client/ClientTexts.h"
#include "client/ui/DrawnImages.h"
#include "client/ui/LiveControlFactory.h"

namespace client {

using platform::CSkinDialog;

QIcon ProgramIcon() {
    QPixmap pixmap(32, 32);
    // A new pixmap has undefined contents, so it is cleared before the shapes are drawn.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 110, 200));
    painter.drawRoundedRect(QRectF(2, 8, 20, 16), 3, 3);
    painter.drawPolygon(QPolygonF({QPointF(22, 12), QPointF(30, 8), QPointF(30, 24), QPointF(22, 20)}));
    painter.setBrush(QColor(0, 255, 0));
    painter.drawEllipse(QPointF(12, 16), 4, 4);
    return QIcon(pixmap);
}

CAboutDlg::CAboutDlg(const std::string& ocxVersion, QWidget* parent) : QDialog(parent) {
    // Menu decorations are cut from the text for use as a title: "About X(&A)..." would become
    // "About X".
    setWindowTitle(QString::fromStdString(CClientTexts::BuiltInString(1001)).remove("(&A)...").remove('&'));
    auto* layout = new QVBoxLayout(this);
    auto* name = new QLabel("Tessarium", this);
    versionText = new QLabel(QString::fromStdString("OCX Version: " + ocxVersion), this);
    auto* ok = new QPushButton(QString::fromStdString(LoadLangString(1072)), this);
    okButton = ok;
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    auto* icon = new QLabel(this);
    icon->setPixmap(ProgramIcon().pixmap(32, 32));
    auto* top = new QHBoxLayout;
    top->addWidget(icon);
    top->addWidget(name, 1);
    layout->addLayout(top);
    layout->addWidget(versionText);
    layout->addWidget(ok, 0, Qt::AlignRight);
}

void CAboutDlg::mousePressEvent(QMouseEvent* event) {
    // Keeps the distance from the box's corner to the pointer. With the corner at (100, 50) and a
    // press at (130, 70) it is (30, 20); a move to (200, 100) then puts the corner at (170, 80).
    dragOffset_ = event->globalPosition().toPoint() - frameGeometry().topLeft();
}

void CAboutDlg::mouseMoveEvent(QMouseEvent* event) {
    // Any point of the box drags it.
    if (event->buttons() & Qt::LeftButton) move(event->globalPosition().toPoint() - dragOffset_);
}

CMainFrameDlg::CMainFrameDlg(const MainFrameContext& context) : CSkinDialog(nullptr), context_(context) {
    SetBackground(drawn::DialogFrame());
    setWindowTitle("Tessarium");
    setWindowIcon(ProgramIcon());
    setWindowFlag(Qt::FramelessWindowHint);
    setModal(false);
    // The panel gets a copy of the live context in which the frame's own pointers replace whatever
    // the caller set, so frame and panel work on the same app, settings and data.
    LivePanelContext live = context_.live;
    live.app = context_.app;
    live.settings = context_.settings;
    live.data = context_.data;
    live.frame = this;
    live.services = context_.services;
    live.sound = context_.sound;
    live_ = new CLiveViewDlg(live, this);
}

// The live panel is a Qt child, deleted only later by the base class destructor, so End can still
// use it here.
CMainFrameDlg::~CMainFrameDlg() { End(); }

bool CMainFrameDlg::OnInitDialog() {
    // The tray where the desktop has one; without it a hidden frame could
    // not be found again, so the frame minimises instead.
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        tray_ = new QSystemTrayIcon(ProgramIcon(), this);
        tray_->setToolTip("Tessarium");
        trayMenu_ = new QMenu(this);
        QAction* exit = trayMenu_->addAction(QString::fromStdString(LoadLangString(1009)));
        // The tray's exit goes through the same command as other exits, so it also needs the exit
        // dialog's confirmation.
        connect(exit, &QAction::triggered, [this] { OnCommand(1216); });
        trayMenu_->setDefaultAction(exit);
        tray_->setContextMenu(trayMenu_);
        connect(tray_, &QSystemTrayIcon::activated, [this](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::DoubleClick) OnTrayDoubleClick();
        });
        tray_->show();
    }
    CServerData& data = *context_.data;
    const LoginContext& login = context_.app->login;
    data.FetchGroups(login);
    data.FetchCameras(login);
    data.FetchPermissions(login);
    data.FetchEMaps(login);
    // Runs after the four fetches, so that it finds their results in data.
    data.ApplyPermissions();
    const int W = context_.screenWidth, H = context_.screenHeight;
    setGeometry(0, 0, W, H);
    // A 5-pixel border stays free on each side: a 1280 by 1024 screen gives a panel of 1270 by
    // 1014.
    live_->setGeometry(5, 5, W - 10, H - 10);
    ILiveControlFactory* factory = context_.controls;
    if (!factory) {
        // A factory given in the context wins. The frame's own one is held in a member, so it
        // lives on after this method returns.
        ownControls_ = std::make_unique<CLiveControlFactory>(&live_->VideoArea(), live_->VideoArea().WindowId(),
                                                             context_.playerLibrary);
        factory = ownControls_.get();
    }
    // On this early return initialised_ stays false, and End then skips StopAll.
    if (live_->VideoArea().CreateChannels(*factory) == CLiveChannel::CreateResult::NoPlayer) return false;
    live_->OnInitDialog();
    live_->LayOut(W - 10, H - 10);
    live_->show();
    if (context_.settings->maxChannels > 16) SetGridSide(4);
    if (context_.openSavedView)
        context_.openSavedView(context_.settings->currentViewName, false);
    else
        live_->OpenSavedView(context_.settings->currentViewName, false);
    initialised_ = true;
    return true;
}

int CMainFrameDlg::Exec() {
    show();
    QEventLoop loop;
    loop_ = &loop;
    // If End has already run, it found loop_ null and had nothing to quit; starting the loop now
    // would leave it running with no later End to stop it.
    if (!ended_) loop.exec();
    // The loop lives on the stack, so the pointer is cleared before a later End, such as the
    // destructor's, could use it.
    loop_ = nullptr;
    return 0;
}

void CMainFrameDlg::End() {
    if (ended_) return;
    // Set before any other work, so a nested call returns at once and closeEvent accepts from here
    // on.
    ended_ = true;
    // Must come before hide() below, because leaving full screen shows the frame again.
    if (fullScreen_) ToggleFullScreen();  // the video area goes back into the panel
    if (initialised_) live_->VideoArea().StopAll();
    // Every console thread is woken before any is joined, so no window
    // waits for another's connect or login.
    context_.app->StopAllChannels();
    if (tray_) tray_->hide();
    hide();
    if (loop_) loop_->quit();
}

void CMainFrameDlg::OnCommand(int id) {
    if (id >= 1350 && id <= 1353) {
        // Maps ids 1350 to 1353 to sides 1 to 4; 1352 gives 3.
        SetGridSide(id - 1349);
    } else if (id == 1215) {
        ToggleFullScreen();
    } else if (id == 1216) {
        OpenExitDialog();
    }
    // 1214 would end the frame without the password check; no control or
    // key sends it.
}

void CMainFrameDlg::SetGridSide(int side) {
    SetGridSidePaging(context_.data->live, side, context_.settings->maxChannels);
    live_->VideoArea().ArrangeWindows(false);
}

void CMainFrameDlg::ToggleFullScreen() {
    CVIDRELCtrlDlg& area = live_->VideoArea();
    const int W = context_.screenWidth, H = context_.screenHeight;
    if (!fullScreen_) {
        area.setParent(nullptr);
        // Qt's setParent hides a widget and resets its window flags, so the frameless flag is set
        // after it and show() is needed in both branches.
        area.setWindowFlag(Qt::FramelessWindowHint);
        hide();
        area.setGeometry(0, 0, W, H);
        area.show();
        area.raise();
        area.activateWindow();
        area.ArrangeWindows(false);
    } else {
        area.setParent(live_);
        // Back to its place inside the panel: at 1280 by 1024 this is 1053 by 919 at (24, 23).
        area.setGeometry(24, 23, W - 227, H - 105);
        area.show();
        area.ArrangeWindows(false);
        show();
    }
    fullScreen_ = !fullScreen_;
}

void CMainFrameDlg::MinimiseFrame() {
    if (tray_)
        hide();
    else
        showMinimized();
}

void CMainFrameDlg::OnTrayDoubleClick() {
    if (isVisible())
        hide();
    else
        show();
}

void CMainFrameDlg::OpenExitDialog() {
    if (ended_) return;
    // An unset exit dialog counts as a refusal, so the frame keeps running.
    if (context_.exitDialog && context_.exitDialog(this)) End();
}

void CMainFrameDlg::ShowAbout() {
    const std::string version = live_->VideoArea().OcxVersion();
    if (context_.showAbout) {
        context_.showAbout(version);
        return;
    }
    CAboutDlg about(version, this);
    about.exec();
}

QMenu* CMainFrameDlg::SystemMenu() {
    // Built on the first call and reused. With an empty text the menu has no item, but it is still
    // returned.
    if (!systemMenu_) {
        systemMenu_ = new QMenu(this);
        const std::string text = CClientTexts::BuiltInString(1001);
        if (!text.empty()) {
            QString label = QString::fromStdString(text);
            label.replace("(&A)", "").replace('&', "");
            QAction* about = systemMenu_->addAction(label);
            about->setData(kAboutItem);
            connect(about, &QAction::triggered, [this] { ShowAbout(); });
        }
    }
    return systemMenu_;
}

void CMainFrameDlg::StartFrameDrag(const QPoint& globalPoint) {
    dragging_ = true;
    dragOffset_ = globalPoint - frameGeometry().topLeft();
    // The grab brings all further mouse moves and the release to the frame, even when the pointer
    // is over a child. mouseReleaseEvent must give it back.
    grabMouse();
}

void CMainFrameDlg::mouseMoveEvent(QMouseEvent* event) {
    if (!dragging_) return CSkinDialog::mouseMoveEvent(event);
    move(event->globalPosition().toPoint() - dragOffset_);
}

void CMainFrameDlg::mouseReleaseEvent(QMouseEvent* event) {
    if (!dragging_) return CSkinDialog::mouseReleaseEvent(event);
    dragging_ = false;
    releaseMouse();
}

void CMainFrameDlg::closeEvent(QCloseEvent* event) {
    // The frame ends only when the exit dialog confirmed the user.
    if (!ended_) {
        // The event is refused even when the user then confirms; in that case End hides the frame
        // and quits the loop itself.
        event->ignore();
        OpenExitDialog();
        return;
    }
    event->accept();
}

void CMainFrameDlg::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Space && event->modifiers() == Qt::AltModifier) {
        SystemMenu()->popup(mapToGlobal(QPoint(0, 0)));
        return;
    }
    // Enter and Escape never end the frame.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Escape) return;
    // Calls QWidget directly, passing over CSkinDialog's own key handling.
    QWidget::keyPressEvent(event);
}

void CMainFrameDlg::paintEvent(QPaintEvent* event) {
    if (!isMinimized()) return CSkinDialog::paintEvent(event);
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    ProgramIcon().paint(&painter, rect());
}

}  // namespace client
