#pragma once
// The e-map's camera view: one camera live on the control that suits its
// source kind (the player for kinds 0 and 2, the IP-camera library window
// for 1, the capture-card window for 3, the DVR window for 4-6). Closing
// stops every control and hides the window; the next double click reuses it.

#include <QDialog>
#include <functional>
#include <memory>
#include <string>

#include "client/LiveControls.h"
#include "client/ServerData.h"
#include "platform/qt/QtMessageReceiver.h"

class QMenu;

namespace client {

struct EMapWindowsContext {
    // Makes a window's controls, notifying the given window (tests give fakes).
    std::function<std::unique_ptr<ILiveControlFactory>(QWidget* parent, platform::WindowId notify)> makeFactory;
    // The shared capture-card connection's window for a camera (0: none).
    std::function<std::int64_t(const ClientCameraRecord&)> cardSource;
};

class CEMapShowViewDlg : public QDialog {
  public:
    static constexpr int kDialogId = 455;
    enum Control : int { kPlayer = 1277, kPelvane = 8674, kCard = 8684, kDvr = 8694 };
    enum Command : int { kZoom = 1234, kReduce = 1235, kMove = 1236, kRestore = 1237, kRestoreWindow = 1238 };

    CEMapShowViewDlg(const EMapWindowsContext& context, QWidget* parent = nullptr);
    ~CEMapShowViewDlg() override;

    // Stops all four controls, then starts the one of the camera's kind
    // (kind 7 and unknown kinds start nothing and leave the controls as
    // they were).
    void ShowCamera(const ClientCameraRecord& camera);
    const ClientCameraRecord& Camera() const { return camera_; }
    LiveControls& Controls() { return controls_; }
    // The right click on the IP-camera window (kind 1 only): its menu.
    std::unique_ptr<QMenu> PelvaneMenu();
    void OnCommand(int id);

  protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

  private:
    std::int64_t OnMessage(const platform::Message& message);
    void StopAll();

    EMapWindowsContext context_;
    ClientCameraRecord camera_;
    LiveControls controls_;
    platform::QtMessageReceiver receiver_;
};

}  // namespace client
