/*
 * Declares the sessions that play recorded video and those that only download it. The sessions
 * with their own connection build on CCardPlaybackBase, which keeps up to four slots, each with
 * its own ring buffers, decoder context and decoder thread, and takes in records through OnRecord
 * and window messages through WindowProc. Its two subclasses differ in what they do after login
 * and on a finished record list, which is left to the pure virtuals OnLogin and PostListReady. The
 * two bound kinds derive from CCardBoundSession instead and declare no slots, sound or download
 * job of their own.
 */
#pragma once
// The playback sessions: four slots and a record-only download job over one
// connection (mode 4), one slot over its own connection (mode 1), and the two
// kinds bound to a mode-4 window (5: playback, 6: record-only download).

#include "devices/zorcard/CardAudio.h"
#include "devices/zorcard/CardDecoderThread.h"
#include "devices/zorcard/CardLiveSessions.h"
#include "devices/zorcard/CardRecordFiles.h"
#include "devices/zorcard/CardRingBuffer.h"
#include "devices/zorcard/CardSession.h"

#include <QPointer>
#include <array>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

namespace zorcard {

// Internal messages to the session's window (payload CardMessagePair).
inline constexpr std::uint32_t kMsgSendDayQuery = 1033;   // channel, day
inline constexpr std::uint32_t kMsgSlotRunning = 1035;    // channel, slot
inline constexpr std::uint32_t kMsgSendSlotStop = 1037;   // channel, slot
inline constexpr std::uint32_t kMsgSeekMinute = 1059;     // slot, position
inline constexpr std::uint32_t kMsgNextMinute = 1060;     // slot, position (-1: none)
inline constexpr std::uint32_t kMsgJobRequest = 1061;     // job
inline constexpr std::uint32_t kMsgJobProgress = 1062;    // done flag (2: gave up)
inline constexpr std::uint32_t kMsgSecondPlayed = 1064;   // slot
inline constexpr std::uint32_t kMsgSlotEnded = 1067;      // slot, state

// Both fields are 64 bits wide, so a day or time fits as well as a small index. Their meaning
// depends on the message number: for kMsgSeekMinute the pair is slot and position, for
// kMsgSlotEnded slot and state.
struct CardMessagePair {
    std::int64_t a = 0;
    std::int64_t b = 0;
};

inline constexpr const char* kIntervalMessage =
    "The interval between start time and stop time must greater than 1 minute and less than 24 hours!";

// Local midnight of the day of t; the minute position 2 × (h × 60 + m).
std::int64_t LocalMidnight(std::int64_t t);
// By the formula above a position is even and counts two per minute: 13:45 gives 2 × (13 × 60 +
// 45) = 1650, and 23:59 gives 2878. Negative values are therefore free to mean no position.
int MinutePosition(std::int64_t t);

class CCardPlaybackBase;

// The mutex and atomics make a slot neither copyable nor movable, so the session holds each one
// through a unique_ptr. Channel and position start at -1, which leaves 0 usable for both.
struct CardSlot {
    int index = 0;
    std::mutex mutex;
    int channel = -1;
    std::int64_t day = 0;
    int position = -1;
    std::atomic<bool> waiting{false};
    std::atomic<int> state{0};
    std::string map;
    std::string hostMap;
    CardRingBuffer video;
    CardRingBuffer audio;
    CardDecoderContext context;
    // Declared last and so destroyed first: the buffers, context and mutex above outlive the
    // decoder object. Keep it below them when adding fields.
    std::unique_ptr<CCardDecoderThread> decoder;
};

// The download job of a mode-4 session.
class CCardDownloadJob : public devices::CCardThread {
public:
    static constexpr int kPieceWaitMs = 30000;
    static constexpr int kConfirmWaitMs = 3000;
    static constexpr int kMaxTimeouts = 3;

    CCardDownloadJob(platform::WindowId control, int id);
    ~CCardDownloadJob() override;
    int Id() const { return id_; }
    void Begin(std::int64_t start, std::int64_t stop);
    void PieceEnd();
    void Confirm();
    std::int64_t Current() const { return current_.load(); }
    std::int64_t StartTime() const { return start_; }
    int Run() override;
    // Test hook: shorter waits.
    static void SetWaits(int pieceMs, int confirmMs);

protected:
    void Wake() override;

private:
    // Takes the flag by reference, so that one wait can serve both pieceEnd_ and confirm_.
    bool WaitFor(bool& flag, int ms);

    const platform::WindowId control_;
    const int id_;
    std::int64_t start_ = 0, stop_ = 0;
    // Atomic because Current() reads it without mutex_. StartTime() takes no lock either but
    // start_ is plain, so start_ must not be written while another thread may read it.
    std::atomic<std::int64_t> current_{0};
    std::mutex mutex_;
    std::condition_variable signalled_;
    // Plain flags, to be touched only under mutex_. They can remember a signal that comes before
    // the wait begins, which the condition variable alone would lose.
    bool pieceEnd_ = false, confirm_ = false;
};

class CCardPlaybackBase : public CCardSession {
public:
    CCardPlaybackBase(CCardPlayer& player, int slotCount, const char* word);
    ~CCardPlaybackBase() override;
    bool Start() override;
    void Stop() override;
    void WindowProc(const platform::Message& message) override;

