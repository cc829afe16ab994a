#pragma once
// What the live view asks of the windows beside it (beyond what the camera
// tree asks, LiveViewInterfaces.h): the playback panel, the e-map view and
// toolbar, the talk-back dialog, the preferences sheet and the
// camera tree. Each is an interface, so the live view runs with inert ones
// until those windows exist, and tests give recording fakes. The timers of a
// window come through an interface too, so tests drive the ticks.

#include <cstdint>
#include <functional>
#include <string>

#include "client/ServerData.h"

namespace client {

class IPlaybackSwitch {
  public:
    virtual ~IPlaybackSwitch() = default;
    // Lays out the playback tiles (show flag, hide-all flag).
    virtual void LayoutTiles(bool show, bool hideAll) = 0;
    // Resets its play state, turns audio on for its selected tile, shows.
    virtual void Enter() = 0;
};

class IEMapAlarmView {
  public:
    virtual ~IEMapAlarmView() = default;
    virtual void Show(bool show) = 0;
    // The map shown (ids -1 while none).
    virtual ClientEMapRecord& CurrentMap() = 0;
    virtual void SetAlarmPoint(int x, int y) = 0;
    virtual void LoadMapPicture() = 0;
    virtual void Invalidate() = 0;
};

class IEMapToolbar {
  public:
    virtual ~IEMapToolbar() = default;
    virtual void Show(bool show) = 0;
};

// The talk-back dialog and the preferences sheet, run modally.
class IModalDialog {
  public:
    virtual ~IModalDialog() = default;
    virtual int DoModal() = 0;
};

// The live view's server and camera tree.
class ICameraTree {
  public:
    virtual ~ICameraTree() = default;
    // Selects the camera's item, or the last filled server's root item when
    // the window shows no camera (null).
    virtual void SelectCameraItem(const ClientCameraRecord* camera) = 0;
    virtual bool EMapMode() const = 0;
    // Switches between the camera tree and the e-map tree.
    virtual void SetEMapMode(bool on) = 0;
    virtual void SetGeometry(int x, int y, int width, int height) = 0;
};

// Inert stand-ins for the program until those windows exist: they show
// nothing and count their calls.
class CIdlePlaybackSwitch final : public IPlaybackSwitch {
  public:
    void LayoutTiles(bool, bool) override { ++calls; }
    void Enter() override { ++calls; }
    int calls = 0;
};

class CIdleEMapView final : public IEMapAlarmView {
  public:
    CIdleEMapView() {
        map.row.ID = -1;
        map.row.ParentID = -1;
    }
    void Show(bool) override {}
    ClientEMapRecord& CurrentMap() override { return map; }
    void SetAlarmPoint(int x, int y) override {
        alarmX = x;
        alarmY = y;
    }
    void LoadMapPicture() override { ++loads; }
    void Invalidate() override {}
    ClientEMapRecord map;
    int alarmX = 0, alarmY = 0, loads = 0;
};

class CIdleEMapToolbar final : public IEMapToolbar {
  public:
    void Show(bool) override {}
};

class CIdleDialog final : public IModalDialog {
  public:
    int DoModal() override { return ++calls, 2; }
    int calls = 0;
};

// A window's numbered timers (the Qt form is CWindowTimers).
class ITimerSet {
  public:
    virtual ~ITimerSet() = default;
    // (Re)starts timer id every intervalMs; its ticks reach the owner.
    virtual void Start(int id, int intervalMs) = 0;
    virtual void Stop(int id) = 0;
    virtual bool Running(int id) const = 0;
    virtual int Interval(int id) const = 0;
};

}  // namespace client
