/*
 * Fills recording channels from the store's camera rows and routes control messages to them.
 * ApplyRow copies a row into a channel; BindAllChannels does so for the rows in order,
 * BindNewCamera for the first free channel. A message arrives through receiver_, FindChannel turns
 * its sender into a channel by way of the rows and their stored channel index, and HandleMessage
 * calls the channel's matching reaction. Store and channels are held by reference and must outlive
 * this object.
 */
#include "server/channel/VidrelCtrlDlg.h"

#include "player/PlayerMessages.h"
#include "server/DataManager.h"
#include "server/ServerSettings.h"

#include <cstdio>

namespace server {

CVidrelCtrlDlg::CVidrelCtrlDlg(CDataManager& store, Channels& channels)
    : store_(store), channels_(channels), receiver_([this](const platform::Message& m) { return HandleMessage(m); }) {}

void CVidrelCtrlDlg::FillVersionTexts(IStreamControl* control, CServerSettings& settings) {
    if (!control) return;
    settings.playerControlVersion = control->GetOcxVer();
    settings.playerControlFileName = control->GetOcxFileName();
}

void CVidrelCtrlDlg::ApplyRow(CCameraChannel& channel, const common::CameraRow& row) {
    channel.SetCameraType(row.CameraType);
    channel.SetFrameRate(row.CameraFrameRate);
    channel.SetDvrChannel(row.CameraDVRCH);
    ChannelRecordSettings record;
    record.recordType = row.CameraRecordType;
    // Only record type 2 takes the hour schedule along; for the others the channel gets an empty
    // one.
    record.schedule = row.CameraRecordType == 2 ? row.CameraScheduleClock : std::string();
    record.durationSeconds = row.CameraDurationClock;
    channel.SetRecordSettings(record);
    channel.SetPtzSettings({row.CameraPTZProtocol, row.CameraPTZBaudRate, row.CameraPTZAddress, row.CameraPTZType,
                            row.CameraPTZDirect});
    // The row holds the account cut to its field: the database has it whole.
    std::string user = row.CameraUserName, password = row.CameraPassword;
    store_.ReadCameraAccount(row.ID, user, password);
    channel.SetAccount(user, password);
    CameraEntry entry;
    CDataManager::CameraRowToEntry(row, entry);
    channel.SetCamera(entry);
    char address[128];
    std::snprintf(address, sizeof address, "%s:%d", row.CameraIP.c_str(), row.CameraPort);
    channel.SetSource(address);
}

void CVidrelCtrlDlg::BindAllChannels() {
    const auto rows = store_.Cameras();
    for (std::size_t i = 0; i < rows.size() && i < channels_.size(); ++i) {
        CCameraChannel& channel = *channels_[i];
        ApplyRow(channel, rows[i]);
        channel.SetBinding(false, {});
        channel.SetMac(rows[i].CameraMac);
        // FindChannel goes from the row's ID back to this index. Without it, messages from the
        // channel's control would be dropped as coming from an unknown sender.
        store_.SetCameraChannel(rows[i].ID, static_cast<std::int32_t>(i));
        channel.Create(Id());
        channel.Show(0);
    }
}

CCameraChannel* CVidrelCtrlDlg::BindNewCamera(const common::CameraRow& row) {
    for (auto& slot : channels_) {
        CCameraChannel& channel = *slot;
        if (!channel.IsFree()) continue;
        channel.SetBinding(false, {});
        channel.SetMac(row.CameraMac);
        ApplyRow(channel, row);
        channel.SetMac(row.CameraMac);
        // A channel that was used before still has its control, so it only needs a new connection.
        if (channel.Created()) {
            channel.Connect();
        } else {
            channel.Create(Id());
        }
        channel.Show(0);
        return &channel;
    }
    return nullptr;
}

CCameraChannel* CVidrelCtrlDlg::FindChannel(platform::WindowId control) {
    // Without this test a message that has no sender could match a channel whose control window is
    // kNoWindow too.
    if (control == platform::kNoWindow) return nullptr;
    for (const auto& row : store_.Cameras()) {  // the first matching row wins
        const std::int32_t index = store_.CameraChannel(row.ID);
        // The sign is tested before the cast, since -1 would turn into a huge index.
        if (index < 0 || static_cast<std::size_t>(index) >= channels_.size()) continue;
        if (channels_[static_cast<std::size_t>(index)]->ControlWindow() == control) {
            return channels_[static_cast<std::size_t>(index)].get();
        }
    }
    return nullptr;
}

std::int64_t CVidrelCtrlDlg::HandleMessage(const platform::Message& message) {
    // This number is handled before the sender lookup because it names its channel by the index in
    // lParam and not by a control window.
    if (message.number == kMsgChannelRateChanged) {
        // From a channel's command thread, which may not touch the controls.
        const auto index = static_cast<std::size_t>(message.lParam);
        if (message.lParam >= 0 && index < channels_.size() && channels_[index]) channels_[index]->ReconnectAtFrameRate();
        return 0;
    }
    CCameraChannel* channel = FindChannel(message.sender);
    if (!channel) return 0;  // unknown sender
    const std::int32_t kind = channel->CameraType();
    // Kinds 4 and 6 are the DVR controls. They reconnect on the restored message and take no part
    // in the file change below.
    const bool dvr = kind == 4 || kind == 6;
    switch (message.number) {
    case player::kMsgPlayerVideoLost:
        channel->OnDisconnect();
        break;
    case player::kMsgPlayerVideoRestored:
        // The IP-camera decoder's stream posts no first-picture message: its
        // camera answering again is its reconnection.
        if (dvr || kind == 1) channel->OnReconnect();
        break;
    case player::kMsgPlayerMotion:
        // lParam 0: the first frame of a connection; otherwise a motion alarm.
        if (message.lParam == 0) {
            // This is how kinds 0 and 2 report a reconnection, as the restored message does
            // nothing for them.
            channel->OnReconnect();
        } else if (channel->MotionStartsRecord()) {
            channel->MotionRecord();
        }
        break;
    case player::kMsgPlayerFormatChanged:
        if (channel->GetState() == CCameraChannel::kRecording && !dvr) {
            // A file never changes format inside: the next one takes over at the key frame.
            const std::string name = store_.Records().MakeRecordFileName(channel->Camera());
            // RecordFile on a running record asks for the handover to the new file. If no name can
            // be made or the result is not 1, ToggleRecord is called instead, so the old file does
            // not simply run on.
            if (name.empty() || channel->RecordFile(true, name, channel->Mac()) != 1) channel->ToggleRecord();
        }
        break;
    case player::kMsgPlayerGpio:
        // lParam 100 marks the end of an input alarm: nothing starts there.
        if (message.lParam != 100 && channel->InputStartsRecord()) channel->MotionRecord();
        break;
    case player::kMsgPlayerRecordFinished:
        // The payload is the name of the finished file; a message without a string payload is
        // ignored.
        if (const auto* name = message.payload.As<std::string>()) channel->OnRecordFinished(*name);
        break;
    default:
        break;
    }
    return 0;
}

}  // namespace server
