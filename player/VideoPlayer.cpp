/*
 * Decodes queued video on the player's own thread and shows it in a window. Run pops a record,
 * acts on its type, decodes it into the back surface (through planar buffers when filters or
 * backward play need them), waits until the picture is due, and lets Present swap the surfaces and
 * blit. lock_ guards the size, the front surface and the renderer against calls from other
 * threads, while settings and counters pass through atomics in state_ and data_. Picture buffers
 * are recycled through freeBuffers_, and a size change empties that list.
 */
#include "player/VideoPlayer.h"

#include "common/StreamFrame.h"
#include "player/FrameRecord.h"
#include "player/PlayerMessages.h"
#include "player/VBuffer2.h"

#include "player/PictureFilters.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace player {

namespace {
constexpr int kHttpSource = 4;
constexpr int kSingleStep = 11;
}  // namespace

CVideoPlayer::CVideoPlayer(CVBuffer2& queue, CFramePacer& pacer, DataPathState& data, VideoPlayerState& state)
    : queue_(queue), pacer_(pacer), data_(data), state_(state) {
    // A drop for a jump ends the wait to show a picture from before it.
    queue_.SetJumpWaker([this] { pacer_.Wake(); });
}

CVideoPlayer::~CVideoPlayer() {
    // The thread ends before the members it uses go. The waker captures this, so it is then taken
    // out of the queue, which the player does not own.
    Stop();
    queue_.SetJumpWaker(nullptr);
}

int CVideoPlayer::PictureWidth() const {
    std::lock_guard lock(lock_);
    return width_;
}

int CVideoPlayer::PictureHeight() const {
    std::lock_guard lock(lock_);
    return height_;
}

// Callers hold lock_. On failure both surfaces are left released, so the Valid checks elsewhere
// see that there is nothing to draw on.
bool CVideoPlayer::CreateSurfaces() {
    surface_.Release();
    back_.Release();
    renderer_.Release();
    if (!renderer_.Init(window_)) return false;
    if (!surface_.Create(width_, height_) || !back_.Create(width_, height_)) {
        surface_.Release();
        back_.Release();
        return false;
    }
    surface_.Fill(0x000000);
    back_.Fill(0x000000);
    // Icons outlive the surfaces: one already loaded is skipped, and one that failed is tried
    // again at the next call. A missing icon does not make the call fail.
    for (size_t i = 0; i < kStateIconIds.size(); ++i) {
        if (icons_[i].Valid() || !iconLoader_) continue;
        if (iconLoader_(kStateIconIds[i], icons_[i])) icons_[i].SetColourKey(CPictureSurface::kMagenta);
        else icons_[i].Release();
    }
    return true;
}

bool CVideoPlayer::Start() {
    if (IsRunning()) return false;
    {
        // Checked here; the surfaces and the decoder are made by the
        // player's own thread (Run): a window that starts a hundred players
        // would otherwise wait for each one's memory in turn.
        std::lock_guard lock(lock_);
        if (window_ == platform::kNoWindow || !IsAllowedPictureSize(width_, height_)) return false;
    }
    // The thread uses all of these without a lock, so they are reset before it starts.
    noKeyYet_ = true;
    firstPicture_ = true;
    nonKeyCount_ = 0;
    timeBetweenReferences_ = timeResolution_ = 0;
    // Takes the present count as already seen, so a jump from before this start is not treated as
    // a new one.
    jumpsSeen_ = queue_.JumpsAtPop();
    afterJump_ = false;
    pacer_.ResetDue();
    return CMyThread::Start();
}

bool CVideoPlayer::Stop(int waitMs) { return CMyThread::Stop(waitMs); }

void CVideoPlayer::PostSourceEnded() {
    platform::PostMessage(data_.controlWindow.load(), platform::Message{kMsgCtrlSourceEnded});
}

// Returns a buffer of the current picture size, or an empty one when memory runs out, which
// callers must check. A recycled buffer of the right size keeps its old pixels.
CVideoPlayer::Buffer CVideoPlayer::TakeBuffer() {
    Buffer buffer;
    if (!freeBuffers_.empty()) {
        buffer = std::move(freeBuffers_.back());
        freeBuffers_.pop_back();
    }
    const size_t size = PictureLayout{width_, height_}.TotalSize();
    try {
        if (buffer.size() != size) buffer.assign(size, 0);
    } catch (const std::bad_alloc&) {
        return Buffer{};
    }
    return buffer;
}

