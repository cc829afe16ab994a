#pragma once
// Plays a DVR record file that the recording server keeps ("rmtp" sources):
// fetches it into the download folder and plays the growing local copy. With
// a download target (ToDownLoadFile) it only fetches. Relies on the host's
// login to that server from this address.

#include <atomic>
#include <string>

#include "devices/dravon/DvrPlaybackControl.h"
#include "devices/dravon/DvrServerFetch.h"
#include "devices/dravon/DvrSession.h"
#include "devices/dravon/DvrSource.h"

namespace dravon {

class CDvrServerPlaySession final : public CDvrSession {
  public:
    // A record path that makes an idle session (the host then calls ToDownLoadFile).
    static constexpr const char* kIdlePath = "abcd";

    explicit CDvrServerPlaySession(CDvrPlayer& player);
    ~CDvrServerPlaySession() override;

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
    // The player's source becomes `remote` (an "rmtp" source), `local` the
    // download target, and the worker starts again on them.
    bool ToDownLoadFile(const std::string& remote, const std::string& local) override;

    CDvrPlaybackControl& Playback() { return playback_; }
    const CDvrServerFetch& Fetch() const { return fetch_; }
    const DvrSource& Source() const { return source_; }
    // The outcome of the last finished Run (Stopped before one finished).
    CDvrServerFetch::Outcome LastOutcome() const { return lastOutcome_.load(); }
    // The local copy's path of the last Run ("" when the record path was refused).
    std::string LocalPath() const;

  protected:
    void Wake() override;

  private:
    void Parse();

    DvrSource source_;
    CDvrPlaybackControl playback_;
    CDvrServerFetch fetch_;
    mutable std::mutex localLock_;
    std::string localPath_;
    std::atomic<CDvrServerFetch::Outcome> lastOutcome_{CDvrServerFetch::Outcome::Stopped};
    std::atomic<bool> runEnded_{false};
};

}  // namespace dravon
