#pragma once
// Pan, tilt, zoom, focus, preset and cruise commands of the selected live
// window. Cameras played by the player control get the driver's command text
// through the control; capture-card and DVR cameras get the command code
// through their device library. The driver binding is the one the server
// uses (server::PtzDriver), loaded by absolute path.

#include <string>

#include "server/PtzDriver.h"

namespace client {

struct ClientCameraRecord;

// What a command needs of the selected channel.
class IPtzTarget {
  public:
    virtual ~IPtzTarget() = default;
    virtual int PlayState() const = 0;
    virtual int SourceKind() const = 0;
    // Per channel, 0 at start; flipped by every cruise command.
    virtual bool& CruiseFlag() = 0;
    // The player control's PtzControl (kinds 0 and 2).
    virtual void PlayerPtzControl(const std::string& text) = 0;
    // The device library's PtzControl (kinds 3 to 6).
    virtual void DevicePtzControl(int code, int parameter) = 0;
};

// Destroy, then a fresh instance of the selected protocol with the binding's
// address, dome type and serial settings. False without a driver or with a
// protocol index beyond its list (the old instance stays).
bool InitPtzInstance(server::PtzDriver& driver);

// The selected camera's PTZ fields into the binding.
void CopyCameraPtz(server::PtzDriver& driver, const ClientCameraRecord& camera);

// One command for target (null: no selected channel). Nothing is sent when
// the driver wrote no text.
void PtzControl(server::PtzDriver& driver, IPtzTarget* target, int code, int parameter);

}  // namespace client