// Empty when no buffer can be had or the picture is not of the current size; the filters then do
// without the copy.
CVideoPlayer::Buffer CVideoPlayer::CopyOf(const Buffer& picture) {
    Buffer copy = TakeBuffer();
    if (copy.size() != picture.size()) {
        if (!copy.empty()) GiveBack(std::move(copy));
        return Buffer{};
    }
    std::memcpy(copy.data(), picture.data(), picture.size());
    return copy;
}

// Takes the buffer by value, so one of another size, left from before a size change, is freed here
// instead of being kept for reuse.
void CVideoPlayer::GiveBack(Buffer buffer) {
    if (buffer.size() == PictureLayout{width_, height_}.TotalSize()) freeBuffers_.push_back(std::move(buffer));
}

void CVideoPlayer::FreeBuffers() {
    // Comes first because it hands kept pictures back to freeBuffers_, which the next line
    // empties.
    ReleaseFilterState();
    freeBuffers_.clear();
    gathered_.clear();
    waiting_.clear();
}

// Run may be waiting in the pacer or in WaitWhileHidden; both are woken so that they look at
// Running again.
void CVideoPlayer::Wake() {
    pacer_.Wake();
    ShownChanged();
}

void CVideoPlayer::ShownChanged() {
    // Taking the lock orders the change before a waiter's next look at it.
    { std::lock_guard lock(hiddenMutex_); }
    hiddenCondition_.notify_all();
}

void CVideoPlayer::ClearPicture() {
    std::lock_guard lock(lock_);
    if (surface_.Valid()) surface_.Fill(0x000000);
}

void CVideoPlayer::WaitWhileHidden() {
    std::unique_lock lock(hiddenMutex_);
    hiddenCondition_.wait(lock, [this] { return !Running() || state_.shown.load(); });
}

bool CVideoPlayer::EnsureSurfaces() {
    // A changed window also counts as having no surfaces, since the renderer is bound to the
    // window it was initialised with.
    std::lock_guard lock(lock_);
    return (surface_.Valid() && renderer_.Window() == window_) || CreateSurfaces();
}

