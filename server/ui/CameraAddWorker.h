#pragma once
// The slow half of adding cameras from the device tree: the capture-card
// server's channel list and the connection probe of each camera. One worker
// thread does them, one add at a time, and hands each camera that passed its
// checks back through `found` (called on the worker thread: the caller queues
// it to its own thread, where the store, the channels and the tree change).
// Cancel() cuts the card exchange at once and joins the worker; a probe in
// progress runs out its own time-out.

#include "common/RemoteProtocol.h"
#include "server/device/CardServerClient.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace server {

class CCameraAddWorker {
public:
    static constexpr int kCardTimeoutSeconds = 10;
    // The largest channel count the add loop accepts from outside (a device
    // announcing more is refused, not looped over).
    static constexpr int kMaxDeviceChannels = 144;

    // Connection probe of one camera row (blocking, thread-safe).
    using Probe = std::function<bool(const common::CameraRow& row)>;
    // True when the channel is already taken (thread-safe).
    using Taken = std::function<bool(const common::CameraRow& row)>;
    // One camera ready to be added, and whether the probe reached it.
    using Found = std::function<void(const common::CameraRow& row, bool reached)>;
    // The add is over (after the last `found`); `listed` false when the
    // card server's list could not be read.
    using Done = std::function<void(bool listed)>;

    struct Job {
        common::CameraRow row;
        // Types 2 and 4-6: the DVR channels to try. Type 3 reads them from
        // the card server at the row's address with the row's account.
        std::vector<std::int32_t> channels;
        bool readCardList = false;
        // Types 0, 1, 7: the row as it stands, one camera, no taken check.
        bool single = false;
    };

    CCameraAddWorker(Probe probe, Taken taken, int cardTimeoutSeconds = kCardTimeoutSeconds);
    ~CCameraAddWorker();
    CCameraAddWorker(const CCameraAddWorker&) = delete;
    CCameraAddWorker& operator=(const CCameraAddWorker&) = delete;

    // False while another add runs (or after Cancel).
    bool Start(Job job, Found found, Done done);
    bool Busy() const { return busy_; }
    // Any owner thread: stops the add and joins the worker; later Starts fail.
    void Cancel();
    // Owner: joins a worker that has finished (before the next Start).
    void Join();

    // The card server's channels as the device tree numbers them (0 ..
    // count-1, at most 32), or false when the list cannot be read or
    // announces a negative count.
    static bool ReadCardChannels(CCardServerClient& client, const common::CameraRow& row, int timeoutSeconds,
                                 std::vector<std::int32_t>& channels);

private:
    void Run(Job job, Found found, Done done);

    Probe probe_;
    Taken taken_;
    int cardTimeoutSeconds_;
    CCardServerClient card_;
    std::thread thread_;
    std::atomic<bool> busy_{false};
    std::atomic<bool> cancelled_{false};
};

}  // namespace server
