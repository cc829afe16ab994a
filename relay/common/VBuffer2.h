#pragma once
// The video frame queue. Its admission rules keep the decoder fed with
// decodable frames only: after a (re)connection nothing but JPEG pictures and
// end records pass until a configuration record arrives; non-key frames pass
// only behind an admitted key frame, and once a frame is dropped the non-key
// frames that depend on it are dropped up to the next key frame.
//
// The player and the HTTP relay differ in three rules, chosen at
// construction: a configuration record empties the relay's queue but the
// front record and is queued behind the player's; the player admits a key frame only while its key-frame count
// is at most ring size / largest record, and after a dropped key frame keeps a
// count of -1 (it still waits for a configuration). The relay admits key
// frames on the record limit alone and resumes at the next key frame (count 0)
// even when it never saw a configuration.

#include <cstddef>
#include <cstdint>

#include "relay/common/Buffer.h"

namespace relay {

enum class KeyFrameRules { Player, Relay };

// The admission rules alone, for any storage: `keyFrames` is the queue's
// key-frame count (-1 while it waits for a configuration), `count` the
// records queued, `fullCount` how many of the largest fit. `append` stores
// the record and says whether it fitted; `dropAllButFront` empties the
// queue but the record its consumer may be reading. True when a rule (or a
// full store) refused the record.
template <class Append, class DropAllButFront>
bool RefusedByKeyFrameRules(KeyFrameRules rules, int& keyFrames, std::uint32_t type, std::size_t count,
                            std::size_t maxCount, std::size_t fullCount, Append&& append,
                            DropAllButFront&& dropAllButFront) {
    switch (type) {
    case frame_type::kConfig:
        // The player keeps what it queued: those pictures decode in order
        // before the configuration that follows them (a file's loop, an AVI
        // repeating its configuration). A relay viewer starts over at it, as
        // does a player whose ring has no room left for it.
        if (rules == KeyFrameRules::Player && append()) {
            if (keyFrames < 0) keyFrames = 0;
            return false;
        }
        dropAllButFront();
        keyFrames = append() ? 0 : -1;
        return false;
    case frame_type::kKey: {
        const bool roomForKey = rules == KeyFrameRules::Relay || static_cast<std::size_t>(keyFrames) <= fullCount;
        if (keyFrames >= 0 && roomForKey && count < maxCount && append()) {
            ++keyFrames;
            return false;
        }
        if (rules == KeyFrameRules::Relay || keyFrames > 0) keyFrames = 0;
        return true;
    }
    case frame_type::kNonKey:
    case frame_type::kNonKeyOther:
        if (keyFrames > 0 && count <= maxCount && append()) return false;
        keyFrames = keyFrames >= 0 ? 0 : -1;
        return true;
    case frame_type::kGroupOfPictures:
    case frame_type::kUserData:
        return !(keyFrames >= 0 && append());
    case frame_type::kJpeg:
        return !(count <= maxCount && append());
    case frame_type::kNone:
        return false;
    default:
        append();
        return false;
    }
}

class CVBuffer2 : public CBuffer {
public:
    static constexpr int kDefaultMaxCount = 24;  // VideoMaxQueue
    static constexpr int kRelayMaxCount = 2147483647;

    explicit CVBuffer2(int maxCount = kDefaultMaxCount, KeyFrameRules rules = KeyFrameRules::Player)
        : CBuffer(maxCount), rules_(rules) {}

    // Also waits for a configuration record again.
    bool Init(std::size_t ringSize, std::size_t largestRecord, bool blocking) override;
    // Keeps records up to the newest configuration record (the consumer's
    // front record at least).
    void Clear() override;
    // Waits for a configuration record again, then as the base.
    void GetWritePos(FrameRecord& record) override;
    // Admits or drops the record by its type (the record's type and length
    // are 0 afterwards); a blocking queue then waits while it is full.
    // Always true.
    bool Push(FrameRecord& record) override;
    bool Pop(FrameRecord& record) override;

    // -1 while waiting for a configuration record, else the count of queued
    // key frames (0 while non-key frames are dropped).
    int KeyFrameCount() const;

    // A stream without a configuration: a queue still waiting for one takes
    // the next key frame (count 0).
    void ResumeWithoutConfig();

    // A jump in a file: every record but the consumer's front one and the
    // newest configuration record goes, and so does the frame being gathered
    // (writePos becomes the write position after what is kept). The next key
    // frame is taken at once. DroppedSincePop() is true until the next Pop.
    void DropForJump(FrameRecord& writePos);

    KeyFrameRules Rules() const { return rules_; }

private:
    const KeyFrameRules rules_;
    int keyFrames_ = -1;  // guarded by lock_
};

}  // namespace relay
