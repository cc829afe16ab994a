/*
 * Embeds the player control in a Qt window and lets a C++ program drive it without handling
 * DISPIDs or Variants itself. Create() has to succeed before the rest is of use, and HasControl()
 * tells whether it did. Calls towards the control go out through Invoke() or the named members. In
 * the other direction the control calls this object, through IVidrelSite for messages, size and
 * position requests and message boxes, and through IVidrelEvents for events. SetNotifyWindow() and
 * onEvent decide where that traffic ends up, so a host that wants the first messages sets both
 * before Create().
 */
#pragma once
// The host's side of the player control: a window that loads the control's
// library (by absolute path), makes the control as its child and calls it by
// DISPID, with a typed member for each DISPID. The control's notifications
// reach the window set with SetNotifyWindow(), with this wrapper's WindowId
// as their sender; its events reach the OnEvent callback. A missing library
// or class is a status: the members then do nothing and return zero values.

#include "platform/DynamicLibrary.h"
#include "platform/qt/QtMessageReceiver.h"
#include "player/VidrelInterfaces.h"

#include <QWidget>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace player {

// As a QWidget it belongs to the GUI thread and cannot be copied. There is no Q_OBJECT macro, so
// the class adds no signals or slots of its own; events leave through the onEvent callback
// instead. It is both the parent window and the object behind the two interfaces, so it must stay
// alive as long as the control may call back.
class CVidrelcontrolctrl1 final : public QWidget, public IVidrelSite, public IVidrelEvents {
public:
    // Ok is the first value and therefore 0, so a plain truth test on the number would read
    // success as false. Compare with CreateStatus::Ok, or ask HasControl().
    enum class CreateStatus { Ok, NoLibrary, NoEntryPoint, NoClass, NoControl };

    // The window exists from here on, with no control in it: control_ starts as null and
    // notifyWindow_ as kNoWindow. Loading the library is left to Create(), so that its failure can
    // be returned as a status.
    explicit CVidrelcontrolctrl1(QWidget* parent = nullptr);
    // Members go in reverse order of declaration, receiver_ first, and QWidget deletes the
    // remaining child widgets after all of them. A control still alive at that point would outlive
    // receiver_, onEvent and both interfaces, so its end has to come in the destructor body.
    ~CVidrelcontrolctrl1() override;

    // The library: `libraryPath` when given, else the path registered for
    // the class, else libVidrelControl.so beside the program. The class by
    // CLSID or ProgID.
    CreateStatus Create(const std::string& libraryPath = {}, const char* classId = kControlClsid);
    // Static, so a host can turn a status into text without keeping the wrapper whose Create()
    // failed.
    static const char* CreateStatusText(CreateStatus status);
    bool HasControl() const { return control_ != nullptr; }
    // Where the library came from (empty before Create).
    const std::string& LibraryPath() const { return libraryPath_; }
    // Where the library would be looked for without an explicit path.
    static std::string FindLibrary();

    // The receiver is a plain member, so this id is there from construction on, before Create()
    // and also when Create() fails. A host that tells several controls apart by sender can note it
    // early.
    platform::WindowId WindowId() const { return receiver_.Id(); }
    // The window that hears the control's notifications.
    void SetNotifyWindow(platform::WindowId window) { notifyWindow_ = window; }
    // Empty until the host sets it, and calling an empty std::function throws, so it has to be
    // tested before each call. The arguments come by reference: a callback that needs them after
    // it returns must copy them.
    std::function<void(int dispid, const std::vector<Variant>& args)> onEvent;

    // The untyped way in, for a caller that has the DISPID and the kind of call at hand. The
    // argument list is a non-const reference, so the call can write into it; do not count on its
    // old contents afterwards, and fill it again before using it for another call. The outcome is
    // in the InvokeResult, which the typed members do not pass on.
    InvokeResult Invoke(int dispid, InvokeKind kind, std::vector<Variant>& args);
    // The control's own widget, a child of this window. Qt deletes children with their parent, so
    // do not keep the pointer beyond the wrapper's life.
    QWidget* ControlWidget() const;

