#include "player/Mpeg4Decoder.h"

#include "player/PictureLayout.h"

#include <xvid.h>

#include <cstring>
#include <mutex>

namespace player {

namespace {

bool GlobalInit() {
    static std::once_flag once;
    static bool ok = false;
    std::call_once(once, [] {
        xvid_gbl_init_t init;
        std::memset(&init, 0, sizeof init);
        init.version = XVID_VERSION;
        ok = xvid_global(nullptr, XVID_GBL_INIT, &init, nullptr) >= 0;
    });
    return ok;
}

}  // namespace

CMpeg4Decoder::~CMpeg4Decoder() { Destroy(); }

bool CMpeg4Decoder::Create() {
    if (handle_ != nullptr) return true;
    if (!GlobalInit()) return false;
    xvid_dec_create_t create;
    std::memset(&create, 0, sizeof create);
    create.version = XVID_VERSION;
    create.num_threads = 1;  // one player thread per stream; many streams run at once
    if (xvid_decore(nullptr, XVID_DEC_CREATE, &create, nullptr) < 0) return false;
    handle_ = create.handle;
    width_ = height_ = 0;
    decoderWidth_ = decoderHeight_ = 0;
    return true;
}

void CMpeg4Decoder::Destroy() {
    if (handle_ != nullptr) xvid_decore(handle_, XVID_DEC_DESTROY, nullptr, nullptr);
    handle_ = nullptr;
}

bool CMpeg4Decoder::ReadConfig(const std::uint8_t* data, int length, Mpeg4Result& result) {
    result = Mpeg4Result{};
    if (handle_ == nullptr || data == nullptr || length <= 0) return false;
    // Check the announced size ourselves before xvidcore allocates for it.
    Mpeg4LayerInfo layer;
    if (!CMpeg4HeaderParser::ParseLayer(data, static_cast<std::size_t>(length), layer)) return false;
    if (!IsAllowedPictureSize(layer.width, layer.height)) return false;

    result = DecodeRaw(data, length, Mpeg4Output{}, Mpeg4Options{});
    if (result.type != kMpeg4Layer || result.used < 1 || result.used > length) return false;
    if (result.width != layer.width || result.height != layer.height) return false;
    timing_.SetLayer(layer);
    width_ = result.width;
    height_ = result.height;
    return true;
}

Mpeg4Result CMpeg4Decoder::Decode(const std::uint8_t* data, int length, const Mpeg4Output& output,
                                  const Mpeg4Options& options) {
    Mpeg4Result result;
    if (handle_ == nullptr) {
        result.used = -1;
        return result;
    }
    // A layer header inside a picture must not change the size behind the
    // caller's back: the output was sized for the configured layer. Sizes
    // change only through configuration records.
    if (length > 0) {
        Mpeg4LayerInfo layer;
        if (CMpeg4HeaderParser::ParseLayer(data, static_cast<std::size_t>(length), layer) &&
            (layer.width != width_ || layer.height != height_)) {
            result.used = -1;
            return result;
        }
        timing_.OnPicture(data, static_cast<std::size_t>(length));
    }
    // xvidcore reads layers more leniently than our parser and re-sizes its
    // pictures to any layer it reads. Until a configuration record brings it
    // back to the configured size, nothing is written to the caller's output.
    if (!AtConfiguredSize()) {
        DecodeRaw(data, length, Mpeg4Output{}, options);
        result.used = -1;
        return result;
    }
    result = DecodeRaw(data, length, output, options);
    if (result.type == kMpeg4Layer && !AtConfiguredSize()) result.used = -1;
    return result;
}

Mpeg4Result CMpeg4Decoder::DecodeRaw(const std::uint8_t* data, int length, const Mpeg4Output& output,
                                     const Mpeg4Options& options) {
    Mpeg4Result result;
    xvid_dec_frame_t frame;
    std::memset(&frame, 0, sizeof frame);
    frame.version = XVID_VERSION;
    // xvidcore reads whole words ahead of its position, past the end of the
    // bytes it is given: it reads a copy followed by zeros instead (also for
    // an empty record). A negative length asks for a held picture; nothing is read.
    if (length >= 0) {
        input_.assign(data, data + length);
        input_.resize(static_cast<std::size_t>(length) + kInputPadding, 0);
        frame.bitstream = input_.data();
    } else {
        frame.bitstream = const_cast<std::uint8_t*>(data);  // xvidcore's interface; not read
    }
    frame.length = length;
    if (options.deblock) frame.general |= XVID_DEBLOCKY | XVID_DEBLOCKUV;
    if (options.dering) frame.general |= XVID_DERINGY | XVID_DERINGUV;
    frame.brightness = options.brightness;
    switch (output.form) {
        case Mpeg4Output::Form::None:
            frame.output.csp = XVID_CSP_NULL;
            break;
        case Mpeg4Output::Form::Planar:
            frame.output.csp = XVID_CSP_PLANAR;
            for (int i = 0; i < 3; ++i) {
                frame.output.plane[i] = output.planes[i];
                frame.output.stride[i] = output.strides[i];
            }
            break;
        case Mpeg4Output::Form::Rgb565:
            frame.output.csp = XVID_CSP_RGB565;
            frame.output.plane[0] = output.planes[0];
            frame.output.stride[0] = output.strides[0];
            break;
        case Mpeg4Output::Form::Rgb32:
            frame.output.csp = XVID_CSP_BGRA;
            frame.output.plane[0] = output.planes[0];
            frame.output.stride[0] = output.strides[0];
            break;
    }

    xvid_dec_stats_t stats;
    std::memset(&stats, 0, sizeof stats);
    stats.version = XVID_VERSION;
    result.used = xvid_decore(handle_, XVID_DEC_DECODE, &frame, &stats);
    result.type = stats.type;
    if (stats.type == XVID_TYPE_VOL) {
        result.width = stats.data.vol.width;
        result.height = stats.data.vol.height;
        // xvidcore returns right after a layer, before any picture is written.
        decoderWidth_ = result.width;
        decoderHeight_ = result.height;
    }
    result.timeBetweenReferences = timing_.TimeBetweenReferences();
    result.timeResolution = timing_.TimeResolution();
    return result;
}

}  // namespace player
