/*
 * Opens a DVR from stored connection parameters and owns the resulting device and its SDK handle.
 * Open creates the device and publishes it through an atomic pointer that GetDevice reads without
 * a lock. ForgetDevice only sets a device aside; the destructor ends all devices and then closes
 * their handles.
 */
#include "devices/dravon/DvrDeviceLink.h"

namespace dravon {

CDvrDeviceLink::CDvrDeviceLink(platform::Clock& clock, IDvrWaits& waits) : clock_(clock), waits_(waits) {}

CDvrDeviceLink::~CDvrDeviceLink() {
    // The device's channels and threads end before its handle is closed.
    device_.store(nullptr, std::memory_order_release);
    // Collected first, because the objects that hold the handles are destroyed before the handles
    // are closed.
    std::vector<HI_HANDLE> handles;
    if (owned_) handles.push_back(owned_->Handle());
    for (const auto& device : forgotten_) handles.push_back(device->Handle());
    owned_.reset();
    forgotten_.clear();
    for (HI_HANDLE handle : handles) HI_DVR_NET_Close_Device(handle);
}

CDvrDevice* CDvrDeviceLink::Open() {
    if (CDvrDevice* device = GetDevice()) return device;
    if (host_.empty() || port_ == 0) {
        opened_ = false;
        return nullptr;
    }
    std::uint32_t kind = 0, model = 0, third = 0;
    const HI_HANDLE handle =
        HI_DVR_NET_Open_Device(host_.c_str(), port_, port_, user_.c_str(), password_.c_str(), &kind, &model,
                               &third, 0, relayHost_.c_str(), relayPort_, 1);
    if (handle == 0) {
        opened_ = false;
        return nullptr;
    }
    owned_ = std::make_unique<CDvrDevice>(handle, kind, model, clock_, waits_);
    // Published only when fully built; the release store pairs with the acquire load in GetDevice.
    device_.store(owned_.get(), std::memory_order_release);
    opened_ = true;
    return owned_.get();
}

// The object lives on in forgotten_, so pointers handed out earlier stay valid until the link
// goes. The next Open makes a new device.
void CDvrDeviceLink::ForgetDevice() {
    device_.store(nullptr, std::memory_order_release);
    if (owned_) forgotten_.push_back(std::move(owned_));
}

void CDvrDeviceLink::SetDownloadTarget(const std::string& fileName) {
    std::lock_guard lock(downloadLock_);
    downloadTarget_ = true;
    downloadFile_ = fileName;
}

void CDvrDeviceLink::ClearDownloadTarget() {
    std::lock_guard lock(downloadLock_);
    downloadTarget_ = false;
}

bool CDvrDeviceLink::HasDownloadTarget() const {
    std::lock_guard lock(downloadLock_);
    return downloadTarget_;
}

std::string CDvrDeviceLink::DownloadTarget() const {
    std::lock_guard lock(downloadLock_);
    return downloadFile_;
}

}  // namespace dravon
