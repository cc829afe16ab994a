#pragma once
// What a host sees of the player control library: the identity of its
// classes, the entry points it exports, and the interfaces a made control
// speaks through (dispatch by DISPID, events, and the site by which it reaches
// its host). The library carries its own copy of the platform code, so the
// control never touches the host's window registry: everything it tells its
// parent goes through the site, which the host's wrapper implements.

#include "platform/Message.h"
#include "player/VidrelDispatch.h"

#include <cstdint>
#include <string>
#include <vector>

class QWidget;

namespace player {

// Identity of the classes, as registered.
inline constexpr const char* kLibId = "{684256ED-2DB6-432C-9BD8-B07EC2278BB4}";
inline constexpr const char* kLibVersion = "1.525";
inline constexpr const char* kControlClsid = "{E62D1A95-8299-4B94-85D0-731DC125A60D}";
inline constexpr const char* kControlProgId = "VIDRELCONTROL.VidrelControlCtrl.1";
inline constexpr const char* kControlTypeName = "VidrelControl Control";
inline constexpr const char* kDispatchIid = "{C37894E8-D097-4679-8C07-D68673339C1B}";
inline constexpr const char* kEventsIid = "{A31ACFE5-3C6E-4063-8961-FD44C438F6FA}";
inline constexpr const char* kPropPageClsid = "{C11DB8C4-9E21-41E2-8818-3F34DCBB013A}";
inline constexpr const char* kPropPageProgId = "VIDRELCONTROL.VidrelControlPropPage.1";
inline constexpr const char* kPropPageTypeName = "VidrelControl Property Page";
inline constexpr std::uint32_t kMiscStatus = 0x20191;
inline constexpr std::uint32_t kPersistedVersion = 0x0001020D;
inline constexpr const char* kModuleVersion = "2, 20, 2, 10";
inline constexpr const char* kLibraryFileName = "libVidrelControl.so";
// The settings key under which registration writes its class entries.
inline constexpr const char* kClassesKey = "Classes";

// Results of the registration entry points.
inline constexpr std::int32_t kSOk = 0;
inline constexpr std::int32_t kSFalse = 1;
inline constexpr std::int32_t kSelfRegTypeLib = static_cast<std::int32_t>(0x80040200u);
inline constexpr std::int32_t kSelfRegClass = static_cast<std::int32_t>(0x80040201u);

// The events a control fires, on the control's (the host's UI) thread.
class IVidrelEvents {
public:
    virtual ~IVidrelEvents() = default;
    virtual void OnEvent(int dispid, const std::vector<Variant>& args) = 0;
};

// How a control reaches its host. Post and Send may be called from any
// thread; the rest only on the UI thread.
class IVidrelSite {
public:
    virtual ~IVidrelSite() = default;
    // A notification for the parent window (the payload is a copy).
    virtual void PostToParent(std::uint32_t number, std::int64_t lParam, platform::MessagePayload payload) = 0;
    // A notification the parent answers; waits at most `timeoutMs` (negative:
    // without limit) or until `cancel` is cancelled.
    virtual platform::SendResult SendToParent(std::uint32_t number, std::int64_t lParam,
                                              platform::MessagePayload payload, int timeoutMs,
                                              platform::SendCancel* cancel) = 0;
    // The container's part in sizing and placing the control.
    virtual void RequestExtent(int width, int height) = 0;
    virtual void RequestMove(int left, int top, int right, int bottom) = 0;
    // A message box shown by the container (types and answers as
    // platform::ShowMessageBox).
    virtual int ShowMessageBox(const std::string& text, const std::string& caption, unsigned type) = 0;
};

class IVidrelControl {
public:
    virtual ~IVidrelControl() = default;
    virtual InvokeResult Invoke(int dispid, InvokeKind kind, std::vector<Variant>& args) = 0;
    // One sink (null: none).
    virtual void Advise(IVidrelEvents* sink) = 0;
    virtual QWidget* Widget() = 0;
};

// What DllGetClassObject gives: a maker of one class.
class IVidrelClassFactory {
public:
    virtual ~IVidrelClassFactory() = default;
    virtual const char* ClassId() const = 0;
    // The control as a child of `parent`, reporting through `site` (which must
    // outlive it); null for a class that is no control.
    virtual IVidrelControl* CreateControl(QWidget* parent, IVidrelSite* site) = 0;
    // The property page of the control class (a modeless widget owned by the caller).
    virtual QWidget* CreatePropertyPage(QWidget* parent) = 0;
};

// The exported entry points.
extern "C" {
using DllGetClassObjectFn = IVidrelClassFactory* (*)(const char* clsidOrProgId);
using DllCanUnloadNowFn = std::int32_t (*)();
using DllRegisterServerFn = std::int32_t (*)();
using DllUnregisterServerFn = std::int32_t (*)();
}

}  // namespace player