int CVideoPlayer::Run() {
    if (!mpeg4_.IsCreated() && !mpeg4_.Create()) {
        PostSourceEnded();
        return 0;
    }
    FrameRecord record{};
    while (Running()) {
        // While hidden nothing is popped. The due time is reset afterwards, so the hidden time is
        // not taken for lateness.
        if (!state_.shown.load()) {
            WaitWhileHidden();
            pacer_.ResetDue();
            continue;
        }
        if (!queue_.Pop(record)) {
            Sleep(10);
            pacer_.ResetDue();
            continue;
        }
        // The flag stays set until a picture reaches the pacing step, so records that give no
        // picture do not use it up.
        if (const std::uint64_t jumps = queue_.JumpsAtPop(); jumps != jumpsSeen_) {
            jumpsSeen_ = jumps;
            afterJump_ = true;
        }
        // A stream that starts with its configuration gets its surfaces at
        // the configured size; any other record needs them now.
        if (record.type != frame_type::kConfig && !EnsureSurfaces()) {
            PostSourceEnded();
            break;
        }
        // The sign of aux is the direction and its size the speed code: -3 is code 3 backwards. In
        // a configuration record aux is instead the display correction switch, read in its own
        // case below.
        int speedCode = std::abs(record.aux);
        int length = static_cast<int>(record.length);
        bool reverse = record.aux < 0;
        switch (record.type) {
            case frame_type::kEndOfStream:
                PostSourceEnded();
                // Let the decoder give out what it still holds.
                length = -1;
                reverse = false;
                speedCode = 0;
                break;
            case frame_type::kConfig:
                // A configuration starts the stream anew: non-key pictures are again without a
                // reference until a key arrives.
                noKeyYet_ = true;
                firstPicture_ = true;
                displayCorrection_ = record.aux != 0;
                if (!ApplyConfigRecord(record)) PostSourceEnded();
                continue;
            case frame_type::kKey:
                // Stores how many non-key pictures followed the previous key: a key with 29 after
                // it gives 29. The fast playback test below scales this number to decide how much
                // of each group to decode.
                state_.streamPIRate.store(nonKeyCount_);
                nonKeyCount_ = 0;
                noKeyYet_ = false;
                break;
            case frame_type::kNonKey:
            case frame_type::kNonKeyOther:
                ++nonKeyCount_;
                if (noKeyYet_ && state_.skipErrorStream.load()) continue;
                break;
            case frame_type::kGroupOfPictures:
            case frame_type::kUserData:
                continue;
            default:
                break;
        }
        // Forward play drops what was gathered for backward play; the buffers go back to the free
        // list.
        if (record.aux > 0 && record.type != frame_type::kConfig) {
            for (auto* list : {&gathered_, &waiting_}) {
                for (auto& b : *list) GiveBack(std::move(b));
                list->clear();
            }
        }
        // Fast playback decodes only the head of each group of pictures.
        if (speedCode >= 3 && speedCode <= 6 &&
            nonKeyCount_ > state_.streamPIRate.load() * SpeedDecodedShare(speedCode))
            continue;

        // A jump since this record was taken: it belongs to the place left.
        if (queue_.DroppedSincePop()) continue;
        const bool jpeg = record.type == frame_type::kJpeg;
        const bool shown = jpeg ? DecodeJpeg(record) : DecodeMpeg4(record, length, reverse);
        // No picture is not always an error: DecodeMpeg4 also returns false while it gathers a
        // group for backward play. That is why reverse, like the first picture, does not set
        // noKeyYet_.
        if (!shown) {
            // A lost MPEG-4 picture breaks the chain of predictions after it.
            if (!jpeg && !firstPicture_ && !reverse) noKeyYet_ = true;
            firstPicture_ = false;
            continue;
        }
        firstPicture_ = false;

        const int liveViewDelay = state_.liveViewDelay.load();
        // The HTTP source with no live view delay skips pacing, and its pictures are shown as soon
        // as they are decoded.
        if (!(data_.sourceType.load() == kHttpSource && liveViewDelay == 0)) {
            PacingInput in;
            in.recordRate = record.rate;
            in.displayRate = pacer_.Rate();
            in.speedCode = speedCode;
            in.displayCorrection = displayCorrection_;
            in.liveViewDelay = liveViewDelay;
            in.queued = static_cast<int>(queue_.Count());
            // JPEG pictures carry no MPEG-4 timing, so values left from an earlier MPEG-4 picture
            // must not be used for them.
            in.timeBetweenReferences = jpeg ? 0 : timeBetweenReferences_;
            in.timeResolution = jpeg ? 0 : timeResolution_;
            in.jpeg = jpeg;
            if (afterJump_) {
                // The first picture after a jump is shown at once: the time
                // from the picture before the jump to it means nothing, and
                // the pictures after it are paced from now.
                afterJump_ = false;
                pacer_.ResetDue();
            } else {
                pacer_.Wait(PacingInterval(in));
            }
            // The wait can end early through a stop or a jump. Both are checked again, so the
            // picture is not shown after either.
            if (!Running()) break;
            if (queue_.DroppedSincePop()) continue;
        }
        Present(record, speedCode);
        HoldWhilePaused(record, speedCode);
    }
    // The buffers return to freeBuffers_ and stay there for a later Start; the filter state is
    // dropped.
    for (auto* list : {&gathered_, &waiting_}) {
        for (auto& b : *list) GiveBack(std::move(b));
        list->clear();
    }
    ReleaseFilterState();
    return 0;
}

bool CVideoPlayer::ApplyConfigRecord(FrameRecord& record) {
    if (record.data == nullptr) return false;
    std::size_t length = record.length;
    // Records of 61 or 62 bytes are wrapped; the call unwraps them in place and gives the inner
    // length, which must then pass the same limit as a plain record.
    if (length == 61 || length == 62) length = common::UnwrapConfigRecord(record.data, length);
    if (length == 0 || length > common::kMaxConfigPayload) return false;
    Mpeg4Result config;
    if (!mpeg4_.ReadConfig(record.data, static_cast<int>(length), config)) return false;
    std::lock_guard lock(lock_);
    width_ = config.width;
    height_ = config.height;
    // Only a changed size rebuilds here. With the same size, surfaces that are missing or belong
    // to another window are left to EnsureSurfaces at the next record.
    if (config.width != state_.widthBS.load() || config.height != state_.heightBS.load()) {
        state_.widthBS.store(config.width);
        state_.heightBS.store(config.height);
        // Surfaces already made (an earlier stream) may fit.
        if (!surface_.Valid() || renderer_.Window() != window_ || surface_.Width() != width_ ||
            surface_.Height() != height_) {
            if (!CreateSurfaces()) return false;
        }
        FreeBuffers();
    }
    return true;
}

