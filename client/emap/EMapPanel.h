#pragma once
// The e-map view and its toolbar as the live panel uses them: made with the
// program, moved into the live panel over its video area the first time the
// operator switches to the e-map, the toolbar 30 pixels high above the view.

#include <QPointer>
#include <functional>
#include <memory>

#include "client/emap/EMapMainDlg.h"
#include "client/emap/EMapShowViewDlg.h"
#include "client/emap/EmapToolbarDlg.h"
#include "client/emap/VidrelEMapCtrlDlg.h"

namespace client {

class CEMapPanel final : public IEMapAlarmView, public IEMapToolbar, public IEMapItemOpener {
  public:
    // videoArea: the live panel's video area, whose place the two take.
    CEMapPanel(CServerData& data, int displayWidth, std::function<QWidget*()> videoArea);
    ~CEMapPanel() override;

    // IEMapAlarmView and IEMapToolbar (the panel shows the toolbar first).
    void Show(bool show) override;
    ClientEMapRecord& CurrentMap() override;
    void SetAlarmPoint(int x, int y) override { view_->SetAlarmPoint(x, y); }
    void LoadMapPicture() override { view_->LoadMapPicture(); }
    void Invalidate() override { view_->Invalidate(); }

    // The camera view and the group window, made on first use.
    void SetWindows(const GroupWindowContext& context) { windows_ = context; }
    void OpenCamera(const ClientCameraRecord& camera) override;
    void OpenGroup(const ClientGroupRecord& group) override;
    CEMapShowViewDlg* CameraView() { return cameraView_.get(); }
    CVidrelEMapCtrlDlg* GroupWindow() { return groupWindow_.get(); }

    CEMapMainDlg& View() { return *view_; }
    CEmapToolbarDlg& Toolbar() { return *toolbar_; }

  private:
    void Place();
    // The view's start-up, once: the first map of level 1 and the blink timer.
    void Start();

    std::function<QWidget*()> videoArea_;
    // Once placed, the live panel owns the two and may delete them first.
    QPointer<CEMapMainDlg> view_;
    QPointer<CEmapToolbarDlg> toolbar_;
    GroupWindowContext windows_;
    std::unique_ptr<CEMapShowViewDlg> cameraView_;
    std::unique_ptr<CVidrelEMapCtrlDlg> groupWindow_;
    bool started_ = false;
};

}  // namespace client
