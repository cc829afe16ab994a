#pragma once
// The control's access to the camera's record module and PTZ: numbered
// console commands (CtrlDevice) sent on the console channel, the last reply
// and the record list parsed from it (newest first), read page by page; the
// download of a stretch of the camera's own recording into a local record
// file (code 7); PTZ and other CGI paths through the HTTP command sender.
//
// The control forwards its methods here and supplies what belongs to it
// through IDeviceConsoleHost.

#include "platform/Message.h"
#include "player/ChannelAccount.h"
#include "player/ConsoleChannel.h"
#include "player/HttpCommandSender.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace player {

class IDeviceConsoleHost {
public:
    virtual ~IDeviceConsoleHost() = default;
    // The camera of the current Source and the control's account.
    virtual ChannelEndpoint CameraEndpoint() = 0;
    virtual ChannelAccount ControlAccount() = 0;
    virtual platform::WindowId ControlWindow() = 0;
    // Playing, recording requested, or a source object exists.
    virtual bool Busy() = 0;
    virtual int SourceType() = 0;
    virtual std::string RecordPath() = 0;
    // Sets Source with its change handler.
    virtual void SetSource(const std::string& text) = 0;
    virtual bool RecFileTimeExt() = 0;
    virtual void SetRecFileTimeExt(bool on) = 0;
    virtual bool EnableLiveViewRetry() = 0;
    virtual void SetEnableLiveViewRetry(bool on) = 0;
    // Starts the record-only mode into file; true when recording was requested.
    virtual bool StartOnlyRecord(const std::string& file) = 0;
};

class CDeviceRecordConsole : public IConsoleReplySink {
public:
    explicit CDeviceRecordConsole(IDeviceConsoleHost& host);
    ~CDeviceRecordConsole() override;

    int CtrlDevice(const std::string& command, const std::string& data);
    // The console channel's thread, for every console reply.
    void OnCtrlReply(int type, const std::string& text) override;
    std::string GetCtrlEvent();
    std::string GetCtrlEventType();
    std::string GetDeviceRecordList(int curpage, int rowperpage);
    std::string GetDeviceRecordTypeList(int type, int curpage, int rowperpage);

    int StartDeviceDownload(const std::string& data);
    bool Downloading() const;
    // GetFileRecTime with an empty name while downloading: end - start.
    std::int64_t DownloadSpan() const;
    // Record(0) or Stop: the download is over; the two properties it
    // switched off get their values back.
    void EndDownload();

    void PtzControl(const std::string& command) { PtzControl2(command, 0, 0); }
    void PtzControl2(const std::string& command, int lastOut, int intervalMs);

    // Stops the channel and the sender (the control's destruction).
    void Stop();
    // Stops the console channel only (the control's Stop; the sender goes on).
    void StopConsole();

    // Parses a date-time "Y-M-D h:m:s" in local time; 0 when it is not one.
    static std::int64_t ParseLocalDateTime(const std::string& text);
    // The record list as stored (newest first), for tests.
    std::vector<std::int32_t> RecordList();

private:
    IDeviceConsoleHost& host_;
    std::unique_ptr<CConsoleChannel> console_;
    std::unique_ptr<CHttpCommandSender> sender_;
    std::string senderHost_;
    std::uint16_t senderPort_ = 0;

    std::string lastCommand_;  // control's thread only
    mutable std::mutex mutex_;
    std::string lastReply_;                // guarded
    std::vector<std::int32_t> recordList_;  // guarded

    bool downloading_ = false;
    std::int64_t downloadStart_ = 0;
    std::int64_t downloadEnd_ = 0;
    bool savedRecFileTimeExt_ = true;
    bool savedLiveViewRetry_ = true;
};

}  // namespace player
