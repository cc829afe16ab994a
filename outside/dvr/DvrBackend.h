#pragma once
// The stand-in SDKs' view of a DVR. The stand-ins hold no network code: a DVR
// is an object registered in the same process by address and port (sim/
// provides them), and the SDK functions act on it. Live and download data are
// delivered on the stand-ins' own threads, as a real SDK does.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "outside/dvr/BraxDvrNet.h"

#define DVR_BACKEND_API __attribute__((visibility("default")))

namespace outside::dvr {

enum class DvrFamily { Brax, NetDvr2 };

struct DvrIdentity {
    std::uint32_t deviceKind = 0;
    std::uint32_t modelCode = 0;
    std::uint32_t third = 0;
};

// A record file of a NetDvr2 device, times in local wall-clock seconds.
struct NetDvrFile {
    int channel = 0;
    std::uint32_t startTime = 0;
    std::uint32_t endTime = 0;
    std::uint32_t size = 0;
};

// What a download transfer sends: the file from an offset up to endAt (the
// whole file unless the device cuts the transfer).
struct DvrTransferPlan {
    std::shared_ptr<const std::vector<std::uint8_t>> content;
    std::size_t endAt = 0;
};

class DVR_BACKEND_API IDvrDevice {
public:
    virtual ~IDvrDevice() = default;
    virtual DvrFamily Family() const = 0;
    // 0 on success, else the SDK error to report (a device may refuse a number
    // of logins before it accepts).
    virtual int Login(const std::string& user, const std::string& password, DvrIdentity& identity) = 0;
    virtual int ChannelCount() const = 0;

    // Live stream of a channel. ReadLive fills the next piece: returns its
    // length, or a negative value when the stream is lost (the SDK then
    // reports the loss and stops the channel). LiveIntervalMs paces pieces.
    virtual int StartLive(int channel) = 0;
    virtual void StopLive(int channel) = 0;
    virtual int ReadLive(int channel, std::vector<std::uint8_t>& piece) = 0;
    virtual int LiveIntervalMs() const = 0;

    virtual int GetState(std::uint8_t state[8]) = 0;
    virtual int Ptz(int channel, int code, int value) = 0;
    virtual int OpenSound(int channel) = 0;
    virtual int Calendar(int year, int month, std::uint32_t& dayMask) = 0;
    virtual int Search(std::uint32_t channelMask, const HI_SEARCH_TIME& start,
                       const HI_SEARCH_TIME& end, std::vector<HI_SEARCH_ENTRY>& entries) = 0;
    virtual int BeginTransfer(const std::string& name, std::uint64_t offset, DvrTransferPlan& plan) = 0;
    virtual int Configuration(std::vector<std::uint8_t>& record) = 0;  // 8408 bytes
    virtual int SystemAttributes(std::uint8_t attributes[HI_SYSTEM_ATTR_SIZE]) = 0;

    // NetDvr2 family.
    virtual int DeviceInfo(std::uint8_t* info, std::size_t size) = 0;
    virtual int NetworkParams(std::uint8_t* params, std::size_t size) = 0;
    virtual std::vector<NetDvrFile> RecordFiles(int channel, std::uint32_t start, std::uint32_t end) = 0;
    // A format-6 picture of a channel (luma, Cr, Cb), empty when none.
    virtual std::vector<std::uint8_t> Picture(int channel, int& width, int& height) = 0;
};

// Registry (lives in libBraxDvrNet; the other stand-ins use it too).
DVR_BACKEND_API void RegisterDevice(const std::string& host, int port, std::shared_ptr<IDvrDevice> device);
DVR_BACKEND_API void UnregisterDevice(const std::string& host, int port);
// A DVR transfer service at host:port reaches the device named by the
// transfer text and value given to HI_DVR_NET_Open_Device.
DVR_BACKEND_API void RegisterTransferService(const std::string& host, int port);
DVR_BACKEND_API void ClearRegistry();
DVR_BACKEND_API std::shared_ptr<IDvrDevice> FindDevice(const std::string& host, int port);

// Where the media decoders draw: the process that hosts the simulated DVRs
// hands in how a picture reaches a window (its window surfaces), since the
// stand-ins keep no window registry of their own. Pixels are 0xAARRGGBB rows,
// top down. Null (the default): pictures are only kept for captures.
using DvrWindowPresenter = bool (*)(std::uint64_t window, const std::uint32_t* pixels, int width, int height);
DVR_BACKEND_API void SetWindowPresenter(DvrWindowPresenter presenter);
DVR_BACKEND_API DvrWindowPresenter WindowPresenter();

// Every SDK call, in order, with its arguments (never a password).
DVR_BACKEND_API void AppendCall(const std::string& line);
DVR_BACKEND_API std::vector<std::string> TakeCallLog();

}  // namespace outside::dvr
