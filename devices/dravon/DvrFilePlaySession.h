#pragma once
// Plays a record file that lies on this PC (a source with none of the path
// words is the file's path) through the first family's file decoder.

#include <atomic>
#include <string>

#include "devices/dravon/DvrPlaybackControl.h"
#include "devices/dravon/DvrSession.h"

namespace dravon {

class CDvrFilePlaySession final : public CDvrSession {
  public:
    explicit CDvrFilePlaySession(CDvrPlayer& player);
    ~CDvrFilePlaySession() override;

    bool Start() override;
    bool Stop(int waitMs = kWaitForever) override;
    int Run() override;

    void FileJumpPos(std::int64_t position) override { playback_.FileJumpPos(position); }
    void FilePause() override { playback_.FilePause(); }
    void FileContinue() override { playback_.FileContinue(); }
    int FileForward(long step) override { return playback_.FileForward(step); }
    bool IsPlayback() const override { return true; }
    // True once the worker's Run has ended (its work is done or failed).
    bool RunEnded() const { return runEnded_.load(); }
    int SnapShot(long a, long b, long c, const std::string& path) override;
    int SetEnableAudio(long on) override { return playback_.SetEnableAudio(on); }

    CDvrPlaybackControl& Playback() { return playback_; }
    // The channel of the first chunk tag after the 512-byte header; -1 when
    // the file cannot be read or holds no tag.
    static int AudioChannelOf(const std::string& path);

  private:
    std::string path_;
    CDvrPlaybackControl playback_;
    std::atomic<bool> runEnded_{false};
};

}  // namespace dravon