// True means that back_ holds a picture to show. Without filters the decoder writes RGB straight
// into back_; with filters or in backward play it writes planes into a buffer that is converted at
// the end. A length of -1 asks the decoder for what it still holds and needs no data.
bool CVideoPlayer::DecodeMpeg4(FrameRecord& record, int length, bool reverse) {
    // The flag word packs several settings. For 0x60011, bit 0 goes to the decoder, bit 4 asks for
    // the temporal filter, and the upper 16 bits select mode 6 in PostProcess.
    const int allFlags = state_.deinterlaceFlag.load();
    const Mpeg4Options options{(allFlags & 1) != 0, (allFlags & 2) != 0, state_.brightness.load()};
    // Bits 0 and 1 went to the decoder; the rest are filters of ours.
    const int flags = allFlags & ~3;
    const bool motion = state_.motionDetection.load();
    const int rescale = state_.rescaleColor.load();
    const bool rotate = state_.rotateImage.load();
    const bool filtered = motion || rotate || (rescale >= 1 && rescale <= 3) || flags != 0;
    std::uint8_t* data = record.data;
    if (length > 0 && data == nullptr) return false;
    // Some cameras start pictures with 00 00 01 65 or 41; the decoder knows
    // them only by the picture start code.
    if (length >= 4 && data[0] == 0 && data[1] == 0 && data[2] == 1 && (data[3] == 0x65 || data[3] == 0x41))
        data[3] = 0xB6;

    // A result counts only if the decoder used no more bytes than it was given; when flushing
    // there is no length to compare with.
    auto isPicture = [&](const Mpeg4Result& r) { return r.type > 0 && r.used >= 0 && (length < 0 || r.used <= length); };
    auto keepTiming = [&](const Mpeg4Result& r) {
        timeBetweenReferences_ = r.timeBetweenReferences;
        timeResolution_ = r.timeResolution;
    };

    // Backward play leaves the surfaces as they are; a picture of another size is then turned away
    // below.
    if (!reverse) {
        std::lock_guard lock(lock_);
        // The surface must have the decoder's size before it is written.
        if (back_.Valid() && (back_.Width() != mpeg4_.Width() || back_.Height() != mpeg4_.Height()) &&
            mpeg4_.Width() > 0) {
            width_ = mpeg4_.Width();
            height_ = mpeg4_.Height();
            CreateSurfaces();
            FreeBuffers();
        }
    }
    // Without a filter the kept pictures and the motion history go back.
    if (!filtered) ReleaseFilterState();

    // If memory runs out, a filtered picture falls back to the direct path and is shown
    // unfiltered. Backward play cannot, since it has to keep its pictures.
    Buffer buffer = (filtered || reverse) ? TakeBuffer() : Buffer{};
    if (buffer.empty() && !reverse) {
        // Straight into the back surface: no filter, or no buffer to filter in.
        Mpeg4Output out;
        if (back_.Valid() && back_.BitDepth() == 32) {
            out.form = Mpeg4Output::Form::Rgb32;
            out.planes[0] = back_.Bits();
            out.strides[0] = back_.Pitch();
        }
        // Without a surface the decoder still runs, so its reference pictures stay current.
        const Mpeg4Result r = mpeg4_.Decode(data, length, out, options);
        keepTiming(r);
        return isPicture(r) && out.form != Mpeg4Output::Form::None;
    }

    const PictureLayout layout{width_, height_};
    // The planes are laid out for width_ by height_, so a decoder of another size must not write
    // into them. It still decodes without output, because later pictures refer to this one.
    if (buffer.empty() || mpeg4_.Width() != width_ || mpeg4_.Height() != height_) {
        mpeg4_.Decode(data, length, Mpeg4Output{}, options);
        if (!buffer.empty()) GiveBack(std::move(buffer));
        return false;
    }
    Mpeg4Output out;
    out.form = Mpeg4Output::Form::Planar;
    out.planes[0] = buffer.data();
    out.planes[1] = buffer.data() + layout.UOffset();
    out.planes[2] = buffer.data() + layout.VOffset();
    out.strides[0] = layout.width;
    out.strides[1] = out.strides[2] = layout.ChromaWidth();
    const Mpeg4Result r = mpeg4_.Decode(data, length, out, options);
    keepTiming(r);
    if (!isPicture(r)) {
        GiveBack(std::move(buffer));
        return false;
    }
    // Filtering comes before gathering, so filters that compare neighbouring pictures see them in
    // decoding order even in backward play.
    Buffer show = filtered ? FilterPicture(std::move(buffer), flags, motion, rescale, rotate) : std::move(buffer);
    if (reverse) {
        // Backwards: a group of pictures is gathered, then shown last picture first.
        if (r.type == kMpeg4Key) {
            // With K1 P1 P2 gathered when the next key arrives, pushing from last to first puts K1
            // P1 P2 in front of whatever still waits. Taking from the back then shows the
            // leftovers first, followed by P2, P1 and K1.
            for (auto it = gathered_.rbegin(); it != gathered_.rend(); ++it) waiting_.push_front(std::move(*it));
            gathered_.clear();
        }
        gathered_.push_back(std::move(show));
        // Nothing is shown until a second key completes the first group; after that each decoded
        // picture releases one.
        if (waiting_.empty()) return false;
        show = std::move(waiting_.back());
        waiting_.pop_back();
    }
    bool shown = false;
    // Checked again because back_ may be missing, of another depth or of another size than the
    // picture about to be shown.
    if (back_.Valid() && back_.BitDepth() == 32 && back_.Width() == width_ && back_.Height() == height_ &&
        show.size() == layout.TotalSize()) {
        ConvertToRgb32Fast(PlanesOf(show.data(), layout), YuvRange::Studio, back_.Bits(), back_.Pitch());
        shown = true;
    }
    GiveBack(std::move(show));
    return shown;
}

