#include "relay/avelorn/TransferDevice.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "common/StreamFrame.h"
#include "platform/AsciiText.h"
#include "relay/avelorn/TransferClient.h"
#include "relay/avelorn/TransferServer.h"
#include "relay/common/VBuffer2.h"

namespace avelorn {

namespace ft = relay::frame_type;

CTransferDevice::CTransferDevice(CTransferServer& server) : server_(server) {}

CTransferDevice::~CTransferDevice() { Stop(kWaitForever); }

void CTransferDevice::Prepare(const RelayRequest& request) {
    request_ = request;
    pathWithoutAccount_ = request.PathWithoutAccount();
    volSize_ = 0;
    ending_.store(false);
    answer_.store(0);
    std::lock_guard lock(lock_);
    viewers_.clear();
}

bool CTransferDevice::Serves(const RelayRequest& request) const {
    return platform::EqualsNoCase(request.host, request_.host) && request.port == request_.port &&
           request.user == request_.user && request.password == request_.password &&
           request.cameraPath == request_.cameraPath;
}

bool CTransferDevice::AddViewer(CTransferClient* client) {
    std::lock_guard lock(lock_);
    if (ending_.load()) return false;
    Viewer viewer{client, {}};
    client->Queue().GetWritePos(viewer.record);
    viewers_.push_back(viewer);
    return true;
}

void CTransferDevice::RemoveViewer(CTransferClient* client) {
    std::lock_guard lock(lock_);
    std::erase_if(viewers_, [client](const Viewer& viewer) { return viewer.client == client; });
}

bool CTransferDevice::EndIfNoViewers() {
    std::lock_guard lock(lock_);
    if (!viewers_.empty()) return false;
    ending_.store(true);
    return true;
}

void CTransferDevice::Notify(std::uint32_t code) {
    RelayNotice notice;
    notice.wParam = code;
    notice.text = pathWithoutAccount_;
    server_.Notify(notice);
}

void CTransferDevice::Wake() {
    std::lock_guard lock(socketMutex_);
    Abort();
}

bool CTransferDevice::Connect() {
    if (!unit_) unit_.reset(new (std::nothrow) std::uint8_t[kUnitBufferSize]);
    if (!unit_) return false;
    {
        std::lock_guard lock(socketMutex_);
        if (!Create()) return false;
    }
    int status = 0;
    const bool opened = relay::OpenCameraStream(*this, request_.Camera(), kConnectSeconds, kSocketTimeoutMs, &status);
    if (!opened && status == 401) answer_.store(401);
    return opened;
}

void CTransferDevice::Answered(int status) {
    if (answer_.load() == 0) answer_.store(status);
    std::lock_guard lock(lock_);
    for (Viewer& viewer : viewers_) viewer.client->DeviceAnswered();
}

void CTransferDevice::Deliver(std::uint32_t type, std::size_t size) {
    std::lock_guard lock(lock_);
    for (Viewer& viewer : viewers_) {
        relay::CVBuffer2& queue = viewer.client->Queue();
        if (queue.KeyFrameCount() == -1) {
            if (volSize_ != 0) {
                std::memcpy(viewer.record.data, vol_, volSize_);
                viewer.record.length = static_cast<std::uint32_t>(volSize_);
                viewer.record.type = ft::kConfig;
                queue.Push(viewer.record);
            } else {
                queue.ResumeWithoutConfig();
            }
        }
        if (type != ft::kConfig) {
            // Straight into the viewer's ring, outside its queue lock: the
            // reader never touches the room at a write position.
            std::memcpy(viewer.record.data, unit_.get(), size);
            viewer.record.length = static_cast<std::uint32_t>(size);
            viewer.record.type = type;
            queue.Push(viewer.record);
        }
    }
}

int CTransferDevice::Run() {
    Notify(kRelayDeviceStarted);
    const bool connected = Connect();
    Answered(connected ? 200 : 502);
    if (connected) {
        {
            std::lock_guard lock(lock_);
            for (Viewer& viewer : viewers_) viewer.client->Queue().GetWritePos(viewer.record);
        }
        bool first = true;
        while (Running() && server_.Accepting()) {
            std::uint8_t* const unit = unit_.get();
            if (!ReceiveAll(unit, common::kStreamFrameHeaderSize)) break;
            const common::StreamFrameHeader header = common::StreamFrameHeader::Decode(unit);
            if (!header.HasMagic() || header.lengthKind > kMaxLengthWord) break;
            const std::size_t payload = header.PayloadLength();
            if (payload != 0 && !ReceiveAll(unit + common::kStreamFrameHeaderSize, payload)) break;
            const std::size_t size = common::kStreamFrameHeaderSize + payload;

            std::uint32_t type = ft::kNonKey;
            if (first && size <= kMaxVolSize) {
                type = ft::kConfig;
                std::memcpy(vol_, unit, size);
                volSize_ = size;
            } else if (header.Kind() == 1) {
                type = 51;  // audio
            } else if ((header.flags & common::frame_flags::kFrameStart) != 0 &&
                       (header.flags & common::frame_flags::kNonKey) == 0) {
                type = ft::kKey;
            }
            first = false;
            Deliver(type, size);
            // The last viewer left: end after this unit. Decided under the
            // server's device lock, so a viewer asking for this path now
            // starts a new device instead of joining one that ends.
            if (server_.RetireIfIdle(this)) break;
        }
    }
    Notify(kRelayDeviceStopped);
    {
        std::lock_guard lock(socketMutex_);
        Close();
    }
    server_.RemoveActiveDevice(this);
    {
        std::lock_guard lock(lock_);
        ending_.store(true);
        for (Viewer& viewer : viewers_) viewer.client->DeviceEnded();
        viewers_.clear();
    }
    server_.DeviceFinished(this);
    return 0;
}

}  // namespace avelorn
