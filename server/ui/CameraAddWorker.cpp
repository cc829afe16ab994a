/*
 * Runs one add job at a time on a thread of its own, so that slow network calls do not block the
 * caller. Start launches Run, which reads the card list if asked, probes the cameras and reports
 * through the callbacks. Two atomic flags are all that the threads use to tell each other about
 * progress and cancelling.
 */
#include "server/ui/CameraAddWorker.h"

#include <algorithm>
#include <utility>

namespace server {

CCameraAddWorker::CCameraAddWorker(Probe probe, Taken taken, int cardTimeoutSeconds)
    : probe_(std::move(probe)), taken_(std::move(taken)), cardTimeoutSeconds_(cardTimeoutSeconds) {}

CCameraAddWorker::~CCameraAddWorker() { Cancel(); }

bool CCameraAddWorker::Start(Job job, Found found, Done done) {
    if (cancelled_ || busy_) return false;
    // A finished thread stays joinable, and assigning a new one over it would end the program.
    Join();
    busy_ = true;
    thread_ = std::thread([this, job = std::move(job), found = std::move(found), done = std::move(done)]() mutable {
        Run(std::move(job), std::move(found), std::move(done));
    });
    return true;
}

void CCameraAddWorker::Cancel() {
    // Set before the card exchange is cut, so Run already sees the flag when that call returns.
    cancelled_ = true;
    card_.Cancel();
    Join();
}

void CCameraAddWorker::Join() {
    if (thread_.joinable()) thread_.join();
}

bool CCameraAddWorker::ReadCardChannels(CCardServerClient& client, const common::CameraRow& row,
                                        int timeoutSeconds, std::vector<std::int32_t>& channels) {
    channels.clear();
    CardChannelList list;
    if (!client.ConnectHost(row.CameraIP, row.CameraPort, timeoutSeconds) ||
        !client.Login(row.CameraUserName, row.CameraPassword) || !client.ListChannels(list)) {
        client.Close();
        return false;
    }
    client.Close();
    // The count is as announced; the list holds at most 32 channels.
    if (list.count < 0) return false;
    // A server announcing 40 channels gives 0 to 31.
    const int count = std::min(list.count, CardChannelList::kMaxChannels);
    for (std::int32_t channel = 0; channel < count; ++channel) channels.push_back(channel);
    return true;
}

void CCameraAddWorker::Run(Job job, Found found, Done done) {
    bool listed = true;
    if (job.readCardList) listed = ReadCardChannels(card_, job.row, cardTimeoutSeconds_, job.channels);
    // An empty list makes the loop below do nothing, yet done still reports the failure.
    if (!listed) job.channels.clear();
    if (job.single) {
        if (!cancelled_) found(job.row, probe_(job.row));
    } else {
        for (const std::int32_t channel : job.channels) {
            if (cancelled_) break;
            common::CameraRow row = job.row;
            row.CameraDVRCH = channel;
            // Tested before the probe, so a taken channel costs no time-out.
            if (taken_(row)) continue;
            found(row, probe_(row));
        }
    }
    // Cleared before done, so Busy() is already false when the caller hears of the end.
    busy_ = false;
    if (!cancelled_) done(listed);
}

}  // namespace server
