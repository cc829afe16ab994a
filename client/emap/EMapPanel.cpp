#include "client/emap/EMapPanel.h"

#include <QScreen>

namespace client {

CEMapPanel::CEMapPanel(CServerData& data, int displayWidth, std::function<QWidget*()> videoArea)
    : videoArea_(std::move(videoArea)),
      view_(new CEMapMainDlg(data)),
      toolbar_(new CEmapToolbarDlg(data, *view_, displayWidth)) {
    view_->SetToolbar(toolbar_);
    view_->SetOpener(this);
    view_->hide();
    toolbar_->hide();
}

CEMapPanel::~CEMapPanel() {
    groupWindow_.reset();
    cameraView_.reset();
    // Deleted here unless the live panel, their parent once placed, went first.
    delete toolbar_.data();
    delete view_.data();
}

void CEMapPanel::Place() {
    QWidget* area = videoArea_ ? videoArea_() : nullptr;
    if (!area || !area->parentWidget()) return;
    if (view_->parentWidget() != area->parentWidget()) {
        toolbar_->setParent(area->parentWidget());
        view_->setParent(area->parentWidget());
    }
    const QRect place = area->geometry();
    toolbar_->setGeometry(place.x(), place.y(), place.width(), CEmapToolbarDlg::kHeight);
    view_->setGeometry(place.x(), place.y() + CEmapToolbarDlg::kHeight, place.width(),
                       std::max(0, place.height() - CEmapToolbarDlg::kHeight));
}

void CEMapPanel::Start() {
    if (started_) return;
    // The maps are fetched by now: the first map of level 1 shows, and the
    // blink runs from here on.
    started_ = true;
    view_->OnInitDialog();
}

ClientEMapRecord& CEMapPanel::CurrentMap() {
    // An alarm may bring its map in before the view was ever shown: the
    // start-up must not replace that map later.
    Start();
    return view_->CurrentMap();
}

void CEMapPanel::Show(bool show) {
    if (show) {
        Place();
        Start();
        toolbar_->show();
        view_->show();
        toolbar_->raise();
        view_->raise();
    } else {
        view_->hide();
        toolbar_->hide();
    }
}

}  // namespace client

namespace client {

namespace {

void CentreOnScreen(QWidget& window) {
    window.move(0, 0);
    if (const QScreen* screen = window.screen()) window.move(screen->geometry().center() - window.rect().center());
}

}  // namespace

void CEMapPanel::OpenCamera(const ClientCameraRecord& camera) {
    if (!cameraView_) {
        cameraView_ = std::make_unique<CEMapShowViewDlg>(windows_.controls);
        CentreOnScreen(*cameraView_);
    }
    cameraView_->show();
    cameraView_->ShowCamera(camera);
}

void CEMapPanel::OpenGroup(const ClientGroupRecord& group) {
    if (!groupWindow_) {
        groupWindow_ = std::make_unique<CVidrelEMapCtrlDlg>(windows_);
        groupWindow_->OnInitDialog();
        groupWindow_->ArrangeTiles(false, false);
        CentreOnScreen(*groupWindow_);
    }
    groupWindow_->setWindowTitle(QString::fromStdString(group.row.GroupName));
    groupWindow_->show();
    groupWindow_->ShowGroup(group);
}

}  // namespace client
