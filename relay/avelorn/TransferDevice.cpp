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
    vol_.reset();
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
    viewers_.push_back(client);
    return true;
}

void CTransferDevice::RemoveViewer(CTransferClient* client) {
    std::lock_guard lock(lock_);
    std::erase(viewers_, client);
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
    for (CTransferClient* viewer : viewers_) viewer->DeviceAnswered();
}

void CTransferDevice::Deliver(const RelayUnitRef& unit) {
    std::lock_guard lock(lock_);
    for (CTransferClient* viewer : viewers_) {
        CViewerQueue& queue = viewer->Queue();
        // A new viewer begins with the VOL, or without one at a key picture.
        if (queue.KeyFrameCount() == -1) {
            if (vol_) {
                queue.Push(vol_);
            } else {
                queue.ResumeWithoutConfig();
            }
        }
        if (unit->type != ft::kConfig) queue.Push(unit);
    }
}

void CTransferDevice::PublishToViewers() {
    std::lock_guard lock(lock_);
    for (CTransferClient* viewer : viewers_) viewer->Queue().Publish();
}

int CTransferDevice::Run() {
    Notify(kRelayDeviceStarted);
    const bool connected = Connect();
    Answered(connected ? 200 : 502);
    if (connected) {
        // Units are cut from what each receive brought, and the viewers are
        // woken once it is used up, before the next receive waits: a picture
        // the camera sends as one burst of pieces costs each viewer one
        // wake-up and one send instead of one a piece.
        std::vector<std::uint8_t> in(kReadChunk);
        std::size_t begin = 0, end = 0;
        bool first = true, delivered = false;
        while (Running() && server_.Accepting()) {
            const std::size_t have = end - begin;
            std::size_t need = common::kStreamFrameHeaderSize;
            if (have >= need) {
                const common::StreamFrameHeader header = common::StreamFrameHeader::Decode(in.data() + begin);
                // At most 256 KiB a unit, header included.
                if (!header.HasMagic() || header.lengthKind > kMaxLengthWord) break;
                need += header.PayloadLength();
            }
            if (have < need) {
                if (delivered) PublishToViewers();
                delivered = false;
                if (begin != 0) {
                    std::memmove(in.data(), in.data() + begin, have);
                    begin = 0;
                    end = have;
                }
                if (in.size() < need) in.resize(need);
                std::size_t got = 0;
                if (Socket().ReceiveSome(in.data() + end, in.size() - end, &got) != platform::IoStatus::Ok) break;
                end += got;
                continue;
            }
            // Copied once into a unit of its own that every viewer then shares.
            auto unit = std::make_shared<RelayUnit>();
            unit->bytes.assign(in.data() + begin, in.data() + begin + need);
            begin += need;
            const common::StreamFrameHeader header = common::StreamFrameHeader::Decode(unit->bytes.data());

            unit->type = ft::kNonKey;
            if (first && unit->bytes.size() <= kMaxVolSize) {
                unit->type = ft::kConfig;
            } else if (header.Kind() == 1) {
                unit->type = 51;  // audio
            } else if ((header.flags & common::frame_flags::kFrameStart) != 0 &&
                       (header.flags & common::frame_flags::kNonKey) == 0) {
                unit->type = ft::kKey;
            }
            first = false;
            if (unit->type == ft::kConfig) vol_ = unit;
            Deliver(unit);
            delivered = true;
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
        for (CTransferClient* viewer : viewers_) viewer->DeviceEnded();
        viewers_.clear();
    }
    server_.DeviceFinished(this);
    return 0;
}

}  // namespace avelorn
