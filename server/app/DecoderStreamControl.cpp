/*
 * Creates the hidden decoder and passes recording on to it. The recording_ flag tells Record2
 * whether a file is open and must be closed before the next one starts.
 */
#include "server/app/DecoderStreamControl.h"

namespace server {

CDecoderStreamControl::CDecoderStreamControl(std::unique_ptr<outside::CIPCameraDecoder> decoder)
    : decoder_(std::move(decoder)) {}

std::unique_ptr<IStreamControl> CDecoderStreamControl::Make(platform::WindowId notify,
                                                            const std::string& playerLibrary) {
    auto decoder = std::make_unique<outside::CIPCameraDecoder>(nullptr, playerLibrary);
    if (!decoder->Created()) return nullptr;
    decoder->Window().Control().SetNotifyWindow(notify);
    decoder->Window().Control().hide();
    // The constructor is private, which std::make_unique could not reach.
    return std::unique_ptr<IStreamControl>(new CDecoderStreamControl(std::move(decoder)));
}

platform::WindowId CDecoderStreamControl::Window() const {
    return decoder_->Window().Control().WindowId();
}

void CDecoderStreamControl::Stop() {
    decoder_->Stop();
    recording_ = false;
}

void CDecoderStreamControl::ShowOcx(std::int32_t show) {
    decoder_->Window().Control().setVisible(show != 0);
}

std::int32_t CDecoderStreamControl::Record2(std::int32_t start, const std::string& path) {
    // The decoder takes no new file while it records: the old one is
    // finished first.
    if (start && recording_) decoder_->Record2(0, nullptr);
    const std::int32_t result = decoder_->Record2(start, start ? path.c_str() : nullptr);
    // Only a start answered with 1 sets the flag; a stop or a failed start clears it. Starting
    // "b.avs" during "a.avs" thus sends a stop, then the start.
    recording_ = start && result == 1;
    return result;
}

}  // namespace server