    // IVidrelSite
    void PostToParent(std::uint32_t number, std::int64_t lParam, platform::MessagePayload payload) override;
    // Unlike PostToParent() this hands a result back, so the caller waits for it. timeoutMs and
    // cancel are the two ways to end that wait early; both have to be honoured, or a control
    // waiting on a busy host could hang.
    platform::SendResult SendToParent(std::uint32_t number, std::int64_t lParam, platform::MessagePayload payload,
                                      int timeoutMs, platform::SendCancel* cancel) override;
    // Takes a width and a height, where RequestMove() takes four edges. A 100 x 50 window at (10,
    // 20) is RequestExtent(100, 50) here, but 10, 20, 110, 70 as edges.
    void RequestExtent(int width, int height) override;
    void RequestMove(int left, int top, int right, int bottom) override;
    // The control gets its answer as the return value, so the box has to be finished when this
    // returns.
    int ShowMessageBox(const std::string& text, const std::string& caption, unsigned type) override;
    // IVidrelEvents
    void OnEvent(int dispid, const std::vector<Variant>& args) override;

    // One member per DISPID: properties as Get/Set, methods by their names.
    void AboutBox();
    void DoSayHello(const std::string& a0);
    // The getters are not const, here and below, so they cannot be called through a const wrapper.
    // A 0 may be the control's real value or the sign that there is no control; where that
    // matters, ask HasControl() first.
    std::int32_t GetWidth();
    void SetWidth(std::int32_t value);
    std::int32_t GetHeight();
    void SetHeight(std::int32_t value);
    float GetDisplayRate();
    void SetDisplayRate(float value);
    std::int32_t GetAutoPlay();
    void SetAutoPlay(std::int32_t value);
    std::int32_t Play();
    void Stop();
    void Invalidate(std::int32_t a0);
    void SetDisplayResolution(std::int32_t a0, std::int32_t a1);
    std::string GetSource();
    void SetSource(const std::string& value);
    void MotionDetection(std::uint32_t a0, std::uint32_t a1, std::uint32_t a2, std::uint32_t a3);
    void Watermark(std::uint32_t a0, std::uint32_t a1);
    void ShowOSD(std::int32_t a0, std::int32_t a1, std::int32_t a2, std::uint32_t a3, std::int32_t a4, const std::string& a5);
    std::int32_t SnapShot(std::int32_t a0, std::int32_t a1, std::int32_t a2, const std::string& a3);
    std::int32_t Record(std::int32_t a0, const std::string& a1, std::int32_t a2);
    std::int32_t GetBitRate();
    void SetBitRate(std::int32_t value);
    void SetAudio(std::int32_t a0, std::int32_t a1);
    std::int32_t GetAudioCodingRule();
    void SetAudioCodingRule(std::int32_t value);
    std::int32_t GetAudioBitRule();
    void SetAudioBitRule(std::int32_t value);
    std::int32_t GetFrameRate();
    void SetFrameRate(std::int32_t value);
    std::int32_t GetMotionCount();
    void SetMotionCount(std::int32_t value);
    std::int32_t GetAudioVolume();
    void SetAudioVolume(std::int32_t value);
    std::int32_t GetIsPlaying();
    void SetIsPlaying(std::int32_t value);
    void SkipErrorStream(std::int32_t a0);
    std::int32_t GetDisconnectionTimeOut();
    void SetDisconnectionTimeOut(std::int32_t value);
    std::int32_t GetReconnectionDuration();
    void SetReconnectionDuration(std::int32_t value);
    std::int32_t GetWidthBS();
    void SetWidthBS(std::int32_t value);
    std::int32_t GetHeightBS();
    void SetHeightBS(std::int32_t value);
    void ToAVI(const std::string& a0, const std::string& a1);
    void ShowTime(std::int32_t a0, std::uint32_t a1);
    // Read as bool but set as a 32-bit integer, like the other bool properties below
    // (EnableStateIcon, TryOverlay, RecordPause, EnableLiveViewRetry). What is read back is thus
    // only true or false, whatever number was set.
    bool GetUseRGB();
    void SetUseRGB(std::int32_t value);
    // The parameters are 16 bits wide and a larger or negative int is narrowed without an error:
    // 65537 arrives as 1 and -1 as 65535. Check the range before the call.
    void SetCutPixels(std::uint16_t a0, std::uint16_t a1, std::uint16_t a2, std::uint16_t a3, std::uint16_t a4, std::uint16_t a5, std::uint16_t a6, std::uint16_t a7);
    void ShowOcx(std::int32_t a0);
    void SetStopState(std::int32_t a0);
    void FilePause();
    void FileContinue();
    void MoveRectFrontPlay(std::int32_t a0, std::int32_t a1, std::int32_t a2, std::int32_t a3);
    void StartOnlyRecord(const std::string& a0);
    void StopOnlyRecord();
    std::int32_t StartInterPhone(const std::string& a0);
    std::int32_t StopInterPhone();
    std::int32_t IsInterPhoneRun();
    // The one member of this list that returns values through its parameters. They are non-const
    // references, so the caller needs three named strings; literals and temporaries do not
    // compile.
    std::int32_t GetOcxInfo(std::string& a0, std::string& a1, std::string& a2);
    std::string GetOcxVer();
    void SetOcxVer(const std::string& value);
    std::string GetOcxLastWrite();
    void SetOcxLastWrite(const std::string& value);
    std::string GetOcxFileName();
    void SetOcxFileName(const std::string& value);
    std::int32_t GetRecTotalTime();
    std::int32_t GetCurPlaybackTime();
    std::int32_t GetFileRecTime(const std::string& a0);
    void FileJump(std::int32_t a0);
    std::int32_t GetEnableAudio();
    void SetEnableAudio(std::int32_t value);
    void IFrame2Jpeg(std::int32_t a0, const std::string& a1);
    float GetPlayFrameRate();
    void SetPlayFrameRate(float value);
    std::int32_t GetClientCode();
    void SetClientCode(std::int32_t value);
    std::int32_t FileForward(std::int32_t a0);
    std::int32_t FileRewind(std::int32_t a0);
    void FullScreen(std::int32_t a0);
    void SetAudioTransMode(std::int32_t a0);
    std::int32_t GetRecordVolume();
    void SetRecordVolume(std::int32_t a0);
    std::int32_t GetSaveAvi();
    void SetSaveAvi(std::int32_t value);
    std::int32_t CheckConnection(const std::string& a0, std::int32_t a1, std::int32_t a2);
    void SetMDRegionBegin(std::uint32_t a0);
    void SetEditMDRegionIndex(std::int32_t a0);
    void RemoveMDRegion(std::int32_t a0);
    void SetMDRegionEnd();
    void ShowMDRegion(std::uint32_t a0);
    void SetMotionReply(std::uint32_t a0);
    // Belongs with SetMotionReply() above, whose parameter is called a0 as in the methods, while
    // the property setters call theirs value. GetGPIOReply() and SetGPIOReply() follow the same
    // pattern.
    std::uint32_t GetMotionReply();
    void SetGPIOReply(std::uint32_t a0);
    std::uint32_t GetGPIOReply();
    void SetAccountsPassword(const std::string& a0, const std::string& a1);
    std::uint32_t StartEventChannel();
    void StopEventChannel();
    std::int32_t GetExceptState();
    void SetExceptState(std::int32_t value);
    void MoveOcx(std::int32_t a0, std::int32_t a1, std::int32_t a2, std::int32_t a3);
    std::int32_t CatchFrame2YUV();
    std::string GetUserAndPwd();
    void SetUserAndPwd(const std::string& value);
    void RotateImage(std::int32_t a0);
    std::int32_t GetRecFileTimeExt();
    void SetRecFileTimeExt(std::int32_t value);
    std::int32_t GetPlaybackLoop();
    void SetPlaybackLoop(std::int32_t value);
    std::int32_t GetShowWatermark();
    void SetShowWatermark(std::int32_t value);
    // Takes the bytes as a const vector, so the caller's buffer is unchanged and can be filled
    // again for the next call.
    std::int32_t StreamInput(const std::vector<std::uint8_t>& a0, std::int32_t a1);
    std::int32_t GetStreamPIRate();
    void SetStreamPIRate(std::int32_t value);
    void PtzControl(const std::string& a0);
    std::int32_t Record2(std::int32_t a0, const std::string& a1, std::int32_t a2, std::int32_t a3);
    void PtzControl2(const std::string& a0, std::int32_t a1, std::int32_t a2);
    // Returns a result although its name starts with Set, as do SetMultiplSyncHost() and
    // SetSelectAdapter(). Without a control that result is 0 or false.
    std::int32_t SetMotionRegion(std::int32_t a0, std::int32_t a1, std::int32_t a2, std::int32_t a3, std::int32_t a4);
    std::uint32_t GetFourWayOpen();
    void SetFourWayOpen(std::uint32_t value);
    std::uint32_t GetFourWayIdentity();
    void SetFourWayIdentity(std::uint32_t value);
    std::uint32_t GetFourWayIndex();
    void SetFourWayIndex(std::uint32_t value);
    std::uint32_t GetFourWayHwnd1();
    void SetFourWayHwnd1(std::uint32_t value);
    std::uint32_t GetFourWayHwnd2();
    void SetFourWayHwnd2(std::uint32_t value);
    std::uint32_t GetFourWayHwnd3();
    void SetFourWayHwnd3(std::uint32_t value);
    std::uint32_t GetFourWayHwnd4();
    void SetFourWayHwnd4(std::uint32_t value);
    std::uint32_t GetFourWayShow1();
    void SetFourWayShow1(std::uint32_t value);
    std::uint32_t GetFourWayShow2();
    void SetFourWayShow2(std::uint32_t value);
    std::uint32_t GetFourWayShow3();
    void SetFourWayShow3(std::uint32_t value);
    std::uint32_t GetFourWayShow4();
    void SetFourWayShow4(std::uint32_t value);
    std::uint32_t GetFourWayMasterHwnd();
    void SetFourWayMasterHwnd(std::uint32_t value);
    std::uint32_t GetFourWayServerMode();
    void SetFourWayServerMode(std::uint32_t value);
    std::uint32_t GetFourWayShowMode();
    void SetFourWayShowMode(std::uint32_t value);
    std::uint32_t GetNotifyMousePosToServer();
    void SetNotifyMousePosToServer(std::uint32_t value);
    std::uint32_t GetUnicodeOSD();
    void SetUnicodeOSD(std::uint32_t value);
    void ShowTime2(std::int32_t a0, std::int32_t a1, std::int32_t a2, std::uint32_t a3, std::int32_t a4);
    void ShowOSD2(std::int32_t a0, std::int32_t a1, std::int32_t a2, std::int32_t a3, std::uint32_t a4, std::int32_t a5, const std::string& a6);
    void DrawRect(std::int32_t a0, std::int32_t a1, std::int32_t a2, std::int32_t a3, std::int32_t a4, std::int32_t a5, std::uint32_t a6, std::int32_t a7);
    std::uint32_t GetEnableAlarmPreRecord();
    void SetEnableAlarmPreRecord(std::uint32_t value);
    std::uint32_t GetAlarmPreRecordTime();
    void SetAlarmPreRecordTime(std::uint32_t value);
    std::int32_t AlarmRecord(std::int32_t a0, const std::string& a1, std::int32_t a2, std::int32_t a3);
    std::uint32_t GetOpenRefRegionMD();
    void SetOpenRefRegionMD(std::uint32_t value);
    std::uint32_t GetNotifyKeyEventToServer();
    void SetNotifyKeyEventToServer(std::uint32_t value);
    std::int32_t SpecialGetObralVariant(std::int32_t a0);
    std::uint32_t SyncPlaybackTime(std::uint32_t a0);
    std::uint32_t GetFileStartTime(const std::string& a0);
    bool GetEnableStateIcon();
    void SetEnableStateIcon(std::int32_t value);
    std::int32_t ReversePlay();
    std::uint32_t GetMDRegionShow();
    bool GetTryOverlay();
    void SetTryOverlay(std::int32_t value);
    void SetVideoLossString(std::uint32_t a0, const std::string& a1);
    void SetAudioCallbackFunction(std::uint32_t a0, std::uint32_t a1);
    void SetVideoCallbackFunction(std::uint32_t a0, std::uint32_t a1);
    void SetAudioCallbackWindow(std::uint32_t a0, std::uint32_t a1);
    std::int32_t GetEnableLiveViewDelay();
    void SetEnableLiveViewDelay(std::int32_t value);
    std::int32_t GetEnableRescaleColor();
    void SetEnableRescaleColor(std::int32_t value);
    std::int32_t GetRecTotalSize();
    void Set2WayAudioType(std::uint32_t a0);
    std::int32_t GetDeinterlaceFlag();
    void SetDeinterlaceFlag(std::int32_t value);
    bool GetRecordPause();
    void SetRecordPause(std::int32_t value);
    std::int32_t GetAdapterCount();
    bool SetSelectAdapter(std::int32_t a0);
    // The value is 32 bits wide in both directions, so a 64-bit address would not fit into it. The
    // same width holds for the FourWayHwnd properties and the SetAudioCallbackFunction() family.
    std::uint32_t GetOcxPtr();
    void SetOcxPtr(std::uint32_t value);
    std::int32_t CtrlDevice(const std::string& a0, const std::string& a1);
    std::string GetCtrlEvent();
    std::string GetCtrlEventType();
    std::string GetDeviceRecordList(std::int32_t a0, std::int32_t a1);
    std::int32_t SetMultiplSyncHost();
    void SetMultiplSyncObj(std::uint32_t a0);
    std::int32_t StartMultiplSync();
    void StopMultiplSync();
    bool SearchFile(const std::string& a0);
    std::string GetRecordPath();
    void SetRecordPath(const std::string& value);
    std::string GetDeviceRecordTypeList(std::int32_t a0, std::int32_t a1, std::int32_t a2);
    bool GetEnableLiveViewRetry();
    void SetEnableLiveViewRetry(std::int32_t value);
    std::string GetSnapshotPath();
    void SetSnapshotPath(const std::string& value);
    std::int32_t GetVideoMaxQueue();
    void SetVideoMaxQueue(std::int32_t value);
    std::int32_t GetAudioMaxQueue();
    void SetAudioMaxQueue(std::int32_t value);
    std::int32_t GetBrightness();
    void SetBrightness(std::int32_t value);

protected:
    // Qt calls this once the window has its new size. A child widget outside a layout does not
    // follow its parent by itself, so this is the place to pass the size on to the control.
    void resizeEvent(QResizeEvent* event) override;

private:
    // A raw pointer, so nothing deletes the control automatically when the wrapper goes. Null
    // means no control, which is what HasControl() tests and every use has to check.
    IVidrelControl* control_ = nullptr;
    std::string libraryPath_;
    platform::WindowId notifyWindow_ = platform::kNoWindow;
    // Declared last, hence built after and destroyed before the other members: while it exists,
    // control_, libraryPath_ and notifyWindow_ exist too. Keep it last when adding members that
    // message handling uses.
    platform::QtMessageReceiver receiver_;
};

}  // namespace player