namespace {

// Plane 1 is V and plane 2 is U, the opposite of the decoder output in DecodeMpeg4. The filters
// and the neighbour slots both use this order, so they must be changed together.
PicturePlanes PlanesFor(std::vector<std::uint8_t>& picture, const PictureLayout& layout) {
    PicturePlanes p;
    p.planes[0] = picture.data();
    p.planes[1] = picture.data() + layout.VOffset();
    p.planes[2] = picture.data() + layout.UOffset();
    p.width = layout.width;
    p.height = layout.height;
    p.lumaStride = layout.width;
    p.chromaStride = layout.ChromaWidth();
    return p;
}

// A slot only points into the picture's memory. It must be cleared before that buffer is recycled
// or replaced, as PostProcess does right after each filter run.
void SetSlot(PostProcPicture& slot, std::vector<std::uint8_t>* picture, const PictureLayout& layout) {
    if (picture == nullptr) {
        slot = PostProcPicture{};
        return;
    }
    const PicturePlanes p = PlanesFor(*picture, layout);
    for (int i = 0; i < 3; ++i) slot.planes[i] = p.planes[i];
}

}  // namespace

// Takes the picture over and returns the one to show, which in mode 7 may be the previous one.
// Rotation comes first, so motion is looked for in the turned picture.
CVideoPlayer::Buffer CVideoPlayer::FilterPicture(Buffer picture, int flags, bool motion, int rescale, bool rotate) {
    const PictureLayout layout{width_, height_};
    if (picture.size() != layout.TotalSize()) return picture;
    // These pointers stay good until PostProcess, because the steps in between change the bytes in
    // place and do not exchange the buffer.
    const PicturePlanes planes = PlanesFor(picture, layout);
    if (rotate) Rotate180(planes);
    if (motion || (flags & 16)) {
        // One call filters and raises the events when both are asked for.
        if (flags & 16) TemporalBlurSharpen(picture, motion);
        else DetectMotion(picture, nullptr, true);
        // Cleared so that the test further down sees only work for PostProcess: with flags of 16
        // alone, nothing is left and it is not called.
        flags &= ~16;
    } else {
        // With neither step in use the history is dropped, so a later start does not compare
        // against an old picture.
        motion_.Reset(freeBuffers_);
    }
    if (rescale >= 1 && rescale <= 3)
        RescaleChroma(rescale, planes.planes[1], planes.planes[2], layout.ChromaWidth(), layout.ChromaHeight(),
                      layout.ChromaWidth());
    if (flags != 0) return PostProcess(std::move(picture), flags);
    ReleaseKeptPictures();
    return picture;
}

