#pragma once
// A recording channel's control for DVR cameras (kinds 4 and 6): the DVR
// window, hidden, playing one DVR channel live and recording its stream into
// the channel's .264 files. The window lives on the UI thread, as the
// channels' ticks do.

#include "devices/dravon/DravonCtrl.h"
#include "server/channel/StreamControl.h"

#include <memory>

namespace server {

class CDvrStreamControl final : public IStreamControl {
public:
    // A hidden DVR window whose messages (lost and restored video) go to
    // `notify`; `number` is the channel's window number (9000 + index).
    static std::unique_ptr<IStreamControl> Make(platform::WindowId notify, int number);

    platform::WindowId Window() const override { return window_->Id(); }
    void SetSource(const std::string& source) override { window_->SetSource(source); }
    void SetAccountsPassword(const std::string& user, const std::string& password) override {
        window_->SetAccountsPassword(user, password);
    }
    std::int32_t Play() override { return window_->Play(); }
    void Stop() override;
    // The DVR window has no event channel; its alarms come from StartAlarm.
    std::uint32_t StartEventChannel() override { return 0; }
    void StopEventChannel() override {}
    std::uint32_t GetMDRegionShow() override { return 0; }
    void ShowMDRegion(std::int32_t) override {}
    void ShowOSD(std::int32_t enable, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                 const std::string& text) override {
        window_->ShowOSD(enable, text);
    }
    void ShowTime(std::int32_t, std::int32_t) override {}
    void ShowOcx(std::int32_t show) override { window_->setVisible(show != 0); }
    void SetStopState(std::int32_t) override {}
    void EnableAudio(std::int32_t value) override { window_->SetEnableAudio(value); }
    void EnableRescaleColor(std::int32_t) override {}
    std::int32_t Record2(std::int32_t start, const std::string& path) override;
    // The DVR window closes its file at once when it stops recording.
    bool HandsOverAtKeyFrame() const override { return false; }
    std::int64_t GetRecTotalTime() override { return window_->GetRecTotalTime(); }
    std::int64_t GetRecTotalSize() override { return window_->GetRecTotalSize(); }
    // The DVR window measures neither.
    std::int32_t FrameRate() override { return 0; }
    std::int32_t BitRate() override { return 0; }
    std::string GetOcxVer() override { return window_->GetOcxVer(); }
    std::string GetOcxFileName() override { return "libDravon.so"; }
    void SetDeviceType(std::int32_t type) override { window_->SetDeviceType(type); }
    void StartAlarm() override { window_->StartAlarm(); }

private:
    explicit CDvrStreamControl(std::unique_ptr<dravon::CDravonCtrl> window);
    std::unique_ptr<dravon::CDravonCtrl> window_;
};

}  // namespace server
