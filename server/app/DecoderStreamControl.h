/*
 * Adapts the decoder to the interface a recording channel drives. Make is the only way to obtain
 * an object, and most calls then go straight to the decoder. Two things are kept here instead: the
 * frame rate, which waits for Play, and whether a record is running.
 */
#pragma once
// A recording channel's control for cameras of kind 1: the IP-camera
// library's decoder, in a hidden window. Members the decoder lacks (event
// channel, motion region, time stamp) do nothing; it records ".avs" files.

#include "outside/pelvane/IPCameraDecoder.h"
#include "server/channel/StreamControl.h"

#include <memory>

namespace server {

class CDecoderStreamControl final : public IStreamControl {
public:
    // Null when the player control under the decoder cannot be loaded.
    static std::unique_ptr<IStreamControl> Make(platform::WindowId notify, const std::string& playerLibrary = {});

    platform::WindowId Window() const override;
    void SetSource(const std::string& source) override { decoder_->SetStreamAddress(source); }
    void SetAccountsPassword(const std::string& user, const std::string& password) override {
        decoder_->SetAccountsPassword(user, password);
    }
    // Only stored: a rate set while playing reaches the decoder at the next Play.
    void SetPlayFrameRate(std::int32_t rate) override { frameRate_ = rate; }
    // Any decoder result other than 1 is reported as 0.
    std::int32_t Play() override { return decoder_->Play(frameRate_) == 1 ? 1 : 0; }
    void Stop() override;
    std::uint32_t StartEventChannel() override { return 0; }
    void StopEventChannel() override {}
    std::uint32_t GetMDRegionShow() override { return 0; }
    void ShowMDRegion(std::int32_t) override {}
    // The four numbers between the switch and the text are dropped; the decoder receives only
    // those two.
    void ShowOSD(std::int32_t enable, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                 const std::string& text) override {
        decoder_->ShowOSD(enable, text);
    }
    void ShowTime(std::int32_t, std::int32_t) override {}
    void ShowOcx(std::int32_t show) override;
    void SetStopState(std::int32_t) override {}
    void EnableAudio(std::int32_t) override {}
    void EnableRescaleColor(std::int32_t) override {}
    std::int32_t Record2(std::int32_t start, const std::string& path) override;
    bool HandsOverAtKeyFrame() const override { return false; }
    // Stays 0 however long the record runs, so progress can be followed only through
    // GetRecTotalSize.
    std::int64_t GetRecTotalTime() override { return 0; }
    std::int64_t GetRecTotalSize() override { return decoder_->GetRecTotalSize(); }
    std::int32_t FrameRate() override { return decoder_->FrameRate(); }
    std::int32_t BitRate() override { return decoder_->BitRate(); }
    std::string GetOcxVer() override { return decoder_->GetOcxVer(); }
    std::string GetOcxFileName() override { return {}; }

    // The reference is valid only as long as this control, which owns the decoder.
    outside::CIPCameraDecoder& Decoder() { return *decoder_; }

private:
    explicit CDecoderStreamControl(std::unique_ptr<outside::CIPCameraDecoder> decoder);
    // Never null, as Make passes on only a created decoder; the methods use it unchecked.
    std::unique_ptr<outside::CIPCameraDecoder> decoder_;
    // The rate Play uses when SetPlayFrameRate was not called before.
    std::int32_t frameRate_ = 10;
    bool recording_ = false;
};

}  // namespace server