// Works on a copy of the luma that is handed over to the detector, so the caller may change its
// picture afterwards. With outputLuma null it only detects; with events false it only filters.
void CVideoPlayer::DetectMotion(const Buffer& picture, std::uint8_t* outputLuma, bool events) {
    Buffer copy = TakeBuffer();
    const PictureLayout layout{width_, height_};
    if (copy.size() < CMotionDetector::CopySize(width_, height_) || picture.size() < layout.LumaSize()) {
        if (!copy.empty()) GiveBack(std::move(copy));
        return;  // no buffer: the filter step is skipped
    }
    std::memcpy(copy.data(), picture.data(), layout.LumaSize());
    MotionRegionArray regions{};
    CMotionDetector::Events e;
    if (events) {
        if (state_.motionRegions) regions = state_.motionRegions();
        e.regions = &regions;
        e.fired = &state_.regionFired;
        e.onFired = [this](int region) {
            platform::PostMessage(data_.hostWindow.load(),
                                  platform::Message{kMsgPlayerLocalMotion, data_.controlWindow.load(), region});
        };
    }
    motion_.DetectMotionAndFilter(std::move(copy), width_, height_, state_.motionSensitivity.load(), outputLuma, width_,
                                  events ? &e : nullptr, freeBuffers_);
}

void CVideoPlayer::TemporalBlurSharpen(Buffer& picture, bool events) {
    const PictureLayout layout{width_, height_};
    // Output goes over the picture's own luma, which is possible because the detector reads from
    // its copy.
    DetectMotion(picture, picture.data(), events);
    Buffer spare = TakeBuffer();
    // Without a spare buffer the picture keeps the temporal filtering but gets no blur or
    // sharpening.
    if (spare.size() != picture.size()) {
        if (!spare.empty()) GiveBack(std::move(spare));
        return;
    }
    Blur3x3(PlanesFor(picture, layout), PlanesFor(spare, layout));
    // Luma is sharpened from the blurred copy back into the picture. Chroma stays blurred, and its
    // two planes lie together after the luma, so one copy moves both.
    SharpenLuma(spare.data(), picture.data(), layout.width, layout.height, layout.width);
    std::memcpy(picture.data() + layout.LumaSize(), spare.data() + layout.LumaSize(), 2 * layout.ChromaSize());
    GiveBack(std::move(spare));
}

CVideoPlayer::Buffer CVideoPlayer::PostProcess(Buffer picture, int flags) {
    const PictureLayout layout{width_, height_};
    // The context is made for one size and is built again when the size changes.
    if (!postProc_ || postProc_->width != width_ || postProc_->height != height_) {
        postProc_.reset(PostProcCreate(width_, height_, width_, layout.ChromaWidth()));
        if (!postProc_) {
            // The control reads back 0; this picture goes unfiltered.
            state_.deinterlaceFlag.store(0);
            ReleaseKeptPictures();
            return picture;
        }
    }
    PostProcContext* c = postProc_.get();
    constexpr int kStrength = 12;
    auto run = [&](PostProcFilter filter, Buffer& p) {
        const PicturePlanes planes = PlanesFor(p, layout);
        filter(c, planes.planes[0], planes.planes[1], planes.planes[2], kStrength);
    };
    Buffer show = std::move(picture);
    // Deblocking takes precedence: with bit 3 set, the mode in the upper 16 bits is not looked at.
    if (flags & 8) {
        ReleaseKeptPictures();
        run(&PostProcDeblock, show);
    } else {
        const int mode = static_cast<int>(static_cast<unsigned>(flags) >> 16);
        if (mode >= 1 && mode <= 5) {
            ReleaseKeptPictures();
            run(DeinterlaceFilter(mode), show);
        } else if (mode == 6) {
            ReleaseKeptPictures(6);
            // Copied before filtering, so that the next picture is compared with the decoded
            // pixels and not with filtered ones. The first picture has no predecessor and is shown
            // as it is.
            Buffer copy = CopyOf(show);
            if (!keptA_.empty() && !copy.empty()) {
                SetSlot(c->mode6Previous, &keptA_, layout);
                run(&PostProcLowpassMovingLines, show);
                SetSlot(c->mode6Previous, nullptr, layout);
            }
            if (!copy.empty()) {
                GiveBack(std::move(keptA_));
                keptA_ = std::move(copy);
            }
        } else if (mode == 7) {
            ReleaseKeptPictures(7);
            // With pictures 1 to 4: 1 and 2 are shown unfiltered and kept as B and C. When 3
            // arrives, the swap makes 2 the picture to show, filtered between 1 and 3; B becomes
            // the unfiltered 2. When 4 arrives, 3 is shown, filtered between 2 and 4. Output thus
            // runs one picture behind.
            if (keptB_.empty()) {
                keptB_ = CopyOf(show);
            } else if (keptC_.empty()) {
                keptC_ = CopyOf(show);
            } else {
                // Show the previous picture, filtered with the one before it
                // and the one just decoded.
                std::swap(show, keptC_);
                Buffer copy = CopyOf(show);
                if (!copy.empty()) {
                    SetSlot(c->mode7Previous, &keptB_, layout);
                    SetSlot(c->mode7Next, &keptC_, layout);
                    run(&PostProcYadif, show);
                    SetSlot(c->mode7Previous, nullptr, layout);
                    SetSlot(c->mode7Next, nullptr, layout);
                    GiveBack(std::move(keptB_));
                    keptB_ = std::move(copy);
                }
            }
        } else {
            ReleaseKeptPictures();
        }
    }
    // Applied last, on top of any mode. The kept copies were taken earlier, so the highlights do
    // not get into them.
    if (flags & 4) run(&PostProcHighlightEdges, show);
    return show;
}

