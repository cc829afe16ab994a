#pragma once
// The control a recording channel plays and records its camera through: the
// player control's host wrapper for cameras of kinds 0 and 2, the MJPEG
// decoder adapter for kind 1, the DVR control for kinds 4 and 6. Exactly the
// members the channel and the message sink call; the wrappers implement it.
// A control reports to its parent (the message sink) with messages whose
// sender is Window().

#include "platform/Message.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace server {

class IStreamControl {
public:
    virtual ~IStreamControl() = default;

    // The id its messages carry as sender; identifies the channel.
    virtual platform::WindowId Window() const = 0;

    // Player control members.
    virtual void SetSource(const std::string& source) = 0;
    virtual void SetAccountsPassword(const std::string& user, const std::string& password) = 0;
    // 1: started.
    virtual std::int32_t Play() = 0;
    virtual void Stop() = 0;
    virtual std::uint32_t StartEventChannel() = 0;
    virtual void StopEventChannel() = 0;
    virtual std::uint32_t GetMDRegionShow() = 0;
    virtual void ShowMDRegion(std::int32_t mode) = 0;
    virtual void ShowOSD(std::int32_t enable, std::int32_t x, std::int32_t y, std::int32_t colour,
                         std::int32_t fontSize, const std::string& text) = 0;
    virtual void ShowTime(std::int32_t enable, std::int32_t colour) = 0;
    virtual void ShowOcx(std::int32_t show) = 0;
    virtual void SetStopState(std::int32_t state) = 0;
    virtual void EnableAudio(std::int32_t value) = 0;
    virtual void EnableRescaleColor(std::int32_t value) = 0;
    // (1, path): record into path, which exists (preallocated) and is
    // written from its start and cut to length when closed. While a record
    // runs, (1, other path) hands over at the next key frame: the old file
    // ends in front of it. (0, ""): stop. 1: done.
    virtual std::int32_t Record2(std::int32_t start, const std::string& path) = 0;
    // False for a control that closes the old file at once when given a new
    // one (its row is then completed right away, not at the control's notice).
    virtual bool HandsOverAtKeyFrame() const { return true; }
    virtual std::int64_t GetRecTotalTime() = 0;  // seconds of the current record
    virtual std::int64_t GetRecTotalSize() = 0;  // bytes written to the current record
    virtual std::int32_t FrameRate() = 0;
    virtual std::int32_t BitRate() = 0;
    virtual std::string GetOcxVer() = 0;
    virtual std::string GetOcxFileName() = 0;

    // DVR control members (kinds 4 and 6).
    virtual void SetDeviceType(std::int32_t) {}
    virtual void StartAlarm() {}
    // Decoder of kind 1: plays at the channel's frame rate.
    virtual void SetPlayFrameRate(std::int32_t) {}
};

enum class StreamControlKind { Player, Decoder, Dvr };

// Makes a hidden control for a channel (window number 9000 + channel index);
// null when that kind of control is not available.
using StreamControlFactory =
    std::function<std::unique_ptr<IStreamControl>(StreamControlKind kind, platform::WindowId parent, int number)>;

}  // namespace server
