#pragma once
// The hidden parent of every channel's control: binds the store's camera
// rows to the recording channels and hands each control message to the
// channel whose control sent it. A plain receiver on the main thread; the
// controls post to it from their own threads.

#include "platform/QueueReceiver.h"
#include "server/channel/CameraChannel.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace common {
struct CameraRow;
}

namespace server {

class CDataManager;
class CServerSettings;

class CVidrelCtrlDlg {
public:
    static constexpr std::size_t kChannelCount = 144;
    using Channels = std::vector<std::unique_ptr<CCameraChannel>>;

    // `channels` is the application's array of 144 (never reallocated).
    CVidrelCtrlDlg(CDataManager& store, Channels& channels);

    // Reads the version texts of a control into the settings.
    static void FillVersionTexts(IStreamControl* control, CServerSettings& settings);

    // Row i to channel i (rows past the 144th stay unbound).
    void BindAllChannels();
    // The first free channel for a new camera, connected; null when none.
    CCameraChannel* BindNewCamera(const common::CameraRow& row);
    // Applies a camera row to a channel: kind, rate, record and PTZ
    // settings, the whole account from the database, the source.
    void ApplyRow(CCameraChannel& channel, const common::CameraRow& row);

    // Handles one control message (0 when handled or ignored).
    std::int64_t HandleMessage(const platform::Message& message);
    platform::WindowId Id() const { return receiver_.Id(); }
    // Handles what has arrived (on the owning thread).
    std::size_t Pump() { return receiver_.Pump(); }
    // For an event loop that pumps it as messages arrive.
    platform::QueueReceiver& Queue() { return receiver_; }
    bool Receive(std::chrono::milliseconds timeout) { return receiver_.Receive(timeout); }

    // The channel a control window belongs to, through the bound rows; null
    // for unknown senders.
    CCameraChannel* FindChannel(platform::WindowId control);

private:
    CDataManager& store_;
    Channels& channels_;
    platform::QueueReceiver receiver_;
};

}  // namespace server
