#pragma once
// A recording channel's control for cameras of kinds 0 and 2: the player
// control through its host wrapper, hidden. The control lives on the UI
// thread, so the server ticks its channels there too.

#include "player/host/Vidrelcontrolctrl1.h"
#include "server/channel/StreamControl.h"

#include <memory>

namespace server {

class CPlayerStreamControl final : public IStreamControl {
public:
    // Null when the control's library cannot be loaded (by default the one
    // beside the program).
    static std::unique_ptr<IStreamControl> Make(platform::WindowId notify, const std::string& library = {});

    platform::WindowId Window() const override { return player_->WindowId(); }
    void SetSource(const std::string& source) override { player_->SetSource(source); }
    void SetAccountsPassword(const std::string& user, const std::string& password) override {
        player_->SetAccountsPassword(user, password);
    }
    std::int32_t Play() override { return player_->Play(); }
    void Stop() override { player_->Stop(); }
    std::uint32_t StartEventChannel() override { return player_->StartEventChannel(); }
    void StopEventChannel() override { player_->StopEventChannel(); }
    std::uint32_t GetMDRegionShow() override { return player_->GetMDRegionShow(); }
    void ShowMDRegion(std::int32_t mode) override { player_->ShowMDRegion(static_cast<std::uint32_t>(mode)); }
    void ShowOSD(std::int32_t enable, std::int32_t x, std::int32_t y, std::int32_t colour, std::int32_t fontSize,
                 const std::string& text) override {
        player_->ShowOSD(enable, x, y, static_cast<std::uint32_t>(colour), fontSize, text);
    }
    void ShowTime(std::int32_t enable, std::int32_t colour) override {
        player_->ShowTime(enable, static_cast<std::uint32_t>(colour));
    }
    void ShowOcx(std::int32_t show) override { player_->ShowOcx(show); }
    void SetStopState(std::int32_t state) override { player_->SetStopState(state); }
    void EnableAudio(std::int32_t value) override { player_->SetEnableAudio(value); }
    void EnableRescaleColor(std::int32_t value) override { player_->SetEnableRescaleColor(value); }
    // Another file while recording hands over at the next key frame; the
    // control reports each file it closes.
    std::int32_t Record2(std::int32_t start, const std::string& path) override {
        return player_->Record2(start, start ? path : std::string(), 0, 0);
    }
    std::int64_t GetRecTotalTime() override { return player_->GetRecTotalTime(); }
    std::int64_t GetRecTotalSize() override { return player_->GetRecTotalSize(); }
    std::int32_t FrameRate() override { return player_->GetFrameRate(); }
    std::int32_t BitRate() override { return player_->GetBitRate(); }
    std::string GetOcxVer() override { return player_->GetOcxVer(); }
    std::string GetOcxFileName() override { return player_->GetOcxFileName(); }

private:
    explicit CPlayerStreamControl(std::unique_ptr<player::CVidrelcontrolctrl1> player);
    std::unique_ptr<player::CVidrelcontrolctrl1> player_;
};

}  // namespace server