    // Gives null for an index outside 0 to slotCount_ - 1, so callers must check. Only slotCount_
    // is tested, so it must not exceed the four entries of slots_. The session keeps ownership of
    // the slot.
    CardSlot* Slot(int index) { return index >= 0 && index < slotCount_ ? slots_[static_cast<size_t>(index)].get() : nullptr; }

protected:
    void OnRecord(CardConnection& connection, std::string_view record, int code) override;
    void OnClosed(CardConnection& connection) override;
    virtual void OnLogin(CardConnection& connection) = 0;
    // Where MsgRecordListReady of a slot goes (its window's parent).
    virtual void PostListReady(CardSlot& slot, bool startingSlot) = 0;

    CardSlot* SlotOfChannel(int ch);
    void AskMinute(CardSlot& slot, int position);
    void Jump(CardSlot& slot, std::int64_t time);
    void Forward(CardSlot& slot, int step);
    void Pause(CardSlot& slot);
    void Continue(CardSlot& slot);
    void Post(std::uint32_t number, std::int64_t a, std::int64_t b);

    const int slotCount_;
    // Holds the pointer and not a copy of the text, so the string must outlive the session, as a
    // literal does.
    const char* word_;
    std::array<std::unique_ptr<CardSlot>, 4> slots_;
    std::unique_ptr<CCardAudio> sound_;
    int listRequest_ = 0;
    bool slotRunningIsSession_ = false;  // mode 1: the slot's start sets the running flag

    // The download job (mode 4).
    std::unique_ptr<CCardDownloadJob> job_;
    // Does not own the window and turns null by itself when the window is destroyed, so test it
    // before use.
    QPointer<CZORCardControlCtrl> jobWindow_;
    int jobChannel_ = -1;
    std::int64_t jobStart_ = 0;
    CCardRecordFiles jobFiles_;
    std::string jobPath_;
};

class CCardMultiPlaybackSession : public CCardPlaybackBase {
public:
    explicit CCardMultiPlaybackSession(CCardPlayer& player);
    void OnOpenVideo(int ch, CZORCardControlCtrl* window, int start) override;
    void OnCloseVideo(int ch, CZORCardControlCtrl* window) override;
    void OnFileJump(int ch, long time) override;
    void FileJump(long time) override;
    void FilePause() override;
    void FileContinue() override;
    int FileForward(long step) override;
    void SetEnableAudio(long enable) override;
    int OnFileForward(int ch, long step) override;
    int OnFileRewind(int ch, long step) override;
    void OnFilePause(int ch) override;
    void OnFileContinue(int ch) override;
    void OnGetRecordList(int ch, std::string* buffer) override;
    void OnPostRecordList(int ch, int day) override;
    int OnGetFileStartTime(int ch) override;
    int OnGetCurPlaybackTime(int ch) override;
    void OnStartOnlyRecord(int ch, CZORCardControlCtrl* window, const std::string& path, std::int64_t start,
                           std::int64_t stop) override;
    void OnStopOnlyRecord(int ch) override;
    int OnGetRecTotalTime(int ch) override;

protected:
    void OnLogin(CardConnection& connection) override;
    void PostListReady(CardSlot& slot, bool startingSlot) override;

private:
    std::array<QPointer<CZORCardControlCtrl>, 4> slotWindows_;
};

class CCardPlaybackSession : public CCardPlaybackBase {
public:
    explicit CCardPlaybackSession(CCardPlayer& player);
    void FileJump(long time) override;
    void FilePause() override;
    void FileContinue() override;
    int FileForward(long step) override;
    void SetEnableAudio(long enable) override;
    void GetRecordList(std::string* buffer) override;
    void PostRecordList(int day) override;
    int GetFileStartTime() override;
    int GetCurPlaybackTime() override;

protected:
    void OnLogin(CardConnection& connection) override;
    void PostListReady(CardSlot& slot, bool startingSlot) override;
};

class CCardChannelPlaybackSession : public CCardBoundSession {
public:
    explicit CCardChannelPlaybackSession(CCardPlayer& player);
    ~CCardChannelPlaybackSession() override;
    void FileJump(long time) override;
    void FilePause() override;
    void FileContinue() override;
    int FileForward(long step) override;
    int FileRewind(long step) override;
    void PtzControl(int type, int value) override;
    void OnCloseVideo(int ch, CZORCardControlCtrl* window) override;
    void GetRecordList(std::string* buffer) override;
    void PostRecordList(int day) override;
    int GetFileStartTime() override;
    int GetCurPlaybackTime() override;

protected:
    void OnSourceReady() override;

private:
    bool attached_ = false;
};

class CCardChannelRecordSession : public CCardBoundSession {
public:
    explicit CCardChannelRecordSession(CCardPlayer& player);
    int GetFileStartTime() override;
    void StartOnlyRecord(const std::string& path) override;
    void StopOnlyRecord() override;
    int GetRecTotalTime() override;

protected:
    // Nothing starts when the source becomes ready; this kind has StartOnlyRecord for that.
    void OnSourceReady() override {}
};

// "…avi" (any case) becomes "…mv4"; other paths stay.
std::string RecordPathOf(const std::string& path);

}  // namespace zorcard
