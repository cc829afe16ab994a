#pragma once
// Playback of an .av record file: records are read as the players take them
// (blocking queues), with fast and slow play, seeking by seconds, reverse
// play by groups of pictures and looping, steered by the control's playback
// fields. A file without a usable index trailer plays at once while
// CAvIndexBuilder builds the index in the background; seeking and reverse
// play start working when the index word is set.

#include "common/AvRecordFile.h"
#include "player/StreamSource.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace player {

class CAvIndexBuilder;

class CAvFileSource final : public CStreamSource {
public:
    CAvFileSource(DataPathState& state, CVBuffer2& video, CABuffer& audio, CRecorder* recorder, std::string path,
                  const platform::Clock& clock = platform::SystemClock::Instance());
    ~CAvFileSource() override;

    bool Start() override;
    bool Stop(int waitMs = kWaitForever) override;
    int Run() override;

    // The time of the file's last frame start once the index is usable, else 0.
    std::uint32_t IndexWord() const { return indexWord_.load(std::memory_order_acquire); }
    // Only after IndexWord() became nonzero.
    const std::vector<common::AvIndexEntry>& Index() const { return index_; }

    // An index is usable only when every entry points inside the file at a
    // record header.
    static bool IndexFitsFile(int fd, const std::vector<common::AvIndexEntry>& entries);

private:
    friend class CAvIndexBuilder;
    enum class Step { Go, End };
    bool ReadRecord(common::StreamFrameHeader& header, FrameRecord& video, FrameRecord& audio, bool& skipped);
    bool SeekEntry(int entry);
    void IndexReady(std::vector<common::AvIndexEntry> entries, std::uint32_t lastTime);

    std::string path_;
    int fd_ = -1;
    std::uint64_t position_ = 0;
    std::vector<common::AvIndexEntry> index_;
    std::atomic<std::uint32_t> indexWord_{0};
    std::unique_ptr<CAvIndexBuilder> builder_;
};

}  // namespace player
