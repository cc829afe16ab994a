#pragma once
// The client's e-map view: the picture of one map with an icon for every
// child map, group and camera the recording server placed on it. The
// operator zooms and pans, reads an item's name in a tooltip and opens it
// with a double click. Alarmed items blink for a set time.
//
// The view arithmetic is the one both e-map views share (common/EMapView.h).
// An item belongs to the map shown only when its map id and its server's
// address both match, so two servers' maps with equal ids never mix.

#include <QImage>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <string>

#include "client/ServerData.h"
#include "client/ui/LiveServices.h"
#include "common/EMapView.h"

class QMenu;
class QRubberBand;

namespace client {

class CEmapToolbarDlg;

// What a double click on a camera or a group opens (the camera view and the
// group tile window); the program's form shows them, tests record.
class IEMapItemOpener {
  public:
    virtual ~IEMapItemOpener() = default;
    virtual void OpenCamera(const ClientCameraRecord& camera) = 0;
    virtual void OpenGroup(const ClientGroupRecord& group) = 0;
};

class CEMapMainDlg : public QWidget, public IEMapAlarmView {
  public:
    static constexpr int kDialogId = 453;
    static constexpr int kBlinkTimer = 3000;
    static constexpr int kBlinkMs = 200;
    enum Mode : int { kPointer = 0, kZoomIn = 1, kZoomOut = 2, kMove = 3 };
    enum Command : int {
        kMenuZoomIn = 1230,
        kMenuZoomOut = 1231,
        kMenuMove = 1232,
        kMenuOriginal = 1233,
        kMenuFit = 1234,
        kMenuPointer = 1235
    };

    // folder: the data folder, which holds EMap-Client/.
    CEMapMainDlg(CServerData& data, QWidget* parent = nullptr);

    // The first map of level 1 becomes current; the blink timer starts.
    void OnInitDialog();
    void SetToolbar(CEmapToolbarDlg* toolbar) { toolbar_ = toolbar; }
    void SetOpener(IEMapItemOpener* opener) { opener_ = opener; }

    // IEMapAlarmView
    void Show(bool show) override { setVisible(show); }
    ClientEMapRecord& CurrentMap() override { return map_; }
    // The alarm point is the view's centre; the next paint clamps it.
    void SetAlarmPoint(int x, int y) override;
    void LoadMapPicture() override;
    void Invalidate() override { update(); }

    void ShowMap(const ClientEMapRecord& map);
    void ShowOriginalSize();
    void FitToWindow();
    void SetMode(int mode);
    int Mode() const { return mode_; }
    void OnCommand(int id);
    // One blink tick: every alarm counter runs down; the phase flips while
    // any ran, and always ends off.
    void OnBlinkTimer();
    bool BlinkPhase() const { return blink_; }

    // The item under a client point: its name as the tooltip shows it, and
    // what a double click opens.
    std::string HitText(int x, int y) const;
    void OnDoubleClick(int x, int y);
    // The context menu of a right click (tests trigger its actions).
    std::unique_ptr<QMenu> ContextMenu();

    const common::EMapViewState& View() const { return view_; }
    common::EMapViewState& View() { return view_; }
    const QImage& Picture() const { return picture_; }
    // The camera text of the tooltip.
    static std::string CameraText(const ClientCameraRecord& camera);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    struct Hit {
        const ClientEMapRecord* map = nullptr;
        const ClientGroupRecord* group = nullptr;
        const ClientCameraRecord* camera = nullptr;
    };
    Hit HitTest(int x, int y) const;
    bool OnMap(std::int32_t mapId, const std::string& server) const;
    void UpdateCursor();

    CServerData& data_;
    CEmapToolbarDlg* toolbar_ = nullptr;
    IEMapItemOpener* opener_ = nullptr;
    ClientEMapRecord map_;
    QImage picture_;
    common::EMapViewState view_;
    QTimer blinkTimer_;
    bool blink_ = false;
    int mode_ = kPointer;
    bool held_ = false;
    QPoint start_, last_;
    QRubberBand* band_ = nullptr;
};

}  // namespace client
