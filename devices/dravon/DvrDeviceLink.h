#pragma once
// The connection parameters of one first-family DVR and, once opened, the
// device. A session makes a new link at each start; the link opens its device
// at most once and closes it when it goes.

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "devices/dravon/DvrDevice.h"

namespace dravon {

class CDvrDeviceLink {
  public:
    CDvrDeviceLink(platform::Clock& clock, IDvrWaits& waits);
    ~CDvrDeviceLink();
    CDvrDeviceLink(const CDvrDeviceLink&) = delete;
    CDvrDeviceLink& operator=(const CDvrDeviceLink&) = delete;

    void SetHost(const std::string& host) { host_ = host; }
    void SetPort(int port) { port_ = port; }
    void SetUser(const std::string& user) { user_ = user; }
    void SetPassword(const std::string& password) { password_ = password; }
    void SetRelayHost(const std::string& host) { relayHost_ = host; }
    void SetRelayPort(int port) { relayPort_ = port; }
    void SetPublicAddress(bool isPublic) { publicAddress_ = isPublic; }
    bool PublicAddress() const { return publicAddress_; }
    const std::string& Host() const { return host_; }
    int Port() const { return port_; }
    const std::string& User() const { return user_; }
    const std::string& Password() const { return password_; }

    // The open device, opening it first when needed; null when the host or
    // port is missing or the DVR refuses.
    CDvrDevice* Open();
    // Any thread: the open device or null.
    CDvrDevice* GetDevice() const { return device_.load(std::memory_order_acquire); }
    // Drops the device from the link without closing it now; the link still
    // closes it when it goes, so nothing is left open.
    void ForgetDevice();
    bool Opened() const { return opened_; }

    // Set by ToDownLoadFile: while set, playback sessions only download.
    void SetDownloadTarget(const std::string& fileName);
    // Playing again: the sessions play what they download.
    void ClearDownloadTarget();
    bool HasDownloadTarget() const;
    std::string DownloadTarget() const;

  private:
    platform::Clock& clock_;
    IDvrWaits& waits_;
    std::string host_;
    std::string user_;
    std::string password_;
    int port_ = 0;
    bool publicAddress_ = false;
    std::string relayHost_;
    int relayPort_ = 0;
    bool opened_ = false;
    std::unique_ptr<CDvrDevice> owned_;
    std::atomic<CDvrDevice*> device_{nullptr};
    std::vector<std::unique_ptr<CDvrDevice>> forgotten_;
    mutable std::mutex downloadLock_;
    bool downloadTarget_ = false;
    std::string downloadFile_;
};

}  // namespace dravon
