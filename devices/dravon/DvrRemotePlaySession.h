#pragma once
// Plays a recording of a first-family DVR ("ldata" sources): finds the record
// files of the start time's day, downloads the file that holds the wanted
// time into the download folder and plays the local copy while it grows.
// With a download target (ToDownLoadFile) it only downloads.

#include <atomic>
#include <map>
#include <mutex>
#include <string>

#include "devices/dravon/DvrDownload.h"
#include "devices/dravon/DvrPlaybackControl.h"
#include "devices/dravon/DvrSession.h"
#include "devices/dravon/DvrSource.h"

namespace dravon {

// Posted to a window (lParam: 0 another user configures the DVR, 1 another
// user downloads): the window shows the refusal's message box on its thread.
inline constexpr std::uint32_t kMsgDvrDownloadRefused = 0x7E21;
const char* DownloadRefusalText(std::int64_t code);

class CDvrRemotePlaySession final : public CDvrSession {
  public:
    struct RecordFile {
        std::int64_t start = 0;  // seconds since 1970
        std::int64_t end = 0;
        std::int64_t size = 0;
        std::string name;
    };

    explicit CDvrRemotePlaySession(CDvrPlayer& player);
    ~CDvrRemotePlaySession() override;

    bool Start() override;
    bool Stop(int waitMs = kWaitForever) override;
    int Run() override;

    void FileJump(std::int64_t time) override;
    void FileJumpPos(std::int64_t position) override { playback_.FileJumpPos(position); }
    void FilePause() override { playback_.FilePause(); }
    void FileContinue() override { playback_.FileContinue(); }
    int FileForward(long step) override { return playback_.FileForward(step); }
    bool IsPlayback() const override { return true; }
    // True once the worker's Run has ended (its work is done or failed).
    bool RunEnded() const { return runEnded_.load(); }
    int SnapShot(long a, long b, long c, const std::string& path) override;
    int SetEnableAudio(long on) override { return playback_.SetEnableAudio(on); }
    // Downloads remote into local: the worker starts again and only downloads.
    bool ToDownLoadFile(const std::string& remote, const std::string& local) override;

    CDvrPlaybackControl& Playback() { return playback_; }
    CDvrDownload& Download() { return download_; }
    const DvrSource& Source() const { return source_; }
    std::map<int, RecordFile> Files() const;
    int CurrentFile() const;

    // The first file (in list order) whose span holds time or that starts
    // after it; -1 when none does.
    static int FileFor(const std::map<int, RecordFile>& files, std::int64_t time);

  private:
    void SelectFile(std::int64_t time);
    bool PlayFile(const RecordFile& file);
    void StopPlayback();

    DvrSource source_;
    CDvrPlaybackControl playback_;
    CDvrDownload download_;
    std::atomic<HI_HANDLE> handle_{0};
    std::mutex selectLock_;         // one file selection (stop, download, play) at a time
    mutable std::mutex filesLock_;  // files, current, remote name
    std::map<int, RecordFile> files_;
    int current_ = -1;
    std::string remoteName_;
    std::atomic<bool> runEnded_{false};
};

}  // namespace dravon
