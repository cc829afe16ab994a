/*
 * Pairs accepted viewers with shared camera connections and recycles the objects that run both.
 * OnAccept hands a socket to a client object, AttachViewer joins a request to a running device or
 * starts one, and a worker that is done lists itself as finished. Finished workers are joined
 * lazily, by a later accept, by a later attach for devices, or by the final stop. The owning
 * vectors keep the objects alive, while the active, idle and finished lists hold plain pointers to
 * them.
 */
#include "relay/avelorn/TransferServer.h"

#include <algorithm>

#include "relay/avelorn/RelayRequest.h"
#include "relay/avelorn/TransferClient.h"
#include "relay/avelorn/TransferDevice.h"

namespace avelorn {

CTransferServer::CTransferServer() = default;

CTransferServer::~CTransferServer() { Stop(kWaitForever); }

bool CTransferServer::Start() { return CMyServer::Start(); }

// The wait limit and the result concern the base server's stop only; the workers are then joined
// without a limit, so the call can outlast waitMs.
bool CTransferServer::Stop(int waitMs) {
    const bool inTime = CMyServer::Stop(waitMs);
    StopEverything();
    return inTime;
}

void CTransferServer::SetNoticeSink(NoticeSink sink) {
    std::lock_guard lock(noticeLock_);
    sink_ = std::move(sink);
}

void CTransferServer::Notify(const RelayNotice& notice) {
    std::lock_guard lock(noticeLock_);
    // The sink runs under the lock, so notices arrive one at a time and a slow sink holds up the
    // other workers that notify.
    if (sink_) sink_(notice);
}

int CTransferServer::ActiveDevices() {
    std::lock_guard lock(deviceLock_);
    return static_cast<int>(activeDevices_.size());
}

int CTransferServer::ClientsInUse() {
    std::lock_guard lock(clientPoolLock_);
    // A finished client no longer counts, though its thread may not be joined yet: 20 owned, 3
    // idle and 2 finished give 15.
    return static_cast<int>(clients_.size() - idleClients_.size() - finishedClients_.size());
}

void CTransferServer::ClientFinished(CTransferClient* client) {
    std::lock_guard lock(clientPoolLock_);
    finishedClients_.push_back(client);
}

void CTransferServer::DeviceFinished(CTransferDevice* device) {
    std::lock_guard lock(deviceLock_);
    finishedDevices_.push_back(device);
}

void CTransferServer::RemoveActiveDevice(CTransferDevice* device) {
    std::lock_guard lock(deviceLock_);
    std::erase(activeDevices_, device);
}

bool CTransferServer::RetireIfIdle(CTransferDevice* device) {
    std::lock_guard lock(deviceLock_);
    // The viewer check and the removal share the lock AttachViewer holds, so a new viewer is
    // either counted here or no longer finds the device.
    if (!device->EndIfNoViewers()) return false;
    std::erase(activeDevices_, device);
    return true;
}

void CTransferServer::ReapClients() {
    std::vector<CTransferClient*> finished;
    {
        std::lock_guard lock(clientPoolLock_);
        // From this swap until they are pooled or freed, these clients count as in use again.
        finished.swap(finishedClients_);
    }
    // Joined outside the lock: the thread's last act was to list itself.
    for (CTransferClient* client : finished) client->Stop(kWaitForever);
    std::vector<std::unique_ptr<CTransferClient>> freed;  // destroyed outside the lock
    std::lock_guard lock(clientPoolLock_);
    for (CTransferClient* client : finished) {
        if (idleClients_.size() < kIdleClientPool) {
            idleClients_.push_back(client);
            continue;
        }
        const auto owner = std::find_if(clients_.begin(), clients_.end(),
                                        [client](const auto& owned) { return owned.get() == client; });
        if (owner != clients_.end()) {
            // Ownership moves out before the erase, so the destructor runs when the vector goes,
            // after the later-declared lock guard has released.
            freed.push_back(std::move(*owner));
            clients_.erase(owner);
        }
    }
}

void CTransferServer::ReapDevices() {
    std::vector<CTransferDevice*> finished;
    {
        std::lock_guard lock(deviceLock_);
        finished.swap(finishedDevices_);
    }
    for (CTransferDevice* device : finished) device->Stop(kWaitForever);
    std::lock_guard lock(deviceLock_);
    // Unlike clients, idle devices have no cap; they stay owned until the server stops.
    idleDevices_.insert(idleDevices_.end(), finished.begin(), finished.end());
}

void CTransferServer::OnAccept(platform::Socket socket, const sockaddr_in& peer) {
    ReapClients();
    ReapDevices();
    CTransferClient* client = nullptr;
    {
        std::lock_guard lock(clientPoolLock_);
        const std::size_t inUse = clients_.size() - idleClients_.size() - finishedClients_.size();
        // With the default cap of 1024 viewers and 64 pending, the connection that finds 1088 in
        // use is turned away.
        if (inUse >= static_cast<std::size_t>(maxViewers_.load()) + kPendingAllowance) return;  // closes the socket
        if (!idleClients_.empty()) {
            client = idleClients_.back();
            idleClients_.pop_back();
        } else {
            try {
                clients_.push_back(std::make_unique<CTransferClient>(*this));
            } catch (const std::bad_alloc&) {
                return;
            }
            client = clients_.back().get();
        }
    }
    if (!client->Attach(std::move(socket), peer)) {
        std::lock_guard lock(clientPoolLock_);
        idleClients_.push_back(client);
    }
}

CTransferDevice* CTransferServer::AttachViewer(CTransferClient& client, const RelayRequest& request, int& status) {
    if (!allowList_.Allows(request.host, request.port)) {
        status = 403;
        return nullptr;
    }
    // The old value decides: at a cap of 1024, the viewer that reads 1023 gets in and the next
    // reads 1024 and gives its place back. Each later null return must give it back too; after
    // success ViewerLeft does.
    if (streaming_.fetch_add(1) >= maxViewers_.load()) {
        streaming_.fetch_sub(1);
        status = 503;
        return nullptr;
    }
    ReapDevices();
    std::lock_guard lock(deviceLock_);
    for (CTransferDevice* device : activeDevices_) {
        if (device->Serves(request) && device->AddViewer(&client)) return device;
    }
    CTransferDevice* device = nullptr;
    if (!idleDevices_.empty()) {
        device = idleDevices_.back();
        idleDevices_.pop_back();
    } else {
        try {
            devices_.push_back(std::make_unique<CTransferDevice>(*this));
        } catch (const std::bad_alloc&) {
            streaming_.fetch_sub(1);
            return nullptr;
        }
        device = devices_.back().get();
    }
    device->Prepare(request);
    // Listed before the thread starts, so the viewer is there for the camera's answer and the
    // first units.
    device->AddViewer(&client);
    if (!device->Start()) {
        device->RemoveViewer(&client);
        idleDevices_.push_back(device);
        streaming_.fetch_sub(1);
        return nullptr;
    }
    // The device lock is still held, so a device that fails at once waits in RemoveActiveDevice
    // until it is listed and cannot leave a stale entry.
    activeDevices_.push_back(device);
    return device;
}

void CTransferServer::StopEverything() {
    // Every thread is aborted and joined; no lock is held while joining, the
    // workers take them on their way out.
    std::vector<CTransferClient*> clients;
    {
        std::lock_guard lock(clientPoolLock_);
        for (const auto& client : clients_) clients.push_back(client.get());
    }
    for (CTransferClient* client : clients) client->Stop(kWaitForever);
    std::vector<CTransferDevice*> devices;
    {
        std::lock_guard lock(deviceLock_);
        for (const auto& device : devices_) devices.push_back(device.get());
    }
    for (CTransferDevice* device : devices) device->Stop(kWaitForever);
    // Nothing runs any more: the pools are freed.
    {
        std::lock_guard lock(clientPoolLock_);
        finishedClients_.clear();
        idleClients_.clear();
        clients_.clear();
    }
    std::lock_guard lock(deviceLock_);
    // The plain pointers go before the owners they point to.
    finishedDevices_.clear();
    activeDevices_.clear();
    idleDevices_.clear();
    devices_.clear();
    streaming_.store(0);
}

}  // namespace avelorn