// keepMode names the mode whose pictures stay: 6 keeps A, 7 keeps B and C. Switching modes thereby
// drops neighbours that would be out of date.
void CVideoPlayer::ReleaseKeptPictures(int keepMode) {
    if (keepMode != 6 && !keptA_.empty()) GiveBack(std::move(keptA_));
    if (keepMode != 7) {
        if (!keptB_.empty()) GiveBack(std::move(keptB_));
        if (!keptC_.empty()) GiveBack(std::move(keptC_));
    }
    if (keepMode != 6) keptA_ = Buffer{};
    if (keepMode != 7) keptB_ = keptC_ = Buffer{};
}

void CVideoPlayer::ReleaseFilterState() {
    ReleaseKeptPictures();
    motion_.Reset(freeBuffers_);
    postProc_.reset();
}

bool CVideoPlayer::DecodeJpeg(FrameRecord& record) {
    // The size comes from the picture's own header, so JPEG streams need no configuration record
    // and may change size at any picture.
    if (record.data == nullptr || !jpeg_.ReadHeader(record.data, record.length)) return false;
    const int w = jpeg_.Width(), h = jpeg_.Height();
    {
        std::lock_guard lock(lock_);
        if (w != state_.widthBS.load() || h != state_.heightBS.load() || !surface_.Valid() ||
            surface_.Width() != w || surface_.Height() != h) {
            state_.widthBS.store(w);
            state_.heightBS.store(h);
            width_ = w;
            height_ = h;
            FreeBuffers();
            // After a failure surface_ is not valid, so the next picture tries again even though
            // its size is already stored.
            if (!CreateSurfaces()) {
                jpeg_.Abort();
                return false;
            }
        }
    }
    const bool motion = state_.motionDetection.load();
    const bool temporal = (state_.deinterlaceFlag.load() & 16) != 0;
    if (!motion && !temporal) {
        // No filter needs the planes: libjpeg's rows go to the conversion as they are.
        motion_.Reset(freeBuffers_);
        if (!jpeg_.DecodeForDisplay()) return false;
        // JPEG pictures are shown on 32-bit surfaces only.
        if (back_.BitDepth() != 32 || back_.Width() != w || back_.Height() != h) return false;
        jpeg_.ConvertForDisplay(back_.Bits(), back_.Pitch());
        return true;
    }
    Buffer buffer = TakeBuffer();
    if (buffer.empty()) {
        // The header has been read but no decode follows, so the started picture is given up
        // before returning.
        jpeg_.Abort();
        return false;
    }
    if (!jpeg_.Decode(buffer.data())) {
        GiveBack(std::move(buffer));
        return false;
    }
    // Motion detection alone, or else the temporal filter with blur and sharpen.
    if (motion) DetectMotion(buffer, nullptr, true);
    else TemporalBlurSharpen(buffer, false);
    bool shown = false;
    // JPEG pictures are shown on 32-bit surfaces only.
    if (back_.BitDepth() == 32 && back_.Width() == w && back_.Height() == h) {
        // JPEG samples use the full range from 0 to 255, unlike the MPEG-4 path, which converts
        // from studio range.
        ConvertToRgb32Fast(PlanesOf(buffer.data(), {w, h}), YuvRange::Full, back_.Bits(), back_.Pitch());
        shown = true;
    }
    GiveBack(std::move(buffer));
    return shown;
}

