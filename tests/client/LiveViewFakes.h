#pragma once
// Fakes for the live view's tests: controls that keep their state (shown,
// geometry, play and stop counts, what a PTZ or GPIO call sent), recording
// timers the test ticks itself, and hosts that count what was asked.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "client/LiveControls.h"
#include "client/ui/LiveServices.h"

namespace live_test {

struct WindowState {
    bool shown = false;
    int x = 0, y = 0, width = 0, height = 0;
    // The fields starting at -1 tell "never called" from a call that passed 0, such as audio
    // switched off.
    int plays = 0, stops = 0, isPlaying = 0, stopState = -1, audio = -1, initDvr = 0, ocxShown = -1;
    // Set by the test, not by the fake: playResult is what Play hands back.
    int playResult = 1;
    bool running = true;
    std::vector<int> pictureOperations;
    std::string source;
};

// The part the five kinds of control share; it owns nothing and writes to the record it was given.
// Deriving from Base lets one template serve each control interface.
template <typename Base>
struct Shown : Base {
    Shown(WindowState& state, std::int64_t handle) : state_(state), handle_(handle) {}
    void Show(bool show) override { state_.shown = show; }
    std::int64_t Handle() const override { return handle_; }
    void SetGeometry(int x, int y, int w, int h) override {
        state_.x = x;
        state_.y = y;
        state_.width = w;
        state_.height = h;
    }
    WindowState& state_;
    std::int64_t handle_;
};

struct FakePlayer : Shown<client::ILivePlayer> {
    using Shown::Shown;
    void SetSource(const std::string& s) override { state_.source = s; }
    void SetAccountsPassword(const std::string&, const std::string&) override {}
    // The count goes up whatever the result, so a test that presets a failing playResult still
    // sees the attempt.
    int Play() override { return ++state_.plays, state_.playResult; }
    void Stop() override { ++state_.stops; }
    void SetStopState(int s) override { state_.stopState = s; }
    void ShowOcx(int s) override { state_.ocxShown = s; }
    void ShowTime2(int, int, int, std::uint32_t, int) override {}
    void ShowOSD(int, int, int, std::uint32_t, int, const std::string&) override {}
    void ShowMDRegion(int) override {}
    void StartEventChannel() override {}
    void StopEventChannel() override {}
    int SnapShot(int, int, int, const std::string&) override { return 1; }
    void SetEnableRescaleColor(int) override {}
    void SetDisconnectionTimeOut(int) override {}
    void SetEnableAudio(int on) override { state_.audio = on; }
    int FrameRate() override { return 25; }
    int BitRate() override { return 2048; }
    void PtzControl(const std::string&) override {}
    int IsPlaying() override { return state_.isPlaying; }
    std::string OcxVer() override { return "3.1.7"; }
    std::string OcxFileName() override { return "/opt/libVidrelControl.so"; }
};

struct FakePelvane : Shown<client::IPelvaneWindow> {
    using Shown::Shown;
    void SetSource(const std::string& s) override { state_.source = s; }
    void SetAccountsPassword(const std::string&, const std::string&) override {}
    int Play(int) override { return ++state_.plays, state_.playResult; }
    void Stop() override { ++state_.stops; }
    int SnapShot(int, int, int, const std::string&) override { return 1; }
    void ShowOSD(int, const std::string&) override {}
    int GetDecFps() override { return 0; }
    int GetRcvBps() override { return 0; }
    // Commands are kept in call order, repeats included.
    void PictureOperation(int command) override { state_.pictureOperations.push_back(command); }
};

// Serves as both the card and the dvr control; only the record and handle they are given differ.
struct FakeDevice : Shown<client::IDeviceWindow> {
    using Shown::Shown;
    void SetSource(const std::string& s) override { state_.source = s; }
    void SetAccountsPassword(const std::string&, const std::string&) override {}
    int Play() override { return ++state_.plays, state_.playResult; }
    void Stop() override { ++state_.stops; }
    int SnapShot(int, int, int, const std::string&) override { return 1; }
    void ShowOSD(int, const std::string&) override {}
    void SetEnableAudio(int on) override { state_.audio = on; }
    void PtzControl(int, int) override {}
    void InitNETDVR() override { ++state_.initDvr; }
    // The test clears running in the record to play a device that has stopped.
    bool Running() override { return state_.running; }
};

struct FakeTrunix : Shown<client::ITrunixWindow> {
    using Shown::Shown;
    int Open(const std::string&) override { return 0; }
    int Close(int) override { return 0; }
    int SetAudio(int) override { return 0; }
};

// Handles: player 1000 + id, pelvane +200, card +400, dvr +600, trunix +800
// (never 0, so no control looks like a stray sender).
struct FakeControls : client::ILiveControlFactory {
    // Indexing states makes the record on first use. Window 6001 gets its player record at 6001
    // with handle 7001, and its dvr record at 6601 with handle 7601. Of(1, 3) comes to 6000 + 1 +
    // 600 and finds that same dvr record. The offsets keep the kinds apart only while ids span
    // fewer than 200.
    client::LiveControls Create(int id) override {
        ids.push_back(id);
        client::LiveControls c;
        c.player = std::make_unique<FakePlayer>(states[id], 1000 + id);
        c.pelvane = std::make_unique<FakePelvane>(states[id + 200], 1000 + id + 200);
        c.card = std::make_unique<FakeDevice>(states[id + 400], 1000 + id + 400);
        c.dvr = std::make_unique<FakeDevice>(states[id + 600], 1000 + id + 600);
        c.trunix = std::make_unique<FakeTrunix>(states[id + 800], 1000 + id + 800);
        return c;
    }
    // The state of window index i's control (0 player .. 4 trunix) as made.
    WindowState& Of(int madeIndex, int control = 0) { return states[6000 + madeIndex + 200 * control]; }
    std::vector<int> ids;
    // A std::map because its elements stay in place when others are added; the controls hold
    // references to them.
    std::map<int, WindowState> states;
};

// No time passes here. Starting a running timer again replaces its interval and adds another entry
// to starts.
struct FakeTimers : client::ITimerSet {
    void Start(int id, int ms) override {
        running[id] = true;
        interval[id] = ms;
        starts.push_back(id);
    }
    void Stop(int id) override { running[id] = false; }
    bool Running(int id) const override {
        auto f = running.find(id);
        return f != running.end() && f->second;
    }
    // Stop leaves the interval in place, so 0 means the timer was never started, or was started
    // with 0.
    int Interval(int id) const override {
        auto f = interval.find(id);
        return f == interval.end() ? 0 : f->second;
    }
    std::map<int, bool> running;
    std::map<int, int> interval;
    std::vector<int> starts;
};

struct RecordingCameraTree : client::ICameraTree {
    void SelectCameraItem(const client::ClientCameraRecord* camera) override {
        // A null camera, meaning nothing selected, is noted as -1.
        selections.push_back(camera ? camera->id : -1);
    }
    bool EMapMode() const override { return emap; }
    void SetEMapMode(bool on) override { emap = on; }
    void SetGeometry(int, int, int, int) override {}
    std::vector<int> selections;
    bool emap = false;
};

}  // namespace live_test
