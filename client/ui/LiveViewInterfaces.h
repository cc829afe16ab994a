#pragma once
// What the camera tree and the server and view dialogs need of the windows
// around them: the video area, the live panel, the e-map view and the
// playback panel. The live view's windows implement these; tests give
// recording fakes. LiveViewContext bundles them with the shared data.

#include <QPoint>
#include <functional>
#include <string>

#include "client/ClientSettings.h"
#include "client/ServerData.h"

namespace client {

class CTessariumApp;
class CLiveChannel;

// The live grid.
class IVideoArea {
  public:
    virtual ~IVideoArea() = default;
    virtual void SelectWindow(int window) = 0;
    // A camera is dragged over the screen point.
    virtual void TrackDrag(const QPoint& globalPoint) = 0;
    // The window under a screen point, -1 outside every window.
    virtual int HitTest(const QPoint& globalPoint) = 0;
    // The dragged camera's window trades places with the drop window.
    virtual void SwapWithDragSource(int window) = 0;
    // The drop window becomes the selected one.
    virtual void DropOnDragTarget() = 0;
    virtual void ArrangeWindows(bool force) = 0;
};

class ILivePanel {
  public:
    virtual ~ILivePanel() = default;
    virtual void UpdateSelectedChannel() = 0;
};

class IEMapView {
  public:
    virtual ~IEMapView() = default;
    // Makes the map current and loads its picture.
    virtual void ShowMap(const ClientEMapRecord& map) = 0;
};

class IPlaybackPanel {
  public:
    virtual ~IPlaybackPanel() = default;
    // A new server: its download clients ("address:port") and source tree.
    virtual void AddDownloadClients(const std::string& hostPort) = 0;
    virtual void FillSourceTree() = 0;
    // A tile whose camera goes away: its controls stop, its play state and
    // file list are cleared.
    virtual void StopTile(IPlaybackChannel* tile) = 0;
    // A server leaves the source tree.
    virtual void RemoveSource(const std::string& serverAddress) = 0;
};

struct LiveViewContext {
    CTessariumApp* app = nullptr;  // live windows and the login context
    CServerData* data = nullptr;
    CClientSettings* settings = nullptr;  // MAXCH and the current view name
    IVideoArea* videoArea = nullptr;
    ILivePanel* livePanel = nullptr;
    IEMapView* emapView = nullptr;
    IPlaybackPanel* playback = nullptr;
    // The record-server login (default: CServerData::Login).
    std::function<bool(LoginContext&)> login;

    int MaxChannels() const;
    CLiveChannel* Window(int index) const;
    // The window index of a channel below MAXCH, -1 when none.
    int WindowOf(const CLiveChannel* channel) const;
};

// Puts a camera on a window's channel in the order every caller uses:
// channel number, kind, play parameter, account, address, play, caption.
void AssignCamera(CLiveChannel& channel, const ClientCameraRecord& camera);

}  // namespace client