void CVideoPlayer::DrawStateIcons(const FrameRecord& record, CPictureSurface& surface) {
    StateIconState s;
    s.width = surface.Width();
    s.height = surface.Height();
    s.frameSpeed = record.aux;
    s.paused = state_.filePause.load();
    s.recording = data_.recordingActive.load();
    {
        // Held only while the two indicators are read for this picture's time, and released before
        // any drawing.
        std::lock_guard alarms(state_.alarmMutex);
        s.motionIndicator = state_.motionIndicator.OnPicture(record.time);
        s.gpioIndicator = state_.gpioIndicator.OnPicture(record.time);
    }
    for (const StateIconPlacement& p : PlaceStateIcons(s)) {
        for (size_t i = 0; i < kStateIconIds.size(); ++i) {
            if (kStateIconIds[i] == p.id && icons_[i].Valid()) surface.DrawKeyed(icons_[i], p.x, p.y);
        }
    }
}

void CVideoPlayer::Present(const FrameRecord& record, int speedCode) {
    if (!back_.Valid()) return;
    // Drawing needs no lock_, because Paint and ClearPicture use only surface_. Icons and overlay
    // must be on the picture before the swap makes it visible to them.
    DrawStateIcons(record, back_);
    if (state_.drawOverlay) state_.drawOverlay(back_, record.time, speedCode);
    std::lock_guard lock(lock_);
    // The surfaces are swapped, not copied: the picture shown before becomes
    // the back surface, which the next decode writes over whole.
    std::swap(surface_, back_);
    state_.shownFrames.fetch_add(1);
    state_.shownTime.store(record.time);
    // Starts as the whole picture; the callback may change it to the part to be shown.
    SurfaceRect source{0, 0, surface_.Width(), surface_.Height()};
    if (state_.sourceRect) state_.sourceRect(surface_.Width(), surface_.Height(), source);
    renderer_.Blit(surface_, &source);
}

void CVideoPlayer::HoldWhilePaused(const FrameRecord& record, int speedCode) {
    if (!(state_.filePause.load() || speedCode == kSingleStep || state_.playSpeed.load() == kSingleStep)) return;
    data_.audioHold.store(true);
    int step = kSingleStep;
    // Turns a step request, 11, into a standstill, 0, but only if it is still 11, so that a speed
    // set meanwhile is not overwritten. Setting 11 again ends the loop, lets one more picture
    // through and holds again.
    state_.playSpeed.compare_exchange_strong(step, 0);
    while (Running() && (state_.filePause.load() || state_.playSpeed.load() == 0)) {
        // The exchange serves each request once. It redraws the held picture with a fresh overlay,
        // without decoding anything.
        if (state_.repaintRequest.exchange(false)) {
            std::lock_guard lock(lock_);
            if (surface_.Valid()) {
                if (state_.drawOverlay) state_.drawOverlay(surface_, record.time, speedCode);
                SurfaceRect source{0, 0, surface_.Width(), surface_.Height()};
                if (state_.sourceRect) state_.sourceRect(surface_.Width(), surface_.Height(), source);
                renderer_.Blit(surface_, &source);
            }
        }
        Sleep(10);
    }
    data_.audioHold.store(false);
    // Without this the length of the pause would count as lateness for the next picture.
    pacer_.ResetDue();
}

bool CVideoPlayer::Paint(const PaintFunction& paint) {
    // Does not wait when the player's thread holds the lock, for instance while making surfaces;
    // false tells the caller that nothing was painted.
    std::unique_lock lock(lock_, std::try_to_lock);
    if (!lock.owns_lock()) return false;
    renderer_.OnPainted();
    if (!surface_.Valid()) {
        paint(nullptr, SurfaceRect{});
        return true;
    }
    // The same part as in the last blit is painted again; if that is empty, the whole surface is
    // used. paint runs with lock_ held, so the surface cannot be swapped under it.
    SurfaceRect source = renderer_.Source();
    if (source.Empty()) source = SurfaceRect{0, 0, surface_.Width(), surface_.Height()};
    paint(&surface_, source);
    return true;
}

}  // namespace player
